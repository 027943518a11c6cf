#include "ZUVer/base/JsonDecoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace kelvo {

QString DecodingError::pathString() const
{
    return codingPath.isEmpty() ? QStringLiteral("<root>") : codingPath.join(u'.');
}

QString DecodingError::describe() const
{
    switch (kind) {
    case Kind::typeMismatch:
        return QStringLiteral("type mismatch (expected ") + expectedType + QStringLiteral(") at ") + pathString()
               + QStringLiteral(": ") + explanation;
    case Kind::valueNotFound:
        return QStringLiteral("value missing (expected ") + expectedType + QStringLiteral(") at ") + pathString();
    case Kind::keyNotFound:
        return QStringLiteral("missing key `") + key + QStringLiteral("` at ") + pathString();
    case Kind::dataCorrupted:
        return QStringLiteral("data corrupted at ") + pathString() + QStringLiteral(": ") + explanation;
    }
    return QString();
}

QString DecodingError::genericMessage()
{
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

namespace {

QString foundDescription(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a bool");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("a dictionary");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

} // namespace

QString JsonObjectReader::indexKey(qsizetype i)
{
    return QStringLiteral("Index ") + QString::number(i);
}

void JsonObjectReader::throwTypeMismatch(const QJsonValue& found, const QString& expectedType,
                                         const QStringList& path)
{
    DecodingError e;
    e.kind = DecodingError::Kind::typeMismatch;
    e.codingPath = path;
    e.expectedType = expectedType;
    e.explanation = QStringLiteral("Expected to decode ") + expectedType + QStringLiteral(" but found ")
                    + foundDescription(found) + QStringLiteral(" instead.");
    throw e;
}

JsonObjectReader::JsonObjectReader(const QJsonValue& value, QStringList codingPath) : path_(std::move(codingPath))
{
    if (value.isNull() || value.isUndefined()) {
        DecodingError e;
        e.kind = DecodingError::Kind::valueNotFound;
        e.codingPath = path_;
        e.expectedType = QStringLiteral("Dictionary<String, Any>");
        throw e;
    }
    if (!value.isObject())
        throwTypeMismatch(value, QStringLiteral("Dictionary<String, Any>"), path_);
    object_ = value.toObject();
}

QJsonValue JsonObjectReader::required(const QString& key, const QString& expectedType) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd()) {
        DecodingError e;
        e.kind = DecodingError::Kind::keyNotFound;
        e.codingPath = path_;
        e.key = key;
        throw e;
    }
    if (it->isNull()) {
        DecodingError e;
        e.kind = DecodingError::Kind::valueNotFound;
        e.codingPath = pathTo(key);
        e.expectedType = expectedType;
        throw e;
    }
    return *it;
}

QString JsonObjectReader::string(const QString& key) const
{
    const QJsonValue v = required(key, QStringLiteral("String"));
    if (!v.isString())
        throwTypeMismatch(v, QStringLiteral("String"), pathTo(key));
    return v.toString();
}

bool JsonObjectReader::boolean(const QString& key) const
{
    const QJsonValue v = required(key, QStringLiteral("Bool"));
    if (!v.isBool())
        throwTypeMismatch(v, QStringLiteral("Bool"), pathTo(key));
    return v.toBool();
}

double JsonObjectReader::number(const QString& key) const
{
    const QJsonValue v = required(key, QStringLiteral("Double"));
    if (!v.isDouble())
        throwTypeMismatch(v, QStringLiteral("Double"), pathTo(key));
    return v.toDouble();
}

namespace {

qint64 wholeNumber(const QJsonValue& v, const QStringList& path)
{
    const double d = v.toDouble();
    if (!v.isDouble())
        JsonObjectReader::throwTypeMismatch(v, QStringLiteral("Int"), path);
    if (std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) {
        DecodingError e;
        e.kind = DecodingError::Kind::dataCorrupted;
        e.codingPath = path;
        e.explanation = QStringLiteral("Parsed JSON number does not fit in Int.");
        throw e;
    }
    return qint64(d);
}

} // namespace

qint64 JsonObjectReader::integer(const QString& key) const
{
    return wholeNumber(required(key, QStringLiteral("Int")), pathTo(key));
}

QJsonObject JsonObjectReader::object(const QString& key) const
{
    return JsonObjectReader(required(key, QStringLiteral("Dictionary<String, Any>")), pathTo(key)).object();
}

QJsonArray JsonObjectReader::array(const QString& key) const
{
    const QJsonValue v = required(key, QStringLiteral("Array<Any>"));
    if (!v.isArray())
        throwTypeMismatch(v, QStringLiteral("Array<Any>"), pathTo(key));
    return v.toArray();
}

QStringList JsonObjectReader::stringList(const QString& key) const
{
    return stringList(required(key, QStringLiteral("Array<Any>")), pathTo(key));
}

QStringList JsonObjectReader::stringList(const QJsonValue& value, const QStringList& codingPath)
{
    if (!value.isArray())
        throwTypeMismatch(value, QStringLiteral("Array<Any>"), codingPath);
    const QJsonArray a = value.toArray();
    QStringList result;
    result.reserve(a.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QJsonValue v = a.at(i);
        if (!v.isString()) {
            const QStringList path = codingPath + QStringList{indexKey(i)};
            if (v.isNull()) {
                DecodingError e;
                e.kind = DecodingError::Kind::valueNotFound;
                e.codingPath = path;
                e.expectedType = QStringLiteral("String");
                throw e;
            }
            throwTypeMismatch(v, QStringLiteral("String"), path);
        }
        result << v.toString();
    }
    return result;
}

std::optional<QString> JsonObjectReader::optionalString(const QString& key) const
{
    const QJsonValue v = object_.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throwTypeMismatch(v, QStringLiteral("String"), pathTo(key));
    return v.toString();
}

std::optional<qint64> JsonObjectReader::optionalInteger(const QString& key) const
{
    const QJsonValue v = object_.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return wholeNumber(v, pathTo(key));
}

std::optional<bool> JsonObjectReader::optionalBool(const QString& key) const
{
    const QJsonValue v = object_.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        throwTypeMismatch(v, QStringLiteral("Bool"), pathTo(key));
    return v.toBool();
}

QJsonValue parseJsonValue(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        DecodingError e;
        e.kind = DecodingError::Kind::dataCorrupted;
        e.explanation = QStringLiteral("The given data was not valid JSON. (") + error.errorString()
                        + QStringLiteral(" at offset ") + QString::number(error.offset) + u')';
        throw e;
    }
    if (doc.isArray())
        return doc.array();
    return doc.object();
}

} // namespace kelvo
