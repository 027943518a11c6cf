#pragma once

#include "ZUVer/planners/LocalStackUpdatePlan.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvo {

// What a local stack update moves, per selected stack, for its preview: the commits of each
// stack down its first-parent chain, whether the stack moves at all, how many commits move, how
// many lie in more than one moving stack, and the rewritten commits that lie in none. jj leaves a
// stack that already stands on the destination where it is, with everything on it, so such a
// stack and what stands on it count as moving nothing. Pure.
struct LocalStackRebaseSummary {
    struct Stack {
        QString id; // "bookmark:<name>" or "change:<change ID>"
        std::optional<QString> bookmarkName;
        JJCommit tip;
        std::vector<JJCommit> commits; // tip first
        int sharedCommitCount = 0;
        // It already stands on the destination (or holds no commit the plan rewrites).
        bool upToDate = false;

        const QString& identifier() const { return id; }
        // The bookmark's name, else the tip's summary.
        QString title() const { return bookmarkName ? *bookmarkName : tip.summary(); }
    };

    std::vector<Stack> stacks; // bookmark rows, then one-off rows
    int movingStackCount = 0;
    int movingCommitCount = 0;
    int sharedCommitCount = 0;
    std::vector<JJCommit> followingCommits;

    explicit LocalStackRebaseSummary(const LocalStackUpdatePlan& plan);
};

} // namespace kelvo
