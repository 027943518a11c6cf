#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace kelvo::test {

// Every entry under `root` but jj's and git's own folders: path, kind, executable bit and a
// SHA-256 of the bytes (a link's target), sorted. Two listings are equal when the user would find
// the same files with the same bytes.
inline QStringList diskListing(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative == ".jj" || relative.startsWith(".jj/") || relative == ".git" || relative.startsWith(".git/"))
            continue;
        const QFileInfo info(path);
        QString entry = relative + '\t';
        if (info.isSymLink()) {
            entry += "link\t" + info.symLinkTarget();
        } else if (info.isDir()) {
            entry += "dir";
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            entry += QString(info.isExecutable() ? "exec\t" : "file\t")
                     + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        entries << entry;
    }
    entries.sort();
    return entries;
}

} // namespace kelvo::test
