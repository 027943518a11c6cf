#pragma once

#include "ZUVer/records/JJRecords.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvo {

class JJClient;
struct CoordinatedFeatureRoutingPlan;

// What a routing with composition repairs will do to files, told before it runs, from where it
// leaves every commit. That is all there is to tell: an append passes through no other state, and
// an insertion, which repairs first, only lets in early what comes in under each composition by
// the end (the feature up to its tip) beside the work the composition still holds. jj rebases a
// commit by carrying its own changes over onto what changes under it, path by path, and merges
// the sides of a merge the same way: where nothing the commit holds (its own changes and the
// other sides of a merge below it) touches a path that comes in under it, nothing can conflict,
// and where both do, it may. So the forecast names, for the moved work and for every other commit
// the run rewrites, the paths where both meet; and for every working copy the run rewrites, the
// files it writes on that workspace's disk, those of them that hold the workspace's own typed
// changes, and those that meet in the merge below it.
struct RoutingForecast {
    // A rewritten commit whose own changes, or the other sides of a merge below it, meet changes
    // that come in under it.
    struct Meeting {
        JJCommit commit;
        QStringList paths; // ascending

        bool operator==(const Meeting&) const = default;
    };
    struct WorkingCopy {
        QString workspace;
        QStringList writtenPaths; // ascending: what changes on its disk
        QStringList typedPaths;   // of writtenPaths, the ones its typed changes touch too
        QStringList heldPaths;    // of writtenPaths, the others that what it stands on changes too

        bool operator==(const WorkingCopy&) const = default;
    };

    // Paths that both the moved commits and the history they move onto change.
    QStringList movedWorkMeets;
    // Other rewritten commits, in the plan's order, working copies left out (they are told below).
    std::vector<Meeting> meetings;
    // The plan's affected working copies, in its order.
    std::vector<WorkingCopy> workingCopies;

    // No rewritten commit's own changes meet changes under it: the run makes no conflict.
    bool conflictFree() const;

    bool operator==(const RoutingForecast&) const = default;
};

// Reads the forecast of a plan at the plan's operation. The reads change nothing; a failed one is
// thrown.
RoutingForecast forecastCoordinatedRouting(const JJClient& client, const CoordinatedFeatureRoutingPlan& plan);

} // namespace kelvo
