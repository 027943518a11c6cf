#pragma once

#include "feature/session/BoardBookmarks.h"
#include "feature/session/BookmarkLaneProjection.h"

#include "ZUVer/github/GitHubPR.h"
#include "ZUVer/model/RepoState.h"
#include "ZUVer/model/UnifiedDiff.h"
#include "ZUVer/persistence/BookmarkSettings.h"
#include "ZUVer/persistence/FileRoutingRule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace kelvo {

// What one read of a repository yields for a window. An immutable value: it is built once and
// handed around as a RepoSnapshotPtr, so the window, the stream and command results share one
// copy.
struct RepoSnapshot {
    RepoState repoState;
    // Stored settings only: a bookmark without a stored record has no entry.
    std::map<QString, BookmarkSettings> settingsByName;
    // Empty after a full read; the pull-request refresh fills it.
    std::map<QString, GitHubPR> prsByBookmark;
    std::optional<QString> trunkCommitID;
    std::optional<QString> apexChangeID;
    // Every rule, in stored order, enabled or not.
    QList<FileRoutingRule> routingRules;
    QStringList conflictedFiles;
    // Trunk commits the working copy does not contain.
    qint64 upstreamCount = 0;
    std::optional<QString> trunkBookmarkName;
    std::map<QString, BookmarkLaneReadModel> lanesByBookmark;
    // Made from this snapshot's own state, settings and trunk commit (see BoardLists).
    std::shared_ptr<const BoardLists> boardLists;
    // Why a file of the shared store could not be read (it then reads as empty), naming the file;
    // empty when every file was read.
    QString storeProblem;

    // The read generation taken when the read started. Snapshots reach a window from the stream,
    // from command results and from direct refreshes in any order: one whose generation is lower
    // than that of a snapshot already applied is older and can be dropped.
    quint64 generation = 0;
    // The jj operation that was the repository's one operation head when the read started; absent
    // when there were several or none could be listed. A change report for this operation needs
    // no new read.
    std::optional<QString> operationID;

    // Makes boardLists from the state, settings and trunk commit as they are now; on the worker
    // that made the snapshot, before anything shares it. The lists of an earlier snapshot
    // (`previous`, else those this one holds still) lend what they list alike.
    void listBoard(const BoardLists* previous = nullptr);
};

using RepoSnapshotPtr = std::shared_ptr<const RepoSnapshot>;

} // namespace kelvo
