/*
 * Builds the plan for routing selected commits into a feature while repairing chosen merges that
 * should contain it. planCoordinatedFeatureRouting obtains the ordinary routing topology,
 * fromTopology copies it and derives one repair for each chosen composition, and a forecast is
 * added last. Each repair keeps two parent lists, without and with the feature edge, so the merge
 * can be described both before and after that edge is in place. The remaining methods derive
 * command arguments and parent lists from the stored fields, and convert the plan to and from
 * JSON.
 */
#include "ZUVer/planners/CoordinatedFeatureRoutingPlan.h"

#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/FeatureRoutingPlanner.h"
#include "ZUVer/planners/PlanCoding.h"
#include "ZUVer/planners/PlanCommand.h"

#include <QJsonArray>

#include <algorithm>
#include <set>

namespace kelvo {

namespace {

const QString noRepairsRefusal =
    QStringLiteral("Choose explicit repair compositions; use ordinary routing when no repair is needed.");

} // namespace

QJsonObject CoordinatedFeatureRoutingPlan::Repair::toJson() const
{
    return {
        {QStringLiteral("composition"), composition.toJson()},
        {QStringLiteral("routedParentIDs"), json::toArray(routedParentIDs)},
        {QStringLiteral("finalParentIDs"), json::toArray(finalParentIDs)},
    };
}

// Both lists are required, and their order is kept because it is the parent order of the merge.
CoordinatedFeatureRoutingPlan::Repair CoordinatedFeatureRoutingPlan::Repair::fromJson(const QJsonObject& object)
{
    Repair repair;
    repair.composition = plancoding::requiredCommit(object, QStringLiteral("composition"));
    repair.routedParentIDs = json::stringArray(json::requiredValue(object, QStringLiteral("routedParentIDs")),
                                               QStringLiteral("routedParentIDs"));
    repair.finalParentIDs = json::stringArray(json::requiredValue(object, QStringLiteral("finalParentIDs")),
                                              QStringLiteral("finalParentIDs"));
    return repair;
}

QString CoordinatedFeatureRoutingPlan::journalDirectoryName()
{
    return QString::fromLatin1(JournalDirectory::coordinatedRouting);
}

// Uses only the topology and the arguments, with no reading of the repository, and refuses when a
// repair cannot be described.
CoordinatedFeatureRoutingPlan CoordinatedFeatureRoutingPlan::fromTopology(const FeatureInsertionPlan& topology,
                                                                          bool appending,
                                                                          const QStringList& repairChangeIDs)
{
    // The set removes repeated IDs, so naming a composition twice counts once in the comparison
    // below.
    const std::set<QString> requested(repairChangeIDs.begin(), repairChangeIDs.end());
    std::vector<JJCommit> compositions;
    for (const JJCommit& c : topology.affected)
        if (requested.count(c.changeID))
            compositions.push_back(c);
    // Every requested change must be among the affected commits. Asking for k and m when only k is
    // affected finds one composition for two requests and is refused.
    if (requested.empty() || compositions.size() != requested.size())
        refuse(QStringLiteral("Choose explicit repair compositions for coordinated routing."));

    CoordinatedFeatureRoutingPlan plan;
    plan.repositoryID = topology.repositoryID;
    plan.workspaceRoot = topology.workspaceRoot;
    plan.operationID = topology.operationID;
    plan.bookmarkName = topology.bookmarkName;
    plan.appending = appending;
    plan.destination = topology.destination;
    plan.featureTip = topology.featureTip;
    plan.selected = topology.selected;
    plan.affected = topology.affected;
    plan.affectedWorkspaces = topology.affectedWorkspaces;
    plan.expectedParents = topology.expectedParents;
    plan.otherAuthorsCommits = topology.otherAuthorsCommits;

    // Reads appending, selected and featureTip from the plan, so it has to come after they are
    // copied.
    const std::optional<QString> edge = plan.featureEdge();
    // Sorting by commit ID makes the order of the repairs independent of the order of the
    // topology, so equal plans also compare equal here.
    std::stable_sort(compositions.begin(), compositions.end(),
                     [](const JJCommit& a, const JJCommit& b) { return a.commitID < b.commitID; });
    for (const JJCommit& composition : compositions) {
        const auto entry = topology.expectedParents.find(composition.commitID);
        // The feature edge must be the last expected parent, with at least one other before it.
        // With edge e, [p1, p2, e] gives the routed parents [p1, p2] and the final parents [p1,
        // p2, e]; [e] alone or [e, p1] is refused. An append with nothing selected has no edge and
        // is refused too.
        if (entry == topology.expectedParents.end() || entry->second.size() < 2 || !edge || entry->second.last() != *edge)
            refuse(QStringLiteral("Coordinated repair is missing its explicit feature edge."));
        plan.repairs.push_back(Repair{composition, entry->second.first(entry->second.size() - 1), entry->second});
    }
    return plan;
}

// The commit through which a merge takes in the feature after routing, given by its ID in the
// plan, before any rewriting. An append puts the selected commits on top, so the last of them is
// the edge; otherwise the feature tip stays on top.
std::optional<QString> CoordinatedFeatureRoutingPlan::featureEdge() const
{
    if (!appending)
        return featureTip.commitID;
    if (selected.empty())
        return std::nullopt;
    return selected.back().commitID;
}

// Finds the commits that are to sit directly on the appended ones. With selected [s1, s2] and a
// commit w expected to have parents [x, s2], the result is w. Without an append the list is empty.
QStringList CoordinatedFeatureRoutingPlan::insertedBeforeIDs() const
{
    if (!appending || selected.empty())
        return {};
    const QString top = selected.back().commitID;
    std::set<QString> ids;
    for (const JJCommit& c : affected) {
        // A selected commit is moved itself, so it must not also be named as a place to insert
        // before.
        const bool moved = std::any_of(selected.begin(), selected.end(),
                                       [&](const JJCommit& s) { return s.commitID == c.commitID; });
        const auto parents = expectedParents.find(c.commitID);
        if (!moved && parents != expectedParents.end() && parents->second.contains(top))
            ids.insert(c.commitID);
    }
    // Coming from a set, the IDs are unique and sorted, which gives the same command for the same
    // plan.
    return QStringList(ids.begin(), ids.end());
}

// The composition's present parents with the present feature tip added last. This can differ from
// finalParentIDs: after an append those end with the last selected commit instead of the tip. The
// list is copied first, so the repair is left unchanged.
QStringList CoordinatedFeatureRoutingPlan::attachedParentIDs(const Repair& repair) const
{
    return QStringList(repair.composition.parents) << featureTip.commitID;
}

// With -r only the selected commits move, and their descendants stay behind on the parents they
// leave. Given --insert-before, jj puts just the named commits on top of the moved ones; with
// --insert-after alone, the children of the destination move on top. Selected [s1, s2],
// destination d and one commit w give "-r" for s1 and s2, "--insert-after" d and "--insert-before"
// w.
QStringList CoordinatedFeatureRoutingPlan::routeArguments() const
{
    QStringList selectedIDs;
    for (const JJCommit& c : selected)
        selectedIDs << c.commitID;
    QStringList arguments{QStringLiteral("rebase"), QStringLiteral("-r"), visibleCommitsArgument(selectedIDs),
                          QStringLiteral("--insert-after"), visibleCommitsArgument({destination.commitID})};
    for (const QString& id : insertedBeforeIDs())
        arguments << QStringLiteral("--insert-before") << visibleCommitsArgument({id});
    return arguments;
}

// Leaves out otherAuthorsCommits and forecast, so two plans that differ only in these are equal.
bool CoordinatedFeatureRoutingPlan::operator==(const CoordinatedFeatureRoutingPlan& other) const
{
    return repositoryID == other.repositoryID && workspaceRoot == other.workspaceRoot
           && operationID == other.operationID && bookmarkName == other.bookmarkName && appending == other.appending
           && destination == other.destination && featureTip == other.featureTip && selected == other.selected
           && affected == other.affected && affectedWorkspaces == other.affectedWorkspaces
           && expectedParents == other.expectedParents && repairs == other.repairs;
}

// Stores the same twelve fields that the equality compares; a plan read back therefore has no
// forecast and no otherAuthorsCommits.
QJsonObject CoordinatedFeatureRoutingPlan::toJson() const
{
    QJsonArray repairArray;
    for (const Repair& r : repairs)
        repairArray.append(r.toJson());
    return {
        {QStringLiteral("repositoryID"), repositoryID},
        {QStringLiteral("workspaceRoot"), workspaceRoot},
        {QStringLiteral("operationID"), operationID},
        {QStringLiteral("bookmarkName"), bookmarkName},
        {QStringLiteral("appending"), appending},
        {QStringLiteral("destination"), destination.toJson()},
        {QStringLiteral("featureTip"), featureTip.toJson()},
        {QStringLiteral("selected"), plancoding::commitsToJson(selected)},
        {QStringLiteral("affected"), plancoding::commitsToJson(affected)},
        {QStringLiteral("affectedWorkspaces"), plancoding::workspacesToJson(affectedWorkspaces)},
        {QStringLiteral("expectedParents"), plancoding::parentsToJson(expectedParents)},
        {QStringLiteral("repairs"), repairArray},
    };
}

CoordinatedFeatureRoutingPlan CoordinatedFeatureRoutingPlan::fromJson(const QJsonObject& object)
{
    CoordinatedFeatureRoutingPlan plan;
    plan.repositoryID = json::requiredString(object, QStringLiteral("repositoryID"));
    plan.workspaceRoot = json::requiredString(object, QStringLiteral("workspaceRoot"));
    plan.operationID = json::requiredString(object, QStringLiteral("operationID"));
    plan.bookmarkName = json::requiredString(object, QStringLiteral("bookmarkName"));
    plan.appending = json::requiredBool(object, QStringLiteral("appending"));
    plan.destination = plancoding::requiredCommit(object, QStringLiteral("destination"));
    plan.featureTip = plancoding::requiredCommit(object, QStringLiteral("featureTip"));
    plan.selected = plancoding::requiredCommits(object, QStringLiteral("selected"));
    plan.affected = plancoding::requiredCommits(object, QStringLiteral("affected"));
    plan.affectedWorkspaces = plancoding::requiredWorkspaces(object, QStringLiteral("affectedWorkspaces"));
    plan.expectedParents = plancoding::requiredParents(object, QStringLiteral("expectedParents"));
    const QJsonValue repairs = json::requiredValue(object, QStringLiteral("repairs"));
    // Checked explicitly because toArray() gives an empty array for any other type, and a damaged
    // record would then read as a plan without repairs.
    if (!repairs.isArray())
        throw JsonDecodeFailure(QStringLiteral("key \"repairs\": expected an array"));
    for (const QJsonValue& value : repairs.toArray()) {
        // toObject() would likewise give an empty object, and the failure would then name a
        // missing key inside the repair instead of the list itself.
        if (!value.isObject())
            throw JsonDecodeFailure(QStringLiteral("key \"repairs\": expected objects"));
        plan.repairs.push_back(Repair::fromJson(value.toObject()));
    }
    return plan;
}

CoordinatedFeatureRoutingPlan planCoordinatedFeatureRouting(const JJClient& client, const QStringList& changeIDs,
                                                            const std::optional<QString>& afterChangeID,
                                                            const QString& intoBookmark,
                                                            const QStringList& repairCompositionIDs,
                                                            const std::stop_token& stop)
{
    // Refused before any reading, since a run without repairs belongs to ordinary routing.
    if (repairCompositionIDs.isEmpty())
        refuse(noRepairsRefusal);
    // The repair IDs go into the topology as well, so the expected parents it returns can include
    // the feature edge that fromTopology looks for.
    const FeatureInsertionPlan topology =
        planFeatureRouting(client, changeIDs, afterChangeID, intoBookmark, repairCompositionIDs, stop);
    // No commit to insert after means that the selection is appended at the end of the feature.
    CoordinatedFeatureRoutingPlan plan =
        CoordinatedFeatureRoutingPlan::fromTopology(topology, !afterChangeID.has_value(), repairCompositionIDs);
    // Comes last because the forecast is worked out from the finished plan, repairs included.
    plan.forecast = forecastCoordinatedRouting(client, plan);
    return plan;
}

} // namespace kelvo
