#pragma once

namespace kelvo {

class CoordinatedRoutingReceiptView;
class FeatureAppendReceiptView;
class RepoViewModel;

// Binds a receipt view shown by a window's sheet to that window's view model: its actions call
// the view model's inspection, recovery planning and approved execution, and the recovery record,
// the running mark and the error of a recovery of the view's own record follow the view model's.
void bindReceiptToViewModel(CoordinatedRoutingReceiptView* view, RepoViewModel* model);
void bindReceiptToViewModel(FeatureAppendReceiptView* view, RepoViewModel* model);

} // namespace kelvo
