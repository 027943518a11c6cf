/*
 * Carries out an approved coordinated routing through jj and journals it step by step. The plan is
 * first made again and compared with the approved one; once the pending record is saved, a failure
 * in the steps is caught and carried into the final record. The steps share two pieces of state:
 * `checkpoint`, the operation the repository must still be at before a rewrite, and `expected`,
 * the parents that planned commits should have at this point. After a rewrite `verify` compares
 * the repository with both, and its map from planned to current commit IDs lets the next step name
 * commits that earlier steps rewrote.
 */
#include "ZUVer/planners/CoordinatedRoutingExecution.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/planners/CoordinatedRoutingVerification.h"
#include "ZUVer/planners/FeatureRoutingPlanner.h"
#include "ZUVer/planners/FeatureInsertionExecution.h"
#include "ZUVer/planners/PlanCommand.h"

#include <set>

namespace kelvo {

namespace {

const QString unverifiedText = QStringLiteral(
    "Coordinated state has conflicts or could not be verified. Remaining repairs/bookmark advancement were not "
    "attempted.");

// The topology a coordinated plan was built from: its ten fields that the shared planner read.
FeatureInsertionPlan topologyOf(const CoordinatedFeatureRoutingPlan& plan)
{
    // The placement and the repairs have no field here, so a caller comparing two topologies has
    // to compare those two separately.
    FeatureInsertionPlan topology;
    topology.repositoryID = plan.repositoryID;
    topology.workspaceRoot = plan.workspaceRoot;
    topology.operationID = plan.operationID;
    topology.bookmarkName = plan.bookmarkName;
    topology.destination = plan.destination;
    topology.featureTip = plan.featureTip;
    topology.selected = plan.selected;
    topology.affected = plan.affected;
    topology.affectedWorkspaces = plan.affectedWorkspaces;
    topology.expectedParents = plan.expectedParents;
    return topology;
}

} // namespace

// Compositions are matched by change ID, since recording typed files gives a commit a new commit
// ID but keeps its change ID.
bool sameCoordinatedRoutingAfterRecordings(const CoordinatedFeatureRoutingPlan& fresh,
                                           const CoordinatedFeatureRoutingPlan& approved,
                                           const std::vector<JJWorkspace>& workingCopies)
{
    // The repairs follow from the topology, the placement and the named compositions alone: the
    // same topology up to recordings, with the same compositions, gives the same repairs.
    if (fresh.appending != approved.appending || fresh.repairs.size() != approved.repairs.size())
        return false;
    // Sets rather than a pairwise walk: repairs are ordered by commit ID, so a recording can
    // reorder them. Compositions X, Y in one plan and Y, X in the other still count as the same.
    std::set<QString> approvedCompositions;
    std::set<QString> freshCompositions;
    for (const auto& repair : approved.repairs)
        approvedCompositions.insert(repair.composition.changeID);
    for (const auto& repair : fresh.repairs)
        freshCompositions.insert(repair.composition.changeID);
    return approvedCompositions == freshCompositions
           && sameInsertionAfterRecordings(topologyOf(fresh), topologyOf(approved), workingCopies);
}

OperationRecord<CoordinatedFeatureRoutingPlan> executeCoordinatedFeatureRouting(
    const JJClient& client, const CoordinatedFeatureRoutingPlan& approved,
    const RecordStore<CoordinatedFeatureRoutingPlan>& persistRecord, const std::function<void()>& betweenSteps,
    const std::stop_token& stop)
{
    // What runs: the approved plan, or the same plan made again when jj only recorded typed files
    // since the preview (its commit IDs are the ones that are visible now).
    CoordinatedFeatureRoutingPlan plan = approved;
    JournaledOperationTexts texts;
    texts.identityRefusal = QStringLiteral("Coordinated preview belongs to another repository or workspace.");
    texts.snapshotReason = QStringLiteral("coordinated/snapshot");
    texts.expiryRefusal = QStringLiteral("Coordinated preview expired. Generate a fresh preview.");
    texts.scopeRefusal = QStringLiteral("Coordinated scope or configuration changed. Replan before execution.");
    // The workspace names come from the approved plan and serve the whole run, even when a fresh
    // plan replaces it below.
    JournaledPlanScope scope{approved.repositoryID, approved.workspaceRoot, approved.operationID, {}};
    for (const JJWorkspace& ws : approved.affectedWorkspaces)
        scope.affectedWorkspaceNames << ws.name;
    QStringList repairChangeIDs;
    for (const auto& repair : approved.repairs)
        repairChangeIDs << repair.composition.changeID;
    // The callback yields the operation the run may start from, or nothing when the fresh plan is
    // not the approved one. It may also replace `plan`, so nothing before this call may copy
    // commit IDs out of `plan`.
    journaled::admitFreshPlan(client, scope, texts, [&]() -> std::optional<QString> {
        if (approved.repairs.empty())
            refuse(QStringLiteral("Choose explicit repair compositions; use ordinary routing when no repair is needed."));
        QStringList changeIDs;
        for (const JJCommit& c : approved.selected)
            changeIDs << c.changeID;
        const std::optional<QString> after =
            approved.appending ? std::nullopt : std::optional<QString>(approved.destination.changeID);
        const CoordinatedFeatureRoutingPlan fresh = CoordinatedFeatureRoutingPlan::fromTopology(
            planFeatureRouting(client, changeIDs, after, approved.bookmarkName, repairChangeIDs, stop), approved.appending,
            repairChangeIDs);
        // At the same operation no recording can explain a difference, so the stored fields must
        // match exactly.
        if (fresh.operationID == approved.operationID)
            return fresh == approved ? std::optional(approved.operationID) : std::nullopt;
        // The working copies are read at the approved operation, because they tell which commits
        // were open for recording when the preview was made.
        if (!sameCoordinatedRoutingAfterRecordings(fresh, approved, client.workspaces(approved.operationID)))
            return std::nullopt;
        plan = fresh;
        return plan.operationID;
    }, stop);

    // Built only after admission, so that the journal holds the plan that really runs. If saving
    // the pending record throws, the exception reaches the caller and no commit has been
    // rewritten.
    JournalRun<CoordinatedFeatureRoutingPlan> run(plan, persistRecord);
    run.listStepsInFinalRecord();
    run.savePending();

    // From here on every failure ends the run in its final record.
    QString checkpoint = plan.operationID;
    // Keys stay planned commit IDs for the whole run, however often the commits are rewritten. An
    // insertion starts from the present parents, since its compositions are repaired before
    // anything is routed: with affected A on P and composition C on A, it begins as A to P and C
    // to A, and the first repair changes only the entry of C.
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

    // Runs one jj rewrite as a journaled step. The start is recorded before the operation is
    // compared, so a refusal here still shows which step was about to run.
    const auto executeStep = [&](const QString& name, const QStringList& arguments) {
        journaled::checkCancellation(stop);
        run.startStep(name, checkpoint);
        if (client.currentOperationID() != checkpoint)
            refuse(QStringLiteral("Repository changed before ") + name + QStringLiteral(". Inspect the partial action."));
        journaled::checkCancellation(stop);
        client.runPlannedRewrite(arguments, QStringLiteral("coordinated/") + name);
        // The checkpoint moves only after the command returned. If it throws, the checkpoint stays
        // at the previous step, which is what the final record is then measured against.
        const QString after = client.currentOperationID();
        checkpoint = after;
        run.completeStep(after, true);
    };
    // Checks the state at the checkpoint against `expected`, so that map must be updated before
    // the call. Warnings add up over the run, while conflicts are replaced by the latest finding.
    // Either one ends the run.
    const auto verify = [&](bool bookmarkAdvanced) {
        const CoordinatedVerification found = verifyCoordinatedRouting(client, plan, expected, checkpoint, bookmarkAdvanced);
        warnings << found.warnings;
        conflicts = found.conflicts;
        if (!found.warnings.isEmpty() || !found.conflicts.isEmpty())
            refuse(unverifiedText);
        return found.ids;
    };
    // Gate between two steps. Recording typed files creates a new operation, so an edit made since
    // the last step makes the checkpoint comparison fail and stops the run instead of being
    // carried into the next rewrite.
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
        // Change IDs are used because the planned commit IDs may be hidden by now. One immutable
        // commit among the matches is enough to stop.
        QStringList terms;
        for (const JJCommit& c : plan.affected)
            terms << QStringLiteral("change_id(") + c.changeID + u')';
        if (!client.log(u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & immutable() & ::visible_heads()"),
                        QStringLiteral("log"), checkpoint)
                 .empty())
            refuse(QStringLiteral("Affected history became protected between steps. Inspect the partial action."));
        return ids;
    };
    // A planned ID without an entry stands for itself, which is how parents outside the affected
    // commits are named.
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
        // `-s` takes the descendants of the composition along, and `-d` is repeated once per
        // parent in planned order. Attached parents A and B followed by tip F give `-d A -d B -d
        // F`, so the feature edge stays last.
        QStringList arguments{QStringLiteral("rebase"), QStringLiteral("-s"), visibleCommitsArgument({composition->second})};
        for (const QString& parent : parents)
            arguments << QStringLiteral("-d") << visibleCommitsArgument({current(ids, parent)});
        executeStep(coordinatedRepairStepPrefix + repair.composition.changeID, arguments);
        // Set only once the step has succeeded and kept for later checks, so that they also
        // confirm the repairs already made.
        expected[repair.composition.commitID] = parents;
        verify(false);
    };

    try {
        if (plan.repairsBeforeRouteStep()) {
            // Nothing is rewritten yet: the planned commits are the current ones.
            std::map<QString, QString> ids;
            for (const JJCommit& c : plan.affected)
                ids[c.commitID] = c.commitID;
            // The first repair can use the planned IDs. Later ones need a fresh map, since
            // rebasing one composition also rewrites a later one that descends from it.
            for (size_t k = 0; k < plan.repairs.size(); ++k) {
                if (k > 0)
                    ids = prepareNextStep();
                repairStep(plan.repairs[k], plan.attachedParentIDs(plan.repairs[k]), ids);
            }
            // Called for its checks alone; the returned map is not needed.
            prepareNextStep();
            // The route step names the moved chain and the destination, which descend from no
            // composition: the repairs rewrote neither.
            executeStep(coordinatedRouteStepName, plan.routeArguments());
            expected = plan.expectedParents;
            verify(false);
        } else {
            // One rewrite both routes and repairs, so the compositions are expected with their
            // final parents before the first verification.
            executeStep(coordinatedRouteAndRepairStepName, plan.routeArguments());
            for (const auto& repair : plan.repairs)
                expected[repair.composition.commitID] = repair.finalParentIDs;
            verify(false);
        }
        if (plan.appending) {
            const std::map<QString, QString> ids = prepareNextStep();
            // The chain is stored bottom first, so its last commit is the new tip. An empty
            // selection is treated like a tip that cannot be found, and the bookmark stays where
            // it is.
            const auto tip = plan.selected.empty() ? ids.end() : ids.find(plan.selected.back().commitID);
            if (tip == ids.end())
                refuse(QStringLiteral("Routed tip is unavailable. Bookmark was not advanced."));
            // The bookmark moves only after the routed chain was verified twice. `--` keeps a name
            // that starts with a dash from being read as an option, and `exact:` with the quoted
            // name keeps pattern characters literal.
            executeStep(coordinatedBookmarkStepName,
                        {QStringLiteral("bookmark"), QStringLiteral("move"), QStringLiteral("--to"),
                         visibleCommitsArgument({tip->second}), QStringLiteral("--"),
                         QStringLiteral("exact:") + Revset::quoteLiteral(plan.bookmarkName)});
            verify(true);
        }
    } catch (...) {
        // Cancellation and refusals end here too, as text, so that the final record below is still
        // written.
        commandError = journaled::describe(std::current_exception());
    }

    // When no step completed, the before and expected after operations are the same.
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
    // The empty hook is skipped by the run; the checks between steps still take place.
    return executeCoordinatedFeatureRouting(client, plan, journalRecordStore<CoordinatedFeatureRoutingPlan>(client), {},
                                            stop);
}

} // namespace kelvo
