/*
 * Lays one routing record out as a column of widgets and keeps it in step with the state its
 * caller pushes in. A new record or current operation ID goes through refreshRecord, which
 * rewrites the texts around the recovery slot and ends in refreshRecovery, where the nested
 * recovery receipt is created, updated or removed. Inspecting, planning and executing are left to
 * actions_, which works on panel_ and gets the record through a callback. The setters rely on the
 * widgets and actions_ built by the constructor.
 */
#include "app/receipts/CoordinatedRoutingReceiptView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvo {

CoordinatedRoutingReceiptView::CoordinatedRoutingReceiptView(const Record& record,
                                                             const std::optional<QString>& currentOperationID,
                                                             QWidget* parent)
    : QWidget(parent), record_(record), currentOperationID_(currentOperationID)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    head_ = new ReceiptItemsView(this);
    column->addWidget(head_);
    // An empty slot holds the place between head and body, so a recovery receipt created later
    // appears there and not at the end of the column.
    recoverySlot_ = new QWidget(this);
    auto* slotLayout = new QVBoxLayout(recoverySlot_);
    slotLayout->setContentsMargins(12, 4, 0, 4);
    column->addWidget(recoverySlot_);
    mutationError_ = ReceiptItemsView::makeLabel(ReceiptLine{{}, ReceiptLine::Tone::error}, this);
    mutationError_->hide();
    column->addWidget(mutationError_);
    body_ = new ReceiptItemsView(this);
    column->addWidget(body_);
    panel_ = new RecoveryActionsPanel({receiptItems::tr("Preview Remaining Recovery"),
                                       receiptItems::tr("Recover Remaining Steps…"),
                                       receiptTexts::coordinatedRecoveryAlertTitle(), receiptItems::tr("Recover")},
                                      this);
    column->addWidget(panel_);
    approvedPlan_ = new DisclosureGroup(
        receiptItems::tr("Approved plan"),
        [this](QWidget* parent) {
            // Reads record_.plan when the content is built, so a group filled after setRecord
            // starts with the newer plan.
            return new CoordinatedRoutingPreviewView(record_.plan, parent, ReceiptLine::Style::caption);
        }, this);
    column->addWidget(approvedPlan_);
    column->addWidget(ReceiptItemsView::makeLabel(
        ReceiptLine{receiptTexts::coordinatedRoutingClosingNote(), ReceiptLine::Tone::secondary}, this));
    column->addStretch(1);
    // The last callback reads record_ at the time of the call, so after setRecord it returns the
    // new record.
    actions_ = std::make_unique<Actions>(
        panel_,
        Actions::Texts{[](const CoordinatedRoutingRecoveryPlan& plan) { return receiptTexts::coordinatedRecoveryPreview(plan); },
                       [](const CoordinatedRoutingInspection& inspection) {
                           return receiptTexts::coordinatedInspection(inspection);
                       },
                       [](const CoordinatedRoutingRecoveryPlan& plan) {
                           return receiptTexts::coordinatedRecoveryAlertMessage(plan);
                       }},
        [this] { return record_; });
    refreshRecord();
    actions_->render();
}

// Members go before the base class deletes the child widgets, so panel_ still exists while
// actions_ is destroyed. The raw widget pointers need no cleanup, as their parents own them.
CoordinatedRoutingReceiptView::~CoordinatedRoutingReceiptView() = default;

void CoordinatedRoutingReceiptView::setFunctions(Actions::Inspect inspect, Actions::PlanRecovery plan,
                                                 Actions::Execute execute)
{
    actions_->setFunctions(std::move(inspect), std::move(plan), std::move(execute));
}

void CoordinatedRoutingReceiptView::setRecord(const Record& record)
{
    if (record == record_)
        return;
    // Must be worked out before the assignment below, after which both plans would be the same.
    const bool planChanged = !(record.plan == record_.plan);
    record_ = record;
    if (planChanged && approvedPlan_->content())
        if (auto* preview = qobject_cast<CoordinatedRoutingPreviewView*>(approvedPlan_->content()))
            preview->setPlan(record_.plan);
    refreshRecord();
}

void CoordinatedRoutingReceiptView::setCurrentOperationID(const std::optional<QString>& currentOperationID)
{
    if (currentOperationID == currentOperationID_)
        return;
    currentOperationID_ = currentOperationID;
    refreshRecord();
}

void CoordinatedRoutingReceiptView::setMutating(bool isMutating)
{
    actions_->setMutating(isMutating);
}

void CoordinatedRoutingReceiptView::setRecoveryResult(const std::optional<RecoveryRecord>& result)
{
    // Only the IDs decide whether actions_ is told. Going from no result to A, or from A to none,
    // notifies it; A followed by A with other contents only refreshes the nested receipt. The old
    // ID has to be read before recoveryResult_ is overwritten.
    const std::optional<QUuid> before = recoveryResult_ ? std::optional(recoveryResult_->id) : std::nullopt;
    const std::optional<QUuid> after = result ? std::optional(result->id) : std::nullopt;
    recoveryResult_ = result;
    if (before != after)
        actions_->recoveryResultChanged();
    refreshRecovery();
}

void CoordinatedRoutingReceiptView::setMutationError(const std::optional<QString>& error)
{
    // An error that is present but empty still shows the label; only nullopt hides it.
    mutationError_->setText(error.value_or(QString()));
    mutationError_->setVisible(error.has_value());
}

void CoordinatedRoutingReceiptView::refreshRecord()
{
    head_->setItems(receiptTexts::coordinatedRoutingHead(record_));
    body_->setItems(receiptTexts::coordinatedRoutingBody(record_, currentOperationID_));
    refreshRecovery();
}

void CoordinatedRoutingReceiptView::refreshRecovery()
{
    // Only this record's own recovery: a result of another routing shows nothing here.
    const bool belongs = recoveryResult_ && recoveryResult_->plan.sourceRecordID == record_.id;
    // Deleting a null pointer does nothing, so this branch may run repeatedly. The pointer must be
    // reset, because the next call tests it to choose between creating and updating.
    if (!belongs) {
        delete recoveryView_;
        recoveryView_ = nullptr;
    } else if (!recoveryView_) {
        recoveryView_ = new CoordinatedRecoveryReceiptView(*recoveryResult_, currentOperationID_, recoverySlot_);
        recoverySlot_->layout()->addWidget(recoveryView_);
    } else {
        recoveryView_->setRecord(*recoveryResult_);
        recoveryView_->setCurrentOperationID(currentOperationID_);
    }
    // A hidden slot takes no room in the column, so its margins leave no gap.
    recoverySlot_->setVisible(belongs);
}

} // namespace kelvo
