/*
 * Defines receipt widgets that turn their data into items and hand them to the ReceiptItemsView
 * base for display. The preview takes a plan; the template keeps a record and the current
 * operation ID, and rebuilds its items from both whenever either is set. The text function is a
 * template argument, so each alias at the end binds a plan type to its own builder.
 */
#pragma once

#include "app/receipts/ReceiptItemsView.h"
#include "app/receipts/ReceiptTexts.h"

#include <optional>

namespace kelvo {

// The read-only preview of a route-and-repair plan, before it runs and inside its receipt.
class CoordinatedRoutingPreviewView : public ReceiptItemsView {
    Q_OBJECT

public:
    explicit CoordinatedRoutingPreviewView(const CoordinatedFeatureRoutingPlan& plan, QWidget* parent = nullptr,
                                           ReceiptLine::Style style = ReceiptLine::Style::body);
    void setPlan(const CoordinatedFeatureRoutingPlan& plan);

private:
    // Kept so that a later setPlan renders in the same style as the first.
    ReceiptLine::Style style_;
};

// A receipt that only shows its record, judged against the operation its caller takes as current.
template <typename Plan, ReceiptItems (*Build)(const OperationRecord<Plan>&, const std::optional<QString>&)>
class RecordReceiptView : public ReceiptItemsView {
public:
    RecordReceiptView(const OperationRecord<Plan>& record, const std::optional<QString>& currentOperationID,
                      QWidget* parent = nullptr)
        : ReceiptItemsView(parent), record_(record), currentOperationID_(currentOperationID)
    {
        setItems(Build(record_, currentOperationID_));
    }

    const OperationRecord<Plan>& record() const { return record_; }
    // Rebuilds without comparing, even for an equal record; callers wanting to avoid that must
    // check first.
    void setRecord(const OperationRecord<Plan>& record)
    {
        record_ = record;
        setItems(Build(record_, currentOperationID_));
    }
    void setCurrentOperationID(const std::optional<QString>& currentOperationID)
    {
        currentOperationID_ = currentOperationID;
        setItems(Build(record_, currentOperationID_));
    }

private:
    OperationRecord<Plan> record_;
    std::optional<QString> currentOperationID_;
};

using CoordinatedRecoveryReceiptView =
    RecordReceiptView<CoordinatedRoutingRecoveryPlan, &receiptTexts::coordinatedRecoveryReceipt>;
using FeatureAppendRecoveryReceiptView =
    RecordReceiptView<FeatureAppendRecoveryPlan, &receiptTexts::featureAppendRecoveryReceipt>;
using CompositionAttachmentReceiptView =
    RecordReceiptView<CompositionAttachmentPlan, &receiptTexts::compositionAttachmentReceipt>;

} // namespace kelvo
