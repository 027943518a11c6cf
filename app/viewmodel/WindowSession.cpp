/*
 * Connects a window's session interface to a real RepoSession. Calls go straight through on the
 * caller's thread, and results and exceptions come back as the session gives them. The link adds
 * no locking, caching or thread change of its own, so reads that run beside a command meet in the
 * session itself. Callers get the link only through the factory at the end, as the class is local
 * to this source.
 */
#include "app/viewmodel/WindowSession.h"

#include "ZUVer/journal/TypedWorkCarry.h"

#include "feature/session/RepoSession.h"

#include "ZUVer/records/JJError.h"

namespace kelvo {

namespace {

// Holds no state but the session pointer. Each method dereferences it unchecked, so the session
// must not be null.
class RepoSessionLink final : public WindowSession {
public:
    explicit RepoSessionLink(std::shared_ptr<RepoSession> session) : session_(std::move(session)) {}

    RepoCommandResult execute(const RepoCommand& command) override { return session_->execute(command); }
    // Replaces the base default, which ignores the token. Passing it on is what lets a command
    // still waiting for the gate end when its window closes.
    RepoCommandResult executeUnlessStopped(const RepoCommand& command, std::stop_token stop) override
    {
        return session_->execute(command, std::move(stop));
    }
    std::set<QString> bookmarkNames(const QString& revset) override { return session_->bookmarkNames(revset); }
    QString loadDiff(const QString& revset) override { return session_->loadDiff(revset); }
    // Without this override the base would answer with the whole diff, however large.
    QString loadShownDiff(const QString& revset) override { return session_->loadShownDiff(revset); }
    std::vector<ChangedFile> loadChangedFiles(const QString& commitID) override
    {
        return session_->loadChangedFiles(commitID);
    }
    std::vector<JJOp> loadRecentOps(qint64 limit) override { return session_->loadRecentOps(limit); }
    // Each kind of plan has its own journal type, so every receipt loader is a separate method and
    // the results cannot be mixed up.
    OperationJournal<LocalStackUpdatePlan>::LoadResult loadUpdateReceipts() override
    {
        return session_->loadUpdateReceipts();
    }
    OperationJournal<FeatureInsertionPlan>::LoadResult loadRoutingReceipts() override
    {
        return session_->loadRoutingReceipts();
    }
    OperationJournal<FeatureAppendPlan>::LoadResult loadAppendReceipts() override
    {
        return session_->loadAppendReceipts();
    }
    OperationJournal<FeatureAppendRecoveryPlan>::LoadResult loadRecoveryReceipts() override
    {
        return session_->loadRecoveryReceipts();
    }
    OperationJournal<CompositionAttachmentPlan>::LoadResult loadAttachmentReceipts() override
    {
        return session_->loadAttachmentReceipts();
    }
    OperationJournal<CoordinatedFeatureRoutingPlan>::LoadResult loadCoordinatedRoutingReceipts() override
    {
        return session_->loadCoordinatedRoutingReceipts();
    }
    OperationJournal<CoordinatedRoutingRecoveryPlan>::LoadResult loadCoordinatedRecoveryReceipts() override
    {
        return session_->loadCoordinatedRecoveryReceipts();
    }
    RebaseConflictReview loadRebaseConflict(const QString& changeID) override
    {
        return session_->loadRebaseConflict(changeID);
    }
    BookmarkRebaseMoves checkBookmarkRebase(const QString& name, const QString& target) override
    {
        return session_->checkBookmarkRebase(name, target);
    }
    QStringList loadConflictedFiles(const QString& commitID) override
    {
        return session_->loadConflictedFiles(commitID);
    }
    FeatureAppendInspection inspectFeatureAppend(const OperationRecord<FeatureAppendPlan>& record) override
    {
        return session_->inspectFeatureAppend(record);
    }
    FeatureAppendRecoveryPlan
    planFeatureAppendRecovery(const OperationRecord<FeatureAppendPlan>& record) override
    {
        return session_->planFeatureAppendRecovery(record);
    }
    CoordinatedRoutingInspection
    inspectCoordinatedRouting(const OperationRecord<CoordinatedFeatureRoutingPlan>& record) override
    {
        return session_->inspectCoordinatedRouting(record);
    }
    CoordinatedRoutingRecoveryPlan
    planCoordinatedRecovery(const OperationRecord<CoordinatedFeatureRoutingPlan>& record) override
    {
        return session_->planCoordinatedRecovery(record);
    }
    // Unlike its neighbours this is answered by a TypedWorkCarry, built on the session's client
    // for the one call. The base default would report that a restore drops no workspace.
    std::vector<JJWorkspace> workspacesDroppedByRestore(const QString& opID) override
    {
        return TypedWorkCarry(session_->client()).workspacesDroppedBy(opID);
    }
    // A failure is thrown on to the caller; RepoViewModel's pull request refresh catches it and
    // keeps the snapshot it shows.
    RepoSnapshotPtr refreshSnapshot() override { return session_->refreshSnapshot(); }
    // Answers can arrive twice: first through the callback, if the session has cached ones, then
    // as the return value.
    PullRequests refreshPullRequestStatuses(const RepoState& state, bool force,
                                            const std::set<QString>& forceBranches,
                                            const std::set<QString>& limitTo,
                                            const std::function<void(const PullRequests&)>& cached) override
    {
        return session_->refreshPullRequestStatuses(state, force, forceBranches, limitTo, cached);
    }

private:
    // Shared, so a background job that holds the link also keeps the session alive until the job
    // ends.
    std::shared_ptr<RepoSession> session_;
};

} // namespace

// Takes its own share of the session; the caller may drop its pointer afterwards.
std::shared_ptr<WindowSession> repoSessionLink(std::shared_ptr<RepoSession> session)
{
    return std::make_shared<RepoSessionLink>(std::move(session));
}

} // namespace kelvo
