/*
 * Encodes and strictly decodes the JSON values of stored records. Most readers pass a
 * JsonObjectReader call through strictly(), which turns a DecodingError into JsonDecodeFailure, so
 * callers handle one error type for bad data. The UUID and date readers build on the string and
 * number readers, while the put helpers write the optional fields.
 */
#include "ZUVer/persistence/JsonFile.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/persistence/StoredIdentifier.h"
#include "ZUVer/persistence/ReferenceDate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>

namespace kelvo {

QByteArray prettyJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

namespace json {

QString requiredString(const QJsonObject& object, const QString& key)
{
    // The reader is built inside the lambda so that a DecodingError from its construction is
    // converted too. Other exceptions pass through strictly() unchanged.
    return strictly([&] { return JsonObjectReader(object).string(key); });
}

double requiredDouble(const QJsonObject& object, const QString& key)
{
    return strictly([&] { return JsonObjectReader(object).number(key); });
}

qint64 requiredInteger(const QJsonObject& object, const QString& key)
{
    return strictly([&] { return JsonObjectReader(object).integer(key); });
}

bool requiredBool(const QJsonObject& object, const QString& key)
{
    return strictly([&] { return JsonObjectReader(object).boolean(key); });
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key)
{
    return strictly([&] { return JsonObjectReader(object).object(key); });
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
    // The number is taken as it stands, in the unit putOptional writes: a stored 86400 comes back
    // as secondsSince2001 = 86400.
    return {requiredDouble(object, key)};
}

QUuid requiredUuid(const QJsonObject& object, const QString& key)
{
    // A missing key or a non-string value already throws here; the check below handles only
    // strings that do not parse.
    const QString text = requiredString(object, key);
    const std::optional<QUuid> id = parseUuidText(text);
    // The two-argument arg() fills both places in one pass, so a stored text that itself contains
    // "%1" is quoted unaltered.
    if (!id)
        throw JsonDecodeFailure(QStringLiteral("key \"%1\": \"%2\" is not a UUID").arg(key, text));
    return *id;
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    return strictly([&] { return JsonObjectReader(object).optionalString(key); });
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    return strictly([&] { return JsonObjectReader(object).optionalInteger(key); });
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    return strictly([&] { return JsonObjectReader(object).optionalBool(key); });
}

QStringList stringArray(const QJsonValue& value, const QString& context)
{
    return strictly([&] { return JsonObjectReader::stringList(value, {context}); });
}

QJsonObject asObject(const QJsonValue& value, const QString& context)
{
    return strictly([&] { return JsonObjectReader(value, {context}).object(); });
}

void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    // No value means no key, not a null; a key already in the object is left as it was. An empty
    // string is still a value and is written.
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
    // Order and duplicates are kept, and an empty list becomes an empty array.
    return QJsonArray::fromStringList(strings);
}

} // namespace json
} // namespace kelvo
