#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace kelvo {

class CoordinatedRoutingReceiptView;
class FeatureAppendReceiptView;
class RepoViewModel;

// Binds a receipt view shown by a window's sheet to that window's view model: its actions call
// the view model's inspection, recovery planning and approved execution, and the recovery record,
// the running mark and the error of a recovery of the view's own record follow the view model's.
void bindReceiptToViewModel(CoordinatedRoutingReceiptView* view, RepoViewModel* model);
void bindReceiptToViewModel(FeatureAppendReceiptView* view, RepoViewModel* model);

// The operation the window's repository is at now, read from its store without running jj; none
// without a repository. A receipt shown right after its run is judged against it, so that a
// verified run does not call its own resulting operation unavailable.
std::optional<QString> currentOperationOf(const RepoViewModel& model);
// Judges a receipt view (anything with setCurrentOperationID) against that operation now, and
// again whenever the window reads a new state while the view is shown.
void followCurrentOperation(QObject* view, RepoViewModel* model,
                            const std::function<void(const std::optional<QString>&)>& apply);
template <typename View>
void followCurrentOperation(View* view, RepoViewModel* model)
{
    followCurrentOperation(view, model, [view](const std::optional<QString>& id) { view->setCurrentOperationID(id); });
}

} // namespace kelvo
