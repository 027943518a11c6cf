/*
 * Declares one free function per workflow, each run against a session that the caller passes by
 * mutable reference. Where a workflow has arguments, they come in its own RepoCommand type by
 * const reference, so the command type decides which function fits. An outcome comes back by value
 * as a RepoCommandResult, and a failure as an exception.
 */
#pragma once

#include "feature/commands/RepoCommand.h"
#include "feature/commands/RepoCommandResult.h"

namespace kelvo {

// Declared ahead only, since the session is just passed by reference here; code that calls into it
// has to include RepoSession.h itself.
class RepoSession;

RepoCommandResult performSyncWithTrunk(RepoSession& session, const RepoCommand::SyncWithTrunk& command);
RepoCommandResult performCreateBookmark(RepoSession& session, const RepoCommand::CreateBookmark& command);
RepoCommandResult performAbandonBookmark(RepoSession& session, const RepoCommand::AbandonBookmark& command);
RepoCommandResult performStageHunks(RepoSession& session, const RepoCommand::StageHunks& command);
RepoCommandResult performSplitCommitByHunks(RepoSession& session, const RepoCommand::SplitCommitByHunks& command);
RepoCommandResult performAbandonOneOff(RepoSession& session, const RepoCommand::AbandonOneOff& command);
RepoCommandResult performComposeCommitsAsBookmark(RepoSession& session,
                                                  const RepoCommand::ComposeCommitsAsBookmark& command);
RepoCommandResult performApplyApexParents(RepoSession& session, const RepoCommand::ApplyApexParents& command);
// yieldSnapshot has no default, so each caller has to choose a value.
RepoCommandResult performSetWorkspaceBookmarkInclusion(RepoSession& session,
                                                       const RepoCommand::SetWorkspaceBookmarkInclusion& command,
                                                       bool yieldSnapshot);
RepoCommandResult performSetWorkspaceBookmarkAttachment(RepoSession& session,
                                                        const RepoCommand::SetWorkspaceBookmarkAttachment& command);
RepoCommandResult performAdvanceWorkspaceOntoTrunk(RepoSession& session,
                                                   const RepoCommand::AdvanceWorkspaceOntoTrunk& command);
// This function and the two after it take no command: the session is their only input.
RepoCommandResult performAdvanceTrunk(RepoSession& session);
RepoCommandResult performReanchorApexOntoTrunk(RepoSession& session);
RepoCommandResult performResetApex(RepoSession& session);

} // namespace kelvo
