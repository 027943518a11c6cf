#include "ZUVer/planners/CoordinatedRoutingExecution.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/planners/CoordinatedRoutingVerification.h"
#include "ZUVer/planners/FeatureRoutingPlanner.h"
#include "ZUVer/planners/PlanCommand.h"

namespace kelvo {

namespace {

const QString unverifiedText = QStringLiteral(
    "Coordinated state has conflicts or could not be verified. Remaining repairs/bookmark advancement were not "
    "attempted.");

} // namespace

OperationRecord<CoordinatedFeatureRoutingPlan> executeCoordinatedFeatureRouting(
    const JJClient& client, const CoordinatedFeatureRoutingPlan& plan,
    const RecordStore<CoordinatedFeatureRoutingPlan>& persistRecord, const std::function<void()>& betweenSteps,
    const std::stop_token& stop)
{
    JournaledOperationTexts texts;
    texts.identityRefusal = QStringLiteral("Coordinated preview belongs to another repository or workspace.");
    texts.snapshotReason = QStringLiteral("coordinated/snapshot");
    texts.expiryRefusal = QStringLiteral("Coordinated preview expired. Generate a fresh preview.");
    texts.scopeRefusal = QStringLiteral("Coordinated scope or configuration changed. Replan before execution.");
    JournaledPlanScope scope{plan.repositoryID, plan.workspaceRoot, plan.operationID, {}};
    for (const JJWorkspace& ws : plan.affectedWorkspaces)
        scope.affectedWorkspaceNames << ws.name;
    QStringList repairChangeIDs;
    for (const auto& repair : plan.repairs)
        repairChangeIDs << repair.composition.changeID;
    journaled::admit(client, scope, texts, [&] {
        if (plan.repairs.empty())
            refuse(QStringLiteral("Choose explicit repair compositions; use ordinary routing when no repair is needed."));
        QStringList changeIDs;
        for (const JJCommit& c : plan.selected)
            changeIDs << c.changeID;
        const std::optional<QString> after = plan.appending ? std::nullopt : std::optional<QString>(plan.destination.changeID);
        const FeatureInsertionPlan topology =
            planFeatureRouting(client, changeIDs, after, plan.bookmarkName, repairChangeIDs, stop);
        return CoordinatedFeatureRoutingPlan::fromTopology(topology, plan.appending, repairChangeIDs) == plan;
    }, stop);

    JournalRun<CoordinatedFeatureRoutingPlan> run(plan, persistRecord);
    run.listStepsInFinalRecord();
    run.savePending();

    // From here on every failure ends the run in its final record.
    QString checkpoint = plan.operationID;
    std::map<QString, QStringList> expected = plan.expectedParents;
    if (plan.repairsBeforeRouteStep())
        for (const JJCommit& c : plan.affected)
            expected[c.commitID] = c.parents;
    else
        for (const auto& repair : plan.repairs)
            expected[repair.composition.commitID] = repair.routedParentIDs;
    QStringList warnings;
    QStringList conflicts;
    std::optional<QString> commandError;

    const auto executeStep = [&](const QString& name, const QStringList& arguments) {
        journaled::checkCancellation(stop);
        run.startStep(name, checkpoint);
        if (client.currentOperationID() != checkpoint)
            refuse(QStringLiteral("Repository changed before ") + name + QStringLiteral(". Inspect the partial action."));
        journaled::checkCancellation(stop);
        client.runPlannedRewrite(arguments, QStringLiteral("coordinated/") + name);
        const QString after = client.currentOperationID();
        checkpoint = after;
        run.completeStep(after, true);
    };
    const auto verify = [&](bool bookmarkAdvanced) {
        const CoordinatedVerification found = verifyCoordinatedRouting(client, plan, expected, checkpoint, bookmarkAdvanced);
        warnings << found.warnings;
        conflicts = found.conflicts;
        if (!found.warnings.isEmpty() || !found.conflicts.isEmpty())
            refuse(unverifiedText);
        return found.ids;
    };
    const auto prepareNextStep = [&] {
        journaled::checkCancellation(stop);
        if (betweenSteps)
            betweenSteps();
        // Other workspaces whose commits the next step rewrites are recorded too, so their edits
        // are not folded into a divergent copy; one that an earlier step left stale records nothing.
        recordWorkingCopies(client, QStringLiteral("coordinated/between-steps-snapshot"), scope.affectedWorkspaceNames);
        if (client.currentOperationID() != checkpoint)
            refuse(QStringLiteral(
                "Repository or working files changed between steps. Inspect the partial action; no continuation was "
                "attempted."));
        const std::map<QString, QString> ids = verify(false);
        QStringList terms;
        for (const JJCommit& c : plan.affected)
            terms << QStringLiteral("change_id(") + c.changeID + u')';
        if (!client.log(u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & immutable() & ::visible_heads()"),
                        QStringLiteral("log"), checkpoint)
                 .empty())
            refuse(QStringLiteral("Affected history became protected between steps. Inspect the partial action."));
        return ids;
    };
    const auto current = [](const std::map<QString, QString>& ids, const QString& planned) {
        const auto it = ids.find(planned);
        return it == ids.end() ? planned : it->second;
    };

    // Gives a composition `parents` (planned IDs, each named by its current commit).
    const auto repairStep = [&](const CoordinatedFeatureRoutingPlan::Repair& repair, const QStringList& parents,
                                const std::map<QString, QString>& ids) {
        const auto composition = ids.find(repair.composition.commitID);
        if (composition == ids.end())
            refuse(QStringLiteral("Repair composition is unavailable. Inspect the partial action."));
        QStringList arguments{QStringLiteral("rebase"), QStringLiteral("-s"), visibleCommitsArgument({composition->second})};
        for (const QString& parent : parents)
            arguments << QStringLiteral("-d") << visibleCommitsArgument({current(ids, parent)});
        executeStep(coordinatedRepairStepPrefix + repair.composition.changeID, arguments);
        expected[repair.composition.commitID] = parents;
        verify(false);
    };

    try {
        if (plan.repairsBeforeRouteStep()) {
            // Nothing is rewritten yet: the planned commits are the current ones.
            std::map<QString, QString> ids;
            for (const JJCommit& c : plan.affected)
                ids[c.commitID] = c.commitID;
            for (size_t k = 0; k < plan.repairs.size(); ++k) {
                if (k > 0)
                    ids = prepareNextStep();
                repairStep(plan.repairs[k], plan.attachedParentIDs(plan.repairs[k]), ids);
            }
            prepareNextStep();
            // The route step names the moved chain and the destination, which descend from no
            // composition: the repairs rewrote neither.
            executeStep(coordinatedRouteStepName, plan.routeArguments());
            expected = plan.expectedParents;
            verify(false);
        } else {
            executeStep(coordinatedRouteAndRepairStepName, plan.routeArguments());
            for (const auto& repair : plan.repairs)
                expected[repair.composition.commitID] = repair.finalParentIDs;
            verify(false);
        }
        if (plan.appending) {
            const std::map<QString, QString> ids = prepareNextStep();
            const auto tip = plan.selected.empty() ? ids.end() : ids.find(plan.selected.back().commitID);
            if (tip == ids.end())
                refuse(QStringLiteral("Routed tip is unavailable. Bookmark was not advanced."));
            executeStep(coordinatedBookmarkStepName,
                        {QStringLiteral("bookmark"), QStringLiteral("move"), QStringLiteral("--to"),
                         visibleCommitsArgument({tip->second}), QStringLiteral("--"),
                         QStringLiteral("exact:") + Revset::quoteLiteral(plan.bookmarkName)});
            verify(true);
        }
    } catch (...) {
        commandError = journaled::describe(std::current_exception());
    }

    return finishRun(client, run,
                     {.beforeOperationID = plan.operationID,
                      .expectedAfterOperationID = checkpoint,
                      .movedOnWarning = QStringLiteral(
                          "Repository differs from the last completed checkpoint. Inspect intervening operations."),
                      .commandError = commandError,
                      .affectedWorkspaceNames = scope.affectedWorkspaceNames,
                      .warnings = warnings,
                      .conflictedChangeIDs = conflicts,
                      .finalSaveText = QStringLiteral("Could not save final coordinated receipt: "),
                      .finalSaveEnding = QStringLiteral(". Inspect before any further action.")});
}

OperationRecord<CoordinatedFeatureRoutingPlan> executeCoordinatedFeatureRouting(
    const JJClient& client, const CoordinatedFeatureRoutingPlan& plan, const std::stop_token& stop)
{
    return executeCoordinatedFeatureRouting(client, plan, journalRecordStore<CoordinatedFeatureRoutingPlan>(client), {},
                                            stop);
}

} // namespace kelvo
