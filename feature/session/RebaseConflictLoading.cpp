/*
 * Reads, through the session's jj client, what a conflict review and a bookmark rebase need to
 * show. Commit and change IDs are checked before they go into a revset, so a malformed one throws
 * before jj is asked. A review resolves its change ID to one commit, then takes patch, conflicted
 * paths and the head of each file from it. The rebase check hands a refusal back as a result
 * instead of throwing it.
 */
#include "feature/session/RepoSession.h"

#include "ZUVer/base/Revset.h"

#include "ZUVer/gate/CancellationError.h"

#include <algorithm>

namespace kelvo {

QString RepoSession::conflictFileContents(const QByteArray& bytes, qsizetype limit, qint64 totalBytes)
{
    const qint64 size = std::max<qint64>(totalBytes, bytes.size());
    if (size <= limit)
        return QString::fromUtf8(bytes);
    // Cut at a character boundary: step back over UTF-8 continuation bytes.
    qsizetype cut = limit;
    // bytes[limit] must exist here, which is why the loader asks for one byte more than the limit.
    // With limit 10 and a three-byte character at offsets 9 to 11, bytes[10] is a continuation
    // byte, so cut falls to 9 and the whole character is left out.
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(bytes.left(cut)) + QStringLiteral("\n[Kelvo: the file is ")
           + QString::number(size) + QStringLiteral(" bytes long; only the first ") + QString::number(cut)
           + QStringLiteral(" are shown.]\n");
}

RebaseConflictReview RepoSession::loadRebaseConflict(const QString& changeID, std::stop_token stop) const
{
    if (!Revset::isFullChangeID(changeID))
        throw JJError::unsafeOperation(QStringLiteral("Conflict review requires a full change ID."));
    const std::vector<JJCommit> found =
        client_.log(QStringLiteral("change_id(") + changeID + QStringLiteral(") & ::visible_heads()"), QStringLiteral("log"));
    // No match means missing or hidden, several mean divergent; either way there is no single
    // commit to show.
    if (found.size() != 1)
        throw JJError::unsafeOperation(
            QStringLiteral("This change is missing or divergent. Refresh the repository before reviewing it."));

    RebaseConflictReview review;
    review.commit = found.front();
    // Pinned to the commit ID, so patch, paths and contents describe one commit even if the change
    // is rewritten meanwhile.
    const QString revision = Revset::commitTerm(review.commit.commitID);
    review.patch = client_.diff(revision);
    if (!review.commit.conflict)
        return review;

    for (const QString& path :
         client_.conflictedPaths(revision, QStringLiteral("rebase-review/conflict-paths"))) {
        if (stop.stop_requested())
            throw CancellationError();
        // Only the part shown is held: a conflicted file of gigabytes must not be read whole.
        const JJClient::FileHead contents =
            client_.fileHead(revision, path, conflictFileLimit + 1, QStringLiteral("rebase-review/conflict-content"));
        review.files << RebaseConflictReview::File{path, conflictFileContents(contents.head, conflictFileLimit, contents.size)};
    }
    return review;
}

QStringList RepoSession::loadConflictedFiles(const QString& commitID) const
{
    if (!Revset::isCommitID(commitID))
        throw JJError::unsafeOperation(QStringLiteral("Resolving conflicts requires a commit ID."));
    return client_.conflictedPaths(Revset::commitTerm(commitID), QStringLiteral("conflictedFiles commit=") + commitID);
}

QString RepoSession::bookmarkRebaseDestination(const QString& target)
{
    // The sheet names trunk or a bookmark; a name is a bookmark, never a revset of its own.
    if (target == QStringLiteral("trunk()") || Revset::isCommitID(target))
        return target;
    return Revset::bookmarkTipRevset(target);
}

BookmarkRebaseMoves RepoSession::checkBookmarkRebase(const QString& name, const QString& target) const
{
    try {
        JJClient::BookmarkRebaseScope scope = client_.checkBookmarkRebase(name, bookmarkRebaseDestination(target));
        return {scope.movingCommits, std::move(scope.movingDescendants)};
    } catch (const JJError& error) {
        // Only this kind of error becomes a result; any other JJError goes on to the caller.
        const auto* refused = error.as<JJError::UnsafeOperation>();
        if (!refused)
            throw;
        // Refused or not, the commits standing on the bookmark's tip are what moves along.
        return {0, client_.log(u'(' + Revset::bookmarkSetRevset(name) + QStringLiteral(")+::")), refused->message};
    }
}

} // namespace kelvo
