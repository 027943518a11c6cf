/*
 * Decides how the window answers an action on a bookmark, and words the confirmations and the
 * title that go with it. The action is matched by kind, those that carry data first, and the
 * answer goes back to the caller as a plain value: a command, a sheet, a question, an address or
 * names to act on. Nothing is sent or opened here, and no state is kept between calls. The first
 * commit ID of a bookmark counts as its tip, and with a null repository state the texts fall back
 * to what the bookmark alone tells.
 */
#include "app/window/BookmarkActions.h"

#include "feature/session/AbandonmentWorkflows.h"

#include <QUrl>

namespace kelvo {

// The cases run from strongest to weakest: an immutable tip settles the text at once, then a
// bookmark with nothing to keep, then the sentences about what stays. A null state skips both the
// immutability check and the working copies.
QString abandonConfirmationMessage(const Bookmark& bookmark, const RepoState* state)
{
    // jj abandons nothing immutable: such a bookmark is only deleted.
    if (state && !bookmark.commitIDs.isEmpty())
        if (const JJCommit* tip = findCommit(state->commits, bookmark.commitIDs.first()); tip && tip->immutable)
            return QStringLiteral("This will delete the bookmark. Its commits are immutable history and stay.");
    // A divergent bookmark has one tip per change ID, so those are not counted as lying below.
    // Five commits with two change IDs leave 3 below when divergent, 4 otherwise. Without commits
    // the result is -1, which is why the test further down is for <= 0.
    const qsizetype tips = bookmark.isDivergent ? std::max<qsizetype>(1, bookmark.changeIDs.size()) : 1;
    const qsizetype below = bookmark.commitIDs.size() - tips;
    const QStringList workingCopies = state ? workflow::workspacesAtTip(*state, bookmark.name) : QStringList();
    if (workingCopies.isEmpty() && below <= 0)
        return QStringLiteral("This will delete the bookmark and all its commits.");
    // Only the tip is abandoned; jj keeps what lies below it, without the bookmark.
    QString message = workingCopies.isEmpty()
        ? QStringLiteral("This will delete the bookmark and abandon its tip commit.")
        : QStringLiteral("This will delete the bookmark. ") + workflow::keptWorkingCopiesSentence(workingCopies);
    // Zero or less can still arrive here when a workspace stands on the tip; then no sentence
    // about lower commits is added.
    if (below == 1)
        message += QStringLiteral(" The commit below the tip stays, without the bookmark.");
    else if (below > 1)
        message += QStringLiteral(" The ") + QString::number(below)
                   + QStringLiteral(" commits below the tip stay, without the bookmark.");
    return message;
}

BookmarkActionReaction reactToBookmarkAction(const BookmarkAction& action, const Bookmark& bookmark,
                                             const std::optional<ColumnID>& selectionColumn,
                                             const std::optional<QString>& prURL, const RepoState* state)
{
    const QString& name = bookmark.name;
    using A = BookmarkAction;
    BookmarkActionReaction reaction;
    if (const auto* reparent = action.as<A::ReparentToTrunk>()) {
        // Either flag reads the same: the local stack update decides what is safe.
        Q_UNUSED(reparent);
        reaction.localStackRebase = QStringList{name};
        return reaction;
    }
    if (const auto* strategy = action.as<A::SetStrategy>()) {
        reaction.command = RepoCommand::SetUpdateStrategy{strategy->strategy, name};
        return reaction;
    }
    if (const auto* tag = action.as<A::ToggleTag>()) {
        reaction.command = RepoCommand::ToggleTag{tag->tag, name};
        return reaction;
    }
    using S = A::Simple;
    // The dereference relies on the action being a simple one by now: a new kind that carries data
    // needs its own branch with a return above this line.
    switch (*action.as<S>()) {
    case S::sync:
        reaction.localStackRebase = QStringList{name};
        break;
    case S::rename:
        reaction.sheet = BookmarkSheet::rename;
        break;
    case S::rebase:
        reaction.sheet = BookmarkSheet::rebase;
        break;
    case S::createPR:
        reaction.sheet = BookmarkSheet::createPR;
        break;
    case S::addTag:
        reaction.sheet = BookmarkSheet::addTag;
        break;
    case S::remove:
        reaction.command = RepoCommand::DeleteBookmark{name};
        break;
    case S::push:
        reaction.command = RepoCommand::Push{bookmark};
        break;
    case S::togglePinned:
        reaction.command = RepoCommand::TogglePinned{name};
        break;
    case S::toggleColumnVisibility:
        reaction.command = RepoCommand::ToggleBookmarkColumnVisibility{name};
        // The command is a toggle and the flag does not look at its direction; it is set whenever
        // the selection is in this bookmark's own column. No selection gives false.
        reaction.clearSelectionFirst = selectionColumn && *selectionColumn == ColumnID::bookmark(name);
        break;
    case S::abandon:
        // The message describes the state as it was when the question was made, while the
        // follow-up command carries only the bookmark's name.
        reaction.confirmation = ConfirmationRequest{QUuid::createUuid(), QStringLiteral("Abandon ") + name + u'?',
                                                    abandonConfirmationMessage(bookmark, state),
                                                    RepoCommand::AbandonBookmark{name}};
        break;
    case S::squashToSingle: {
        const qsizetype n = bookmark.commitIDs.size();
        // One commit or none leaves nothing to combine, so the reaction stays empty and no
        // question is asked.
        if (n < 2)
            break;
        const QString count = QString::number(n);
        reaction.confirmation = ConfirmationRequest{
            QUuid::createUuid(), QStringLiteral("Combine ") + count + QStringLiteral(" commits on ") + name + u'?',
            QStringLiteral("All ") + count + QStringLiteral(" commits become a single commit at the tip."),
            RepoCommand::SquashBookmarkToSingle{name}};
        break;
    }
    case S::viewPR:
        if (prURL) {
            // The address comes from GitHub's answer: never hand another scheme to the desktop.
            const QUrl url(*prURL);
            // An address without a scheme fails this test too, and the reaction then stays empty.
            // What is passed on is the string as received, not QUrl's parsed form.
            if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
                reaction.openURL = *prURL;
        }
        break;
    case S::refreshPR:
        reaction.refreshPRBranches = std::set<QString>{name};
        break;
    }
    return reaction;
}

// The name is used in each case where no summary can be had: no commits, no state, a tip the state
// did not load, or an empty summary.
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
