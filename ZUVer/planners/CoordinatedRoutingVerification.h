#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/planners/CoordinatedFeatureRoutingPlan.h"

#include <QString>
#include <QStringList>

#include <map>

namespace kelvo {

// What a coordinated routing plan promises at one stage, compared with the repository at one
// operation. Warnings never refuse: the caller decides what they mean.
struct CoordinatedVerification {
    QStringList warnings;                 // in the order of the checks
    // Change IDs of affected commits conflicted now that were not conflicted in the plan, in jj's order.
    QStringList conflicts;
    std::map<QString, QString> ids;       // planned commit ID -> current commit ID of each unique affected change
};

// `expected`: planned commit ID -> the planned parents it must have at this stage.
// `bookmarkAdvanced`: the feature bookmark has been moved to the routed tip. Every read is pinned
// to `operation`, which must still be current at the end. A failed read throws.
CoordinatedVerification verifyCoordinatedRouting(const JJClient& client, const CoordinatedFeatureRoutingPlan& plan,
                                                 const std::map<QString, QStringList>& expected,
                                                 const QString& operation, bool bookmarkAdvanced);

} // namespace kelvo
