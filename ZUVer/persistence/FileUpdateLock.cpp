#include "ZUVer/persistence/FileUpdateLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

namespace kelvo {

namespace {

std::atomic<bool> waitsStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free, "stopWaiting() is called from a signal handler");

// One queue per lock file for this process's threads; kept for the process's life (a handful of files).
std::shared_ptr<std::recursive_timed_mutex> localQueueFor(const QString& lockPath)
{
    static std::mutex guard;
    static std::map<QString, std::shared_ptr<std::recursive_timed_mutex>> queues;
    const std::lock_guard<std::mutex> hold(guard);
    std::shared_ptr<std::recursive_timed_mutex>& queue = queues[lockPath];
    if (!queue)
        queue = std::make_shared<std::recursive_timed_mutex>();
    return queue;
}

} // namespace

FileUpdateLock::FileUpdateLock(const QString& path, std::chrono::milliseconds limit)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Hidden, so that it does not show among the files the user keeps beside the store's own.
    const QFileInfo info(path);
    const QString lockPath = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
    // O_NOFOLLOW: a lock file planted as a link would have us create or lock a file elsewhere.
    fd_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        if (errno == ELOOP)
            refusal_ = QStringLiteral("The lock file %1 is a symbolic link; Kelvo does not use its files through "
                                      "links. Remove it and try again.").arg(lockPath);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    local_ = localQueueFor(lockPath);
    while (!(localHeld_ = local_->try_lock_until(std::min(deadline, std::chrono::steady_clock::now() +
                                                                      std::chrono::milliseconds(50))))) {
        if (waitsStopped.load() || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd_);
            fd_ = -1;
            refusal_ = waitsStopped.load()
                           ? QStringLiteral("Another update holds the lock file %1, and Kelvo is quitting.").arg(lockPath)
                           : QStringLiteral("Another update of this Kelvo has held the lock file %1 for more than %2 s.")
                                 .arg(lockPath)
                                 .arg(double(limit.count()) / 1000.0);
            return;
        }
    }
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            // Locks not supported there (some network file systems): go on unlocked, as before.
            ::close(fd_);
            fd_ = -1;
            return;
        }
        if (waitsStopped.load() || std::chrono::steady_clock::now() >= deadline)
            break;
        // Never past the deadline, and in short steps, so that stopWaiting() ends the wait soon.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            pause, std::max<std::chrono::steady_clock::duration>(deadline - std::chrono::steady_clock::now(),
                                                                 std::chrono::milliseconds(1))));
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
    ::close(fd_);
    fd_ = -1;
    refusal_ = waitsStopped.load()
                   ? QStringLiteral("Another process holds the lock file %1, and Kelvo is quitting.").arg(lockPath)
                   : QStringLiteral("Another process has held the lock file %1 for more than %2 s.")
                         .arg(lockPath)
                         .arg(double(limit.count()) / 1000.0);
}

FileUpdateLock::~FileUpdateLock()
{
    // Closing the descriptor releases the lock.
    if (fd_ >= 0)
        ::close(fd_);
    if (localHeld_)
        local_->unlock();
}

void FileUpdateLock::stopWaiting()
{
    waitsStopped.store(true);
}

FileStamp fileStampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
            static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace kelvo
