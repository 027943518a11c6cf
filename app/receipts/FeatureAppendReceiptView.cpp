/*
 * Shows one append record in a column, with a slot for its recovery receipt and a panel for the
 * recovery actions. Changes to the record or the current operation ID pass through refreshRecord,
 * which rebuilds the text, decides from the record whether recovery is offered at all, and then
 * calls refreshRecovery for the nested receipt. A recovery result enters separately, and actions_
 * is told of it before the nested receipt is refreshed. The panel is driven by actions_, which
 * asks this widget for the record through a callback.
 */
#include "app/receipts/FeatureAppendReceiptView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

FeatureAppendReceiptView::FeatureAppendReceiptView(const Record& record,
                                                   const std::optional<QString>& currentOperationID, QWidget* parent)
    : QWidget(parent), record_(record), currentOperationID_(currentOperationID)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    recordView_ = new ReceiptItemsView(this);
    column->addWidget(recordView_);
    // Stays in the column even without a recovery receipt, so that one added later lands directly
    // below the record's text.
    recoverySlot_ = new QWidget(this);
    auto* slotLayout = new QVBoxLayout(recoverySlot_);
    slotLayout->setContentsMargins(12, 4, 0, 4);
    column->addWidget(recoverySlot_);
    mutationError_ = ReceiptItemsView::makeLabel(ReceiptLine{{}, ReceiptLine::Tone::error}, this);
    mutationError_->hide();
    column->addWidget(mutationError_);
    panel_ = new RecoveryActionsPanel({receiptItems::tr("Preview Bookmark Recovery"), receiptItems::tr("Recover Bookmark…"),
                                       receiptTexts::appendRecoveryAlertTitle(), receiptItems::tr("Advance Bookmark")},
                                      this);
    column->addWidget(panel_);
    closingNote_ = ReceiptItemsView::makeLabel(
        ReceiptLine{receiptTexts::featureAppendClosingNote(), ReceiptLine::Tone::secondary}, this);
    column->addWidget(closingNote_);
    column->addStretch(1);
    actions_ = std::make_unique<Actions>(
        panel_,
        Actions::Texts{[](const FeatureAppendRecoveryPlan& plan) { return receiptTexts::appendRecoveryPreview(plan); },
                       [](const FeatureAppendInspection& inspection) { return receiptTexts::appendInspection(inspection); },
                       [](const FeatureAppendRecoveryPlan& plan) { return receiptTexts::appendRecoveryAlertMessage(plan); }},
        [this] { return record_; });
    // Needs the panel, the closing note and the slot to exist already. With no recovery result
    // yet, it also hides the slot.
    refreshRecord();
    actions_->render();
}

// The actions_ member is destroyed before the base class deletes the child widgets, so the panel
// it was given outlives it.
FeatureAppendReceiptView::~FeatureAppendReceiptView() = default;

void FeatureAppendReceiptView::setFunctions(Actions::Inspect inspect, Actions::PlanRecovery plan,
                                            Actions::Execute execute)
{
    actions_->setFunctions(std::move(inspect), std::move(plan), std::move(execute));
}

void FeatureAppendReceiptView::setRecord(const Record& record)
{
    // An equal record returns early, so setting the same one again rebuilds nothing.
    if (record == record_)
        return;
    record_ = record;
    refreshRecord();
}

void FeatureAppendReceiptView::setCurrentOperationID(const std::optional<QString>& currentOperationID)
{
    if (currentOperationID == currentOperationID_)
        return;
    currentOperationID_ = currentOperationID;
    refreshRecord();
}

void FeatureAppendReceiptView::setMutating(bool isMutating)
{
    actions_->setMutating(isMutating);
}

void FeatureAppendReceiptView::setRecoveryResult(const std::optional<RecoveryRecord>& result)
{
    // Compares identity, not contents: a result with the same ID but changed contents updates the
    // nested receipt without telling actions_. A result belonging to another record still counts
    // as a change here, since ownership is tested only in refreshRecovery.
    const std::optional<QUuid> before = recoveryResult_ ? std::optional(recoveryResult_->id) : std::nullopt;
    const std::optional<QUuid> after = result ? std::optional(result->id) : std::nullopt;
    recoveryResult_ = result;
    if (before != after)
        actions_->recoveryResultChanged();
    refreshRecovery();
}

void FeatureAppendReceiptView::setMutationError(const std::optional<QString>& error)
{
    mutationError_->setText(error.value_or(QString()));
    mutationError_->setVisible(error.has_value());
}

void FeatureAppendReceiptView::refreshRecord()
{
    recordView_->setItems(receiptTexts::featureAppendRecord(record_, currentOperationID_));
    // A run that completed and was verified has nothing to recover: the read-only inspection stays,
    // the bookmark recovery and the advice for a half-done run do not.
    const bool completed = receiptTexts::featureAppendCompleted(record_);
    // Set in both directions on each refresh, so replacing a completed record with an uncompleted
    // one brings the button and the note back.
    panel_->previewButton()->setVisible(!completed);
    closingNote_->setVisible(!completed);
    refreshRecovery();
}

void FeatureAppendReceiptView::refreshRecovery()
{
    // Only this record's own recovery: a result of another append shows nothing here.
    const bool belongs = recoveryResult_ && recoveryResult_->plan.sourceRecordID == record_.id;
    if (!belongs) {
        // The widget's destructor also takes it out of the slot's layout. Clearing the pointer
        // lets a later matching result create a fresh view.
        delete recoveryView_;
        recoveryView_ = nullptr;
    } else if (!recoveryView_) {
        recoveryView_ = new FeatureAppendRecoveryReceiptView(*recoveryResult_, currentOperationID_, recoverySlot_);
        recoverySlot_->layout()->addWidget(recoveryView_);
    } else {
        // Each of these two calls rebuilds the items; after the second, they reflect both the new
        // record and the current ID.
        recoveryView_->setRecord(*recoveryResult_);
        recoveryView_->setCurrentOperationID(currentOperationID_);
    }
    recoverySlot_->setVisible(belongs);
}

} // namespace kelvo
