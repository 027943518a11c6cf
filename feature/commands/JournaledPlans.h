#pragma once

#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/FeatureAppendPlan.h"
#include "ZUVer/planners/FeatureAppendRecovery.h"
#include "ZUVer/planners/FeatureInsertionPlan.h"
#include "ZUVer/planners/LocalStackUpdatePlan.h"

namespace kelvo {

// The approved plans of the journaled operations, as commands and results carry them. The
// composition attachment and the coordinated routing have no planner yet: until they land, each
// of their plans is kept as the JSON object of its journal record, one distinct type per journal,
// so that commands, results and the receipt loaders already have their final shape.
using CompositionAttachmentPlan = StoredPlanJson<JournalDirectory::compositionAttachment>;
using CoordinatedFeatureRoutingPlan = StoredPlanJson<JournalDirectory::coordinatedRouting>;
using CoordinatedRoutingRecoveryPlan = StoredPlanJson<JournalDirectory::coordinatedRecovery>;

} // namespace kelvo
