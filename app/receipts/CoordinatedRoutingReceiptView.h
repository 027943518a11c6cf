#pragma once

#include "app/receipts/ReadOnlyReceiptViews.h"
#include "app/receipts/RecoveryActions.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace kelvo {

class DisclosureGroup;

// The receipt of a coordinated routing: what the record says, then the only actions allowed on
// it (inspect the repository against it, preview the recovery of what remains, and execute that
// recovery after a confirmation), all through functions its caller gives. The outcome of an
// execution comes back as the caller's recovery result, shown only when it belongs to this record.
class CoordinatedRoutingReceiptView : public QWidget {
    Q_OBJECT

public:
    using Record = OperationRecord<CoordinatedFeatureRoutingPlan>;
    using RecoveryRecord = OperationRecord<CoordinatedRoutingRecoveryPlan>;
    using Actions = RecoveryActions<Record, CoordinatedRoutingInspection, CoordinatedRoutingRecoveryPlan>;

    CoordinatedRoutingReceiptView(const Record& record, const std::optional<QString>& currentOperationID,
                                  QWidget* parent = nullptr);
    ~CoordinatedRoutingReceiptView() override;

    void setFunctions(Actions::Inspect inspect, Actions::PlanRecovery plan, Actions::Execute execute);
    void setRecord(const Record& record);
    void setCurrentOperationID(const std::optional<QString>& currentOperationID);
    void setMutating(bool isMutating);
    void setRecoveryResult(const std::optional<RecoveryRecord>& result);
    void setMutationError(const std::optional<QString>& error);

    const Record& record() const { return record_; }
    const Actions::State& actionState() const { return actions_->state(); }
    RecoveryActionsPanel* actionsPanel() const { return panel_; }
    ReceiptItemsView* headView() const { return head_; }
    ReceiptItemsView* bodyView() const { return body_; }
    // The embedded recovery receipt; null while none belongs to this record.
    CoordinatedRecoveryReceiptView* recoveryView() const { return recoveryView_; }
    QLabel* mutationErrorLabel() const { return mutationError_; }
    DisclosureGroup* approvedPlanGroup() const { return approvedPlan_; }

private:
    void refreshRecord();
    void refreshRecovery();

    Record record_;
    std::optional<QString> currentOperationID_;
    std::optional<RecoveryRecord> recoveryResult_;
    ReceiptItemsView* head_ = nullptr;
    QWidget* recoverySlot_ = nullptr;
    CoordinatedRecoveryReceiptView* recoveryView_ = nullptr;
    QLabel* mutationError_ = nullptr;
    ReceiptItemsView* body_ = nullptr;
    RecoveryActionsPanel* panel_ = nullptr;
    DisclosureGroup* approvedPlan_ = nullptr;
    std::unique_ptr<Actions> actions_;
};

} // namespace kelvo
