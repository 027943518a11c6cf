#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/persistence/OperationJournal.h"
#include "ZUVer/persistence/OperationRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace kelvo {

// The frame that every journaled history operation follows: admission (identity, working-copy
// snapshots, operation check, a fresh plan equal to the approved one), a pending record saved
// before the first mutation, then no thrown error: the mutation's failure becomes the receipt's
// command error, deviations found at the resulting operation become warnings, and the final
// record is saved last. Operations give their texts and their command and verification; those of
// several steps use the same admission, journal run and final save around their own steps.

// The sentences and labels of one operation.
struct JournaledOperationTexts {
    QString identityRefusal;
    QString snapshotReason;
    QString expiryRefusal;
    QString scopeRefusal;
    QString staleAfterSaveText;
    QString unavailableText;
    QString verificationPrefix;
    QString changedDuringVerificationText;
    QString finalSaveText; // followed by the error's description and ". Inspect the operation log before retrying."
};

// What the frame reads of a plan.
struct JournaledPlanScope {
    QString repositoryID;
    QString workspaceRoot;
    QString operationID;
    QStringList affectedWorkspaceNames;
};

// What a verification found: warnings in the order found, and the changes left in conflict.
struct VerificationFindings {
    QStringList warnings;
    QStringList conflictedChangeIDs;
};

// A conflict of the run's making: `now` is in conflict and its change was not when the plan read
// it. A change that was conflicted before the run is no conflict of the run's: it neither stops a
// run nor is reported as what the run did (the previews name the conflicts that exist).
class ConflictsBefore {
public:
    explicit ConflictsBefore(const std::vector<JJCommit>& planned);
    void add(const JJCommit& planned);
    bool madeByRun(const JJCommit& now) const { return now.conflict && !changeIDs_.count(now.changeID); }

private:
    std::set<QString> changeIDs_;
};

// The commits that stand for the `planned` changes at `operation`, grouped by change ID, so that a
// verification tells a change rewritten once from one that is missing or became divergent.
class VisibleChanges {
public:
    VisibleChanges(const JJClient& client, const std::vector<JJCommit>& planned, const QString& operation);
    const std::vector<JJCommit>& commits() const { return commits_; }
    // The one visible commit of `changeID`; nothing when it is missing or divergent.
    const JJCommit* unique(const QString& changeID) const;
    // The change IDs of the visible commits in a conflict of the run's making, in jj's order.
    QStringList conflictsMadeByRun(const ConflictsBefore& before) const;

private:
    std::vector<JJCommit> commits_;
    std::map<QString, std::vector<size_t>> byChange_;
};

// Whether a plan made again after jj recorded typed files moves the same commits as the approved
// plan. A recording rewrites a workspace's working-copy commit (and rebases what stands on it):
// the same change then has a new commit ID and new files, nothing else. Each list of the two plans
// is paired by change ID; a pair is the same commit, or the rewrite of a commit that was a working
// copy at the approved operation or stood on such a rewrite, with the same description, author,
// bookmarks and parents up to those rewrites.
// Every plan made again this way is run as made again: its commit IDs are the visible ones.
class RecordedRewrites {
public:
    // `workingCopies`: the commit of every workspace's working copy at the approved operation.
    explicit RecordedRewrites(const std::vector<JJWorkspace>& workingCopies);
    // Pairs one list of the approved plan with the same list of the fresh plan: false when they
    // hold different changes (or one change twice). Unless `ordered`, the order of the lists does
    // not matter: plans sort some of them by commit ID, which a recording changes.
    bool pair(const std::vector<JJCommit>& approved, const std::vector<JJCommit>& fresh, bool ordered = false);
    bool pair(const JJCommit& approved, const JJCommit& fresh) { return pair(std::vector{approved}, std::vector{fresh}); }
    // The same workspaces on the same changes, their commits paired as above.
    bool pair(const std::vector<JJWorkspace>& approved, const std::vector<JJWorkspace>& fresh);
    // Once every list is paired: whether each pair is the same commit or a recording's rewrite of it.
    bool onlyRecorded() const;
    // The fresh plan's commit for an approved plan's commit ID (the same ID when it was not paired).
    QString freshID(const QString& approvedID) const;
    QStringList freshIDs(const QStringList& approvedIDs) const;

private:
    bool sameUpToRewrites(const JJCommit& approved, const JJCommit& fresh) const;

    std::set<QString> workingCopies_;
    std::vector<std::pair<JJCommit, JJCommit>> pairs_;
    std::map<QString, QString> freshIDs_; // approved commit ID -> fresh commit ID
    bool mismatched_ = false;
};

// The replaceable function that stores a record; the default one saves into the plan type's journal.
template <typename Plan> using RecordStore = std::function<void(const OperationRecord<Plan>&)>;

namespace journaled {

// Throws CancellationError when a stop was requested.
void checkCancellation(const std::stop_token& stop);

// The description of an error as a receipt states it (a JJError's own text, the platform's text
// for anything else).
QString describe(const std::exception_ptr& error);

// The current operation, or none when it cannot be read.
std::optional<QString> tryCurrentOperationID(const JJClient& client);

// The working copies whose commits are among `conflictedChangeIDs` at `operation`, each with the
// files that hold conflicts, in workspace name order. Never throws: a workspace whose files cannot
// be listed is named without them, and nothing comes back when the workspaces cannot be read.
QList<ConflictedWorkingCopy> conflictedWorkingCopies(const JJClient& client, const QStringList& conflictedChangeIDs,
                                                     const std::optional<QString>& operation);

// Whether every operation after `since`, up to the newest, is one of jj's own recordings of a
// working copy (as jj marks them in its operation store, never by their description), with
// `since` an ancestor of the newest: an editor saving files moves the operation on this way
// without changing anything a preview showed. False when `since` is the newest operation.
bool onlyRecordingsSince(const JJClient& client, const QString& since);

// The answer of a fresh plan: the operation it was made at when it moves what the approved plan
// moves, nothing when it differs.
using FreshPlanCheck = std::function<std::optional<QString>()>;

// Phase 1: cancellation, identity of repository and workspace, working-copy snapshots of this
// workspace and of every affected one, the operation check, the fresh plan (which the callback
// makes and compares with the approved plan), cancellation. The operation may have moved on since
// the preview by recordings of typed files only: then the fresh plan decides. A fresh plan that
// differs refuses with the scope text when the operation stayed, with the expiry text when it
// moved. Returns the operation the run starts from (the fresh plan's). Changes nothing but jj's
// own snapshot operations; every failure is thrown.
QString admitFreshPlan(const JJClient& client, const JournaledPlanScope& scope, const JournaledOperationTexts& texts,
                       const FreshPlanCheck& freshPlan, const std::stop_token& stop);
// For plans compared as a whole, their operation included: refused as expired once any operation
// came in since the preview, a recording too.
QString admit(const JJClient& client, const JournaledPlanScope& scope, const JournaledOperationTexts& texts,
              const std::function<bool()>& freshPlanMatches, const std::stop_token& stop);

// One operation that runs a single jj command (or none when `commandArguments` is absent).
struct SingleCommand {
    JournaledOperationTexts texts;
    JournaledPlanScope scope;
    FreshPlanCheck freshPlan;
    bool checkCancellationBeforeCommand = true;
    // The command, read once the run is admitted (a fresh plan may have replaced the approved one).
    std::function<std::optional<QStringList>()> commandArguments;
    QString commandReason;
    // Reads at the resulting operation and adds to the findings; a failed read throws.
    std::function<void(const QString& resultingOperation, VerificationFindings& findings)> verify;
    // Optional: runs last, after the verification or its failure, to add what depends on all of it.
    std::function<void(VerificationFindings& findings)> concludeVerification;
};

// The whole frame for a single command; `savePending` stores the pending record, `saveFinal` the
// final one and returns the receipt to hand back (with the final-save warning when it failed).
// Throws only before the pending record is stored.
LocalStackUpdateReceipt runSingleCommand(const JJClient& client, const SingleCommand& operation,
                                         const std::function<void()>& savePending,
                                         const std::function<LocalStackUpdateReceipt(const LocalStackUpdateReceipt&)>& saveFinal,
                                         const std::stop_token& stop);

// The warning of a final record that could not be saved: the text, the error's description, the ending.
inline const QString defaultFinalSaveEnding = QStringLiteral(". Inspect the operation log before retrying.");
QString finalSaveWarning(const QString& finalSaveText, const std::exception_ptr& error,
                         const QString& ending = defaultFinalSaveEnding);

} // namespace journaled

// The record of one run: one id and start time, every save writes the whole record again to the
// same file through the record store.
template <JournaledOperationPlan Plan>
class JournalRun {
public:
    JournalRun(Plan plan, RecordStore<Plan> store)
        : pending_(OperationRecord<Plan>::pending(std::move(plan))), store_(std::move(store))
    {
    }

    const OperationRecord<Plan>& pendingRecord() const { return pending_; }

    // For operations of several steps: the final record lists the steps even when none started.
    void listStepsInFinalRecord() { listStepsInFinal_ = true; }
    const QList<OperationStep>& steps() const { return steps_; }

    // The pending record: no receipt, no steps. Throws what the store throws.
    void savePending() const { store_(pending_); }

    // Appends a started step and saves the checkpoint (throws what the store throws).
    void startStep(const QString& name, const QString& beforeOperationID)
    {
        steps_.append(OperationStep{name, beforeOperationID, std::nullopt, false});
        saveCheckpoint();
    }
    // Marks the last step done; saved at once only when asked.
    void completeStep(const QString& afterOperationID, bool save)
    {
        steps_.last().afterOperationID = afterOperationID;
        steps_.last().completed = true;
        if (save)
            saveCheckpoint();
    }

    // The final record with the receipt (and the steps, when any were recorded). When the store
    // fails, the returned record carries the final-save warning last and the file keeps the last
    // save that succeeded.
    OperationRecord<Plan> saveFinal(LocalStackUpdateReceipt receipt, const QString& finalSaveText,
                                    const QString& ending = journaled::defaultFinalSaveEnding) const
    {
        OperationRecord<Plan> record = withSteps();
        if (listStepsInFinal_ && !record.steps)
            record.steps = QList<OperationStep>{};
        record.receipt = receipt;
        try {
            store_(record);
        } catch (...) {
            record.receipt->verificationWarnings << journaled::finalSaveWarning(finalSaveText, std::current_exception(), ending);
        }
        return record;
    }

private:
    OperationRecord<Plan> withSteps() const
    {
        OperationRecord<Plan> record = pending_;
        if (!steps_.isEmpty())
            record.steps = steps_;
        return record;
    }
    void saveCheckpoint() const { store_(withSteps()); }

    OperationRecord<Plan> pending_;
    RecordStore<Plan> store_;
    QList<OperationStep> steps_;
    bool listStepsInFinal_ = false;
};

// The frame for a single command over a plan type: the pending record and the final record go
// through `persistRecord`.
template <JournaledOperationPlan Plan>
LocalStackUpdateReceipt executeJournaled(const JJClient& client, const Plan& plan,
                                         const journaled::SingleCommand& operation,
                                         const RecordStore<Plan>& persistRecord, const std::stop_token& stop)
{
    std::optional<JournalRun<Plan>> run;
    return journaled::runSingleCommand(
        client, operation,
        [&] {
            run.emplace(plan, persistRecord);
            run->savePending();
        },
        [&](const LocalStackUpdateReceipt& final) { return *run->saveFinal(final, operation.texts.finalSaveText).receipt; },
        stop);
}

namespace journaled {

// How a run of several steps ended, for its receipt.
struct RunEnding {
    QString beforeOperationID;
    // The operation the run's last recorded step left; when the repository has moved on from it,
    // `movedOnWarning` joins the warnings. None: nothing to compare.
    std::optional<QString> expectedAfterOperationID;
    QString movedOnWarning;
    std::optional<QString> commandError;
    QStringList affectedWorkspaceNames;
    QStringList warnings;
    QStringList conflictedChangeIDs;
    // The final-save warning's text and ending (see finalSaveWarning).
    QString finalSaveText;
    QString finalSaveEnding = defaultFinalSaveEnding;
};

} // namespace journaled

// The receipt of a run of several steps, with the repository's operation now, saved as the run's
// final record. Never throws.
template <JournaledOperationPlan Plan>
OperationRecord<Plan> finishRun(const JJClient& client, const JournalRun<Plan>& run, journaled::RunEnding ending)
{
    LocalStackUpdateReceipt receipt;
    receipt.beforeOperationID = ending.beforeOperationID;
    receipt.afterOperationID = journaled::tryCurrentOperationID(client);
    if (ending.expectedAfterOperationID && receipt.afterOperationID != ending.expectedAfterOperationID)
        ending.warnings << ending.movedOnWarning;
    receipt.commandError = ending.commandError;
    receipt.affectedWorkspaceNames = ending.affectedWorkspaceNames;
    receipt.verificationWarnings = ending.warnings;
    receipt.conflictedChangeIDs = ending.conflictedChangeIDs;
    receipt.conflictedWorkingCopies =
        journaled::conflictedWorkingCopies(client, receipt.conflictedChangeIDs, receipt.afterOperationID);
    return run.saveFinal(receipt, ending.finalSaveText, ending.finalSaveEnding);
}

// The default record store: saves into the plan type's journal in the repository's shared store.
// Throws what locating the store throws.
template <JournaledOperationPlan Plan> RecordStore<Plan> journalRecordStore(const JJClient& client)
{
    const OperationJournal<Plan> journal(client.repositoryPath());
    return [journal](const OperationRecord<Plan>& record) { journal.save(record); };
}

} // namespace kelvo
