#pragma once

#include <QString>

namespace kelvo {

// Holds an exclusive lock on ".<file name>.lock" beside `path` while it lives. Every store that updates `path` takes it
// around its whole read-modify-write (read the file, change it, rename the new one into place), so
// that neither another thread, another store on the same file nor another Kelvo process can slip a
// write in between and have it overwritten. The lock is flock(2) on a file of its own: the file at
// `path` is replaced by every write, so a lock on it would not outlive the first rename.
// When the lock file cannot be created (a read-only folder), nothing is held; the write that
// follows fails there too and says why.
class FileUpdateLock {
public:
    explicit FileUpdateLock(const QString& path);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;

private:
    int fd_ = -1;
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
