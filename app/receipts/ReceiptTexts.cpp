/*
 * Turns operation records, recovery plans and inspections into display rows and alert texts; it
 * runs no command and keeps no state. Each builder fills a local ReceiptItems from top to bottom,
 * so the order of the push_back calls is the order of the rows. In the record builders the plan
 * supplies what was approved, the optional receipt what was observed, and recoveryGuidance, given
 * the current operation, the advice. A record without a receipt still gets its block, just without
 * findings.
 */
#include "app/receipts/ReceiptTexts.h"

#include "ZUVer/base/Counted.h"

#include <algorithm>

namespace kelvo::receiptTexts {

using namespace receiptItems;
using Tone = ReceiptLine::Tone;
using Style = ReceiptLine::Style;

// Takes the names, changes and workspaces from plan.topology, the insertion plan nested in the
// append plan. Both record.receipt and record.steps are optional, so a record lacking either can
// still be shown.
ReceiptItems featureAppendRecord(const OperationRecord<FeatureAppendPlan>& record,
                                 const CurrentOperation& currentOperationID)
{
    const FeatureInsertionPlan& topology = record.plan.topology;
    ReceiptItems items;
    // No receipt and an unsuccessful one share the second headline; the && also keeps an empty
    // optional from being dereferenced.
    items.push_back(headline(record.receipt && record.receipt->succeeded() ? tr("Append verified")
                                                                           : tr("Append needs inspection")));
    items.push_back(labelled("Feature: %1", topology.bookmarkName));
    items.push_back(labelled("Workspace: %1", topology.workspaceRoot));
    items.push_back(labelled("Moved changes: %1", joined(shortChangeIDs(topology.selected))));
    items.push_back(labelled("Affected workspaces: %1", joinedOrNone(workspaceNames(topology.affectedWorkspaces))));
    items.push_back(line(savedReceiptsNote()));
    items.push_back(labelled("Before: %1", shortOperationID(topology.operationID)));
    items.push_back(afterRow(record.receipt));
    if (record.steps) {
        // Two rows per step. A completed step from operation A to B gives "Completed: label" and
        // "A → B"; one with no afterOperationID ends in "unknown". A step not marked completed is
        // called attempted, not failed, because the record does not tell whether it took effect.
        for (const OperationStep& step : *record.steps) {
            items.push_back(line(tr("%1: %2").arg(step.completed ? tr("Completed") : tr("Attempted; outcome not confirmed"),
                                                  stepLabel(step.name))));
            items.push_back(line(tr("%1 → %2").arg(shortOperationID(step.beforeOperationID),
                                                   step.afterOperationID ? shortOperationID(*step.afterOperationID)
                                                                         : tr("unknown")),
                                 Tone::normal, Style::smallCaption));
        }
    }
    if (record.receipt)
        appendFindings(items, *record.receipt, false, topology.affected);
    items.push_back(line(record.recoveryGuidance(currentOperationID)));
    return items;
}

// Describes a proposed move from the plan alone. appendRecoveryAlertMessage reads the same
// bookmark, tips and operation, so preview and alert agree as long as both get the same plan.
ReceiptItems appendRecoveryPreview(const FeatureAppendRecoveryPlan& plan)
{
    ReceiptItems items;
    items.push_back(headline(tr("Bookmark recovery preview")));
    // One arg call fills all three places in a single pass; in chained calls a bookmark name
    // containing "%2" would itself be taken for a placeholder.
    items.push_back(line(tr("Move %1 from %2 to %3. No rebase, attachment edit, push, or rollback.")
                             .arg(plan.bookmarkName, plan.oldTip.shortCommitID(), plan.target.shortCommitID())));
    items.push_back(line(tr("Based on operation %1").arg(shortOperationID(plan.operationID))));
    if (plan.changedSinceReceipt())
        items.push_back(warning(tr("Operations changed since the receipt; review intervening work before any recovery.")));
    items.push_back(line(tr("New feature ancestry:")));
    for (const JJCommit& commit : plan.addedFeatureAncestry)
        items.push_back(linked(tr("%1 · %2").arg(commit.shortChangeID(), commit.summary())));
    items.push_back(secondary(tr("Advancement may make this work immutable under repository rules. Execution snapshots "
                                 "pending files and refuses an expired preview. Later CLI work is not rolled back.")));
    return items;
}

// Warnings come from two independent sources: the changed-operation flag adds a fixed one, then
// each text in inspection.warnings adds its own. With the flag set and two texts, three warning
// rows appear.
ReceiptItems appendInspection(const FeatureAppendInspection& inspection)
{
    ReceiptItems items;
    items.push_back(labelled("Observed operation: %1", shortOperationID(inspection.operationID)));
    // The raw values serve as display text without passing through tr here, so rewording them
    // changes what the user reads.
    items.push_back(line(FeatureAppendInspection::rawValue(inspection.topology)));
    items.push_back(line(FeatureAppendInspection::rawValue(inspection.bookmark)));
    if (inspection.changedSinceCheckpoint)
        items.push_back(warning(tr("Operations have changed since the last recorded checkpoint. Inspect intervening "
                                   "operations before repair.")));
    for (const QString& text : inspection.warnings)
        items.push_back(warning(text));
    items.push_back(labelled("Current conflicted changes: %1", joinedOrNone(shortIDs(inspection.conflictedChangeIDs))));
    items.push_back(line(inspection.guidance()));
    items.push_back(secondary(tr("Read-only observation, not permission to resume. Pending filesystem edits were not "
                                 "snapshotted or assessed. Results may expire as CLI or Kelvo work continues.")));
    return items;
}

// compositionAttachmentReceipt spells out the same sentence inside its closing row, so a change of
// the menu path has to be made in both places.
QString savedReceiptsNote()
{
    // Kelvo brings the other workspaces a run rewrote up to date itself; the window names any that
    // jj still calls stale after the run.
    return tr("Saved receipts are in Repo → Operation Log.");
}

// Stricter than the "Append verified" headline, which asks only for a successful receipt. The
// early returns also guard the dereferences below them.
bool featureAppendCompleted(const OperationRecord<FeatureAppendPlan>& record)
{
    if (!record.receipt || !record.receipt->succeeded() || !record.receipt->afterOperationID)
        return false;
    if (!record.steps)
        return false;
    // all_of is true for an empty range, so a steps list that is present but empty counts as
    // completed, while an absent one was rejected above. Two completed steps followed by an
    // unconfirmed one give false.
    return std::all_of(record.steps->begin(), record.steps->end(), [](const OperationStep& step) { return step.completed; });
}

QString featureAppendClosingNote()
{
    return tr("No automatic resume or rollback. If only the rebase completed, work may already be in the environment "
              "while the feature bookmark still points to its old tip. Inspect before retrying. Remote pushes are not "
              "undone.");
}

QString appendRecoveryAlertTitle()
{
    return tr("Advance feature bookmark?");
}

QString appendRecoveryAlertMessage(const FeatureAppendRecoveryPlan& plan)
{
    return tr("Move %1 from %2 to %3, based on operation %4. This may make the routed work immutable. No rebase, push, "
              "or rollback will run. Detected intervening changes require a new preview.")
        .arg(plan.bookmarkName, plan.oldTip.shortCommitID(), plan.target.shortCommitID(), shortOperationID(plan.operationID));
}

// Reports a recovery as a record of its own: plan.sourceRecordID names the append receipt it
// started from, record.id this one. Both are shown so that the two can be matched.
ReceiptItems featureAppendRecoveryReceipt(const OperationRecord<FeatureAppendRecoveryPlan>& record,
                                          const CurrentOperation& currentOperationID)
{
    const FeatureAppendRecoveryPlan& plan = record.plan;
    ReceiptItems items;
    // The three texts stand for no receipt, success and anything else, in that order; a swap would
    // compile and mislabel the outcome. Here a missing receipt has a headline of its own, unlike
    // in featureAppendRecord.
    items.push_back(headline(outcomeHeadline(record.receipt, "Recovery outcome not recorded", "Bookmark recovery verified",
                                             "Bookmark recovery needs inspection")));
    items.push_back(labelled("Source append receipt: %1", uuidText(plan.sourceRecordID)));
    items.push_back(labelled("Recovery receipt: %1", uuidText(record.id)));
    items.push_back(labelled("Workspace: %1", plan.workspaceRoot));
    items.push_back(labelled("Bookmark: %1", plan.bookmarkName));
    items.push_back(line(tr("Approved move: %1 → %2").arg(plan.oldTip.shortCommitID(), plan.target.shortCommitID())));
    items.push_back(labelled("Before: %1", shortOperationID(plan.operationID)));
    items.push_back(afterRow(record.receipt));
    if (record.receipt)
        appendFindings(items, *record.receipt, false, plan.addedFeatureAncestry);
    items.push_back(secondary(record.recoveryGuidance(currentOperationID)));
    items.push_back(secondary(tr("Bookmark-only action. The original append receipt is unchanged. No automatic retry, "
                                 "rebase, push, or rollback was performed.")));
    return items;
}

ReceiptItems compositionAttachmentReceipt(const OperationRecord<CompositionAttachmentPlan>& record,
                                          const CurrentOperation& currentOperationID)
{
    const CompositionAttachmentPlan& plan = record.plan;
    ReceiptItems items;
    items.push_back(headline(outcomeHeadline(record.receipt, "Attachment outcome not recorded", "Attachment verified",
                                             "Attachment needs inspection")));
    items.push_back(labelled("Receipt: %1", uuidText(record.id)));
    items.push_back(labelled("Workspace: %1", plan.workspaceRoot));
    items.push_back(labelled("Composition: %1", plan.composition.shortChangeID()));
    items.push_back(line(tr("Feature: %1 · %2").arg(plan.bookmarkName, plan.target.shortCommitID())));
    items.push_back(labelled("Approved parents: %1", joined(shortIDs(plan.parentCommitIDs()))));
    if (plan.alreadyIncluded)
        items.push_back(line(tr("Already included; no rebase requested.")));
    items.push_back(labelled("Before: %1", shortOperationID(plan.operationID)));
    items.push_back(afterRow(record.receipt));
    // The only call in these builders that passes true to appendFindings; keep the difference when
    // moving code between them.
    if (record.receipt)
        appendFindings(items, *record.receipt, true, plan.affected);
    items.push_back(line(record.recoveryGuidance(currentOperationID)));
    items.push_back(secondary(tr("No automatic retry or rollback. Inspect before further routing. Saved receipts are in "
                                 "Repo → Operation Log.")));
    return items;
}

namespace {

// Lines 5 to 9 of both detail blocks: the command, the operations and what the receipt found.
void appendDetailTail(ReceiptItems& items, const QString& commandLine, const QString& operationID,
                      const std::optional<LocalStackUpdateReceipt>& receipt, const std::vector<JJCommit>& known,
                      const QString& guidance)
{
    // Rows are appended, so both callers push their own four rows first. Plan fields come in one
    // by one because the two plan types name them differently, such as affected and
    // affectedCommits, and guidance arrives as text because it is the typed record that produces
    // it.
    items.push_back(line(commandLine, Tone::normal, Style::monospace));
    items.push_back(labelled("Before: %1", shortOperationID(operationID)));
    items.push_back(afterRow(receipt));
    if (receipt)
        appendFindings(items, *receipt, false, known);
    items.push_back(secondary(guidance));
}

} // namespace

ReceiptItems featureInsertionDetails(const OperationRecord<FeatureInsertionPlan>& record,
                                     const CurrentOperation& currentOperationID)
{
    const FeatureInsertionPlan& plan = record.plan;
    ReceiptItems items;
    items.push_back(labelled("Workspace: %1", plan.workspaceRoot));
    items.push_back(line(tr("Feature: %1 · after %2").arg(plan.bookmarkName, plan.destination.shortChangeID())));
    items.push_back(labelled("Selected changes: %1", joined(shortChangeIDs(plan.selected))));
    items.push_back(labelled("Affected workspaces: %1", joinedOrNone(workspaceNames(plan.affectedWorkspaces))));
    appendDetailTail(items, plan.commandLine(), plan.operationID, record.receipt, plan.affected,
                     record.recoveryGuidance(currentOperationID));
    return items;
}

// Differs from featureInsertionDetails in the four rows before the shared tail: an update covers
// several bookmarks and one-off tips, so both are joined lists.
ReceiptItems localStackUpdateDetails(const OperationRecord<LocalStackUpdatePlan>& record,
                                     const CurrentOperation& currentOperationID)
{
    const LocalStackUpdatePlan& plan = record.plan;
    ReceiptItems items;
    items.push_back(labelled("Workspace: %1", plan.workspaceRoot));
    items.push_back(labelled("Bookmarks: %1", joined(plan.bookmarkNames)));
    items.push_back(labelled("One-offs: %1", joined(shortChangeIDs(plan.oneOffTips))));
    // One row holds both the number of commits and the workspace names. The cast gives counted a
    // signed qint64, and both noun forms are translated before the call.
    items.push_back(line(tr("%1 · workspaces: %2")
                             .arg(counted(qint64(plan.affectedCommits.size()), tr("affected change"),
                                                tr("affected changes")),
                                  joined(workspaceNames(plan.affectedWorkspaces)))));
    appendDetailTail(items, plan.commandLine(), plan.operationID, record.receipt, plan.affectedCommits,
                     record.recoveryGuidance(currentOperationID));
    return items;
}

} // namespace kelvo::receiptTexts
