/*
 * Sorts one-off lanes into the groups a board needs. Lanes folded into bookmark columns are taken
 * out first, the rest are available; from those come the hidden lanes, and, after filtering, the
 * expanded ones. Each step returns a new collection and keeps the order of the list it was given,
 * except that folded lanes are keyed by bookmark name.
 */
#include "app/viewmodel/OneOffLanes.h"

namespace kelvo::OneOffLanes {

QList<OrphanWIP> mineOneOffs(const RepoState& state)
{
    QList<OrphanWIP> result;
    for (const OrphanWIP& orphan : state.orphanWIPs) {
        if (!orphan.ownerBookmark && orphan.isMine)
            result.append(orphan);
    }
    return result;
}

// Keeps a stacked lane only if its bookmark has a column on the board. A lane whose bookmark is
// not there is left out, and so stays available as a lane of its own.
std::map<QString, OneOffLane> folded(const std::map<QString, OneOffLane>& stacked,
                                     const QList<Bookmark>& boardBookmarks)
{
    std::map<QString, OneOffLane> result;
    if (stacked.empty())
        return result;
    for (const Bookmark& bookmark : boardBookmarks) {
        if (const auto it = stacked.find(bookmark.name); it != stacked.end())
            result.insert(*it);
    }
    return result;
}

QList<OneOffLane> available(const QList<OneOffLane>& lanes, const std::map<QString, OneOffLane>& folded)
{
    // The map is keyed by bookmark name, so the lane IDs are gathered from its values before
    // comparing.
    QSet<QString> foldedIDs;
    for (const auto& [name, lane] : folded)
        foldedIDs.insert(lane.id());
    QList<OneOffLane> result;
    for (const OneOffLane& lane : lanes) {
        if (!foldedIDs.contains(lane.id()))
            result.append(lane);
    }
    return result;
}

// Works on the lanes before filtering: an expanded lane that the filters reject is in neither this
// list nor the one from expanded().
QList<OneOffLane> hidden(const QList<OneOffLane>& available, const QSet<QString>& expandedIDs)
{
    QList<OneOffLane> result;
    for (const OneOffLane& lane : available) {
        if (!expandedIDs.contains(lane.id()))
            result.append(lane);
    }
    return result;
}

namespace {

// Only the lane's texts are lowered here, so the query has to arrive in lower case.
bool laneMatches(const OneOffLane& lane, const QString& query)
{
    if (lane.displayName().toLower().contains(query))
        return true;
    for (const JJCommit& commit : lane.commits) {
        if (commit.changeID.toLower().contains(query) || commit.commitID.toLower().contains(query)
            || commit.summary().toLower().contains(query))
            return true;
    }
    return false;
}

} // namespace

QList<OneOffLane> filtered(const QList<OneOffLane>& available, const BoardFilters& filters)
{
    // Any selected tag filter removes all one-off lanes, whatever the query says.
    if (!filters.selectedTagFilters.empty())
        return {};
    const QString query = filters.query();
    if (query.isEmpty())
        return available;
    QList<OneOffLane> result;
    for (const OneOffLane& lane : available) {
        if (laneMatches(lane, query))
            result.append(lane);
    }
    return result;
}

QList<OneOffLane> expanded(const QList<OneOffLane>& filtered, const QSet<QString>& expandedIDs)
{
    QList<OneOffLane> result;
    for (const OneOffLane& lane : filtered) {
        if (expandedIDs.contains(lane.id()))
            result.append(lane);
    }
    return result;
}

std::optional<OneOffLane> laneNamed(const QList<OneOffLane>& available, const QString& name)
{
    for (const OneOffLane& lane : available) {
        // Display names are compared exactly, and the first lane wins if two share one.
        if (lane.displayName() == name)
            return lane;
    }
    return std::nullopt;
}

bool isEnabled(const OneOffLane& lane, const WorkspaceState* selectedWorkspace)
{
    if (!selectedWorkspace)
        return false;
    const QSet<QString> ancestry(selectedWorkspace->ancestryCommitIDs.begin(),
                                 selectedWorkspace->ancestryCommitIDs.end());
    // One commit in the workspace's ancestry is enough; a lane without commits counts as not
    // enabled.
    for (const JJCommit& commit : lane.commits) {
        if (ancestry.contains(commit.commitID))
            return true;
    }
    return false;
}

} // namespace kelvo::OneOffLanes
