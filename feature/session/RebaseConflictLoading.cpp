#include "feature/session/RepoSession.h"

#include "ZUVer/base/Revset.h"

#include "ZUVer/gate/CancellationError.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kelvo {

QString RepoSession::conflictFileContents(const QByteArray& bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return QString::fromUtf8(bytes);
    // Cut at a character boundary: step back over UTF-8 continuation bytes.
    qsizetype cut = limit;
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(bytes.left(cut)) + QStringLiteral("\n[Kelvo: the file is ")
           + QString::number(bytes.size()) + QStringLiteral(" bytes long; only the first ") + QString::number(cut)
           + QStringLiteral(" are shown.]\n");
}

RebaseConflictReview RepoSession::loadRebaseConflict(const QString& changeID, std::stop_token stop) const
{
    if (!Revset::isFullChangeID(changeID))
        throw JJError::unsafeOperation(QStringLiteral("Conflict review requires a full change ID."));
    const std::vector<JJCommit> found =
        client_.log(QStringLiteral("change_id(") + changeID + QStringLiteral(") & ::visible_heads()"), QStringLiteral("log"));
    if (found.size() != 1)
        throw JJError::unsafeOperation(
            QStringLiteral("This change is missing or divergent. Refresh the repository before reviewing it."));

    RebaseConflictReview review;
    review.commit = found.front();
    const QString revision = Revset::commitTerm(review.commit.commitID);
    review.patch = client_.diff(revision);
    if (!review.commit.conflict)
        return review;

    const ProcessResult listed = client_.run({QStringLiteral("file"), QStringLiteral("list"),
                                              QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"), revision,
                                              QStringLiteral("-T"), QStringLiteral(R"(if(conflict, path ++ "\0"))")},
                                             QStringLiteral("rebase-review/conflict-paths"));
    // Paths are taken exactly as jj prints them, between NULs.
    for (const QByteArray& raw : listed.standardOutputData.split('\0')) {
        if (raw.isEmpty())
            continue;
        if (stop.stop_requested())
            throw CancellationError();
        const QString path = QString::fromUtf8(raw);
        QByteArray quoted = QJsonDocument(QJsonArray{path}).toJson(QJsonDocument::Compact);
        quoted = quoted.mid(1, quoted.size() - 2);
        const ProcessResult shown = client_.run(
            {QStringLiteral("file"), QStringLiteral("show"), QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"),
             revision, QStringLiteral("-T"), QString(), QStringLiteral("--"),
             QStringLiteral("root-file:") + QString::fromUtf8(quoted)},
            QStringLiteral("rebase-review/conflict-content"));
        review.files << RebaseConflictReview::File{path, conflictFileContents(shown.standardOutputData)};
    }
    return review;
}

} // namespace kelvo
