#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/planners/FeatureInsertionPlan.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace kelvo {

// Plans moving the selected changes (full change IDs) into the feature bookmark `intoBookmark`,
// read-only at one pinned jj operation: inserted after `afterChangeID`, or appended after the tip
// when it is absent; `repairCompositionIDs` name composition merges that must gain the feature.
// Its only effect on the repository is the working-copy snapshot jj takes first (of every
// workspace). Refusals are JJError::UnsafeOperation; a stop requested before anything ran throws
// CancellationError.
FeatureInsertionPlan planFeatureRouting(const JJClient& client, const QStringList& changeIDs,
                                        const std::optional<QString>& afterChangeID, const QString& intoBookmark,
                                        const QStringList& repairCompositionIDs, const std::stop_token& stop = {});

// The insertion entry: planFeatureRouting with a destination and no repairs.
FeatureInsertionPlan planFeatureInsertion(const JJClient& client, const QStringList& changeIDs,
                                          const QString& afterChangeID, const QString& intoBookmark,
                                          const std::stop_token& stop = {});

} // namespace kelvo
