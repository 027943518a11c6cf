#pragma once

#include "feature/commands/RepoCommandResult.h"
#include "feature/session/RepoSession.h"

#include <QString>

namespace kelvo::workflow {

// Taking work out of the user's compositions and abandoning it. Each runs inside a command,
// with the repository's command gate held.

// Detaches the bookmark from the apex or the working copy, abandons its commit when mutable and
// deletes it. The working copy keeps its change and its edits; a working copy at the bookmark's tip
// keeps its commit too, and the notice says so.
RepoCommandResult performAbandonBookmark(RepoSession& session, const QString& name);
// The workspaces whose working copy is a tip of the bookmark, by name.
QStringList workspacesAtTip(const RepoState& state, const QString& bookmark);
// What abandoning the bookmark leaves of those working copies, said before and after.
QString keptWorkingCopiesSentence(const QStringList& workspaces);

// Makes the trunk commit the apex's only parent.
RepoCommandResult performResetApex(RepoSession& session);

// Abandons one change of a one-off, first taking it out of the apex's parents.
RepoCommandResult performAbandonOneOff(RepoSession& session, const QString& changeID);

} // namespace kelvo::workflow
