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

// The walk of the linear stack test from `start`; the start's own immutability is the caller's.
bool walksLinearly(const JJCommit& start, const QHash<QString, JJCommit>& commits)
{
    QSet<QString> visited;
    const JJCommit* current = &start;
    while (true) {
        if (current->immutable)
            return true;
        if (visited.contains(current->commitID))
            return false;
        visited.insert(current->commitID);
        if (current->parents.size() != 1)
            return false;
        if (commits.isEmpty())
            return true;
        const auto parent = commits.find(current->parents.first());
        if (parent == commits.end())
            return true;
        current = &parent.value();
    }
}

} // namespace

QString LocalStackUpdatePlan::journalDirectoryName()
{
    return QString::fromLatin1(JournalDirectory::localStackUpdate);
}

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
    if (!divergent.empty() || std::any_of(stack.begin(), stack.end(), [&](const JJCommit& c) {
            return c.parents.size() != 1 || (!tipIDs.contains(c.commitID) && !c.localBookmarks.isEmpty());
        }))
        refuse(QStringLiteral("Selection crosses a merge, divergent change, or unselected bookmarked base. Select the "
                              "base stack too, or update it separately."));
    if (!siblings.empty())
        refuse(QStringLiteral("Selection would also move an unselected sibling branch. Include its tip in the update first."));
    if (!lostBases.empty() || std::any_of(affected.begin(), affected.end(), [](const JJCommit& c) { return c.immutable; }))
        refuse(QStringLiteral("Update would rewrite protected history or remove an existing base dependency."));
    const QSet<QString> affectedIDs = commitIDs(affected);
    if (affectedIDs.contains(destination.commitID))
        refuse(QStringLiteral("Trunk is inside the history selected for rebasing."));

    LocalStackUpdatePlan plan;
    plan.id = QUuid::createUuid();
    plan.repositoryID = repositoryID;
    plan.workspaceRoot = workspaceRoot;
    plan.operationID = operationID;
    plan.bookmarkNames = bookmarkNames;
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

bool LocalStackUpdatePlan::isLinearLocalStack(const JJCommit& tip, const QHash<QString, JJCommit>& commits)
{
    return !tip.immutable && walksLinearly(tip, commits);
}

std::vector<JJCommit> LocalStackUpdatePlan::unbookmarkedStackTips(const QHash<QString, JJCommit>& commits,
                                                                   const QSet<QString>& mineChangeIDs)
{
    std::vector<JJCommit> candidates;
    for (const JJCommit& c : commits)
        if (!c.immutable && walksLinearly(c, commits))
            candidates.push_back(c);
    QSet<QString> standOn;
    for (const JJCommit& c : candidates)
        for (const QString& p : c.parents)
            standOn.insert(p);
    QHash<QString, int> commitsPerChange;
    for (const JJCommit& c : commits)
        ++commitsPerChange[c.changeID];
    std::vector<JJCommit> tips;
    for (const JJCommit& c : candidates)
        if (mineChangeIDs.contains(c.changeID) && c.localBookmarks.isEmpty() && !standOn.contains(c.commitID)
            && commitsPerChange.value(c.changeID) == 1)
            tips.push_back(c);
    std::sort(tips.begin(), tips.end(), [](const JJCommit& a, const JJCommit& b) {
        return a.changeID != b.changeID ? a.changeID < b.changeID : a.commitID < b.commitID;
    });
    return tips;
}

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

QStringList LocalStackUpdatePlan::affectedBookmarkNames() const
{
    std::set<QString, text::TextLess> names;
    for (const JJCommit& c : affectedCommits)
        for (const JJCommitRef& ref : c.localBookmarks)
            names.insert(ref.name);
    return QStringList(names.begin(), names.end());
}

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
