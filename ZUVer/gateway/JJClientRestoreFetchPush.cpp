// Exchanging bookmarks with git remotes.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/Revset.h"

namespace kelvo {

namespace {

QString remoteLabel(const std::optional<QString>& remote)
{
    return remote ? *remote : QStringLiteral("default");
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

} // namespace kelvo
