/*
 * Turns a RepoCommand into jj client calls, settings writes or a workflow call, and picks how the
 * result is reported. RepoSession::executeInner visits the command's variant with a short-lived
 * dispatcher, and the payload type selects the overload. Cases that change the repository do so
 * first and then end in a tail, which updates the other workspaces, reads a snapshot and yields it
 * to the window, so a change made after the tail would be absent from that snapshot. Plan cases
 * return their plan without a tail, and execute cases go through journaled(), which keeps the
 * outcome even if the read fails. Commit IDs that come from the window pass through current() or
 * currentCommitIDs() before jj sees them.
 */
#include "feature/session/ProcessEnd.h"
#include "feature/session/RepoSession.h"
#include "feature/session/SessionWorkflows.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"
#include "ZUVer/planners/CompositionAttachmentExecution.h"
#include "ZUVer/planners/CoordinatedRoutingExecution.h"
#include "ZUVer/planners/FeatureAppendExecution.h"
#include "ZUVer/planners/FeatureAppendRecovery.h"
#include "ZUVer/planners/FeatureInsertionExecution.h"
#include "ZUVer/planners/FeatureRoutingPlanner.h"
#include "ZUVer/planners/LocalStackUpdatePlanner.h"
#include "ZUVer/repository/ApexParentsRewrite.h"

namespace kelvo {

namespace {

// A revset rather than a commit ID: jj works out which commit it means when the command runs, so
// it needs no mapping through current().
const QString trunkRevset = QStringLiteral("trunk()");

} // namespace

// One branch per command case; each ends with its tail. The other workspaces are recorded before
// and brought up to date after every command that can rewrite (RepoSession::executeAsAction), and
// commit IDs that named a working-copy commit in the window's snapshot are mapped to the commit
// that change is now.
class RepoSessionDispatcher {
public:
    // Keeps references only, so the session must outlive the dispatcher. executeInner ensures this
    // by creating one per command on its own stack.
    explicit RepoSessionDispatcher(RepoSession& session) : s(session), client(session.client_) {}

    // --- Remote work and journaled operations ------------------------------------------------

    RepoCommandResult operator()(const RepoCommand::Fetch& c)
    {
        // An unset onProgress is handed on as an empty callback instead of being wrapped in one.
        client.gitFetch(std::nullopt, c.onProgress ? StderrLineCallback(c.onProgress) : StderrLineCallback());
        return s.refreshTail();
    }
    // Push and PerformPush reach the same method and differ only in the flag, false here and true
    // below, so neither case can stand in for the other.
    RepoCommandResult operator()(const RepoCommand::Push& c) { return s.performPush(c.bookmark, false); }
    RepoCommandResult operator()(const RepoCommand::PerformPush& c) { return s.performPush(c.bookmark, true); }
    RepoCommandResult operator()(const RepoCommand::SyncWithTrunk& c) { return performSyncWithTrunk(s, c); }
    RepoCommandResult operator()(const RepoCommand::PlanLocalStackUpdate& c)
    {
        // Planning ends without a tail: kindOf lists this case as leaving history, so it runs
        // outside runAsAction and no snapshot is read or yielded. The caller sends the plan back
        // in ExecuteLocalStackUpdate. The other Plan cases work the same way.
        return RepoCommandResult::LocalStackUpdatePlan{planLocalStackUpdate(client, c.bookmarks, c.oneOffChangeIDs)};
    }
    RepoCommandResult operator()(const RepoCommand::ExecuteLocalStackUpdate& c)
    {
        // The execution is evaluated as the argument, before journaled() is entered. If it throws,
        // journaled() does not run and the error reaches the caller; only failures after a
        // completed operation are swallowed. The other journaled cases rely on the same order.
        return journaled(RepoCommandResult::LocalStackUpdateCompleted{executeLocalStackUpdate(client, c.plan)});
    }
    RepoCommandResult operator()(const RepoCommand::PlanCoordinatedRouting& c)
    {
        return RepoCommandResult::CoordinatedRoutingPlan{
            planCoordinatedFeatureRouting(client, c.changeIDs, c.afterChangeID, c.bookmark, c.repairChangeIDs)};
    }
    RepoCommandResult operator()(const RepoCommand::ExecuteCoordinatedRouting& c)
    {
        return journaled(RepoCommandResult::CoordinatedRoutingCompleted{executeCoordinatedFeatureRouting(client, c.plan)});
    }
    RepoCommandResult operator()(const RepoCommand::ExecuteCoordinatedRecovery& c)
    {
        return journaled(
            RepoCommandResult::CoordinatedRecoveryCompleted{executeCoordinatedRoutingRecovery(client, c.plan, c.source)});
    }
    RepoCommandResult operator()(const RepoCommand::PlanCompositionAttachment& c)
    {
        return RepoCommandResult::CompositionAttachmentPlan{
            planCompositionAttachment(client, c.compositionChangeID, c.bookmark)};
    }
    RepoCommandResult operator()(const RepoCommand::ExecuteCompositionAttachment& c)
    {
        return journaled(RepoCommandResult::CompositionAttachmentCompleted{executeCompositionAttachment(client, c.plan)});
    }
    RepoCommandResult operator()(const RepoCommand::PlanFeatureInsertion& c)
    {
        return RepoCommandResult::FeatureInsertionPlan{
            planFeatureInsertion(client, c.changeIDs, c.afterChangeID, c.bookmark)};
    }
    RepoCommandResult operator()(const RepoCommand::ExecuteFeatureInsertion& c)
    {
        return journaled(RepoCommandResult::FeatureInsertionCompleted{executeFeatureInsertion(client, c.plan)});
    }
    RepoCommandResult operator()(const RepoCommand::PlanFeatureAppend& c)
    {
        return RepoCommandResult::FeatureAppendPlan{planFeatureAppend(client, c.changeIDs, c.bookmark)};
    }
    RepoCommandResult operator()(const RepoCommand::ExecuteFeatureAppend& c)
    {
        return journaled(RepoCommandResult::FeatureAppendCompleted{executeFeatureAppend(client, c.plan)});
    }
    RepoCommandResult operator()(const RepoCommand::ExecuteFeatureAppendRecovery& c)
    {
        return journaled(
            RepoCommandResult::FeatureAppendRecoveryCompleted{executeFeatureAppendRecovery(client, c.plan, c.source)});
    }

    // --- Bookmarks -----------------------------------------------------------------------------

    RepoCommandResult operator()(const RepoCommand::CreateBookmark& c) { return performCreateBookmark(s, c); }
    RepoCommandResult operator()(const RepoCommand::RenameBookmark& c)
    {
        // jj renames first: if it throws, the stored settings stay under the old name, which is
        // still the bookmark's name.
        client.renameBookmark(c.oldName, c.newName);
        // The bookmark keeps its place on the board under its new name.
        s.settingsStore().rename(c.oldName, c.newName);
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::AbandonBookmark& c) { return performAbandonBookmark(s, c); }
    RepoCommandResult operator()(const RepoCommand::DeleteBookmark& c)
    {
        client.deleteBookmark(c.name);
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::RebaseBookmark& c)
    {
        // The destination is first turned into a revision. current() replaces it only when it is a
        // working-copy commit of the last snapshot, so other revisions pass through unchanged.
        client.rebaseBookmark(c.name, current(RepoSession::bookmarkRebaseDestination(c.destination)));
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::ReparentToTrunk& c)
    {
        client.rebaseBookmark(c.name, trunkRevset);
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::SquashBookmarkToSingle& c)
    {
        // Folding a bookmark that is one commit already changes nothing; say so instead of
        // answering as if it had been folded.
        const QString tip = Revset::bookmarkTipRevset(c.name);
        // The revset names the bookmark, so the same text can resolve to a different commit after
        // the squash. If it gives A before and A after, nothing was folded; if it gives B after,
        // the tip was rewritten and a plain refresh follows.
        const QString before = client.resolveCommitID(tip);
        client.squashBookmarkToSingle(c.name);
        // An empty ID from before the squash leaves nothing to compare with, so the second lookup
        // is skipped and the command ends as a normal refresh.
        if (!before.isEmpty() && client.resolveCommitID(tip) == before)
            return s.noticeTail(QStringLiteral("Nothing was folded: ") + c.name
                                + QStringLiteral(" has no commits to fold into its tip"));
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::MoveBookmark& c)
    {
        client.moveBookmark(c.name, current(c.toCommitID), c.allowBackwards);
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::AbsorbBookmark& c)
    {
        // The target moves before the source is deleted: if the move throws, the source bookmark
        // still exists. The false is the allowBackwards argument.
        client.moveBookmark(c.target, current(c.tipCommitID), false);
        client.deleteBookmark(c.source);
        // executeAsAction may extend this text with what dropAftermath finds, such as working
        // copies that jj moved or compositions that lost the source bookmark.
        return s.noticeTail(CommandNotices::absorbed(c.source, c.target));
    }
    RepoCommandResult operator()(const RepoCommand::TrackRemoteBookmark& c)
    {
        QStringList warnings;
        bool tracked = false;
        try {
            // jj's warnings reach the notice; a bookmark or remote that matched nothing throws.
            warnings = client.trackBookmark(c.name, c.remote);
            // Reached only when trackBookmark returned, so a JJError leaves the flag false and
            // selects the fallback below.
            tracked = true;
        } catch (const JJError&) {
        }
        if (!tracked) {
            // jj would not track it: the local bookmark follows the remote's tip instead.
            warnings.clear();
            // Moving backwards is allowed here because the local bookmark may stand ahead of the
            // remote's tip or beside it. An error from this move is not caught, so the command
            // fails before anything is pinned.
            client.moveBookmark(c.name, current(c.tipCommitID), true);
        }
        if (c.pin) {
            // The origin is built from the command's remote. currentOrigin() would answer from the
            // snapshot read before this command, and gives local() for a bookmark that snapshot
            // lacks.
            const BookmarkOrigin origin = BookmarkOrigin::upstream(c.remote);
            s.settingsStore_->update(c.name, BookmarkSettings::defaultFor(origin), [](BookmarkSettings& settings) {
                settings.pinned = true;
                return true;
            });
        }
        QString notice = CommandNotices::tracking(c.name, c.remote);
        // Two warnings "a" and "b" add " (jj warned: a; b)" to the notice. After the fallback the
        // list is empty and the notice stays as it is.
        if (!warnings.isEmpty())
            notice += QStringLiteral(" (jj warned: ") + warnings.join(QStringLiteral("; ")) + u')';
        return s.noticeTail(notice);
    }

    // --- Files and commits -----------------------------------------------------------------------

    RepoCommandResult operator()(const RepoCommand::StageFiles& c)
    {
        // kindOf tests the same condition to treat an empty selection as leaving no history. The
        // two checks must agree, as must those for UnstageFiles and SplitCommit, or a command that
        // runs jj could go unrecorded.
        if (c.paths.isEmpty())
            return RepoCommandResult::Toast{CommandNotices::noFilesSelected()};
        client.moveFiles(c.paths, current(c.into));
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::UnstageFiles& c)
    {
        if (c.paths.isEmpty())
            return RepoCommandResult::Toast{CommandNotices::noFilesSelected()};
        client.pullFiles(c.paths, current(c.from));
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::StageHunks& c) { return performStageHunks(s, c); }
    RepoCommandResult operator()(const RepoCommand::SplitCommit& c)
    {
        if (c.stayingPaths.isEmpty())
            return RepoCommandResult::Toast{CommandNotices::noFilesSelected()};
        // A change ID stays the same when jj rewrites the commit, so it is passed on without
        // current(), as in DescribeCommit.
        client.splitByFiles(c.changeID, c.stayingPaths, c.ignoreImmutable);
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::SplitCommitByHunks& c) { return performSplitCommitByHunks(s, c); }
    RepoCommandResult operator()(const RepoCommand::DescribeCommit& c)
    {
        client.describe(c.changeID, c.message, c.ignoreImmutable);
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::ResolveFile& c)
    {
        try {
            // Without a commit ID, nullopt is passed on and nothing is mapped. The stop token is
            // the command's own, apart from the one execute() gives the gate.
            client.resolve({c.path}, c.commitID ? std::optional(current(*c.commitID)) : std::nullopt, c.stop);
        } catch (const CancellationError&) {
            // Stopping the merge tool counts as an outcome, not a failure: the window gets a
            // notice and, through the tail, a newly read snapshot. Other exceptions propagate.
            return s.noticeTail(CommandNotices::mergeToolStopped(c.path));
        }
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::AdvanceOrphan& c)
    {
        client.rebaseRevOnto(current(c.commitID), trunkRevset);
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::AdvanceAllOneOffs& c)
    {
        // The whole list is mapped in one call, so working copies are recorded at most once for
        // it, not once per commit. The mapping returns one ID per input in the same order, so the
        // count in the notice matches what was sent to jj.
        client.rebaseSubtreesOnto(s.currentCommitIDs(c.commitIDs), trunkRevset);
        return s.noticeTail(CommandNotices::advancedOneOffs(c.commitIDs.size()));
    }
    RepoCommandResult operator()(const RepoCommand::AbandonOneOff& c) { return performAbandonOneOff(s, c); }
    RepoCommandResult operator()(const RepoCommand::RebaseCommits& c)
    {
        // Only the IDs given to jj are mapped. dropAftermath later looks up the command's original
        // IDs in the snapshot from before the rebase, so the command must keep them as the window
        // sent them.
        client.rebaseRevsOnto(s.currentCommitIDs(c.commitIDs), current(c.destination));
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::RebaseCommitsIntoBookmark& c)
    {
        // tipChangeID is a change ID and goes through unmapped, while the commits and the
        // destination are mapped.
        client.rebaseRevsIntoBookmark(s.currentCommitIDs(c.commitIDs), c.tipChangeID, current(c.destination),
                                      c.bookmark);
        return s.noticeTail(CommandNotices::movedCommits(c.commitIDs.size(), c.bookmark));
    }
    RepoCommandResult operator()(const RepoCommand::ComposeCommitsAsBookmark& c)
    {
        return performComposeCommitsAsBookmark(s, c);
    }
    RepoCommandResult operator()(const RepoCommand::DuplicateCommits& c)
    {
        client.duplicate(s.currentCommitIDs(c.commitIDs), current(c.destination));
        return s.refreshTail();
    }

    // --- Apex, workspaces and operations ---------------------------------------------------------

    RepoCommandResult operator()(const RepoCommand::ApplyEnabledBookmarks& c)
    {
        // The set drops duplicates and order: names b, a, b become {a, b}.
        const std::set<QString> names(c.names.begin(), c.names.end());
        // The new parents are worked out from the apex carried in the command, and the rewrite
        // below receives that same apex, so both steps start from one state.
        const QList<ApexParent> parents = c.apex.parentsUpdatingEnabledBookmarks(names, c.previousNames);
        rewriteApexParents(client, c.apex, parents);
        return s.refreshTail();
    }
    RepoCommandResult operator()(const RepoCommand::ApplyApexParents& c) { return performApplyApexParents(s, c); }
    RepoCommandResult operator()(const RepoCommand::SetWorkspaceBookmarkInclusion& c)
    {
        return performSetWorkspaceBookmarkInclusion(s, c, true);
    }
    RepoCommandResult operator()(const RepoCommand::SetWorkspaceBookmarkAttachment& c)
    {
        return performSetWorkspaceBookmarkAttachment(s, c);
    }
    RepoCommandResult operator()(const RepoCommand::AdvanceWorkspaceOntoTrunk& c)
    {
        return performAdvanceWorkspaceOntoTrunk(s, c);
    }
    RepoCommandResult operator()(const RepoCommand::RestoreToOp& c) { return s.performRestore(c); }

    // --- Settings --------------------------------------------------------------------------------

    RepoCommandResult operator()(const RepoCommand::SetUpdateStrategy& c)
    {
        return s.updateBookmarkSettings(c.bookmark, [&](BookmarkSettings& settings) { settings.updateStrategy = c.strategy; });
    }
    RepoCommandResult operator()(const RepoCommand::TogglePinned& c)
    {
        // The flip happens inside the update, on the settings handed to the callback, not on what
        // the window last showed. Sending the command twice therefore restores the first value.
        return s.updateBookmarkSettings(c.bookmark, [](BookmarkSettings& settings) { settings.pinned = !settings.pinned; });
    }
    RepoCommandResult operator()(const RepoCommand::ToggleBookmarkColumnVisibility& c)
    {
        return s.updateBookmarkSettings(c.bookmark,
                                        [](BookmarkSettings& settings) { settings.columnVisible = !settings.columnVisible; });
    }
    RepoCommandResult operator()(const RepoCommand::CloseBookmarkColumn& c)
    {
        // Both flags change in one update, so the column is not stored as hidden but still pinned
        // in between.
        return s.updateBookmarkSettings(c.bookmark, [](BookmarkSettings& settings) {
            settings.pinned = false;
            settings.columnVisible = false;
        });
    }
    RepoCommandResult operator()(const RepoCommand::SetTags& c)
    {
        return s.updateBookmarkSettings(c.bookmark, [&](BookmarkSettings& settings) { settings.tags = c.tags; });
    }
    RepoCommandResult operator()(const RepoCommand::ToggleTag& c)
    {
        return s.updateBookmarkSettings(c.bookmark,
                                        [&](BookmarkSettings& settings) { RepoSession::toggleTag(settings.tags, c.tag); });
    }
    RepoCommandResult operator()(const RepoCommand::AddTag& c)
    {
        return s.updateBookmarkSettings(c.bookmark, [&](BookmarkSettings& settings) {
            // No value from tagsAfterAdding means there is nothing to change, and the existing
            // tags stay untouched.
            if (const std::optional<QStringList> tags = RepoSession::tagsAfterAdding(settings.tags, c.tag))
                settings.tags = *tags;
        });
    }
    RepoCommandResult operator()(const RepoCommand::SetRoutingRules& c)
    {
        s.settingsStore_->setRoutingRules(c.rules);
        // Rules do not alter the repository, so the last snapshot is copied with settings and
        // rules read again and the lanes rebuilt, without a jj read. If there is no snapshot yet,
        // this falls back to a full refresh.
        return s.cachedStateTail();
    }
    RepoCommandResult operator()(const RepoCommand::SetRoutingRulesForBookmark& c)
    {
        return s.performSetRoutingRulesForBookmark(c.name, c.rules);
    }
    RepoCommandResult operator()(const RepoCommand::RefreshPullRequestStatuses& c)
    {
        return s.refreshPullRequestStatusesCommand(c.force, c.forceBranches, c.limitTo);
    }
    RepoCommandResult operator()(const RepoCommand::CreatePullRequest& c)
    {
        const GitHubPR pr = s.githubClient_->createPR(c.bookmark.name, c.base, c.title, c.body, c.draft);
        // Noted only once createPR has returned; if it throws, nothing is noted and no URL is
        // opened. The result carries the pull request itself because no tail runs here.
        s.notePullRequest(c.bookmark, pr);
        return RepoCommandResult::OpenURL{pr.url, pr};
    }

    // --- Commands without payload --------------------------------------------------------------

    RepoCommandResult operator()(const RepoCommand::Refresh&) { return s.refreshTail(); }
    RepoCommandResult operator()(const RepoCommand::Sync&) { return s.performSync(); }
    RepoCommandResult operator()(const RepoCommand::AdvanceTrunk&) { return performAdvanceTrunk(s); }
    RepoCommandResult operator()(const RepoCommand::ReanchorApexOntoTrunk&) { return performReanchorApexOntoTrunk(s); }
    RepoCommandResult operator()(const RepoCommand::ResetApex&) { return performResetApex(s); }
    RepoCommandResult operator()(const RepoCommand::Undo&) { return s.performUndo(); }
    RepoCommandResult operator()(const RepoCommand::FinishInterruptedUndo& c)
    {
        return s.performFinishInterrupted(c.journalID);
    }
    RepoCommandResult operator()(const RepoCommand::BringUpStaleWorkspaces& c)
    {
        // The names are only a selection: the callee checks again which of these workspaces are
        // still stale before updating them.
        return s.performBringUpStaleWorkspaces(c.names);
    }

private:
    // After a journaled operation the journal already holds its outcome: a failed read afterwards
    // must not hide it, so the completed case is returned even then.
    RepoCommandResult journaled(RepoCommandResult completed)
    {
        try {
            // The other workspaces come first so that the snapshot shows them updated. The call
            // also marks them as done, so runAsAction does not update them a second time when it
            // finishes.
            s.updateOtherWorkspaces();
            s.yieldSnapshot(s.readSnapshot());
        } catch (const std::exception&) {
        }
        return completed;
    }
    // Maps one revision. If the window holds commit A, the working copy of change X, and recording
    // typed edits turns X into commit B, then A becomes B. A divergent change, an unknown ID or a
    // missing snapshot returns the input as it was. The result has one entry per input, so the
    // first element exists.
    QString current(const QString& revision) const { return s.currentCommitIDs({revision}).constFirst(); }

    RepoSession& s;
    const JJClient& client;
};

// Takes neither the repository gate nor an action of its own: executeSerialized calls it directly
// for commands that leave history alone, and executeAsAction runs it inside runAsAction.
// std::visit needs an overload for every command case, so a new case without one does not compile.
// kindOf gives no such warning: it treats a case it does not name as an action.
RepoCommandResult RepoSession::executeInner(const RepoCommand& command)
{
    RepoSessionDispatcher dispatcher(*this);
    return std::visit(dispatcher, command.value());
}

} // namespace kelvo
