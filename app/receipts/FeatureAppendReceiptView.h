#pragma once

#include "app/receipts/ReadOnlyReceiptViews.h"
#include "app/receipts/RecoveryActions.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace kelvo {

// The receipt of a feature append: what the record says, then a read-only inspection, a preview of
// the bookmark-only recovery and, after a confirmation, its execution, all through functions its
// caller gives. The recovery's record comes back as the caller's recovery result, shown only when
// it belongs to this record.
class FeatureAppendReceiptView : public QWidget {
    Q_OBJECT

public:
    using Record = OperationRecord<FeatureAppendPlan>;
    using RecoveryRecord = OperationRecord<FeatureAppendRecoveryPlan>;
    using Actions = RecoveryActions<Record, FeatureAppendInspection, FeatureAppendRecoveryPlan>;

    FeatureAppendReceiptView(const Record& record, const std::optional<QString>& currentOperationID,
                             QWidget* parent = nullptr);
    ~FeatureAppendReceiptView() override;

    void setFunctions(Actions::Inspect inspect, Actions::PlanRecovery plan, Actions::Execute execute);
    void setRecord(const Record& record);
    void setCurrentOperationID(const std::optional<QString>& currentOperationID);
    void setMutating(bool isMutating);
    void setRecoveryResult(const std::optional<RecoveryRecord>& result);
    void setMutationError(const std::optional<QString>& error);

    const Record& record() const { return record_; }
    const Actions::State& actionState() const { return actions_->state(); }
    RecoveryActionsPanel* actionsPanel() const { return panel_; }
    ReceiptItemsView* recordView() const { return recordView_; }
    // The embedded recovery receipt; null while none belongs to this record.
    FeatureAppendRecoveryReceiptView* recoveryView() const { return recoveryView_; }
    QLabel* mutationErrorLabel() const { return mutationError_; }
    QLabel* closingNoteLabel() const { return closingNote_; }

private:
    void refreshRecord();
    void refreshRecovery();

    Record record_;
    std::optional<QString> currentOperationID_;
    std::optional<RecoveryRecord> recoveryResult_;
    ReceiptItemsView* recordView_ = nullptr;
    QWidget* recoverySlot_ = nullptr;
    FeatureAppendRecoveryReceiptView* recoveryView_ = nullptr;
    QLabel* mutationError_ = nullptr;
    RecoveryActionsPanel* panel_ = nullptr;
    QLabel* closingNote_ = nullptr;
    std::unique_ptr<Actions> actions_;
};

} // namespace kelvo
