/*
 * Checks commits already read from the repository, freezes them into a plan, and turns that plan
 * into a jj command or into JSON and back. build refuses what the rebase must not touch and puts
 * its lists in a fixed order, which later comparisons of two plans rely on. The two stack tests
 * stand apart from it: they work on an index of loaded commits and share one walk down the
 * parents. Reading the repository and running the rebase are left to the callers.
 */
#include "ZUVer/planners/LocalStackUpdatePlan.h"

#include "ZUVer/base/Text.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/StoredIdentifier.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/PlanCoding.h"
#include "ZUVer/planners/PlanCommand.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace kelvo {

namespace {

QSet<QString> commitIDs(const std::vector<JJCommit>& commits)
{
    QSet<QString> ids;
    for (const JJCommit& c : commits)
        ids.insert(c.commitID);
    return ids;
}

std::vector<JJCommit> sortedByCommitID(std::vector<JJCommit> commits)
{
    std::stable_sort(commits.begin(), commits.end(), [](const JJCommit& a, const JJCommit& b) { return a.commitID < b.commitID; });
    return commits;
}

// The walk of the linear stack test from `start`; the start's own immutability is the caller's. With
// `known`, the answer for every commit the walk passed is kept there (a walk from any of them ends as
// this one does), so that a chain below many commits is walked once.
bool walksLinearly(const JJCommit& start, const CommitIndex& commits,
                   std::unordered_map<const JJCommit*, bool>* known = nullptr)
{
    std::vector<const JJCommit*> path;
    std::unordered_set<const JJCommit*> visited;
    const JJCommit* current = &start;
    bool linear = false;
    while (true) {
        // Entries are keyed by address, so a hit needs pointers into the same index, as
        // unbookmarkedStackTips passes. A hit settles the whole path walked so far.
        if (known)
            if (const auto it = known->find(current); it != known->end()) {
                linear = it->second;
                break;
            }
        // Immutable history is a good end of the walk. It is tested before the parent count, so a
        // protected merge below the stack does not spoil the answer.
        if (current->immutable) {
            linear = true;
            break;
        }
        // A commit met twice means a loop in the data; the walk ends with false instead of running
        // forever.
        if (!visited.insert(current).second)
            break;
        path.push_back(current);
        if (current->parents.size() != 1)
            break;
        // With an empty index there is nothing to follow, so only the start's own single parent is
        // tested.
        if (commits.empty()) {
            linear = true;
            break;
        }
        const auto parent = commits.find(current->parents.first());
        if (parent == commits.end()) {
            linear = true;
            break;
        }
        current = &parent->second;
    }
    // The commits passed share the answer: in a chain c, b, a where a is a mutable merge, all
    // three are stored as false.
    if (known)
        for (const JJCommit* commit : path)
            known->emplace(commit, linear);
    return linear;
}

} // namespace

QString LocalStackUpdatePlan::journalDirectoryName()
{
    return QString::fromLatin1(JournalDirectory::localStackUpdate);
}

// The lists are separate reads that are matched with each other by commit ID, so they must come
// from one operation. The plan is filled only after the refusals.
LocalStackUpdatePlan LocalStackUpdatePlan::build(
    const QString& repositoryID, const QString& workspaceRoot, const QString& operationID,
    const QStringList& bookmarkNames, const std::vector<JJCommit>& oneOffTips, const std::vector<JJCommit>& tips,
    const JJCommit& destination, const std::vector<JJCommit>& stack, const std::vector<JJCommit>& roots,
    const std::vector<JJCommit>& affected, const std::vector<JJCommit>& siblings,
    const std::vector<JJCommit>& lostBases, const std::vector<JJCommit>& divergent,
    const std::vector<JJCommit>& boundary, const std::vector<JJWorkspace>& workspaces,
    const std::vector<JJCommit>& nonMineAffected)
{
    if (!nonMineAffected.empty()) {
        QStringList items;
        for (const JJCommit& c : nonMineAffected)
            items << c.changeID.left(12) + QStringLiteral(" · ") + c.summary();
        refuse(QStringLiteral("Rebase would rewrite commits not matched by mine(): ") + items.join(QStringLiteral(", "))
               + QStringLiteral(". Other people's work must stay in place."));
    }
    if ((bookmarkNames.isEmpty() && oneOffTips.empty()) || tips.empty() || roots.empty()
        || std::any_of(tips.begin(), tips.end(), [](const JJCommit& c) { return c.immutable; }))
        refuse(QStringLiteral("Select at least one mutable local stack."));
    if (std::any_of(oneOffTips.begin(), oneOffTips.end(), [](const JJCommit& c) { return !c.localBookmarks.isEmpty(); }))
        refuse(QStringLiteral("A selected one-off now has a bookmark. Select its bookmark instead."));
    const QSet<QString> tipIDs = commitIDs(tips);
    // Within the stack only tips may carry bookmarks. With b on a, a bookmarked x and b bookmarked
    // y, choosing y alone is refused because a is not a tip; choosing both passes. The parent
    // count also rejects a commit with no parent.
    if (!divergent.empty() || std::any_of(stack.begin(), stack.end(), [&](const JJCommit& c) {
            return c.parents.size() != 1 || (!tipIDs.contains(c.commitID) && !c.localBookmarks.isEmpty());
        }))
        refuse(QStringLiteral("Selection crosses a merge, divergent change, or unselected bookmarked base. Select the "
                              "base stack too, or update it separately."));
    if (!siblings.empty())
        refuse(QStringLiteral("Selection would also move an unselected sibling branch. Include its tip in the update first."));
    // The tips were tested above, but the affected list also holds what stands on them, so
    // immutability is asked again on the wider list.
    if (!lostBases.empty() || std::any_of(affected.begin(), affected.end(), [](const JJCommit& c) { return c.immutable; }))
        refuse(QStringLiteral("Update would rewrite protected history or remove an existing base dependency."));
    const QSet<QString> affectedIDs = commitIDs(affected);
    // Rebasing onto one of the moved commits would make the destination its own ancestor.
    if (affectedIDs.contains(destination.commitID))
        refuse(QStringLiteral("Trunk is inside the history selected for rebasing."));

    LocalStackUpdatePlan plan;
    plan.id = QUuid::createUuid();
    plan.repositoryID = repositoryID;
    plan.workspaceRoot = workspaceRoot;
    plan.operationID = operationID;
    plan.bookmarkNames = bookmarkNames;
    // Sorting makes two plans from the same reads comparable with ==, whatever order the stacks
    // were picked in.
    text::sortTexts(plan.bookmarkNames);
    plan.oneOffTips = oneOffTips;
    std::stable_sort(plan.oneOffTips.begin(), plan.oneOffTips.end(),
                     [](const JJCommit& a, const JJCommit& b) { return a.changeID < b.changeID; });
    plan.destination = destination;
    plan.roots = sortedByCommitID(roots);
    plan.affectedCommits = affected;
    for (const JJWorkspace& ws : workspaces)
        if (affectedIDs.contains(ws.commitID))
            plan.affectedWorkspaces.push_back(ws);
    std::stable_sort(plan.affectedWorkspaces.begin(), plan.affectedWorkspaces.end(),
                     [](const JJWorkspace& a, const JJWorkspace& b) { return text::textLess(a.name, b.name); });
    // Collects the outside parents that must stay. A root's parent is replaced by the destination,
    // so roots are skipped; a merge above root r with parents r and x keeps x when x is not
    // affected. Such a merge can only stand above the tips, since one inside the stack was
    // refused.
    const QSet<QString> rootIDs = commitIDs(roots);
    QSet<QString> kept;
    for (const JJCommit& c : affected)
        if (!rootIDs.contains(c.commitID))
            for (const QString& p : c.parents)
                if (!affectedIDs.contains(p))
                    kept.insert(p);
    std::vector<JJCommit> preserved;
    for (const JJCommit& c : boundary)
        if (kept.contains(c.commitID))
            preserved.push_back(c);
    plan.preservedDependencies = sortedByCommitID(preserved);
    return plan;
}

// The tip's own immutability is asked here because the walk takes an immutable start for the good
// end of a stack and would answer true.
bool LocalStackUpdatePlan::isLinearLocalStack(const JJCommit& tip, const CommitIndex& commits)
{
    return !tip.immutable && walksLinearly(tip, commits);
}

std::vector<JJCommit> LocalStackUpdatePlan::unbookmarkedStackTips(const CommitIndex& commits,
                                                                   const std::set<QString>& mineChangeIDs)
{
    // Only the user's own unbookmarked mutable commits can be offered: the rest of the rule is asked
    // of them alone, so that a state of many commits is passed over a few times, not walked from
    // every commit.
    std::vector<const JJCommit*> mine;
    // Starts at 0 and is counted in the second pass over the whole index, so bookmarked or
    // immutable commits of the same change count too. A change with two commits ends at 2 and
    // offers neither.
    QHash<QString, int> commitsPerChange;
    QSet<QString> mineIDs;
    for (const auto& [id, c] : commits)
        if (!c.immutable && c.localBookmarks.isEmpty() && mineChangeIDs.count(c.changeID)) {
            mine.push_back(&c);
            commitsPerChange.insert(c.changeID, 0);
            mineIDs.insert(c.commitID);
        }
    if (mine.empty())
        return {};
    // A candidate stands on its one parent; one standing on an offered commit is mutable with that
    // single parent, and it walks on from there as that commit does: it is a candidate exactly when
    // the commit under it is one.
    QSet<QString> standOn;
    for (const auto& [id, c] : commits) {
        if (const auto counted = commitsPerChange.find(c.changeID); counted != commitsPerChange.end())
            ++*counted;
        // The commit above may be anyone's and may carry a bookmark; either way the one below is
        // no tip. A merge above does not count, as it is no part of a linear stack.
        if (!c.immutable && c.parents.size() == 1 && mineIDs.contains(c.parents.first()))
            standOn.insert(c.parents.first());
    }
    std::unordered_map<const JJCommit*, bool> known;
    std::vector<JJCommit> tips;
    // The cheap lookups run before the walk, and the walks share one memo.
    for (const JJCommit* c : mine)
        if (!standOn.contains(c->commitID) && commitsPerChange.value(c->changeID) == 1
            && walksLinearly(*c, commits, &known))
            tips.push_back(*c);
    std::sort(tips.begin(), tips.end(), [](const JJCommit& a, const JJCommit& b) {
        return a.changeID != b.changeID ? a.changeID < b.changeID : a.commitID < b.commitID;
    });
    return tips;
}

// All roots go into one rebase, so the stacks move in a single operation. With -s jj brings the
// descendants of each root along, which is why the other affected commits are not named.
QStringList LocalStackUpdatePlan::commandArguments() const
{
    QStringList arguments{QStringLiteral("rebase")};
    for (const JJCommit& root : roots)
        arguments << QStringLiteral("-s") << visibleCommitsArgument({root.commitID});
    arguments << QStringLiteral("-d") << visibleCommitsArgument({destination.commitID});
    return arguments;
}

QString LocalStackUpdatePlan::commandLine() const
{
    return planCommandLine(commandArguments());
}

// Compares complete parent lists, so a root with the destination and a second parent still counts
// as a change. With no roots the answer is false.
bool LocalStackUpdatePlan::hasChanges() const
{
    return std::any_of(roots.begin(), roots.end(),
                       [&](const JJCommit& root) { return root.parents != QStringList{destination.commitID}; });
}

int LocalStackUpdatePlan::publishedCommitCount() const
{
    return int(std::count_if(affectedCommits.begin(), affectedCommits.end(),
                             [](const JJCommit& c) { return c.carriesPublishedBookmark(); }));
}

// The set orders the names and drops repeats. The result can hold more than bookmarkNames, since
// commits above the tips may carry bookmarks too.
QStringList LocalStackUpdatePlan::affectedBookmarkNames() const
{
    std::set<QString, text::TextLess> names;
    for (const JJCommit& c : affectedCommits)
        for (const JJCommitRef& ref : c.localBookmarks)
            names.insert(ref.name);
    return QStringList(names.begin(), names.end());
}

// The keys must match those fromJson asks for; renaming one on only one side makes stored plans
// unreadable.
QJsonObject LocalStackUpdatePlan::toJson() const
{
    return {
        {QStringLiteral("id"), canonicalUuidText(id)},
        {QStringLiteral("repositoryID"), repositoryID},
        {QStringLiteral("workspaceRoot"), workspaceRoot},
        {QStringLiteral("operationID"), operationID},
        {QStringLiteral("bookmarkNames"), json::toArray(bookmarkNames)},
        {QStringLiteral("oneOffTips"), plancoding::commitsToJson(oneOffTips)},
        {QStringLiteral("destination"), destination.toJson()},
        {QStringLiteral("roots"), plancoding::commitsToJson(roots)},
        {QStringLiteral("affectedCommits"), plancoding::commitsToJson(affectedCommits)},
        {QStringLiteral("affectedWorkspaces"), plancoding::workspacesToJson(affectedWorkspaces)},
        {QStringLiteral("preservedDependencies"), plancoding::commitsToJson(preservedDependencies)},
    };
}

// Takes the lists in their stored order and runs none of the checks in build, so a loaded plan is
// only as good as the one that was written.
LocalStackUpdatePlan LocalStackUpdatePlan::fromJson(const QJsonObject& object)
{
    LocalStackUpdatePlan plan;
    plan.id = json::requiredUuid(object, QStringLiteral("id"));
    plan.repositoryID = json::requiredString(object, QStringLiteral("repositoryID"));
    plan.workspaceRoot = json::requiredString(object, QStringLiteral("workspaceRoot"));
    plan.operationID = json::requiredString(object, QStringLiteral("operationID"));
    plan.bookmarkNames = json::stringArray(json::requiredValue(object, QStringLiteral("bookmarkNames")), QStringLiteral("bookmarkNames"));
    plan.oneOffTips = plancoding::requiredCommits(object, QStringLiteral("oneOffTips"));
    plan.destination = plancoding::requiredCommit(object, QStringLiteral("destination"));
    plan.roots = plancoding::requiredCommits(object, QStringLiteral("roots"));
    plan.affectedCommits = plancoding::requiredCommits(object, QStringLiteral("affectedCommits"));
    plan.affectedWorkspaces = plancoding::requiredWorkspaces(object, QStringLiteral("affectedWorkspaces"));
    plan.preservedDependencies = plancoding::requiredCommits(object, QStringLiteral("preservedDependencies"));
    return plan;
}

} // namespace kelvo
