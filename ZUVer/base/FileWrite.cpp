#include "ZUVer/base/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo {

namespace {

bool isSymbolicLink(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<QString> symbolicLinkOnTheWay(const QString& path, const QString& linkFreeBelow)
{
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!linkFreeBelow.isEmpty()) {
        const QString base = QDir::cleanPath(QFileInfo(linkFreeBelow).absoluteFilePath());
        if (target.startsWith(base + u'/')) {
            // Each folder from the base down, in order: the outermost link is the one to name.
            const QStringList parts = target.mid(base.size() + 1).split(u'/', Qt::SkipEmptyParts);
            QString folder = base;
            for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
                folder += u'/' + parts[i];
                if (isSymbolicLink(folder))
                    return folder;
            }
        }
    }
    if (isSymbolicLink(target))
        return target;
    return std::nullopt;
}

QString symbolicLinkRefusal(const QString& link)
{
    return QStringLiteral("%1 is a symbolic link, and Kelvo does not write its files through links: nothing was "
                          "written. Remove the link, or replace it with a regular file or folder.")
        .arg(link);
}

QString writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& linkFreeBelow)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // The folders are looked at before mkpath, which would otherwise create folders through a link.
    if (const std::optional<QString> link = symbolicLinkOnTheWay(path, linkFreeBelow))
        return symbolicLinkRefusal(*link);
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create the folder %1.").arg(folder);
    if (const std::optional<QString> link = symbolicLinkOnTheWay(path, linkFreeBelow))
        return symbolicLinkRefusal(*link);

    // The folder is held open from here on: the temporary file and the rename both happen in the
    // folder that was looked at, whatever is renamed meanwhile along its path.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return QStringLiteral("Cannot write %1: %2").arg(path, systemReason(errno));
    const QByteArray name = QFile::encodeName(info.fileName());

    // A file that is there keeps its permissions, as an editor's save would keep them.
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat existing {};
    if (::fstatat(folderFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            ::close(folderFd);
            return symbolicLinkRefusal(path);
        }
        if (S_ISREG(existing.st_mode)) {
            mode = existing.st_mode & 07777;
            keepMode = true;
        }
    }

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd = ::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        ::close(folderFd);
        return QStringLiteral("Cannot write %1: %2").arg(path, systemReason(error));
    }
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlinkat(folderFd, temporary.constData(), 0);
        ::close(folderFd);
        return QStringLiteral("Cannot write %1: %2").arg(path, systemReason(error));
    };
    // A short write (a full disk, a file size limit) shows here with the system's reason, and the
    // file in place stays as it was.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        written += n;
    }
    if (keepMode && ::fchmod(fd, mode) != 0)
        return fail(errno);
    // On disk before the rename makes it the file; a file system that cannot sync is no reason to fail.
    ::fdatasync(fd);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(folderFd, temporary.constData(), 0);
        ::close(folderFd);
        return QStringLiteral("Cannot write %1: %2").arg(path, systemReason(error));
    }
    // rename() replaces a link planted in the last moment by the file, never the link's target.
    if (::renameat(folderFd, temporary.constData(), folderFd, name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folderFd, temporary.constData(), 0);
        ::close(folderFd);
        return QStringLiteral("Cannot write %1: %2").arg(path, systemReason(error));
    }
    ::close(folderFd);
    return {};
}

} // namespace kelvo
