/*
 * Takes an approved plan through one jj command and turns the outcome into a receipt.
 * runSingleCommand drives the order: admission, pending record, command, verification, final
 * record; the operation ID that admitFreshPlan returns is checked once more just before the
 * command. RecordedRewrites lets a fresh-plan check accept commits that only a recording rewrote;
 * its pair calls fill the ID map and mismatch flag that onlyRecorded reads, so they come first.
 * VisibleChanges and ConflictsBefore serve verification: one reads the planned changes at the
 * resulting operation, the other leaves out conflicts that were there before.
 */
#include "ZUVer/journal/JournaledExecution.h"

#include "ZUVer/gate/CancellationError.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/PersistenceError.h"

#include <algorithm>

namespace kelvo::journaled {

void checkCancellation(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

QString describe(const std::exception_ptr& error)
{
    // An exception_ptr shows its type only when rethrown, so `error` must not be null. The first
    // matching handler wins: the specific types have to stand before std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const JJError& e) {
        return e.message();
    } catch (const PersistenceError& e) {
        return e.message();
    } catch (const JsonDecodeFailure& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

std::optional<QString> tryCurrentOperationID(const JJClient& client)
{
    try {
        return client.currentOperationID();
    } catch (...) {
        // Callers ask after the command has run, when a failed read must not keep the receipt from
        // being written.
        return std::nullopt;
    }
}

QList<ConflictedWorkingCopy> conflictedWorkingCopies(const JJClient& client, const QStringList& conflictedChangeIDs,
                                                     const std::optional<QString>& operation)
{
    QList<ConflictedWorkingCopy> copies;
    if (conflictedChangeIDs.isEmpty())
        return copies;
    std::vector<JJWorkspace> workspaces;
    try {
        workspaces = client.workspaces(operation);
    } catch (...) {
        return copies;
    }
    std::sort(workspaces.begin(), workspaces.end(),
              [](const JJWorkspace& a, const JJWorkspace& b) { return a.name < b.name; });
    for (const JJWorkspace& workspace : workspaces) {
        // Matched by change ID, which stays the same when a commit is rewritten. Two workspaces on
        // the same conflicted change both get an entry.
        if (!conflictedChangeIDs.contains(workspace.changeID))
            continue;
        ConflictedWorkingCopy copy{workspace.name, {}};
        try {
            copy.paths = client.conflictedPaths(workspace.commitID,
                                                QStringLiteral("receipt/conflictedPaths workspace=") + workspace.name);
        } catch (...) {
            // The workspace is named all the same.
        }
        copies.append(copy);
    }
    return copies;
}

bool onlyRecordingsSince(const JJClient& client, const QString& since)
{
    // Generous: an editor that saves often, with something running jj in its workspace each time,
    // leaves one recording per save.
    constexpr qint64 limit = 1000;
    const std::optional<std::vector<JJClient::MarkedOperation>> after =
        client.operationsSince(since, {}, limit, QStringLiteral("admit/recordingsSince"));
    // all_of is true for an empty list, hence the separate test. Two recordings after `since` give
    // true; a recording and a describe give false, and so does a `since` that was not reached
    // within the limit.
    return after && !after->empty()
           && std::all_of(after->begin(), after->end(), [](const JJClient::MarkedOperation& op) { return op.snapshot; });
}

QString admitFreshPlan(const JJClient& client, const JournaledPlanScope& scope, const JournaledOperationTexts& texts,
                       const FreshPlanCheck& freshPlan, const std::stop_token& stop)
{
    checkCancellation(stop);
    // Checked before anything is recorded, so that a repository or workspace other than the plan's
    // gets no snapshot operation from this run.
    if (JJRepoDetector::sharedRepositoryPath(client.repositoryPath()) != scope.repositoryID
        || resolvedWorkspaceRoot(client.repositoryPath()) != scope.workspaceRoot)
        throw JJError::unsafeOperation(texts.identityRefusal);
    // Another workspace whose working-copy commit the plan rewrites must have its edits recorded
    // first: otherwise they end up in a divergent copy, off that workspace's disk.
    recordWorkingCopies(client, texts.snapshotReason, scope.affectedWorkspaceNames);
    // Read after the recordings above, which count as a move themselves. With a plan made at A and
    // typed files just recorded as B, `moved` is true and the run goes on, because only a
    // recording followed A.
    const bool moved = client.currentOperationID() != scope.operationID;
    if (moved && !onlyRecordingsSince(client, scope.operationID))
        throw JJError::unsafeOperation(texts.expiryRefusal);
    const std::optional<QString> fresh = freshPlan();
    if (!fresh)
        throw JJError::unsafeOperation(moved ? texts.expiryRefusal : texts.scopeRefusal);
    // Planning again records the working copies again: whatever came in meanwhile must be
    // recordings too.
    if (*fresh != scope.operationID && !onlyRecordingsSince(client, scope.operationID))
        throw JJError::unsafeOperation(texts.expiryRefusal);
    // The last chance to stop before the caller stores a pending record.
    checkCancellation(stop);
    return *fresh;
}

QString admit(const JJClient& client, const JournaledPlanScope& scope, const JournaledOperationTexts& texts,
              const std::function<bool()>& freshPlanMatches, const std::stop_token& stop)
{
    // Such a plan names the operation it was made at: only the previewed operation matches.
    return admitFreshPlan(client, scope, texts, FreshPlanCheck([&]() -> std::optional<QString> {
                              // The cheap comparison comes first, so the plan is not made again
                              // once the operation differs. A recording that admitFreshPlan would
                              // let through ends here as no plan, and is refused there with the
                              // expiry text because `moved` is set.
                              if (client.currentOperationID() != scope.operationID || !freshPlanMatches())
                                  return std::nullopt;
                              return scope.operationID;
                          }), stop);
}

QString finalSaveWarning(const QString& finalSaveText, const std::exception_ptr& error, const QString& ending)
{
    return finalSaveText + describe(error) + ending;
}

LocalStackUpdateReceipt runSingleCommand(const JJClient& client, const SingleCommand& operation,
                                         const std::function<void()>& savePending,
                                         const std::function<LocalStackUpdateReceipt(const LocalStackUpdateReceipt&)>& saveFinal,
                                         const std::stop_token& stop)
{
    const JournaledOperationTexts& texts = operation.texts;
    const QString admitted = admitFreshPlan(client, operation.scope, texts, operation.freshPlan, stop);
    savePending();

    // From here on nothing is thrown: the receipt tells what happened.
    LocalStackUpdateReceipt receipt;
    // The admitted operation, not the previewed one: recordings may have come in between, and the
    // command starts from the later state.
    receipt.beforeOperationID = admitted;
    receipt.affectedWorkspaceNames = operation.scope.affectedWorkspaceNames;
    try {
        checkCancellation(stop);
        // Another jj command may have run while the pending record was being saved. The refusal
        // lands in commandError, the command is skipped, and the steps after it still run.
        if (client.currentOperationID() != admitted)
            throw JJError::unsafeOperation(texts.staleAfterSaveText);
        if (operation.checkCancellationBeforeCommand)
            checkCancellation(stop);
        // An unset function would throw if called, so it is tested first. No arguments means no
        // command and no error; verification follows either way.
        if (const std::optional<QStringList> command = operation.commandArguments ? operation.commandArguments() : std::nullopt)
            client.runPlannedRewrite(*command, operation.commandReason);
    } catch (...) {
        receipt.commandError = describe(std::current_exception());
    }

    // Read after a failed command too, since the verification below looks at whatever state the
    // run left.
    receipt.afterOperationID = tryCurrentOperationID(client);

    // Declared outside the try so that warnings and conflicts found before a failing read are
    // kept.
    VerificationFindings findings;
    try {
        if (!receipt.afterOperationID)
            throw JJError::unsafeOperation(texts.unavailableText);
        operation.verify(*receipt.afterOperationID, findings);
        // A different operation now means that the findings describe a state that is no longer the
        // newest.
        if (client.currentOperationID() != *receipt.afterOperationID)
            findings.warnings << texts.changedDuringVerificationText;
    } catch (...) {
        findings.warnings << texts.verificationPrefix + describe(std::current_exception());
    }
    // Called outside the try blocks, so the callback must not throw if the final record is to be
    // saved.
    if (operation.concludeVerification)
        operation.concludeVerification(findings);
    receipt.verificationWarnings = findings.warnings;
    receipt.conflictedChangeIDs = findings.conflictedChangeIDs;
    receipt.conflictedWorkingCopies =
        conflictedWorkingCopies(client, receipt.conflictedChangeIDs, receipt.afterOperationID);
    return saveFinal(receipt);
}

} // namespace kelvo::journaled

namespace kelvo {

VisibleChanges::VisibleChanges(const JJClient& client, const std::vector<JJCommit>& planned, const QString& operation)
{
    QStringList terms;
    for (const JJCommit& c : planned)
        terms << QStringLiteral("change_id(") + c.changeID + u')';
    // For changes k and m this asks for (change_id(k) | change_id(m)) & ::visible_heads().
    // `planned` must hold at least one commit, or the parentheses stay empty.
    commits_ = client.log(u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"),
                          QStringLiteral("log"), operation);
    // Positions rather than pointers, so the index still fits after the object is copied. A
    // divergent change collects several positions, a missing one has no entry.
    for (size_t i = 0; i < commits_.size(); ++i)
        byChange_[commits_[i].changeID].push_back(i);
}

ConflictsBefore::ConflictsBefore(const std::vector<JJCommit>& planned)
{
    for (const JJCommit& c : planned)
        add(c);
}

void ConflictsBefore::add(const JJCommit& planned)
{
    // Entries are only added: a change once seen in conflict stays excluded, even if a later call
    // passes it without one.
    if (planned.conflict)
        changeIDs_.insert(planned.changeID);
}

QStringList VisibleChanges::conflictsMadeByRun(const ConflictsBefore& before) const
{
    QStringList changeIDs;
    // Goes by commit, so a divergent change is listed once for each of its conflicted commits.
    for (const JJCommit& c : commits_)
        if (before.madeByRun(c))
            changeIDs << c.changeID;
    return changeIDs;
}

const JJCommit* VisibleChanges::unique(const QString& changeID) const
{
    const auto it = byChange_.find(changeID);
    // The pointer leads into commits_ and is good only as long as this object lives.
    return it != byChange_.end() && it->second.size() == 1 ? &commits_[it->second.front()] : nullptr;
}

RecordedRewrites::RecordedRewrites(const std::vector<JJWorkspace>& workingCopies)
{
    for (const JJWorkspace& ws : workingCopies)
        workingCopies_.insert(ws.commitID);
}

bool RecordedRewrites::pair(const std::vector<JJCommit>& approved, const std::vector<JJCommit>& fresh, bool ordered)
{
    // Compares just the common length; the size check below catches a longer list.
    for (size_t i = 0; ordered && i < approved.size() && i < fresh.size(); ++i)
        if (approved[i].changeID != fresh[i].changeID)
            mismatched_ = true;
    std::map<QString, const JJCommit*> freshByChange;
    // A change that occurs twice in the fresh list cannot be paired one to one.
    for (const JJCommit& c : fresh)
        if (!freshByChange.emplace(c.changeID, &c).second)
            mismatched_ = true;
    if (approved.size() != fresh.size())
        mismatched_ = true;
    for (const JJCommit& a : approved) {
        const auto f = freshByChange.find(a.changeID);
        if (f == freshByChange.end()) {
            mismatched_ = true;
            continue;
        }
        // emplace keeps the first pairing. A commit that sits in several lists must get the same
        // fresh commit in each: x paired with y in one and with z in another is a mismatch.
        const auto known = freshIDs_.emplace(a.commitID, f->second->commitID);
        if (known.first->second != f->second->commitID)
            mismatched_ = true;
        // Stored by value, because the overload for single commits passes temporary lists.
        pairs_.emplace_back(a, *f->second);
    }
    // The flag is shared by all pair calls, so this is also false when an earlier list did not
    // match.
    return !mismatched_;
}

bool RecordedRewrites::pair(const std::vector<JJWorkspace>& approved, const std::vector<JJWorkspace>& fresh)
{
    if (approved.size() != fresh.size())
        mismatched_ = true;
    for (size_t i = 0; i < approved.size() && i < fresh.size(); ++i) {
        const JJWorkspace& a = approved[i];
        const JJWorkspace& f = fresh[i];
        // Needs the commit lists paired first. If a recording turned c1 into c2 and c1 was not
        // paired, freshID gives c1 back and the workspace counts as mismatched. Workspaces are
        // compared by position, so both lists need the same order.
        const QString expected = freshID(a.commitID);
        if (a.name != f.name || a.root != f.root || a.changeID != f.changeID || f.commitID != expected)
            mismatched_ = true;
    }
    return !mismatched_;
}

bool RecordedRewrites::sameUpToRewrites(const JJCommit& a, const JJCommit& f) const
{
    const auto names = [](const QList<JJCommitRef>& refs) {
        QStringList out;
        for (const JJCommitRef& r : refs)
            out << r.id();
        return out;
    };
    // jj moves an undescribed working copy's author time along with each recording.
    if (a.description != f.description || a.author.name != f.author.name || a.author.email != f.author.email || a.immutable != f.immutable
        || a.workingCopy != f.workingCopy || names(a.localBookmarks) != names(f.localBookmarks)
        || names(a.remoteBookmarks) != names(f.remoteBookmarks) || a.parents.size() != f.parents.size())
        return false;
    bool standsOnRewrite = false;
    // Say working copy w1 was recorded as w2, and its child c1 became c2. The parent w1 is
    // expected as w2, which c2 has, so c1 stands on a rewrite. Parents must match in order.
    for (qsizetype i = 0; i < a.parents.size(); ++i) {
        const QString expected = freshID(a.parents[i]);
        if (f.parents[i] != expected)
            return false;
        standsOnRewrite = standsOnRewrite || expected != a.parents[i];
    }
    // A new commit ID needs a cause: the commit was a working copy itself, or one of its parents
    // was rewritten. Otherwise something other than a recording changed it.
    return workingCopies_.count(a.commitID) || standsOnRewrite;
}

QString RecordedRewrites::freshID(const QString& approvedID) const
{
    const auto known = freshIDs_.find(approvedID);
    // An unpaired commit looks the same as an unchanged one; callers cannot tell them apart here.
    return known == freshIDs_.end() ? approvedID : known->second;
}

QStringList RecordedRewrites::freshIDs(const QStringList& approvedIDs) const
{
    QStringList ids;
    for (const QString& id : approvedIDs)
        ids << freshID(id);
    return ids;
}

bool RecordedRewrites::onlyRecorded() const
{
    if (mismatched_)
        return false;
    // Left until all lists are paired, since a commit's parent may come in a later list. A pair
    // with equal commit IDs but any other difference fails: the second branch asks for a new ID.
    // With nothing paired and no mismatch the answer is true.
    return std::all_of(pairs_.begin(), pairs_.end(), [this](const auto& p) {
        return p.first == p.second || (p.first.commitID != p.second.commitID && sameUpToRewrites(p.first, p.second));
    });
}

} // namespace kelvo
