#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/planners/CompositionAttachmentPlan.h"

#include <stop_token>

namespace kelvo {

// Runs an approved attachment journaled: re-validated against a fresh plan, a pending record,
// the one rebase (none when the feature is already included), a verification at the resulting
// operation and the final record. Throws only before the pending record is stored; afterwards
// every outcome is in the returned record's receipt.
OperationRecord<CompositionAttachmentPlan> executeCompositionAttachment(const JJClient& client,
                                                                        const CompositionAttachmentPlan& plan,
                                                                        const std::stop_token& stop = {});
// The same with the record store given (the pending and the final record go through it).
OperationRecord<CompositionAttachmentPlan> executeCompositionAttachment(
    const JJClient& client, const CompositionAttachmentPlan& plan,
    const RecordStore<CompositionAttachmentPlan>& persistRecord, const std::stop_token& stop = {});

} // namespace kelvo
