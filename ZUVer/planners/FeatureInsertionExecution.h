#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/planners/FeatureInsertionPlan.h"

#include <stop_token>

namespace kelvo {

// Executes an approved insertion plan as a journaled execution: re-validated, journaled in the
// feature insertion journal, run, verified at the resulting operation and receipted. Throws only
// before the pending record is stored; afterwards every outcome is in the receipt.
LocalStackUpdateReceipt executeFeatureInsertion(const JJClient& client, const FeatureInsertionPlan& plan,
                                                const std::stop_token& stop = {});
// The same with the record store given (the two records of the run go through it).
LocalStackUpdateReceipt executeFeatureInsertion(const JJClient& client, const FeatureInsertionPlan& plan,
                                                const RecordStore<FeatureInsertionPlan>& persistRecord,
                                                const std::stop_token& stop = {});

// The checks of an insertion at `operation` (the resulting one): rewritten changes unique, their
// parents and bookmarks as planned, the feature bookmark on its original tip's change, the
// affected working copies still on their changes. A failed read throws.
// Whether `fresh`, made after jj only recorded typed files since `approved` was previewed, moves
// the same changes the same way (see RecordedRewrites). `workingCopies`: the workspaces as they
// stood at the approved plan's operation.
bool sameInsertionAfterRecordings(const FeatureInsertionPlan& fresh, const FeatureInsertionPlan& approved,
                                  const std::vector<JJWorkspace>& workingCopies);

void verifyFeatureInsertion(const JJClient& client, const FeatureInsertionPlan& plan, const QString& operation,
                            VerificationFindings& findings);

} // namespace kelvo
