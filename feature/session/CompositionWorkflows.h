#pragma once

#include "feature/commands/RepoCommandResult.h"
#include "feature/session/RepoSession.h"

#include "ZUVer/model/Apex.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kelvo::workflow {

// Edits of the merge commits that compose bookmark stacks: the apex and each workspace's own
// composition point. Each runs inside a command, with the repository's command gate held.

// Gives the apex the parent list the window computed.
RepoCommandResult performApplyApexParents(RepoSession& session, const Apex& apex, const QList<ApexParent>& parents);

// Includes a bookmark in a workspace's composition (making the workspace a composition point of
// its own when it has none) or removes it. With `yieldSnapshot` false the final read is dropped.
RepoCommandResult performSetWorkspaceBookmarkInclusion(RepoSession& session, const QString& workspaceName,
                                                       const QString& bookmarkName, bool include,
                                                       bool yieldSnapshot = true);

// Makes another commit of the bookmark the composition's parent in place of the one it has.
RepoCommandResult performSetWorkspaceBookmarkAttachment(RepoSession& session, const QString& workspaceName,
                                                        const QString& bookmarkName, const QString& commitID);

// Moves the selected commits onto the workspace's immutable base as a new "wip/" bookmark and
// includes that bookmark in the workspace.
RepoCommandResult performComposeCommitsAsBookmark(RepoSession& session, const QString& workspaceName,
                                                  const QStringList& commitIDs, const QString& tipChangeID,
                                                  const QString& immutableBaseCommitID);

// The name a composed bookmark gets: "wip/" and the first 8 characters of the tip's change ID,
// followed by "-2", "-3", ... when a bookmark of `existing` already bears it.
QString composedBookmarkName(const QString& tipChangeID, const std::map<QString, Bookmark>& existing);

} // namespace kelvo::workflow
