#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/planners/LocalStackUpdatePlan.h"

#include <QStringList>

#include <stop_token>

namespace kelvo {

// Plans rebasing the stacks of the selected bookmarks and one-off tips (full change IDs) onto
// trunk, read-only at one pinned jj operation after the working copies were recorded. Refusals
// are JJError::UnsafeOperation; a stop requested before anything ran throws CancellationError.
LocalStackUpdatePlan planLocalStackUpdate(const JJClient& client, const QStringList& bookmarks,
                                          const QStringList& oneOffChangeIDs, const std::stop_token& stop = {});

// Executes an approved update as a journaled execution (no rebase at all when nothing would
// change). Throws only before the pending record is stored; afterwards every outcome is in the
// receipt.
LocalStackUpdateReceipt executeLocalStackUpdate(const JJClient& client, const LocalStackUpdatePlan& plan,
                                                const std::stop_token& stop = {});
LocalStackUpdateReceipt executeLocalStackUpdate(const JJClient& client, const LocalStackUpdatePlan& plan,
                                                const RecordStore<LocalStackUpdatePlan>& persistRecord,
                                                const std::stop_token& stop = {});

// Whether a refusal says only that the preview no longer shows the repository as it is (another
// operation came in, or the plan made again differs), not that the selection cannot be rebased.
bool isOutOfDatePreviewRefusal(const QString& message);

// Whether a fresh plan covers the same scope as the approved one (its identity, repository,
// workspace and bookmark names aside).
bool sameLocalStackUpdateScope(const LocalStackUpdatePlan& fresh, const LocalStackUpdatePlan& approved);
// The same, for a fresh plan made after jj only recorded typed files: the same stacks, bookmarks
// and workspaces, where a recording may have given a commit a new ID (see RecordedRewrites).
// `workingCopies`: the workspaces as they stood at the approved plan's operation.
bool sameLocalStackUpdateScopeAfterRecordings(const LocalStackUpdatePlan& fresh, const LocalStackUpdatePlan& approved,
                                              const std::vector<JJWorkspace>& workingCopies);

} // namespace kelvo
