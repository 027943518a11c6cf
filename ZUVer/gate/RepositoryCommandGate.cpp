#include "ZUVer/gate/RepositoryCommandGate.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvo {

RepositoryCommandGate& RepositoryCommandGate::shared()
{
    static RepositoryCommandGate gate;
    return gate;
}

void RepositoryCommandGate::acquire(const QString& repositoryID, std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    if (stop.stop_requested())
        throw CancellationError();
    if (active_.insert(repositoryID).second)
        return;

    auto waiter = std::make_shared<Waiter>();
    waiter->id = QUuid::createUuid();
    waiters_[repositoryID].push_back(waiter);
    // Wakes on hand-over or on a stop request, whichever comes first; under the lock the two
    // cannot both win, so a waiter is either granted (and holds the ID) or leaves the queue.
    if (waiter->wake.wait(lock, stop, [&] { return waiter->granted; }))
        return;
    // Still under the lock that saw the stop: no release can hand the ID to this waiter now.
    cancelLocked(waiter->id, repositoryID);
    throw CancellationError();
}

void RepositoryCommandGate::cancelLocked(const QUuid& waiterID, const QString& repositoryID)
{
    const auto entry = waiters_.find(repositoryID);
    if (entry == waiters_.end())
        return;
    auto& list = entry->second;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& w) { return w->id == waiterID; });
    if (it == list.end())
        return;
    list.erase(it);
    if (list.empty())
        waiters_.erase(entry);
}

void RepositoryCommandGate::release(const QString& repositoryID)
{
    std::lock_guard lock(mutex_);
    const auto entry = waiters_.find(repositoryID);
    if (entry != waiters_.end() && !entry->second.empty()) {
        const std::shared_ptr<Waiter> next = entry->second.front();
        entry->second.pop_front();
        if (entry->second.empty())
            waiters_.erase(entry);
        // The ID stays in active_: ownership passes straight to the oldest waiter.
        next->granted = true;
        next->wake.notify_one();
        return;
    }
    active_.erase(repositoryID);
}

int RepositoryCommandGate::lockAcrossProcesses(const QString& repositoryID, std::stop_token stop)
{
    if (!QFileInfo(repositoryID).isDir())
        return -1;
    const QByteArray path = QFile::encodeName(repositoryID + QStringLiteral("/Kelvo-commands.lock"));
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return -1;
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return descriptor;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(descriptor);
            return -1;
        }
        // Another Kelvo runs a command on this repository: this one waits for its end, as a
        // second command of this process would, and leaves when asked to stop.
        if (stop.stop_requested()) {
            ::close(descriptor);
            throw CancellationError();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void RepositoryCommandGate::unlockAcrossProcesses(int descriptor)
{
    // Closing the only descriptor of the open file frees its lock.
    if (descriptor >= 0)
        ::close(descriptor);
}

bool RepositoryCommandGate::isHeld(const QString& repositoryID) const
{
    std::lock_guard lock(mutex_);
    return active_.count(repositoryID) > 0;
}

int RepositoryCommandGate::waiterCount(const QString& repositoryID) const
{
    std::lock_guard lock(mutex_);
    const auto entry = waiters_.find(repositoryID);
    return entry == waiters_.end() ? 0 : int(entry->second.size());
}

bool RepositoryCommandGate::hasWaiterEntry(const QString& repositoryID) const
{
    std::lock_guard lock(mutex_);
    return waiters_.count(repositoryID) > 0;
}

} // namespace kelvo
