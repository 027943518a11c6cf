#include "ZUVer/persistence/JsonFile.h"

#include "ZUVer/base/StandardError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace kelvo {

namespace {
// 2001-01-01T00:00:00Z in Unix seconds.
constexpr double referenceEpochOffset = 978307200.0;
} // namespace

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

FileUpdateLock::FileUpdateLock(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Hidden, so that it does not show among the files the user keeps beside the store's own.
    const QFileInfo info(path);
    const QString lockPath = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
    fd_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileUpdateLock::~FileUpdateLock()
{
    // Closing the descriptor releases the lock.
    if (fd_ >= 0)
        ::close(fd_);
}

FileStamp fileStampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
            static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

QByteArray prettyJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

ReferenceDate ReferenceDate::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

ReferenceDate ReferenceDate::fromDateTime(const QDateTime& date)
{
    return {static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - referenceEpochOffset};
}

QDateTime ReferenceDate::toDateTime() const
{
    const double msecs = std::round((secondsSince2001 + referenceEpochOffset) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

QString canonicalUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuidText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QString unreadableAsideName(const QString& base, const std::function<bool(const QString&)>& taken)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString name = base + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; taken(name); ++n)
        name = base + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    return name;
}

QString moveUnreadableFileAside(const QString& path, const QString& why)
{
    const QString target = unreadableAsideName(path, [](const QString& name) { return QFileInfo::exists(name); });
    if (!QFile::rename(path, target)) {
        writeStandardError(
            QStringLiteral("[kelvo] %1 is unreadable (%2) and could not be moved aside; it is left as it is\n")
                .arg(path, why).toUtf8());
        return {};
    }
    writeStandardError(
        QStringLiteral("[kelvo] %1 was unreadable (%2); moved aside to %3\n").arg(path, why, target).toUtf8());
    return target;
}

namespace json {

namespace {
[[noreturn]] void fail(const QString& key, const char* expected)
{
    throw JsonDecodeFailure(QStringLiteral("key \"%1\": expected %2").arg(key, QLatin1String(expected)));
}

QJsonValue present(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw JsonDecodeFailure(QStringLiteral("key \"%1\" is missing").arg(key));
    return *it;
}

bool isAbsent(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() || it->isNull();
}

qint64 integerOf(const QJsonValue& value, const QString& key)
{
    if (!value.isDouble())
        fail(key, "an integer");
    // toInteger() keeps 64-bit values exactly; a fraction such as 1.5 gives the default and fails here.
    const qint64 integer = value.toInteger(0);
    if (static_cast<double>(integer) != value.toDouble())
        fail(key, "an integer");
    return integer;
}
} // namespace

QString requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isString())
        fail(key, "a string");
    return value.toString();
}

double requiredDouble(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isDouble())
        fail(key, "a number");
    return value.toDouble();
}

qint64 requiredInteger(const QJsonObject& object, const QString& key)
{
    return integerOf(present(object, key), key);
}

bool requiredBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isBool())
        fail(key, "a boolean");
    return value.toBool();
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isObject())
        fail(key, "an object");
    return value.toObject();
}

QJsonValue requiredValue(const QJsonObject& object, const QString& key)
{
    return present(object, key);
}

ReferenceDate requiredDate(const QJsonObject& object, const QString& key)
{
    return {requiredDouble(object, key)};
}

QUuid requiredUuid(const QJsonObject& object, const QString& key)
{
    const QString text = requiredString(object, key);
    const std::optional<QUuid> id = parseUuidText(text);
    if (!id)
        throw JsonDecodeFailure(QStringLiteral("key \"%1\": \"%2\" is not a UUID").arg(key, text));
    return *id;
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requiredString(object, key);
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requiredInteger(object, key);
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requiredBool(object, key);
}

QStringList stringArray(const QJsonValue& value, const QString& context)
{
    if (!value.isArray())
        fail(context, "an array of strings");
    QStringList out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            fail(context, "an array of strings");
        out.append(element.toString());
    }
    return out;
}

QJsonObject asObject(const QJsonValue& value, const QString& context)
{
    if (!value.isObject())
        fail(context, "an object");
    return value.toObject();
}

void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

void putOptional(QJsonObject& object, const QString& key, const std::optional<ReferenceDate>& value)
{
    if (value)
        object.insert(key, value->secondsSince2001);
}

QJsonArray toArray(const QStringList& strings)
{
    return QJsonArray::fromStringList(strings);
}

} // namespace json
} // namespace kelvo
