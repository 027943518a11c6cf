// One-off lanes: folding into the column of the bookmark they stand on, and which of the rest the
// board shows.
#include "BoardFixture.h"

#include "app/viewmodel/OneOffLanes.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// A lane's ID is that of its top commit, so the lane x1<-x2 shows up as "x2".
QStringList ids(const QList<OneOffLane>& lanes)
{
    QStringList result;
    for (const OneOffLane& lane : lanes)
        result.append(lane.id());
    return result;
}

// Bookmark feat at f1; lane s stacked alone on its tip; lane x1<-x2 on trunk; lane y on nothing
// loaded. Two lanes (d1, d2) stand on the tip of bookmark "shared", so neither folds.
RepoState lanesState()
{
    RepoState state;
    add(state, commit("T"));
    add(state, commit("f1", {"T"}));
    add(state, commit("h1", {"T"}));
    // Built apart from the others to get its own description, which the "parser" text filter below
    // searches for.
    JJCommit stacked = commit("s", {"f1"});
    stacked.description = "Fix the Parser\n";
    add(state, stacked);
    add(state, commit("x1", {"T"}));
    add(state, commit("x2", {"x1"}));
    add(state, commit("d1", {"h1"}));
    add(state, commit("d2", {"h1"}));
    add(state, bookmark("feat", {"f1"}));
    add(state, bookmark("shared", {"h1"}));
    // x2 stands before x1, yet the two form one lane. The last two entries are somebody else's
    // work and one owned by a bookmark; neither becomes a lane here, and no commits are loaded for
    // them.
    state.orphanWIPs = {orphan("s"), orphan("x2"), orphan("x1"), orphan("d1"), orphan("d2"),
                        orphan("theirs", false), orphan("owned", true, QString("feat"))};
    return state;
}

} // namespace

TEST(OneOffLanes, StackedLaneFoldsOnlyWhileItsBookmarkIsOnTheBoard)
{
    const RepoState state = lanesState();
    const QList<OneOffLane> lanes = state.oneOffLanes();
    const auto stacked = state.stackedOneOffLanesByBookmark(lanes);
    // Only s can fold, onto feat. d1 and d2 compete for the tip h1 of "shared", so that bookmark
    // has no entry at all.
    ASSERT_EQ(stacked.size(), 1u) << "two lanes on one tip fold into neither column";

    // The second argument is the list of bookmarks on the board; a stacked lane folds only if its
    // bookmark is in it.
    const auto onBoard = OneOffLanes::folded(stacked, {bookmark("feat", {"f1"}), bookmark("shared", {"h1"})});
    ASSERT_EQ(onBoard.size(), 1u);
    EXPECT_EQ(onBoard.at("feat").id(), "s");
    // Available lanes are those not folded, in their original order. With feat off the board, s
    // returns to the front of the list.
    EXPECT_EQ(ids(OneOffLanes::available(lanes, onBoard)), (QStringList{"x2", "d1", "d2"}));

    const auto offBoard = OneOffLanes::folded(stacked, {bookmark("shared", {"h1"})});
    EXPECT_TRUE(offBoard.empty());
    EXPECT_EQ(ids(OneOffLanes::available(lanes, offBoard)), (QStringList{"s", "x2", "d1", "d2"}));
    EXPECT_TRUE(OneOffLanes::folded({}, {bookmark("feat", {"f1"})}).empty());

    // A folded lane is not found by name; an available one is.
    EXPECT_FALSE(OneOffLanes::laneNamed(OneOffLanes::available(lanes, onBoard), "one-off/ks"));
    EXPECT_EQ(OneOffLanes::laneNamed(OneOffLanes::available(lanes, offBoard), "one-off/ks")->id(), "s");
    // Lookup by name is case-sensitive, unlike the text filter in the next test.
    EXPECT_FALSE(OneOffLanes::laneNamed(OneOffLanes::available(lanes, offBoard), "one-off/KS"));
}

TEST(OneOffLanes, FiltersAndExpansionDecideTheColumns)
{
    const RepoState state = lanesState();
    // With an empty folded map every lane is available, including s.
    const QList<OneOffLane> available = OneOffLanes::available(state.oneOffLanes(), {});
    // The last ID belongs to no lane and must simply have no effect.
    const QSet<QString> expandedIDs = {"s", "d1", "no-such-lane"};
    // Text is matched without regard to case against more than the lane's ID: "X1" finds lane x2
    // through its lower commit. That lane is not in expandedIDs, so its expanded list is empty.
    const struct {
        const char* name;
        BoardFilters filters;
        QStringList filtered;
        QStringList expanded;
    } cases[] = {
        {"no filter", {}, {"s", "x2", "d1", "d2"}, {"s", "d1"}},
        {"blank text", {" \n ", {}}, {"s", "x2", "d1", "d2"}, {"s", "d1"}},
        {"display name in capitals", {"ONE-OFF/KX2", {}}, {"x2"}, {}},
        {"a lower commit's ID", {"X1", {}}, {"x2"}, {}},
        {"a summary", {"parser", {}}, {"s"}, {"s"}},
        {"any tag hides every lane", {"", {"a"}}, {}, {}},
    };
    for (const auto& c : cases) {
        const QList<OneOffLane> filtered = OneOffLanes::filtered(available, c.filters);
        EXPECT_EQ(ids(filtered), c.filtered) << c.name;
        // Expansion works on what the filter left: with "parser" only s remains, so d1 yields no
        // column although it is expanded.
        EXPECT_EQ(ids(OneOffLanes::expanded(filtered, expandedIDs)), c.expanded) << c.name;
    }
    // The hidden column ignores the filters: an expanded lane a filter drops shows nowhere.
    EXPECT_EQ(ids(OneOffLanes::hidden(available, expandedIDs)), (QStringList{"x2", "d2"}));
}

TEST(OneOffLanes, MineAndEnabled)
{
    // Lists single commits rather than lanes, so x2 and x1 both appear, in the order of
    // orphanWIPs. Five of the seven entries remain: "theirs" is not mine and "owned" has an owner
    // bookmark.
    const RepoState state = lanesState();
    QStringList mine;
    for (const OrphanWIP& o : OneOffLanes::mineOneOffs(state))
        mine.append(o.commitID);
    EXPECT_EQ(mine, (QStringList{"s", "x2", "x1", "d1", "d2"}));
    EXPECT_TRUE(OneOffLanes::mineOneOffs(RepoState{}).isEmpty());

    const QList<OneOffLane> lanes = state.oneOffLanes();
    // The position follows from the order of orphanWIPs in lanesState, so the assertion stops the
    // test if that order changes.
    const OneOffLane& x = lanes.at(1);
    ASSERT_EQ(x.id(), "x2");
    WorkspaceState workspace;
    // Holds x1 but not the lane's top commit x2, so a check of the lane's ID alone would fail
    // here.
    workspace.ancestryCommitIDs = {"x1"};
    EXPECT_TRUE(OneOffLanes::isEnabled(x, &workspace)) << "only the bottom commit is in the ancestry";
    EXPECT_FALSE(OneOffLanes::isEnabled(lanes.at(0), &workspace));
    // Without a workspace state no lane counts as enabled.
    EXPECT_FALSE(OneOffLanes::isEnabled(x, nullptr));
}
