/*
 * Turns JSON text into checked C++ values and words the failure when one is missing or of the
 * wrong type. Text is first parsed into a QJsonValue; a JsonObjectReader built on it looks members
 * up by key, checks that they are present, and hands them to static reads that also serve array
 * elements. The coding path travels beside the value, so an error thrown deep down still names the
 * whole way from the top. The error is worded later, from the fields filled in at the throw:
 * describe() uses the type names, plainDescription() everyday words.
 */
#include "ZUVer/base/JsonDecoding.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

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
        // A number under `name` in `author` reads "type mismatch (expected String) at author.name:
        // Expected to decode String but found a number instead."
        return QStringLiteral("type mismatch (expected ") + expectedType + QStringLiteral(") at ") + pathString()
               + QStringLiteral(": ") + explanation;
    case Kind::valueNotFound:
        return QStringLiteral("value missing (expected ") + expectedType + QStringLiteral(") at ") + pathString();
    case Kind::keyNotFound:
        return QStringLiteral("missing key `") + key + QStringLiteral("` at ") + pathString();
    case Kind::dataCorrupted:
        return QStringLiteral("data corrupted at ") + pathString() + QStringLiteral(": ") + explanation;
    }
    // The switch names every Kind and has no default, so this serves only a value outside the
    // enum.
    return QString();
}

QString DecodingError::genericMessage()
{
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

namespace {

// Keys joined with ".", array positions as "[3]" after their array: "files[0].hunks[2].oldStart".
QString plainPath(const QStringList& codingPath)
{
    // Must stay the same as the text that indexKey() writes: path entries are plain strings, and
    // this prefix is all that tells a position from a key.
    static const QString indexPrefix = QStringLiteral("Index ");
    QString out;
    for (const QString& key : codingPath) {
        // A position attaches without a dot, a key takes one unless it comes first: "files",
        // "Index 0", "path" grows from `files` to `files[0]` to `files[0].path`.
        if (key.startsWith(indexPrefix))
            out += u'[' + key.mid(indexPrefix.size()) + u']';
        else
            out += (out.isEmpty() ? QString() : QStringLiteral(".")) + key;
    }
    return out;
}

// Matches the exact type names that the reader puts into expectedType. A name added there needs a
// line here, or the message shows it as it is.
QString plainExpected(const QString& expectedType)
{
    if (expectedType == QLatin1String("String"))
        return QStringLiteral("a string");
    if (expectedType == QLatin1String("Bool"))
        return QStringLiteral("a boolean");
    if (expectedType == QLatin1String("Double"))
        return QStringLiteral("a number");
    if (expectedType == QLatin1String("Int"))
        return QStringLiteral("an integer");
    if (expectedType == QLatin1String("Array<Any>"))
        return QStringLiteral("an array");
    if (expectedType == QLatin1String("Dictionary<String, Any>"))
        return QStringLiteral("an object");
    return expectedType;
}

QString plainFound(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        // The shortest digits that read back as the same double: 1234567.5 stays whole, where the
        // default six digits would show 1.23457e+06.
        return QStringLiteral("the number ") + QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

} // namespace

QString DecodingError::plainDescription(const QString& noun) const
{
    const auto at = [&noun](const QStringList& path) {
        return noun + QStringLiteral(" \"") + plainPath(path) + u'"';
    };
    const QString where = codingPath.isEmpty() ? QString() : at(codingPath) + QStringLiteral(": ");
    // For a missing key codingPath ends at the object that lacks it, so the key is added here:
    // path `author` and key `name` give `key "author.name" is missing`.
    if (kind == Kind::keyNotFound)
        return at(codingPath + QStringList{key}) + QStringLiteral(" is missing");
    // Corrupted data comes in two shapes. Malformed text sets no expectedType and has only its
    // explanation to show; a number that is no integer sets both expectedType and found, and falls
    // through to read `expected an integer, found the number 17.5`.
    if (kind == Kind::dataCorrupted && expectedType.isEmpty())
        return where + explanation;
    return where + QStringLiteral("expected ") + plainExpected(expectedType)
           + (found.isEmpty() ? QString() : QStringLiteral(", found ") + found);
}

namespace {

// Words the value for `explanation`, which describe() prints; plainFound() does the same for
// `found`, which plainDescription() prints. The two vocabularies differ ("a dictionary", "an
// object"), so they are not interchangeable.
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
    e.found = plainFound(found);
    // DecodingError is a plain struct without a base class, so a handler for Error or
    // std::exception does not catch it.
    throw e;
}

// The path is moved into path_ before the body runs, so the errors below must take path_, not the
// emptied parameter.
JsonObjectReader::JsonObjectReader(const QJsonValue& value, QStringList codingPath) : path_(std::move(codingPath))
{
    // Tested before isObject(), which is false for these too and would turn a missing value into a
    // type mismatch.
    if (value.isNull() || value.isUndefined()) {
        DecodingError e;
        e.kind = DecodingError::Kind::valueNotFound;
        e.codingPath = path_;
        e.expectedType = QStringLiteral("Dictionary<String, Any>");
        e.found = plainFound(value);
        throw e;
    }
    if (!value.isObject())
        throwTypeMismatch(value, QStringLiteral("Dictionary<String, Any>"), path_);
    object_ = value.toObject();
}

// Tells an absent key from a null one but does not check the type: expectedType only fills the
// error for null, and the caller's typed read does the rest.
QJsonValue JsonObjectReader::required(const QString& key, const QString& expectedType) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd()) {
        DecodingError e;
        e.kind = DecodingError::Kind::keyNotFound;
        // The path of the object, with the key kept apart; the null case below puts the key into
        // the path instead. So describe() says "missing key `name` at author" for the one and
        // "value missing (expected String) at author.name" for the other.
        e.codingPath = path_;
        e.key = key;
        throw e;
    }
    if (it->isNull()) {
        DecodingError e;
        e.kind = DecodingError::Kind::valueNotFound;
        e.codingPath = pathTo(key);
        e.expectedType = expectedType;
        e.found = plainFound(*it);
        throw e;
    }
    return *it;
}

QString JsonObjectReader::string(const QString& key) const
{
    return string(required(key, QStringLiteral("String")), pathTo(key));
}

QString JsonObjectReader::string(const QJsonValue& value, const QStringList& codingPath)
{
    if (!value.isString())
        throwTypeMismatch(value, QStringLiteral("String"), codingPath);
    return value.toString();
}

bool JsonObjectReader::boolean(const QString& key) const
{
    return boolean(required(key, QStringLiteral("Bool")), pathTo(key));
}

bool JsonObjectReader::boolean(const QJsonValue& value, const QStringList& codingPath)
{
    if (!value.isBool())
        throwTypeMismatch(value, QStringLiteral("Bool"), codingPath);
    return value.toBool();
}

double JsonObjectReader::number(const QString& key) const
{
    return number(required(key, QStringLiteral("Double")), pathTo(key));
}

double JsonObjectReader::number(const QJsonValue& value, const QStringList& codingPath)
{
    if (!value.isDouble())
        throwTypeMismatch(value, QStringLiteral("Double"), codingPath);
    return value.toDouble();
}

namespace {

qint64 wholeNumber(const QJsonValue& v, const QStringList& path)
{
    const double d = v.toDouble();
    if (!v.isDouble())
        JsonObjectReader::throwTypeMismatch(v, QStringLiteral("Int"), path);
    // 3.0 passes as 3 and 17.5 fails. The limit itself passes on either side of zero;
    // 9007199254740994 fails.
    if (std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) {
        DecodingError e;
        e.kind = DecodingError::Kind::dataCorrupted;
        e.codingPath = path;
        e.explanation = QStringLiteral("Parsed JSON number does not fit in Int.");
        e.expectedType = QStringLiteral("Int");
        e.found = plainFound(v);
        throw e;
    }
    // Exact, since d is whole by now and far inside the range of qint64.
    return qint64(d);
}

} // namespace

qint64 JsonObjectReader::integer(const QString& key) const
{
    return wholeNumber(required(key, QStringLiteral("Int")), pathTo(key));
}

qint64 JsonObjectReader::integer(const QJsonValue& value, const QStringList& codingPath)
{
    return wholeNumber(value, codingPath);
}

QJsonObject JsonObjectReader::object(const QString& key) const
{
    // The temporary reader does the type check. Its object() returns a reference into itself, so
    // this method has to return by value.
    return JsonObjectReader(required(key, QStringLiteral("Dictionary<String, Any>")), pathTo(key)).object();
}

QJsonArray JsonObjectReader::array(const QString& key) const
{
    return array(required(key, QStringLiteral("Array<Any>")), pathTo(key));
}

QJsonArray JsonObjectReader::array(const QJsonValue& value, const QStringList& codingPath)
{
    if (!value.isArray())
        throwTypeMismatch(value, QStringLiteral("Array<Any>"), codingPath);
    return value.toArray();
}

QStringList JsonObjectReader::stringList(const QString& key) const
{
    return stringList(required(key, QStringLiteral("Array<Any>")), pathTo(key));
}

// All or nothing: the first element that is no string throws, and no partial list comes back.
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
            // A null element counts as missing, not as a mismatch: ["a", null] under `tags` fails
            // with "value missing (expected String) at tags.Index 1".
            if (v.isNull()) {
                DecodingError e;
                e.kind = DecodingError::Kind::valueNotFound;
                e.codingPath = path;
                e.expectedType = QStringLiteral("String");
                e.found = plainFound(v);
                throw e;
            }
            throwTypeMismatch(v, QStringLiteral("String"), path);
        }
        result << v.toString();
    }
    return result;
}

// Defined here and not in the header, which works because it is private and its uses are all in
// this file.
template <typename T>
std::optional<T> JsonObjectReader::ifPresent(const QString& key,
                                             T (*read)(const QJsonValue&, const QStringList&)) const
{
    // value() gives Undefined for an absent key, so one test covers both absent and null.
    const QJsonValue v = object_.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return read(v, pathTo(key));
}

std::optional<QString> JsonObjectReader::optionalString(const QString& key) const
{
    // The explicit type fixes the signature of `read`, which picks the static overload over the
    // member that takes a key.
    return ifPresent<QString>(key, &JsonObjectReader::string);
}

std::optional<qint64> JsonObjectReader::optionalInteger(const QString& key) const
{
    return ifPresent<qint64>(key, &JsonObjectReader::integer);
}

std::optional<bool> JsonObjectReader::optionalBool(const QString& key) const
{
    return ifPresent<bool>(key, &JsonObjectReader::boolean);
}

std::optional<QJsonArray> JsonObjectReader::optionalArray(const QString& key) const
{
    return ifPresent<QJsonArray>(key, &JsonObjectReader::array);
}

namespace {

// The document's top value, or nothing when `error` says the text is not JSON.
std::optional<QJsonValue> parseDocument(const QByteArray& bytes, QJsonParseError& error)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // A QJsonDocument holds either an array or an object at its top, so what is no array is read
    // as an object.
    if (doc.isArray())
        return doc.array();
    return doc.object();
}

} // namespace

QJsonValue parseJsonValue(const QByteArray& bytes)
{
    QJsonParseError error;
    std::optional<QJsonValue> value = parseDocument(bytes, error);
    if (!value) {
        // codingPath and expectedType stay empty on purpose: the first reads as "<root>", the
        // second makes plainDescription() show the explanation alone.
        DecodingError e;
        e.kind = DecodingError::Kind::dataCorrupted;
        e.explanation = QStringLiteral("The given data was not valid JSON. (") + error.errorString()
                        + QStringLiteral(" at offset ") + QString::number(error.offset) + u')';
        throw e;
    }
    return *value;
}

std::optional<QJsonValue> parseJsonDocument(const QByteArray& bytes, QString* problem)
{
    QJsonParseError error;
    std::optional<QJsonValue> value = parseDocument(bytes, error);
    // `problem` is left untouched on success, so callers must test the returned value and not the
    // text.
    if (!value && problem)
        *problem = QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset);
    return value;
}

} // namespace kelvo
