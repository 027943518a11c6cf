/*
 * Plans adding a bookmark's commit as the last parent of an existing merge.
 * planCompositionAttachment first records the working copies, then pins one operation and makes
 * its readings there, and build turns them into a plan or refuses. The finished plan yields the
 * rebase command, the parents expected afterwards and its JSON form. When the target is already in
 * the merge's history, the plan is marked as included and has neither a command nor affected
 * commits.
 */
#include "ZUVer/planners/CompositionAttachmentPlan.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/gate/CancellationError.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/PlanCoding.h"
#include "ZUVer/planners/PlanCommand.h"

#include <QSet>

#include <algorithm>
#include <set>

namespace kelvo {

namespace {

// The texts of build's refusals, in the order in which it tests for them; the first that applies
// is the one the user sees.
const QString shapeRefusal = QStringLiteral(
    "Choose an existing composition with fully resolved, distinct parents. Creating a new composition is not "
    "supported.");
const QString cycleRefusal =
    QStringLiteral("The feature is the composition or one of its descendants; adding it would create a cycle.");
const QString divergentRefusal =
    QStringLiteral("The attachment or affected history contains divergent changes. Resolve them before planning.");
const QString protectedRefusal = QStringLiteral("Adding this attachment would rewrite protected history.");

} // namespace

QString CompositionAttachmentPlan::journalDirectoryName()
{
    return QString::fromLatin1(JournalDirectory::compositionAttachment);
}

// Works only on the values given and does not touch the repository. The code after each refuse
// relies on it not returning.
CompositionAttachmentPlan CompositionAttachmentPlan::build(
    const QString& repositoryID, const QString& workspaceRoot, const QString& operationID, const QString& bookmarkName,
    const JJCommit& composition, const JJCommit& target, const std::vector<JJCommit>& parents,
    const std::vector<JJCommit>& descendants, const std::vector<JJCommit>& divergent,
    const std::vector<JJWorkspace>& workspaces, bool alreadyIncluded)
{
    const QStringList& parentIDs = composition.parents;
    const QSet<QString> distinctParents(parentIDs.begin(), parentIDs.end());
    QSet<QString> readParents;
    for (const JJCommit& p : parents)
        readParents.insert(p.commitID);
    // There must be at least two parents, none repeated, and the commits read must be exactly
    // those. [a, b] read as a and b passes; [a] is too short, [a, a] has one distinct ID for two
    // entries, and [a, b] read as a alone is incomplete.
    if (parentIDs.size() < 2 || distinctParents.size() != parentIDs.size()
        || qsizetype(parents.size()) != parentIDs.size() || readParents != distinctParents)
        refuse(shapeRefusal);
    // The descendants read by the planner start with the composition itself, so choosing the
    // composition as the feature is refused here too.
    if (std::any_of(descendants.begin(), descendants.end(), [&](const JJCommit& c) { return c.commitID == target.commitID; }))
        refuse(cycleRefusal);
    // Applies to an included plan as well, since the later checks find commits by change ID and
    // need one commit for each.
    if (!divergent.empty())
        refuse(divergentRefusal);
    // Immutable commits matter only when something is rewritten, so an included plan may have a
    // protected composition.
    if (!alreadyIncluded
        && (composition.immutable
            || std::any_of(descendants.begin(), descendants.end(), [](const JJCommit& c) { return c.immutable; })))
        refuse(protectedRefusal);

    CompositionAttachmentPlan plan;
    plan.repositoryID = repositoryID;
    plan.workspaceRoot = workspaceRoot;
    plan.operationID = operationID;
    plan.bookmarkName = bookmarkName;
    plan.composition = composition;
    plan.target = target;
    // Puts the commits into the merge's own parent order, whatever order they were read in. The
    // search always finds one, because the two ID sets were found equal above.
    for (const QString& id : parentIDs)
        plan.retainedParents.push_back(
            *std::find_if(parents.begin(), parents.end(), [&](const JJCommit& c) { return c.commitID == id; }));
    if (!alreadyIncluded) {
        plan.affected = descendants;
        // A fixed order lets two plans from separate readings compare equal, as the vectors are
        // compared element by element.
        std::stable_sort(plan.affected.begin(), plan.affected.end(),
                         [](const JJCommit& a, const JJCommit& b) { return a.commitID < b.commitID; });
    }
    // With an included plan affected is empty, so no workspace is taken.
    for (const JJWorkspace& ws : workspaces)
        if (std::any_of(plan.affected.begin(), plan.affected.end(), [&](const JJCommit& c) { return c.commitID == ws.commitID; }))
            plan.affectedWorkspaces.push_back(ws);
    std::stable_sort(plan.affectedWorkspaces.begin(), plan.affectedWorkspaces.end(),
                     [](const JJWorkspace& a, const JJWorkspace& b) { return text::textLess(a.name, b.name); });
    plan.alreadyIncluded = alreadyIncluded;
    return plan;
}

// The -d options replace the whole parent list, so each present parent has to be named again; one
// left out would be dropped from the merge. Using -s takes the descendants along. For merge m with
// parents p1 and p2 and target t, the destinations are p1, p2, t in that order.
QStringList CompositionAttachmentPlan::commandArguments() const
{
    if (alreadyIncluded)
        return {};
    QStringList arguments{QStringLiteral("rebase"), QStringLiteral("-s"), visibleCommitsArgument({composition.commitID})};
    for (const QString& parent : composition.parents)
        arguments << QStringLiteral("-d") << visibleCommitsArgument({parent});
    arguments << QStringLiteral("-d") << visibleCommitsArgument({target.commitID});
    return arguments;
}

QString CompositionAttachmentPlan::commandLine() const
{
    return alreadyIncluded ? QString() : planCommandLine(commandArguments());
}

// Must agree in order with the -d options above, because the verification compares this list with
// the real parents position by position.
QStringList CompositionAttachmentPlan::parentCommitIDs() const
{
    QStringList ids = composition.parents;
    if (!alreadyIncluded)
        ids << target.commitID;
    return ids;
}

QStringList CompositionAttachmentPlan::affectedBookmarkNames() const
{
    // The comparator decides both order and uniqueness, so a name found on several affected
    // commits is listed once.
    std::set<QString, text::TextLess> names;
    for (const JJCommit& c : affected)
        for (const JJCommitRef& ref : c.localBookmarks)
            names.insert(ref.name);
    return QStringList(names.begin(), names.end());
}

// Execution uses this to decide whether a plan made again at the same operation is still the
// approved one. A field added to the plan and stored should be added here, in toJson and in
// fromJson together.
bool CompositionAttachmentPlan::operator==(const CompositionAttachmentPlan& other) const
{
    return repositoryID == other.repositoryID && workspaceRoot == other.workspaceRoot
           && operationID == other.operationID && bookmarkName == other.bookmarkName
           && composition == other.composition && target == other.target && retainedParents == other.retainedParents
           && affected == other.affected && affectedWorkspaces == other.affectedWorkspaces
           && alreadyIncluded == other.alreadyIncluded;
}

QJsonObject CompositionAttachmentPlan::toJson() const
{
    return {
        {QStringLiteral("repositoryID"), repositoryID},
        {QStringLiteral("workspaceRoot"), workspaceRoot},
        {QStringLiteral("operationID"), operationID},
        {QStringLiteral("bookmarkName"), bookmarkName},
        {QStringLiteral("composition"), composition.toJson()},
        {QStringLiteral("target"), target.toJson()},
        {QStringLiteral("retainedParents"), plancoding::commitsToJson(retainedParents)},
        {QStringLiteral("affected"), plancoding::commitsToJson(affected)},
        {QStringLiteral("affectedWorkspaces"), plancoding::workspacesToJson(affectedWorkspaces)},
        {QStringLiteral("alreadyIncluded"), alreadyIncluded},
    };
}

// Takes the values as stored without running build's checks again; otherAuthorsCommits is not
// among them and stays empty.
CompositionAttachmentPlan CompositionAttachmentPlan::fromJson(const QJsonObject& object)
{
    CompositionAttachmentPlan plan;
    plan.repositoryID = json::requiredString(object, QStringLiteral("repositoryID"));
    plan.workspaceRoot = json::requiredString(object, QStringLiteral("workspaceRoot"));
    plan.operationID = json::requiredString(object, QStringLiteral("operationID"));
    plan.bookmarkName = json::requiredString(object, QStringLiteral("bookmarkName"));
    plan.composition = plancoding::requiredCommit(object, QStringLiteral("composition"));
    plan.target = plancoding::requiredCommit(object, QStringLiteral("target"));
    plan.retainedParents = plancoding::requiredCommits(object, QStringLiteral("retainedParents"));
    plan.affected = plancoding::requiredCommits(object, QStringLiteral("affected"));
    plan.affectedWorkspaces = plancoding::requiredWorkspaces(object, QStringLiteral("affectedWorkspaces"));
    plan.alreadyIncluded = json::requiredBool(object, QStringLiteral("alreadyIncluded"));
    return plan;
}

CompositionAttachmentPlan planCompositionAttachment(const JJClient& client, const QString& compositionChangeID,
                                                    const QString& bookmark, const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
    // The ID is pasted into revset text below, so its form has to be checked before that.
    if (!Revset::isFullChangeID(compositionChangeID))
        refuse(QStringLiteral("Select a full native composition change identity."));

    // Must come before the operation ID is read. Recording can itself create an operation, and the
    // pinned one would then already be out of date at the final comparison.
    recordWorkingCopies(client, QStringLiteral("planCompositionAttachment/snapshot"), std::nullopt);
    const QString op = client.currentOperationID();
    const auto read = [&](const QString& revset) { return client.log(revset, QStringLiteral("log"), op); };

    // present() turns an unknown change into an empty result instead of an error, so the count
    // below gives the refusal. A divergent change with two visible commits fails the same count.
    const std::vector<JJCommit> compositions =
        read(QStringLiteral("present(change_id(") + compositionChangeID + QStringLiteral(")) & ::visible_heads()"));
    const std::vector<JJCommit> features =
        read(u'(' + Revset::bookmarkSetRevset(bookmark) + QStringLiteral(") & ::visible_heads()"));
    if (compositions.size() != 1 || features.size() != 1)
        refuse(QStringLiteral("Composition and feature bookmark must each resolve to one visible revision."));
    const JJCommit& composition = compositions.front();
    const JJCommit& target = features.front();
    const QString C = Revset::commitTerm(composition.commitID);
    const QString T = Revset::commitTerm(target.commitID);

    const std::vector<JJCommit> parents = read(QStringLiteral("parents(") + C + u')');
    // "::" after a commit includes the commit itself, so the composition is part of its own
    // descendants here and later of affected.
    const std::vector<JJCommit> descendants = read(C + QStringLiteral("::"));
    // Covers what would be rewritten, the target and the present parents.
    const std::vector<JJCommit> divergent =
        read(u'(' + C + QStringLiteral(":: | ") + T + QStringLiteral(" | parents(") + C + QStringLiteral(")) & divergent()"));
    // Not empty when the target is a parent or an ancestor of one. With parents p1 and p2, a
    // target below p1 is found in ::p1 and counts as included. The composition itself is not in
    // this set, so it goes on to the cycle refusal.
    const std::vector<JJCommit> included = read(T + QStringLiteral(" & ::parents(") + C + u')');
    // Whose work the rebase rewrites, for the preview.
    std::vector<JJCommit> otherAuthors = read(u'(' + C + QStringLiteral("::) ~ mine()"));
    const std::vector<JJWorkspace> workspaces = client.workspaces(op);

    CompositionAttachmentPlan plan = CompositionAttachmentPlan::build(
        JJRepoDetector::sharedRepositoryPath(client.repositoryPath()), resolvedWorkspaceRoot(client.repositoryPath()), op,
        bookmark, composition, target, parents, descendants, divergent, workspaces, !included.empty());
    // An included plan rewrites nobody's work, so the list is left empty.
    if (!plan.alreadyIncluded)
        plan.otherAuthorsCommits = std::move(otherAuthors);

    if (stop.stop_requested())
        throw CancellationError();
    // Compared after the last reading: if another operation was added meanwhile, the plan would
    // describe a state that is no longer current.
    if (client.currentOperationID() != op)
        refuse(QStringLiteral("Repository changed during attachment planning. Generate a fresh preview."));
    return plan;
}

} // namespace kelvo
