/*
 * Decodes operation and view files of a jj store by walking their protobuf fields, without
 * starting jj. An operation ID leads to a file under op_store/operations, whose view ID in turn
 * names the file under op_store/views that holds the workspace commits. Following the log back
 * reads one operation at a time and takes its single parent as the next ID. A failed check at any
 * step gives up the whole answer, so callers get a complete result or nothing. The object holds
 * only the store path, and each call reads the files afresh.
 */
#include "ZUVer/gateway/internal/OperationFiles.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/gateway/internal/ProtoFields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace kelvo {

namespace {

// An operation is a view, its parents and a few lines of metadata; one far larger is not jj's.
constexpr qint64 maxOperationBytes = 1 << 20;
constexpr qsizetype fullOperationIDLength = 128;
// A view names every head and bookmark: large in a large repository, but bounded.
constexpr qint64 maxViewBytes = 256 << 20;

// The size is tested before opening, and the read itself is capped too, so a file that grows in
// between cannot pull in more than `limit` + 1 bytes.
std::optional<QByteArray> readStoreFile(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    // isFile() follows symbolic links, so a link to a regular file has to be refused separately.
    if (!info.isFile() || info.isSymLink() || info.size() > limit)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(limit + 1);
}

// Two lowercase digits per byte: the bytes 0x0a 0xff become "0aff", and a 64-byte ID becomes the
// 128 digits of a full operation ID.
QString hexOf(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

} // namespace

OperationFiles::OperationFiles(QString sharedStorePath)
    : store_(std::move(sharedStorePath))
{
}

std::optional<OperationFiles::Operation> OperationFiles::read(const QString& opID) const
{
    // Checked first because the ID goes into a file name pattern and a path below.
    if (!Revset::isOperationID(opID))
        return std::nullopt;
    // jj names an operation it leaves out of the log by a prefix: the one file it starts.
    const QString folder = store_ + QStringLiteral("/op_store/operations/");
    QString full = opID;
    if (opID.size() < fullOperationIDLength) {
        const QStringList named = QDir(folder).entryList({opID + u'*'}, QDir::Files | QDir::Hidden);
        // No match and an ambiguous prefix both end here.
        if (named.size() != 1)
            return std::nullopt;
        full = named.first();
    }
    const std::optional<QByteArray> data = readStoreFile(folder + full, maxOperationBytes);
    if (!data)
        return std::nullopt;
    // The message: 1 the view, 2 each parent, 3 the metadata (3 the description, 6 each tag as
    // a key 1 and a value 2, 7 whether it records a working copy).
    Operation op;
    // The full ID is kept even when the caller passed a prefix.
    op.opID = full;
    // Being sorted by key, the map fixes the order of the attribute lines whatever order the file
    // has; a repeated key keeps its last value.
    std::map<QString, QString> tags;
    const auto tag = [&tags](QByteArrayView entry) {
        QString key;
        QString value;
        const bool whole = forEachProtoField(entry, [&](const ProtoField& field) {
            if (field.wireType == 2 && field.number == 1)
                key = QString::fromUtf8(field.bytes);
            else if (field.wireType == 2 && field.number == 2)
                value = QString::fromUtf8(field.bytes);
            return true;
        });
        if (whole)
            tags[key] = value;
        return whole;
    };
    const auto metadata = [&](QByteArrayView message) {
        return forEachProtoField(message, [&](const ProtoField& field) {
            // A field is taken only with the wire type expected of it (2 for length-delimited
            // bytes, 0 for a varint); others are passed over, and an absent one leaves the
            // member's default.
            if (field.number == 3 && field.wireType == 2)
                op.description = QString::fromUtf8(field.bytes);
            else if (field.number == 6 && field.wireType == 2)
                return tag(field.bytes);
            else if (field.number == 7 && field.wireType == 0)
                op.snapshot = field.value != 0;
            return true;
        });
    };
    const bool whole = forEachProtoField(*data, [&](const ProtoField& field) {
        if (field.wireType != 2)
            return true;
        if (field.number == 1) {
            op.view = hexOf(field.bytes);
        } else if (field.number == 2) {
            const QString parent = hexOf(field.bytes);
            if (!Revset::isOperationID(parent))
                return false;
            op.parents << parent;
        } else if (field.number == 3) {
            return metadata(field.bytes);
        }
        return true;
    });
    // Also catches a message with no view field; workingCopies() builds a path from this ID.
    if (!whole || !Revset::isOperationID(op.view))
        return std::nullopt;
    QStringList lines;
    for (const auto& [key, value] : tags)
        lines << key + QStringLiteral(": ") + value;
    op.attributes = lines.join(u'\n');
    return op;
}

std::optional<std::vector<OperationFiles::Operation>> OperationFiles::since(const QString& since, qint64 limit) const
{
    // Every string starts with the empty one, so an empty `since` would match the head and read as
    // "nothing new".
    if (since.isEmpty())
        return std::nullopt;
    std::optional<QString> next = JJRepoDetector::operationHead(store_);
    std::vector<Operation> found;
    for (qint64 seen = 0; next && seen < limit; ++seen) {
        // Tested before the operation is read, so `since` itself is not in the result, and a head
        // that matches gives an empty list rather than nothing. With a limit of 3, `since` may be
        // the head, its parent or its grandparent, which yields 0, 1 or 2 operations.
        if (next->startsWith(since) || since.startsWith(*next))
            return found;
        std::optional<Operation> op = read(*next);
        // A merge has several parents and the log's root has none; neither can be followed in a
        // line.
        if (!op || op->parents.size() != 1)
            return std::nullopt;
        // The parent must be copied out before `op` is moved from.
        next = op->parents.first();
        found.push_back(std::move(*op));
    }
    return std::nullopt;
}

std::optional<std::map<QString, QString>> OperationFiles::workingCopies(const QString& opID) const
{
    const std::optional<Operation> op = read(opID);
    if (!op)
        return std::nullopt;
    const std::optional<QByteArray> data = readStoreFile(store_ + QStringLiteral("/op_store/views/") + op->view, maxViewBytes);
    if (!data)
        return std::nullopt;
    // Field 8 of the view: one entry per workspace, its name (1) and its commit (2).
    std::map<QString, QString> found;
    const bool whole = forEachProtoField(*data, [&found](const ProtoField& field) {
        if (field.number != 8 || field.wireType != 2)
            return true;
        QString name;
        QString commit;
        const bool entry = forEachProtoField(field.bytes, [&](const ProtoField& part) {
            if (part.number == 1 && part.wireType == 2)
                name = QString::fromUtf8(part.bytes);
            else if (part.number == 2 && part.wireType == 2)
                commit = hexOf(part.bytes);
            return true;
        });
        // One bad entry rejects the whole view, so that a workspace is not silently absent from
        // the map. A view without entries gives an empty map.
        if (!entry || name.isEmpty() || !Revset::isCommitID(commit))
            return false;
        found[name] = commit;
        return true;
    });
    if (!whole)
        return std::nullopt;
    return found;
}

} // namespace kelvo
