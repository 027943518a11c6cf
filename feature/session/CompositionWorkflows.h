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
// its own when it has none) or removes it. It decides from `current` when given (a read the caller
// has just made), else from the session's current snapshot. With `yieldSnapshot` false there is
// no final read: the caller reads after it.
RepoCommandResult performSetWorkspaceBookmarkInclusion(RepoSession& session, const QString& workspaceName,
                                                       const QString& bookmarkName, bool include,
                                                       bool yieldSnapshot = true, RepoSnapshotPtr current = nullptr);

// Includes a bookmark the command has just made on a new commit of its own (`tipCommitID`) in the
// workspace's composition, deciding from `before`, the snapshot the repository was at before the
// command made it: such a commit stands on no workspace's history, so it is absent from every
// composition, and nothing else the inclusion looks at has moved. Reads once, after.
RepoCommandResult includeNewBookmark(RepoSession& session, const RepoSnapshot& before, const QString& workspaceName,
                                     const QString& bookmarkName, const QString& tipCommitID);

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
