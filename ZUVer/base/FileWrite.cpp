#include "ZUVer/base/FileWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace kelvo {

QString writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("Cannot create the folder %1.").arg(info.absolutePath());
    QSaveFile file(path);
    // Unbuffered, so that a short write (a full disk, a file size limit) shows in write()'s result:
    // through the buffer, a flush that wrote only part of the bytes still let commit() succeed and
    // replace the file with a truncated one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        // A write cut short after some bytes (a file size limit, a disk that filled up) leaves Qt
        // without an error of its own ("Unknown error"); the system's reason is in errno.
        const int systemError = errno;
        const QString why = systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError)) : file.errorString();
        file.cancelWriting();
        return QStringLiteral("Cannot write %1: %2").arg(path, why);
    }
    if (!file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}

} // namespace kelvo
