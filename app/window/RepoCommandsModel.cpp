#include "app/window/RepoCommandsModel.h"

namespace kelvo {

QList<RepoMenuEntry> repoMenuEntries(const RepoChromeState& s)
{
    const bool on = s.hasTarget;
    const bool loaded = on && s.isLoaded;
    return {
        {RepoMenuItem::fetch, QStringLiteral("Fetch"), QStringLiteral("go-down"), QKeySequence(Qt::CTRL | Qt::Key_R),
         loaded && !s.fetchInFlight, false},
        {RepoMenuItem::rebaseLocalStacks, QStringLiteral("Rebase Local Stacks\u2026"), QStringLiteral("view-sort"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), loaded && !s.isMutating, false},
        {RepoMenuItem::moveToFeature, QStringLiteral("Move to Feature\u2026"), QStringLiteral("go-jump"), {},
         loaded && !s.isMutating, false},
        {RepoMenuItem::attachFeature, QStringLiteral("Attach Feature to Composition\u2026"),
         QStringLiteral("insert-link"), {}, loaded && !s.isMutating, false},
        {RepoMenuItem::newBookmark, QStringLiteral("New Bookmark\u2026"), QStringLiteral("list-add"),
         QKeySequence(Qt::CTRL | Qt::Key_N), on && !s.isMutating, true},
        {RepoMenuItem::commit, QStringLiteral("Commit\u2026"), QStringLiteral("document-edit"),
         QKeySequence(Qt::CTRL | Qt::Key_Return), on && s.hasWorkingCopyCommit && !s.isMutating, false},
        {RepoMenuItem::undo, QStringLiteral("Undo Last jj Operation"), QStringLiteral("edit-undo"), {},
         loaded && !s.undoInFlight, true},
        {RepoMenuItem::opLog, QStringLiteral("Operation Log\u2026"), QStringLiteral("document-open-recent"), {},
         loaded, false},
    };
}

QList<RepoMenuEntry> viewMenuEntries(const RepoChromeState& s)
{
    return {
        {RepoMenuItem::filterBookmarks, QStringLiteral("Filter Bookmarks"), {}, QKeySequence(Qt::CTRL | Qt::Key_F),
         s.hasTarget, false},
        {RepoMenuItem::clearFilters, QStringLiteral("Clear Filters"), {},
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), s.hasTarget, false},
    };
}

QString pushTooltip(const std::optional<Bookmark>& bookmark)
{
    if (!bookmark)
        return QStringLiteral("Select a bookmark lane");
    const RemoteSyncState& sync = bookmark->remoteSyncState;
    if (sync.as<RemoteSyncState::UpToDate>())
        return QStringLiteral("Already up to date with the remote");
    if (const auto* ahead = sync.as<RemoteSyncState::Ahead>())
        return QStringLiteral("Push %1 %2 to the remote")
            .arg(ahead->commits)
            .arg(ahead->commits == 1 ? QStringLiteral("commit") : QStringLiteral("commits"));
    if (sync.as<RemoteSyncState::Behind>())
        return QStringLiteral("Remote is ahead \u2014 pushing will rewind the remote");
    if (sync.as<RemoteSyncState::Diverged>())
        return QStringLiteral("Remote has diverged \u2014 pushing rewrites the remote");
    return QStringLiteral("Publish this bookmark to the remote");
}

PushButtonState pushButtonState(const std::optional<Bookmark>& selected, const RepoChromeState& s)
{
    PushButtonState state;
    state.help = pushTooltip(selected);
    if (selected) {
        state.busy = s.pushInFlight.contains(selected->name);
        const RemoteSyncState& sync = selected->remoteSyncState;
        state.force = sync.as<RemoteSyncState::Behind>() || sync.as<RemoteSyncState::Diverged>();
        state.enabled = !sync.as<RemoteSyncState::UpToDate>() && !s.isMutating && !state.busy;
    }
    state.title = state.force ? QStringLiteral("Force Push\u2026") : QStringLiteral("Push");
    return state;
}

QList<ToolbarEntry> toolbarEntries(const RepoChromeState& s, const std::optional<Bookmark>& selectedBookmark)
{
    const PushButtonState push = pushButtonState(selectedBookmark, s);
    return {
        {ToolbarItem::newBookmark, QStringLiteral("new-bookmark"), QStringLiteral("New Bookmark"),
         QStringLiteral("list-add"), QStringLiteral("Create a new bookmark"), !s.isMutating, false, true},
        {ToolbarItem::fetch, QStringLiteral("fetch"), QStringLiteral("Fetch"), QStringLiteral("go-down"),
         QStringLiteral("Run jj git fetch (Ctrl+R)"), !s.fetchInFlight && s.isLoaded, s.fetchInFlight, true},
        {ToolbarItem::rebaseLocalStacks, QStringLiteral("rebase-local-stacks"),
         QStringLiteral("Rebase Local Stacks\u2026"), QStringLiteral("view-sort"),
         QStringLiteral("Preview rebasing local stacks onto current trunk (Ctrl+Shift+R). Protected dependencies and "
                        "composition inputs stay intact."),
         !s.isMutating && s.isLoaded, false, true},
        {ToolbarItem::commit, QStringLiteral("commit"), QStringLiteral("Commit"), QStringLiteral("document-edit"),
         QStringLiteral("Describe the working-copy change (Ctrl+Return)"), s.hasWorkingCopyCommit && !s.isMutating,
         false, true},
        {ToolbarItem::push, QStringLiteral("push"), push.title, QStringLiteral("go-up"), push.help, push.enabled,
         push.busy, true},
        {ToolbarItem::bookmarkMenu, QStringLiteral("bookmark-menu"), QStringLiteral("Bookmark"),
         QStringLiteral("bookmarks"), bookmarkMenuHelp(selectedBookmark), true, false, true},
        {ToolbarItem::undo, QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("edit-undo"),
         QStringLiteral("Undo the last jj operation (Ctrl+Z)"), !s.undoInFlight && s.isLoaded, s.undoInFlight, false},
        {ToolbarItem::opLog, QStringLiteral("op-log"), QStringLiteral("Operations"),
         QStringLiteral("document-open-recent"), QStringLiteral("Show the recent jj operation log (Ctrl+Shift+Z)"),
         s.isLoaded, false, false},
    };
}

QString bookmarkMenuHelp(const std::optional<Bookmark>& bookmark)
{
    if (bookmark)
        return QStringLiteral("Actions for ") + bookmark->name;
    return QStringLiteral("Bookmark actions \u2014 select a lane to enable");
}

} // namespace kelvo

namespace kelvo {

QList<BookmarkMenuEntry> bookmarkMenuEntries(const BookmarkMenuInputs& in)
{
    const bool canAct = in.bookmark.has_value() && !in.isMutating;
    const auto key = [&](QKeySequence sequence) { return in.includeShortcuts ? sequence : QKeySequence(); };
    const bool force = in.bookmark
                       && (in.bookmark->remoteSyncState.as<RemoteSyncState::Behind>()
                           || in.bookmark->remoteSyncState.as<RemoteSyncState::Diverged>());
    const qsizetype commits = in.bookmark ? in.bookmark->commitIDs.size() : 0;
    QList<BookmarkMenuEntry> entries = {
        {force ? QStringLiteral("Force Push\u2026") : QStringLiteral("Push"), BookmarkAction::Simple::push, std::nullopt,
         key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)), canAct && !in.isPushing, false},
        {QStringLiteral("Rebase onto Current Trunk"), BookmarkAction::reparentToTrunk(false), std::nullopt, {}, canAct,
         false},
        {QStringLiteral("Rebase onto\u2026"), BookmarkAction::Simple::rebase, std::nullopt, {}, canAct, false},
        {QStringLiteral("Rename Bookmark"), BookmarkAction::Simple::rename, std::nullopt,
         key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)), canAct, true},
        {QStringLiteral("Squash into Single Commit"), BookmarkAction::Simple::squashToSingle, std::nullopt,
         key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)), canAct && commits >= 2, false},
        {QStringLiteral("Delete Bookmark"), BookmarkAction::Simple::remove, std::nullopt, {}, canAct, false},
        {QStringLiteral("Abandon (Delete Commits)\u2026"), BookmarkAction::Simple::abandon, std::nullopt,
         key(QKeySequence(Qt::CTRL | Qt::Key_Backspace)), canAct, false},
    };
    if (in.githubAvailable) {
        entries.append({in.hasPR ? QStringLiteral("View Pull Request") : QStringLiteral("Create Pull Request\u2026"),
                        in.hasPR ? BookmarkAction(BookmarkAction::Simple::viewPR) : BookmarkAction(BookmarkAction::Simple::createPR),
                        std::nullopt, {}, in.bookmark.has_value(), true});
        entries.append({QStringLiteral("Refresh Pull Request Status"), BookmarkAction::Simple::refreshPR, std::nullopt, {},
                        in.bookmark.has_value(), false});
    }
    const bool canEdit = in.commit.has_value() && !in.isMutating;
    entries.append({QStringLiteral("Describe Commit\u2026"), std::nullopt, CommitAction::describe, {}, canEdit, true});
    entries.append({QStringLiteral("Split Commit\u2026"), std::nullopt, CommitAction::split, {}, canEdit, false});
    return entries;
}

} // namespace kelvo
