/*
 * Connects two kinds of receipt view to the view model in both directions. Calls from a view go
 * out through function objects that hold the model weakly, and the model's state comes back
 * through a sync lambda that runs once at binding and again on three model signals. The last
 * functions feed a view the repository's current operation, at once and on each repoStateChanged.
 * Every connection has the view as its context object, so it ends when either side is destroyed.
 */
#include "app/receipts/ReceiptBindings.h"

#include "app/receipts/CoordinatedRoutingReceiptView.h"
#include "app/receipts/FeatureAppendReceiptView.h"
#include "app/viewmodel/RepoViewModel.h"

#include "feature/session/RepoPreview.h"

#include "ZUVer/records/JJError.h"

#include <QPointer>

namespace kelvo {

namespace {

// The future is already finished with an exception, so a view that asks after the model is gone
// gets its answer through the future's error path.
template <typename Result> QFuture<Result> noModel()
{
    return QtFuture::makeExceptionalFuture<Result>(
        std::make_exception_ptr(JJError::unsafeOperation(QStringLiteral("No repository is open."))));
}

} // namespace

void bindReceiptToViewModel(CoordinatedRoutingReceiptView* view, RepoViewModel* model)
{
    using Record = CoordinatedRoutingReceiptView::Record;
    // The view may hold these functions longer than the model lives. The QPointer turns null when
    // the model is destroyed, and each lambda tests it at the time of the call.
    QPointer<RepoViewModel> guarded(model);
    view->setFunctions(
        [guarded](const Record& record) {
            return guarded ? guarded->inspectCoordinatedRouting(record) : noModel<CoordinatedRoutingInspection>();
        },
        [guarded](const Record& record) {
            return guarded ? guarded->planCoordinatedRecovery(record) : noModel<CoordinatedRoutingRecoveryPlan>();
        },
        [guarded](const CoordinatedRoutingRecoveryPlan& plan, const Record& source) {
            if (guarded)
                guarded->executeApprovedCoordinatedRecovery(plan, source);
        });
    const auto sync = [view, model] {
        view->setMutating(model->isMutating());
        view->setRecoveryResult(model->journaledResults().coordinatedRecoveryRecord);
        view->setMutationError(model->recoveryError(view->record().id));
    };
    // Connecting does not replay the present state, so this first call is what shows a recovery
    // that was already running or finished.
    sync();
    QObject::connect(model, &RepoViewModel::isMutatingChanged, view, sync);
    QObject::connect(model, &RepoViewModel::journaledResultsChanged, view, sync);
    QObject::connect(model, &RepoViewModel::recoveryErrorChanged, view, sync);
}

void bindReceiptToViewModel(FeatureAppendReceiptView* view, RepoViewModel* model)
{
    using Record = FeatureAppendReceiptView::Record;
    QPointer<RepoViewModel> guarded(model);
    view->setFunctions(
        [guarded](const Record& record) {
            return guarded ? guarded->inspectFeatureAppend(record) : noModel<FeatureAppendInspection>();
        },
        [guarded](const Record& record) {
            return guarded ? guarded->planFeatureAppendRecovery(record) : noModel<FeatureAppendRecoveryPlan>();
        },
        [guarded](const FeatureAppendRecoveryPlan& plan, const Record& source) {
            if (guarded)
                guarded->executeApprovedAppendRecovery(plan, source);
        });
    const auto sync = [view, model] {
        view->setMutating(model->isMutating());
        view->setRecoveryResult(model->journaledResults().featureAppendRecoveryRecord);
        // The id is read on each sync, not captured at binding, so the error looked up belongs to
        // the record the view holds at that moment.
        view->setMutationError(model->recoveryError(view->record().id));
    };
    sync();
    QObject::connect(model, &RepoViewModel::isMutatingChanged, view, sync);
    QObject::connect(model, &RepoViewModel::journaledResultsChanged, view, sync);
    QObject::connect(model, &RepoViewModel::recoveryErrorChanged, view, sync);
}

std::optional<QString> currentOperationOf(const RepoViewModel& model)
{
    return model.repoRoot() ? RepoPreview::currentOperation(*model.repoRoot()) : std::nullopt;
}

void followCurrentOperation(QObject* view, RepoViewModel* model,
                            const std::function<void(const std::optional<QString>&)>& apply)
{
    apply(currentOperationOf(*model));
    // The lambda keeps its own copy of apply, because the caller's reference may be gone by the
    // time the signal arrives.
    QObject::connect(model, &RepoViewModel::repoStateChanged, view,
                     [model, apply] { apply(currentOperationOf(*model)); });
}

} // namespace kelvo
