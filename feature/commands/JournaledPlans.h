#pragma once

#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/CompositionAttachmentPlan.h"
#include "ZUVer/planners/CoordinatedFeatureRoutingPlan.h"
#include "ZUVer/planners/CoordinatedRoutingRecovery.h"
#include "ZUVer/planners/FeatureAppendPlan.h"
#include "ZUVer/planners/FeatureAppendRecovery.h"
#include "ZUVer/planners/FeatureInsertionPlan.h"
#include "ZUVer/planners/LocalStackUpdatePlan.h"

// The approved plans of the journaled operations, as commands and results carry them: each is the
// planner's own plan type, whose journal record the receipt loaders read back.
