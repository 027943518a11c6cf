/*
 * Answers each workflow function declared in the header the same way, by throwing. The functions
 * take a session and, in most cases, a command, read neither, and hand over to one shared helper
 * that raises the error. No RepoCommandResult is built here, so a caller always leaves through its
 * exception path, with the session unchanged by this code.
 */
#include "feature/session/SessionWorkflows.h"

#include "feature/session/RepoSession.h"

#include "ZUVer/records/JJError.h"

namespace kelvo {

namespace {

// The attribute lets the functions below, which promise a RepoCommandResult, end in this call
// without a return statement. Returning normally from here would be undefined behaviour.
[[noreturn]] void notAvailableYet()
{
    throw JJError::unsafeOperation(QStringLiteral("This command is not available yet."));
}

} // namespace

RepoCommandResult performSyncWithTrunk(RepoSession&, const RepoCommand::SyncWithTrunk&) { notAvailableYet(); }
RepoCommandResult performCreateBookmark(RepoSession&, const RepoCommand::CreateBookmark&) { notAvailableYet(); }
RepoCommandResult performAbandonBookmark(RepoSession&, const RepoCommand::AbandonBookmark&) { notAvailableYet(); }
RepoCommandResult performStageHunks(RepoSession&, const RepoCommand::StageHunks&) { notAvailableYet(); }
RepoCommandResult performSplitCommitByHunks(RepoSession&, const RepoCommand::SplitCommitByHunks&) { notAvailableYet(); }
RepoCommandResult performAbandonOneOff(RepoSession&, const RepoCommand::AbandonOneOff&) { notAvailableYet(); }
RepoCommandResult performComposeCommitsAsBookmark(RepoSession&, const RepoCommand::ComposeCommitsAsBookmark&)
{
    notAvailableYet();
}
RepoCommandResult performApplyApexParents(RepoSession&, const RepoCommand::ApplyApexParents&) { notAvailableYet(); }
// The flag is unnamed and unread: true and false both end in the same throw.
RepoCommandResult performSetWorkspaceBookmarkInclusion(RepoSession&, const RepoCommand::SetWorkspaceBookmarkInclusion&,
                                                       bool)
{
    notAvailableYet();
}
RepoCommandResult performSetWorkspaceBookmarkAttachment(RepoSession&, const RepoCommand::SetWorkspaceBookmarkAttachment&)
{
    notAvailableYet();
}
RepoCommandResult performAdvanceWorkspaceOntoTrunk(RepoSession&, const RepoCommand::AdvanceWorkspaceOntoTrunk&)
{
    notAvailableYet();
}
RepoCommandResult performAdvanceTrunk(RepoSession&) { notAvailableYet(); }
RepoCommandResult performReanchorApexOntoTrunk(RepoSession&) { notAvailableYet(); }
RepoCommandResult performResetApex(RepoSession&) { notAvailableYet(); }

} // namespace kelvo
