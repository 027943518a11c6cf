#include "feature/session/BookmarkCreationWorkflows.h"

#include "feature/session/CompositionWorkflows.h"
#include "feature/session/WorkflowSupport.h"

#include "ZUVer/base/Revset.h"

namespace kelvo::workflow {

namespace {

const QString trackedRemote = QStringLiteral("origin");

void trackBestEffort(const RepoSession& session, const QString& name)
{
    try {
        session.client().trackBookmark(name, trackedRemote);
    } catch (const JJError&) {
        // A bookmark without its namesake on the remote yet: nothing to track, the bookmark stands.
    }
}

bool isRootCommitID(const QString& id)
{
    return !id.isEmpty() && id.count(u'0') == id.size();
}

// The commit the carved hunks are put on. A plain working copy: its parent, so that the carved
// commit sits between the parent and the working copy. A merge (a workspace's composition): trunk
// when the merge stands on it, so that the new bookmark starts on trunk and joins the merge as
// one more parent; otherwise the merge's first parent, the workspace's own line.
QString carveBase(const JJClient& client, const JJCommit& workingCopy)
{
    if (workingCopy.parents.size() <= 1 || !Revset::isCommitID(workingCopy.parents.value(0)))
        return workingCopy.parents.value(0);
    try {
        const QString trunk = client.trunkCommitID();
        if (Revset::isCommitID(trunk) && !isRootCommitID(trunk) &&
            !client
                 .log(Revset::commitTerm(trunk) + QStringLiteral(" & ::@"),
                      QStringLiteral("createBookmarkWithCarve/trunk"))
                 .empty())
            return trunk;
    } catch (const JJError&) {
        // No trunk to stand on: the workspace's own line serves.
    }
    return workingCopy.parents.first();
}

} // namespace

RepoCommandResult performCreateBookmark(RepoSession& session, const CreateBookmarkInput& input)
{
    const BookmarkStartingPoint& start = input.startingPoint;
    if (const auto* carve = start.as<BookmarkStartingPoint::WorkingCopyCarveHunks>())
        return performCreateBookmarkWithCarve(session, input, carve->selection, carve->helperPath, carve->diffCommitID);

    QString revision = QStringLiteral("@");
    if (const auto* specific = start.as<BookmarkStartingPoint::SpecificRevision>()) {
        const QString trimmed = specific->revision.trimmed();
        if (Revset::isCommitID(trimmed)) {
            // The window may name a working-copy commit that jj replaced once it recorded the
            // user's typing; the bookmark goes on the working copy as it is now.
            recordOwnWorkingCopy(session, QStringLiteral("createBookmark/snapshot name=") + input.name);
            revision = currentWorkingCopyIDs(session.client(), {trimmed}, session.client().workspaces()).first();
        } else if (!trimmed.isEmpty()) {
            revision = trimmed;
        }
    } else if (start.as<BookmarkStartingPoint::TipOfParent>()) {
        // The trunk entry stands for jj's trunk(); any other parent is a bookmark's name, which
        // reaches jj as exactly that name. Spliced in as it is, "my feat" or "x|y" would be revset
        // syntax, and a user's revset alias named like the bookmark would be taken in its place.
        const QString base = !input.parent || *input.parent == QStringLiteral("trunk()")
                                 ? QStringLiteral("trunk()")
                                 : Revset::bookmarkTipRevset(*input.parent);
        if (input.enableAfterCreating) {
            // The new commit stands on no workspace's history: the repository as it was before it
            // decides the inclusion, and the only read is the one after.
            const RepoSnapshotPtr before = session.currentSnapshot();
            const JJClient& client = session.client();
            const JJClient::CreatedCommit made = client.createEmptyCommit(base, input.name);
            QString tip;
            try {
                tip = client.createBookmark(input.name, made.commitID);
            } catch (const JJError& error) {
                // Recording the working copy rewrote the new commit (it stands on the working
                // copy): its change names the commit it became.
                if (!error.as<JJError::UnsafeOperation>())
                    throw;
                tip = client.createBookmark(input.name, made.changeID);
            }
            if (input.trackUpstream)
                trackBestEffort(session, input.name);
            const std::optional<QString>& workspace = before->repoState.selectedWorkspaceName;
            if (!workspace || !Revset::isCommitID(tip))
                return refreshTail(session);
            return includeNewBookmark(session, *before, *workspace, input.name, tip);
        }
        revision = base;
    }
    session.client().createBookmark(input.name, revision);
    if (input.trackUpstream)
        trackBestEffort(session, input.name);
    if (!input.enableAfterCreating)
        return refreshTail(session);

    const RepoSnapshotPtr created = session.refreshSnapshot();
    const std::optional<QString>& workspace = created->repoState.selectedWorkspaceName;
    if (!workspace)
        return refreshTail(session);
    if (created->repoState.inclusionRole(input.name, *workspace).as<BookmarkInclusionRole::Absent>())
        return performSetWorkspaceBookmarkInclusion(session, *workspace, input.name, true, true, created);
    session.snapshots().yield(created);
    return notice(QStringLiteral("Created ") + input.name + QStringLiteral(" in ") + *workspace);
}

RepoCommandResult performCreateBookmarkWithCarve(RepoSession& session, const CreateBookmarkInput& input,
                                                 const DiffEditorProtocol::HunkSelection& selection,
                                                 const QString& helperPath, const std::optional<QString>& diffCommitID)
{
    const qsizetype hunks = keptHunkCount(selection);
    if (hunks < 1)
        return notice(QStringLiteral("No hunks selected for the new bookmark"));
    const JJClient& client = session.client();
    const DiffEditorProtocol::HunkSelection shown = withShownHunks(client, selection, diffCommitID);

    recordOwnWorkingCopy(session, QStringLiteral("createBookmarkWithCarve/snapshot name=") + input.name);
    const std::vector<JJCommit> current = client.log(QStringLiteral("@"), QStringLiteral("createBookmarkWithCarve/@"));
    if (current.size() != 1 || current.front().parents.isEmpty())
        throw JJError::unsafeOperation(QStringLiteral("The working copy could not be read. Refresh and try again."));
    const JJCommit& workingCopy = current.front();
    const QString base = carveBase(client, workingCopy);

    // The carved hunks go into a new commit inserted below the working copy, which keeps its change
    // ID and the rest of its edits. A plain split would give the carved hunks the working copy's
    // change and make the rest a new one: on a composition merge the bookmark would land on the
    // merge itself.
    const DiffEditorRun run({QStringLiteral("split"), QStringLiteral("-r"), QStringLiteral("@"),
                             QStringLiteral("-A"), Revset::commitTerm(base), QStringLiteral("-B"),
                             QStringLiteral("@"), QStringLiteral("--message=") + input.name},
                            shown, helperPath);
    run.run(client, QStringLiteral("createBookmarkWithCarve name=") + input.name + QStringLiteral(" hunks=")
                        + QString::number(hunks));

    const std::vector<JJCommit> after = client.log(QStringLiteral("@"), QStringLiteral("createBookmarkWithCarve/parents"));
    QStringList added;
    if (after.size() == 1) {
        for (const QString& parent : after.front().parents) {
            if (!workingCopy.parents.contains(parent))
                added << parent;
        }
    }
    if (added.size() != 1)
        throw JJError::parseError(QStringLiteral("createBookmarkWithCarve"),
                                  StringParseError{QStringLiteral("carved commit not found")});
    client.createBookmark(input.name, added.first());
    if (input.trackUpstream)
        trackBestEffort(session, input.name);
    return refreshTail(session);
}

} // namespace kelvo::workflow
