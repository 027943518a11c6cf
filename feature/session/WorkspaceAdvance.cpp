/*
 * Moves one workspace, which need not be the session's own, onto the current trunk. It records the
 * session's working copy, reads a snapshot and leaves with a notice if the workspace is gone,
 * trunk is unresolved or there is nothing to move. A workspace with a composition commit gets
 * trunk included in that commit; otherwise the unbookmarked starts of its line are rebased.
 */
#include "feature/session/WorkspaceAdvance.h"

#include "feature/session/WorkflowSupport.h"

#include <QSet>

namespace kelvo::workflow {

// Finds the commits where the workspace's own work begins: no bookmark and no parent within its
// ancestry. For a line c, b, a whose a has its parent outside, the result is [a]; if a is
// bookmarked it is empty, even when b is not, because b's parent is on the line.
QStringList unbookmarkedRoots(const RepoState& state, const WorkspaceState& workspace)
{
    QSet<QString> bookmarked;
    for (const auto& [name, bookmark] : state.bookmarks) {
        for (const QString& id : bookmark.commitIDs)
            bookmarked.insert(id);
    }
    const QSet<QString> line(workspace.ancestryCommitIDs.begin(), workspace.ancestryCommitIDs.end());
    QStringList roots;
    for (const QString& id : workspace.ancestryCommitIDs) {
        const JJCommit* commit = findCommit(state.commits, id);
        // A commit absent from the snapshot is passed over, as its parents cannot be looked up.
        if (bookmarked.contains(id) || !commit)
            continue;
        const bool onLine = std::any_of(commit->parents.begin(), commit->parents.end(),
                                        [&](const QString& parent) { return line.contains(parent); });
        if (!onLine)
            roots << id;
    }
    return roots;
}

RepoCommandResult performAdvanceWorkspaceOntoTrunk(RepoSession& session, const QString& workspaceName)
{
    // The rewrite is run from this session's workspace, and jj records only that one: every
    // workspace is recorded before the read, so that the commit IDs read are the ones jj will
    // rewrite and no typed file is left behind; the others are updated only after the rewrite.
    recordOwnWorkingCopy(session, QStringLiteral("advanceWorkspaceOntoTrunk/snapshot workspace=") + workspaceName);
    // Must stay alive to the end: the state, trunk, workspace and kind references below all point
    // into it.
    const RepoSnapshotPtr snapshot = session.refreshSnapshot();
    const RepoState& state = snapshot->repoState;
    const auto found = state.workspaces.find(workspaceName);
    if (found == state.workspaces.end())
        return notice(QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" no longer exists"));
    if (!snapshot->trunkCommitID)
        return notice(QStringLiteral("No trunk resolved"));
    const QString& trunk = *snapshot->trunkCommitID;
    const WorkspaceState& workspace = found->second;
    if (std::any_of(workspace.baseAnchors.begin(), workspace.baseAnchors.end(),
                    [&](const BaseAnchor& anchor) { return anchor.commitID == trunk; }))
        return notice(workspaceName + QStringLiteral(" is already based on current trunk"));

    const WorkspaceComposition::Kind& kind = workspace.composition.kind;
    // Stays empty for every other kind of composition, which selects the rebase of roots.
    std::optional<QString> compositionCommitID;
    if (const auto* own = kind.as<WorkspaceComposition::Kind::Materialized>())
        compositionCommitID = own->commitID;
    else if (const auto* shared = kind.as<WorkspaceComposition::Kind::LegacyShared>())
        compositionCommitID = shared->commitID;

    QStringList roots;
    if (!compositionCommitID) {
        roots = unbookmarkedRoots(state, workspace);
        if (roots.isEmpty())
            return notice(workspaceName + QStringLiteral(" sits on its bookmarks \u2014 rebase those lanes onto trunk instead"));
    }
    if (compositionCommitID) {
        if (!session.client().includeTrunkInComposition(*compositionCommitID, trunk))
            return notice(workspaceName + QStringLiteral(" already includes current trunk"));
    } else {
        session.client().rebaseSubtreesOnto(roots, QStringLiteral("trunk()"));
    }
    return noticeTail(session, QStringLiteral("Advanced ") + workspaceName + QStringLiteral(" onto current trunk"));
}

} // namespace kelvo::workflow
