#include "app/sheets/OpLogSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

#include <memory>

namespace kelvo {

namespace {

OpLogSheet::Inputs opLogInputs(const RepoViewModel& vm)
{
    const RepoViewModel::OperationLog& log = vm.operationLog();
    const RepoViewModel::JournaledResults& journaled = vm.journaledResults();
    OpLogSheet::Inputs inputs;
    inputs.ops = log.recentOps;
    // An undo or restore running makes the loaded operations stale.
    inputs.isLoading = vm.isLoadingOps() || vm.undoInFlight();
    inputs.records = log.updateRecords;
    inputs.routingRecords = log.routingRecords;
    inputs.appendRecords = log.appendRecords;
    inputs.coordinatedRecoveryRecords = log.coordinatedRecoveryRecords;
    inputs.coordinatedRecoveryResult = journaled.coordinatedRecoveryRecord;
    inputs.coordinatedRecords = log.coordinatedRoutingRecords;
    inputs.attachmentRecords = log.attachmentRecords;
    inputs.recoveryRecords = log.recoveryRecords;
    inputs.recoveryResult = journaled.featureAppendRecoveryRecord;
    inputs.isMutating = vm.isMutating();
    inputs.recoveryErrorSource = vm.recoveryErrorSource();
    if (inputs.recoveryErrorSource)
        inputs.recoveryError = vm.recoveryError(*inputs.recoveryErrorSource);
    inputs.warnings = log.warnings;
    if (vm.undoError())
        inputs.warnings.append(*vm.undoError());
    return inputs;
}

} // namespace

// The operation log, while the window's flag asks for it. A restore chosen in it is confirmed by
// the window's alert first; when a restore or undo ends, refused or not, the log is read again, so
// that it never offers operations of a state the repository has left. So too when a command run
// from it (a recovery) ends: its receipt is judged against the operation that command made, which
// the list read before it does not hold.
void attachOperationLogModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    auto restoring = std::make_shared<bool>(false);
    auto mutating = std::make_shared<bool>(false);
    RepoModals::Modal modal;
    modal.key = [vm]() -> std::optional<QString> {
        if (vm->showOpLogInspector())
            return QStringLiteral("operationLog");
        return std::nullopt;
    };
    modal.build = [vm, &modals, restoring, mutating](QWidget* parent) -> QDialog* {
        *restoring = vm->undoInFlight();
        *mutating = vm->isMutating();
        OpLogSheet::Callbacks callbacks;
        callbacks.onExecuteCoordinatedRecovery = [vm](const auto& plan, const auto& source) {
            vm->executeApprovedCoordinatedRecovery(plan, source);
        };
        callbacks.onInspectCoordinated = [vm](const auto& record) { return vm->inspectCoordinatedRouting(record); };
        callbacks.onPlanCoordinatedRecovery = [vm](const auto& record) { return vm->planCoordinatedRecovery(record); };
        callbacks.onExecuteRecovery = [vm](const auto& plan, const auto& source) {
            vm->executeApprovedAppendRecovery(plan, source);
        };
        callbacks.onInspectAppend = [vm](const auto& record) { return vm->inspectFeatureAppend(record); };
        callbacks.onPlanAppendRecovery = [vm](const auto& record) { return vm->planFeatureAppendRecovery(record); };
        callbacks.onRefresh = [vm] { vm->loadRecentOps(); };
        callbacks.onRestore = [&modals](const JJOp& op, const QString& expected) { modals.restore(op, expected); };
        return new OpLogSheet(opLogInputs(*vm), std::move(callbacks), parent);
    };
    modal.closed = [vm] { vm->setShowOpLogInspector(false); };
    modal.refresh = [vm, restoring, mutating](QDialog* dialog) {
        const bool nowRestoring = vm->undoInFlight();
        const bool nowMutating = vm->isMutating();
        const bool ended = (*restoring && !nowRestoring) || (*mutating && !nowMutating);
        *restoring = nowRestoring;
        *mutating = nowMutating;
        static_cast<OpLogSheet*>(dialog)->setInputs(opLogInputs(*vm));
        if (ended)
            vm->loadRecentOps();
    };
    modals.attach(RepoModals::Slot::operationLog, std::move(modal));
}

} // namespace kelvo
