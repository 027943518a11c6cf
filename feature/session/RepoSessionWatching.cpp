#include "feature/commands/CommandRequests.h"
#include "feature/session/RepoSession.h"

#include "ZUVer/base/StandardError.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QMetaObject>
#include <QThread>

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
        // A store that cannot be watched leaves only explicit refresh requests.
        watcher_->start();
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
    const std::lock_guard lock(mutex_);
    watching_ = false;
    // A refresh past its debounce still reads, but its routing pass no longer starts.
    refreshStop_.request_stop();
}

void RepoSession::requestRefresh()
{
    onSessionThread([this] { scheduleRefresh(true); });
}

void RepoSession::reportChange()
{
    onSessionThread([this] { scheduleRefresh(false); });
}

void RepoSession::scheduleRefresh(bool explicitRequest)
{
    {
        const std::lock_guard lock(mutex_);
        if (lost_ && !explicitRequest)
            return;
        refreshStop_.request_stop();
    }
    pendingExplicit_ = pendingExplicit_ || explicitRequest;
    clock_->start(debounceDelay, [this] { debounceFired(); });
}

void RepoSession::debounceFired()
{
    const bool watcherOnly = !pendingExplicit_;
    pendingExplicit_ = false;
    std::stop_source stop;
    {
        const std::lock_guard lock(mutex_);
        refreshStop_ = stop;
    }
    async([watcherOnly, token = stop.get_token()](RepoSession& session) { session.yieldRefresh(watcherOnly, token); });
}

bool RepoSession::lastSnapshotIsCurrent()
{
    const std::optional<QString> head = gateway_->operationHead();
    const RepoSnapshotPtr last = lastSnapshot();
    return head && last && last->operationID == head;
}

void RepoSession::yieldRefresh(bool watcherOnly, std::stop_token stop)
{
    // A command's own operation wakes the watcher right after the command read its result.
    if (watcherOnly && lastSnapshotIsCurrent())
        return;
    const quint64 action = Perf::beginAction(QStringLiteral("watcher.refresh"));
    RepoSnapshotPtr snapshot;
    try {
        snapshot = readSnapshot();
    } catch (const std::exception& error) {
        writeStandardError((QStringLiteral("[RepoSession] refresh failed: ") + userMessage(error) + u'\n').toUtf8());
        noteRefreshFailed();
        Perf::endAction(action);
        return;
    }
    stream_->yield(snapshot);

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

void RepoSession::noteRefreshFailed()
{
    try {
        requireRepositoryPresent();
        JJRepoDetector::sharedRepositoryPath(repoRoot_);
        return;
    } catch (const JJError& gone) {
        {
            const std::lock_guard lock(mutex_);
            if (lost_)
                return;
            lost_ = true;
        }
        const QString message = gone.message();
        // Watching a repository that is gone would only fail again at every report.
        onSessionThread([this, message] {
            stopWatchingHere();
            emit notices_->repositoryLost(message);
        });
    }
}

} // namespace kelvo
