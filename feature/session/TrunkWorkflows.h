#pragma once

#include "feature/commands/RepoCommandResult.h"
#include "feature/session/RepoSession.h"

#include "ZUVer/model/Bookmark.h"

namespace kelvo::workflow {

// Keeping the user's work in step with trunk. Each runs inside a command, with the repository's
// command gate held.

// Fast-forwards the local trunk bookmark to its remote when the remote moved on.
RepoCommandResult performAdvanceTrunk(RepoSession& session);
// Makes the current trunk commit a further parent of the apex, keeping its other parents.
RepoCommandResult performReanchorApexOntoTrunk(RepoSession& session);
// Rebases the bookmark onto trunk or merges trunk into it, as its update strategy says.
RepoCommandResult performSyncWithTrunk(RepoSession& session, const Bookmark& bookmark);

} // namespace kelvo::workflow
