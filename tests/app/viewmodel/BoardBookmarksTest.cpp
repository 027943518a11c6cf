// Which bookmarks the board shows and in which order, over small hand-written states.
#include "BoardFixture.h"

#include "feature/session/BoardBookmarks.h"
#include "app/viewmodel/TextOrder.h"


#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

// Local bookmarks come before remote ones whatever their dates. Within each group the latest
// commit instant leads, equal instants fall back to the name, and bookmarks without a usable
// instant close the group.
TEST(BoardBookmarks, OrderIsLocalFirstThenLatestInstantThenName)
{
    RepoState state;
    // 10:30 at +02:00 is 08:30Z: earlier than 09:00Z although its text sorts later.
    add(state, commit("e1", {}, "2026-03-01T10:30:00+02:00"));
    add(state, commit("l1", {}, "2026-03-01T09:00:00Z"));
    // The newest commit of all carries only a remote bookmark, so its date must not lift that
    // bookmark above any local one.
    add(state, commit("u1", {}, "2030-01-01T00:00:00Z"));
    add(state, commit("t1", {}, "2026-03-01T09:00:00Z"));
    add(state, commit("t2", {}, "2026-03-01T09:00:00Z"));
    // A date that can't be parsed counts like a commit that isn't loaded: both bookmarks rank
    // after the dated local ones, and then by name, so "unloaded" precedes "unreadable".
    add(state, commit("bad", {}, "not a time"));
    add(state, bookmark("east", {"e1"}));
    add(state, bookmark("late", {"l1"}));
    // "b" is added before "a" and both commits share the 09:00Z instant, so finding "a" first
    // shows that the name breaks the tie and not the order of insertion.
    add(state, bookmark("b", {"t1"}));
    add(state, bookmark("a", {"t2"}));
    add(state, bookmark("unloaded", {"missing"}));
    add(state, bookmark("unreadable", {"bad"}));
    add(state, bookmark("remote-new", {"u1"}, QString("origin")));
    add(state, bookmark("remote-none", {}, QString("origin")));

    EXPECT_EQ(names(BoardBookmarks::boardOrder(state)),
              (QStringList{"a", "b", "late", "east", "unloaded", "unreadable", "remote-new", "remote-none"}));
    EXPECT_TRUE(BoardBookmarks::boardOrder(RepoState{}).isEmpty());
}

// Names are compared by code point once canonically equivalent spellings have been unified, so the
// result depends on neither locale nor input form.
TEST(BoardBookmarks, NamesOrderByCodePointAfterComposition)
{
    const QString composed = QString::fromUtf8("\xc3\xa9");     // é
    const QString decomposed = QString::fromUtf8("e\xcc\x81");  // e + combining acute
    const QString astral = QString::fromUtf8("\xf0\x9f\x98\x80"); // U+1F600, two UTF-16 units
    const QString privateUse = QString::fromUtf8("\xee\x80\x80"); // U+E000
    EXPECT_EQ(compareNames(composed, decomposed), 0);
    // The astral character starts with the surrogate 0xD83D, which is below 0xE000, while its code
    // point 0x1F600 is above it. Comparing UTF-16 units would therefore reverse this pair.
    EXPECT_LT(compareNames(privateUse, astral), 0) << "UTF-16 order would put the astral name first";
    // Case is not folded: "B" is 0x42 and "a" is 0x61, so capitals sort before small letters.
    EXPECT_LT(compareNames("B", "a"), 0);
    EXPECT_LT(compareNames("a", "ab"), 0);
}

// Candidates are the remote bookmarks on the trunk commit; those on immutable commits count only
// when trunk has none. With neither, the result is empty even though a local bookmark sits on
// trunk.
TEST(BoardBookmarks, TrunkBookmark)
{
    // In the "zeta" against "main" case the place decides before the name: "main" loses because it
    // sits on the immutable commit. With "zeta" and "alpha" both on trunk, the lower name wins
    // although it is listed second.
    const struct {
        const char* name;
        QStringList atTrunk;
        QStringList immutableTips;
        std::optional<QString> expected;
    } cases[] = {
        {"preferred name wins", {"release", "develop"}, {}, QString("develop")},
        {"else the first name", {"zeta", "alpha"}, {}, QString("alpha")},
        {"main before master", {"master", "main"}, {}, QString("main")},
        {"immutable tip when none is at trunk", {}, {"stable"}, QString("stable")},
        {"at trunk before immutable", {"zeta"}, {"main"}, QString("zeta")},
        {"nothing", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        RepoState state;
        add(state, commit("T"));
        JJCommit frozen = commit("F");
        frozen.immutable = true;
        add(state, frozen);
        for (const QString& n : c.atTrunk)
            add(state, bookmark(n, {"T"}, QString("origin")));
        for (const QString& n : c.immutableTips)
            add(state, bookmark(n, {"F"}, QString("origin")));
        // A local bookmark is never trunk, whatever its name or place.
        add(state, bookmark("trunk", {"T"}));
        EXPECT_EQ(BoardBookmarks::trunkBookmarkName(state, QString("T")), c.expected) << c.name;
    }
}

// Without a filter the first list holds what is pinned, visible or included; with one, it holds
// whatever matches. The second list stays the same under each filter, and both keep the order of
// the input.
TEST(BoardBookmarks, BoardSplitFollowsFiltersAndSettings)
{
    const QList<Bookmark> ordered = {bookmark("main", {"T"}, QString("origin")), bookmark("my-FEATURE-x", {"f"}),
                                     bookmark("pinned", {"p"}), bookmark("visible", {"v"}), bookmark("included", {"i"}),
                                     bookmark("hidden", {"h"}), bookmark("tagged-ab", {"t"}),
                                     bookmark("tagged-abc", {"u"})};
    // The arguments are pinned, visible and tags. Bookmarks without an entry, such as "included"
    // and "hidden", count as neither pinned nor visible. Note that "tagged-ab" holds only the tag
    // "a", which is why it fails the filter that asks for both "a" and "b".
    const SettingsByName stored = {
        {"main", settings(true)},
        {"pinned", settings(true)},
        {"visible", settings(false, true)},
        {"tagged-ab", settings(false, false, {"a"})},
        {"tagged-abc", settings(false, false, {"a", "b", "c"})},
    };
    const std::set<QString> included = {"included", "my-FEATURE-x"};
    const struct {
        const char* name;
        BoardFilters filters;
        QStringList filtered;
        QStringList hidden;
    } cases[] = {
        {"no filter: pinned trunk first, then included, pinned and visible", {},
         {"main", "my-FEATURE-x", "pinned", "visible", "included"}, {"hidden", "tagged-ab", "tagged-abc"}},
        {"text trimmed and any case", {"  Feat\n", {}}, {"my-FEATURE-x"}, {"hidden", "tagged-ab", "tagged-abc"}},
        {"a filter shows matching hidden ones too", {"hid", {}}, {"hidden"}, {"hidden", "tagged-ab", "tagged-abc"}},
        {"tags combine with and", {"", {"a", "b"}}, {"tagged-abc"}, {"hidden", "tagged-ab", "tagged-abc"}},
        {"blank text is no filter", {" \n", {}}, {"main", "my-FEATURE-x", "pinned", "visible", "included"},
         {"hidden", "tagged-ab", "tagged-abc"}},
    };
    for (const auto& c : cases) {
        const BookmarkBoardVisibility split =
            BoardBookmarks::boardVisibility(ordered, stored, c.filters, included, QString("main"));
        EXPECT_EQ(names(split.filtered), c.filtered) << c.name;
        EXPECT_EQ(names(split.hidden), c.hidden) << c.name;
    }
    // Trunk is in every workspace: inclusion alone never shows it, and it is no hidden bookmark.
    SettingsByName unpinned = stored;
    // Without its entry "main" is no longer pinned, and being in the included set does not bring
    // it back, so it appears in neither list. "my-FEATURE-x" moves to the hidden list because this
    // call leaves it out of the included set.
    unpinned.erase("main");
    const BookmarkBoardVisibility split =
        BoardBookmarks::boardVisibility(ordered, unpinned, {}, {"main", "included"}, QString("main"));
    EXPECT_EQ(names(split.filtered), (QStringList{"pinned", "visible", "included"}));
    EXPECT_EQ(names(split.hidden), (QStringList{"my-FEATURE-x", "hidden", "tagged-ab", "tagged-abc"}));
}

TEST(BoardBookmarks, IncludedNamesTagsAndPerBookmarkQuestions)
{
    RepoState state;
    WorkspaceState one;
    one.workspace.name = "one";
    // An Absent entry is present in the map but must not count as inclusion, so the names have to
    // be chosen by role and not by key. The result is the union over both workspaces.
    one.bookmarkRoles = {{"absent-everywhere", BookmarkInclusionRole::Absent{}},
                         {"inherited", BookmarkInclusionRole::Inherited{}},
                         {"partial", BookmarkInclusionRole::Partial{"c"}}};
    WorkspaceState two;
    two.workspace.name = "two";
    two.bookmarkRoles = {{"absent-everywhere", BookmarkInclusionRole::Absent{}},
                         {"direct", BookmarkInclusionRole::DirectParent{}}};
    state.workspaces = {{"one", one}, {"two", two}};
    EXPECT_EQ(BoardBookmarks::workspaceIncludedBookmarkNames(state),
              (std::set<QString>{"direct", "inherited", "partial"}));
    // With no workspaces there are no roles to read, and the state's own board-enabled names are
    // used instead.
    const RepoState bare;
    EXPECT_EQ(BoardBookmarks::workspaceIncludedBookmarkNames(bare), bare.boardEnabledBookmarkNames());

    // Tags come from the stored settings alone, so those of "gone" count without any such bookmark
    // in the state. The "a" found in both entries is listed once, and the result is sorted.
    const SettingsByName stored = {{"gone", settings(false, false, {"z", "a"})}, {"x", settings(true, false, {"a"})}};
    EXPECT_EQ(BoardBookmarks::allTagsInUse(stored), (QStringList{"a", "z"}));
    EXPECT_TRUE(BoardBookmarks::isPinned(stored, "x"));
    EXPECT_FALSE(BoardBookmarks::isPinned(stored, "nobody"));
    // Pinning and column visibility are separate flags: "x" is pinned, yet this still answers
    // false.
    EXPECT_FALSE(BoardBookmarks::isColumnVisible(stored, "x"));

    // Only the last target decides: {"tip", "bottom"} is behind trunk and {"bottom", "tip"} is
    // not. A bookmark without targets is never behind.
    state.behindTrunkCommitIDs = {"bottom"};
    EXPECT_TRUE(BoardBookmarks::isBehindTrunk(state, bookmark("b", {"tip", "bottom"})));
    EXPECT_FALSE(BoardBookmarks::isBehindTrunk(state, bookmark("b", {"bottom", "tip"})));
    EXPECT_FALSE(BoardBookmarks::isBehindTrunk(state, bookmark("b", {})));
}

// An Inherited bookmark needs its tip among the workspace's ancestry commits or base anchors.
// DirectParent and Partial ones show wherever their tip is, and Absent ones never do.
TEST(BoardBookmarks, AnInheritedBookmarkShowsInAStackOnlyWhereTheStackShowsItsTip)
{
    RepoState state;
    for (const QString id : {"w", "s1", "t2", "t1", "o1"})
        add(state, commit(id));
    // Three cases share the tip "o1", which is outside the stack, so only their roles can explain
    // the different results.
    const struct {
        const char* name;
        QString tip;
        BookmarkInclusionRole role;
        bool inStack;
    } cases[] = {
        {"stacked", "s1", BookmarkInclusionRole::Inherited{}, true},     // a mutable commit of the stack
        {"on-working-copy", "w", BookmarkInclusionRole::Inherited{}, true},
        {"fork-point", "t2", BookmarkInclusionRole::Inherited{}, true},  // where the stack leaves trunk
        {"old-release", "t1", BookmarkInclusionRole::Inherited{}, false}, // further down trunk
        {"composed", "o1", BookmarkInclusionRole::DirectParent{}, true},
        {"older-commit", "o1", BookmarkInclusionRole::Partial{"o1"}, true},
        {"elsewhere", "o1", BookmarkInclusionRole::Absent{}, false},
    };
    WorkspaceState workspace;
    workspace.workspace.name = "default";
    workspace.ancestryCommitIDs = {"w", "s1"};
    // The anchor makes "t2" part of what the stack shows although it is not in the ancestry list.
    // "t1" is in neither, so "old-release" stays out.
    workspace.baseAnchors = {BaseAnchor{"t2", "kt2", {}, true}};
    std::set<QString> expected;
    for (const auto& c : cases) {
        add(state, bookmark(c.name, {c.tip}));
        workspace.bookmarkRoles.emplace(c.name, c.role);
        if (c.inStack)
            expected.insert(c.name);
    }
    state.workspaces = {{"default", workspace}};
    EXPECT_EQ(BoardBookmarks::workspaceStackBookmarkNames(state), expected);
    // The same fallback as for the included names: without workspaces, the board-enabled names
    // stand in.
    const RepoState bare;
    EXPECT_EQ(BoardBookmarks::workspaceStackBookmarkNames(bare), bare.boardEnabledBookmarkNames());
}
