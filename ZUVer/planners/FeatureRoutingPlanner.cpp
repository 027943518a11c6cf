/*
 * Gathers from jj everything that FeatureInsertionPlan::build needs and returns the plan it makes.
 * The working copies are recorded first, then the current operation ID is taken and the log and
 * workspace readings are made at that operation, so they describe one state. Change IDs are
 * resolved to single commits, whose IDs form the revsets for the affected commits, the feature
 * path and the neighbouring branches. A final comparison of operation IDs refuses the plan if the
 * repository moved on meanwhile.
 */
#include "ZUVer/planners/FeatureRoutingPlanner.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/planners/PlanCommand.h"

#include <algorithm>
#include <set>

namespace kelvo {

namespace {

const QString identityRefusal = QStringLiteral("Select full native change identities for routing.");
const QString selectionRefusal = QStringLiteral("A selected change is hidden, missing, or divergent.");
const QString uniqueRefusal = QStringLiteral("The destination and feature bookmark must each resolve uniquely.");
const QString repairRefusal = QStringLiteral("A repair composition is hidden, missing, or divergent.");
const QString changedRefusal = QStringLiteral("Repository changed during routing preview. Replan before proceeding.");

// Repeated IDs collapse into one, and the order of the caller's list has no effect on the queries.
QStringList sortedDistinct(const QStringList& ids)
{
    const std::set<QString> distinct(ids.begin(), ids.end());
    return QStringList(distinct.begin(), distinct.end());
}

// "(present(change_id(a)) | present(change_id(b))) & ::visible_heads()"
QString changesRevset(const QStringList& changeIDs)
{
    // present() gives an empty set for an ID that does not resolve, so a missing change reaches
    // eachResolvesOnce as a count of zero. The list must not be empty, or the parentheses would
    // hold no expression; callers check this first.
    QStringList terms;
    for (const QString& id : changeIDs)
        terms << QStringLiteral("present(change_id(") + id + QStringLiteral("))");
    return u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()");
}

// Every requested change must be exactly one of the commits read.
bool eachResolvesOnce(const QStringList& changeIDs, const std::vector<JJCommit>& commits)
{
    // A count of zero means hidden or missing, two or more means divergent.
    return std::all_of(changeIDs.begin(), changeIDs.end(), [&](const QString& id) {
        return std::count_if(commits.begin(), commits.end(), [&](const JJCommit& c) { return c.changeID == id; }) == 1;
    });
}

// Callers put the result in parentheses before adding "::", which binds tighter than "|";
// otherwise just the last commit would gain its descendants.
QString commitTerms(const std::vector<JJCommit>& commits)
{
    QStringList terms;
    for (const JJCommit& c : commits)
        terms << Revset::commitTerm(c.commitID);
    return terms.join(QStringLiteral(" | "));
}

} // namespace

FeatureInsertionPlan planFeatureRouting(const JJClient& client, const QStringList& changeIDs,
                                        const std::optional<QString>& afterChangeID, const QString& intoBookmark,
                                        const QStringList& repairCompositionIDs, const std::stop_token& stop)
{
    // The token is looked at only here; once the recording starts, planning runs to its end or
    // fails.
    if (stop.stop_requested())
        throw CancellationError();
    const QStringList requested = sortedDistinct(changeIDs);
    const QStringList repairs = sortedDistinct(repairCompositionIDs);
    if (requested.isEmpty()
        || !std::all_of(requested.begin(), requested.end(), Revset::isFullChangeID)
        || !std::all_of(repairs.begin(), repairs.end(), Revset::isFullChangeID)
        || (afterChangeID && !Revset::isFullChangeID(*afterChangeID)))
        refuse(identityRefusal);

    // Recording may itself create an operation, so it has to come before the operation ID is read.
    // In the other order, the plan would be pinned to a state without the latest file edits, and
    // the final comparison could refuse it.
    recordWorkingCopies(client, QStringLiteral("planFeatureInsertion/snapshot"), std::nullopt);
    const QString op = client.currentOperationID();
    const auto read = [&](const QString& revset) { return client.log(revset, QStringLiteral("log"), op); };

    const std::vector<JJCommit> selected = read(changesRevset(requested));
    if (!eachResolvesOnce(requested, selected))
        refuse(selectionRefusal);
    const std::vector<JJCommit> tips =
        read(u'(' + Revset::bookmarkSetRevset(intoBookmark) + QStringLiteral(") & ::visible_heads()"));
    JJCommit destination;
    JJCommit featureTip;
    // With a destination the selection is inserted after it; without one, destination and tip are
    // the same commit, which build requires for an append.
    if (afterChangeID) {
        const std::vector<JJCommit> destinations =
            read(QStringLiteral("present(change_id(") + *afterChangeID + QStringLiteral(")) & ::visible_heads()"));
        if (destinations.size() != 1 || tips.size() != 1)
            refuse(uniqueRefusal);
        destination = destinations.front();
        featureTip = tips.front();
    } else {
        if (tips.size() != 1)
            refuse(uniqueRefusal);
        destination = featureTip = tips.front();
    }
    std::vector<JJCommit> compositions;
    if (!repairs.isEmpty()) {
        compositions = read(changesRevset(repairs));
        if (!eachResolvesOnce(repairs, compositions))
            refuse(repairRefusal);
    }

    // For selected a and b and repair m, the affected revset reads "((a | b):: | D:: | (m)::) ~
    // D", with each letter standing for its commit term. The destination is left out because the
    // move does not rewrite it.
    const QString S = commitTerms(selected);
    const QString D = Revset::commitTerm(destination.commitID);
    const QString T = Revset::commitTerm(featureTip.commitID);
    const QString C = compositions.empty() ? QString() : QStringLiteral(" | (") + commitTerms(compositions) + QStringLiteral(")::");
    const QString affectedRevset = QStringLiteral("((") + S + QStringLiteral("):: | ") + D + QStringLiteral("::") + C
                                   + QStringLiteral(") ~ ") + D;
    const std::vector<JJCommit> affected = read(affectedRevset);
    // This range is empty when the tip does not descend from the destination, and build refuses
    // when the tip is absent from it.
    const std::vector<JJCommit> featurePath = read(D + QStringLiteral("::") + T);
    const std::vector<JJCommit> mutableAncestry = read(QStringLiteral("mutable() & ::") + T);
    // Descendants of the destination that are neither ancestors nor descendants of the tip, which
    // are branches beside the feature path.
    const std::vector<JJCommit> siblings = read(D + QStringLiteral(":: ~ (::") + T + QStringLiteral(" | ") + T + QStringLiteral("::)"));
    const std::vector<JJCommit> divergent = read(u'(' + affectedRevset + QStringLiteral(") & divergent()"));
    // Whose work the move rewrites, for the preview.
    std::vector<JJCommit> otherAuthors = read(u'(' + affectedRevset + QStringLiteral(") ~ mine()"));
    const std::vector<JJWorkspace> workspaces = client.workspaces(op);

    const QString repositoryID = JJRepoDetector::sharedRepositoryPath(client.repositoryPath());
    const QString workspaceRoot = resolvedWorkspaceRoot(client.repositoryPath());
    // The caller names repairs by change ID, while build looks them up by commit ID. Sorting fixes
    // the order in which they are applied.
    QStringList repairCommitIDs;
    for (const JJCommit& c : compositions)
        repairCommitIDs << c.commitID;
    repairCommitIDs.sort();

    FeatureInsertionPlan plan = FeatureInsertionPlan::build(
        repositoryID, workspaceRoot, op, intoBookmark, destination, featureTip, selected, featurePath, mutableAncestry,
        affected, siblings, divergent, workspaces, !afterChangeID.has_value(), repairCommitIDs);
    // Set after build, which does not take this list because none of its checks depend on it.
    plan.otherAuthorsCommits = std::move(otherAuthors);

    // The readings stay consistent at op even if another command runs meanwhile, but the plan
    // would then describe an older state, so it is refused.
    if (client.currentOperationID() != op)
        refuse(changedRefusal);
    return plan;
}

// A plain QString always fills the optional, so this entry never takes the append branch.
FeatureInsertionPlan planFeatureInsertion(const JJClient& client, const QStringList& changeIDs,
                                          const QString& afterChangeID, const QString& intoBookmark,
                                          const std::stop_token& stop)
{
    return planFeatureRouting(client, changeIDs, afterChangeID, intoBookmark, {}, stop);
}

} // namespace kelvo
