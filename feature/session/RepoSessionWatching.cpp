#include "feature/commands/CommandRequests.h"
#include "feature/session/RepoSession.h"

#include "ZUVer/base/StandardError.h"
#include "ZUVer/gate/RepositoryCommandGate.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <thread>
#include <utility>

namespace kelvo {

template <typename Fn>
void RepoSession::onSessionThread(Fn fn)
{
    if (QThread::currentThread() == notices_->thread())
        fn();
    else
        QMetaObject::invokeMethod(notices_.get(), std::move(fn), Qt::QueuedConnection);
}

bool RepoSession::isWatching() const
{
    const std::lock_guard lock(mutex_);
    return watching_;
}

void RepoSession::startWatching()
{
    onSessionThread([this] {
        {
            const std::lock_guard lock(mutex_);
            if (lost_)
                return;
            watching_ = true;
        }
        watcher_ = std::make_unique<JJFileWatcher>(repoRoot_);
        QObject::connect(watcher_.get(), &JJFileWatcher::changed, notices_.get(), [this] { reportChange(); });
        QObject::connect(watcher_.get(), &JJFileWatcher::gitChanged, notices_.get(),
                         [this] { scheduleRefresh(false, true); });
        // A store that cannot be watched leaves only explicit refresh requests.
        watcher_->start();
        // git may have moved while nothing watched it: jj takes that in beside the first read of
        // the window, and a read follows only when it changed something.
        if (!watcher_->gitDirectory().isEmpty())
            scheduleRefresh(false, true);
    });
}

void RepoSession::resumeAfterLoss()
{
    {
        const std::lock_guard lock(mutex_);
        lost_ = false;
    }
    startWatching();
    requestRefresh();
}

void RepoSession::stopWatching()
{
    onSessionThread([this] { stopWatchingHere(); });
}

void RepoSession::stopWatchingHere()
{
    watcher_.reset();
    clock_->stop();
    pendingExplicit_ = false;
    gitImportedThrough_ = gitReports_.load();
    refreshQueued_ = false;
    const std::lock_guard lock(mutex_);
    watching_ = false;
    // A refresh already reading goes on, but its routing pass no longer starts.
    refreshStop_.request_stop();
}

void RepoSession::requestRefresh()
{
    onSessionThread([this] { scheduleRefresh(true, false); });
}

void RepoSession::reportChange()
{
    onSessionThread([this] { scheduleRefresh(false, false); });
}

void RepoSession::scheduleRefresh(bool explicitRequest, bool gitChanged)
{
    {
        const std::lock_guard lock(mutex_);
        if (lost_ && !explicitRequest)
            return;
        // A refresh that is reading shows a state already passed: its routing pass waits for
        // the next one.
        refreshStop_.request_stop();
    }
    pendingExplicit_ = pendingExplicit_ || explicitRequest;
    if (gitChanged)
        ++gitReports_;
    // The first change is read at once. What arrives while a refresh runs is gathered into one
    // more refresh after it: that one sees all of it, however many reports there were.
    if (refreshRunning_) {
        refreshQueued_ = true;
        return;
    }
    if (!clock_->isActive())
        clock_->start(reactionDelay, [this] { startRefresh(); });
}

void RepoSession::startRefresh()
{
    const bool watcherOnly = !pendingExplicit_;
    const bool importGit = gitReports_ > gitImportedThrough_;
    pendingExplicit_ = false;
    refreshRunning_ = true;
    std::stop_source stop;
    {
        const std::lock_guard lock(mutex_);
        refreshStop_ = stop;
    }
    async([watcherOnly, importGit, token = stop.get_token()](RepoSession& session) {
        session.yieldRefresh(watcherOnly, importGit, token);
        session.onSessionThread([&session] { session.refreshEnded(); });
    });
}

void RepoSession::refreshEnded()
{
    refreshRunning_ = false;
    if (!refreshQueued_)
        return;
    refreshQueued_ = false;
    if (!clock_->isActive())
        clock_->start(reactionDelay, [this] { startRefresh(); });
}

bool RepoSession::awaitRecordedOperation()
{
    // jj writes a colocated repository's git branches first and then records the operation that
    // moved them, holding a lock for each: a report that comes meanwhile is of an operation not
    // yet recorded. Looked at then, jj's own branches would pass for git's (and be imported,
    // against the operation jj is still writing, before a read of the state it replaces), and the
    // operation head would be the old one or none. What jj still has to write takes milliseconds;
    // a lock file left behind by a jj that was killed is waited for only so long.
    QElapsedTimer waited;
    waited.start();
    while (gateway_->isRecordingOperation() && waited.elapsed() < recordingWaitLimit.count()
           && !shutdown_.stop_requested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !shutdown_.stop_requested();
}

bool RepoSession::lastSnapshotIsCurrent()
{
    const std::optional<QString> head = gateway_->operationHead();
    const RepoSnapshotPtr last = lastSnapshot();
    return head && last && last->operationID == head;
}

void RepoSession::importGitChanges()
{
    // Reads leave jj's import of git's branches and HEAD out (they ignore the working copy):
    // one jj run takes in what git did, under the gate like any change of the repository.
    const QString storePath = JJRepoDetector::sharedRepositoryPath(repoRoot_);
    std::stop_source stop;
    std::stop_callback byShutdown(shutdown_.get_token(), [&stop] { stop.request_stop(); });
    RepositoryCommandGate::shared().withAccess(
        storePath,
        [this] {
            // Every git change reported so far happened before jj looks at git now: the reports
            // that came while a refresh ran (jj's own branch and HEAD writes among them) are
            // taken in here, and only a later one makes the next refresh import again.
            gitImportedThrough_ = gitReports_.load();
            gateway_->importGitChanges();
        },
        stop.get_token());
}

void RepoSession::yieldRefresh(bool watcherOnly, bool importGit, std::stop_token stop)
{
    const auto importFromGit = [this] {
        try {
            importGitChanges();
        } catch (const std::exception& error) {
            writeStandardError(
                (QStringLiteral("[RepoSession] git import failed: ") + userMessage(error) + u'\n').toUtf8());
        }
    };
    // jj writes its own changes to git's branches too, so an operation moves them as well. Only a
    // git change that came without an operation is git's own, and jj imports it before the read;
    // beside an operation the read goes first and the import after it (when that takes something
    // in, its operation wakes the watcher for one more read). Whether an operation came is known
    // once jj has finished recording it: its branches reach git first.
    if (!awaitRecordedOperation())
        return;
    const bool operationMoved = !lastSnapshotIsCurrent();
    if (importGit && !operationMoved)
        importFromGit();
    // A command's own operation wakes the watcher right after the command read its result.
    if (watcherOnly && lastSnapshotIsCurrent())
        return;
    // Or while the command still runs: it reads what it did once it is done, and the watcher
    // reads after it only when that read left something unread (commandEnded).
    if (watcherOnly) {
        const std::lock_guard lock(mutex_);
        if (commandsRunning_ > 0) {
            readAfterCommands_ = true;
            return;
        }
    }
    const quint64 action = Perf::beginAction(QStringLiteral("watcher.refresh"));
    RepoSnapshotPtr snapshot;
    // A read can fail for a passing reason (one of its jj children stopped by a signal under load,
    // say): no change report may follow it, and the board would stay behind jj without a word. So
    // a failed read is followed by another read of the repository as it is by then; only when
    // that fails as well does the window hear that it shows an older state.
    for (int attempt = 1;; ++attempt) {
        try {
            snapshot = readSnapshot();
            break;
        } catch (const std::exception& error) {
            const bool gone = noteRefreshFailed();
            if (!gone && attempt < refreshAttempts && pauseBeforeNextRead(attempt))
                continue;
            const QString message = userMessage(error);
            writeStandardError((QStringLiteral("[RepoSession] refresh failed: ") + message + u'\n').toUtf8());
            if (!gone)
                emit notices_->refreshFailed(refreshFailedNotice(message));
            Perf::endAction(action);
            return;
        }
    }
    stream_->yield(snapshot);
    lookForStaleWorkspaces(*snapshot);
    if (importGit && operationMoved)
        importFromGit();

    const bool routingEnabled = std::any_of(snapshot->routingRules.begin(), snapshot->routingRules.end(),
                                            [](const FileRoutingRule& rule) { return rule.enabled; });
    if (routingEnabled && !stop.stop_requested()) {
        try {
            const RoutingOutcome outcome = applyRouting(stop);
            if (outcome.routedCount > 0)
                stream_->yield(outcome.snapshot);
        } catch (...) {
            // The first snapshot of this refresh is already on the stream.
        }
    }
    Perf::endAction(action);
}

void RepoSession::lookForStaleWorkspaces(const RepoSnapshot& snapshot)
{
    // Whether jj calls a workspace stale depends on the commit it names and on the operation its
    // files were last written or recorded at: while neither moved for any workspace, the last
    // answer stands, and no jj runs.
    QStringList key;
    for (const auto& [name, workspace] : snapshot.repoState.workspaces) {
        const JJWorkspace& w = workspace.workspace;
        const std::optional<QString> own = w.root ? JJRepoDetector::workingCopyOperation(*w.root) : std::nullopt;
        key << name + u'\t' + w.commitID + u'\t' + own.value_or(QString());
    }
    {
        const std::lock_guard lock(mutex_);
        if (key == staleKey_)
            return;
        staleKey_ = key;
        // One workspace: jj's runs there write its files as they go.
        if (key.size() < 2 && stale_.isEmpty())
            return;
    }
    noteStaleWorkspaces(readStaleWorkspaces());
}

void RepoSession::commandEnded()
{
    bool reread = false;
    {
        const std::lock_guard lock(mutex_);
        reread = --commandsRunning_ == 0 && std::exchange(readAfterCommands_, false);
    }
    if (reread)
        reportChange();
}

bool RepoSession::pauseBeforeNextRead(int attempt)
{
    // Whatever stopped the read gets a moment to pass (a lock, a short burst of load); a session
    // that is going away reads no more.
    QElapsedTimer waited;
    waited.start();
    const qint64 pause = refreshRetryPause.count() * attempt;
    while (waited.elapsed() < pause && !shutdown_.stop_requested())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !shutdown_.stop_requested() && awaitRecordedOperation();
}

QString RepoSession::refreshFailedNotice(const QString& reason)
{
    return QStringLiteral("The board could not be brought up to date with the repository, so it may show an older "
                          "state. Kelvo reads it again at the next change. ")
           + reason;
}

bool RepoSession::noteRefreshFailed()
{
    try {
        requireRepositoryPresent();
        JJRepoDetector::sharedRepositoryPath(repoRoot_);
        return false;
    } catch (const JJError& gone) {
        {
            const std::lock_guard lock(mutex_);
            if (lost_)
                return true;
            lost_ = true;
        }
        const QString message = gone.message();
        // Watching a repository that is gone would only fail again at every report.
        onSessionThread([this, message] {
            stopWatchingHere();
            emit notices_->repositoryLost(message);
        });
        return true;
    }
}

} // namespace kelvo
