/*
 * Works out what the menus, the toolbar and the push button show, as plain values computed from a
 * RepoChromeState and the selected bookmark. Nothing is stored or run here, so the result is a
 * snapshot and has to be asked for again when the state changes. The push button's state is
 * computed first and then placed into the toolbar list. A missing repository is applied last, over
 * the finished toolbar entries.
 */
#include "app/window/RepoCommandsModel.h"

#include "app/board/ActionMenus.h"

namespace kelvo {

QList<RepoMenuEntry> repoMenuEntries(const RepoChromeState& s)
{
    // Two levels of readiness: New Bookmark and Commit need just a target with a repository, the
    // other items also wait for isLoaded. The test is whether noRepository is set, so even an
    // empty reason turns the items off.
    const bool on = s.hasTarget && !s.noRepository;
    const bool loaded = on && s.isLoaded;
    // The two flags that end each entry are enabled and separatorBefore. Fetch and undo are held
    // back by their own in-flight flags, not by isMutating, so Fetch stays available during a
    // mutation.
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
        {RepoMenuItem::undo, QStringLiteral("Undo Last jj Operation"), QStringLiteral("edit-undo"),
         QKeySequence(Qt::CTRL | Qt::Key_Z), loaded && !s.undoInFlight, true},
        {RepoMenuItem::opLog, QStringLiteral("Operation Log\u2026"), QStringLiteral("document-open-recent"),
         QKeySequence(Qt::CTRL | Qt::Key_H), loaded, false},
    };
}

QList<RepoMenuEntry> viewMenuEntries(const RepoChromeState& s)
{
    // These depend on the target alone, so they stay enabled in a window that has no repository.
    return {
        {RepoMenuItem::filterBookmarks, QStringLiteral("Filter Bookmarks"), {}, QKeySequence(Qt::CTRL | Qt::Key_F),
         s.hasTarget, false},
        {RepoMenuItem::clearFilters, QStringLiteral("Clear Filters"), {},
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), s.hasTarget, false},
    };
}

PushButtonState pushButtonState(const std::optional<Bookmark>& selected, const RepoChromeState& s)
{
    PushButtonState state;
    state.help = BookmarkPushPresentation::tooltip(selected);
    if (selected) {
        // Busy is tracked by bookmark name, so a push of one bookmark shows no spinner while
        // another is selected.
        state.busy = s.pushInFlight.contains(selected->name);
        const RemoteSyncState& sync = selected->remoteSyncState;
        // Behind and Diverged make it a force push. For a diverged bookmark whose push is running,
        // the title is "Force Push…", busy is true and enabled is false.
        state.force = sync.as<RemoteSyncState::Behind>() || sync.as<RemoteSyncState::Diverged>();
        state.enabled = !sync.as<RemoteSyncState::UpToDate>() && !s.isMutating && !state.busy;
    }
    // With nothing selected, force and enabled keep their false defaults, giving a disabled
    // "Push".
    state.title = state.force ? QStringLiteral("Force Push\u2026") : QStringLiteral("Push");
    return state;
}

namespace {
// The toolbar of a window that has its repository.
QList<ToolbarEntry> repositoryToolbarEntries(const RepoChromeState& s, const std::optional<Bookmark>& selectedBookmark);
} // namespace

QList<ToolbarEntry> toolbarEntries(const RepoChromeState& s, const std::optional<Bookmark>& selectedBookmark)
{
    QList<ToolbarEntry> entries = repositoryToolbarEntries(s, selectedBookmark);
    if (s.noRepository)
        for (ToolbarEntry& entry : entries) {
            // Overrides every entry, including the bookmark menu, which is otherwise always
            // enabled. Titles are kept, and the reason replaces each help text.
            entry.enabled = false;
            entry.busy = false;
            entry.warns = false;
            entry.help = *s.noRepository;
        }
    return entries;
}

namespace {
QList<ToolbarEntry> repositoryToolbarEntries(const RepoChromeState& s, const std::optional<Bookmark>& selectedBookmark)
{
    const PushButtonState push = pushButtonState(selectedBookmark, s);
    // The four flags that end each entry are enabled, busy, shownByDefault and warns, in that
    // order. Shortcuts named in the help texts are typed by hand and must be changed together with
    // the key sequences in repoMenuEntries.
    return {
        {ToolbarItem::newBookmark, QStringLiteral("new-bookmark"), QStringLiteral("New Bookmark"),
         QStringLiteral("list-add"), QStringLiteral("Create a new bookmark"), !s.isMutating, false, true, false},
        {ToolbarItem::fetch, QStringLiteral("fetch"), QStringLiteral("Fetch"), QStringLiteral("go-down"),
         QStringLiteral("Run jj git fetch (Ctrl+R)"), !s.fetchInFlight && s.isLoaded, s.fetchInFlight, true, false},
        {ToolbarItem::rebaseLocalStacks, QStringLiteral("rebase-local-stacks"),
         QStringLiteral("Rebase Local Stacks\u2026"), QStringLiteral("view-sort"),
         QStringLiteral("Preview rebasing local stacks onto current trunk (Ctrl+Shift+R). Protected dependencies and "
                        "composition inputs stay intact."),
         !s.isMutating && s.isLoaded, false, true, false},
        {ToolbarItem::commit, QStringLiteral("commit"), QStringLiteral("Commit"), QStringLiteral("document-edit"),
         QStringLiteral("Describe the working-copy change (Ctrl+Return)"), s.hasWorkingCopyCommit && !s.isMutating,
         false, true, false},
        {ToolbarItem::push, QStringLiteral("push"), push.title, QStringLiteral("go-up"), push.help, push.enabled,
         push.busy, true, push.force},
        {ToolbarItem::bookmarkMenu, QStringLiteral("bookmark-menu"), QStringLiteral("Bookmark"),
         QStringLiteral("bookmarks"), bookmarkMenuHelp(selectedBookmark), true, false, true, false},
        {ToolbarItem::undo, QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("edit-undo"),
         QStringLiteral("Undo the last jj operation (Ctrl+Z)"), !s.undoInFlight && s.isLoaded, s.undoInFlight, false, false},
        {ToolbarItem::opLog, QStringLiteral("op-log"), QStringLiteral("Operations"),
         QStringLiteral("document-open-recent"), QStringLiteral("Show the recent jj operation log (Ctrl+H)"),
         s.isLoaded, false, false, false},
    };
}

} // namespace

QString bookmarkMenuHelp(const std::optional<Bookmark>& bookmark)
{
    // Only the presence of a bookmark is tested; its sync state plays no part in this text.
    if (bookmark)
        return QStringLiteral("Actions for ") + bookmark->name;
    return QStringLiteral("Bookmark actions \u2014 select a lane to enable");
}

} // namespace kelvo

