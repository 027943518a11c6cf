#pragma once

#include "ZUVer/base/Error.h"
#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/persistence/ReferenceDate.h"

#include <QByteArray>
#include <QJsonArray>
#include <QStringList>
#include <QUuid>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace kelvo {

// Pretty-printed JSON with sorted keys at every level (QJsonObject keeps its keys sorted).
QByteArray prettyJson(const QJsonObject& object);

// Thrown by the strict decoders of stored records; the callers turn it into their own error or warning.
class JsonDecodeFailure : public ErrorOf<JsonDecodeFailure> {
public:
    explicit JsonDecodeFailure(QString message) : ErrorOf(std::move(message)) {}
};

// Helpers for strict decoding: a required key of the wrong type or missing throws JsonDecodeFailure;
// an optional key may be missing or null.
namespace json {
// Runs `read`, which decodes through JsonObjectReader, and turns its fault into the short sentence
// that a stored file's warning shows: which key, what it should have held and what it held.
template <typename Read> auto strictly(Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const DecodingError& e) {
        throw JsonDecodeFailure(e.plainDescription());
    }
}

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
