#pragma once

#include "ZUVer/persistence/OperationRecord.h"

namespace kelvo {

// The approved plans of the journaled operations, as commands and results carry them. Until the
// planners land, each plan is kept as the JSON object of its journal record, one distinct type per
// journal, so that commands, results and the receipt loaders already have their final shape.
using LocalStackUpdatePlan = StoredPlanJson<JournalDirectory::localStackUpdate>;
using FeatureInsertionPlan = StoredPlanJson<JournalDirectory::featureInsertion>;
using FeatureAppendPlan = StoredPlanJson<JournalDirectory::featureAppend>;
using FeatureAppendRecoveryPlan = StoredPlanJson<JournalDirectory::featureAppendRecovery>;
using CompositionAttachmentPlan = StoredPlanJson<JournalDirectory::compositionAttachment>;
using CoordinatedFeatureRoutingPlan = StoredPlanJson<JournalDirectory::coordinatedRouting>;
using CoordinatedRoutingRecoveryPlan = StoredPlanJson<JournalDirectory::coordinatedRecovery>;

} // namespace kelvo
