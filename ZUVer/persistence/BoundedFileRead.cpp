#include "ZUVer/persistence/BoundedFileRead.h"

#include "ZUVer/persistence/PersistenceError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

std::optional<QByteArray> readBoundedRegularFile(const QString& path, qint64 maxBytes, const QString& limitName)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
    // O_NOFOLLOW: Kelvo's own files are never links; one planted in a repository from elsewhere
    // would have us read, and later write, a file of the user's outside it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            throw PersistenceError(QStringLiteral("it is a symbolic link, and Kelvo does not read its files through links"));
        throw PersistenceError(QString::fromLocal8Bit(std::strerror(errno)));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw PersistenceError(file.errorString());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw PersistenceError(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        throw PersistenceError(QStringLiteral("not a regular file"));
    if (info.st_size > maxBytes)
        throw PersistenceError(QStringLiteral("the file holds %1 bytes, more than %2 of %3")
                                   .arg(qint64(info.st_size))
                                   .arg(limitName)
                                   .arg(maxBytes));
    // The size was taken before the read: a file that grows meanwhile is still cut at the limit.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        throw PersistenceError(QStringLiteral("the file grew past %1 of %2 bytes").arg(limitName).arg(maxBytes));
    return bytes;
}

} // namespace kelvo
