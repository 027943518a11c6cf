/*
 * Builds the entries of the bookmark and commit menus, and the wording of the push item, from
 * plain values their owner fills in. Each call to entries starts afresh from the fields, so a menu
 * has to ask again once they change. An entry carries an action value for the embedding menu to
 * act on. The bookmark's sync state decides both the push wording and which push and pull-request
 * items are enabled.
 */
#include "app/board/ActionMenus.h"

namespace kelvo {

namespace {

// Zero takes the "s" too: 1 gives "Push 1 Commit", 3 gives "Push 3 Commits".
QString plural(qint64 n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

} // namespace

QString BookmarkPushPresentation::menuTitle(const std::optional<Bookmark>& bookmark)
{
    if (!bookmark)
        return QStringLiteral("Push");
    const RemoteSyncState& state = bookmark->remoteSyncState;
    if (state.as<RemoteSyncState::UpToDate>())
        return QStringLiteral("Push (Up to Date)");
    if (const auto* ahead = state.as<RemoteSyncState::Ahead>())
        return QStringLiteral("Push %1 Commit%2").arg(ahead->commits).arg(plural(ahead->commits));
    // Both cases need the remote moved off commits it already has, so they share a title; the
    // tooltip tells them apart.
    if (state.as<RemoteSyncState::Behind>() || state.as<RemoteSyncState::Diverged>())
        return QStringLiteral("Force Push…");
    // Reached by whatever the tests above leave over, Untracked among them.
    return QStringLiteral("Publish to Remote");
}

// Tests the states in the same order as menuTitle, so a change to the cases of one has to be
// carried over to the other.
QString BookmarkPushPresentation::tooltip(const std::optional<Bookmark>& bookmark)
{
    if (!bookmark)
        return QStringLiteral("Select a bookmark lane");
    const RemoteSyncState& state = bookmark->remoteSyncState;
    if (state.as<RemoteSyncState::UpToDate>())
        return QStringLiteral("Already up to date with the remote");
    if (const auto* ahead = state.as<RemoteSyncState::Ahead>())
        return QStringLiteral("Push %1 commit%2 to the remote").arg(ahead->commits).arg(plural(ahead->commits));
    if (state.as<RemoteSyncState::Behind>())
        return QStringLiteral("Remote is ahead — pushing will rewind the remote");
    if (state.as<RemoteSyncState::Diverged>())
        return QStringLiteral("Remote has diverged — pushing rewrites the remote");
    return QStringLiteral("Publish this bookmark to the remote");
}

// The order of the list is the order in the menu. Items that do not apply are mostly disabled in
// place; the refresh item and the board group are left out instead, and the pull-request item
// switches between viewing and creating.
QList<MenuEntry<BookmarkAction>> BookmarkActionMenuItems::entries() const
{
    using Entry = MenuEntry<BookmarkAction>;
    using Simple = BookmarkAction::Simple;
    const bool has = bookmark.has_value();
    // Null without a bookmark, so each use below has to stand behind a check of has.
    const RemoteSyncState* sync = has ? &bookmark->remoteSyncState : nullptr;
    auto item = [&](const QString& title, const QString& icon, BookmarkAction action, bool enabled,
                    const QKeySequence& shortcut = {}) {
        Entry entry = Entry::action(title, action, icon);
        entry.enabled = enabled;
        // Qt treats a key sequence shared by two active actions as ambiguous and triggers neither,
        // so menus that live side by side cannot all carry the shortcuts.
        if (includeShortcuts)
            entry.shortcut = shortcut;
        return entry;
    };

    QList<Entry> list;
    list << item(QStringLiteral("Rename Bookmark"), QStringLiteral("edit-rename"), Simple::rename, has && !isMutating,
                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    list << item(QStringLiteral("Rebase Onto…"), QStringLiteral("vcs-branch"), Simple::rebase, has && !isMutating);
    // Enabled once the bookmark lists at least one parent that landed upstream.
    list << item(QStringLiteral("Rebase Local Stack…"), QStringLiteral("vcs-branch"),
                 BookmarkAction::reparentToTrunk(false),
                 has && !bookmark->landedUpstreamParents.isEmpty() && !isMutating);
    list << Entry::divider();
    // Needs two commits, since a single one has nothing to be squashed with.
    list << item(QStringLiteral("Squash into Single Commit"), QStringLiteral("vcs-merge"), Simple::squashToSingle,
                 has && bookmark->commitIDs.size() >= 2 && !isMutating, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    list << Entry::divider();
    // A running push blocks this item alone; isMutating blocks the other changing items as well.
    list << item(BookmarkPushPresentation::menuTitle(bookmark), QStringLiteral("go-up"), Simple::push,
                 has && !sync->as<RemoteSyncState::UpToDate>() && !isMutating && !isPushing,
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));

    // Without gh the pull-request items stay in their place, disabled, and say why: items that
    // vanish leave the user looking for them.
    const auto github = [&](Entry entry) {
        if (!githubAvailable) {
            // Overrides the item's own conditions, because the wrapper runs after item has set
            // them.
            entry.enabled = false;
            entry.help = ghMissingHelp;
        }
        return entry;
    };
    if (pr) {
        // Stays enabled during a mutation, unlike the item for creating one.
        list << github(item(QStringLiteral("View Pull Request"), QStringLiteral("vcs-pull-request"), Simple::viewPR, has));
    } else {
        // Bookmarks that are ahead, diverged or up to date pass this test; creating a pull request
        // is held back for the two states named here.
        const bool behindOrUntracked =
            has && (sync->as<RemoteSyncState::Behind>() || sync->as<RemoteSyncState::Untracked>());
        list << github(item(QStringLiteral("Create Pull Request…"), QStringLiteral("vcs-pull-request"), Simple::createPR,
                            has && !behindOrUntracked && !isMutating));
    }
    // Left out altogether for an untracked bookmark, and not held back by isMutating.
    if (has && !sync->as<RemoteSyncState::Untracked>())
        list << github(item(QStringLiteral("Refresh PR Status"), QString(), Simple::refreshPR, true));

    // Nothing in this group looks at has or isMutating; hiding the column depends on canCollapse
    // alone.
    if (includeBoardItems) {
        list << Entry::divider();
        Entry tagsMenu;
        tagsMenu.kind = Entry::Kind::submenu;
        tagsMenu.title = QStringLiteral("Tags");
        tagsMenu.icon = QStringLiteral("tag");
        for (const QString& tag : allTagsInUse) {
            // The action names the tag but not the wanted state, so whoever handles it has to work
            // out whether to add or remove it.
            Entry toggle = Entry::action(tag, BookmarkAction::toggleTag(tag));
            toggle.kind = Entry::Kind::toggle;
            toggle.checked = tags.contains(tag);
            toggle.titleIsData = true;
            tagsMenu.children << toggle;
        }
        // Without tags the submenu starts directly with "Add Tag…", with no divider above it.
        if (!allTagsInUse.isEmpty())
            tagsMenu.children << Entry::divider();
        tagsMenu.children << Entry::action(QStringLiteral("Add Tag…"), Simple::addTag);
        list << tagsMenu;
        list << Entry::action(isPinned ? QStringLiteral("Unpin from Board") : QStringLiteral("Pin to Board"),
                              Simple::togglePinned);
        Entry hide = Entry::action(QStringLiteral("Hide Column"), Simple::toggleColumnVisibility);
        hide.enabled = canCollapse;
        list << hide;
    }

    list << Entry::divider();
    list << item(QStringLiteral("Delete Bookmark"), QStringLiteral("edit-delete"), Simple::remove, has && !isMutating);
    Entry abandon = item(QStringLiteral("Abandon (Delete Commits)…"), QStringLiteral("edit-delete-shred"),
                         Simple::abandon, has && !isMutating, QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    // The one entry marked so: by its title it deletes the commits, where the item above deletes
    // the bookmark.
    abandon.destructive = true;
    list << abandon;
    return list;
}

// Both items are returned in any case and are merely disabled when no commit is selected or a
// mutation runs.
QList<MenuEntry<CommitAction>> CommitActionMenuItems::entries() const
{
    using Entry = MenuEntry<CommitAction>;
    const bool has = commit.has_value();
    Entry describe = Entry::action(QStringLiteral("Describe Commit…"), CommitAction::describe,
                                   QStringLiteral("format-justify-left"));
    describe.enabled = has && !isMutating;
    Entry split = Entry::action(QStringLiteral("Split Commit…"), CommitAction::split, QStringLiteral("view-split-left-right"));
    // Needs two changed files, so a commit that touches one file leaves it disabled. Testing has
    // first keeps the empty optional from being read.
    split.enabled = has && !isMutating && commit->changedFiles.size() >= 2;
    return {describe, split};
}

} // namespace kelvo
