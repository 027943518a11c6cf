/*
 * Holds the window's side of journaled commands: which sheet is open, the plans and results it
 * shows, and the operation log. The methods that present a sheet drop the earlier plan and result
 * before showing it, and each showing raises that sheet's opening number. planOpening and
 * planStillWanted compare that number to tell whether a finished plan still belongs to the opening
 * that asked for it. Approved recoveries go through submit, while inspections, recovery plans and
 * the log load are reads on work_. Their answers come back as futures, and the log load also
 * checks that it is still current before it changes the sheet.
 */
#include "app/viewmodel/RepoViewModel.h"

#include "app/viewmodel/WindowSession.h"
#include "app/viewmodel/WindowWork.h"

#include "feature/commands/CommandRequests.h"

#include "ZUVer/records/JJError.h"

#include <QPromise>

namespace kelvo {

namespace {

// The enumerator's value is used directly as the index into sheetShown_ and sheetOpening_, so a
// new sheet needs a slot in both.
int sheetIndex(RepoViewModel::Sheet sheet)
{
    return static_cast<int>(sheet);
}

} // namespace

QString RepoViewModel::busyNotice()
{
    return QString::fromUtf8("Another command is running. Try again when it has finished.");
}

// True means the caller must return at once; the user has then already been told by a toast.
// Callers that also need a repository test repoRoot_ first, so that without one no toast appears.
bool RepoViewModel::ignoredWhileBusy()
{
    if (!isMutating_)
        return false;
    // A click that does nothing says why.
    setToastMessage(busyNotice());
    return true;
}

// The change runs at once on the live results and is followed by a single signal, so resets that
// belong together go into one call. The signal is sent even if the change altered nothing.
void RepoViewModel::setJournaled(const std::function<void(JournaledResults&)>& change)
{
    // Records and receipts are announced on every store, like the state.
    change(journaled_);
    emit journaledResultsChanged();
}

void RepoViewModel::setOperationLog(const std::function<void(OperationLog&)>& change)
{
    change(opLog_);
    emit operationLogChanged();
}

bool RepoViewModel::isSheetShown(Sheet sheet) const
{
    return sheetShown_[sheetIndex(sheet)];
}

// Showing counts as a new opening even when the sheet is already up. A plan asked for during
// opening 3 is therefore unwanted once the sheet has been presented again as opening 4, although
// the sheet is visible both times.
void RepoViewModel::setSheetShown(Sheet sheet, bool shown)
{
    const int i = sheetIndex(sheet);
    if (shown)
        ++sheetOpening_[i];
    // Only hiding a hidden sheet is a no-op. Showing a shown one goes on to the signal, because
    // its opening number has changed.
    if (sheetShown_[i] == shown && !shown)
        return;
    sheetShown_[i] = shown;
    emit sheetsChanged();
}

void RepoViewModel::closeSheet(Sheet sheet)
{
    setSheetShown(sheet, false);
}

// Ties a planning command to the sheet that will show its plan, with the opening number as it is
// now. The result is empty for other commands and when the sheet is closed. Three kinds of plan
// share the featureInsertion sheet.
std::optional<std::pair<RepoViewModel::Sheet, quint64>>
RepoViewModel::planOpening(const RepoCommand& command) const
{
    std::optional<Sheet> sheet;
    if (command.is<RepoCommand::PlanLocalStackUpdate>())
        sheet = Sheet::localStackUpdate;
    else if (command.is<RepoCommand::PlanFeatureInsertion>() ||
             command.is<RepoCommand::PlanFeatureAppend>() ||
             command.is<RepoCommand::PlanCoordinatedRouting>())
        sheet = Sheet::featureInsertion;
    else if (command.is<RepoCommand::PlanCompositionAttachment>())
        sheet = Sheet::compositionAttachment;
    if (!sheet || !isSheetShown(*sheet))
        return std::nullopt;
    return std::pair{*sheet, sheetOpening_[sheetIndex(*sheet)]};
}

// The sheet must be shown and must still be in the same opening; a sheet closed and reopened
// meanwhile fails the second test. An empty opening is never wanted.
bool RepoViewModel::planStillWanted(const std::optional<std::pair<Sheet, quint64>>& opening) const
{
    return opening && isSheetShown(opening->first) &&
           sheetOpening_[sheetIndex(opening->first)] == opening->second;
}

void RepoViewModel::clearRoutingSeeds()
{
    routingSeedChangeIDs_.clear();
    routingSeedBookmark_.clear();
    routingSeedAfter_.clear();
    emit routingSeedsChanged();
}

// The seeds are reset to no value, which is distinct from an empty list or an empty string.
void RepoViewModel::clearLocalStackUpdateSeeds()
{
    localStackUpdateSeedBookmarks_.reset();
    localStackUpdateSeedChangeID_.reset();
    emit localStackUpdateSeedsChanged();
}

// The old plan and receipt go first and the seeds are set before the sheet is shown, so whoever
// reacts to sheetsChanged already finds the new seeds and nothing of the previous update.
void RepoViewModel::presentLocalStackRebase(const std::optional<QStringList>& bookmarks,
                                            const std::optional<QString>& changeID)
{
    if (!repoRoot_ || ignoredWhileBusy())
        return;
    setJournaled([](JournaledResults& j) {
        j.localStackUpdatePlan.reset();
        j.localStackUpdateReceipt.reset();
    });
    localStackUpdateSeedBookmarks_ = bookmarks;
    localStackUpdateSeedChangeID_ = changeID;
    emit localStackUpdateSeedsChanged();
    setSheetShown(Sheet::localStackUpdate, true);
}

void RepoViewModel::beginWorkspaceRouting(const QStringList& changeIDs, const QString& bookmark,
                                          const QString& after)
{
    // The set drops duplicate change IDs and does not keep the order they were passed in.
    routingSeedChangeIDs_ = std::set<QString>(changeIDs.begin(), changeIDs.end());
    routingSeedBookmark_ = bookmark;
    routingSeedAfter_ = after;
    emit routingSeedsChanged();
    // The sheet serves insertion, append and coordinated routing alike, so the plan and result of
    // all three are dropped; one left behind would belong to an earlier request.
    setJournaled([](JournaledResults& j) {
        j.featureInsertionPlan.reset();
        j.featureInsertionReceipt.reset();
        j.featureAppendPlan.reset();
        j.featureAppendRecord.reset();
        j.coordinatedRoutingPlan.reset();
        j.coordinatedRoutingRecord.reset();
    });
    setMutationError(std::nullopt);
    setSheetShown(Sheet::featureInsertion, true);
}

void RepoViewModel::presentCompositionAttachment()
{
    if (!repoRoot_ || ignoredWhileBusy())
        return;
    setJournaled([](JournaledResults& j) {
        j.compositionAttachmentPlan.reset();
        j.compositionAttachmentRecord.reset();
    });
    setSheetShown(Sheet::compositionAttachment, true);
}

void RepoViewModel::clearCompositionAttachmentPlan()
{
    // The test avoids a signal when there is no plan to drop. The attachment record is left as it
    // is.
    if (journaled_.compositionAttachmentPlan)
        setJournaled([](JournaledResults& j) { j.compositionAttachmentPlan.reset(); });
}

// A finished future does not mean that the recovery ran: it is also returned, already finished,
// when another command is busy. A run that ends with false is reported through the recovery error,
// under the ID of the source record.
QFuture<void> RepoViewModel::executeApprovedCoordinatedRecovery(
    const CoordinatedRoutingRecoveryPlan& plan, const OperationRecord<CoordinatedFeatureRoutingPlan>& source)
{
    if (ignoredWhileBusy())
        return QtFuture::makeReadyFuture();
    setJournaled([](JournaledResults& j) { j.coordinatedRecoveryRecord.reset(); });
    // Cleared before submitting, so that the text the continuation reads from mutationError_ is
    // not left over from an earlier command.
    setMutationError(std::nullopt);
    setRecoveryError(std::nullopt, std::nullopt);
    // Copied because source is a reference that may be gone by the time the continuation runs.
    const QUuid sourceID = source.id;
    return QFuture<void>(submit(RepoCommand::ExecuteCoordinatedRecovery{plan, source}).then(this, [this, sourceID](bool done) {
        if (!done)
            setRecoveryError(sourceID, mutationError_.value_or(QStringLiteral("The recovery did not run.")));
    }));
}

// Works as executeApprovedCoordinatedRecovery does, but clears only the append recovery record, so
// a coordinated result already shown stays.
QFuture<void> RepoViewModel::executeApprovedAppendRecovery(const FeatureAppendRecoveryPlan& plan,
                                                           const OperationRecord<FeatureAppendPlan>& source)
{
    if (ignoredWhileBusy())
        return QtFuture::makeReadyFuture();
    setJournaled([](JournaledResults& j) { j.featureAppendRecoveryRecord.reset(); });
    setMutationError(std::nullopt);
    setRecoveryError(std::nullopt, std::nullopt);
    const QUuid sourceID = source.id;
    return QFuture<void>(submit(RepoCommand::ExecuteFeatureAppendRecovery{plan, source}).then(this, [this, sourceID](bool done) {
        if (!done)
            setRecoveryError(sourceID, mutationError_.value_or(QStringLiteral("The recovery did not run.")));
    }));
}

// Source and text change as a pair: the same text for another record is still a change and is
// announced. Passing two empty values clears the error.
void RepoViewModel::setRecoveryError(const std::optional<QUuid>& source, const std::optional<QString>& text)
{
    if (recoveryErrorSource_ == source && recoveryError_ == text)
        return;
    recoveryErrorSource_ = source;
    recoveryError_ = text;
    emit recoveryErrorChanged();
}

// --- Inspection and recovery planning --------------------------------------------------------------

namespace {

// Gives the refusal as an exception inside an already finished future instead of throwing it from
// the call, so the caller handles it where it takes the result.
template <typename T> QFuture<T> noRepositoryFuture()
{
    QPromise<T> promise;
    promise.start();
    promise.setException(JJError::unsafeOperation(QStringLiteral("No repository is open.")));
    promise.finish();
    return promise.future();
}

} // namespace

QFuture<FeatureAppendInspection>
RepoViewModel::inspectFeatureAppend(const OperationRecord<FeatureAppendPlan>& record)
{
    // The local copy is captured by the read and keeps the session alive until the read ends, even
    // if releaseSession gives up windowSession_ meanwhile. The record is captured by value for the
    // same reason.
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return noRepositoryFuture<FeatureAppendInspection>();
    return work_->read([session, record](std::stop_token) { return session->inspectFeatureAppend(record); });
}

// Only plans: nothing is submitted here. The resulting plan is what executeApprovedAppendRecovery
// takes, together with the same source record.
QFuture<FeatureAppendRecoveryPlan>
RepoViewModel::planFeatureAppendRecovery(const OperationRecord<FeatureAppendPlan>& record)
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return noRepositoryFuture<FeatureAppendRecoveryPlan>();
    return work_->read(
        [session, record](std::stop_token) { return session->planFeatureAppendRecovery(record); });
}

QFuture<CoordinatedRoutingInspection>
RepoViewModel::inspectCoordinatedRouting(const OperationRecord<CoordinatedFeatureRoutingPlan>& record)
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return noRepositoryFuture<CoordinatedRoutingInspection>();
    return work_->read(
        [session, record](std::stop_token) { return session->inspectCoordinatedRouting(record); });
}

// Counterpart for coordinated routing; its plan goes to executeApprovedCoordinatedRecovery.
QFuture<CoordinatedRoutingRecoveryPlan>
RepoViewModel::planCoordinatedRecovery(const OperationRecord<CoordinatedFeatureRoutingPlan>& record)
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return noRepositoryFuture<CoordinatedRoutingRecoveryPlan>();
    return work_->read(
        [session, record](std::stop_token) { return session->planCoordinatedRecovery(record); });
}

// --- Operation log --------------------------------------------------------------------------------

void RepoViewModel::setShowOpLogInspector(bool value)
{
    assign(showOpLogInspector_, value, &RepoViewModel::showOpLogInspectorChanged);
}

void RepoViewModel::setLoadingOps(bool value)
{
    assign(isLoadingOps_, value, &RepoViewModel::isLoadingOpsChanged);
}

QFuture<void> RepoViewModel::loadRecentOps()
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return QtFuture::makeReadyFuture();
    // Both numbers are taken before the read starts. If load 2 starts while load 1 is running,
    // load 1 returns without touching the log or the loading flag, which stays set for load 2. A
    // changed epoch means the session was released, and releaseSession has cleared the flag
    // itself.
    const NewestRequest::Number request = opLogRequest_.start();
    const quint64 epoch = epoch_;
    setLoadingOps(true);
    setOperationLog([](OperationLog& log) { log = OperationLog{}; });
    // The eight reads run one after another off the GUI thread; each failure is one warning and
    // the others still load.
    return work_
        ->read([session](std::stop_token) {
            OperationLog log;
            const auto read = [&](const char* failure, auto&& body) {
                try {
                    body();
                } catch (...) {
                    log.warnings.append(QString::fromUtf8(failure) + userMessage(std::current_exception()));
                }
            };
            // The session call is evaluated before this helper runs, so a load that throws leaves
            // its list empty. Warnings that come with a successful load are added to those
            // gathered so far.
            const auto journal = [&](auto& records, auto loaded) {
                records = loaded.records;
                log.warnings += loaded.warnings;
            };
            read("Could not load coordinated recovery receipts: ", [&] {
                journal(log.coordinatedRecoveryRecords, session->loadCoordinatedRecoveryReceipts());
            });
            read("Could not load coordinated routing receipts: ",
                 [&] { journal(log.coordinatedRoutingRecords, session->loadCoordinatedRoutingReceipts()); });
            read("Could not load attachment receipts: ",
                 [&] { journal(log.attachmentRecords, session->loadAttachmentReceipts()); });
            read("Could not load operations: ",
                 [&] { log.recentOps = session->loadRecentOps(recentOpsLimit); });
            read("Could not load update receipts: ",
                 [&] { journal(log.updateRecords, session->loadUpdateReceipts()); });
            read("Could not load routing receipts: ",
                 [&] { journal(log.routingRecords, session->loadRoutingReceipts()); });
            read("Could not load append receipts: ",
                 [&] { journal(log.appendRecords, session->loadAppendReceipts()); });
            read("Could not load recovery receipts: ",
                 [&] { journal(log.recoveryRecords, session->loadRecoveryReceipts()); });
            return log;
        })
        .then(this, [this, request, epoch](QFuture<OperationLog> done) {
            // Only the load started last fills the sheet.
            if (epoch != epoch_ || !opLogRequest_.isNewest(request))
                return;
            OperationLog log = done.result();
            // The size test matters: resize on a shorter list would pad it with empty operations.
            if (log.recentOps.size() > size_t(recentOpsLimit))
                log.recentOps.resize(size_t(recentOpsLimit));
            setOperationLog([&](OperationLog& current) {
                // A command that ended while the journals were read put its record in the sheet
                // already (the load started from an empty log, so whatever the sheet shows now was
                // added since). The load may have read the journal before that record was saved,
                // or while it was still pending: the record as the command left it is kept, first,
                // in place of any older copy the load read.
                const auto keepAdded = [](auto& loaded, const auto& shown) {
                    // Going backwards while prepending keeps the shown order. With C, B shown and
                    // B, A loaded, the first step replaces the loaded B and gives B, A; the second
                    // gives C, B, A.
                    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
                        const auto& record = *it;
                        // Records match by ID alone, so a loaded copy with other contents is
                        // replaced too.
                        loaded.removeIf([&](const auto& r) { return r.id == record.id; });
                        loaded.prepend(record);
                    }
                };
                keepAdded(log.updateRecords, current.updateRecords);
                keepAdded(log.routingRecords, current.routingRecords);
                keepAdded(log.appendRecords, current.appendRecords);
                keepAdded(log.recoveryRecords, current.recoveryRecords);
                keepAdded(log.attachmentRecords, current.attachmentRecords);
                keepAdded(log.coordinatedRoutingRecords, current.coordinatedRoutingRecords);
                keepAdded(log.coordinatedRecoveryRecords, current.coordinatedRecoveryRecords);
                // Must come after the merges, which still read current. Recent operations and
                // warnings are not merged; they are taken from the load as they are.
                current = std::move(log);
            });
            // Cleared after the log is in place, so whoever reacts to the end of loading finds the
            // filled log.
            setLoadingOps(false);
        });
}

} // namespace kelvo
