#pragma once

#include "feature/session/RepoSnapshot.h"

#include "ZUVer/records/JJRecords.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace kelvo {

// What a bookmark rebase would move, by the rebase's own checks: the number of commits (the
// bookmark's own stack and what stands on its tip), and of those the ones standing on the tip.
// When the checks refuse, the refusal in their words, no count, and what stands on the tip all the
// same: it moves along with the bookmark wherever the bookmark goes.
struct BookmarkRebaseMoves {
    qsizetype commitCount = 0;
    std::vector<JJCommit> descendants;
    std::optional<QString> refusal = std::nullopt;
};

// The read requests a repository window makes of its session. Each call blocks while jj runs and
// may be made from any thread; none changes the repository, takes the command gate or yields a
// snapshot. A window's tests stand in an implementation of their own.
class RepoQuerying {
public:
    virtual ~RepoQuerying() = default;

    virtual RepoSnapshotPtr loadSnapshot() = 0;
    virtual QString loadDiff(const QString& changeID) const = 0;
    virtual std::vector<ChangedFile> loadChangedFiles(const QString& changeID) const = 0;
    virtual std::vector<JJOp> loadRecentOps(qint64 limit) const = 0;
    virtual QString loadCombinedDiff() const = 0;
    virtual std::vector<JJCommit> loadAncestors(const QString& tip, qint64 limit, qint64 skip) const = 0;
    virtual std::vector<JJCommit> loadBranchHistory(const QString& tip, const QStringList& excluding) const = 0;
    // 0 when jj prints nothing.
    virtual qint64 ancestorCount(const QString& tip) const = 0;
    virtual std::set<QString> bookmarkNames(const QString& matchingRevset) const = 0;
    // What rebasing the bookmark onto `target` ("trunk()" or a bookmark's name) would do, by the
    // rebase's own checks: the commits it moves, or the refusal with what stands on the tip.
    virtual BookmarkRebaseMoves checkBookmarkRebase(const QString& name, const QString& target) const = 0;
    // The conflicted files of one commit, as jj lists them.
    virtual QStringList loadConflictedFiles(const QString& commitID) const = 0;
    // Never fails: a missing or failing gh answers false. The first answer is kept.
    virtual bool isGithubAvailable() = 0;
};

} // namespace kelvo
