/*
 * Changes which bookmarks a workspace's composition holds, the composition being a merge commit
 * with the attached commits as parents. Including and removing end in changeInclusion, which
 * creates the merge or rewrites its parents; moving an attachment rewrites them directly, and
 * composing commits rebases them, names them with a bookmark and then includes that. Decisions are
 * read from a snapshot, and the jj command that alters a workspace's composition runs in that
 * workspace's own root. Afterwards the composition's change ID is stored in the settings under the
 * workspace name. Refusals come back as notices, while errors thrown by jj calls pass through to
 * the caller.
 */
#include "feature/session/CompositionWorkflows.h"

#include "feature/session/WorkflowSupport.h"

#include "ZUVer/repository/ApexParentsRewrite.h"

namespace kelvo::workflow {

namespace {

QString noRecordedPath(const QString& workspaceName)
{
    return QStringLiteral("Workspace ") + workspaceName
           + QStringLiteral(" has no recorded path; open it directly to run this");
}

QString workspaceGone(const QString& workspaceName)
{
    return QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" no longer exists");
}

// The (change ID, commit ID) of a composition commit of the workspace's own or a shared one.
struct CompositionCommit {
    // The change ID survives a rewrite of the commit and the commit ID does not, so the first is
    // used to address the composition after a rebase and the second to compare it with commits of
    // the same snapshot.
    QString changeID;
    QString commitID;
    bool shared = false;
};

// Yields nothing for a composition that is neither materialized nor shared;
// performComposeCommitsAsBookmark then has the inclusion create one.
std::optional<CompositionCommit> compositionCommit(const WorkspaceComposition& composition)
{
    if (const auto* own = composition.kind.as<WorkspaceComposition::Kind::Materialized>())
        return CompositionCommit{own->changeID, own->commitID, false};
    if (const auto* shared = composition.kind.as<WorkspaceComposition::Kind::LegacyShared>())
        return CompositionCommit{shared->changeID, shared->commitID, true};
    return std::nullopt;
}

} // namespace

// Runs on the session's own client, and the refresh comes last so that it follows the rewritten
// parents.
RepoCommandResult performApplyApexParents(RepoSession& session, const Apex& apex, const QList<ApexParent>& parents)
{
    rewriteApexParents(session.client(), apex, parents);
    return refreshTail(session);
}

namespace {

// Puts `tip` into the workspace's composition (include) or takes `removing` out of it, as the
// state the caller decided from shows that composition; a stale state is refused by jj's checks.
RepoCommandResult changeInclusion(RepoSession& session, const RepoState& state,
                                  const std::pair<const QString, WorkspaceState>& workspace, const QString& bookmarkName,
                                  bool isDivergent, bool include, const QString& tip,
                                  const std::optional<QString>& removing, bool yieldSnapshot)
{
    const QString& workspaceName = workspace.first;
    const std::optional<QString>& root = workspace.second.workspace.root;
    // Without a path there is no directory to run jj in, so this returns before anything is
    // changed.
    if (!root)
        return notice(noRecordedPath(workspaceName));
    // jj acts on the working copy of the workspace its -R names: this one's, not the session's.
    const JJClient workspaceClient(*root);
    const WorkspaceComposition& composition = workspace.second.composition;

    // Without a merge of its own, which includes the shared kind, the workspace has no parent list
    // from which a bookmark could be dropped. Removal is therefore refused, and inclusion first
    // creates a merge.
    if (!composition.kind.as<WorkspaceComposition::Kind::Materialized>()) {
        if (!include)
            return notice(bookmarkName + QStringLiteral(" is inherited through shared history"));
        // The bookmark goes in by name here; `tip` is used only when an existing merge is
        // rewritten.
        const QString changeID = workspaceClient.createCompositionPoint(workspaceName, bookmarkName);
        session.settingsStore().setCompositionPoint(changeID, workspaceName);
    } else {
        const auto& own = *composition.kind.as<WorkspaceComposition::Kind::Materialized>();
        const JJCommit* merge = findCommit(state.commits, own.commitID);
        // The merge's present parents are needed below, both to detect a change and as the
        // expected old parents of the rewrite.
        if (!merge)
            return notice(QStringLiteral("Composition point is outside the loaded graph"));
        if (isDivergent)
            return notice(QStringLiteral("Resolve the divergent bookmark before changing its attachment"));
        // An empty first argument adds an attachment, an empty second one removes it; a move, as
        // in performSetWorkspaceBookmarkAttachment, fills both.
        const QStringList newParents = include ? composition.replacingAttachment(std::nullopt, tip)
                                               : composition.replacingAttachment(removing, std::nullopt);
        // Equal lists mean the merge already has the wanted parents, so no rewrite is issued. The
        // old parents go along with the new ones so that a merge changed since the snapshot can be
        // refused.
        if (newParents != merge->parents)
            workspaceClient.rewriteCompositionParents(own.commitID, merge->parents, newParents);
        session.settingsStore().setCompositionPoint(own.changeID, workspaceName);
    }

    // A caller that still has jj commands to run passes false and refreshes once its own steps are
    // done.
    if (yieldSnapshot)
        session.snapshots().yield(session.refreshSnapshot());
    return notice(include ? QStringLiteral("Included ") + bookmarkName + QStringLiteral(" in ") + workspaceName
                          : QStringLiteral("Removed ") + bookmarkName + QStringLiteral(" from ") + workspaceName);
}

} // namespace

// Checks the request against a snapshot, picks the commit to detach when removing, and leaves the
// change to changeInclusion. A caller that has just refreshed, such as performCreateBookmark,
// passes its snapshot as `current`; a null one falls back to the session's current snapshot.
RepoCommandResult performSetWorkspaceBookmarkInclusion(RepoSession& session, const QString& workspaceName,
                                                       const QString& bookmarkName, bool include, bool yieldSnapshot,
                                                       RepoSnapshotPtr current)
{
    const RepoSnapshotPtr snapshot = current ? std::move(current) : session.currentSnapshot();
    const RepoState& state = snapshot->repoState;
    const auto workspace = state.workspaces.find(workspaceName);
    if (workspace == state.workspaces.end())
        return notice(workspaceGone(workspaceName));
    const auto bookmark = state.bookmarks.find(bookmarkName);
    if (bookmark == state.bookmarks.end() || bookmark->second.commitIDs.isEmpty())
        return notice(QStringLiteral("Bookmark ") + bookmarkName + QStringLiteral(" no longer exists"));
    const QString tip = bookmark->second.commitIDs.first();

    // The role tells how the bookmark reaches the workspace now. Including needs it to be absent.
    // Removing needs an attachment of its own, since an inherited bookmark comes in through the
    // history of another parent and has no merge parent to take away.
    const BookmarkInclusionRole role = state.inclusionRole(bookmarkName, workspaceName);
    std::optional<QString> removing;
    if (include) {
        if (!role.as<BookmarkInclusionRole::Absent>())
            return notice(bookmarkName + QStringLiteral(" is already included in ") + workspaceName);
    } else if (role.as<BookmarkInclusionRole::Absent>()) {
        return notice(bookmarkName + QStringLiteral(" is not included in ") + workspaceName);
    } else if (role.as<BookmarkInclusionRole::Inherited>()) {
        return notice(bookmarkName + QStringLiteral(" is inherited; rebase its containing history to remove it"));
    } else if (const auto* partial = role.as<BookmarkInclusionRole::Partial>()) {
        // A partial inclusion is attached at a commit other than the tip. With commits c3, c2, c1
        // and the attachment at c2, c2 has to be removed; asking for the tip c3 would match no
        // parent.
        removing = partial->commitID;
    } else {
        removing = tip;
    }
    return changeInclusion(session, state, *workspace, bookmarkName, bookmark->second.isDivergent, include, tip,
                           removing, yieldSnapshot);
}

// Includes a bookmark created after `before` was taken. That snapshot does not list it, so there
// is no role to check and the caller supplies the tip, which must be a commit ID. The workspace
// and its composition are still taken from the old snapshot, and the refresh in changeInclusion
// reads the outcome.
RepoCommandResult includeNewBookmark(RepoSession& session, const RepoSnapshot& before, const QString& workspaceName,
                                     const QString& bookmarkName, const QString& tipCommitID)
{
    const auto workspace = before.repoState.workspaces.find(workspaceName);
    if (workspace == before.repoState.workspaces.end())
        return notice(workspaceGone(workspaceName));
    return changeInclusion(session, before.repoState, *workspace, bookmarkName, false, true, tipCommitID, std::nullopt,
                           true);
}

// Moves an existing attachment to another commit of the same bookmark. It neither adds nor removes
// a bookmark, so one that is absent or inherited is turned away.
RepoCommandResult performSetWorkspaceBookmarkAttachment(RepoSession& session, const QString& workspaceName,
                                                        const QString& bookmarkName, const QString& commitID)
{
    const RepoSnapshotPtr snapshot = session.currentSnapshot();
    const RepoState& state = snapshot->repoState;
    const auto workspace = state.workspaces.find(workspaceName);
    if (workspace == state.workspaces.end())
        return notice(workspaceGone(workspaceName));
    const auto bookmark = state.bookmarks.find(bookmarkName);
    // The commit must still belong to the bookmark, because the window may have offered it from an
    // earlier state.
    if (bookmark == state.bookmarks.end() || bookmark->second.isDivergent
        || !bookmark->second.commitIDs.contains(commitID))
        return notice(QStringLiteral("That commit is no longer in ") + bookmarkName);
    const std::optional<QString>& root = workspace->second.workspace.root;
    if (!root)
        return notice(noRecordedPath(workspaceName));
    const WorkspaceComposition& composition = workspace->second.composition;
    const auto* own = composition.kind.as<WorkspaceComposition::Kind::Materialized>();
    // Having no materialized composition and having one whose merge is not in the state both end
    // as null, and so in the same notice.
    const JJCommit* merge = own ? findCommit(state.commits, own->commitID) : nullptr;
    if (!merge)
        return notice(workspaceName + QStringLiteral(" has no private composition point to move"));

    const BookmarkInclusionRole role = state.inclusionRole(bookmarkName, workspaceName);
    // The commit now attached, which the new one replaces: the recorded commit of a partial
    // inclusion, or the tip when the bookmark is a direct parent.
    QString moving;
    if (const auto* partial = role.as<BookmarkInclusionRole::Partial>())
        moving = partial->commitID;
    else if (role.as<BookmarkInclusionRole::DirectParent>())
        moving = bookmark->second.commitIDs.first();
    else
        return notice(QStringLiteral("Select a direct composition attachment to move"));

    const QStringList newParents = composition.replacingAttachment(moving, commitID);
    // Choosing the commit that is already attached leaves the list as it was; this returns before
    // a rewrite that would change nothing.
    if (newParents == merge->parents)
        return notice(QStringLiteral("That revision is already included"));
    JJClient(*root).rewriteCompositionParents(own->commitID, merge->parents, newParents);
    session.settingsStore().setCompositionPoint(own->changeID, workspaceName);
    return noticeTail(session, QStringLiteral("Moved ") + workspaceName + QStringLiteral("'s composition point on ")
                                   + bookmarkName);
}

// Names the bookmark after the first 8 characters of the change ID: "klmnopqrstuv" gives
// "wip/klmnopqr", then "wip/klmnopqr-2" and "-3" while the earlier names are taken. The lowest
// free number wins, so a gap left by a deleted bookmark is filled again. The search ends because
// `existing` is finite.
QString composedBookmarkName(const QString& tipChangeID, const std::map<QString, Bookmark>& existing)
{
    const QString base = QStringLiteral("wip/") + tipChangeID.left(8);
    if (!existing.count(base))
        return base;
    for (qint64 number = 2;; ++number) {
        const QString candidate = base + u'-' + QString::number(number);
        if (!existing.count(candidate))
            return candidate;
    }
}

// Rebases the selected commits onto the immutable base, puts a new bookmark on their tip and
// includes it in the workspace. The order carries the work: edits are recorded before the state is
// read, the checks come before the rebase, and the bookmark exists before the inclusion. If the
// rebase takes the working copy along, the working copy is afterwards put back on the composition.
RepoCommandResult performComposeCommitsAsBookmark(RepoSession& session, const QString& workspaceName,
                                                  const QStringList& commitIDs, const QString& tipChangeID,
                                                  const QString& immutableBaseCommitID)
{
    if (commitIDs.isEmpty())
        return notice(QStringLiteral("No commits selected"));
    // Reads never record the working copies, so the files typed since would be missing from the
    // commits read below, and the rebase would leave another workspace's edits behind.
    recordOwnWorkingCopy(session, QStringLiteral("composeCommitsAsBookmark/snapshot"));
    // Taken after the recording, so that the commit IDs compared below include the newly recorded
    // working copy.
    const RepoSnapshotPtr first = session.refreshSnapshot();
    const RepoState& state = first->repoState;
    const auto workspace = state.workspaces.find(workspaceName);
    if (workspace == state.workspaces.end())
        return notice(workspaceGone(workspaceName));
    if (!workspace->second.workspace.root)
        return notice(QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" has no recorded path"));
    const JJCommit* base = findCommit(state.commits, immutableBaseCommitID);
    // The base has to be held by the state and still immutable; otherwise the commits could land
    // on work that may itself be rewritten.
    if (!base || !base->immutable)
        return notice(QStringLiteral("The workspace immutable base is no longer available"));
    const QString root = *workspace->second.workspace.root;
    const QString workingCopyID = workspace->second.workspace.commitID;
    const QString name = composedBookmarkName(tipChangeID, state.bookmarks);

    // The window may name a working-copy commit that jj replaced when it recorded the edits.
    const QStringList selected = currentWorkingCopyIDs(session.client(), commitIDs, workspacesOf(state), state.commits);
    const std::optional<CompositionCommit> point = compositionCommit(workspace->second.composition);
    // Rebasing the composition merge itself would drop every bookmark it includes from the
    // workspace (and their files from its disk): after an inclusion it is the working copy.
    if (point && selected.contains(point->commitID))
        return notice(QStringLiteral("The composition commit of ") + workspaceName
                      + QStringLiteral(" cannot become a bookmark; move its edits into a new commit first"));
    // Settled before the rebase, which gives the moved commits new IDs; afterwards the old
    // working-copy ID would no longer tell whether it was among them.
    const bool carriesWorkingCopy = selected.contains(workingCopyID);
    session.client().rebaseRevsOnto(selected, immutableBaseCommitID);
    // The workspace's own commands below refuse to run in a stale workspace.
    session.updateOtherWorkspaces();
    // A working copy carried off its composition leaves the workspace standing on the base alone:
    // put it back on the composition before the inclusion, which reads the workspace's composition
    // through its working copy and would otherwise find none (and the included bookmarks' files
    // would be gone from its disk).
    if (carriesWorkingCopy && point)
        JJClient(root).createWorkingCopyCommit(point->changeID);
    // The selected commits have new commit IDs after the rebase, so the tip is found again through
    // its change ID, which a rebase keeps.
    const QString tip = session.client().resolveCommitID(tipChangeID);
    session.client().createBookmark(name, tip);
    // Passes no snapshot, so the inclusion starts from the session's current one, and asks for no
    // refresh because the working copy may still have to be moved.
    performSetWorkspaceBookmarkInclusion(session, workspaceName, name, true, false);

    // There was no composition to return to before the inclusion, which creates one for a
    // workspace without its own. The state is read again to find it. With an earlier composition
    // the working copy was already put back above.
    if (carriesWorkingCopy && !point) {
        const RepoSnapshotPtr moved = session.refreshSnapshot();
        const auto after = moved->repoState.workspaces.find(workspaceName);
        // This `point` hides the outer one, which is empty in this branch, and holds the
        // composition as it stands after the inclusion.
        const std::optional<CompositionCommit> point =
            after == moved->repoState.workspaces.end() ? std::nullopt : compositionCommit(after->second.composition);
        // By now the rebase and the new bookmark are done; returning here leaves them in place.
        if (!point)
            return notice(QStringLiteral("Could not resolve ") + workspaceName + QStringLiteral("'s composition point"));
        JJClient(root).createWorkingCopyCommit(point->changeID);
    }
    return noticeTail(session, QStringLiteral("Composed ") + name + QStringLiteral(" in ") + workspaceName);
}

} // namespace kelvo::workflow
