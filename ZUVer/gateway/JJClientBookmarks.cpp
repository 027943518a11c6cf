// New working-copy commits, the local bookmark commands and abandoning commits.
//
// jj reads a bookmark name in two ways: where it names one bookmark to make (create, rename)
// it is a symbol, which fails on a space, a quote or an "@"; where it selects bookmarks
// (delete, move, track) it is a pattern, glob by default, so "a*b" would also hit "axxb". Names
// therefore go in as a string literal in the first case and as an exact pattern in the second.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/Revset.h"

namespace kelvo {

QString JJClient::bookmarkNamePattern(const QString& name)
{
    return QStringLiteral("exact:") + Revset::quoteLiteral(name);
}

void JJClient::requireBookmarkMatched(const ProcessResult& result, const QString& name) const
{
    if (reportsNoMatchingBookmark(result))
        throw JJError::unsafeOperation(QStringLiteral("Bookmark \"") + name
                                       + QStringLiteral("\" no longer exists. Refresh and try again."));
}

void JJClient::newWorkingCopy(const QStringList& parents) const
{
    if (parents.isEmpty()) {
        invocation().run({QStringLiteral("new"), QStringLiteral("trunk()")},
                         QStringLiteral("newWorkingCopy parents=trunk()"));
        return;
    }
    QStringList args{QStringLiteral("new")};
    for (const QString& name : parents)
        args << Revset::bookmarkTipRevset(name);
    invocation().run(args, QStringLiteral("newWorkingCopy parents=") + parents.join(u','));
}

QString JJClient::createBookmark(const QString& name, const QString& revision) const
{
    const QString reason = QStringLiteral("createBookmark name=") + name + QStringLiteral(" rev=") + revision;
    // An exact commit ID goes in limited to visible history: jj records the working copy before it
    // evaluates the revision, and a commit that recording replaced resolves to nothing instead of
    // being revived.
    if (Revset::isCommitID(revision)) {
        try {
            invocation().run({QStringLiteral("bookmark"), QStringLiteral("create"), QStringLiteral("-r"),
                              visibleCommitsRevset({revision}), Revset::quoteLiteral(name)},
                             reason);
        } catch (const JJError& error) {
            const auto* failed = error.as<JJError::CommandFailed>();
            if (failed && failed->standardError.contains(QLatin1String("didn't resolve to any revisions")))
                throw JJError::unsafeOperation(noLongerVisibleMessage());
            throw;
        }
        return revision;
    }
    QString target = revision;
    // "@" is resolved by jj itself after its own snapshot; any other revision is pinned to one
    // visible commit first (the newest of a divergent change).
    if (revision != QStringLiteral("@"))
        target = resolveVisibleRevision(revision, QStringLiteral("createBookmark")).commitID;
    invocation().run({QStringLiteral("bookmark"), QStringLiteral("create"), QStringLiteral("-r"), target,
                      Revset::quoteLiteral(name)},
                     reason);
    return revision == QStringLiteral("@") ? QString() : target;
}

void JJClient::renameBookmark(const QString& from, const QString& to) const
{
    invocation().run({QStringLiteral("bookmark"), QStringLiteral("rename"), Revset::quoteLiteral(from),
                      Revset::quoteLiteral(to)},
                     QStringLiteral("renameBookmark ") + from + QStringLiteral("\u2192") + to);
}

void JJClient::deleteBookmark(const QString& name) const
{
    const ProcessResult r =
        invocation().run({QStringLiteral("bookmark"), QStringLiteral("delete"), bookmarkNamePattern(name)},
                         QStringLiteral("deleteBookmark name=") + name);
    requireBookmarkMatched(r, name);
}

QStringList JJClient::trackBookmark(const QString& name, const QString& remote) const
{
    // The name@remote symbol cannot carry a name with a space or a quote; the two patterns can.
    const ProcessResult r =
        invocation().run({QStringLiteral("bookmark"), QStringLiteral("track"), bookmarkNamePattern(name),
                          QStringLiteral("--remote=") + bookmarkNamePattern(remote)},
                         QStringLiteral("trackBookmark ") + name + u'@' + remote);
    requireBookmarkMatched(r, name + u'@' + remote);
    QStringList warnings;
    for (const QString& line : r.standardError.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("Warning: ")))
            warnings << line.mid(9).trimmed();
    }
    return warnings;
}

void JJClient::abandonBookmarkCommit(const QString& name) const
{
    // jj deletes the bookmarks of the commits it abandons; keeping them (they move to the
    // parents) leaves the bookmark for the caller to delete or keep as it decides. A commit that is
    // a workspace's working copy holds the files on that workspace's disk, typed ones too: jj would
    // take them off it, so that commit stays (jj abandons nothing when it is the only one).
    invocation().run({QStringLiteral("abandon"), QStringLiteral("--retain-bookmarks"),
                      Revset::bookmarkSetRevset(name) + QStringLiteral(" ~ working_copies()")},
                     QStringLiteral("abandonBookmark/abandon name=") + name);
}

void JJClient::abandonBookmark(const QString& name) const
{
    abandonBookmarkCommit(name);
    deleteBookmark(name);
}

void JJClient::abandonCommit(const QString& commitID, const QString& reason) const
{
    invocation().run({QStringLiteral("abandon"), commitID}, reason);
}

} // namespace kelvo
