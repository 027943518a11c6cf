/*
 * Works out how far a recorded coordinated routing got, without rewriting anything.
 * `inspectCoordinatedRouting` validates the record, reads commits, bookmark and workspaces at one
 * operation, and hands them to `build`, which runs no command itself. `build` links planned
 * commits to present ones through their change IDs, then compares the parents it finds with the
 * stages of the plan. Differences it meets become warnings in the result; exceptions are for
 * records that are foreign or damaged and for a repository that moves on during the reading.
 */
#include "ZUVer/planners/CoordinatedRoutingInspection.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/planners/PlanCommand.h"

#include <algorithm>
#include <map>

namespace kelvo {

namespace {

using Stage = std::map<QString, QStringList>;

// Accepts only full IDs of 40 or 64 lower-case hex digits. An abbreviated ID, upper case or an
// empty string fails, so what is later placed unquoted in a revset holds no operators.
bool isHexCommitID(const QString& id)
{
    return (id.size() == 40 || id.size() == 64)
           && std::all_of(id.begin(), id.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

} // namespace

QString CoordinatedRoutingInspection::guidance()
{
    return QStringLiteral(
        "Inspect the current state and intervening operations before any recovery. Do not replay the original routing "
        "plan. Matching parent topology does not prove unchanged contents or command provenance. Pending filesystem "
        "edits were neither snapshotted nor assessed. No automatic resume or rollback is authorized.");
}

// Takes the most precise evidence first: the receipt, then the last step that has an after
// operation, then the plan's own operation. With no operation in the receipt and steps ending at
// X, Y and nothing, the result is Y.
QString CoordinatedRoutingInspection::latestRecordedOperation(const OperationRecord<CoordinatedFeatureRoutingPlan>& record)
{
    if (record.receipt && record.receipt->afterOperationID)
        return *record.receipt->afterOperationID;
    if (record.steps)
        for (auto it = record.steps->rbegin(); it != record.steps->rend(); ++it)
            if (it->afterOperationID)
                return *it->afterOperationID;
    return record.plan.operationID;
}

// The parents, before or after the routing, that the plan does not list as affected and that
// should therefore keep their exact commit IDs. With A on P, B on A, and A planned onto T, the
// parents collected are P, A and T; removing the affected A and B leaves P and T.
std::set<QString> CoordinatedRoutingInspection::externalParentPins(const CoordinatedFeatureRoutingPlan& plan)
{
    std::set<QString> pins;
    for (const auto& [id, parents] : plan.expectedParents)
        pins.insert(parents.begin(), parents.end());
    for (const JJCommit& c : plan.affected)
        pins.insert(c.parents.begin(), c.parents.end());
    for (const JJCommit& c : plan.affected)
        pins.erase(c.commitID);
    return pins;
}

// Depends on its arguments alone, and they must all come from the same operation, or commit IDs
// would be compared across different states.
CoordinatedRoutingInspection CoordinatedRoutingInspection::build(
    const OperationRecord<CoordinatedFeatureRoutingPlan>& record, const QString& operation,
    const std::vector<JJCommit>& visible, const std::vector<JJCommit>& feature, const std::vector<JJCommit>& bookmark,
    const std::vector<JJWorkspace>& workspaces, const std::vector<JJCommit>& visiblePins)
{
    const CoordinatedFeatureRoutingPlan& plan = record.plan;
    CoordinatedRoutingInspection inspection;
    inspection.recordID = record.id;
    inspection.operationID = operation;

    // Holds pointers into `visible`, which must stay unchanged while this function runs.
    std::map<QString, std::vector<const JJCommit*>> byChange;
    for (const JJCommit& c : visible)
        byChange[c.changeID].push_back(&c);
    // Null both for a change with no visible commit and for a divergent one with several, because
    // neither has a single present commit to compare.
    const auto unique = [&](const QString& changeID) -> const JJCommit* {
        const auto it = byChange.find(changeID);
        return it != byChange.end() && it->second.size() == 1 ? it->second.front() : nullptr;
    };
    std::map<QString, QString> ids;
    for (const JJCommit& planned : plan.affected) {
        if (const JJCommit* now = unique(planned.changeID))
            ids[planned.commitID] = now->commitID;
        else
            inspection.warnings << QStringLiteral("Missing or divergent change ") + planned.changeID.left(12);
    }
    // Planned parents in terms of present commits. The order is kept, so the comparisons below
    // also notice swapped parents; IDs outside the affected commits pass through as they are.
    const auto translate = [&](const QStringList& planned) {
        QStringList current;
        for (const QString& id : planned) {
            const auto it = ids.find(id);
            current << (it == ids.end() ? id : it->second);
        }
        return current;
    };

    // One missing or divergent change rules out every stage. This also keeps `matches` from
    // dereferencing a null result of `unique`.
    const bool allResolved = !plan.affected.empty()
                             && std::all_of(plan.affected.begin(), plan.affected.end(),
                                            [&](const JJCommit& c) { return unique(c.changeID) != nullptr; });
    // A stage matches only when all affected commits have the planned parents, not just the
    // compositions, and a commit absent from the stage counts as a mismatch.
    const auto matches = [&](const Stage& stage) {
        if (!allResolved)
            return false;
        return std::all_of(plan.affected.begin(), plan.affected.end(), [&](const JJCommit& planned) {
            const auto entry = stage.find(planned.commitID);
            return entry != stage.end() && unique(planned.changeID)->parents == translate(entry->second);
        });
    };
    Stage original;
    for (const JJCommit& c : plan.affected)
        original[c.commitID] = c.parents;
    if (matches(original))
        inspection.matchingStages << QStringLiteral("Original topology");
    // An insertion repairs every composition before it routes.
    if (!plan.appending) {
        // Built up one repair at a time in plan order, the order in which the run makes them. With
        // three repairs, a stop after the second matches "2 of 3": two compositions have the
        // feature tip added and the third still has its original parents.
        Stage attached = original;
        for (size_t k = 0; k < plan.repairs.size(); ++k) {
            attached[plan.repairs[k].composition.commitID] = plan.attachedParentIDs(plan.repairs[k]);
            if (matches(attached)) {
                inspection.matchingStages
                    << QStringLiteral("Not routed; %1 of %2 attachment repairs").arg(k + 1).arg(plan.repairs.size());
                // Set for a partial count as well, so it means that the route step is still ahead,
                // not that all repairs are done.
                inspection.awaitsRouteStep = true;
            }
        }
    }
    // Starts from the finished parents and sets the compositions back to their routed ones, then
    // puts the final parents in one by one. These stages are tried for both placements, and more
    // than one stage may match, hence a list.
    Stage stage = plan.expectedParents;
    for (const auto& repair : plan.repairs)
        stage[repair.composition.commitID] = repair.routedParentIDs;
    if (matches(stage))
        inspection.matchingStages << QStringLiteral("Routed; no attachment repairs");
    for (size_t k = 0; k < plan.repairs.size(); ++k) {
        stage[plan.repairs[k].composition.commitID] = plan.repairs[k].finalParentIDs;
        if (matches(stage))
            inspection.matchingStages << QStringLiteral("Routed; %1 of %2 attachment repairs").arg(k + 1).arg(plan.repairs.size());
    }
    if (inspection.matchingStages.isEmpty())
        inspection.warnings << QStringLiteral("Current topology matches no complete recorded stage. Inspect all affected changes.");

    for (const auto& repair : plan.repairs) {
        // All matches start as false, so a composition that is missing or divergent reports none
        // of them.
        RepairState state{repair.composition.changeID, false, false};
        if (const JJCommit* now = unique(repair.composition.changeID)) {
            state.matchesRoutedParents = now->parents == translate(repair.routedParentIDs);
            state.matchesRepairedParents = now->parents == translate(repair.finalParentIDs);
            // Restricted to insertions, as an append never passes through an attached state.
            state.matchesAttachedParents = !plan.appending && now->parents == translate(plan.attachedParentIDs(repair));
        }
        inspection.repairs.push_back(state);
    }

    for (const JJCommit& planned : plan.affected) {
        const auto mapped = ids.find(planned.commitID);
        if (mapped == ids.end())
            continue;
        const JJCommit* now = unique(planned.changeID);
        if (!now || now->commitID != mapped->second)
            continue; // a damaged record naming one commit under two changes
        for (const JJCommitRef& bookmarkRef : planned.localBookmarks) {
            // The target list must be exactly the present commit. A conflicted bookmark with two
            // targets fails even when one of them is right.
            const bool follows = std::any_of(now->localBookmarks.begin(), now->localBookmarks.end(), [&](const JJCommitRef& ref) {
                return ref.name == bookmarkRef.name && ref.target == QStringList{now->commitID};
            });
            if (!follows)
                inspection.warnings << QStringLiteral("Bookmark ") + bookmarkRef.name
                                           + QStringLiteral(" no longer uniquely follows ") + planned.changeID.left(12);
        }
    }

    // An append leaves the feature tip unrewritten, so its commit ID must be unchanged. An
    // insertion may rewrite the tip and is not held to this.
    if (plan.appending && (feature.size() != 1 || feature.front().commitID != plan.featureTip.commitID))
        inspection.warnings << QStringLiteral("Original append feature tip is hidden, divergent, or rewritten");

    // No entry when nothing was selected or when the top of the chain is missing or divergent; the
    // append case below then cannot apply.
    const auto routedTip = plan.selected.empty() ? ids.end() : ids.find(plan.selected.back().commitID);
    // The order matters: the original revision is tested first and gives no warning in either
    // placement. After an insertion the tip has a new commit ID, so the bookmark is compared with
    // the present commit of the same change. After an append it should be on the routed top of the
    // chain. A bookmark resolving to no commit or to several reaches the last case.
    if (bookmark.size() == 1 && bookmark.front().commitID == plan.featureTip.commitID) {
        inspection.bookmarkState = QStringLiteral("At the original feature revision");
    } else if (!plan.appending && bookmark.size() == 1 && feature.size() == 1
               && bookmark.front().commitID == feature.front().commitID) {
        inspection.bookmarkState = QStringLiteral("Follows the uniquely visible feature tip change");
    } else if (plan.appending && routedTip != ids.end() && bookmark.size() == 1
               && bookmark.front().commitID == routedTip->second) {
        inspection.bookmarkState = QStringLiteral("At the uniquely visible routed tip");
    } else {
        inspection.bookmarkState = QStringLiteral("Missing, divergent, or at an unexpected revision");
        inspection.warnings << QStringLiteral("Unexpected feature bookmark target");
    }

    // The workspace must still exist under its name, be on the same change, and be at that
    // change's present commit. A workspace left on an older commit of the right change is
    // therefore reported too.
    for (const JJWorkspace& planned : plan.affectedWorkspaces) {
        const auto now = std::find_if(workspaces.begin(), workspaces.end(),
                                      [&](const JJWorkspace& ws) { return ws.name == planned.name; });
        const auto mapped = ids.find(planned.commitID);
        if (now == workspaces.end() || now->changeID != planned.changeID || mapped == ids.end()
            || now->commitID != mapped->second)
            inspection.warnings << QStringLiteral("Working-copy identity or revision changed in ") + planned.name;
    }

    std::set<QString> pinsFound;
    for (const JJCommit& c : visiblePins)
        pinsFound.insert(c.commitID);
    // `std::includes` needs both ranges sorted, which the sets guarantee. With no pins it holds
    // trivially and gives no warning.
    const std::set<QString> pins = externalParentPins(plan);
    if (!std::includes(pinsFound.begin(), pinsFound.end(), pins.begin(), pins.end()))
        inspection.warnings << QStringLiteral("An exact external parent pin is no longer visible");

    inspection.latestRecordedOperationID = latestRecordedOperation(record);
    // The three lists can overlap, so a set keeps a change from being named twice.
    std::set<QString> conflicted;
    for (const auto* list : {&visible, &visiblePins, &feature})
        for (const JJCommit& c : *list)
            if (c.conflict)
                conflicted.insert(c.changeID);
    inspection.conflictedChangeIDs = QStringList(conflicted.begin(), conflicted.end());
    return inspection;
}

// Reads everything at one operation and returns the comparison with the record, or throws when the
// record cannot be used or the evidence is not consistent.
CoordinatedRoutingInspection inspectCoordinatedRouting(const JJClient& client,
                                                       const OperationRecord<CoordinatedFeatureRoutingPlan>& record,
                                                       const std::stop_token& stop)
{
    journaled::checkCancellation(stop);
    const QString foreign = QStringLiteral("Receipt is unsupported or belongs to another repository.");
    if (record.schemaVersion != 1)
        refuse(foreign);
    const CoordinatedFeatureRoutingPlan& plan = record.plan;
    // Only the repository has to match; the workspace root in the plan is not compared.
    if (JJRepoDetector::sharedRepositoryPath(client.repositoryPath()) != plan.repositoryID)
        refuse(foreign);

    QStringList changeIDs;
    std::set<QString> affectedChanges;
    std::set<QString> affectedCommits;
    for (const JJCommit& c : plan.affected) {
        changeIDs << c.changeID;
        affectedChanges.insert(c.changeID);
        affectedCommits.insert(c.commitID);
    }
    // The feature tip and the selected commits may already be among the affected ones. The
    // duplicate check therefore looks at the affected commits alone, and the query uses a set.
    changeIDs << plan.featureTip.changeID;
    for (const JJCommit& c : plan.selected)
        changeIDs << c.changeID;
    const std::set<QString> pins = CoordinatedRoutingInspection::externalParentPins(plan);
    // A damaged file must not reach a revset or confuse the stage keys: refuse it whole. The
    // same commit under two changes can only come from a damaged file.
    if (plan.affected.empty() || affectedChanges.size() != plan.affected.size()
        || affectedCommits.size() != plan.affected.size()
        || !std::all_of(changeIDs.begin(), changeIDs.end(), Revset::isFullChangeID)
        || !std::all_of(pins.begin(), pins.end(), isHexCommitID))
        refuse(QStringLiteral("Receipt contains invalid or duplicate identities."));

    // Taken once and passed to the reads below, so that they describe one state even if another
    // command runs meanwhile.
    const QString op = client.currentOperationID();
    const auto read = [&](const QString& revset) { return client.log(revset, QStringLiteral("log"), op); };
    const std::set<QString> distinct(changeIDs.begin(), changeIDs.end());
    QStringList terms;
    // `present` turns an unknown change into an empty set instead of an error, so a vanished
    // change becomes a warning in `build`.
    for (const QString& id : distinct)
        terms << QStringLiteral("present(change_id(") + id + QStringLiteral("))");
    const std::vector<JJCommit> visible = read(u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"));
    const std::vector<JJCommit> bookmark = read(Revset::bookmarkSetRevset(plan.bookmarkName));
    std::vector<JJCommit> visiblePins;
    // An empty union would not be a valid revset, so the query is skipped and the list stays
    // empty.
    if (!pins.empty()) {
        QStringList pinTerms;
        for (const QString& id : pins)
            pinTerms << QStringLiteral("present(commit_id(") + id + QStringLiteral("))");
        visiblePins = read(u'(' + pinTerms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"));
    }
    const std::vector<JJWorkspace> workspaces = client.workspaces(op);
    // Picked from the commits already read. A divergent tip gives several entries here, which
    // `build` does not accept as a single tip.
    std::vector<JJCommit> feature;
    for (const JJCommit& c : visible)
        if (c.changeID == plan.featureTip.changeID)
            feature.push_back(c);

    CoordinatedRoutingInspection inspection =
        CoordinatedRoutingInspection::build(record, op, visible, feature, bookmark, workspaces, visiblePins);
    journaled::checkCancellation(stop);
    // The result is consistent in itself, but it would describe a past state if the repository has
    // moved on since the first read.
    if (client.currentOperationID() != op)
        refuse(QStringLiteral("Repository changed during inspection. Inspect again for consistent evidence."));
    return inspection;
}

} // namespace kelvo
