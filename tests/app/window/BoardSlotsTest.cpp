// The board's slot order and the one name order that the board's short lists share.
#include "app/window/BoardSlots.h"
#include "app/window/ColumnWiring.h"
#include "app/window/NameOrder.h"

#include "../viewmodel/BoardFixture.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Only the tip's two IDs are set, and the callers give them different values so that a test can
// tell which one the code matches by.
OneOffLane lane(const QString& tipCommitID, const QString& tipChangeID)
{
    OneOffLane lane;
    lane.tip.commitID = tipCommitID;
    lane.tip.changeID = tipChangeID;
    return lane;
}

// Joins the slot IDs with spaces, so one string comparison checks which slots exist, how many
// there are and their order.
QString ids(const QList<BoardSlot>& slotList)
{
    QStringList result;
    for (const BoardSlot& slot : slotList)
        result.append(slot.id());
    return result.join(' ');
}

} // namespace

TEST(BoardSlots, OrderTable)
{
    // The rows fill the inputs by position, so reordering the members of BoardSlotInputs would
    // change what each row means or stop it compiling.
    struct Case {
        const char* name;
        BoardSlotInputs inputs;
        QString expected;
    };
    const Bookmark feat = bookmark("feat", {"c1"});
    const Bookmark composed = bookmark("composed", {"c2"});
    const Bookmark shown = bookmark("shown", {"c3"});
    const OneOffLane oneOff = lane("tipcommit", "tipchange");
    // Neither entry is pinned, so the second flag alone decides: "composed" has it false and gets
    // no slot, "shown" has it true and gets one. The row that uses this map also composes "bare",
    // which has no entry and therefore gets no slot.
    const SettingsByName settingsMap{{"composed", settings(false, false)}, {"shown", settings(false, true)}};
    // Here the first flag is set and the second is not, which shows that pinning is enough for a
    // composed bookmark to get a slot. "feat" is composed in the same row but has no entry, so it
    // is left out.
    const SettingsByName pinnedTrunk{{"main", settings(true, false)}, {"composed", settings(true, false)}};

    // The two flags in the middle of each row control the hidden slot and the diff slot, in that
    // order. The diff also needs a selected column that is really on the board: selecting "feat"
    // gives "bm:feat diff", while selecting "gone" gives no diff. Workspaces are sorted, but
    // one-off lanes keep their input order, as the last row shows with "tipcommit" ahead of
    // "othertip". The placeholder "new" closes every row.
    const Case cases[] = {
        {"nothing loaded: only the placeholder", {}, "new"},
        {"workspaces sort by plain name, before lanes and bookmarks",
         {{"beta", "alpha", "Zed"}, {oneOff}, {feat}, {}, {}, false, false, {}, {}},
         "wcstack:Zed wcstack:alpha wcstack:beta oneoff:tipcommit bm:feat new"},
        {"a composed bookmark shows only when its settings ask for a column; one without settings never",
         {{"default"}, {}, {feat, composed, shown, bookmark("bare", {"c4"})}, {"composed", "shown", "bare"},
          &settingsMap, true, false, {}, {}},
         "wcstack:default bm:feat bm:shown hidden new"},
        {"diff after the selected bookmark",
         {{}, {}, {feat, shown}, {}, {}, true, true, ColumnID::bookmark("feat"), {}},
         "bm:feat diff bm:shown hidden new"},
        {"diff after the hidden column, before the placeholder",
         {{}, {}, {feat}, {}, {}, true, true, ColumnID::hidden(), {}}, "bm:feat hidden diff new"},
        {"diff after a stack of the same name only",
         {{"default"}, {}, {}, {}, {}, false, true, ColumnID::workingCopyStack(std::nullopt), {}}, "wcstack:default new"},
        {"a one-off lane is matched by its tip's commit ID, not its change ID",
         {{}, {oneOff}, {}, {}, {}, false, true, ColumnID::oneOff("tipchange"), {}}, "oneoff:tipcommit new"},
        {"one-off lane selected by commit ID gets the diff",
         {{}, {oneOff}, {}, {}, {}, false, true, ColumnID::oneOff("tipcommit"), {}}, "oneoff:tipcommit diff new"},
        {"a selected column that was filtered away gets no diff",
         {{}, {}, {feat}, {}, {}, false, true, ColumnID::bookmark("gone"), {}}, "bm:feat new"},
        {"trunk, which every workspace composes, and any composed bookmark show when they are pinned",
         {{"default"}, {}, {bookmark("main", {"t"}), composed, feat}, {"main", "composed", "feat"},
          &pinnedTrunk, false, false, {}, QString("main")},
         "wcstack:default bm:main bm:composed new"},
        {"diff hidden: no diff slot", {{}, {}, {feat}, {}, {}, false, false, ColumnID::bookmark("feat"), {}},
         "bm:feat new"},
        {"two workspaces, two one-off lanes, a stacked bookmark and hidden ones; the diff after a stack",
         {{"second", "default"},
          {oneOff, lane("othertip", "otherchange")},
          {feat, bookmark("stacked", {"c5", "c1"})},
          {},
          {},
          true,
          true,
          ColumnID::workingCopyStack("second"), {}},
         "wcstack:default wcstack:second diff oneoff:tipcommit oneoff:othertip bm:feat bm:stacked hidden new"},
    };
    // EXPECT_EQ does not stop the test, so one failing row still lets the others run, and the
    // streamed name tells which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(ids(boardSlots(c.inputs)), c.expected) << c.name;
}

TEST(BoardSlots, BoardBookmarksKeepBoardOrderWithTrunkLeadingAndContentFollowsLoadingAndErrors)
{
    // The list is deliberately not in name order, so a result that had been sorted would differ
    // from one that kept the board's order.
    const QList<Bookmark> shown = {bookmark("b", {}), bookmark("main", {}), bookmark("c", {})};
    EXPECT_EQ(names(boardBookmarks(shown, std::nullopt)), QStringList({"b", "main", "c"}));
    // Only the trunk moves to the front; "b" and "c" keep their order relative to each other.
    EXPECT_EQ(names(boardBookmarks(shown, QString("main"))), QStringList({"main", "b", "c"}));
    // A trunk name that matches no bookmark in the list changes nothing and adds no entry.
    EXPECT_EQ(names(boardBookmarks(shown, QString("trunk"))), QStringList({"b", "main", "c"}));
    EXPECT_TRUE(boardBookmarks({}, QString("main")).isEmpty());

    struct Case {
        bool loading, workingCopies, bookmarks, oneOffs, error;
        BoardContent expected;
    };
    // Loading wins even when all three kinds of content are present. Once loading is over, a
    // single kind of content is enough for a board, and so is an error with no content at all;
    // only when all of these are absent is the result empty.
    const Case cases[] = {
        {true, true, true, true, false, BoardContent::loading},
        {false, false, false, false, false, BoardContent::empty},
        {false, false, false, false, true, BoardContent::board},
        {false, false, true, false, false, BoardContent::board},
        {false, false, false, true, false, BoardContent::board},
        // A working copy alone (a repository just made) is a board: its column shows what was typed.
        {false, true, false, false, false, BoardContent::board},
    };
    // These rows have no name, so the streamed flags identify the one that failed.
    for (const Case& c : cases)
        EXPECT_EQ(boardContent(c.loading, c.workingCopies, c.bookmarks, c.oneOffs, c.error), c.expected)
            << c.loading << c.workingCopies << c.bookmarks << c.oneOffs << c.error;
}

TEST(NameOrder, SortsByCodePointAfterCompositionAndKeepsEqualNamesInGatheringOrder)
{
    // The gathering index tells apart entries whose names compare equal, which the name alone
    // could not do.
    struct Named {
        QString name;
        int gathered;
    };
    // Both strings display the same text, but this one ends in the single code point U+00E9 and
    // the next in "e" followed by U+0301. QString's == sees them as different, so only an order
    // that composes names first can treat them as equal.
    const QString precomposed = QStringLiteral("caf\u00e9");
    const QString combining = QStringLiteral("cafe\u0301");
    struct Case {
        const char* name;
        QStringList input;
        QStringList expected;
    };
    // The expected orders follow code point values: "Z" (0x5A) comes before "a" (0x61), and "-"
    // (0x2D) before "/" (0x2F) before "0" (0x30). A locale-aware or case-insensitive sort would
    // break the rows that mix cases.
    const Case cases[] = {
        {"one name", {"only"}, {"only"}},
        {"uppercase before lowercase", {"alpha", "Zed", "main", "Main"}, {"Main", "Zed", "alpha", "main"}},
        {"hyphen, slash, digit", {"feature0", "feature/x", "feature-x"}, {"feature-x", "feature/x", "feature0"}},
        {"a prefix first; the empty name before all", {"abc-1", "abc", ""}, {"", "abc", "abc-1"}},
        {"workspaces", {"default", "Docs", "api"}, {"Docs", "api", "default"}},
    };
    for (const Case& c : cases) {
        QList<Named> list;
        // The size is read before the append, so the first entry gets 0 and the index matches the
        // position in the input.
        for (const QString& name : c.input)
            list.append({name, int(list.size())});
        sortByName(list, [](const Named& n) { return n.name; });
        QStringList got;
        for (const Named& n : list)
            got.append(n.name);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Canonically equal names compare equal and keep their order, whichever comes first.
    for (const auto& input : {QStringList{combining, precomposed}, QStringList{precomposed, combining}}) {
        // "b" sits between the two equal names, so the sort has to move entries. Without
        // composition the combining form would always come first, since "e" (0x65) is below 0xE9,
        // and the pass that starts with the precomposed form would end with index 2 before 0.
        QList<Named> list = {{input[0], 0}, {"b", 1}, {input[1], 2}};
        sortByName(list, [](const Named& n) { return n.name; });
        EXPECT_EQ(list[0].name, QStringLiteral("b"));
        EXPECT_EQ(list[1].gathered, 0);
        EXPECT_EQ(list[2].gathered, 2);
    }
}

TEST(NameOrder, PlacementsAndTipsComeInNameOrder)
{
    // A null state is accepted and yields no placements.
    EXPECT_TRUE(workspaceBookmarkPlacements(nullptr, "feat").isEmpty());

    RepoState state;
    for (const QString name : {"default", "Docs", "api"}) {
        WorkspaceState workspace;
        workspace.workspace.name = name;
        // Only "api" gets a role for "feat". The other workspaces have no entry, and the checks
        // below expect a missing entry to be reported as Absent, not dropped from the list.
        if (name == "api")
            workspace.bookmarkRoles["feat"] = BookmarkInclusionRole::DirectParent{};
        state.workspaces[name] = workspace;
    }
    const QList<WorkspaceBookmarkPlacement> placements = workspaceBookmarkPlacements(&state, "feat");
    // ASSERT ends the test here on a wrong size, because the indexing below would otherwise run
    // past the end of the list.
    ASSERT_EQ(placements.size(), 3);
    EXPECT_EQ(placements[0].workspaceName, "Docs");
    EXPECT_EQ(placements[1].workspaceName, "api");
    EXPECT_EQ(placements[2].workspaceName, "default");
    EXPECT_TRUE(placements[0].role.as<BookmarkInclusionRole::Absent>());
    EXPECT_TRUE(placements[1].role.as<BookmarkInclusionRole::DirectParent>());

    add(state, commit("c1"));
    for (const QString name : {"alpha", "Zed", "feature/x", "feature-x"})
        add(state, bookmark(name, {"c1"}));
    // A bookmark without commits has no tip, so it adds nothing to the index. The four others
    // share the tip "c1", which is why the index has exactly one key.
    add(state, bookmark("empty", {}));
    const TipNamesByCommitID index = BoardBookmarks::tipNamesByCommitID(state);
    ASSERT_EQ(index.size(), 1);
    const QSet<QString> shown{"alpha"};
    // The reads hold pointers to the state and the shown set, so both must outlive them. This also
    // means that the later erase from the state is seen through the same object.
    const InlineTipReads reads{&state, &shown, nullptr};
    const QList<InlineBookmarkTip> tips = inlineBookmarkTipsAt(index, "c1", reads);
    QStringList names;
    for (const InlineBookmarkTip& tip : tips)
        names.append(tip.name);
    EXPECT_EQ(names, QStringList({"Zed", "alpha", "feature-x", "feature/x"}));
    // Only "alpha" is in the shown set, and it sorts second after "Zed", so it is the one tip here
    // whose column is not hidden.
    EXPECT_FALSE(tips[1].isColumnHidden);
    EXPECT_TRUE(tips[0].isColumnHidden);
    // A bookmark the index names that the state no longer has makes no chip.
    state.bookmarks.erase("Zed");
    // The index was built before the erase and still lists "Zed", so the drop from four tips to
    // three comes from looking each name up in the state.
    EXPECT_EQ(inlineBookmarkTipsAt(index, "c1", reads).size(), 3);
    // A commit that is no bookmark's tip has no key in the index and gives an empty list.
    EXPECT_TRUE(inlineBookmarkTipsAt(index, "c2", reads).isEmpty());
}

TEST(ColumnWiring, ComposeQuestionAndColumnWidths)
{
    struct Case {
        qsizetype count;
        QString base;
        QString change;
        QString workspace;
        QString expected;
    };
    // The base is cut to 12 characters and the change to 8, so "kkkkllllmmmm" becomes
    // "wip/kkkkllll"; shorter values such as "abc" and "xy" appear whole. The count also picks
    // between "commit" and "commits".
    const Case cases[] = {
        {2, "0123456789abcdef0123", "kkkkllllmmmm", "default",
         "Move 2 selected commits onto trunk (0123456789ab), create a wip/kkkkllll bookmark, and include it in "
         "default. Other composition inputs are retained. This uses multiple operations; failures may require "
         "inspection in Operation Log. Nothing is pushed."},
        {1, "abc", "xy", "feature-ws",
         "Move 1 selected commit onto trunk (abc), create a wip/xy bookmark, and include it in feature-ws. Other "
         "composition inputs are retained. This uses multiple operations; failures may require inspection in "
         "Operation Log. Nothing is pushed."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeExplanation(c.count, c.base, c.change, c.workspace), c.expected);

    EXPECT_EQ(columnWidthSpec(BoardSlot::bookmark(bookmark("feat", {}))),
              ColumnWidthSpec::forColumn(ColumnID::bookmark("feat")));
    // The key is a fixed prefix followed by the column's ID, so changing how IDs are written would
    // change the keys too.
    EXPECT_EQ(columnWidthSpec(BoardSlot::workingCopyStack(QStringLiteral("default")))->key,
              "kelvo.columnWidth.wcstack:default");
    // The lane's key uses the tip's commit ID, not its change ID, the same identity that selects
    // the lane for the diff.
    EXPECT_EQ(columnWidthSpec(BoardSlot::oneOff(lane("tip", "change")))->key, "kelvo.columnWidth.oneoff:tip");
    EXPECT_EQ(columnWidthSpec(BoardSlot::hidden()), ColumnWidthSpec::hiddenColumn());
    EXPECT_EQ(columnWidthSpec(BoardSlot::diff()), ColumnWidthSpec::diffColumn());
    // The placeholder is the one slot checked here that has no width spec, so callers must test
    // the result before dereferencing it.
    EXPECT_FALSE(columnWidthSpec(BoardSlot::newPlaceholder()));
}
