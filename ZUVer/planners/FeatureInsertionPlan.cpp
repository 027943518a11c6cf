/*
 * Decides whether a chain of selected commits can be moved into a feature path, and works out the
 * parents each affected commit is expected to have afterwards. build works on readings the caller
 * has already made: it checks the selection, the insertion point and the history, then simulates
 * the move on maps from commit ID to parents. The map current becomes routed, and routed plus any
 * repairs becomes finalParents. The cycle and consumer checks run on finalParents, which is then
 * stored as expectedParents. The other methods turn a finished plan into a command, preview
 * figures or JSON.
 */
#include "ZUVer/planners/FeatureInsertionPlan.h"

#include "ZUVer/base/Text.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/PlanCoding.h"
#include "ZUVer/planners/PlanCommand.h"

#include <QSet>

#include <algorithm>

namespace kelvo {

namespace {

using ParentMap = std::map<QString, QStringList>;

// One text can stand for several checks in build: this one covers empty, duplicate, immutable,
// merged, bookmarked and checked-out selections.
const QString selectionShapeRefusal = QStringLiteral(
    "Select finished, mutable, unbookmarked commits—not a merge or workspace working copy.");
const QString linearSelectionRefusal = QStringLiteral("Routing requires one contiguous linear selection.");
const QString featureMergeRefusal = QStringLiteral(
    "The feature already contains a mutable merge. Route into an isolated feature stack, not an integration "
    "environment.");
const QString insertionPointRefusal = QStringLiteral(
    "Choose an insertion point strictly before the feature tip on an exclusive linear feature path. Appending "
    "and shared bases need a separate plan.");
const QString protectedHistoryRefusal = QStringLiteral("Insertion would rewrite protected or divergent history.");
const QString destinationCycleRefusal = QStringLiteral("The insertion destination descends from the selected work.");
const QString duplicateRepairRefusal = QStringLiteral("Select each repair composition only once.");
const QString repairRefusal = QStringLiteral(
    "Repair must select an existing affected merge outside the destination ancestry that lacks feature "
    "inclusion.");
const QString cycleRefusal = QStringLiteral("The coordinated attachment would create a cycle.");
const QString consumerRefusal = QStringLiteral(
    "The source environment would lose the routed work through the feature. Select explicit repair "
    "compositions that preserve every consumer; no repair is inferred.");

// Whether `target` is `start` or one of its ancestors in `parents`.
bool reaches(const QString& start, const QString& target, const ParentMap& parents)
{
    // Depth-first walk on its own stack, so a long history does not deepen the call stack. An ID
    // without an entry in the map is a dead end: it can match, but the walk cannot go past it, so
    // the answer is only as complete as the map.
    std::vector<QString> stack{start};
    QSet<QString> visited;
    while (!stack.empty()) {
        const QString id = stack.back();
        stack.pop_back();
        if (id == target)
            return true;
        // Merges let one ancestor be reached by several paths. Skipping repeats avoids walking it
        // again and ends the walk even when the map holds a cycle, which the last topology check
        // in build depends on.
        if (visited.contains(id))
            continue;
        visited.insert(id);
        if (const auto it = parents.find(id); it != parents.end())
            for (const QString& parent : it->second)
                stack.push_back(parent);
    }
    return false;
}

bool hasCommit(const std::vector<JJCommit>& commits, const QString& commitID)
{
    return std::any_of(commits.begin(), commits.end(), [&](const JJCommit& c) { return c.commitID == commitID; });
}

// The selection as one chain, bottom first; refuses anything else.
std::vector<JJCommit> linearChain(const std::vector<JJCommit>& selected, const QSet<QString>& sel)
{
    // The bottom commit is the one whose parent lies outside the selection; two separate pieces
    // give two roots and are refused. Reading parents.first() relies on build having already
    // refused commits without exactly one parent.
    std::vector<const JJCommit*> roots;
    for (const JJCommit& c : selected)
        if (!sel.contains(c.parents.first()))
            roots.push_back(&c);
    if (roots.size() != 1)
        refuse(linearSelectionRefusal);
    std::vector<JJCommit> chain{*roots.front()};
    QSet<QString> inChain{chain.back().commitID};
    // Climb from the root one child at a time. With B on A and C on B, handed over as C, A, B, the
    // chain becomes A, B, C. If B and C both sat on A, the two children would be refused.
    while (true) {
        std::vector<const JJCommit*> children;
        for (const JJCommit& c : selected)
            if (c.parents == QStringList{chain.back().commitID})
                children.push_back(&c);
        if (children.empty())
            break;
        if (children.size() > 1 || inChain.contains(children.front()->commitID))
            refuse(linearSelectionRefusal);
        chain.push_back(*children.front());
        inChain.insert(chain.back().commitID);
    }
    // A shorter chain means that some selected commits cannot be reached from the root.
    if (chain.size() != selected.size())
        refuse(linearSelectionRefusal);
    return chain;
}

// Keeps first-seen order, because the parent order of a merge is part of the expected result.
void appendOnce(QStringList& list, const QString& id)
{
    if (!list.contains(id))
        list << id;
}

} // namespace

QString FeatureInsertionPlan::journalDirectoryName()
{
    return QString::fromLatin1(JournalDirectory::featureInsertion);
}

// The order of checks matters: linearChain needs single-parent commits, and the topology maps need
// its root and last commit. Each check relies on refuse throwing, as nothing after it handles the
// refused case.
FeatureInsertionPlan FeatureInsertionPlan::build(
    const QString& repositoryID, const QString& workspaceRoot, const QString& operationID,
    const QString& bookmarkName, const JJCommit& destination, const JJCommit& featureTip,
    const std::vector<JJCommit>& selected, const std::vector<JJCommit>& featurePath,
    const std::vector<JJCommit>& mutableFeatureAncestry, const std::vector<JJCommit>& affected,
    const std::vector<JJCommit>& siblings, const std::vector<JJCommit>& divergent,
    const std::vector<JJWorkspace>& workspaces, bool appending, const QStringList& repairCompositionIDs)
{
    const QString& D = destination.commitID;
    const QString& T = featureTip.commitID;

    // The selection's shape.
    QSet<QString> sel;
    for (const JJCommit& c : selected)
        sel.insert(c.commitID);
    // A set smaller than the list means that a commit was passed twice.
    if (sel.isEmpty() || qsizetype(sel.size()) < qsizetype(selected.size()))
        refuse(selectionShapeRefusal);
    for (const JJCommit& c : selected)
        if (c.immutable || c.parents.size() != 1 || !c.localBookmarks.isEmpty())
            refuse(selectionShapeRefusal);
    if (sel.contains(D) || sel.contains(T))
        refuse(selectionShapeRefusal);
    // jj amends a workspace's working-copy commit as files change, so such a commit is not
    // finished work.
    for (const JJWorkspace& ws : workspaces)
        if (sel.contains(ws.commitID))
            refuse(selectionShapeRefusal);

    const std::vector<JJCommit> chain = linearChain(selected, sel);
    const JJCommit& root = chain.front();
    const QString last = chain.back().commitID;

    // This covers the tip's whole mutable ancestry, so a mutable merge below the destination also
    // refuses the plan.
    for (const JJCommit& c : mutableFeatureAncestry)
        if (c.parents.size() != 1)
            refuse(featureMergeRefusal);

    // The insertion point.
    if ((!appending && D == T) || (appending && D != T) || !hasCommit(featurePath, T))
        refuse(insertionPointRefusal);
    // The destination is exempt because its own parents stay as they are; the commits above it
    // must be single-parent and outside the selection.
    for (const JJCommit& c : featurePath)
        if (c.commitID != D && (c.parents.size() != 1 || sel.contains(c.commitID)))
            refuse(insertionPointRefusal);
    // Inserting after the destination also moves its other children, so a branch beside the
    // feature path would be rewritten too.
    if (!siblings.empty())
        refuse(insertionPointRefusal);

    if (!divergent.empty() || std::any_of(affected.begin(), affected.end(), [](const JJCommit& c) { return c.immutable; }))
        refuse(protectedHistoryRefusal);

    // The topology before and after the move.
    ParentMap current;
    for (const JJCommit& c : affected)
        current[c.commitID] = c.parents;
    // The planner's affected set leaves the destination out. Without its parents here, a walk from
    // the destination would stop at once and miss that it descends from the selection.
    ParentMap currentWithDestination = current;
    currentWithDestination[D] = destination.parents;
    ParentMap routed = current;
    // Simulates the rebase. Take S1 and S2 on P, M on S2, and X on D: S1 gets D as parent, S2
    // keeps S1, M falls back to P, and X moves onto S2.
    for (const JJCommit& c : affected) {
        if (c.commitID == root.commitID) {
            routed[c.commitID] = {D};
        } else if (!sel.contains(c.commitID)) {
            QStringList parents;
            for (const QString& p : c.parents) {
                // A selected parent gives way to the parents of the chain's root, and the
                // destination then gives way to the chain's last commit. If the chain already sat
                // on D, a child of S2 maps to D and then back to S2, so it keeps its parent. A
                // merge of S1 and S2 would get P twice without appendOnce.
                const QStringList replaced = sel.contains(p) ? root.parents : QStringList{p};
                for (const QString& r : replaced)
                    appendOnce(parents, r == D ? last : r);
            }
            routed[c.commitID] = parents;
        }
    }

    for (const JJCommit& s : chain)
        if (reaches(D, s.commitID, currentWithDestination))
            refuse(destinationCycleRefusal);

    // Who builds on the selection today.
    const auto dependsOnSelection = [&](const QString& id) {
        return std::any_of(chain.begin(), chain.end(),
                           [&](const JJCommit& s) { return reaches(id, s.commitID, current); });
    };
    // Working copies that contain the selection now, directly or through merges. One outside the
    // affected set has no entry in current, so it does not count.
    std::vector<QString> consumerWorkingCopies;
    for (const JJWorkspace& ws : workspaces)
        if (dependsOnSelection(ws.commitID))
            consumerWorkingCopies.push_back(ws.commitID);
    std::vector<QString> dependentCommits;
    for (const JJCommit& c : affected)
        if (!sel.contains(c.commitID) && dependsOnSelection(c.commitID))
            dependentCommits.push_back(c.commitID);
    // Reaching this commit proves that the routed work is included: on insertion the tip sits
    // above the selection, on append the selection's last commit is the new top.
    const QString routedTip = appending ? last : T;

    if (QSet<QString>(repairCompositionIDs.begin(), repairCompositionIDs.end()).size() != repairCompositionIDs.size())
        refuse(duplicateRepairRefusal);

    ParentMap finalParents = routed;
    // A repair must be an affected merge outside the selection and outside the destination's
    // ancestry, which does not yet contain the routed tip. The tests read routed, so one repair
    // does not influence whether another is accepted.
    for (const QString& r : repairCompositionIDs) {
        const auto merge = std::find_if(affected.begin(), affected.end(), [&](const JJCommit& c) { return c.commitID == r; });
        if (merge == affected.end() || merge->parents.size() < 2 || sel.contains(r)
            || reaches(D, r, currentWithDestination) || !routed.count(r) || reaches(r, routedTip, routed))
            refuse(repairRefusal);
        // The routed tip is added as the last parent: a merge of A and B becomes a merge of A, B
        // and the tip.
        QStringList parents = routed[r];
        parents << routedTip;
        finalParents[r] = parents;
    }

    // If a parent can reach its own child, that child would be its own ancestor. Each edge is
    // tested after the repairs, since these add new edges.
    for (const auto& [k, parents] : finalParents)
        for (const QString& p : parents)
            if (reaches(p, k, finalParents))
                refuse(cycleRefusal);

    // At least one working copy must contain the selection today; otherwise the plan is refused.
    if (consumerWorkingCopies.empty())
        refuse(consumerRefusal);
    // A working copy merging S2 and T keeps the work, because it ends up on P and T and T now
    // contains S2. One on S2 alone ends up on P and is refused.
    for (const QString& wc : consumerWorkingCopies)
        if (!reaches(wc, routedTip, finalParents))
            refuse(consumerRefusal);
    for (const QString& id : dependentCommits)
        if (!reaches(id, routedTip, finalParents))
            refuse(consumerRefusal);

    // The plan stores the ordered chain, not the selection in the order it was passed.
    // otherAuthorsCommits stays empty here for the caller to fill.
    FeatureInsertionPlan plan;
    plan.repositoryID = repositoryID;
    plan.workspaceRoot = workspaceRoot;
    plan.operationID = operationID;
    plan.bookmarkName = bookmarkName;
    plan.destination = destination;
    plan.featureTip = featureTip;
    plan.selected = chain;
    plan.affected = affected;
    // Keeps the workspaces whose commit has an entry in the final map, including those that never
    // contained the selection.
    for (const JJWorkspace& ws : workspaces)
        if (finalParents.count(ws.commitID))
            plan.affectedWorkspaces.push_back(ws);
    plan.expectedParents = finalParents;
    return plan;
}

// With -r, jj moves just the named commits and reattaches their remaining children to the old
// parents, which is the substitution that build simulates. The IDs are those from before the move.
QStringList FeatureInsertionPlan::commandArguments() const
{
    QStringList selectedIDs;
    for (const JJCommit& c : selected)
        selectedIDs << c.commitID;
    return {QStringLiteral("rebase"), QStringLiteral("-r"), visibleCommitsArgument(selectedIDs),
            QStringLiteral("--insert-after"), visibleCommitsArgument({destination.commitID})};
}

QString FeatureInsertionPlan::commandLine() const
{
    return planCommandLine(commandArguments());
}

int FeatureInsertionPlan::publishedCommitCount() const
{
    return int(std::count_if(affected.begin(), affected.end(), [](const JJCommit& c) { return c.carriesPublishedBookmark(); }));
}

// The ordered set both removes repeated names and sorts them by TextLess.
QStringList FeatureInsertionPlan::affectedBookmarkNames() const
{
    std::set<QString, text::TextLess> names;
    for (const JJCommit& c : affected)
        for (const JJCommitRef& ref : c.localBookmarks)
            names.insert(ref.name);
    return QStringList(names.begin(), names.end());
}

// otherAuthorsCommits is left out, so a plan decoded by fromJson, where that list is empty, can
// still equal the plan it was stored from.
bool FeatureInsertionPlan::operator==(const FeatureInsertionPlan& other) const
{
    return repositoryID == other.repositoryID && workspaceRoot == other.workspaceRoot
           && operationID == other.operationID && bookmarkName == other.bookmarkName
           && destination == other.destination && featureTip == other.featureTip && selected == other.selected
           && affected == other.affected && affectedWorkspaces == other.affectedWorkspaces
           && expectedParents == other.expectedParents;
}

// The keys must match those in fromJson, which requires each of them; a field added on one side
// only would be lost or make decoding fail.
QJsonObject FeatureInsertionPlan::toJson() const
{
    return {
        {QStringLiteral("repositoryID"), repositoryID},
        {QStringLiteral("workspaceRoot"), workspaceRoot},
        {QStringLiteral("operationID"), operationID},
        {QStringLiteral("bookmarkName"), bookmarkName},
        {QStringLiteral("destination"), destination.toJson()},
        {QStringLiteral("featureTip"), featureTip.toJson()},
        {QStringLiteral("selected"), plancoding::commitsToJson(selected)},
        {QStringLiteral("affected"), plancoding::commitsToJson(affected)},
        {QStringLiteral("affectedWorkspaces"), plancoding::workspacesToJson(affectedWorkspaces)},
        {QStringLiteral("expectedParents"), plancoding::parentsToJson(expectedParents)},
    };
}

// Restores the stored fields without running the checks in build again.
FeatureInsertionPlan FeatureInsertionPlan::fromJson(const QJsonObject& object)
{
    FeatureInsertionPlan plan;
    plan.repositoryID = json::requiredString(object, QStringLiteral("repositoryID"));
    plan.workspaceRoot = json::requiredString(object, QStringLiteral("workspaceRoot"));
    plan.operationID = json::requiredString(object, QStringLiteral("operationID"));
    plan.bookmarkName = json::requiredString(object, QStringLiteral("bookmarkName"));
    plan.destination = plancoding::requiredCommit(object, QStringLiteral("destination"));
    plan.featureTip = plancoding::requiredCommit(object, QStringLiteral("featureTip"));
    plan.selected = plancoding::requiredCommits(object, QStringLiteral("selected"));
    plan.affected = plancoding::requiredCommits(object, QStringLiteral("affected"));
    plan.affectedWorkspaces = plancoding::requiredWorkspaces(object, QStringLiteral("affectedWorkspaces"));
    plan.expectedParents = plancoding::requiredParents(object, QStringLiteral("expectedParents"));
    return plan;
}

} // namespace kelvo
