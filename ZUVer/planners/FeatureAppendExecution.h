#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/planners/FeatureAppendPlan.h"

#include <functional>
#include <stop_token>

namespace kelvo {

// Plans appending the selected changes after the feature bookmark's tip (the routing planner's
// append mode) and adds the bookmark advance.
FeatureAppendPlan planFeatureAppend(const JJClient& client, const QStringList& changeIDs, const QString& intoBookmark,
                                    const std::stop_token& stop = {});

// The two step labels of an append record.
inline const QString appendMoveStepName = QStringLiteral("Move commits and update descendant edges");
inline const QString appendBookmarkStepName = QStringLiteral("Advance feature bookmark");

// Runs an approved append as two checkpointed journaled steps: the rebase, verified, then the
// bookmark move, verified again. Anything amiss after the rebase stops before the bookmark moves.
// Throws only before the pending record is stored; afterwards it returns the final record.
OperationRecord<FeatureAppendPlan> executeFeatureAppend(const JJClient& client, const FeatureAppendPlan& plan,
                                                        const std::stop_token& stop = {});
// The same with the record store and a hook awaited between the two steps.
OperationRecord<FeatureAppendPlan> executeFeatureAppend(const JJClient& client, const FeatureAppendPlan& plan,
                                                        const RecordStore<FeatureAppendPlan>& persistRecord,
                                                        const std::function<void()>& betweenSteps,
                                                        const std::stop_token& stop = {});

// Compares the repository at `operation` with the plan; a failed read throws.
VerificationFindings verifyFeatureAppend(const JJClient& client, const FeatureAppendPlan& plan, const QString& operation,
                                         bool bookmarkAdvanced);

} // namespace kelvo
