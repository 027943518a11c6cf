#pragma once

#include "feature/commands/RepoCommandResult.h"
#include "feature/session/RepoSession.h"

#include <QString>
#include <QStringList>

namespace kelvo::workflow {

// Brings one workspace onto the current trunk commit: a composition commit gets trunk as a
// further parent; a directly composed workspace gets the roots of its own unbookmarked line
// rebased onto trunk. Runs inside a command, with the repository's command gate held.
RepoCommandResult performAdvanceWorkspaceOntoTrunk(RepoSession& session, const QString& workspaceName);

// The commits of the workspace's line, in its order, that are no bookmark's, that the state
// holds, and that have no parent in the line.
QStringList unbookmarkedRoots(const RepoState& state, const WorkspaceState& workspace);

} // namespace kelvo::workflow
