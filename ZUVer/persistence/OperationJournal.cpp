#include "ZUVer/persistence/OperationJournal.h"
#include "ZUVer/persistence/StoredIdentifier.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/base/FileWrite.h"
#include "ZUVer/persistence/BoundedFileRead.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::JournalFiles {

QString fileNameFor(const QUuid& id)
{
    return canonicalUuidText(id) + QStringLiteral(".json");
}

void save(const QString& directory, const QUuid& id, const QByteArray& bytes)
{
    // The journal folder sits in the store: it may not be a link out of it.
    const QString store = QFileInfo(directory).absolutePath();
    if (const std::optional<QString> link = symbolicLinkOnTheWay(directory, store))
        throw PersistenceError(symbolicLinkRefusal(*link));
    if (!QDir().mkpath(directory))
        throw PersistenceError(QStringLiteral("Cannot create the journal folder %1.").arg(directory));
    if (const QString error = writeFileAtomically(QDir(directory).filePath(fileNameFor(id)), bytes, store);
        !error.isEmpty())
        throw PersistenceError(error);
}

QList<Entry> list(const QString& directory)
{
    if (!QFileInfo::exists(directory) && !QFileInfo(directory).isSymLink())
        return {};
    // opendir rather than QDir, which reports an unreadable folder or a regular file as empty.
    DIR* handle = ::opendir(QFile::encodeName(directory).constData());
    if (!handle)
        throw PersistenceError(QStringLiteral("Cannot list the journal folder %1: %2")
                                   .arg(directory, QString::fromLocal8Bit(std::strerror(errno))));
    QList<Entry> entries;
    while (const dirent* item = ::readdir(handle)) {
        const QString name = QFile::decodeName(item->d_name);
        // The extension is what follows the last dot, and a leading dot starts a hidden name, not an
        // extension: ".json" alone has none. The comparison is case-sensitive, so "X.JSON" is skipped.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || name.mid(dot + 1) != QLatin1String("json"))
            continue;
        entries.append({name, QDir(directory).filePath(name)});
    }
    ::closedir(handle);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.fileName < b.fileName; });
    return entries;
}

QJsonObject readObject(const QString& path)
{
    const std::optional<QByteArray> read = readBoundedRegularFile(path, maxRecordBytes, QStringLiteral("a receipt's limit"));
    if (!read)
        throw PersistenceError(QString::fromLocal8Bit(std::strerror(ENOENT)));
    const QByteArray& bytes = *read;
    QString problem;
    const std::optional<QJsonValue> document = parseJsonDocument(bytes, &problem);
    if (!document)
        throw JsonDecodeFailure(problem);
    if (!document->isObject())
        throw JsonDecodeFailure(QStringLiteral("the record is not a JSON object"));
    return document->toObject();
}

QString warningFor(const QString& fileName, const QString& description)
{
    return QStringLiteral("Could not read operation receipt ") + fileName + QStringLiteral(": ") + description;
}

QString unsupportedRecordDescription()
{
    return QStringLiteral("Unsupported receipt version or mismatched identity.");
}

} // namespace kelvo::JournalFiles
