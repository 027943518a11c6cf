/*
 * The board is derived from its inputs in one pass, and build avoids work wherever it can:
 * bookmark lists come from those made with the read, else from the previous board if it had the
 * same state object, else they are worked out here. Order matters: the split into shown and hidden
 * bookmarks needs the lists and the trunk name, the folding of one-off lanes needs that split, and
 * the columns need both. FilteredBoardSplit::make does the split ahead of time, and build takes it
 * only when it fits the inputs.
 */
#include "app/viewmodel/BoardModel.h"

#include "app/viewmodel/HiddenPanel.h"
#include "app/viewmodel/OneOffLanes.h"
#include "app/viewmodel/WorkspaceLanes.h"

#include "ZUVer/perf/Bench.h"

namespace kelvo {

namespace {

// The pointer test spares a full comparison when both sides share one state. Two nulls are equal;
// a null and a state are not.
bool sameState(const std::shared_ptr<const RepoState>& a, const std::shared_ptr<const RepoState>& b)
{
    if (a == b)
        return true;
    return a && b && *a == *b;
}

} // namespace

// lists and filteredSplit are left out on purpose: they are results prepared from the other
// inputs, so inputs that differ only there describe the same board. Settings are compared through
// settings(), by value, so null equals an empty set of settings.
bool BoardInputs::operator==(const BoardInputs& other) const
{
    return sameState(repoState, other.repoState) && settings() == other.settings()
        && trunkCommitID == other.trunkCommitID && filters == other.filters
        && selectedWorkspaceName == other.selectedWorkspaceName
        && expandedOneOffLaneIDs == other.expandedOneOffLaneIDs;
}

const SettingsByName& BoardInputs::settings() const
{
    // Static, because the function returns a reference that must outlive the call.
    static const SettingsByName none;
    return settingsByName ? *settingsByName : none;
}

const LocalStackOffer& BoardModel::localStackOffer() const
{
    static const LocalStackOffer none;
    return localStacks ? *localStacks : none;
}

// The commit belongs to the state the board was built from, so the pointer is good only while that
// state is held.
const JJCommit* BoardModel::commitOfChange(const QString& changeID) const
{
    return commitsByChange.value(changeID, nullptr);
}

std::optional<Bookmark> BoardModel::bookmark(const QString& name) const
{
    for (const Bookmark& b : mutableBookmarks) {
        if (b.name == name)
            return b;
    }
    return std::nullopt;
}

FilteredBoardSplit FilteredBoardSplit::make(std::shared_ptr<const BoardLists> lists,
                                            std::shared_ptr<const SettingsByName> settingsByName,
                                            const BoardFilters& filters)
{
    static const SettingsByName none;
    FilteredBoardSplit split;
    // This must come before the moves below, which empty lists and settingsByName. lists must not
    // be null, while null settings count as none. build makes the same call when it has no fitting
    // split, so both ways give the same result.
    split.visibility = BoardBookmarks::boardVisibility(lists->ordered, settingsByName ? *settingsByName : none, filters,
                                                       lists->inStacks, lists->trunkBookmarkName);
    split.lists = std::move(lists);
    split.settingsByName = std::move(settingsByName);
    split.filters = filters;
    return split;
}

BoardModel BoardModel::build(const BoardInputs& inputs, const BoardModel* previous, const BoardInputs* previousInputs)
{
    BoardModel board;
    // Tags depend on the settings alone, so they are filled in before the return for a missing
    // state.
    board.allTagsInUse = Bench::measure([] { return QStringLiteral("allTagsInUse"); },
                                        [&] { return BoardBookmarks::allTagsInUse(inputs.settings()); });
    const RepoState* state = inputs.repoState.get();
    if (!state)
        return board;

    // Pointer identity only: comparing two states value by value costs as much as the work it saves.
    const bool stateKept = previous && previousInputs && previousInputs->repoState == inputs.repoState;
    // Prepared lists are taken only when they were made from this very state object and for the
    // same trunk commit. That they also fit the settings is not tested here: whoever fills
    // BoardInputs has to see to it.
    const BoardLists* lists = inputs.lists && inputs.lists->state == state
            && inputs.lists->trunkCommitID == inputs.trunkCommitID
        ? inputs.lists.get()
        : nullptr;
    if (lists) {
        board.mutableBookmarks = lists->ordered;
        board.includedBookmarkNames = lists->included;
        board.stackBookmarkNames = lists->inStacks;
        board.untrackedRemoteBookmarks = lists->untrackedRemotes;
        board.tipNamesByCommitID = lists->tipNames;
        board.commitsByChange = lists->commitsByChange;
    } else if (stateKept) {
        // Typing a filter, for example, leaves the state pointer as it was; without prepared
        // lists, these six values are then carried over instead of being derived again.
        board.mutableBookmarks = previous->mutableBookmarks;
        board.includedBookmarkNames = previous->includedBookmarkNames;
        board.stackBookmarkNames = previous->stackBookmarkNames;
        board.untrackedRemoteBookmarks = previous->untrackedRemoteBookmarks;
        board.tipNamesByCommitID = previous->tipNamesByCommitID;
        // These pointers lead into the state, which is another reason to ask for the same object:
        // with an equal copy they would still point into the old one.
        board.commitsByChange = previous->commitsByChange;
    } else {
        board.mutableBookmarks = Bench::measure(
            [&] { return QStringLiteral("mutableBookmarks(%1)").arg(state->bookmarks.size()); },
            [&] { return BoardBookmarks::boardOrder(*state); });
        board.includedBookmarkNames = BoardBookmarks::workspaceIncludedBookmarkNames(*state);
        board.stackBookmarkNames = BoardBookmarks::workspaceStackBookmarkNames(*state);
        board.untrackedRemoteBookmarks = Bench::measure([] { return QStringLiteral("untrackedRemoteBookmarks"); },
                                                        [&] { return BoardBookmarks::untrackedRemoteBookmarks(*state); });
        board.tipNamesByCommitID = BoardBookmarks::tipNamesByCommitID(*state);
        board.commitsByChange = BoardBookmarks::commitsByChangeID(*state);
    }
    // The one-off lanes are not taken from the prepared lists, so only the state decides here:
    // even with lists at hand, a new state object means they are worked out again.
    if (stateKept) {
        board.mineOneOffs = previous->mineOneOffs;
        board.oneOffLanes = previous->oneOffLanes;
        board.stackedOneOffLanesByBookmark = previous->stackedOneOffLanesByBookmark;
    } else {
        board.mineOneOffs = OneOffLanes::mineOneOffs(*state);
        board.oneOffLanes = state->oneOffLanes();
        board.stackedOneOffLanesByBookmark = state->stackedOneOffLanesByBookmark(board.oneOffLanes);
    }
    // Worked out on the read's worker; on this thread only for a state that came without its lists.
    if (lists)
        board.localStacks.offer = std::shared_ptr<const LocalStackOffer>(inputs.lists, &lists->localStacks);
    else if (stateKept && previous->localStacks)
        board.localStacks = previous->localStacks;
    else
        board.localStacks.offer =
            std::make_shared<const LocalStackOffer>(LocalStackOffer::make(*state, board.mutableBookmarks));
    // The name depends on the trunk commit as well as the state, so the previous one is kept only
    // when both are unchanged.
    if (lists)
        board.trunkBookmarkName = lists->trunkBookmarkName;
    else
        board.trunkBookmarkName = stateKept && previousInputs->trunkCommitID == inputs.trunkCommitID
            ? previous->trunkBookmarkName
            : BoardBookmarks::trunkBookmarkName(*state, inputs.trunkCommitID);

    // The read split the bookmarks with its own settings; a filter splits them again, on a worker
    // when the split came made with the read.
    const FilteredBoardSplit* split = inputs.filteredSplit.get();
    // Lists and settings are compared by pointer, filters by value. Equal settings in another
    // object therefore drop the prepared split, which costs a second computation but gives the
    // same board.
    if (!(lists && split && split->lists.get() == lists && split->settingsByName == inputs.settingsByName
          && split->filters == inputs.filters))
        split = nullptr;
    // The unfiltered split goes first: with no active filter it is the answer, whether or not a
    // filtered one was prepared.
    if (lists && !inputs.filters.isActive())
        board.visibility = lists->unfiltered;
    else if (split)
        board.visibility = split->visibility;
    else
        board.visibility = Bench::measure([] { return QStringLiteral("bookmarkBoardVisibility"); }, [&] {
            return BoardBookmarks::boardVisibility(board.mutableBookmarks, inputs.settings(), inputs.filters,
                                                   board.stackBookmarkNames, board.trunkBookmarkName);
        });

    // A filter leaves the hidden bookmarks as they are: the read's list is theirs.
    if (lists && lists->hiddenColumn)
        board.hiddenColumn.list = lists->hiddenColumn;
    else
        board.hiddenColumn.list =
            HiddenColumnList::make(*state, board.visibility.hidden, board.untrackedRemoteBookmarks,
                                   previous ? previous->hiddenColumn.list : nullptr);

    // Each step feeds the next. Hidden lanes are picked from the available ones before the filter
    // applies, so a filter does not change them; expanded lanes are picked after it, so a lane
    // that the filter drops gets no column even when its id is in expandedOneOffLaneIDs.
    board.foldedOneOffLanesByBookmark =
        OneOffLanes::folded(board.stackedOneOffLanesByBookmark, board.visibility.filtered);
    board.availableOneOffLanes = OneOffLanes::available(board.oneOffLanes, board.foldedOneOffLanesByBookmark);
    board.hiddenOneOffLanes = OneOffLanes::hidden(board.availableOneOffLanes, inputs.expandedOneOffLaneIDs);
    board.filteredOneOffLanes = OneOffLanes::filtered(board.availableOneOffLanes, inputs.filters);
    board.expandedOneOffLanes = OneOffLanes::expanded(board.filteredOneOffLanes, inputs.expandedOneOffLaneIDs);
    // The pointer leads to the workspace but shares ownership of the whole state, so nothing is
    // copied and the state lives at least as long as this board. With no workspace found it stays
    // null.
    if (const WorkspaceState* workspace = WorkspaceLanes::selectedWorkspace(state, inputs.selectedWorkspaceName))
        board.selectedWorkspace = std::shared_ptr<const WorkspaceState>(inputs.repoState, workspace);

    // With two expanded lanes and three filtered bookmarks there are five columns, and the
    // bookmarks start at index 2.
    for (const OneOffLane& lane : board.expandedOneOffLanes)
        board.columns.append(ColumnID::oneOff(lane.id()));
    for (const Bookmark& bookmark : board.visibility.filtered)
        board.columns.append(ColumnID::bookmark(bookmark.name));
    return board;
}

} // namespace kelvo
