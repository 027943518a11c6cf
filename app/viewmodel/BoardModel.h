#pragma once

#include "feature/session/BoardBookmarks.h"
#include "app/viewmodel/ColumnID.h"

#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kelvo {

// The split of the read's bookmarks under a board filter, made on a worker when a read comes in
// while a filter is typed: the split goes over every bookmark, and with thousands of them it held
// the window's thread on every outside change. A board takes it only with the lists, the settings
// (the same objects) and the filters it was made from.
struct FilteredBoardSplit {
    std::shared_ptr<const BoardLists> lists;
    std::shared_ptr<const SettingsByName> settingsByName;
    BoardFilters filters;
    BookmarkBoardVisibility visibility;

    static FilteredBoardSplit make(std::shared_ptr<const BoardLists> lists,
                                   std::shared_ptr<const SettingsByName> settingsByName, const BoardFilters& filters);
};

// Everything the board's derived state depends on. The state and the settings are shared, never
// copied: the board is rebuilt from the same values the window holds.
struct BoardInputs {
    std::shared_ptr<const RepoState> repoState;
    // Shared, like the state; null is no stored setting.
    std::shared_ptr<const SettingsByName> settingsByName;
    std::optional<QString> trunkCommitID;
    BoardFilters filters;
    std::optional<QString> selectedWorkspaceName;
    QSet<QString> expandedOneOffLaneIDs;
    // The lists the read made for this state with these settings and trunk commit, when it did:
    // the board then takes them instead of working them out (they are the same lists).
    std::shared_ptr<const BoardLists> lists;
    // The filtered split made ahead for these lists, settings and filters, when there is one; the
    // board works the split out itself when it was made for anything else.
    std::shared_ptr<const FilteredBoardSplit> filteredSplit;

    bool operator==(const BoardInputs& other) const;
    const SettingsByName& settings() const;
};

// What the board shows, computed in one pass from its inputs: the window keeps one, rebuilds it when
// an input changes and announces it once, instead of deriving each list on every read of every
// column. Without a state every list is empty.
struct BoardModel {
    // Every bookmark in board order.
    QList<Bookmark> mutableBookmarks;
    std::optional<QString> trunkBookmarkName;
    std::set<QString> includedBookmarkNames;
    // The included bookmarks that a workspace's column shows (BoardBookmarks::workspaceStackBookmarkNames):
    // a column of their own only when asked for.
    std::set<QString> stackBookmarkNames;
    // Bookmark columns in board order, and the bookmarks of the hidden column.
    BookmarkBoardVisibility visibility;
    QStringList allTagsInUse;
    // One per name and remote; see HiddenPanel::untrackedRemoteBookmarks.
    QList<Bookmark> untrackedRemoteBookmarks;

    QList<OrphanWIP> mineOneOffs;
    QList<OneOffLane> oneOffLanes;
    std::map<QString, OneOffLane> stackedOneOffLanesByBookmark;
    std::map<QString, OneOffLane> foldedOneOffLanesByBookmark;
    QList<OneOffLane> availableOneOffLanes;
    QList<OneOffLane> hiddenOneOffLanes;
    QList<OneOffLane> filteredOneOffLanes;
    QList<OneOffLane> expandedOneOffLanes;

    // Inside the state, which it keeps: a workspace holds the role of every bookmark, thousands of
    // them, and the board is built again on every read.
    std::shared_ptr<const WorkspaceState> selectedWorkspace;
    // The names of the bookmarks at each commit of the state (BoardBookmarks::tipNamesByCommitID):
    // the chips of the columns.
    TipNamesByCommitID tipNamesByCommitID;
    // The commit the board shows for each change (BoardBookmarks::commitsByChangeID), into the state.
    CommitsByChangeID commitsByChange;

    // The one-off columns, then the bookmark columns, in board order.
    QList<ColumnID> columns;

    // What Rebase Local Stacks offers in this state (the read's own, shared); null without a state.
    // Two boards are alike when they offer the same, whoever worked it out.
    struct SharedLocalStackOffer {
        std::shared_ptr<const LocalStackOffer> offer;
        explicit operator bool() const { return bool(offer); }
        const LocalStackOffer& operator*() const { return *offer; }
        bool operator==(const SharedLocalStackOffer& other) const
        {
            return offer == other.offer || (offer && other.offer && *offer == *other.offer);
        }
    };
    SharedLocalStackOffer localStacks;

    // The hidden column's entries while nothing is searched: the read's own list when the board
    // took the read's split, else one made here. Null without a state. Compared by value.
    struct SharedHiddenColumn {
        std::shared_ptr<const HiddenColumnList> list;
        explicit operator bool() const { return bool(list); }
        const HiddenColumnList& operator*() const { return *list; }
        const HiddenColumnList* operator->() const { return list.get(); }
        bool operator==(const SharedHiddenColumn& other) const
        {
            return list == other.list || (list && other.list && *list == *other.list);
        }
    };
    SharedHiddenColumn hiddenColumn;
    // The offer, empty without a state.
    const LocalStackOffer& localStackOffer() const;

    const QList<Bookmark>& filteredBookmarks() const { return visibility.filtered; }
    const QList<Bookmark>& hiddenBookmarks() const { return visibility.hidden; }
    std::optional<Bookmark> bookmark(const QString& name) const;
    // The commit of a change that the board shows; null when the state does not hold the change.
    const JJCommit* commitOfChange(const QString& changeID) const;

    bool operator==(const BoardModel&) const = default;

    // Builds the board. Given the previous board and its inputs, the work that depends on the state
    // alone (the order, the lanes, the remote bookmarks) is kept when the state is the same value.
    static BoardModel build(const BoardInputs& inputs, const BoardModel* previous = nullptr,
                            const BoardInputs* previousInputs = nullptr);
};

} // namespace kelvo
