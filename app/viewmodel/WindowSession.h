#pragma once

#include "feature/commands/JournaledPlans.h"
#include "feature/session/RepoCommanding.h"
#include "feature/session/RepoQuerying.h"
#include "feature/session/RepoSnapshot.h"

#include "ZUVer/github/GitHubPR.h"
#include "ZUVer/model/RebaseConflictReview.h"
#include "ZUVer/model/RepoState.h"
#include "ZUVer/persistence/OperationJournal.h"
#include "ZUVer/planners/CoordinatedRoutingInspection.h"
#include "ZUVer/planners/CoordinatedRoutingRecovery.h"
#include "ZUVer/planners/FeatureAppendInspection.h"
#include "ZUVer/planners/FeatureAppendRecovery.h"
#include "ZUVer/records/JJRecords.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <vector>

namespace kelvo {

class RepoSession;

// What one repository window asks of its session: its commands and the reads that bypass the
// command gate. Every call blocks while jj runs (a command also while it waits for the gate), so
// the window makes them off the GUI thread; several reads may run at once beside one command.
// The application's windows talk to a RepoSession through repoSessionLink(); a window's tests put
// a stand-in of their own here.
class WindowSession : public RepoCommanding {
public:
    using PullRequests = std::map<QString, GitHubPR>;

    // execute(), except that a command still waiting for the repository's command gate when `stop`
    // is requested (its window closed) ends with CancellationError instead of running. A stand-in
    // that never waits for the gate keeps this default.
    virtual RepoCommandResult executeUnlessStopped(const RepoCommand& command, std::stop_token stop)
    {
        (void)stop;
        return execute(command);
    }
    // The names of the bookmarks the revset selects; jj's refusal of the revset is thrown.
    virtual std::set<QString> bookmarkNames(const QString& revset) = 0;

    // The git-format diff of a revision set.
    virtual QString loadDiff(const QString& revset) = 0;
    // The same as a page shows it: a file's changes past a limit only as a line giving their
    // length (ShownDiff). Stand-ins that have no large files may answer the whole diff.
    virtual QString loadShownDiff(const QString& revset) { return loadDiff(revset); }
    virtual std::vector<ChangedFile> loadChangedFiles(const QString& commitID) = 0;
    // Newest first, at most `limit`.
    virtual std::vector<JJOp> loadRecentOps(qint64 limit) = 0;
    virtual OperationJournal<LocalStackUpdatePlan>::LoadResult loadUpdateReceipts() = 0;
    virtual OperationJournal<FeatureInsertionPlan>::LoadResult loadRoutingReceipts() = 0;
    virtual OperationJournal<FeatureAppendPlan>::LoadResult loadAppendReceipts() = 0;
    virtual OperationJournal<FeatureAppendRecoveryPlan>::LoadResult loadRecoveryReceipts() = 0;
    virtual OperationJournal<CompositionAttachmentPlan>::LoadResult loadAttachmentReceipts() = 0;
    virtual OperationJournal<CoordinatedFeatureRoutingPlan>::LoadResult loadCoordinatedRoutingReceipts() = 0;
    virtual OperationJournal<CoordinatedRoutingRecoveryPlan>::LoadResult
    loadCoordinatedRecoveryReceipts() = 0;
    virtual RebaseConflictReview loadRebaseConflict(const QString& changeID) = 0;
    // The rebase's checks without the rebase: the commits it would move; a refusal throws.
    virtual BookmarkRebaseMoves checkBookmarkRebase(const QString& name, const QString& target) = 0;
    virtual QStringList loadConflictedFiles(const QString& commitID) = 0;
    // A stored append compared with the repository, and the recovery of what it left undone;
    // refusals are the gateway's unsafe-operation error.
    virtual FeatureAppendInspection
    inspectFeatureAppend(const OperationRecord<FeatureAppendPlan>& record) = 0;
    virtual FeatureAppendRecoveryPlan
    planFeatureAppendRecovery(const OperationRecord<FeatureAppendPlan>& record) = 0;
    // The same for a stored coordinated routing.
    virtual CoordinatedRoutingInspection
    inspectCoordinatedRouting(const OperationRecord<CoordinatedFeatureRoutingPlan>& record) = 0;
    virtual CoordinatedRoutingRecoveryPlan
    planCoordinatedRecovery(const OperationRecord<CoordinatedFeatureRoutingPlan>& record) = 0;
    // The workspaces that exist now and did not at `opID`: restoring it drops them. Stand-ins
    // with one workspace keep this default.
    virtual std::vector<JJWorkspace> workspacesDroppedByRestore(const QString& opID)
    {
        (void)opID;
        return {};
    }
    // A full read, returned without being published.
    virtual RepoSnapshotPtr refreshSnapshot() = 0;
    // The pull requests of the state's bookmarks that matter (see RepoSession). `cached`, when the
    // session keeps a cache, is called once with the cached answers before gh is asked, on any
    // thread. Never throws: a failed lookup is no pull request.
    virtual PullRequests
    refreshPullRequestStatuses(const RepoState& state, bool force, const std::set<QString>& forceBranches,
                               const std::set<QString>& limitTo,
                               const std::function<void(const PullRequests&)>& cached) = 0;
};

// The window's link to a real session; keeps the session alive as long as the link lives.
std::shared_ptr<WindowSession> repoSessionLink(std::shared_ptr<RepoSession> session);

} // namespace kelvo
