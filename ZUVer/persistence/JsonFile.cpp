#include "ZUVer/persistence/JsonFile.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/StandardError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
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

// The stored records read through the one strict reader; its fault becomes the short sentence a
// stored file's warning shows: which key, and what it should have held.
template <typename Read> auto decode(const QString& key, const char* expected, Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const DecodingError& e) {
        if (e.kind == DecodingError::Kind::keyNotFound)
            throw JsonDecodeFailure(QStringLiteral("key \"%1\" is missing").arg(key));
        throw JsonDecodeFailure(QStringLiteral("key \"%1\": expected %2").arg(key, QLatin1String(expected)));
    }
}

} // namespace

QString requiredString(const QJsonObject& object, const QString& key)
{
    return decode(key, "a string", [&] { return JsonObjectReader(object).string(key); });
}

double requiredDouble(const QJsonObject& object, const QString& key)
{
    return decode(key, "a number", [&] { return JsonObjectReader(object).number(key); });
}

qint64 requiredInteger(const QJsonObject& object, const QString& key)
{
    return decode(key, "an integer", [&] { return JsonObjectReader(object).integer(key); });
}

bool requiredBool(const QJsonObject& object, const QString& key)
{
    return decode(key, "a boolean", [&] { return JsonObjectReader(object).boolean(key); });
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key)
{
    return decode(key, "an object", [&] { return JsonObjectReader(object).object(key); });
}

QJsonValue requiredValue(const QJsonObject& object, const QString& key)
{
    // Present is enough here, null included: the caller decodes the value itself.
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw JsonDecodeFailure(QStringLiteral("key \"%1\" is missing").arg(key));
    return *it;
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
    return decode(key, "a string", [&] { return JsonObjectReader(object).optionalString(key); });
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    return decode(key, "an integer", [&] { return JsonObjectReader(object).optionalInteger(key); });
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    return decode(key, "a boolean", [&] { return JsonObjectReader(object).optionalBool(key); });
}

QStringList stringArray(const QJsonValue& value, const QString& context)
{
    return decode(context, "an array of strings", [&] { return JsonObjectReader::stringList(value, {context}); });
}

QJsonObject asObject(const QJsonValue& value, const QString& context)
{
    return decode(context, "an object", [&] { return JsonObjectReader(value, {context}).object(); });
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
