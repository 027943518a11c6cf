/*
 * Plans, runs and verifies an append in two steps: a rebase of the selected work, then the move of
 * the feature bookmark. A run first admits the approved plan, or an equivalent fresh one, and
 * saves a pending record; later failures are caught and written into the final record. The
 * operation left by the rebase is the checkpoint: the bookmark moves only if the repository still
 * stands there and the rebased commits passed verification without warnings or new conflicts. The
 * same verification runs after both steps, with a flag that selects the bookmark target to expect.
 */
#include "ZUVer/planners/FeatureAppendExecution.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/planners/FeatureInsertionExecution.h"
#include "ZUVer/planners/FeatureRoutingPlanner.h"
#include "ZUVer/planners/PlanCommand.h"

#include <map>
#include <set>

namespace kelvo {

namespace {

// A hidden change gives no commit and a divergent one gives several, so callers test for exactly
// one result.
QString tipRevset(const QString& changeID)
{
    return QStringLiteral("change_id(") + changeID + QStringLiteral(") & ::visible_heads()");
}

QStringList workspaceNames(const FeatureAppendPlan& plan)
{
    QStringList names;
    for (const JJWorkspace& ws : plan.topology.affectedWorkspaces)
        names << ws.name;
    return names;
}

} // namespace

FeatureAppendPlan planFeatureAppend(const JJClient& client, const QStringList& changeIDs, const QString& intoBookmark,
                                    const std::stop_token& stop)
{
    return FeatureAppendPlan::fromTopology(planFeatureRouting(client, changeIDs, std::nullopt, intoBookmark, {}, stop));
}

// Differences are collected rather than thrown, so one call reports them together and the caller
// chooses whether to stop. Commits are matched by change ID because a rebase gives them new commit
// IDs.
VerificationFindings verifyFeatureAppend(const JJClient& client, const FeatureAppendPlan& plan, const QString& operation,
                                         bool bookmarkAdvanced)
{
    const FeatureInsertionPlan& topology = plan.topology;
    VerificationFindings findings;
    const VisibleChanges visible(client, topology.affected, operation);
    const auto uniqueCommit = [&](const QString& changeID) { return visible.unique(changeID); };

    std::map<QString, QString> rewritten;
    for (const JJCommit& planned : topology.affected) {
        if (const JJCommit* now = uniqueCommit(planned.changeID))
            rewritten[planned.commitID] = now->commitID;
        else
            findings.warnings << QStringLiteral("Missing or divergent change ") + planned.changeID.left(12);
    }
    // Runs after the map is complete, since translating one commit's parents may need the new ID
    // of a commit listed later.
    for (const JJCommit& planned : topology.affected) {
        const JJCommit* now = uniqueCommit(planned.changeID);
        if (!now)
            continue;
        const auto expected = topology.expectedParents.find(planned.commitID);
        bool parentsMatch = expected != topology.expectedParents.end();
        if (parentsMatch) {
            QStringList mapped;
            // Parents that are not affected commits keep their planned ID. If A1 became A2, an
            // expected [A1] must now read [A2], while an expected feature tip must appear
            // unchanged.
            for (const QString& p : expected->second)
                mapped << (rewritten.count(p) ? rewritten[p] : p);
            parentsMatch = mapped == now->parents;
        }
        if (!parentsMatch)
            findings.warnings << QStringLiteral("Unexpected parents on ") + planned.changeID.left(12);
        for (const JJCommitRef& bookmark : planned.localBookmarks) {
            // The target list must hold the current commit alone; a conflicted bookmark with a
            // second target does not count as following.
            const bool follows = std::any_of(now->localBookmarks.begin(), now->localBookmarks.end(), [&](const JJCommitRef& ref) {
                return ref.name == bookmark.name && ref.target == QStringList{now->commitID};
            });
            if (!follows)
                findings.warnings << QStringLiteral("Bookmark ") + bookmark.name + QStringLiteral(" no longer follows its change");
        }
    }

    // The moved work goes on top of this tip, so the tip must keep its commit ID; the same change
    // under a new commit ID is already a mismatch.
    const std::vector<JJCommit> originalTip = client.log(tipRevset(topology.featureTip.changeID), QStringLiteral("log"), operation);
    if (originalTip.size() != 1 || originalTip.front().commitID != topology.featureTip.commitID)
        findings.warnings << QStringLiteral("Original feature tip was rewritten or hidden");

    const std::vector<JJCommit> bookmark =
        client.log(Revset::bookmarkSetRevset(topology.bookmarkName), QStringLiteral("log"), operation);
    // Before the advance the bookmark belongs on the old tip, afterwards on the current commit of
    // the last selected change. If that change has no unique commit the value is empty, which
    // warns below. selected must not be empty once the bookmark has advanced.
    std::optional<QString> expectedTarget = topology.featureTip.commitID;
    if (bookmarkAdvanced) {
        const auto moved = rewritten.find(topology.selected.back().commitID);
        expectedTarget = moved == rewritten.end() ? std::nullopt : std::optional<QString>(moved->second);
    }
    if (bookmark.size() != 1 || !expectedTarget || bookmark.front().commitID != *expectedTarget)
        findings.warnings << QStringLiteral("Unexpected feature bookmark target");

    const std::vector<JJWorkspace> workspaces = client.workspaces(operation);
    for (const JJWorkspace& planned : topology.affectedWorkspaces) {
        const auto now = std::find_if(workspaces.begin(), workspaces.end(),
                                      [&](const JJWorkspace& ws) { return ws.name == planned.name; });
        // Only the change ID is compared, because the rebase can give a working copy a new commit
        // ID.
        if (now == workspaces.end() || now->changeID != planned.changeID)
            findings.warnings << QStringLiteral("Working-copy identity changed in ") + planned.name;
    }
    if (client.currentOperationID() != operation)
        findings.warnings << QStringLiteral("Repository changed during append verification");
    findings.conflictedChangeIDs << visible.conflictsMadeByRun(ConflictsBefore(topology.affected));
    return findings;
}

OperationRecord<FeatureAppendPlan> executeFeatureAppend(const JJClient& client, const FeatureAppendPlan& approved,
                                                        const RecordStore<FeatureAppendPlan>& persistRecord,
                                                        const std::function<void()>& betweenSteps,
                                                        const std::stop_token& stop)
{
    // What runs: the approved plan, or the same plan made again when jj only recorded typed files
    // since the preview (its commit IDs are the ones that are visible now).
    FeatureAppendPlan plan = approved;
    // Refers into plan, not approved. When the admission below assigns a fresh plan, later uses of
    // topology see the fresh operation and commit IDs, so plan must stay the object that is
    // assigned to.
    const FeatureInsertionPlan& topology = plan.topology;
    JournaledOperationTexts texts;
    texts.identityRefusal = QStringLiteral("This append preview belongs to another repository or workspace.");
    texts.snapshotReason = QStringLiteral("append/snapshot");
    texts.expiryRefusal = QStringLiteral("Append preview expired. Generate a fresh preview.");
    texts.scopeRefusal = QStringLiteral("Append scope or configuration changed. Replan before moving work.");
    const JournaledPlanScope scope{topology.repositoryID, topology.workspaceRoot, topology.operationID, workspaceNames(plan)};
    // Yields the operation at which the plan to run holds, or nothing if replanning gave a
    // different result. The selection is passed by change ID, which survives rewrites that alter
    // commit IDs.
    journaled::admitFreshPlan(client, scope, texts, [&]() -> std::optional<QString> {
        QStringList changeIDs;
        for (const JJCommit& c : approved.topology.selected)
            changeIDs << c.changeID;
        const FeatureAppendPlan fresh = planFeatureAppend(client, changeIDs, approved.topology.bookmarkName, stop);
        const QString previewed = approved.topology.operationID;
        // At an unchanged operation nothing may differ, so the fresh plan must equal the approved
        // one completely. The looser comparison below is reserved for a repository that has moved
        // on.
        if (fresh.topology.operationID == previewed)
            return fresh == approved ? std::optional(previewed) : std::nullopt;
        if (!sameInsertionAfterRecordings(fresh.topology, approved.topology, client.workspaces(previewed)))
            return std::nullopt;
        plan = fresh;
        // Already the fresh operation, since topology reads the plan assigned just above.
        // Previewed at P and replanned at Q, this returns Q.
        return topology.operationID;
    }, stop);

    // Built after admission so that the record holds the plan that really runs, and saved before
    // the first rewrite so that a run cut short still leaves a record.
    JournalRun<FeatureAppendPlan> run(plan, persistRecord);
    run.savePending();

    // From here on every failure ends the run in its final record.
    QStringList warnings;
    QStringList conflicts;
    std::optional<QString> commandError;
    // The throw skips the remaining steps, and the catch below turns the sentence into the
    // record's command error.
    const auto stopRun = [](const QString& sentence) { throw JJError::unsafeOperation(sentence); };
    try {
        run.startStep(appendMoveStepName, topology.operationID);
        // The command's commit IDs belong to this operation, so the check sits directly before the
        // rebase.
        if (client.currentOperationID() != topology.operationID)
            stopRun(QStringLiteral("Repository changed before append execution; no rebase was attempted."));
        journaled::checkCancellation(stop);
        client.runPlannedRewrite(topology.commandArguments(), QStringLiteral("append/rebase"));
        // Verification, the checks between the steps and the bookmark command all refer to this
        // operation; reading it later could pick up someone else's change.
        const QString checkpoint = client.currentOperationID();
        run.completeStep(checkpoint, true);

        const VerificationFindings moved = verifyFeatureAppend(client, plan, checkpoint, false);
        conflicts = moved.conflictedChangeIDs;
        if (!moved.warnings.isEmpty()) {
            // Stored before the throw, because the final record takes its warnings from this outer
            // list and the exception carries only the sentence.
            warnings << moved.warnings;
            stopRun(QStringLiteral("Append topology could not be verified; bookmark advancement was not attempted."));
        }
        // Correct parents are not enough: new conflicts also keep the bookmark where it was.
        if (!conflicts.isEmpty())
            stopRun(QStringLiteral("Moved work has conflicts. Bookmark advancement was not attempted; inspect the partial "
                                   "action before resolving or continuing manually."));

        if (betweenSteps)
            betweenSteps();
        // Edits in working files do not alter the operation ID until jj records them. Recording
        // them here creates a new operation, which the next comparison then notices.
        recordWorkingCopies(client, QStringLiteral("append/between-steps-snapshot"), scope.affectedWorkspaceNames);
        if (client.currentOperationID() != checkpoint)
            stopRun(QStringLiteral("Repository or working files changed after moving work. Bookmark advancement was not "
                                   "attempted."));

        const std::vector<JJCommit> tips =
            client.log(tipRevset(plan.bookmarkAdvance.targetChangeID), QStringLiteral("log"), checkpoint);
        QStringList bookmarkCommitIDs;
        for (const JJCommit& c : client.log(Revset::bookmarkSetRevset(topology.bookmarkName), QStringLiteral("log"), checkpoint))
            bookmarkCommitIDs << c.commitID;
        if (tips.size() != 1)
            stopRun(QStringLiteral("The moved tip is missing or divergent. Inspect the partial action."));
        const QString current = client.currentOperationID();
        // Built before the step starts, so if building the command throws, the record shows no
        // started bookmark step.
        const QStringList bookmarkMove = plan.bookmarkCommand(tips.front(), bookmarkCommitIDs, current, checkpoint);

        run.startStep(appendBookmarkStepName, checkpoint);
        if (client.currentOperationID() != checkpoint)
            stopRun(QStringLiteral("Repository changed before bookmark advancement. Inspect the partial action."));
        journaled::checkCancellation(stop);
        client.runPlannedRewrite(bookmarkMove, QStringLiteral("append/bookmark"));
        const QString advanced = client.currentOperationID();
        run.completeStep(advanced, false);

        const VerificationFindings afterMove = verifyFeatureAppend(client, plan, advanced, true);
        // Nothing is left to hold back after the bookmark has moved, so findings are only recorded
        // here and do not stop the run.
        warnings << afterMove.warnings;
        conflicts = afterMove.conflictedChangeIDs;
    } catch (...) {
        commandError = journaled::describe(std::current_exception());
    }

    // The expected operation comes from the last recorded step. A run stopped by the verification
    // after the rebase expects the checkpoint; a run without steps expects none.
    return finishRun(client, run,
                     {.beforeOperationID = topology.operationID,
                      .expectedAfterOperationID =
                          run.steps().isEmpty() ? std::nullopt : run.steps().last().afterOperationID,
                      .movedOnWarning = QStringLiteral(
                          "Repository changed after the last recorded step; inspect intervening operations."),
                      .commandError = commandError,
                      .affectedWorkspaceNames = scope.affectedWorkspaceNames,
                      .warnings = warnings,
                      .conflictedChangeIDs = conflicts,
                      .finalSaveText = QStringLiteral("Could not save final append receipt: ")});
}

OperationRecord<FeatureAppendPlan> executeFeatureAppend(const JJClient& client, const FeatureAppendPlan& plan,
                                                        const std::stop_token& stop)
{
    // Passes an empty hook, which is why the run tests betweenSteps before calling it.
    return executeFeatureAppend(client, plan, journalRecordStore<FeatureAppendPlan>(client), {}, stop);
}

} // namespace kelvo
