/*
 * Finishes a coordinated routing that stopped partway. Planning inspects the stored record, reads
 * the repository at that one operation, and lets build() work out which repairs, route step and
 * bookmark move remain, refusing whatever it cannot match to the recorded plan. Execution plans
 * again and demands an equal result, then runs the remaining steps in a fixed order: repairs,
 * route, bookmark. Before each step it records working copies and checks that the repository still
 * stands at the last checkpoint; after each step it verifies the outcome. The planned commit IDs
 * serve as stable keys throughout, translated to current commits as rewrites replace them.
 */
#include "ZUVer/planners/CoordinatedRoutingRecovery.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/CoordinatedRoutingVerification.h"
#include "ZUVer/planners/PlanCoding.h"
#include "ZUVer/planners/PlanCommand.h"

#include <QJsonArray>

#include <algorithm>
#include <map>
#include <set>

namespace kelvo {

namespace {

// Shared by two checks in build(): a bookmark already on the target while repairs remain, and
// added ancestry that differs from the selected work.
const QString ancestryRefusal = QStringLiteral(
    "Bookmark advancement includes unexpected ancestry, or the bookmark advanced before repairs finished.");

// "change_id(a) | change_id(b)", each term wrapped in present() when asked.
QString changeTerms(const std::vector<JJCommit>& commits, bool present)
{
    // An empty list gives an empty string, so callers that put the result in parentheses need at
    // least one commit.
    QStringList terms;
    for (const JJCommit& c : commits) {
        // Change IDs survive a rewrite and commit IDs do not, so these terms still find commits
        // that routing has already rebased.
        const QString term = QStringLiteral("change_id(") + c.changeID + u')';
        // present() turns a name that does not resolve into an empty set, so the caller sees a
        // short result it can refuse with its own message.
        terms << (present ? QStringLiteral("present(") + term + u')' : term);
    }
    return terms.join(QStringLiteral(" | "));
}

// Puts lists read from the repository into one order, so that two plans of the same state compare
// equal whatever order the reads returned.
template <typename T, typename Key> void sortBy(std::vector<T>& items, Key key)
{
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return text::textLess(key(a), key(b)); });
}

} // namespace

QJsonObject CoordinatedRoutingRecoveryPlan::Repair::toJson() const
{
    // Parent lists are stored in order, because planning and execution compare them as sequences:
    // [A, B] and [B, A] count as different parents.
    return {
        {QStringLiteral("composition"), composition.toJson()},
        {QStringLiteral("expectedParentIDs"), json::toArray(expectedParentIDs)},
        {QStringLiteral("finalParentIDs"), json::toArray(finalParentIDs)},
    };
}

CoordinatedRoutingRecoveryPlan::Repair CoordinatedRoutingRecoveryPlan::Repair::fromJson(const QJsonObject& object)
{
    // All three keys are required; a repair lacking one is not given a default.
    Repair repair;
    repair.composition = plancoding::requiredCommit(object, QStringLiteral("composition"));
    repair.expectedParentIDs = json::stringArray(json::requiredValue(object, QStringLiteral("expectedParentIDs")),
                                                 QStringLiteral("expectedParentIDs"));
    repair.finalParentIDs = json::stringArray(json::requiredValue(object, QStringLiteral("finalParentIDs")),
                                              QStringLiteral("finalParentIDs"));
    return repair;
}

QString CoordinatedRoutingRecoveryPlan::journalDirectoryName()
{
    return QString::fromLatin1(JournalDirectory::coordinatedRecovery);
}

QJsonObject CoordinatedRoutingRecoveryPlan::toJson() const
{
    // Repairs keep the order of the routing plan and are not sorted, unlike the commit and
    // workspace lists that build() fills.
    QJsonArray repairs;
    for (const Repair& r : remainingRepairs)
        repairs.append(r.toJson());
    return {
        {QStringLiteral("sourceRecordID"), sourceRecordID.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("repositoryID"), repositoryID},
        {QStringLiteral("workspaceRoot"), workspaceRoot},
        {QStringLiteral("operationID"), operationID},
        {QStringLiteral("lastRecordedOperationID"), lastRecordedOperationID},
        {QStringLiteral("bookmarkName"), bookmarkName},
        {QStringLiteral("bookmarkBefore"), bookmarkBefore.toJson()},
        {QStringLiteral("target"), target.toJson()},
        {QStringLiteral("advanceBookmark"), advanceBookmark},
        {QStringLiteral("routeSelectedWork"), routeSelectedWork},
        {QStringLiteral("remainingRepairs"), repairs},
        {QStringLiteral("currentCommits"), plancoding::commitsToJson(currentCommits)},
        {QStringLiteral("workspaces"), plancoding::workspacesToJson(workspaces)},
        {QStringLiteral("addedFeatureAncestry"), plancoding::commitsToJson(addedFeatureAncestry)},
    };
}

CoordinatedRoutingRecoveryPlan CoordinatedRoutingRecoveryPlan::fromJson(const QJsonObject& object)
{
    CoordinatedRoutingRecoveryPlan plan;
    plan.sourceRecordID = json::requiredUuid(object, QStringLiteral("sourceRecordID"));
    plan.repositoryID = json::requiredString(object, QStringLiteral("repositoryID"));
    plan.workspaceRoot = json::requiredString(object, QStringLiteral("workspaceRoot"));
    plan.operationID = json::requiredString(object, QStringLiteral("operationID"));
    plan.lastRecordedOperationID = json::requiredString(object, QStringLiteral("lastRecordedOperationID"));
    plan.bookmarkName = json::requiredString(object, QStringLiteral("bookmarkName"));
    plan.bookmarkBefore = plancoding::requiredCommit(object, QStringLiteral("bookmarkBefore"));
    plan.target = plancoding::requiredCommit(object, QStringLiteral("target"));
    plan.advanceBookmark = json::requiredBool(object, QStringLiteral("advanceBookmark"));
    // The one optional key: a record without it reads as a recovery that has no route step to run.
    plan.routeSelectedWork = json::optionalBool(object, QStringLiteral("routeSelectedWork")).value_or(false);
    const QJsonValue repairs = json::requiredValue(object, QStringLiteral("remainingRepairs"));
    // Checked explicitly because QJsonValue::toArray() gives an empty array for a value of another
    // type, which would read as "no repairs remain".
    if (!repairs.isArray())
        throw JsonDecodeFailure(QStringLiteral("key \"remainingRepairs\": expected an array"));
    for (const QJsonValue& value : repairs.toArray()) {
        // The same applies to each element: toObject() on a non-object would give an empty object
        // and hide the real problem.
        if (!value.isObject())
            throw JsonDecodeFailure(QStringLiteral("key \"remainingRepairs\": expected objects"));
        plan.remainingRepairs.push_back(Repair::fromJson(value.toObject()));
    }
    plan.currentCommits = plancoding::requiredCommits(object, QStringLiteral("currentCommits"));
    plan.workspaces = plancoding::requiredWorkspaces(object, QStringLiteral("workspaces"));
    plan.addedFeatureAncestry = plancoding::requiredCommits(object, QStringLiteral("addedFeatureAncestry"));
    return plan;
}

CoordinatedRoutingRecoveryPlan CoordinatedRoutingRecoveryPlan::build(
    const OperationRecord<CoordinatedFeatureRoutingPlan>& record, const CoordinatedRoutingInspection& inspection,
    const QString& workspaceRoot, const std::vector<JJCommit>& current, const JJCommit& bookmark,
    const std::vector<JJWorkspace>& workspaces, const std::vector<JJCommit>& descendants,
    const std::vector<JJCommit>& ancestry)
{
    const CoordinatedFeatureRoutingPlan& plan = record.plan;
    // Exactly one stage must match, since that stage tells where the run stopped; with two matches
    // the next step would be ambiguous. The original topology is refused because no routing has
    // happened there that could be continued.
    if (inspection.recordID != record.id || !inspection.warnings.isEmpty() || !inspection.conflictedChangeIDs.isEmpty()
        || inspection.matchingStages.contains(QStringLiteral("Original topology")) || inspection.matchingStages.size() != 1)
        refuse(QStringLiteral("Recovery requires one verified routed stage with no conflicts or inspection warnings. "
                              "Original or ambiguous topology is not recoverable here."));

    // Groups by change ID so that a divergent change, one with several visible commits, shows up
    // as a group larger than one instead of one commit hiding another.
    std::map<QString, std::vector<const JJCommit*>> byChange;
    for (const JJCommit& c : current)
        byChange[c.changeID].push_back(&c);
    // The pointers refer into the current vector, which must stay unmodified while this map is in
    // use.
    std::map<QString, const JJCommit*> now; // recorded commit ID -> current commit
    for (const JJCommit& planned : plan.affected) {
        const auto it = byChange.find(planned.changeID);
        if (it == byChange.end() || it->second.size() != 1)
            refuse(QStringLiteral("An affected change is missing or divergent."));
        now[planned.commitID] = it->second.front();
    }

    std::set<QString> currentIDs, descendantIDs;
    for (const JJCommit& c : current)
        currentIDs.insert(c.commitID);
    for (const JJCommit& c : descendants)
        descendantIDs.insert(c.commitID);
    // The descendants include the affected commits themselves, so both sets must be equal. With
    // three affected commits and one new child on top, descendants holds four and recovery is
    // refused, since a rebase would rewrite that child too. Comparing sizes as well catches
    // duplicates that the sets would swallow.
    if (current.size() != plan.affected.size() || descendants.size() != current.size() || descendantIDs != currentIDs)
        refuse(QStringLiteral("Affected history gained consumers since routing. Review the expanded scope manually; "
                              "recovery will not rewrite unreviewed descendants."));

    // The edge is a planned commit ID, so it has to go through the map to reach the commit as it
    // is today.
    const std::optional<QString> targetKey = plan.featureEdge();
    if (!targetKey || !now.count(*targetKey))
        refuse(QStringLiteral("The routed feature target is unavailable."));
    const JJCommit& target = *now[*targetKey];
    // Turns planned parent IDs into current ones and keeps their order. IDs outside the affected
    // set are passed through unchanged: with T rewritten to T2, [P, T] becomes [P, T2].
    const auto translate = [&](const QStringList& planned) {
        QStringList ids;
        for (const QString& id : planned)
            ids << (now.count(id) ? now[id]->commitID : id);
        return ids;
    };

    // An insertion that stopped before its route step repairs what remains the way it would have:
    // from the parents each composition has now to those and the feature tip.
    const bool route = inspection.awaitsRouteStep;
    // Collects what is still to do by sorting each planned repair into done, untouched or
    // unexpected; the last of these ends planning.
    std::vector<Repair> remaining;
    // First the record must agree with itself: the final parents are the routed parents followed
    // by the feature edge, as in routed [P, Q] and final [P, Q, T], and expectedParents must list
    // the same final parents.
    for (const auto& r : plan.repairs) {
        const auto entry = plan.expectedParents.find(r.composition.commitID);
        if (!now.count(r.composition.commitID) || entry == plan.expectedParents.end() || entry->second != r.finalParentIDs
            || r.finalParentIDs.isEmpty() || r.finalParentIDs.last() != *targetKey
            || r.finalParentIDs.first(r.finalParentIDs.size() - 1) != r.routedParentIDs)
            refuse(QStringLiteral("Receipt contains inconsistent repair identities."));
        const JJCommit& c = *now[r.composition.commitID];
        const QStringList final = translate(route ? plan.attachedParentIDs(r) : r.finalParentIDs);
        // Already has the parents this repair would give it, so the repair was completed earlier
        // and is left out.
        if (c.parents == final)
            continue;
        // Otherwise the composition must still have precisely the parents from before its repair,
        // and the repair may do no more than append the target. Now [P, Q] with final [P, Q, T2]
        // is accepted; now [P, X] is refused, since rebasing would drop an edge somebody else
        // made.
        const QStringList before = translate(route ? r.composition.parents : r.routedParentIDs);
        if (c.parents != before || final != QStringList(c.parents) << target.commitID)
            refuse(QStringLiteral("A remaining repair would replace unexpected edges. Inspect before planning recovery."));
        remaining.push_back(Repair{c, c.parents, final});
    }

    // Stays false for an insertion, where the bookmark must already be on the target and needs no
    // step of its own.
    bool advance = false;
    const QString& b = bookmark.commitID;
    if (!plan.appending) {
        if (b != target.commitID)
            refuse(QStringLiteral("Insertion bookmark no longer follows its feature tip."));
    } else {
        // An append has two valid positions: the old tip, when the move is still due, or the
        // routed target, when it is done.
        if (b != plan.featureTip.commitID && b != target.commitID)
            refuse(QStringLiteral("Feature bookmark moved to an unexpected revision."));
        // The bookmark moves after the repairs, so finding it on the target while repairs remain
        // contradicts the order of the run and is refused.
        if (b != target.commitID)
            advance = true;
        else if (!remaining.empty())
            refuse(ancestryRefusal);
        // The commits the bookmark gains must be the selected changes and no others. The size
        // check catches one change occurring twice, which the sets alone would miss, and a
        // conflict in any of them also refuses.
        std::set<QString> ancestryChanges, selectedChanges;
        for (const JJCommit& c : ancestry)
            ancestryChanges.insert(c.changeID);
        for (const JJCommit& c : plan.selected)
            selectedChanges.insert(c.changeID);
        if (ancestryChanges != selectedChanges || ancestry.size() != plan.selected.size()
            || std::any_of(ancestry.begin(), ancestry.end(), [](const JJCommit& c) { return c.conflict; }))
            refuse(ancestryRefusal);
    }

    // Immutability matters when commits would be rewritten. A plan that merely moves the bookmark
    // changes no commit, so it passes even when affected commits are immutable.
    if ((!remaining.empty() || route)
        && std::any_of(current.begin(), current.end(), [](const JJCommit& c) { return c.immutable; }))
        refuse(QStringLiteral("Recovery would involve protected affected history. No rewrite was planned."));
    // An empty plan is refused here, so a plan that is returned has at least one step to execute.
    if (remaining.empty() && !advance && !route)
        refuse(QStringLiteral("No remaining repairs or bookmark advancement; this action is already complete."));

    CoordinatedRoutingRecoveryPlan result;
    result.sourceRecordID = record.id;
    result.repositoryID = plan.repositoryID;
    result.workspaceRoot = workspaceRoot;
    result.operationID = inspection.operationID;
    result.lastRecordedOperationID = inspection.latestRecordedOperationID;
    result.bookmarkName = plan.bookmarkName;
    result.bookmarkBefore = bookmark;
    result.target = target;
    result.advanceBookmark = advance;
    result.routeSelectedWork = route;
    result.remainingRepairs = remaining;
    result.currentCommits = current;
    // Sorted by a stable key because execution compares a freshly built plan with this one, and
    // the order of a log is no part of what must match.
    sortBy(result.currentCommits, [](const JJCommit& c) { return c.changeID; });
    result.workspaces = workspaces;
    sortBy(result.workspaces, [](const JJWorkspace& w) { return w.name; });
    result.addedFeatureAncestry = ancestry;
    sortBy(result.addedFeatureAncestry, [](const JJCommit& c) { return c.changeID; });
    return result;
}

CoordinatedRoutingRecoveryPlan planCoordinatedRoutingRecovery(const JJClient& client,
                                                              const OperationRecord<CoordinatedFeatureRoutingPlan>& record,
                                                              const std::stop_token& stop)
{
    // The inspection fixes the operation. The log and workspace reads below name it explicitly, so
    // together they describe one state even if the repository moves meanwhile.
    const CoordinatedRoutingInspection inspection = inspectCoordinatedRouting(client, record, stop);
    const QString& op = inspection.operationID;
    const CoordinatedFeatureRoutingPlan& plan = record.plan;
    const auto read = [&](const QString& revset) { return client.log(revset, QStringLiteral("log"), op); };

    const QString joined = changeTerms(plan.affected, true);
    // Limits the result to visible commits, leaving out the hidden predecessors that share a
    // change ID with their rewritten successors.
    const std::vector<JJCommit> current = read(u'(' + joined + QStringLiteral(") & ::visible_heads()"));
    // The trailing :: takes in descendants, the affected commits included, which is what lets
    // build() compare this list with the current commits.
    const std::vector<JJCommit> descendants = read(QStringLiteral("((") + joined + QStringLiteral(") & ::visible_heads())::"));
    const std::vector<JJCommit> bookmark = read(Revset::bookmarkSetRevset(plan.bookmarkName));
    if (bookmark.size() != 1)
        refuse(QStringLiteral("Feature bookmark is missing or divergent."));

    std::vector<JJCommit> ancestry;
    // An insertion skips this block and passes empty ancestry, since it has no bookmark move to
    // check.
    if (plan.appending) {
        // The last selected change becomes the new tip. An empty selection gives end() and is
        // refused below, so back() is not called on an empty list.
        const auto routedTip =
            plan.selected.empty() ? current.end()
                                  : std::find_if(current.begin(), current.end(), [&](const JJCommit& c) {
                                        return c.changeID == plan.selected.back().changeID;
                                    });
        if (routedTip == current.end())
            refuse(QStringLiteral("Routed tip is unavailable."));
        // The old tip is kept by an append, so it must still be visible under its recorded commit
        // ID; a rewrite, a divergence or an abandon gives a different result.
        const std::vector<JJCommit> tips = read(QStringLiteral("present(change_id(") + plan.featureTip.changeID
                                                + QStringLiteral(")) & ::visible_heads()"));
        if (tips.size() != 1 || tips.front().commitID != plan.featureTip.commitID)
            refuse(QStringLiteral("Original append tip changed."));
        const QString tip = Revset::commitTerm(tips.front().commitID);
        const QString routed = Revset::commitTerm(routedTip->commitID);
        // The intersection holds the old tip exactly when it is an ancestor of the routed one.
        // Without this the bookmark could move sideways and drop commits.
        if (read(tip + QStringLiteral(" & ::") + routed).size() != 1)
            refuse(QStringLiteral("Recovery would not be a forward bookmark advance."));
        // The range is what the bookmark would gain: ancestors of the routed tip that are not
        // ancestors of the old one. For old tip F and history F, A, B it is A and B.
        ancestry = read(tip + QStringLiteral("..") + routed);
    }
    const std::vector<JJWorkspace> workspaces = client.workspaces(op);

    CoordinatedRoutingRecoveryPlan result = CoordinatedRoutingRecoveryPlan::build(
        record, inspection, resolvedWorkspaceRoot(client.repositoryPath()), current, bookmark.front(), workspaces,
        descendants, ancestry);
    journaled::checkCancellation(stop);
    // The reads agree with each other because they share op; this check catches a repository that
    // has since moved on, which would make the preview stale at once.
    if (client.currentOperationID() != op)
        refuse(QStringLiteral("Repository changed during recovery preview. Preview again."));
    return result;
}

OperationRecord<CoordinatedRoutingRecoveryPlan> executeCoordinatedRoutingRecovery(
    const JJClient& client, const CoordinatedRoutingRecoveryPlan& plan,
    const OperationRecord<CoordinatedFeatureRoutingPlan>& source,
    const RecordStore<CoordinatedRoutingRecoveryPlan>& persistRecord, const std::function<void()>& betweenSteps,
    const std::stop_token& stop)
{
    const CoordinatedFeatureRoutingPlan& routing = source.plan;
    JournaledOperationTexts texts;
    texts.identityRefusal = QStringLiteral("Recovery preview belongs to another receipt, repository, or workspace.");
    texts.snapshotReason = QStringLiteral("coordinatedRecovery/snapshot");
    texts.expiryRefusal = QStringLiteral("Recovery preview expired. Inspect and preview again; no recovery step was attempted.");
    texts.scopeRefusal = QStringLiteral("Recovery scope or configuration changed. Generate a fresh preview.");
    journaled::checkCancellation(stop);
    // Compared before admission, so a plan made from another record is refused before the
    // repository is read or a run is journaled.
    if (source.id != plan.sourceRecordID)
        refuse(texts.identityRefusal);
    // The name list starts empty and is filled from the routing plan; these names are also used
    // for the recording between steps and for the final record.
    JournaledPlanScope scope{plan.repositoryID, plan.workspaceRoot, plan.operationID, {}};
    for (const JJWorkspace& ws : routing.affectedWorkspaces)
        scope.affectedWorkspaceNames << ws.name;
    // Strict, unlike a first run: a recovery continues a recorded run from what an inspection found
    // at one operation, and which step to take next depends on exactly those commits. Any operation
    // since, a recording too, sends the user back to inspect again rather than resume from a guess.
    journaled::admit(client, scope, texts, [&] { return planCoordinatedRoutingRecovery(client, source, stop) == plan; }, stop);

    // What throws up to and including savePending() goes straight to the caller; the try block
    // that turns failures into a recorded result starts further down.
    JournalRun<CoordinatedRoutingRecoveryPlan> run(plan, persistRecord);
    run.listStepsInFinalRecord();
    run.savePending();

    // From here on every failure ends the run in its final record.
    std::set<QString> remainingChanges;
    // Keyed by change ID because the plan holds current commits and the routing plan holds planned
    // ones, whose commit IDs may differ.
    for (const auto& r : plan.remainingRepairs)
        remainingChanges.insert(r.composition.changeID);
    QString checkpoint = plan.operationID;
    // The parents each planned commit should have right now, written with planned IDs. It starts
    // from the finished topology, is turned back to where the run stopped, and then advances with
    // each step, so verify() can check intermediate stages too.
    std::map<QString, QStringList> expected = routing.expectedParents;
    // Before the route step the affected commits still have their planned starting parents.
    // Repairs already done have the feature tip attached: a composition planned on [A] is expected
    // on [A, T] if repaired and on [A] if not.
    if (plan.routeSelectedWork) {
        for (const JJCommit& c : routing.affected)
            expected[c.commitID] = c.parents;
        for (const auto& r : routing.repairs)
            if (!remainingChanges.count(r.composition.changeID))
                expected[r.composition.commitID] = routing.attachedParentIDs(r);
    } else {
        // The route is already in place here, so finished repairs keep their final parents and
        // unfinished ones fall back to the routed parents, which lack the feature edge.
        for (const auto& r : routing.repairs)
            if (remainingChanges.count(r.composition.changeID))
                expected[r.composition.commitID] = r.routedParentIDs;
    }
    // Planned commit ID to the commit seen in the preview. prepare() compares it with the
    // repository, and each step that rewrites commits replaces it with the newly verified IDs.
    std::map<QString, QString> reviewed;
    for (const JJCommit& planned : routing.affected) {
        const auto now = std::find_if(plan.currentCommits.begin(), plan.currentCommits.end(),
                                      [&](const JJCommit& c) { return c.changeID == planned.changeID; });
        if (now != plan.currentCommits.end())
            reviewed[planned.commitID] = now->commitID;
    }
    QStringList warnings;
    QStringList conflicts;
    std::optional<QString> commandError;

    // Checks topology, workspaces and conflicts at the checkpoint and returns the
    // planned-to-current ID map. The flag says whether the bookmark should already have advanced.
    const auto verify = [&](bool advanced) {
        const CoordinatedVerification found = verifyCoordinatedRouting(client, routing, expected, checkpoint, advanced);
        // Both lists live outside the lambda, so what is found here still reaches the final record
        // after the refusal below throws.
        warnings << found.warnings;
        conflicts = found.conflicts;
        const std::vector<JJWorkspace> now = client.workspaces(checkpoint);
        std::map<QString, QString> changeToCommit;
        for (const JJCommit& planned : routing.affected)
            if (const auto it = found.ids.find(planned.commitID); it != found.ids.end())
                changeToCommit[planned.changeID] = it->second;
        for (const JJWorkspace& approved : plan.workspaces) {
            const auto ws = std::find_if(now.begin(), now.end(), [&](const JJWorkspace& w) { return w.name == approved.name; });
            const auto mapped = changeToCommit.find(approved.changeID);
            // A workspace on an affected change must follow it to its rewritten commit: approved
            // at C1, it is expected at C2 once C1 becomes C2. On any other change it must stay at
            // the approved commit.
            const QString expectedCommit = mapped == changeToCommit.end() ? approved.commitID : mapped->second;
            if (ws == now.end() || ws->changeID != approved.changeID || ws->commitID != expectedCommit)
                warnings << QStringLiteral("Recovery workspace changed: ") + approved.name;
        }
        // The loop above notices approved workspaces that vanished or moved; comparing names also
        // notices one that was added.
        std::set<QString> nowNames, approvedNames;
        for (const JJWorkspace& w : now)
            nowNames.insert(w.name);
        for (const JJWorkspace& w : plan.workspaces)
            approvedNames.insert(w.name);
        if (nowNames != approvedNames)
            warnings << QStringLiteral("Workspace membership changed during recovery");
        if (!warnings.isEmpty() || !conflicts.isEmpty())
            refuse(QStringLiteral("Recovery state has conflicts or could not be verified. Remaining steps were not attempted."));
        return found.ids;
    };
    struct Prepared {
        std::map<QString, QString> ids;
        std::vector<JJCommit> consumers;
    };
    // The gate before each step. It throws unless the repository is exactly where the last step,
    // or the preview, left it, and it hands back fresh commit IDs for the command.
    const auto prepare = [&] {
        journaled::checkCancellation(stop);
        if (betweenSteps)
            betweenSteps();
        // Recording comes before the operation check on purpose: unsaved file edits become a new
        // operation, so they show up as a moved checkpoint instead of being carried into the next
        // rewrite.
        recordWorkingCopies(client, QStringLiteral("coordinatedRecovery/between-steps-snapshot"), scope.affectedWorkspaceNames);
        if (client.currentOperationID() != checkpoint)
            refuse(QStringLiteral("Repository or pending files changed during recovery. No continuation was attempted."));
        Prepared prepared{verify(false), {}};
        // The right parents are not enough: a commit with changed content but the same parents
        // passes verification, yet has a new commit ID and is stopped here.
        if (prepared.ids != reviewed)
            refuse(QStringLiteral("Reviewed revisions changed before recovery continuation."));
        // Descendants are read again before each step, because a commit added on top of an
        // affected one would be rewritten along with it.
        prepared.consumers = client.log(QStringLiteral("((") + changeTerms(routing.affected, false) + QStringLiteral(") & ::visible_heads())::"),
                                        QStringLiteral("log"), checkpoint);
        std::set<QString> probe, values;
        for (const JJCommit& c : prepared.consumers)
            probe.insert(c.commitID);
        for (const auto& [planned, now] : prepared.ids)
            values.insert(now);
        if (probe != values || prepared.consumers.size() != prepared.ids.size())
            refuse(QStringLiteral("Recovery gained unreviewed consumers. Remaining steps were not attempted."));
        return prepared;
    };
    // The step is journaled as started before the command runs and as completed after it, so a
    // failure in between leaves a started step that has no completion.
    const auto executeStep = [&](const QString& name, const QStringList& arguments) {
        journaled::checkCancellation(stop);
        run.startStep(name, checkpoint);
        // Saving the step takes time, so the operation is compared once more right before the
        // rewrite.
        if (client.currentOperationID() != checkpoint)
            refuse(QStringLiteral("Repository changed while saving recovery checkpoint."));
        journaled::checkCancellation(stop);
        client.runPlannedRewrite(arguments, QStringLiteral("coordinatedRecovery/") + name);
        const QString after = client.currentOperationID();
        // Moved forward once the command has returned. If it throws, the checkpoint still names
        // the last completed step and the final record is compared against that.
        checkpoint = after;
        run.completeStep(after, true);
    };

    try {
        // Walks the routing plan's repairs in their planned order and skips those that are done.
        // IDs are looked up afresh on each pass, since rebasing one composition can rewrite others
        // that descend from it.
        for (const auto& r : routing.repairs) {
            if (!remainingChanges.count(r.composition.changeID))
                continue;
            const Prepared prepared = prepare();
            // Tested again for each rewrite, as the set of immutable commits can change after the
            // preview.
            if (std::any_of(prepared.consumers.begin(), prepared.consumers.end(), [](const JJCommit& c) { return c.immutable; }))
                refuse(QStringLiteral("Recovery scope became protected. Remaining repairs were not attempted."));
            const auto composition = prepared.ids.find(r.composition.commitID);
            if (composition == prepared.ids.end())
                refuse(QStringLiteral("Repair composition is unavailable."));
            // Before the route step, compositions get their planned parents plus the feature tip,
            // as the interrupted run would have given them; afterwards they get the final parents.
            const QStringList parents = plan.routeSelectedWork ? routing.attachedParentIDs(r) : r.finalParentIDs;
            QStringList arguments{QStringLiteral("rebase"), QStringLiteral("-s"), visibleCommitsArgument({composition->second})};
            // One -d per parent, in order, makes a merge. For parents [P, T] with T now at T2 the
            // arguments are -d P -d T2; P is outside the affected set and keeps its planned ID.
            for (const QString& parent : parents) {
                const auto it = prepared.ids.find(parent);
                arguments << QStringLiteral("-d") << visibleCommitsArgument({it == prepared.ids.end() ? parent : it->second});
            }
            executeStep(recoveryRepairStepPrefix + r.composition.changeID, arguments);
            // Updated before verifying, because verify() must now expect the repaired parents; the
            // IDs it returns become the baseline for the next prepare().
            expected[r.composition.commitID] = parents;
            reviewed = verify(false);
        }
        // Runs after the repairs, so the compositions already hold the feature tip as a parent
        // when the selected commits move beneath it.
        if (plan.routeSelectedWork) {
            const Prepared prepared = prepare();
            if (std::any_of(prepared.consumers.begin(), prepared.consumers.end(), [](const JJCommit& c) { return c.immutable; }))
                refuse(QStringLiteral("Recovery scope became protected. The route step was not attempted."));
            // Current IDs in planned order. One selected commit that cannot be found stops the
            // step, since routing part of the selection would leave a topology no stage describes.
            QStringList selectedIDs;
            for (const JJCommit& c : routing.selected) {
                const auto it = prepared.ids.find(c.commitID);
                if (it == prepared.ids.end())
                    refuse(QStringLiteral("Selected work is unavailable. The route step was not attempted."));
                selectedIDs << it->second;
            }
            // The destination is kept, not rewritten: the verification found it visible as planned.
            executeStep(recoveryRouteStepName,
                        {QStringLiteral("rebase"), QStringLiteral("-r"), visibleCommitsArgument(selectedIDs),
                         QStringLiteral("--insert-after"), visibleCommitsArgument({routing.destination.commitID})});
            // Routing changes the parents of several commits at once, so the whole map is replaced
            // by the finished topology instead of being patched.
            expected = routing.expectedParents;
            reviewed = verify(false);
        }
        if (plan.advanceBookmark) {
            const Prepared prepared = prepare();
            // The new tip is the last selected commit; an empty selection is mapped to end() and
            // refused.
            const auto tip = routing.selected.empty() ? prepared.ids.end() : prepared.ids.find(routing.selected.back().commitID);
            if (tip == prepared.ids.end())
                refuse(QStringLiteral("Routed bookmark target is unavailable."));
            // exact: with a quoted name matches this one bookmark even if the name contains
            // pattern characters, and -- keeps a name that starts with a dash from being read as
            // an option.
            executeStep(recoveryBookmarkStepName,
                        {QStringLiteral("bookmark"), QStringLiteral("move"), QStringLiteral("--to"),
                         visibleCommitsArgument({tip->second}), QStringLiteral("--"),
                         QStringLiteral("exact:") + Revset::quoteLiteral(plan.bookmarkName)});
            // Moving a bookmark rewrites no commits, so the IDs must equal those from just before
            // the step. This is also the one verification that expects the advanced bookmark.
            if (verify(true) != prepared.ids)
                refuse(QStringLiteral("Affected revisions changed during bookmark-only advancement."));
        }
    } catch (...) {
        // Kept as text instead of rethrown, so refusals, cancellation and command errors alike
        // still go through finishRun() with the steps done so far.
        commandError = journaled::describe(std::current_exception());
    }

    // The checkpoint is passed as the expected end, so a repository found elsewhere gets the
    // warning about intervening operations.
    return finishRun(client, run,
                     {.beforeOperationID = plan.operationID,
                      .expectedAfterOperationID = checkpoint,
                      .movedOnWarning = QStringLiteral(
                          "Repository differs from the last recovery checkpoint. Inspect intervening operations."),
                      .commandError = commandError,
                      .affectedWorkspaceNames = scope.affectedWorkspaceNames,
                      .warnings = warnings,
                      .conflictedChangeIDs = conflicts,
                      .finalSaveText = QStringLiteral("Could not save final coordinated recovery receipt: "),
                      .finalSaveEnding = QStringLiteral(". Inspect before any further action.")});
}

OperationRecord<CoordinatedRoutingRecoveryPlan> executeCoordinatedRoutingRecovery(
    const JJClient& client, const CoordinatedRoutingRecoveryPlan& plan,
    const OperationRecord<CoordinatedFeatureRoutingPlan>& source, const std::stop_token& stop)
{
    // Uses the journal store that belongs to this client and passes an empty betweenSteps, which
    // prepare() tests before calling.
    return executeCoordinatedRoutingRecovery(client, plan, source, journalRecordStore<CoordinatedRoutingRecoveryPlan>(client),
                                             {}, stop);
}

} // namespace kelvo
