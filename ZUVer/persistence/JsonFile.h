#pragma once

#include "ZUVer/base/Error.h"
#include "ZUVer/base/FileWrite.h"

#include <QByteArray>
#include <QJsonArray>
#include <QStringList>
#include <QUuid>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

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

// Pretty-printed JSON with sorted keys at every level (QJsonObject keeps its keys sorted).
QByteArray prettyJson(const QJsonObject& object);

// A stored instant: seconds since 2001-01-01T00:00:00Z. Kept as the double that was read, not as a
// QDateTime (milliseconds), so that a file written by another build round-trips to the same bytes.
struct ReferenceDate {
    double secondsSince2001 = 0;

    static ReferenceDate now();
    static ReferenceDate fromDateTime(const QDateTime& date);
    QDateTime toDateTime() const;

    bool operator==(const ReferenceDate&) const = default;
    auto operator<=>(const ReferenceDate&) const = default;
};

// The canonical stored text of an identifier: 36 characters, upper-case hexadecimal, hyphenated.
QString canonicalUuidText(const QUuid& id);
// Accepts exactly the 36-character hyphenated form, in either case. Anything else gives none.
std::optional<QUuid> parseUuidText(const QString& text);

// "<base>.unreadable-<UTC time>", with "-2", "-3"... added while `taken` says the name is in use: the
// one naming of whatever unreadable data is kept aside, be it a file or a preferences key.
QString unreadableAsideName(const QString& base, const std::function<bool(const QString&)>& taken);

// Moves an unreadable file aside to "<path>.unreadable-<UTC time>" (with a counter when that exists)
// and says so on standard error. Returns the new path, or an empty string when the move failed.
QString moveUnreadableFileAside(const QString& path, const QString& why);

// Thrown by the strict decoders of stored records; the callers turn it into their own error or warning.
class JsonDecodeFailure : public ErrorOf<JsonDecodeFailure> {
public:
    explicit JsonDecodeFailure(QString message) : ErrorOf(std::move(message)) {}
};

// Helpers for strict decoding: a required key of the wrong type or missing throws JsonDecodeFailure;
// an optional key may be missing or null.
namespace json {
QString requiredString(const QJsonObject& object, const QString& key);
double requiredDouble(const QJsonObject& object, const QString& key);
qint64 requiredInteger(const QJsonObject& object, const QString& key);
bool requiredBool(const QJsonObject& object, const QString& key);
QJsonObject requiredObject(const QJsonObject& object, const QString& key);
QJsonValue requiredValue(const QJsonObject& object, const QString& key);
ReferenceDate requiredDate(const QJsonObject& object, const QString& key);
// An identifier in the stored form parseUuidText accepts.
QUuid requiredUuid(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);
QStringList stringArray(const QJsonValue& value, const QString& context);
QJsonObject asObject(const QJsonValue& value, const QString& context);
void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value);
void putOptional(QJsonObject& object, const QString& key, const std::optional<ReferenceDate>& value);
QJsonArray toArray(const QStringList& strings);
} // namespace json

} // namespace kelvo
