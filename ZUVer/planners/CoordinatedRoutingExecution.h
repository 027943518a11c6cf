#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/planners/CoordinatedFeatureRoutingPlan.h"

#include <functional>
#include <stop_token>

namespace kelvo {

// The step labels of a coordinated routing record.
inline const QString coordinatedRouteStepName = QStringLiteral("Route selected work");
// An append's route step, which repairs every composition in the same rewrite.
inline const QString coordinatedRouteAndRepairStepName = QStringLiteral("Route selected work and repair compositions");
inline const QString coordinatedRepairStepPrefix = QStringLiteral("Repair composition ");
inline const QString coordinatedBookmarkStepName = QStringLiteral("Advance feature bookmark");

// Whether `fresh`, made after jj only recorded typed files since `approved` was previewed, moves
// the same changes the same way and repairs the same compositions (see RecordedRewrites).
// `workingCopies`: the workspaces as they stood at the approved plan's operation.
bool sameCoordinatedRoutingAfterRecordings(const CoordinatedFeatureRoutingPlan& fresh,
                                           const CoordinatedFeatureRoutingPlan& approved,
                                           const std::vector<JJWorkspace>& workingCopies);

// Runs an approved coordinated routing as checkpointed journaled steps. When jj only recorded typed
// files since the preview, the routing is planned again and runs when it moves the same changes;
// between the steps any new operation stops the run. An insertion repairs each
// composition first, one step each, then routes (CoordinatedFeatureRoutingPlan::repairsBeforeRouteStep);
// an append routes and repairs in one step, then advances the bookmark (repairsInRouteStep). Each
// step verifies before the next; the first doubt ends the run in its final record. Throws only
// before the pending record is stored.
OperationRecord<CoordinatedFeatureRoutingPlan> executeCoordinatedFeatureRouting(
    const JJClient& client, const CoordinatedFeatureRoutingPlan& plan, const std::stop_token& stop = {});
// The same with the record store and a hook awaited before every step after the first.
OperationRecord<CoordinatedFeatureRoutingPlan> executeCoordinatedFeatureRouting(
    const JJClient& client, const CoordinatedFeatureRoutingPlan& plan,
    const RecordStore<CoordinatedFeatureRoutingPlan>& persistRecord, const std::function<void()>& betweenSteps,
    const std::stop_token& stop = {});

} // namespace kelvo
