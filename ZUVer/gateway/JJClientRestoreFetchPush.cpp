// Exchanging bookmarks with git remotes.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"

#include <QJsonArray>

#include <set>

namespace kelvo {

namespace {

QString remoteLabel(const std::optional<QString>& remote)
{
    return remote ? *remote : QStringLiteral("default");
}

// A name as jj's json() prints it.
QString jsonString(const QByteArray& encoded)
{
    return parseJsonValue('[' + encoded + ']').toArray().at(0).toString();
}

QString ignoringDisk()
{
    return QStringLiteral("--ignore-working-copy");
}

} // namespace

void JJClient::gitFetch(const std::optional<QString>& remote, const StderrLineCallback& progress) const
{
    QStringList args{QStringLiteral("git"), QStringLiteral("fetch")};
    // jj reads the remote as a glob pattern.
    if (remote)
        args << QStringLiteral("--remote") << bookmarkNamePattern(*remote);
    invocation().run(args, QStringLiteral("gitFetch remote=") + remoteLabel(remote), true, {0}, progress);
}

void JJClient::gitPush(const QString& bookmark, const std::optional<QString>& remote, bool allowForce) const
{
    const QString reason =
        QStringLiteral("gitPush bookmark=") + bookmark + QStringLiteral(" remote=") + remoteLabel(remote);
    // jj pushes with a lease: a bookmark that was rewritten or moved back replaces the remote's
    // commits without any flag. Such a push happens only when the caller asked for a force push.
    // The check's jj run records the working copy before it looks, because that can itself move
    // the bookmark (when it is on the working-copy commit).
    if (!allowForce) {
        QString tracked = QStringLiteral("tracked_remote_bookmarks(") + bookmarkNamePattern(bookmark);
        if (remote)
            tracked += QStringLiteral(", ") + bookmarkNamePattern(*remote);
        tracked += u')';
        // jj leaves its "git" pseudo-remote out of this function unless it is named.
        const QString overwritten = tracked + QStringLiteral(" ~ ::") + Revset::bookmarkSetRevset(bookmark);
        if (!logAfterRecording(overwritten, QStringLiteral("gitPush/check bookmark=") + bookmark).empty())
            throw JJError::unsafeOperation(
                QStringLiteral("Pushing bookmark \"") + bookmark
                + QStringLiteral("\" would replace commits on the remote that it does not contain. Confirm a force "
                                 "push to go ahead."));
    }
    QStringList args{QStringLiteral("git"), QStringLiteral("push"), QStringLiteral("--bookmark"),
                     bookmarkNamePattern(bookmark)};
    if (remote)
        args << QStringLiteral("--remote") << bookmarkNamePattern(*remote);
    const ProcessResult r = invocation().run(args, reason);
    requireBookmarkMatched(r, bookmark);
}

QStringList JJClient::keepPushedBookmarksTracked(const QString& pushedAt, const QString& reason) const
{
    if (!Revset::isOperationID(pushedAt))
        return {};
    // jj's own "git" remote is the colocated repository's branches, tracked by jj itself.
    const auto remoteRefs = [&](const std::optional<QString>& atOperation, bool trackedOnly, const QString& step) {
        QStringList args{QStringLiteral("bookmark"), QStringLiteral("list"), QStringLiteral("--all-remotes"), ignoringDisk()};
        if (atOperation)
            args << QStringLiteral("--at-operation") << *atOperation;
        args << QStringLiteral("-T")
             << (trackedOnly ? QStringLiteral(R"T(if(self.remote() && self.tracked(), )T")
                             : QStringLiteral(R"T(if(self.remote(), )T"))
                    + QStringLiteral(R"T(json(self.name()) ++ " " ++ json(self.remote()) ++ "\n"))T");
        std::set<std::pair<QString, QString>> refs;
        for (const QByteArray& line : invocation().run(args, reason + step).standardOutputData.split('\n')) {
            const qsizetype space = line.indexOf("\" \"");
            if (space <= 0)
                continue;
            try {
                const QString remote = jsonString(line.mid(space + 2));
                if (remote != QLatin1String("git"))
                    refs.insert({jsonString(line.left(space + 1)), remote});
            } catch (const DecodingError&) {
            }
        }
        return refs;
    };
    const std::set<std::pair<QString, QString>> trackedThen = remoteRefs(pushedAt, true, QStringLiteral("/pushed"));
    if (trackedThen.empty())
        return {};
    const std::set<std::pair<QString, QString>> now = remoteRefs(std::nullopt, false, QStringLiteral("/reverted"));
    QStringList problems;
    for (const auto& [name, remote] : trackedThen) {
        if (now.count({name, remote}))
            continue;
        try {
            invocation().run({QStringLiteral("bookmark"), QStringLiteral("track"), ignoringDisk(), bookmarkNamePattern(name),
                              QStringLiteral("--remote=") + bookmarkNamePattern(remote)},
                             reason + QStringLiteral(" bookmark=") + name + u'@' + remote);
        } catch (const JJError&) {
            problems << QStringLiteral("bookmark \"") + name + QStringLiteral("\" no longer tracks its copy on ") + remote
                            + QStringLiteral(": the next fetch brings that copy as a separate, immutable bookmark "
                                             "unless you track it first (jj bookmark track ")
                            + name + u'@' + remote + QStringLiteral(").");
        }
    }
    return problems;
}

} // namespace kelvo
