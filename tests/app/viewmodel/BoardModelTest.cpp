// The board built in one pass: the same answers as the single rules, work kept when only a filter
// changes, and columns that keep their identity (and their selection) across rewrites.
#include "BoardFixture.h"

#include "app/viewmodel/BoardModel.h"
#include "app/viewmodel/SelectionStore.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// feat (local, on the board) with a one-off lane stacked on its tip; trunk main; a hidden bookmark;
// an untracked remote bookmark; a lane of its own.
RepoState boardState(const QString& featTip = "f2")
{
    RepoState state;
    add(state, commit("T"));
    add(state, commit("f1", {"T"}));
    add(state, commit(featTip, {"f1"}));
    add(state, commit("s", {featTip}));
    add(state, commit("h1", {"T"}));
    add(state, commit("x1", {"T"}));
    JJCommit remote = commit("r1", {"T"});
    remote.remoteBookmarks.append(JJCommitRef{"review", QString("origin"), {"r1"}, std::nullopt});
    add(state, remote);
    add(state, bookmark("main", {"T"}, QString("origin")));
    add(state, bookmark("feat", {featTip, "f1"}));
    add(state, bookmark("hidden", {"h1"}));
    state.orphanWIPs = {orphan("s"), orphan("x1")};
    state.commits[featTip].changeID = "kfeattip";
    return state;
}

BoardInputs inputs(const RepoState& state)
{
    BoardInputs in;
    in.repoState = std::make_shared<const RepoState>(state);
    in.settingsByName = std::make_shared<const SettingsByName>(SettingsByName{{"feat", settings(true, false, {"t"})}});
    in.trunkCommitID = QString("T");
    in.expandedOneOffLaneIDs = {"x1"};
    return in;
}

QStringList keys(const QList<ColumnID>& columns)
{
    QStringList result;
    for (const ColumnID& c : columns)
        result.append(c.storageKey());
    return result;
}

} // namespace

TEST(BoardModel, OnePassAnswersEveryList)
{
    const BoardModel board = BoardModel::build(inputs(boardState()));
    EXPECT_EQ(board.trunkBookmarkName, QString("main"));
    EXPECT_EQ(names(board.filteredBookmarks()), QStringList{"feat"});
    EXPECT_EQ(names(board.hiddenBookmarks()), QStringList{"hidden"});
    EXPECT_EQ(board.allTagsInUse, QStringList{"t"});
    EXPECT_EQ(names(board.untrackedRemoteBookmarks), QStringList{"review"});
    ASSERT_EQ(board.foldedOneOffLanesByBookmark.size(), 1u);
    EXPECT_EQ(board.foldedOneOffLanesByBookmark.at("feat").id(), "s");
    EXPECT_EQ(board.availableOneOffLanes.size(), 1);
    EXPECT_EQ(keys(board.columns), (QStringList{"oneoff:x1", "bm:feat"}));

    const BoardModel empty = BoardModel::build(BoardInputs{});
    EXPECT_TRUE(empty.mutableBookmarks.isEmpty());
    EXPECT_TRUE(empty.columns.isEmpty());
    EXPECT_FALSE(empty.trunkBookmarkName);
}

TEST(BoardModel, AFilterChangeKeepsTheStateWorkAndUnfoldsLanesOfFilteredColumns)
{
    const BoardInputs before = inputs(boardState());
    const BoardModel first = BoardModel::build(before);
    BoardInputs after = before;
    after.filters.filterText = "hid";
    const BoardModel incremental = BoardModel::build(after, &first, &before);
    EXPECT_EQ(incremental, BoardModel::build(after));
    // feat leaves the board, so its stacked lane stands on its own again.
    EXPECT_EQ(names(incremental.filteredBookmarks()), QStringList{"hidden"});
    EXPECT_TRUE(incremental.foldedOneOffLanesByBookmark.empty());
    EXPECT_EQ(incremental.availableOneOffLanes.size(), 2);
}

TEST(BoardModel, AColumnKeepsItsSelectionWhenItsCommitsAreRewritten)
{
    const BoardModel before = BoardModel::build(inputs(boardState("f2")));
    SelectionStore selection;
    const ColumnID column = before.columns.at(1);
    const QStringList visible = {"kfeattip", "kf1"};
    selection.selectCommit("kfeattip", column, visible, Qt::NoModifier);
    selection.selectCommit("kf1", column, visible, Qt::ShiftModifier);

    // The tip is rewritten: a new commit ID, the same change; the column is the same column.
    const BoardModel after = BoardModel::build(inputs(boardState("f2-rewritten")));
    ASSERT_TRUE(after.columns.contains(*selection.selectionColumn()));
    EXPECT_EQ(after.bookmark("feat")->commitIDs.first(), "f2-rewritten");
    selection.selectCommit("kf1", column, visible, Qt::ControlModifier);
    EXPECT_EQ(selection.selectedCommitIDs(), QStringList{"kfeattip"}) << "still the same column";
}

TEST(BoardModel, ListsMadeWithTheReadGiveTheSameBoardAndAreIgnoredForAnotherState)
{
    const BoardInputs plain = inputs(boardState());
    const auto made = std::make_shared<const BoardLists>(
        BoardLists::make(*plain.repoState, plain.settings(), plain.trunkCommitID));
    // Lists of another read: an equal state that is another object, or other commits.
    const BoardInputs equal = inputs(boardState());
    const BoardInputs rewritten = inputs(boardState("f9"));
    const auto otherObject = std::make_shared<const BoardLists>(
        BoardLists::make(*equal.repoState, plain.settings(), plain.trunkCommitID));
    const auto otherState = std::make_shared<const BoardLists>(
        BoardLists::make(*rewritten.repoState, plain.settings(), plain.trunkCommitID));
    const struct {
        const char* name;
        std::shared_ptr<const BoardLists> lists;
        QString filterText;
        std::set<QString> tags;
        std::optional<QString> trunkCommitID;
    } cases[] = {
        {"the read's own", made, {}, {}, QString("T")},
        {"blank filter text", made, " \n", {}, QString("T")},
        {"a text filter", made, "hid", {}, QString("T")},
        {"a tag filter", made, {}, {"t"}, QString("T")},
        {"another trunk commit", made, {}, {}, QString("f1")},
        {"an equal state, another object", otherObject, {}, {}, QString("T")},
        {"another state", otherState, {}, {}, QString("T")},
    };
    for (const auto& c : cases) {
        BoardInputs without = plain;
        without.filters.filterText = c.filterText;
        without.filters.selectedTagFilters = c.tags;
        without.trunkCommitID = c.trunkCommitID;
        BoardInputs with = without;
        with.lists = c.lists;
        const BoardModel expected = BoardModel::build(without);
        EXPECT_EQ(BoardModel::build(with), expected) << c.name;
        // Kept work from a board built with lists carries over as well.
        const BoardModel first = BoardModel::build(with);
        EXPECT_EQ(BoardModel::build(with, &first, &with), expected) << c.name;
        // A split made ahead is taken only for the lists, settings and filters it was made from.
        for (const auto& split : {FilteredBoardSplit::make(made, with.settingsByName, BoardFilters{"hid", {}}),
                                  FilteredBoardSplit::make(made, with.settingsByName, BoardFilters{{}, {"t"}}),
                                  FilteredBoardSplit::make(made, std::make_shared<const SettingsByName>(),
                                                           BoardFilters{{}, {"t"}})}) {
            with.filteredSplit = std::make_shared<const FilteredBoardSplit>(split);
            EXPECT_EQ(BoardModel::build(with), expected) << c.name << " / " << split.filters.filterText.toStdString();
        }
    }
    EXPECT_EQ(BoardModel::build(plain).tipNamesByCommitID, BoardBookmarks::tipNamesByCommitID(*plain.repoState));
}
