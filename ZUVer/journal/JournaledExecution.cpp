#include "ZUVer/journal/JournaledExecution.h"

#include "ZUVer/gate/CancellationError.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/PersistenceError.h"

namespace kelvo::journaled {

void checkCancellation(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

QString describe(const std::exception_ptr& error)
{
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
        return std::nullopt;
    }
}

void admit(const JJClient& client, const JournaledPlanScope& scope, const JournaledOperationTexts& texts,
           const std::function<bool()>& freshPlanMatches, const std::stop_token& stop)
{
    checkCancellation(stop);
    if (JJRepoDetector::sharedRepositoryPath(client.repositoryPath()) != scope.repositoryID
        || resolvedWorkspaceRoot(client.repositoryPath()) != scope.workspaceRoot)
        throw JJError::unsafeOperation(texts.identityRefusal);
    // Another workspace whose working-copy commit the plan rewrites must have its edits recorded
    // first: otherwise they end up in a divergent copy, off that workspace's disk.
    recordWorkingCopies(client, texts.snapshotReason, scope.affectedWorkspaceNames);
    if (client.currentOperationID() != scope.operationID)
        throw JJError::unsafeOperation(texts.expiryRefusal);
    if (!freshPlanMatches())
        throw JJError::unsafeOperation(texts.scopeRefusal);
    checkCancellation(stop);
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
    admit(client, operation.scope, texts, operation.freshPlanMatches, stop);
    savePending();

    // From here on nothing is thrown: the receipt tells what happened.
    LocalStackUpdateReceipt receipt;
    receipt.beforeOperationID = operation.scope.operationID;
    receipt.affectedWorkspaceNames = operation.scope.affectedWorkspaceNames;
    try {
        checkCancellation(stop);
        if (client.currentOperationID() != operation.scope.operationID)
            throw JJError::unsafeOperation(texts.staleAfterSaveText);
        if (operation.checkCancellationBeforeCommand)
            checkCancellation(stop);
        if (operation.commandArguments)
            client.runPlannedRewrite(*operation.commandArguments, operation.commandReason);
    } catch (...) {
        receipt.commandError = describe(std::current_exception());
    }

    receipt.afterOperationID = tryCurrentOperationID(client);

    VerificationFindings findings;
    try {
        if (!receipt.afterOperationID)
            throw JJError::unsafeOperation(texts.unavailableText);
        operation.verify(*receipt.afterOperationID, findings);
        if (client.currentOperationID() != *receipt.afterOperationID)
            findings.warnings << texts.changedDuringVerificationText;
    } catch (...) {
        findings.warnings << texts.verificationPrefix + describe(std::current_exception());
    }
    if (operation.concludeVerification)
        operation.concludeVerification(findings);
    receipt.verificationWarnings = findings.warnings;
    receipt.conflictedChangeIDs = findings.conflictedChangeIDs;
    return saveFinal(receipt);
}

} // namespace kelvo::journaled

namespace kelvo {

VisibleChanges::VisibleChanges(const JJClient& client, const std::vector<JJCommit>& planned, const QString& operation)
{
    QStringList terms;
    for (const JJCommit& c : planned)
        terms << QStringLiteral("change_id(") + c.changeID + u')';
    commits_ = client.log(u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"),
                          QStringLiteral("log"), operation);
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
    if (planned.conflict)
        changeIDs_.insert(planned.changeID);
}

QStringList VisibleChanges::conflictsMadeByRun(const ConflictsBefore& before) const
{
    QStringList changeIDs;
    for (const JJCommit& c : commits_)
        if (before.madeByRun(c))
            changeIDs << c.changeID;
    return changeIDs;
}

const JJCommit* VisibleChanges::unique(const QString& changeID) const
{
    const auto it = byChange_.find(changeID);
    return it != byChange_.end() && it->second.size() == 1 ? &commits_[it->second.front()] : nullptr;
}

} // namespace kelvo
