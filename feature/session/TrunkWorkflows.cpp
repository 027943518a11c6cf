/*
 * Runs the jj rewrites that keep the trunk bookmark, the apex or a single bookmark in step with
 * trunk. The first two read a fresh snapshot, so their choice rests on current state, and answer
 * with a plain notice when nothing needs doing; the sync goes straight from stored settings to jj.
 * After a rewrite, each ends in a shared tail that updates the other workspaces and yields a new
 * snapshot.
 */
#include "feature/session/TrunkWorkflows.h"

#include "feature/session/WorkflowSupport.h"

namespace kelvo::workflow {

RepoCommandResult performAdvanceTrunk(RepoSession& session)
{
    const RepoSnapshotPtr snapshot = session.refreshSnapshot();
    const std::optional<QString>& name = snapshot->trunkBookmarkName;
    const auto found = name ? snapshot->repoState.bookmarks.find(*name) : snapshot->repoState.bookmarks.end();
    // Reached both without a trunk name and with a name that is not in the bookmark map; past this
    // point the iterator can be dereferenced.
    if (found == snapshot->repoState.bookmarks.end())
        return notice(QStringLiteral("No trunk bookmark resolved"));
    const Bookmark& trunk = found->second;
    const auto* behind = trunk.remoteSyncState.as<RemoteSyncState::Behind>();
    if (!behind)
        return notice(trunk.name + QStringLiteral(" already up to date"));
    session.client().fastForwardBookmarkToRemote(trunk.name, behind->remote);
    return noticeTail(session, QStringLiteral("Advanced ") + trunk.name);
}

RepoCommandResult performReanchorApexOntoTrunk(RepoSession& session)
{
    const RepoSnapshotPtr snapshot = session.refreshSnapshot();
    const std::optional<Apex>& apex = snapshot->repoState.apex;
    if (!apex || !snapshot->trunkCommitID)
        return notice(QStringLiteral("No apex or trunk; nothing to re-anchor"));
    const bool changed = session.client().includeTrunkInComposition(apex->commitID, *snapshot->trunkCommitID);
    if (!changed)
        return notice(QStringLiteral("Apex already includes current trunk"));
    return noticeTail(session, QStringLiteral("Included current trunk in apex; existing parents preserved"));
}

RepoCommandResult performSyncWithTrunk(RepoSession& session, const Bookmark& bookmark)
{
    const std::map<QString, BookmarkSettings> stored = session.settingsStore().all();
    const auto found = stored.find(bookmark.name);
    // A bookmark without stored settings takes the default for its origin.
    const BookmarkSettings settings =
        found != stored.end() ? found->second : BookmarkSettings::defaultFor(bookmark.origin);
    if (settings.updateStrategy == UpdateStrategy::mergeIn)
        session.client().syncBookmarkMerge(bookmark.name);
    else
        session.client().syncBookmarkRebase(bookmark.name);
    return refreshTail(session);
}

} // namespace kelvo::workflow
