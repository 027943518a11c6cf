// Restoring an earlier jj operation, and exchanging bookmarks with git remotes.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"

namespace kelvo {

namespace {

QString remoteLabel(const std::optional<QString>& remote)
{
    return remote ? *remote : QStringLiteral("default");
}

} // namespace

void JJClient::opRestore(const QString& opID, const QString& expectedOperationID, const std::stop_token& stop) const
{
    if (stop.stop_requested())
        throw CancellationError();
    // The ID is one argument of its own, but one that starts with "-" would still be an option.
    if (!Revset::isOperationID(opID))
        throw JJError::unsafeOperation(
            QStringLiteral("The operation to restore is not a jj operation ID. Refresh the operation log and try again."));
    snapshotWorkingCopy(QStringLiteral("opRestore/snapshot"));
    if (currentOperationID() != expectedOperationID)
        throw JJError::unsafeOperation(QStringLiteral(
            "Repository or working copy changed since the operation log was reviewed. Refresh and confirm recovery "
            "again."));
    if (stop.stop_requested())
        throw CancellationError();
    // A plain restore checks out each workspace's commit as it was at that operation: the files
    // typed since (recorded just now, here and by the caller in the other workspaces) would leave
    // the disk. Each workspace's edits are carried onto its restored commit instead, the way Undo
    // keeps them; the restored commit keeps its description.
    const std::vector<JJWorkspace> before = workspaces();
    invocation().run({QStringLiteral("op"), QStringLiteral("restore"), opID},
                     QStringLiteral("opRestore op=") + opID);
    for (const JJWorkspace& after : workspaces()) {
        for (const JJWorkspace& earlier : before) {
            if (earlier.name != after.name || earlier.commitID == after.commitID || !Revset::isCommitID(earlier.commitID)
                || !Revset::isCommitID(after.commitID))
                continue;
            const QString reason = QStringLiteral("opRestore/carry workspace=") + after.name;
            const ProcessResult empty = invocation().run(
                JJInvocation::logArguments(Revset::commitTerm(earlier.commitID), QStringLiteral("self.empty()")),
                reason + QStringLiteral("/empty"));
            if (empty.standardOutput.trimmed() == QStringLiteral("false"))
                invocation().run({QStringLiteral("squash"), QStringLiteral("--from"), Revset::commitTerm(earlier.commitID),
                                  QStringLiteral("--into"), Revset::commitTerm(after.commitID),
                                  QStringLiteral("--use-destination-message")},
                                 reason);
        }
    }
}

void JJClient::revertOperation(const QString& opID, const QString& reason) const
{
    if (!Revset::isOperationID(opID))
        throw JJError::unsafeOperation(
            QStringLiteral("The operation to revert is not a jj operation ID; nothing was changed."));
    invocation().run({QStringLiteral("op"), QStringLiteral("revert"), opID}, reason);
}

void JJClient::foldRevivedCopy(const QString& revived, const QString& into, const QString& reason) const
{
    if (!Revset::isCommitID(revived) || !Revset::isCommitID(into))
        throw JJError::unsafeOperation(QStringLiteral("The commits to fold are not jj commit IDs; nothing was changed."));
    const ProcessResult description = invocation().run(
        JJInvocation::logArguments(Revset::commitTerm(revived), QStringLiteral("self.description()")),
        reason + QStringLiteral("/description"));
    runWithMessage({QStringLiteral("squash"), QStringLiteral("--from"), revived, QStringLiteral("--into"), into}, 5,
                   description.standardOutput, reason);
}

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
