/*
 * Splits the commits under a workspace's working copy into its own commits, the boundary that ends
 * them, the inputs below and the remaining history. The build first walks first parents from the
 * working copy and records either a boundary or the ID it stopped at. A lane without a boundary is
 * then shortened where bookmarked or owned commits begin, which replaces that stop. Inputs come
 * from whichever end was found, so they must be resolved after the shortening. The history walk
 * runs last because it leaves out what the earlier steps collected.
 */
#include "feature/session/WorkspaceLaneProjection.h"

#include <deque>
#include <set>

namespace kelvo {

QList<JJCommit> WorkspaceLaneProjection::commits() const
{
    QList<JJCommit> all = localCommits;
    if (boundary)
        all << *boundary;
    all << inputs;
    return all;
}

namespace {

// Other kinds of composition yield no ID, and the walk then knows no composition commit and ends
// on its other conditions.
std::optional<QString> compositionCommitID(const WorkspaceComposition::Kind& kind)
{
    if (const auto* m = kind.as<WorkspaceComposition::Kind::Materialized>())
        return m->commitID;
    if (const auto* s = kind.as<WorkspaceComposition::Kind::LegacyShared>())
        return s->commitID;
    return std::nullopt;
}

} // namespace

WorkspaceLaneProjection WorkspaceLaneProjection::build(const WorkspaceState& workspace, const RepoState& state,
                                                       Parts parts)
{
    WorkspaceLaneProjection projection;
    const QString workingCopyID = workspace.workspace.commitID;
    const std::optional<QString> compositionID = compositionCommitID(workspace.composition.kind);

    // Where the walk ended without a boundary. The commit it names is not a local one, except when
    // a parent loop led back to it.
    std::optional<QString> stopID;
    std::set<QString> visited{workingCopyID};
    QString current = workingCopyID;
    while (true) {
        const JJCommit* commit = findCommit(state.commits, current);
        if (!commit) {
            stopID = current;
            break;
        }
        // The composition commit is the boundary even when it is immutable.
        if (compositionID && current == *compositionID) {
            projection.boundary = *commit;
            break;
        }
        // Tested before the parent count, so an immutable merge becomes an input and not the
        // boundary.
        if (commit->immutable) {
            stopID = current;
            break;
        }
        if (commit->parents.size() >= 2) {
            projection.boundary = *commit;
            break;
        }
        projection.localCommits << *commit;
        // A commit without parents stays local and ends the walk with neither boundary nor stop,
        // so the lane has no inputs.
        if (commit->parents.size() != 1)
            break;
        current = commit->parents.first();
        // Ends the walk if parent links ever lead back to a commit already passed; without it such
        // data would loop forever.
        if (!visited.insert(current).second) {
            stopID = current;
            break;
        }
    }

    // Without a boundary, the workspace's own commits end where another bookmark's begin: at a
    // commit that carries a bookmark, or at one that a bookmark owns below its tip (a workspace made
    // on the middle of a stack stands on that stack; its commits are not the workspace's). The
    // working copy's own bookmark, when it has one, holds the workspace's own commits.
    if (!projection.boundary && !projection.localCommits.isEmpty()) {
        const std::optional<QString> ownOwner =
            projection.localCommits.first().commitID == workingCopyID ? state.ownerOf(workingCopyID) : std::nullopt;
        for (qsizetype i = 0; i < projection.localCommits.size(); ++i) {
            const JJCommit& commit = projection.localCommits[i];
            // The working copy stays local even when bookmarked, so the shortening never empties
            // the lane.
            if (commit.commitID == workingCopyID)
                continue;
            if (!commit.localBookmarks.isEmpty() || state.ownerOf(commit.commitID, ownOwner.value_or(QString()))) {
                stopID = commit.commitID;
                // Drops this commit and those below it: with local commits W, A, B, C and a
                // bookmark on B, W and A remain and B becomes the input.
                projection.localCommits.resize(i);
                break;
            }
        }
    }

    QStringList inputIDs;
    if (projection.boundary)
        inputIDs = projection.boundary->parents;
    else if (stopID)
        inputIDs << *stopID;

    std::set<QString> localIDs;
    for (const JJCommit& c : projection.localCommits)
        localIDs.insert(c.commitID);
    std::set<QString> handled;
    for (const QString& id : inputIDs) {
        // Keeps the parents' order, lists a repeated parent once and leaves out a commit already
        // shown as local.
        if (!handled.insert(id).second || localIDs.count(id))
            continue;
        if (const JJCommit* commit = findCommit(state.commits, id))
            projection.inputs << *commit;
    }
    for (const QString& id : inputIDs) {
        if (!findCommit(state.commits, id))
            projection.unresolvedInputIDs << id;
    }
    if (parts == Parts::laneOnly)
        return projection;

    std::set<QString> excluded = localIDs;
    for (const JJCommit& c : projection.inputs)
        excluded.insert(c.commitID);
    if (projection.boundary)
        excluded.insert(projection.boundary->commitID);
    std::deque<QString> queue{workingCopyID};
    std::set<QString> seen;
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (seen.count(id))
            continue;
        const JJCommit* commit = findCommit(state.commits, id);
        if (!commit)
            continue;
        seen.insert(id);
        // An excluded commit is not listed, but its parents are still queued, since the history
        // lies below it.
        if (!excluded.count(id))
            projection.history << *commit;
        for (const QString& parent : commit->parents)
            queue.push_back(parent);
    }
    return projection;
}

} // namespace kelvo
