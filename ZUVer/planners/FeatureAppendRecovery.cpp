/*
 * Finishes an append whose commits were moved but whose bookmark stayed behind. Planning inspects
 * the stored append record, reads the repository at the inspected operation and lets build decide
 * whether moving the bookmark adds the selected changes and nothing more. Execution plans again
 * and demands an equal result, stores a pending record, moves the bookmark, then inspects the
 * source record once more and stores the receipt. Up to the pending record a problem is thrown;
 * afterwards command errors and verification findings are collected in the receipt instead.
 */
#include "ZUVer/planners/FeatureAppendRecovery.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/StoredIdentifier.h"
#include "ZUVer/planners/PlanCoding.h"
#include "ZUVer/planners/PlanCommand.h"

#include <set>

namespace kelvo {

namespace {

// Gives commit lists a fixed order. Execution compares a new plan with the approved one by ==, and
// vectors holding the same commits in another order would count as different.
std::vector<JJCommit> byChangeID(std::vector<JJCommit> commits)
{
    std::stable_sort(commits.begin(), commits.end(), [](const JJCommit& a, const JJCommit& b) { return a.changeID < b.changeID; });
    return commits;
}

} // namespace

QString FeatureAppendRecoveryPlan::journalDirectoryName()
{
    return QString::fromLatin1(JournalDirectory::featureAppendRecovery);
}

FeatureAppendRecoveryPlan FeatureAppendRecoveryPlan::build(const OperationRecord<FeatureAppendPlan>& record,
                                                           const FeatureAppendInspection& inspection,
                                                           const QString& workspaceRoot, const JJCommit& target,
                                                           const JJCommit& oldTip,
                                                           const std::vector<JJCommit>& routedCommits,
                                                           const std::vector<JJWorkspace>& workspaces,
                                                           const std::vector<JJCommit>& addedAncestry)
{
    const FeatureInsertionPlan& topology = record.plan.topology;
    const FeatureAppendPlan::BookmarkAdvance& advance = record.plan.bookmarkAdvance;
    // This is the one state a bookmark move alone can complete: the commits are in place and the
    // bookmark is still at the old tip. An inspection of another record, or one with warnings or
    // conflicts, proves nothing about this case.
    if (inspection.recordID != record.id || inspection.topology != FeatureAppendInspection::Topology::routed
        || inspection.bookmark != FeatureAppendInspection::BookmarkState::original || !inspection.warnings.isEmpty()
        || !inspection.conflictedChangeIDs.isEmpty())
        refuse(QStringLiteral("Recovery requires verified routed topology, the original bookmark target, and no "
                              "conflicts. Inspect the partial action first."));
    std::set<QString> selectedChanges;
    for (const JJCommit& c : topology.selected)
        selectedChanges.insert(c.changeID);
    std::set<QString> addedChanges;
    for (const JJCommit& c : addedAncestry)
        addedChanges.insert(c.changeID);
    // Ties the record, the inspected commits and the added history together. Both the size and the
    // set are compared because a set hides duplicates: for selected changes {x, y}, added commits
    // x, y and a second commit of y give the same set, but 3 commits against 2, and are refused.
    const bool consistent =
        !topology.selected.empty() && advance.name == topology.bookmarkName
        && advance.expectedOldCommitID == topology.featureTip.commitID
        && advance.targetChangeID == topology.selected.back().changeID && target.changeID == advance.targetChangeID
        && oldTip.commitID == advance.expectedOldCommitID && addedAncestry.size() == topology.selected.size()
        && addedChanges == selectedChanges
        && std::none_of(addedAncestry.begin(), addedAncestry.end(), [](const JJCommit& c) { return c.conflict; });
    if (!consistent)
        refuse(QStringLiteral("The proposed bookmark advance includes unexpected history or inconsistent receipt "
                              "identities. Recovery was not planned."));
    FeatureAppendRecoveryPlan plan;
    plan.sourceRecordID = record.id;
    plan.repositoryID = topology.repositoryID;
    plan.workspaceRoot = workspaceRoot;
    plan.operationID = inspection.operationID;
    // Kept beside operationID so that changedSinceReceipt() can tell whether the repository moved
    // on after the append was recorded. A difference is not refused here.
    plan.lastRecordedOperationID = inspection.latestRecordedOperationID;
    plan.bookmarkName = advance.name;
    plan.oldTip = oldTip;
    plan.target = target;
    plan.routedCommits = byChangeID(routedCommits);
    plan.workspaces = workspaces;
    // Sorted by name for the same reason as the commits; the check after the move sorts its own
    // list the same way before comparing.
    std::stable_sort(plan.workspaces.begin(), plan.workspaces.end(),
                     [](const JJWorkspace& a, const JJWorkspace& b) { return a.name < b.name; });
    plan.addedFeatureAncestry = byChangeID(addedAncestry);
    return plan;
}

QStringList FeatureAppendRecoveryPlan::commandArguments() const
{
    // Names the exact commit found during planning, not the change, so a target rewritten since
    // then is not silently followed.
    return {QStringLiteral("bookmark"), QStringLiteral("move"), QStringLiteral("--to"),
            visibleCommitsArgument({target.commitID}), QStringLiteral("--"), JJClient::bookmarkNamePattern(bookmarkName)};
}

QJsonObject FeatureAppendRecoveryPlan::toJson() const
{
    return {{QStringLiteral("sourceRecordID"), canonicalUuidText(sourceRecordID)},
            {QStringLiteral("repositoryID"), repositoryID},
            {QStringLiteral("workspaceRoot"), workspaceRoot},
            {QStringLiteral("operationID"), operationID},
            {QStringLiteral("lastRecordedOperationID"), lastRecordedOperationID},
            {QStringLiteral("bookmarkName"), bookmarkName},
            {QStringLiteral("oldTip"), oldTip.toJson()},
            {QStringLiteral("target"), target.toJson()},
            {QStringLiteral("routedCommits"), plancoding::commitsToJson(routedCommits)},
            {QStringLiteral("workspaces"), plancoding::workspacesToJson(workspaces)},
            {QStringLiteral("addedFeatureAncestry"), plancoding::commitsToJson(addedFeatureAncestry)}};
}

FeatureAppendRecoveryPlan FeatureAppendRecoveryPlan::fromJson(const QJsonObject& object)
{
    FeatureAppendRecoveryPlan plan;
    plan.sourceRecordID = json::requiredUuid(object, QStringLiteral("sourceRecordID"));
    plan.repositoryID = json::requiredString(object, QStringLiteral("repositoryID"));
    plan.workspaceRoot = json::requiredString(object, QStringLiteral("workspaceRoot"));
    plan.operationID = json::requiredString(object, QStringLiteral("operationID"));
    plan.lastRecordedOperationID = json::requiredString(object, QStringLiteral("lastRecordedOperationID"));
    plan.bookmarkName = json::requiredString(object, QStringLiteral("bookmarkName"));
    plan.oldTip = plancoding::requiredCommit(object, QStringLiteral("oldTip"));
    plan.target = plancoding::requiredCommit(object, QStringLiteral("target"));
    plan.routedCommits = plancoding::requiredCommits(object, QStringLiteral("routedCommits"));
    plan.workspaces = plancoding::requiredWorkspaces(object, QStringLiteral("workspaces"));
    plan.addedFeatureAncestry = plancoding::requiredCommits(object, QStringLiteral("addedFeatureAncestry"));
    return plan;
}

FeatureAppendRecoveryPlan planFeatureAppendRecovery(const JJClient& client,
                                                    const OperationRecord<FeatureAppendPlan>& record,
                                                    const std::stop_token& stop)
{
    // The inspection comes first because its operation ID fixes the point at which everything
    // below is read.
    const FeatureAppendInspection inspection = inspectFeatureAppend(client, record, stop);
    const FeatureInsertionPlan& topology = record.plan.topology;
    // build compares these IDs with those of the added commits as whole strings, so a shortened ID
    // would not match its own commit.
    if (topology.selected.empty()
        || std::any_of(topology.selected.begin(), topology.selected.end(),
                       [](const JJCommit& c) { return !Revset::isFullChangeID(c.changeID); }))
        refuse(QStringLiteral("Receipt contains invalid selected change identities."));
    const QString& P = inspection.operationID;
    // Reads at one fixed operation, so the answers fit together even if another jj command runs in
    // between.
    const auto read = [&](const QString& revset) { return client.log(revset, QStringLiteral("log"), P); };
    // present() gives an empty set instead of an error for a missing revision, so a lost change
    // reaches the size test below. A divergent change gives two or more commits and fails the same
    // test.
    const std::vector<JJCommit> targets = read(QStringLiteral("present(change_id(") + record.plan.bookmarkAdvance.targetChangeID
                                               + QStringLiteral(")) & ::visible_heads()"));
    // A deleted bookmark gives no commit and a conflicted one gives several; neither has a single
    // old tip to move from.
    const std::vector<JJCommit> bookmark = read(Revset::bookmarkSetRevset(topology.bookmarkName));
    if (targets.size() != 1 || bookmark.size() != 1)
        refuse(QStringLiteral("Recovery targets are missing or divergent."));
    const JJCommit& target = targets.front();
    const JJCommit& oldTip = bookmark.front();
    const QString oldTerm = Revset::commitTerm(oldTip.commitID);
    const QString targetTerm = Revset::commitTerm(target.commitID);
    // The range holds the ancestors of the target that are not ancestors of the old tip. For a
    // history T, X, Y with the old tip at T and the target at Y it is X and Y, which must be
    // exactly the selected changes.
    const std::vector<JJCommit> added = read(oldTerm + QStringLiteral("..") + targetTerm);
    // The intersection holds the old tip just when it is the target or one of its ancestors. If
    // the two are equal this test passes, but the range above is empty and build refuses it
    // against a selection that is not empty.
    if (read(oldTerm + QStringLiteral(" & ::") + targetTerm).size() != 1)
        refuse(QStringLiteral("Recovery would not be a forward bookmark advance."));
    // Looks up the affected commits by change ID, since the rebase that has landed gave them
    // commit IDs the record does not hold.
    QStringList terms;
    for (const JJCommit& c : topology.affected)
        terms << QStringLiteral("present(change_id(") + c.changeID + QStringLiteral("))");
    const std::vector<JJCommit> routed = read(u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"));
    const std::vector<JJWorkspace> workspaces = client.workspaces(P);
    FeatureAppendRecoveryPlan plan = FeatureAppendRecoveryPlan::build(
        record, inspection, resolvedWorkspaceRoot(client.repositoryPath()), target, oldTip, routed, workspaces, added);
    journaled::checkCancellation(stop);
    // Checked after the last read: a plan made at an operation that is no longer current would be
    // refused on execution anyway, so the user learns it now.
    if (client.currentOperationID() != P)
        refuse(QStringLiteral("Repository changed during recovery planning. Generate a fresh preview."));
    return plan;
}

OperationRecord<FeatureAppendRecoveryPlan> executeFeatureAppendRecovery(
    const JJClient& client, const FeatureAppendRecoveryPlan& plan, const OperationRecord<FeatureAppendPlan>& source,
    const RecordStore<FeatureAppendRecoveryPlan>& persistRecord, const std::stop_token& stop)
{
    JournaledOperationTexts texts;
    texts.identityRefusal = QStringLiteral("Recovery preview belongs to another receipt, repository, or workspace.");
    texts.snapshotReason = QStringLiteral("appendRecovery/snapshot");
    texts.expiryRefusal = QStringLiteral("Recovery preview expired. Inspect and preview again; no bookmark was moved.");
    texts.scopeRefusal = QStringLiteral("Recovery scope or configuration changed. Generate a new preview.");
    journaled::checkCancellation(stop);
    // Tested before admission, so that a preview of another record is reported as such and not as
    // changed scope.
    if (source.id != plan.sourceRecordID)
        refuse(texts.identityRefusal);
    // These names go into the receipt for information; the scope below gets an empty list.
    QStringList affectedNames;
    for (const JJWorkspace& ws : source.plan.topology.affectedWorkspaces)
        affectedNames << ws.name;
    // A bookmark move rewrites no working copy: only this workspace is recorded.
    const JournaledPlanScope scope{plan.repositoryID, plan.workspaceRoot, plan.operationID, {}};
    // Strict, unlike a first run: a recovery continues a recorded run from what an inspection found
    // at one operation, and which step to take next depends on exactly those commits. Any operation
    // since, a recording too, sends the user back to inspect again rather than resume from a guess.
    journaled::admit(client, scope, texts, [&] { return planFeatureAppendRecovery(client, source, stop) == plan; }, stop);

    // The pending record is stored before the command runs, so that an interrupted run still
    // leaves a trace of the attempt.
    JournalRun<FeatureAppendRecoveryPlan> run(plan, persistRecord);
    run.savePending();

    LocalStackUpdateReceipt receipt;
    receipt.beforeOperationID = plan.operationID;
    receipt.affectedWorkspaceNames = affectedNames;
    try {
        // Another jj command may have run while the record was being saved. Inside the try block
        // the refusal ends up in the receipt, as a cancellation just below does, and the stored
        // record still gets its final state.
        if (client.currentOperationID() != plan.operationID)
            refuse(QStringLiteral("Repository changed while saving recovery receipt; no bookmark was moved."));
        journaled::checkCancellation(stop);
        client.runPlannedRewrite(plan.commandArguments(), QStringLiteral("appendRecovery/bookmark"));
    } catch (...) {
        // Verification goes on after an error, because a command that reported failure may still
        // have changed the repository.
        receipt.commandError = journaled::describe(std::current_exception());
    }
    // Read straight after the command: this operation is the one that the checks below must
    // describe.
    receipt.afterOperationID = journaled::tryCurrentOperationID(client);

    QStringList warnings;
    try {
        if (!receipt.afterOperationID)
            refuse(QStringLiteral("Resulting operation is unavailable."));
        const QString after = *receipt.afterOperationID;
        // No stop token is passed, so a cancellation that arrives late cannot cut off the check of
        // a move that has already happened.
        const FeatureAppendInspection inspection = inspectFeatureAppend(client, source);
        // The inspection picks the current operation itself. If that is not the one read after the
        // command, its findings describe a later state.
        if (inspection.operationID != after)
            refuse(QStringLiteral("Repository changed before verification."));
        warnings << inspection.warnings;
        receipt.conflictedChangeIDs = inspection.conflictedChangeIDs;
        // Planning required the routed topology with the original bookmark, so after a successful
        // move just the bookmark state should differ. A mismatch adds a warning and the remaining
        // checks still run.
        if (inspection.topology != FeatureAppendInspection::Topology::routed
            || inspection.bookmark != FeatureAppendInspection::BookmarkState::advanced)
            warnings << QStringLiteral("The routed topology and advanced bookmark could not be verified.");
        // The inspection speaks of states, while this compares the commit ID. A rewritten target
        // keeps its change ID but not its commit ID, and would be noticed here.
        const std::vector<JJCommit> bookmark = client.log(Revset::bookmarkSetRevset(plan.bookmarkName), QStringLiteral("log"), after);
        if (bookmark.size() != 1 || bookmark.front().commitID != plan.target.commitID)
            warnings << QStringLiteral("Feature bookmark does not point to the approved exact revision.");
        // Moving a bookmark creates no commits, so the same changes must still have the same
        // commit IDs. If the plan held a1 and b1 and the repository now shows a1 and b2, b was
        // rewritten during the run.
        QStringList terms;
        std::set<QString> planned;
        for (const JJCommit& c : plan.routedCommits) {
            terms << QStringLiteral("change_id(") + c.changeID + u')';
            planned.insert(c.commitID);
        }
        std::set<QString> now;
        for (const JJCommit& c : client.log(u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"),
                                            QStringLiteral("log"), after))
            now.insert(c.commitID);
        if (now != planned)
            warnings << QStringLiteral("Routed revisions changed during bookmark-only recovery.");
        std::vector<JJWorkspace> workspaces = client.workspaces(after);
        std::stable_sort(workspaces.begin(), workspaces.end(), [](const JJWorkspace& a, const JJWorkspace& b) { return a.name < b.name; });
        if (workspaces != plan.workspaces)
            warnings << QStringLiteral("Workspace targets changed during recovery; inspect before further actions.");
        if (client.currentOperationID() != after)
            warnings << QStringLiteral("Repository changed during recovery verification.");
    } catch (...) {
        // Findings made before the failure are kept, since the list lives outside the try block.
        // The failure means the result is unknown, not that the bookmark stayed where it was.
        warnings << QStringLiteral("Could not verify recovery: ") + journaled::describe(std::current_exception());
    }
    receipt.verificationWarnings = warnings;
    return run.saveFinal(receipt, QStringLiteral("Could not save final recovery receipt: "), QStringLiteral(". Inspect before retrying."));
}

OperationRecord<FeatureAppendRecoveryPlan> executeFeatureAppendRecovery(const JJClient& client,
                                                                        const FeatureAppendRecoveryPlan& plan,
                                                                        const OperationRecord<FeatureAppendPlan>& source,
                                                                        const std::stop_token& stop)
{
    // Stores records in the journal that belongs to this client; the other overload lets the
    // caller supply the store.
    return executeFeatureAppendRecovery(client, plan, source, journalRecordStore<FeatureAppendRecoveryPlan>(client), stop);
}

} // namespace kelvo
