#pragma once

#include "feature/session/HiddenColumnList.h"
#include "feature/session/LocalStackOffer.h"

#include "ZUVer/model/RepoState.h"
#include "ZUVer/persistence/BookmarkSettings.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>

namespace kelvo {

using SettingsByName = std::map<QString, BookmarkSettings>;

// The board's filters, as the user sets them in the window.
struct BoardFilters {
    QString filterText;
    std::set<QString> selectedTagFilters;

    bool operator==(const BoardFilters&) const = default;

    // The filter text trimmed of white space and line breaks, lower-cased.
    QString query() const;
    bool isActive() const { return !query().isEmpty() || !selectedTagFilters.empty(); }
};

// The split of the board's bookmarks: those shown as columns and those listed in the hidden column.
struct BookmarkBoardVisibility {
    QList<Bookmark> filtered;
    QList<Bookmark> hidden;

    bool operator==(const BookmarkBoardVisibility&) const = default;
};

// The names of bookmarks by the commit ID of their tip.
using TipNamesByCommitID = QHash<QString, QStringList>;
// Commits of a state by their change ID.
using CommitsByChangeID = QHash<QString, const JJCommit*>;

// Which bookmarks the board shows, in which order, and the questions its columns ask about one
// bookmark. Plain functions over one repository state; nothing here runs jj.
namespace BoardBookmarks {

// Every bookmark of the state: local ones before those that also live on a remote; within each,
// the latest author time of its loaded commits first (`Bookmark::latestActivity`, an instant: jj
// prints each time in its own offset, so the texts do not sort), bookmarks without a readable time
// after the others; then by name.
QList<Bookmark> boardOrder(const RepoState& state);

// The upstream bookmark that stands for trunk: one whose tip is the trunk commit, else one whose tip
// is immutable; among several, "main", "master", "trunk" or "develop" first, else the first name.
std::optional<QString> trunkBookmarkName(const RepoState& state, const std::optional<QString>& trunkCommitID);
// "main", else "master", else "trunk", else "develop", wherever it stands in the list.
std::optional<QString> preferredTrunkName(const QStringList& names);

// The bookmarks that some workspace includes (any role but absent); without workspaces, the
// bookmarks the state itself enables.
std::set<QString> workspaceIncludedBookmarkNames(const RepoState& state);

// The included bookmarks that a workspace's column shows as chips, and that therefore need no
// column of their own: those it composes (directly, or through an older commit), and those it
// inherits whose tip lies in its stack (its mutable commits) or where the stack leaves trunk. A
// bookmark it inherits from further down trunk's history is on no workspace's column: it is hidden
// like a bookmark no workspace includes. Without workspaces, the bookmarks the state enables.
std::set<QString> workspaceStackBookmarkNames(const RepoState& state);

// The board split of bookmarks in board order. Without a filter the board shows exactly the
// included, pinned or column-visible bookmarks, where `included` are those a workspace's column
// shows (workspaceStackBookmarkNames); with a filter, every match, hidden ones too (which are then
// in both lists). The trunk bookmark is on the board only when pinned or column-visible, and
// then as the first column; it is never in the hidden list.
BookmarkBoardVisibility boardVisibility(const QList<Bookmark>& ordered, const SettingsByName& settings,
                                        const BoardFilters& filters, const std::set<QString>& included,
                                        const std::optional<QString>& trunk);

// Remote bookmarks that have no local bookmark of their name, one per name and remote (the same
// name on two remotes is two entries, each tracked on its own), ordered by name and then by remote.
// Each is an upstream bookmark of its remote whose only commit is the remote bookmark's target (the
// lowest commit ID when jj reports a conflicted target). jj's own "git" remote is left out.
QList<Bookmark> untrackedRemoteBookmarks(const RepoState& state);

// The names of the bookmarks whose tip is at each commit, by commit ID, in the state's order.
TipNamesByCommitID tipNamesByCommitID(const RepoState& state);

// The commit the board shows for each change, by change ID: of the commits of a divergent change,
// one a bookmark or the working copy shows, else the first by commit ID. The pointers are into the
// state's commits.
CommitsByChangeID commitsByChangeID(const RepoState& state);

// Every tag of every stored setting (also of bookmarks that are gone), ascending.
QStringList allTagsInUse(const SettingsByName& settings);

bool isPinned(const SettingsByName& settings, const QString& name);
bool isColumnVisible(const SettingsByName& settings, const QString& name);
// Whether the bottom of the bookmark's stack is among the commits trunk has moved past.
bool isBehindTrunk(const RepoState& state, const Bookmark& bookmark);

} // namespace BoardBookmarks

// What the board takes from one read before the window's own filters, worked out once on the read's
// worker: with thousands of bookmarks, sorting and splitting them all again on the window's thread
// cost more than the one column a change rebuilds. A board uses the lists only with the state they
// were made from (the same object, not an equal one), the read's settings and its trunk commit.
struct BoardLists {
    const RepoState* state = nullptr;
    std::optional<QString> trunkCommitID;
    // BoardBookmarks::boardOrder.
    QList<Bookmark> ordered;
    // BoardBookmarks::workspaceIncludedBookmarkNames.
    std::set<QString> included;
    // BoardBookmarks::workspaceStackBookmarkNames.
    std::set<QString> inStacks;
    // BoardBookmarks::untrackedRemoteBookmarks.
    QList<Bookmark> untrackedRemotes;
    // BoardBookmarks::trunkBookmarkName.
    std::optional<QString> trunkBookmarkName;
    // The split with the read's settings and no filter.
    BookmarkBoardVisibility unfiltered;
    TipNamesByCommitID tipNames;
    // BoardBookmarks::commitsByChangeID: the window finds a selected card's commit without a scan.
    CommitsByChangeID commitsByChange;
    // What Rebase Local Stacks offers, and whether any of it is behind trunk.
    LocalStackOffer localStacks;
    // The hidden column's entries with the split above (`unfiltered.hidden`), without a search.
    std::shared_ptr<const HiddenColumnList> hiddenColumn;

    // `previous`, the lists of the read before, lends its hidden column's list when it is the same.
    static BoardLists make(const RepoState& state, const SettingsByName& settings,
                           const std::optional<QString>& trunkCommitID, const BoardLists* previous = nullptr);
};

} // namespace kelvo
