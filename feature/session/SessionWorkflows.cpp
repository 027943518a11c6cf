// The workflow commands of the dispatch table, each handed to its family's workflow.
#include "feature/session/SessionWorkflows.h"

#include "feature/session/AbandonmentWorkflows.h"
#include "feature/session/BookmarkCreationWorkflows.h"
#include "feature/session/CompositionWorkflows.h"
#include "feature/session/HunkWorkflows.h"
#include "feature/session/RepoSession.h"
#include "feature/session/TrunkWorkflows.h"
#include "feature/session/WorkspaceAdvance.h"

namespace kelvo {

RepoCommandResult performSyncWithTrunk(RepoSession& session, const RepoCommand::SyncWithTrunk& command)
{
    return workflow::performSyncWithTrunk(session, command.bookmark);
}

RepoCommandResult performCreateBookmark(RepoSession& session, const RepoCommand::CreateBookmark& command)
{
    return workflow::performCreateBookmark(session, command.input);
}

RepoCommandResult performAbandonBookmark(RepoSession& session, const RepoCommand::AbandonBookmark& command)
{
    return workflow::performAbandonBookmark(session, command.name);
}

RepoCommandResult performStageHunks(RepoSession& session, const RepoCommand::StageHunks& command)
{
    return workflow::performStageHunks(session, command.filePath, command.hunkOrdinals, command.into,
                                       command.helperPath, command.diffCommitID);
}

RepoCommandResult performSplitCommitByHunks(RepoSession& session, const RepoCommand::SplitCommitByHunks& command)
{
    return workflow::performSplitCommitByHunks(session, command.changeID, command.selection, command.helperPath,
                                               command.ignoreImmutable, command.diffCommitID);
}

RepoCommandResult performAbandonOneOff(RepoSession& session, const RepoCommand::AbandonOneOff& command)
{
    return workflow::performAbandonOneOff(session, command.changeID);
}

RepoCommandResult performComposeCommitsAsBookmark(RepoSession& session,
                                                  const RepoCommand::ComposeCommitsAsBookmark& command)
{
    return workflow::performComposeCommitsAsBookmark(session, command.workspaceName, command.commitIDs,
                                                     command.tipChangeID, command.immutableBaseCommitID);
}

RepoCommandResult performApplyApexParents(RepoSession& session, const RepoCommand::ApplyApexParents& command)
{
    return workflow::performApplyApexParents(session, command.apex, command.parents);
}

RepoCommandResult performSetWorkspaceBookmarkInclusion(RepoSession& session,
                                                       const RepoCommand::SetWorkspaceBookmarkInclusion& command,
                                                       bool yieldSnapshot)
{
    return workflow::performSetWorkspaceBookmarkInclusion(session, command.workspaceName, command.bookmarkName,
                                                          command.include, yieldSnapshot);
}

RepoCommandResult performSetWorkspaceBookmarkAttachment(RepoSession& session,
                                                        const RepoCommand::SetWorkspaceBookmarkAttachment& command)
{
    return workflow::performSetWorkspaceBookmarkAttachment(session, command.workspaceName, command.bookmarkName,
                                                           command.commitID);
}

RepoCommandResult performAdvanceWorkspaceOntoTrunk(RepoSession& session,
                                                   const RepoCommand::AdvanceWorkspaceOntoTrunk& command)
{
    return workflow::performAdvanceWorkspaceOntoTrunk(session, command.workspaceName);
}

RepoCommandResult performAdvanceTrunk(RepoSession& session)
{
    return workflow::performAdvanceTrunk(session);
}

RepoCommandResult performReanchorApexOntoTrunk(RepoSession& session)
{
    return workflow::performReanchorApexOntoTrunk(session);
}

RepoCommandResult performResetApex(RepoSession& session)
{
    return workflow::performResetApex(session);
}

} // namespace kelvo
