// Restoring an earlier jj operation, and exchanging bookmarks with git remotes.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <map>

namespace kelvo {

namespace {

QString remoteLabel(const std::optional<QString>& remote)
{
    return remote ? *remote : QStringLiteral("default");
}

} // namespace

void JJClient::opRestore(const QString& opID, const QString& expectedOperationID, const std::stop_token& stop,
                         QStringList* uncarriedRoots) const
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
    // the disk. Each workspace's typed files are given their recorded content on the restored
    // commit instead; the restored commit keeps its description and the rest of its files.
    const std::vector<JJWorkspace> before = workspaces();
    std::vector<TypedWork> work;
    for (const JJWorkspace& workspace : before) {
        if (!Revset::isCommitID(workspace.commitID))
            continue;
        const QStringList paths =
            typedPaths(workspace.commitID, std::nullopt, QStringLiteral("opRestore/typed workspace=") + workspace.name);
        if (!paths.isEmpty())
            work.push_back(TypedWork{workspace.name, workspace.root, workspace.commitID, paths, std::nullopt});
    }
    invocation().run({QStringLiteral("op"), QStringLiteral("restore"), opID},
                     QStringLiteral("opRestore op=") + opID);
    const QStringList problems = carryTypedWork(work, QStringLiteral("opRestore/carry"), uncarriedRoots);
    if (!problems.isEmpty())
        throw JJError::unsafeOperation(QStringLiteral("Restored to ") + opID.left(12) + QStringLiteral(", but ")
                                       + problems.join(QStringLiteral(" ")));
}

void JJClient::revertOperation(const QString& opID, const QString& reason) const
{
    if (!Revset::isOperationID(opID))
        throw JJError::unsafeOperation(
            QStringLiteral("The operation to revert is not a jj operation ID; nothing was changed."));
    invocation().run({QStringLiteral("op"), QStringLiteral("revert"), opID}, reason);
}

QStringList JJClient::typedPaths(const QString& recorded, const std::optional<QString>& base,
                                 const QString& reason) const
{
    if (!Revset::isCommitID(recorded) || (base && !Revset::isCommitID(*base)))
        throw JJError::unsafeOperation(QStringLiteral("The commits to compare are not jj commit IDs; nothing was changed."));
    QStringList args{QStringLiteral("diff"), QStringLiteral("--ignore-working-copy"), QStringLiteral("--name-only")};
    if (base)
        args << QStringLiteral("--from") << Revset::commitTerm(*base) << QStringLiteral("--to")
             << Revset::commitTerm(recorded);
    else
        args << QStringLiteral("-r") << Revset::commitTerm(recorded);
    // Paths come relative to the working directory, which is a workspace root: the repository's.
    const ProcessResult r = invocation().run(args, reason);
    QStringList paths;
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        if (!line.isEmpty())
            paths << QString::fromUtf8(line);
    }
    return paths;
}

namespace {

std::optional<JJWorkspace> workspaceNamed(const std::vector<JJWorkspace>& workspaces, const QString& name)
{
    for (const JJWorkspace& workspace : workspaces) {
        if (workspace.name == name)
            return workspace;
    }
    return std::nullopt;
}

// A name as jj's json() prints it.
QString jsonString(const QByteArray& encoded)
{
    return parseJsonValue('[' + encoded + ']').toArray().at(0).toString();
}

} // namespace

QStringList JJClient::carryTypedWork(const std::vector<TypedWork>& work, const QString& reason,
                                     QStringList* uncarriedRoots) const
{
    // With one workspace to carry, nothing can move it after its own step: no read after it.
    const auto carried = std::count_if(work.begin(), work.end(), [](const TypedWork& w) {
        return !w.paths.isEmpty() || w.intendedCommitID;
    });
    std::vector<JJWorkspace> current;
    bool reread = true;
    // Each carried workspace's working copy right after its own step: a later step must leave it.
    std::map<QString, QString> leftAt;
    QStringList problems;
    const auto read = [&] {
        if (reread)
            current = workspaces();
        reread = false;
    };
    for (const TypedWork& w : work) {
        if (w.paths.isEmpty() && !w.intendedCommitID)
            continue;
        if (!Revset::isCommitID(w.recordedCommitID))
            continue;
        read();
        const std::optional<JJWorkspace> now = workspaceNamed(current, w.workspace);
        if (!now || !Revset::isCommitID(now->commitID))
            continue;
        const QString stepReason = reason + QStringLiteral(" workspace=") + w.workspace;
        const QStringList files = Revset::rootFilesets(w.paths);
        bool moved = false;
        if (w.intendedCommitID && *w.intendedCommitID != now->commitID && Revset::isCommitID(*w.intendedCommitID)
            && w.root && QFileInfo(*w.root).isDir()) {
            // jj checks out a commit only in the workspace it runs in. The steps leave that
            // workspace's files alone until the last, which writes only the files that differ
            // between the commit it held and the one it holds now: the typed files never leave
            // the disk, not even for a moment.
            const JJClient there(*w.root);
            try {
                there.invocation().run({QStringLiteral("edit"), QStringLiteral("--ignore-working-copy"),
                                        Revset::commitTerm(*w.intendedCommitID) + QStringLiteral(" & ::visible_heads()")},
                                       stepReason + QStringLiteral("/edit"));
                moved = true;
            } catch (const JJError&) {
                // The intended commit did not come back: the working copy stays where jj left it,
                // gets the typed files below, and the caller says so.
                problems << QStringLiteral("the working copy of workspace \"") + w.workspace
                                + QStringLiteral("\" could not go back to commit ") + w.intendedCommitID->left(12)
                                + QStringLiteral(", which is gone: it stays on commit ") + now->commitID.left(12)
                                + QStringLiteral(", with the files typed there.");
            }
            if (moved) {
                // The commit jj left the working copy on holds the action's result and the typed
                // files, both kept elsewhere now; it goes unless something stands on it. Before
                // the typed files are written: a commit standing on the intended one (a merge
                // made on top of it) would be rebased by that write, and found no more.
                const QString left = Revset::commitTerm(now->commitID);
                there.invocation().run({QStringLiteral("abandon"), QStringLiteral("--ignore-working-copy"),
                                        QStringLiteral("(") + left + QStringLiteral(" & ::visible_heads()) ~ ::(working_copies() | children(")
                                            + left + QStringLiteral("))")},
                                       stepReason + QStringLiteral("/abandon"));
                if (!w.paths.isEmpty())
                    there.invocation().run(QStringList{QStringLiteral("restore"), QStringLiteral("--ignore-working-copy"),
                                                       QStringLiteral("--from"), Revset::commitTerm(w.recordedCommitID),
                                                       QStringLiteral("--into"), QStringLiteral("@")}
                                               + files,
                                           stepReason + QStringLiteral("/restore"));
                there.updateStaleWorkspace(stepReason + QStringLiteral("/update"));
                reread = true;
            }
        }
        if (!moved && !w.paths.isEmpty() && now->commitID != w.recordedCommitID) {
            // Into this workspace's commit by its ID: run here, jj writes the files when it is this
            // workspace's; another workspace's files follow with its own update.
            const QStringList step = QStringList{QStringLiteral("--from"), Revset::commitTerm(w.recordedCommitID),
                                                 QStringLiteral("--into"), Revset::commitTerm(now->commitID)}
                                     + files;
            try {
                try {
                    invocation().run(QStringList{QStringLiteral("restore")} + step,
                                     stepReason + QStringLiteral("/restore"));
                } catch (const JJError& error) {
                    // A jj run from a terminal can leave the workspace this runs in stale halfway
                    // through the carry. The step needs none of its files: without it the commit
                    // still gets the typed files, and the workspace they were typed in gets them
                    // on disk with its own update. Left out, that update would write the restored
                    // commit without them and take them off the disk.
                    const auto* failed = error.as<JJError::CommandFailed>();
                    if (!failed || !failed->standardError.contains(QStringLiteral("working copy is stale")))
                        throw;
                    invocation().run(QStringList{QStringLiteral("restore"), QStringLiteral("--ignore-working-copy")}
                                         + step,
                                     stepReason + QStringLiteral("/restore beside a stale working copy"));
                }
            } catch (const JJError& error) {
                if (!uncarriedRoots || !w.root)
                    throw;
                // Another workspace's folder still holds the typed files: the caller leaves it as
                // it is. This one's own folder the rewrite itself has written already.
                const bool here =
                    QFileInfo(*w.root).canonicalFilePath() == QFileInfo(repositoryPath()).canonicalFilePath();
                if (!here)
                    uncarriedRoots->append(*w.root);
                const auto* failed = error.as<JJError::CommandFailed>();
                QString said = (failed ? failed->standardError : error.message()).section(u'\n', 0, 0).trimmed();
                if (said.startsWith(QStringLiteral("Error: ")))
                    said = said.mid(7);
                problems << QStringLiteral("the files typed in workspace \"") + w.workspace + QStringLiteral("\" (")
                                + w.paths.join(QStringLiteral(", "))
                                + (here ? QStringLiteral(") could not be carried over; they are kept in commit ")
                                        : QStringLiteral(") could not be carried over, so its folder was left as it "
                                                         "was, with them; they are also kept in commit "))
                                + w.recordedCommitID.left(12) + QStringLiteral(". jj said: ") + said;
                reread = true;
                continue;
            }
            reread = true;
        }
        if (carried < 2)
            continue;
        if (reread) {
            read();
            if (const std::optional<JJWorkspace> after = workspaceNamed(current, w.workspace))
                leftAt[w.workspace] = after->commitID;
        } else {
            leftAt[w.workspace] = now->commitID;
        }
    }
    // A later step rebases a working copy standing on the commit it rewrote: check that each one
    // still holds its typed files as recorded.
    for (const TypedWork& w : work) {
        const auto it = leftAt.find(w.workspace);
        if (it == leftAt.end() || w.paths.isEmpty())
            continue;
        const std::optional<JJWorkspace> now = workspaceNamed(current, w.workspace);
        if (now && now->commitID == it->second)
            continue;
        const bool same = now && Revset::isCommitID(now->commitID)
                          && invocation()
                                 .run(QStringList{QStringLiteral("diff"), QStringLiteral("--ignore-working-copy"),
                                                  QStringLiteral("--name-only"), QStringLiteral("--from"),
                                                  Revset::commitTerm(w.recordedCommitID), QStringLiteral("--to"),
                                                  Revset::commitTerm(now->commitID)}
                                          + Revset::rootFilesets(w.paths),
                                      reason + QStringLiteral("/check workspace=") + w.workspace)
                                 .standardOutput.trimmed()
                                 .isEmpty();
        if (!same)
            problems << QStringLiteral("the working copy of workspace \"") + w.workspace
                            + QStringLiteral("\" no longer holds the files typed there as they were (")
                            + w.paths.join(QStringLiteral(", ")) + QStringLiteral("): they are kept in commit ")
                            + w.recordedCommitID.left(12) + QStringLiteral(".");
    }
    return problems;
}

QStringList JJClient::resolveRevertedBookmarks(const QString& operationID, const QString& reason) const
{
    if (!Revset::isOperationID(operationID))
        return {};
    static const QString names = QStringLiteral(R"T(if(!self.remote(), json(self.name()) ++ "\n"))T");
    const ProcessResult conflicted = invocation().run(
        // Not ignoring the working copy: in a repository shared with git, the bookmark the
        // revert took out is still a git branch, and jj makes it a conflict only when it imports
        // git's branches, which this run does first.
        {QStringLiteral("bookmark"), QStringLiteral("list"), QStringLiteral("--conflicted"), QStringLiteral("-T"), names},
        reason + QStringLiteral("/conflicted"));
    QStringList found;
    for (const QByteArray& line : conflicted.standardOutputData.split('\n')) {
        if (line.isEmpty())
            continue;
        try {
            found << jsonString(line);
        } catch (const DecodingError&) {
        }
    }
    found.removeAll(QString());
    if (found.isEmpty())
        return {};
    QStringList args{QStringLiteral("bookmark"), QStringLiteral("list"), QStringLiteral("--ignore-working-copy"),
                     QStringLiteral("--at-operation"), operationID, QStringLiteral("-T"),
                     QStringLiteral(R"T(if(!self.remote(), json(self.name()) ++ " " ++ if(self.conflict(), "conflict", )T"
                                    R"T(if(self.normal_target(), self.normal_target().commit_id())) ++ "\n"))T")};
    for (const QString& name : found)
        args << bookmarkNamePattern(name);
    const ProcessResult earlier = invocation().run(args, reason + QStringLiteral("/earlier"));
    std::map<QString, QString> targetThen;
    for (const QByteArray& line : earlier.standardOutputData.split('\n')) {
        const qsizetype space = line.lastIndexOf(' ');
        if (space <= 0)
            continue;
        try {
            targetThen[jsonString(line.left(space))] = QString::fromUtf8(line.mid(space + 1));
        } catch (const DecodingError&) {
        }
    }
    QStringList problems;
    for (const QString& name : found) {
        const auto then = targetThen.find(name);
        const QString stepReason = reason + QStringLiteral(" bookmark=") + name;
        try {
            if (then == targetThen.end()) {
                invocation().run({QStringLiteral("bookmark"), QStringLiteral("delete"), bookmarkNamePattern(name)},
                                 stepReason);
                continue;
            }
            if (then->second == QStringLiteral("conflict"))
                continue; // conflicted before the action as well: the revert brought that back
            if (!Revset::isCommitID(then->second))
                throw JJError::unsafeOperation(QString());
            invocation().run({QStringLiteral("bookmark"), QStringLiteral("set"), QStringLiteral("--allow-backwards"),
                              QStringLiteral("-r"), Revset::commitTerm(then->second) + QStringLiteral(" & ::visible_heads()"),
                              Revset::quoteLiteral(name)},
                             stepReason);
        } catch (const JJError&) {
            problems << QStringLiteral("bookmark \"") + name
                            + QStringLiteral("\" stays conflicted: the commit it named before is gone. Choose its "
                                             "commit with Move Bookmark.");
        }
    }
    return problems;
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
