#pragma once

#include "ZUVer/records/JJRecords.h"
#include "ZUVer/model/RepoState.h"
#include "ZUVer/model/WorkspaceState.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace kelvo {

// The parts of the history below a workspace's working-copy commit that its column shows: the
// workspace's own commits, the boundary where they stop (its composition commit or the first
// merge), the inputs feeding the boundary, and the rest of the reachable history. Pure.
struct WorkspaceLaneProjection {
    // From the working-copy commit down along first parents.
    QList<JJCommit> localCommits;
    std::optional<JJCommit> boundary;
    QList<JJCommit> inputs;
    // Every other commit reachable from the working copy, breadth first.
    QList<JJCommit> history;
    // Input commit IDs the state does not hold.
    QStringList unresolvedInputIDs;

    bool operator==(const WorkspaceLaneProjection&) const = default;

    // The local commits, the boundary when present, then the inputs (never the history).
    QList<JJCommit> commits() const;

    // What a caller needs: a column shows the lane alone, while the history is everything below the
    // working copy, trunk's included, so walking it costs as much as the repository is deep.
    enum class Parts { all, laneOnly };
    // With `laneOnly`, the same projection with an empty history.
    static WorkspaceLaneProjection build(const WorkspaceState& workspace, const RepoState& state,
                                         Parts parts = Parts::all);
};

} // namespace kelvo
