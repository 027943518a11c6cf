#include "feature/session/RepoSession.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/RepositoryCommandGate.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/perf/PerfTrace.h"

#include <algorithm>

namespace kelvo {

RepoCommandResult RepoSession::execute(const RepoCommand& command)
{
    return execute(command, {});
}

RepoCommandResult RepoSession::execute(const RepoCommand& command, std::stop_token stop)
{
    // Resolved before the wait: a repository that cannot be identified is refused at once.
    const QString storePath = JJRepoDetector::sharedRepositoryPath(repoRoot_);
    std::stop_source combined;
    std::stop_callback byCaller(stop, [&combined] { combined.request_stop(); });
    std::stop_callback byShutdown(shutdown_.get_token(), [&combined] { combined.request_stop(); });
    return RepositoryCommandGate::shared().withAccess(
        storePath, [&] { return executeSerialized(command); }, combined.get_token());
}

RepoCommandResult RepoSession::executeSerialized(const RepoCommand& command)
{
    return Perf::measure(QStringLiteral("session.execute(") + command.perfName() + u')', PerfCategory::session,
                         [&] { return executeInner(command); });
}

// --- Tails ---------------------------------------------------------------------------------------

void RepoSession::yieldSnapshot(const RepoSnapshotPtr& snapshot)
{
    stream_->yield(snapshot);
}

RepoCommandResult RepoSession::refreshTail()
{
    RepoSnapshotPtr snapshot = readSnapshot();
    yieldSnapshot(snapshot);
    return RepoCommandResult::Refreshed{std::move(snapshot)};
}

RepoCommandResult RepoSession::noticeTail(const QString& text)
{
    yieldSnapshot(readSnapshot());
    return RepoCommandResult::Toast{text};
}

RepoCommandResult RepoSession::cachedStateTail()
{
    const RepoSnapshotPtr last = lastSnapshot();
    if (!last)
        return refreshTail();
    auto next = std::make_shared<RepoSnapshot>(*last);
    Perf::measure(QStringLiteral("snapshot.settingsReads"), PerfCategory::store, [&] {
        next->settingsByName = settingsStore_->all();
        next->routingRules = settingsStore_->routingRules();
    });
    next->lanesByBookmark = Perf::measure(QStringLiteral("snapshot.laneProjection"), PerfCategory::snapshot, [&] {
        return BookmarkLaneProjection::build(next->repoState, next->settingsByName, next->routingRules,
                                             next->trunkBookmarkName);
    });
    RepoSnapshotPtr snapshot = std::move(next);
    replaceLastSnapshot(snapshot);
    yieldSnapshot(snapshot);
    return RepoCommandResult::Refreshed{std::move(snapshot)};
}

// --- Support of the workflows --------------------------------------------------------------------

BookmarkOrigin RepoSession::currentOrigin(const QString& bookmarkName) const
{
    const RepoSnapshotPtr last = lastSnapshot();
    if (!last)
        return BookmarkOrigin::local();
    const auto it = last->repoState.bookmarks.find(bookmarkName);
    return it == last->repoState.bookmarks.end() ? BookmarkOrigin::local() : it->second.origin;
}

void RepoSession::recordWorkingCopies(const QString& reason) const
{
    // The gateway records this workspace before every mutation; only other workspaces need it,
    // and a repository the last read found with one workspace has none.
    const RepoSnapshotPtr last = lastSnapshot();
    if (last && last->repoState.workspaces.size() <= 1)
        return;
    ::kelvo::recordWorkingCopies(client_, reason, std::nullopt);
}

QStringList RepoSession::currentCommitIDs(const QStringList& commitIDs) const
{
    const RepoSnapshotPtr last = lastSnapshot();
    if (!last)
        return commitIDs;
    std::map<QString, QString> changeByWorkingCopyCommit;
    for (const QString& id : commitIDs) {
        const auto it = last->repoState.commits.find(id);
        if (it != last->repoState.commits.end() && it->second.workingCopy && Revset::isFullChangeID(it->second.changeID))
            changeByWorkingCopyCommit[id] = it->second.changeID;
    }
    if (changeByWorkingCopyCommit.empty())
        return commitIDs;
    // Typed edits become a new working-copy commit only once jj records them (in whichever
    // workspace they were typed).
    if (last->repoState.workspaces.size() > 1)
        ::kelvo::recordWorkingCopies(client_, QStringLiteral("currentCommitIDs/snapshot"), std::nullopt);
    else
        client_.snapshotWorkingCopy(QStringLiteral("currentCommitIDs/snapshot"));

    std::map<QString, QString> current;
    for (const auto& [commitID, changeID] : changeByWorkingCopyCommit) {
        // A change with several visible commits (divergent) is left as it was: the gateway then
        // refuses the hidden commit instead of guessing.
        const QStringList ids =
            client_.commitIDsOfChange(changeID, QStringLiteral("currentCommitIDs change=") + changeID);
        if (ids.size() == 1 && Revset::isCommitID(ids.first()))
            current[commitID] = ids.first();
    }
    QStringList mapped;
    for (const QString& id : commitIDs) {
        const auto it = current.find(id);
        mapped << (it == current.end() ? id : it->second);
    }
    return mapped;
}

// --- Undo ------------------------------------------------------------------------------------------

RepoCommandResult RepoSession::performUndo()
{
    // A bare `jj undo` with typed edits not yet recorded records them as an operation of their own
    // and undoes that: the edits vanish from disk and the user's action stays. So the operation to
    // undo is the one the window showed as newest, the edits are recorded first, and that one
    // operation is reverted on top of them.
    const QString current = client_.currentOperationID();
    const RepoSnapshotPtr last = lastSnapshot();
    const QString shown = last && last->operationID ? *last->operationID : current;
    if (!Revset::isOperationID(shown))
        throw JJError::unsafeOperation(QStringLiteral("The newest operation could not be determined; nothing was undone."));
    if (current != shown)
        throw JJError::unsafeOperation(QStringLiteral(
            "The repository changed since this window last read it, so Undo would not undo what the window shows. "
            "Nothing was undone: look at the updated board and undo again."));
    client_.snapshotWorkingCopy(QStringLiteral("undo/snapshot"));
    recordWorkingCopies(QStringLiteral("undo/snapshot"));
    client_.revertOperation(shown, QStringLiteral("undo op=") + shown);
    return noticeTail(CommandNotices::undidLastOperation());
}

} // namespace kelvo
