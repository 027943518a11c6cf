#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/gateway/internal/ProtoFields.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/records/JJError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvo {

std::optional<QString> JJRepoDetector::findRepoRoot(const QString& path)
{
    QString current = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    while (current != QLatin1String("/")) {
        if (QFileInfo::exists(current + QStringLiteral("/.jj")))
            return current;
        const qsizetype slash = current.lastIndexOf(u'/');
        current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
    }
    if (QFileInfo::exists(QStringLiteral("/.jj")))
        return QStringLiteral("/");
    return std::nullopt;
}

QString JJRepoDetector::sharedRepositoryPath(const QString& workspaceRoot)
{
    // "." and ".." are removed as text first, as findRepoRoot does, so that "link/.." means the
    // directory that holds the link and both give the same workspace.
    const QFileInfo pointer(QDir::cleanPath(QDir::current().absoluteFilePath(workspaceRoot)) + QStringLiteral("/.jj/repo"));
    const QString pointerPath = pointer.canonicalFilePath();
    if (pointerPath.isEmpty())
        throw JJError::unsafeOperation(QStringLiteral("Cannot locate the shared jj repository store."));

    QString store;
    if (QFileInfo(pointerPath).isDir()) {
        store = pointerPath;
    } else {
        // A secondary workspace: ".jj/repo" is a file that holds the store's path, relative to
        // the workspace's ".jj" directory or absolute.
        QFile file(pointerPath);
        if (!file.open(QIODevice::ReadOnly))
            throw JJError::unsafeOperation(QStringLiteral("Cannot read the jj repository pointer ") + pointerPath
                                           + QStringLiteral(": ") + file.errorString());
        const QString target = QString::fromUtf8(file.readAll()).trimmed();
        if (target.isEmpty())
            throw JJError::unsafeOperation(QStringLiteral("Empty jj repository pointer."));
        const QString base = QFileInfo(pointerPath).absolutePath();
        store = QFileInfo(QDir::cleanPath(QDir(base).absoluteFilePath(target))).canonicalFilePath();
    }
    if (store.isEmpty() || !QFileInfo::exists(store + QStringLiteral("/op_heads")))
        throw JJError::unsafeOperation(
            QStringLiteral("Unrecognized shared jj repository store; refusing an uncoordinated mutation."));
    return store;
}

std::optional<QString> JJRepoDetector::operationHead(const QString& sharedStorePath)
{
    const QStringList heads =
        QDir(sharedStorePath + QStringLiteral("/op_heads/heads")).entryList(QDir::Files | QDir::NoDotAndDotDot);
    if (heads.size() != 1 || !Revset::isOperationID(heads.first()))
        return std::nullopt;
    return heads.first();
}

std::optional<QString> JJRepoDetector::workingCopyOperation(const QString& workspaceRoot)
{
    const QString path = workspaceRoot + QStringLiteral("/.jj/working_copy/checkout");
    const QFileInfo info(path);
    // A few fields: anything larger, or not a plain file, is not jj's.
    if (!info.isFile() || info.isSymLink() || info.size() > 4096)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.read(4097);
    // A protocol-buffer message: field 2 holds the operation ID's bytes.
    std::optional<QString> operation;
    const bool whole = forEachProtoField(data, [&operation](const ProtoField& field) {
        if (field.number == 2 && field.wireType == 2)
            operation = QString::fromLatin1(field.bytes.toByteArray().toHex());
        return true;
    });
    if (!whole)
        return std::nullopt;
    if (!operation || !Revset::isOperationID(*operation))
        return std::nullopt;
    return operation;
}

} // namespace kelvo
