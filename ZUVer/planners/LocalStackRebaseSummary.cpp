/*
 * Turns a plan into the lists and counts of its preview, all inside one constructor. It collects
 * the stacks, walks each one down within the affected commits, works out which commits the rebase
 * rewrites, and counts last, since the counts need both the chains and the rewrite flags. Lookups
 * use pointers into the plan, while what the struct keeps is copied, so it can outlive the plan.
 */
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
        // The stacks vector is complete by now, so a pointer to its element stays valid during the
        // walk. A tip outside the affected commits leaves the chain empty, which later counts as
        // up to date.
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

    // What the rebase rewrites: every root of the affected commits that does not already stand on
    // the destination alone, and everything above such a root. Parents first, without recursion.
    QHash<QString, bool> rewritten;
    QHash<QString, int> waitingParents;
    QHash<QString, QList<const JJCommit*>> children;
    std::vector<const JJCommit*> ready;
    for (const JJCommit& c : plan.affectedCommits) {
        int inside = 0;
        for (const QString& p : c.parents)
            if (index.contains(p)) {
                ++inside;
                children[p].append(&c);
            }
        waitingParents.insert(c.commitID, inside);
        if (inside == 0) {
            // The whole parent list is compared: with destination D, a root on [D] stays put,
            // while one on [X] or [D, X] is rewritten.
            rewritten.insert(c.commitID, c.parents != QStringList{plan.destination.commitID});
            ready.push_back(&c);
        }
    }
    while (!ready.empty()) {
        const JJCommit* c = ready.back();
        ready.pop_back();
        for (const JJCommit* child : children.value(c->commitID)) {
            rewritten[child->commitID] = rewritten.value(child->commitID) || rewritten.value(c->commitID);
            // A child waits until each affected parent has passed on its flag, so a merge of one
            // staying and one moving parent ends up rewritten.
            if (--waitingParents[child->commitID] == 0)
                ready.push_back(child);
        }
    }
    const auto moves = [&](const JJCommit& c) { return rewritten.value(c.commitID); };

    QHash<QString, int> occurrences;
    for (Stack& stack : stacks) {
        // The lowest commit of the chain decides for those above it, since the flag spreads
        // upward.
        stack.upToDate = stack.commits.empty() || !moves(stack.commits.back());
        if (stack.upToDate)
            continue;
        ++movingStackCount;
        for (const JJCommit& c : stack.commits)
            ++occurrences[c.commitID];
    }
    // Keyed by commit ID, so a commit counts once: moving stacks a-r and b-r give 3 moving commits
    // and 1 shared.
    movingCommitCount = int(occurrences.size());
    for (auto it = occurrences.begin(); it != occurrences.end(); ++it)
        if (it.value() > 1)
            ++sharedCommitCount;
    for (Stack& stack : stacks)
        if (!stack.upToDate)
            for (const JJCommit& c : stack.commits)
                if (occurrences.value(c.commitID) > 1)
                    ++stack.sharedCommitCount;
    for (const JJCommit& c : plan.affectedCommits)
        if (!occurrences.contains(c.commitID) && moves(c))
            followingCommits.push_back(c);
}

} // namespace kelvo
