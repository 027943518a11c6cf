#pragma once

#include "ZUVer/planners/LocalStackUpdatePlan.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvo {

// What a local stack update moves, per selected stack, for its preview: the commits of each
// stack down its first-parent chain, how many commits move, how many lie in more than one stack,
// and the rewritten commits that lie in none. Pure.
struct LocalStackRebaseSummary {
    struct Stack {
        QString id; // "bookmark:<name>" or "change:<change ID>"
        std::optional<QString> bookmarkName;
        JJCommit tip;
        std::vector<JJCommit> commits; // tip first
        int sharedCommitCount = 0;

        const QString& identifier() const { return id; }
        // The bookmark's name, else the tip's summary.
        QString title() const { return bookmarkName ? *bookmarkName : tip.summary(); }
    };

    std::vector<Stack> stacks; // bookmark rows, then one-off rows
    int movingCommitCount = 0;
    int sharedCommitCount = 0;
    std::vector<JJCommit> followingCommits;

    explicit LocalStackRebaseSummary(const LocalStackUpdatePlan& plan);
};

} // namespace kelvo
