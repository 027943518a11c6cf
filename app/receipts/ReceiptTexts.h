#pragma once

#include "app/receipts/ReceiptItems.h"

#include "feature/commands/JournaledPlans.h"

#include "ZUVer/planners/CoordinatedRoutingInspection.h"
#include "ZUVer/planners/FeatureAppendInspection.h"

#include <optional>

namespace kelvo::receiptTexts {

using CurrentOperation = std::optional<QString>;

// The read-only preview of a route-and-repair plan; `style` is the font of its plain rows (the
// surrounding one: the body font in a sheet, the caption font inside a receipt).
ReceiptItems coordinatedRoutingPreview(const CoordinatedFeatureRoutingPlan& plan,
                                       ReceiptLine::Style style = ReceiptLine::Style::body);

// What an append with repairs does to the files of the working copies and commits it rewrites:
// one row per working copy, then whether and where the run may conflict.
ReceiptItems routingForecastItems(const RoutingForecast& forecast, ReceiptLine::Style style = ReceiptLine::Style::body);

// The commits by other authors that a plan rewrites, shown in every preview so that nobody rewrites
// a colleague's work unseen: a warning headline, then one row per commit (its change, its author,
// its summary). Nothing when the plan rewrites only the user's own work.
QString otherAuthorsHeadline(qsizetype count);
QString otherAuthorRow(const JJCommit& commit);
ReceiptItems otherAuthorsItems(const std::vector<JJCommit>& commits, ReceiptLine::Style style = ReceiptLine::Style::body);

ReceiptItems coordinatedRecoveryReceipt(const OperationRecord<CoordinatedRoutingRecoveryPlan>& record,
                                        const CurrentOperation& currentOperationID);

// The record part of a coordinated routing receipt: the headline and the receipt's id (above the
// embedded recovery outcome and the command error), then the rest down to the fixed note.
ReceiptItems coordinatedRoutingHead(const OperationRecord<CoordinatedFeatureRoutingPlan>& record);
ReceiptItems coordinatedRoutingBody(const OperationRecord<CoordinatedFeatureRoutingPlan>& record,
                                    const CurrentOperation& currentOperationID);
ReceiptItems coordinatedRecoveryPreview(const CoordinatedRoutingRecoveryPlan& plan);
ReceiptItems coordinatedInspection(const CoordinatedRoutingInspection& inspection);
QString coordinatedRoutingClosingNote();
QString coordinatedRecoveryAlertTitle();
QString coordinatedRecoveryAlertMessage(const CoordinatedRoutingRecoveryPlan& plan);

ReceiptItems featureAppendRecord(const OperationRecord<FeatureAppendPlan>& record,
                                 const CurrentOperation& currentOperationID);
ReceiptItems appendRecoveryPreview(const FeatureAppendRecoveryPlan& plan);
ReceiptItems appendInspection(const FeatureAppendInspection& inspection);
QString featureAppendClosingNote();
// Whether the append ran to its end and was verified: every step completed, the resulting
// operation recorded, no error and no warning. Such a run has nothing to recover.
bool featureAppendCompleted(const OperationRecord<FeatureAppendPlan>& record);
// "Saved receipts are in Repo → Operation Log." The advice to update other workspaces comes from
// the window, for the workspaces jj calls stale after the run (receiptItems::staleWorkspacesAdvice).
QString savedReceiptsNote();
QString appendRecoveryAlertTitle();
QString appendRecoveryAlertMessage(const FeatureAppendRecoveryPlan& plan);

ReceiptItems featureAppendRecoveryReceipt(const OperationRecord<FeatureAppendRecoveryPlan>& record,
                                          const CurrentOperation& currentOperationID);

ReceiptItems compositionAttachmentReceipt(const OperationRecord<CompositionAttachmentPlan>& record,
                                          const CurrentOperation& currentOperationID);

// The operation log's detail blocks of the feature insertion and local stack update journals.
ReceiptItems featureInsertionDetails(const OperationRecord<FeatureInsertionPlan>& record,
                                     const CurrentOperation& currentOperationID);
ReceiptItems localStackUpdateDetails(const OperationRecord<LocalStackUpdatePlan>& record,
                                     const CurrentOperation& currentOperationID);

} // namespace kelvo::receiptTexts
