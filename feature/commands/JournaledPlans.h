#pragma once

#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/CompositionAttachmentPlan.h"
#include "ZUVer/planners/CoordinatedFeatureRoutingPlan.h"
#include "ZUVer/planners/CoordinatedRoutingRecovery.h"
#include "ZUVer/planners/FeatureInsertionPlan.h"
#include "ZUVer/planners/LocalStackUpdatePlan.h"

namespace kelvo {

// The approved plans of the journaled operations, as commands and results carry them. The local
// stack update, the feature insertion, the composition attachment and the coordinated routing
// and its recovery have their planners; until the others land, each of their plans is kept as the
// JSON object of its journal record, one distinct type per journal, so that commands, results and
// the receipt loaders already have their final shape.
using FeatureAppendPlan = StoredPlanJson<JournalDirectory::featureAppend>;
using FeatureAppendRecoveryPlan = StoredPlanJson<JournalDirectory::featureAppendRecovery>;

} // namespace kelvo
