#include "app/window/BookmarkActions.h"

#include <QUrl>

namespace kelvo {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

BookmarkActionReaction sheet(BookmarkSheet which)
{
    BookmarkActionReaction reaction;
    reaction.sheet = which;
    return reaction;
}

BookmarkActionReaction send(RepoCommand command)
{
    BookmarkActionReaction reaction;
    reaction.command = std::move(command);
    return reaction;
}

BookmarkActionReaction localStackRebase(const QString& name)
{
    BookmarkActionReaction reaction;
    reaction.localStackRebase = QStringList{name};
    return reaction;
}

} // namespace

BookmarkActionReaction reactToBookmarkAction(const BookmarkAction& action, const Bookmark& bookmark,
                                             const std::optional<ColumnID>& selectionColumn,
                                             const std::optional<QString>& prURL)
{
    const QString& name = bookmark.name;
    using A = BookmarkAction;
    return std::visit(
        Overloaded{
            // The guard flag reads the same either way: the local stack update decides what is safe.
            [&](const A::ReparentToTrunk&) { return localStackRebase(name); },
            [&](const A::Sync&) { return localStackRebase(name); },
            [&](const A::SetStrategy& a) { return send(RepoCommand::SetUpdateStrategy{a.strategy, name}); },
            [&](const A::ToggleTag& a) { return send(RepoCommand::ToggleTag{a.tag, name}); },
            [&](const A::Rename&) { return sheet(BookmarkSheet::rename); },
            [&](const A::Rebase&) { return sheet(BookmarkSheet::rebase); },
            [&](const A::CreatePR&) { return sheet(BookmarkSheet::createPR); },
            [&](const A::AddTag&) { return sheet(BookmarkSheet::addTag); },
            [&](const A::Delete&) { return send(RepoCommand::DeleteBookmark{name}); },
            [&](const A::Push&) { return send(RepoCommand::Push{bookmark}); },
            [&](const A::TogglePinned&) { return send(RepoCommand::TogglePinned{name}); },
            [&](const A::Abandon&) {
                BookmarkActionReaction reaction;
                reaction.confirmation = BookmarkConfirmation{
                    QStringLiteral("Abandon ") + name + QStringLiteral("?"),
                    QStringLiteral("This will delete the bookmark and all its commits."),
                    RepoCommand::AbandonBookmark{name}};
                return reaction;
            },
            [&](const A::SquashToSingle&) {
                BookmarkActionReaction reaction;
                const qsizetype n = bookmark.commitIDs.size();
                if (n < 2)
                    return reaction;
                reaction.confirmation = BookmarkConfirmation{
                    QStringLiteral("Combine %1 commits on %2?").arg(n).arg(name),
                    QStringLiteral("All %1 commits become a single commit at the tip.").arg(n),
                    RepoCommand::SquashBookmarkToSingle{name}};
                return reaction;
            },
            [&](const A::ViewPR&) {
                BookmarkActionReaction reaction;
                if (prURL) {
                    // The address comes from GitHub's answer: never hand another scheme to the desktop.
                    const QUrl url(*prURL);
                    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
                        reaction.openURL = *prURL;
                }
                return reaction;
            },
            [&](const A::RefreshPR&) {
                BookmarkActionReaction reaction;
                reaction.refreshPRBranches = std::set<QString>{name};
                return reaction;
            },
            [&](const A::ToggleColumnVisibility&) {
                BookmarkActionReaction reaction = send(RepoCommand::ToggleBookmarkColumnVisibility{name});
                reaction.clearSelectionFirst = selectionColumn && *selectionColumn == ColumnID::bookmark(name);
                return reaction;
            },
        },
        action.value());
}

QString defaultPRTitle(const Bookmark& bookmark, const RepoState* state)
{
    QString candidate;
    if (!bookmark.commitIDs.isEmpty() && state) {
        if (const JJCommit* tip = findCommit(state->commits, bookmark.commitIDs.first()))
            candidate = tip->summary();
    }
    return candidate.isEmpty() ? bookmark.name : candidate;
}

} // namespace kelvo
