// The bookmark and commit action menus as plain lists: what they offer, how they read, what is
// enabled, and what a chosen item reports.
#include "app/board/ActionMenus.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

using Entry = MenuEntry<BookmarkAction>;

// The defaults describe a bookmark on which every local action is possible: two commits to squash
// and a landed parent to rebase from. Cases pass other values to turn single items off.
Bookmark bookmarkWith(RemoteSyncState sync, int commits = 2, QStringList landed = {"base"})
{
    Bookmark bookmark;
    bookmark.name = "feat";
    for (int i = 0; i < commits; ++i)
        bookmark.commitIDs << QString("c%1").arg(i);
    bookmark.landedUpstreamParents = landed;
    bookmark.remoteSyncState = sync;
    return bookmark;
}

// "Title" for an enabled item, "(Title)" for a disabled one, "—" for a divider, "Tags[...]" for the
// submenu.
QString describe(const Entry& entry)
{
    // Dividers and submenus return early, so the enabled state is written only for plain items and
    // toggles.
    switch (entry.kind) {
    case Entry::Kind::divider:
        return "—";
    // Children go through the same function, so a divider or a tick box inside a submenu reads as
    // it would outside: "Tags[☐ui, —, Add Tag…]".
    case Entry::Kind::submenu: {
        QStringList children;
        for (const Entry& child : entry.children)
            children << describe(child);
        return entry.title + "[" + children.join(", ") + "]";
    }
    default:
        break;
    }
    QString text = entry.kind == Entry::Kind::toggle ? (entry.checked ? "☑" : "☐") + entry.title : entry.title;
    return entry.enabled ? text : "(" + text + ")";
}

QStringList describe(const QList<Entry>& entries)
{
    QStringList out;
    for (const Entry& entry : entries)
        out << describe(entry);
    return out;
}

const RemoteSyncState ahead3 = RemoteSyncState::Ahead{"origin", 3};

} // namespace

TEST(ActionMenus, PushWordingByRemoteState)
{
    // Covers the count's wording (only 1 is singular, 0 is not, and 12345 gets no digit grouping)
    // and the two states that force a push: they share a title and differ in the tooltip.
    const struct {
        std::optional<Bookmark> bookmark;
        QString title;
        QString tooltip;
    } cases[] = {
        {std::nullopt, "Push", "Select a bookmark lane"},
        {bookmarkWith(RemoteSyncState::UpToDate{"origin"}), "Push (Up to Date)", "Already up to date with the remote"},
        {bookmarkWith(RemoteSyncState::Ahead{"origin", 1}), "Push 1 Commit", "Push 1 commit to the remote"},
        {bookmarkWith(RemoteSyncState::Ahead{"origin", 0}), "Push 0 Commits", "Push 0 commits to the remote"},
        {bookmarkWith(RemoteSyncState::Ahead{"origin", 12345}), "Push 12345 Commits", "Push 12345 commits to the remote"},
        {bookmarkWith(RemoteSyncState::Behind{"origin", 2}), "Force Push…",
         "Remote is ahead — pushing will rewind the remote"},
        {bookmarkWith(RemoteSyncState::Diverged{"origin", 1, 1}), "Force Push…",
         "Remote has diverged — pushing rewrites the remote"},
        {bookmarkWith(RemoteSyncState::Untracked{}), "Publish to Remote", "Publish this bookmark to the remote"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BookmarkPushPresentation::menuTitle(c.bookmark), c.title);
        EXPECT_EQ(BookmarkPushPresentation::tooltip(c.bookmark), c.tooltip);
    }
}

TEST(ActionMenus, BookmarkItemsAndTheirEnabling)
{
    GitHubPR pr;
    pr.number = 7;
    // Sets the bookmark alone; every other field keeps its default, so each variant below shows
    // exactly what it changes.
    auto items = [](std::optional<Bookmark> bookmark) {
        BookmarkActionMenuItems menu;
        menu.bookmark = std::move(bookmark);
        return menu;
    };
    // The variants copied from this one are independent values: what is set on a copy does not
    // reach plain or the other copies.
    BookmarkActionMenuItems plain = items(bookmarkWith(ahead3));
    BookmarkActionMenuItems mutating = plain;
    mutating.isMutating = true;
    mutating.githubAvailable = true;
    mutating.includeBoardItems = true;
    mutating.allTagsInUse = {"ui"};
    BookmarkActionMenuItems pushing = plain;
    pushing.isPushing = true;
    // Turns off three items for three separate reasons: a single commit cannot be squashed,
    // without a landed parent there is no local stack to rebase, and an up-to-date bookmark has
    // nothing to push.
    BookmarkActionMenuItems lonely = items(bookmarkWith(RemoteSyncState::UpToDate{"origin"}, 1, {}));
    BookmarkActionMenuItems untracked = items(bookmarkWith(RemoteSyncState::Untracked{}));
    untracked.githubAvailable = true;
    // Differs from mutating in having a pull request: viewing it stays possible while a command
    // runs, whereas creating one does not.
    BookmarkActionMenuItems viewing = plain;
    viewing.githubAvailable = true;
    viewing.pr = pr;
    viewing.isMutating = true;
    // Without a bookmark the actions on it are disabled but still listed, while tags and pinning
    // keep working. Hide Column is disabled by canCollapse, not by the missing bookmark. Of the
    // two tags in use only R&D is set, so only it is ticked.
    BookmarkActionMenuItems none = items(std::nullopt);
    none.githubAvailable = true;
    none.includeBoardItems = true;
    none.isPinned = true;
    none.canCollapse = false;
    none.allTagsInUse = {"ui", "R&D"};
    none.tags = {"R&D"};
    BookmarkActionMenuItems prWithoutGitHub = plain;
    prWithoutGitHub.pr = pr;

    // head and tail are the enabled items around the push and pull-request group. Rows that
    // disable any of them, or that add the board items, spell out the whole menu instead.
    const QStringList head = {"Rename Bookmark", "Rebase Onto…", "Rebase Local Stack…", "—",
                              "Squash into Single Commit", "—"};
    const QStringList tail = {"—", "Delete Bookmark", "Abandon (Delete Commits)…"};
    // Refresh PR Status is listed for the bookmarks that have a remote state and is missing for
    // the untracked one and for no bookmark. gh alone decides whether it is enabled, so it stays
    // usable while a command runs.
    const struct {
        const char* name;
        BookmarkActionMenuItems menu;
        QStringList entries;
    } cases[] = {
        {"plain, without gh: the pull-request items stay, disabled", plain,
         head + QStringList{"Push 3 Commits", "(Create Pull Request…)", "(Refresh PR Status)"} + tail},
        {"a known pull request without gh", prWithoutGitHub,
         head + QStringList{"Push 3 Commits", "(View Pull Request)", "(Refresh PR Status)"} + tail},
        {"pushing disables only push", pushing,
         head + QStringList{"(Push 3 Commits)", "(Create Pull Request…)", "(Refresh PR Status)"} + tail},
        {"mutating", mutating,
         {"(Rename Bookmark)", "(Rebase Onto…)", "(Rebase Local Stack…)", "—", "(Squash into Single Commit)", "—",
          "(Push 3 Commits)", "(Create Pull Request…)", "Refresh PR Status", "—", "Tags[☐ui, —, Add Tag…]",
          "Pin to Board", "Hide Column", "—", "(Delete Bookmark)", "(Abandon (Delete Commits)…)"}},
        {"one commit, nothing landed, up to date", lonely,
         {"Rename Bookmark", "Rebase Onto…", "(Rebase Local Stack…)", "—", "(Squash into Single Commit)", "—",
          "(Push (Up to Date))", "(Create Pull Request…)", "(Refresh PR Status)", "—", "Delete Bookmark",
          "Abandon (Delete Commits)…"}},
        {"untracked", untracked, head + QStringList{"Publish to Remote", "(Create Pull Request…)"} + tail},
        {"a known pull request stays viewable", viewing,
         {"(Rename Bookmark)", "(Rebase Onto…)", "(Rebase Local Stack…)", "—", "(Squash into Single Commit)", "—",
          "(Push 3 Commits)", "View Pull Request", "Refresh PR Status", "—", "(Delete Bookmark)",
          "(Abandon (Delete Commits)…)"}},
        {"no bookmark", none,
         {"(Rename Bookmark)", "(Rebase Onto…)", "(Rebase Local Stack…)", "—", "(Squash into Single Commit)", "—",
          "(Push)", "(Create Pull Request…)", "—", "Tags[☐ui, ☑R&D, —, Add Tag…]", "Unpin from Board",
          "(Hide Column)", "—", "(Delete Bookmark)", "(Abandon (Delete Commits)…)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.menu.entries()), c.entries) << c.name;

    // Their tooltip says why, and only while gh is missing.
    for (const auto& [menu, helped] : {std::pair{plain, true}, std::pair{prWithoutGitHub, true},
                                       std::pair{viewing, false}, std::pair{mutating, false}}) {
        // Counted so that the loop cannot pass by matching no title at all, for example after a
        // rewording.
        int pullRequestItems = 0;
        for (const Entry& entry : menu.entries())
            if (entry.title.contains("Pull Request") || entry.title.contains("PR Status")) {
                ++pullRequestItems;
                // For mutating, Create Pull Request… is disabled although gh is there, and its
                // help must then be empty: the text explains a missing gh, not every disabled
                // state.
                EXPECT_EQ(entry.help, helped ? ghMissingHelp : QString()) << entry.title.toStdString();
            }
        EXPECT_GE(pullRequestItems, 1);
    }
    // The loop above compares with the constant itself, so the wording has to be checked
    // separately.
    EXPECT_EQ(ghMissingHelp, "GitHub's command-line tool `gh` was not found");
}

TEST(ActionMenus, ShortcutsReportsAndLiteralTags)
{
    BookmarkActionMenuItems menu;
    menu.bookmark = bookmarkWith(ahead3);
    menu.includeBoardItems = true;
    menu.allTagsInUse = {"R&D"};
    // includeShortcuts has not been set yet, so this checks that shortcuts are left out by
    // default.
    for (const Entry& entry : menu.entries())
        EXPECT_TRUE(entry.shortcut.isEmpty()) << entry.title.toStdString();
    menu.includeShortcuts = true;
    QStringList withShortcuts;
    for (const Entry& entry : menu.entries()) {
        if (!entry.shortcut.isEmpty())
            withShortcuts << entry.title + "=" + entry.shortcut.toString();
    }
    // The list is complete and in menu order, so a shortcut added to any other item, a tag
    // included, fails here too.
    EXPECT_EQ(withShortcuts, QStringList({"Rename Bookmark=Ctrl+Alt+R", "Squash into Single Commit=Ctrl+Alt+S",
                                          "Push 3 Commits=Ctrl+Shift+P", "Abandon (Delete Commits)…=Ctrl+Backspace"}));
    const auto entries = menu.entries();
    // The last entry is Abandon (Delete Commits)…
    EXPECT_TRUE(entries.back().destructive);
    // Index 2 is Rebase Local Stack…, after Rename Bookmark and Rebase Onto….
    EXPECT_EQ(entries[2].command, std::optional(BookmarkAction::reparentToTrunk(false)));

    // In a real menu the tag reads as it is (no mnemonic eaten), and choosing it reports the tag.
    QMenu qmenu;
    QList<BookmarkAction> reported;
    // The callback appends to reported by reference, so triggering an action below shows up in the
    // list at once and in the order of the triggers.
    menus::populate<BookmarkAction>(&qmenu, entries, [&](const BookmarkAction& action) { reported << action; });
    QMenu* tags = nullptr;
    // Tags is the only submenu, so the one action with a menu is it. Delete Bookmark is triggered
    // inside this loop, before the tag is, which gives the order expected of reported.
    for (QAction* action : qmenu.actions()) {
        if (action->menu())
            tags = action->menu();
        if (action->text() == "Delete Bookmark")
            action->trigger();
    }
    // ASSERT, since tags is dereferenced on the next line.
    ASSERT_NE(tags, nullptr);
    QAction* tag = tags->actions().first();
    // Qt reads a single & as marking the next letter as a mnemonic and && as a plain ampersand.
    // Only the shown text is doubled; the reported action must carry the tag as "R&D".
    EXPECT_EQ(tag->text(), "R&&D");
    EXPECT_TRUE(tag->isCheckable());
    tag->trigger();
    EXPECT_EQ(reported, QList<BookmarkAction>({BookmarkAction::Simple::remove, BookmarkAction::toggleTag("R&D")}));
    // The enumerator is called remove, but the name it reports is "delete".
    EXPECT_EQ(reported[0].caseName(), "delete");
}

TEST(ActionMenus, CommitItemsNeedACommitAndTwoFilesToSplit)
{
    // Only the number of files and the immutable flag vary, as the cases need no more: files are
    // named f0, f1 and so on, all with status "M".
    auto commitWithFiles = [](int files, bool immutable = false) {
        JJCommit commit;
        commit.immutable = immutable;
        for (int i = 0; i < files; ++i)
            commit.changedFiles << ChangedFile{QString("f%1").arg(i), "M", std::nullopt, std::nullopt};
        return commit;
    };
    // Describing needs a commit and no running command; splitting needs two changed files as well.
    // The immutable case fixes that the menu does not look at that flag.
    const struct {
        const char* name;
        std::optional<JJCommit> commit;
        bool isMutating;
        bool describe;
        bool split;
    } cases[] = {
        {"no commit", std::nullopt, false, false, false},
        {"no files", commitWithFiles(0), false, true, false},
        {"one file", commitWithFiles(1), false, true, false},
        {"two files", commitWithFiles(2), false, true, true},
        {"immutable like any other", commitWithFiles(2, true), false, true, true},
        {"while a command runs", commitWithFiles(2), true, false, false},
    };
    for (const auto& c : cases) {
        const auto entries = CommitActionMenuItems{c.commit, c.isMutating, true}.entries();
        // Both items are listed in every case, even without a commit, and are disabled rather than
        // dropped. ASSERT, because the entries are indexed next.
        ASSERT_EQ(entries.size(), 2) << c.name;
        EXPECT_EQ(entries[0].title, "Describe Commit…");
        EXPECT_EQ(entries[1].title, "Split Commit…");
        EXPECT_EQ(entries[0].enabled, c.describe) << c.name;
        EXPECT_EQ(entries[1].enabled, c.split) << c.name;
        // The command is attached whether or not the item is enabled, so these two checks hold for
        // every case.
        EXPECT_EQ(entries[0].command, std::optional(CommitAction::describe));
        EXPECT_EQ(entries[1].command, std::optional(CommitAction::split));
    }
}
