#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

namespace kelvo {

// Holds an exclusive lock on ".<file name>.lock" beside `path` while it lives. Every store that updates `path` takes it
// around its whole read-modify-write (read the file, change it, rename the new one into place), so
// that neither another thread, another store on the same file nor another Kelvo process can slip a
// write in between and have it overwritten. The lock is flock(2) on a file of its own: the file at
// `path` is replaced by every write, so a lock on it would not outlive the first rename.
// When the lock file cannot be created (a read-only folder), nothing is held; the write that
// follows fails there too and says why.
//
// The wait is bounded: a holder is another Kelvo in the middle of one small write, so a lock still
// taken after `limit` belongs to a process that stopped (suspended in a terminal, hung on a dead
// network disk), and waiting on would freeze every later action of the repository with it. The
// update is then refused (refusal() says why) and the caller goes on without it. The wait backs
// off from a few milliseconds to a tenth of a second between tries.
class FileUpdateLock {
public:
    static constexpr std::chrono::milliseconds defaultLimit{2000};
    // For the user's settings: a change the user made must not be lost because a loaded machine
    // kept another Kelvo's write slow, so their stores wait as long as a person would for a
    // setting to stick before they say it did not.
    static constexpr std::chrono::milliseconds settingsLimit{30000};

    explicit FileUpdateLock(const QString& path, std::chrono::milliseconds limit = defaultLimit);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;

    // Why the update must not go on, naming the lock file: another process held it past the limit,
    // the process is quitting and another holds it now, or the lock file is a symbolic link (it is
    // never opened through one). Empty when the lock is held, or when no lock file could be made.
    const QString& refusal() const { return refusal_; }

    // From now on no lock is waited for: one that another process holds is refused at once, and
    // waits under way end within a moment. Quitting calls it, so that a stopped process holding a
    // store's lock cannot keep this one from ending. Async-signal-safe.
    static void stopWaiting();

private:
    // Threads of this process queue here before they try the file lock: flock(2) is tried, not
    // waited on, and polling threads of one process could pass the lock among themselves while one
    // of them never got its turn within the limit.
    std::shared_ptr<std::recursive_timed_mutex> local_;
    bool localHeld_ = false;
    int fd_ = -1;
    QString refusal_;
};

// What stat() says of a file, enough to tell that another process replaced or rewrote it since it was
// read: the rename of an atomic write gives a new inode, an in-place edit a new size or time.
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of `path` now; a file that cannot be stat()ed reads as absent.
FileStamp fileStampOf(const QString& path);

} // namespace kelvo
