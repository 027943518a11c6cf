#include "ZUVer/planners/LocalStackRebaseSummary.h"

#include <QHash>
#include <QSet>

namespace kelvo {

LocalStackRebaseSummary::LocalStackRebaseSummary(const LocalStackUpdatePlan& plan)
{
    QHash<QString, const JJCommit*> index;
    for (const JJCommit& c : plan.affectedCommits)
        index.insert(c.commitID, &c);

    for (const QString& name : plan.bookmarkNames) {
        for (const JJCommit& c : plan.affectedCommits) {
            const bool carries = std::any_of(c.localBookmarks.begin(), c.localBookmarks.end(),
                                             [&](const JJCommitRef& ref) { return ref.name == name; });
            if (carries) {
                stacks.push_back({QStringLiteral("bookmark:") + name, name, c, {}, 0});
                break;
            }
        }
    }
    for (const JJCommit& tip : plan.oneOffTips)
        stacks.push_back({QStringLiteral("change:") + tip.changeID, std::nullopt, tip, {}, 0});

    for (Stack& stack : stacks) {
        QSet<QString> visited;
        const JJCommit* current = &stack.tip;
        while (true) {
            if (visited.contains(current->commitID))
                break;
            visited.insert(current->commitID);
            if (!index.contains(current->commitID))
                break;
            stack.commits.push_back(*current);
            if (current->parents.size() != 1 || !index.contains(current->parents.first()))
                break;
            current = index.value(current->parents.first());
        }
    }

    QHash<QString, int> occurrences;
    for (const Stack& stack : stacks)
        for (const JJCommit& c : stack.commits)
            ++occurrences[c.commitID];
    movingCommitCount = int(occurrences.size());
    for (auto it = occurrences.begin(); it != occurrences.end(); ++it)
        if (it.value() > 1)
            ++sharedCommitCount;
    for (Stack& stack : stacks)
        for (const JJCommit& c : stack.commits)
            if (occurrences.value(c.commitID) > 1)
                ++stack.sharedCommitCount;
    for (const JJCommit& c : plan.affectedCommits)
        if (!occurrences.contains(c.commitID))
            followingCommits.push_back(c);
}

} // namespace kelvo
