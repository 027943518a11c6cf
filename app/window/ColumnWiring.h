#pragma once

#include "app/board/BookmarkColumnInputs.h"
#include "app/viewmodel/BoardBookmarks.h"

#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace kelvo {

// The workspace menu of a bookmark's column: one entry per workspace, its role for the bookmark
// (absent when the workspace does not name it), in the board's name order.
QList<WorkspaceBookmarkPlacement> workspaceBookmarkPlacements(const RepoState* state, const QString& bookmarkName);

// The chips of the bookmarks whose tip is at each commit, every list in the board's name order.
std::map<QString, QList<InlineBookmarkTip>> inlineBookmarkTipsByCommitID(const RepoState& state,
                                                                         const SettingsByName& settings,
                                                                         const std::set<QString>& shownBookmarks);

// The commits of a bookmark's lane as the state holds them, tip first; IDs the read did not load
// are left out.
QList<JJCommit> commitsOf(const RepoState* state, const QStringList& commitIDs);

// A workspace's stack: its working-copy commit, then its own mutable commits below it.
QList<JJCommit> workingCopyStackCommits(const RepoState* state, const std::optional<QString>& workspaceName);

} // namespace kelvo
