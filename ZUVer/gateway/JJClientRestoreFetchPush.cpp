// Restoring an earlier jj operation, and exchanging bookmarks with git remotes.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/gateway/JJRepoDetector.h"

#include "ZUVer/base/FileWrite.h"
#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

#include <algorithm>
#include <map>
#include <set>

namespace kelvo {

namespace {

QString remoteLabel(const std::optional<QString>& remote)
{
    return remote ? *remote : QStringLiteral("default");
}

} // namespace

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

QString ignoringDisk()
{
    return QStringLiteral("--ignore-working-copy");
}

// Marks a carry's own rewrite in the operation log, as a snapshot marks a recording of typed files.
QString carryMark()
{
    return QStringLiteral("--config=kelvo.carry=true");
}

// How far back the operation log is read to find the operation a restore goes back to.
constexpr qint64 restoreHistoryDepth = 1000;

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
    // The one recording of this workspace's files: every step after it leaves the disk alone.
    snapshotWorkingCopy(QStringLiteral("opRestore/snapshot"));
    const std::vector<OperationEntry> history = operationHistory(restoreHistoryDepth);
    // What came after the review is fine when it only recorded typed files (this recording, the
    // caller's of the other workspaces, a terminal's `jj st`): those files are carried below.
    bool reviewedIsCurrent = false;
    for (const OperationEntry& entry : history) {
        if (entry.opID == expectedOperationID) {
            reviewedIsCurrent = true;
            break;
        }
        if (!entry.snapshot)
            break;
    }
    if (!reviewedIsCurrent)
        throw JJError::unsafeOperation(QStringLiteral(
            "Repository or working copy changed since the operation log was reviewed. Refresh and confirm recovery "
            "again."));
    if (stop.stop_requested())
        throw CancellationError();
    // Typed files are those recorded by snapshots after the operation restored to. When that
    // operation is not found among the ones read, every snapshot read counts: more is carried,
    // nothing typed is lost.
    std::set<QString> since;
    for (const OperationEntry& entry : history) {
        if (entry.opID.startsWith(opID) || opID.startsWith(entry.opID))
            break;
        since.insert(entry.opID);
    }
    const std::vector<JJWorkspace> before = workspaces();
    std::vector<TypedWork> work;
    for (const JJWorkspace& workspace : before) {
        if (!Revset::isCommitID(workspace.commitID))
            continue;
        const QStringList paths = typedPaths(
            workspace.commitID, [&since](const QString& op) { return since.contains(op); }, qint64(since.size()),
            QStringLiteral("opRestore/typed workspace=") + workspace.name);
        // Every workspace, typed files or not: the restore moves each one, and its folder follows.
        work.push_back(TypedWork{workspace.name, workspace.root, workspace.commitID, paths, std::nullopt});
    }
    // The restore leaves the disk as it is; the carry right after it gives the restored working
    // copies the typed files, and then the disk gets the restored files in one update.
    const QString ownRoot = QFileInfo(repositoryPath()).canonicalFilePath();
    for (const TypedWork& w : work) {
        if (w.root && QFileInfo(*w.root).canonicalFilePath() == ownRoot)
            notePendingCarry(w);
    }
    invocation().run({QStringLiteral("op"), QStringLiteral("restore"), ignoringDisk(), opID},
                     QStringLiteral("opRestore op=") + opID);
    const QStringList problems = carryTypedWork(work, QStringLiteral("opRestore/carry"), uncarriedRoots);
    // A carry that did not go through is tried again at the next start.
    if (problems.isEmpty())
        clearPendingCarry();
    if (!problems.isEmpty())
        throw JJError::unsafeOperation(QStringLiteral("Restored to ") + opID.left(12) + QStringLiteral(", but ")
                                       + problems.join(QStringLiteral(" ")));
}

void JJClient::revertOperation(const QString& opID, const QString& reason) const
{
    if (!Revset::isOperationID(opID))
        throw JJError::unsafeOperation(
            QStringLiteral("The operation to revert is not a jj operation ID; nothing was changed."));
    invocation().run({QStringLiteral("op"), QStringLiteral("revert"), ignoringDisk(), opID}, reason);
}

QStringList JJClient::typedPaths(const QString& recorded, const std::function<bool(const QString&)>& counts,
                                 qint64 depth, const QString& reason) const
{
    if (!Revset::isCommitID(recorded))
        throw JJError::unsafeOperation(QStringLiteral("The commits to compare are not jj commit IDs; nothing was changed."));
    if (depth <= 0)
        return {};
    // One line per step of the commit's evolution: the operation that made it, whether that
    // operation recorded a working copy (or carried typed files over), and the paths the step
    // changed, both sides of each.
    static const QString stepTemplate = QStringLiteral(
        R"T("[" ++ json(self.operation().id()) ++ "," ++ json(self.operation().snapshot() || )T"
        R"T(self.operation().attributes().contains("kelvo.carry=true")) ++ ",[" ++ )T"
        R"T(self.inter_diff().files().map(|kelvo_file| json(kelvo_file.source().path()) ++ "," ++ )T"
        R"T(json(kelvo_file.target().path())).join(",") ++ "]]\n")T");
    const ProcessResult r = invocation().run(
        {QStringLiteral("evolog"), ignoringDisk(), QStringLiteral("--no-graph"), QStringLiteral("-r"),
         Revset::commitTerm(recorded), QStringLiteral("--limit"), QString::number(depth), QStringLiteral("-T"),
         stepTemplate},
        reason);
    QStringList paths;
    std::set<QString> seen;
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonArray step = parseJsonValue(line).toArray();
        if (step.size() != 3 || !step.at(1).toBool() || !counts(step.at(0).toString()))
            continue;
        for (const QJsonValue& path : step.at(2).toArray()) {
            const QString text = path.toString();
            if (!text.isEmpty() && seen.insert(text).second)
                paths << text;
        }
    }
    return paths;
}

namespace {

QString pendingCarryPath(const QString& root)
{
    return root + QStringLiteral("/.jj/kelvo-pending-carry.json");
}

} // namespace

void JJClient::notePendingCarry(const TypedWork& work) const
{
    QJsonObject record{{QStringLiteral("workspace"), work.workspace},
                       {QStringLiteral("recorded"), work.recordedCommitID},
                       {QStringLiteral("paths"), QJsonArray::fromStringList(work.paths)}};
    if (work.intendedCommitID)
        record.insert(QStringLiteral("intended"), *work.intendedCommitID);
    const QString failed = writeFileAtomically(pendingCarryPath(repositoryPath()),
                                               QJsonDocument(record).toJson(QJsonDocument::Compact), repositoryPath());
    if (!failed.isEmpty())
        throw JJError::unsafeOperation(failed + QStringLiteral(" Nothing was changed."));
}

void JJClient::clearPendingCarry() const
{
    QFile::remove(pendingCarryPath(repositoryPath()));
}

QStringList JJClient::finishPendingCarry() const
{
    QFile file(pendingCarryPath(repositoryPath()));
    if (!file.exists())
        return {};
    QStringList problems;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw JJError::unsafeOperation(QString());
        const QJsonObject record = QJsonDocument::fromJson(file.read(1 << 20)).object();
        file.close();
        TypedWork work{record.value(QStringLiteral("workspace")).toString(), repositoryPath(),
                       record.value(QStringLiteral("recorded")).toString(), {}, std::nullopt};
        for (const QJsonValue& path : record.value(QStringLiteral("paths")).toArray())
            work.paths << path.toString();
        const QString intended = record.value(QStringLiteral("intended")).toString();
        if (Revset::isCommitID(intended))
            work.intendedCommitID = intended;
        if (Revset::isCommitID(work.recordedCommitID) && !work.workspace.isEmpty())
            problems = carryTypedWork({work}, QStringLiteral("pendingCarry"));
    } catch (const JJError& error) {
        problems << error.message();
    }
    clearPendingCarry();
    return problems;
}

QStringList JJClient::differingPaths(const QString& from, const QString& to, const QString& reason) const
{
    if (!Revset::isCommitID(from) || !Revset::isCommitID(to))
        throw JJError::unsafeOperation(QStringLiteral("The commits to compare are not jj commit IDs; nothing was changed."));
    const ProcessResult r = invocation().run(
        {QStringLiteral("diff"), ignoringDisk(), QStringLiteral("--from"), Revset::commitTerm(from), QStringLiteral("--to"),
         Revset::commitTerm(to), QStringLiteral("-T"),
         QStringLiteral(R"T("[" ++ json(self.source().path()) ++ "," ++ json(self.target().path()) ++ "]\n")T")},
        reason);
    QStringList paths;
    std::set<QString> seen;
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        if (line.isEmpty())
            continue;
        for (const QJsonValue& path : parseJsonValue(line).toArray()) {
            const QString text = path.toString();
            if (!text.isEmpty() && seen.insert(text).second)
                paths << text;
        }
    }
    return paths;
}

QStringList JJClient::carryTypedWork(const std::vector<TypedWork>& work, const QString& reason,
                                     QStringList* uncarriedRoots) const
{
    std::vector<JJWorkspace> current;
    bool reread = true;
    const auto read = [&] {
        if (reread)
            current = workspaces();
        reread = false;
    };
    // Each carried workspace's working copy right after its own step: a later step must leave it.
    std::map<QString, QString> leftAt;
    QStringList problems;
    // With one workspace to carry, nothing can move it after its own step: no read after it.
    const auto carried = std::count_if(work.begin(), work.end(), [](const TypedWork& w) {
        return !w.paths.isEmpty() || w.intendedCommitID;
    });
    const QString ownRoot = QFileInfo(repositoryPath()).canonicalFilePath();
    for (const TypedWork& w : work) {
        if (!Revset::isCommitID(w.recordedCommitID))
            continue;
        read();
        const std::optional<JJWorkspace> now = workspaceNamed(current, w.workspace);
        if (!now || !Revset::isCommitID(now->commitID))
            continue;
        const bool here = !w.root || QFileInfo(*w.root).canonicalFilePath() == ownRoot;
        const QString stepReason = reason + QStringLiteral(" workspace=") + w.workspace;
        const bool toIntended = w.intendedCommitID && *w.intendedCommitID != now->commitID
                                && Revset::isCommitID(*w.intendedCommitID);
        const QString target = toIntended ? *w.intendedCommitID : now->commitID;
        // Nothing to give the workspace: the rewrite left it on what it recorded.
        if (target == w.recordedCommitID)
            continue;
        if (!w.root || !QFileInfo(*w.root).isDir()) {
            // No folder to bring up to date: the commit gets the typed files, that is all.
            if (!w.paths.isEmpty() && target == now->commitID)
                invocation().run(QStringList{QStringLiteral("restore"), ignoringDisk(), carryMark(),
                                             QStringLiteral("--from"), Revset::commitTerm(w.recordedCommitID),
                                             QStringLiteral("--into"), Revset::commitTerm(target)}
                                     + Revset::rootFilesets(w.paths),
                                 stepReason + QStringLiteral("/restore"));
            reread = true;
            continue;
        }
        const JJClient there(*w.root);
        // The commits visible before the workspace holds its recording: bringing the recording
        // back brings back its hidden ancestors too, and those go again at the end.
        std::optional<QString> beforeHold;
        QString recordedChange;
        try {
            beforeHold = JJRepoDetector::operationHead(JJRepoDetector::sharedRepositoryPath(repositoryPath()));
        } catch (const JJError&) {
        }
        try {
            // The changes of the target and of the recording, which the steps below rewrite.
            std::map<QString, QString> changes;
            for (const QString& line :
                 invocation()
                     .run(JJInvocation::logArguments(Revset::commitTerm(target) + QStringLiteral(" | ")
                                                         + Revset::commitTerm(w.recordedCommitID),
                                                     QStringLiteral("self.commit_id() ++ \" \" ++ self.change_id() ++ \"\\n\"")),
                          stepReason + QStringLiteral("/changes"))
                     .standardOutput.split(u'\n', Qt::SkipEmptyParts))
                changes[line.section(u' ', 0, 0)] = line.section(u' ', 1, 1).trimmed();
            const QString change = changes[target];
            recordedChange = changes[w.recordedCommitID];
            if (!Revset::isFullChangeID(change) || !Revset::isFullChangeID(recordedChange))
                throw JJError::unsafeOperation(QString());
            // What the rewrite changes besides the typed files: the only files the disk gets.
            std::set<QString> typed(w.paths.begin(), w.paths.end());
            QStringList changed;
            for (const QString& path : differingPaths(w.recordedCommitID, target, stepReason + QStringLiteral("/changed"))) {
                if (!typed.contains(path))
                    changed << path;
            }
            // The workspace names its recording again (jj brings a hidden commit back for it):
            // what it names then matches its disk, so neither an interruption nor jj's own update
            // can take a typed file off the disk.
            if (now->commitID != w.recordedCommitID)
                there.invocation().run({QStringLiteral("edit"), ignoringDisk(), Revset::commitTerm(w.recordedCommitID)},
                                       stepReason + QStringLiteral("/hold"));
            reread = true;
            // The one update of the disk: jj records the disk first (files saved meanwhile, newer
            // bytes of typed files), then writes only the files the rewrite changes.
            if (!changed.isEmpty())
                there.invocation().run(QStringList{QStringLiteral("restore"), QStringLiteral("--from"),
                                                   Revset::commitTerm(target), QStringLiteral("--into"), QStringLiteral("@")}
                                           + Revset::rootFilesets(changed),
                                       stepReason + QStringLiteral("/update"));
            // The target gets exactly what the workspace now holds, and the workspace moves onto
            // it: same files, so nothing more is written. Marked as typed work carried over, which
            // a later Undo or restore carries again.
            there.invocation().run({QStringLiteral("restore"), ignoringDisk(), carryMark(), QStringLiteral("--from"),
                                    QStringLiteral("@"), QStringLiteral("--into"), Revset::commitTerm(target)},
                                   stepReason + QStringLiteral("/carry"));
            there.invocation().run({QStringLiteral("edit"), ignoringDisk(),
                                    QStringLiteral("exactly(coalesce(change_id(") + change
                                        + QStringLiteral(") ~ working_copies() ~ ") + Revset::commitTerm(now->commitID)
                                        + QStringLiteral(", ") + Revset::commitTerm(target) + QStringLiteral("), 1)")},
                                   stepReason + QStringLiteral("/edit"));
        } catch (const JJError& error) {
            const auto* failed = error.as<JJError::CommandFailed>();
            QString said = (failed ? failed->standardError : error.message()).section(u'\n', 0, 0).trimmed();
            if (said.startsWith(QStringLiteral("Error: ")))
                said = said.mid(7);
            if (toIntended) {
                problems << QStringLiteral("the working copy of workspace \"") + w.workspace
                                + QStringLiteral("\" could not go back to commit ") + w.intendedCommitID->left(12)
                                + QStringLiteral(": it keeps the files typed there, which commit ")
                                + w.recordedCommitID.left(12) + QStringLiteral(" holds.");
            } else if (!uncarriedRoots) {
                throw;
            } else {
                if (!here)
                    uncarriedRoots->append(*w.root);
                problems << QStringLiteral("the files typed in workspace \"") + w.workspace + QStringLiteral("\" (")
                                + w.paths.join(QStringLiteral(", "))
                                + (here ? QStringLiteral(") could not be carried over; they are kept in commit ")
                                        : QStringLiteral(") could not be carried over, so its folder was left as it "
                                                         "was, with them; they are also kept in commit "))
                                + w.recordedCommitID.left(12) + QStringLiteral(". jj said: ") + said;
            }
            continue;
        }
        // What the workspace named before holds nothing that is not carried, and the ancestors
        // only it brought back were hidden before: they go, unless something else stands on them
        // (another working copy, a bookmark, a head of their own).
        QString set = QStringLiteral("(") + Revset::commitTerm(w.recordedCommitID) + QStringLiteral(" | ")
                      + Revset::commitTerm(now->commitID) + QStringLiteral(" | (change_id(") + recordedChange
                      + QStringLiteral(") ~ working_copies()))");
        if (beforeHold && Revset::isOperationID(*beforeHold))
            set = QStringLiteral("(") + set + QStringLiteral(" | (::") + set + QStringLiteral(" ~ ::at_operation(")
                  + *beforeHold + QStringLiteral(", visible_heads())))");
        set = QStringLiteral("(") + set + QStringLiteral(" & ::visible_heads())");
        there.invocation().run({QStringLiteral("abandon"), ignoringDisk(),
                                set + QStringLiteral(" ~ ::(working_copies() | bookmarks() | (visible_heads() ~ ") + set
                                    + QStringLiteral("))")},
                               stepReason + QStringLiteral("/abandon"));
        reread = true;
        if (carried < 2)
            continue;
        read();
        if (const std::optional<JJWorkspace> after = workspaceNamed(current, w.workspace))
            leftAt[w.workspace] = after->commitID;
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
                                 .run(QStringList{QStringLiteral("diff"), ignoringDisk(), QStringLiteral("--name-only"),
                                                  QStringLiteral("--from"), Revset::commitTerm(w.recordedCommitID),
                                                  QStringLiteral("--to"), Revset::commitTerm(now->commitID)}
                                          + Revset::rootFilesets(w.paths),
                                      reason + QStringLiteral("/check workspace=") + w.workspace)
                                 .standardOutput.trimmed()
                                 .isEmpty();
        if (same)
            continue;
        if (w.root && QFileInfo(*w.root).canonicalFilePath() != ownRoot && uncarriedRoots)
            uncarriedRoots->append(*w.root);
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
        // The disk is left alone until the caller's one update: a recording here would take in
        // files saved meanwhile, in the middle of an undo.
        {QStringLiteral("bookmark"), QStringLiteral("list"), QStringLiteral("--conflicted"), ignoringDisk(),
         QStringLiteral("-T"), names},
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
                invocation().run({QStringLiteral("bookmark"), QStringLiteral("delete"), ignoringDisk(),
                                  bookmarkNamePattern(name)},
                                 stepReason);
                continue;
            }
            if (then->second == QStringLiteral("conflict"))
                continue; // conflicted before the action as well: the revert brought that back
            if (!Revset::isCommitID(then->second))
                throw JJError::unsafeOperation(QString());
            invocation().run({QStringLiteral("bookmark"), QStringLiteral("set"), ignoringDisk(),
                              QStringLiteral("--allow-backwards"),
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
