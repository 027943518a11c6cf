#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// Why one JSON value did not decode into a record: the kind, where (the keys from the record's
// top down to the failing value), and what was expected.
struct DecodingError {
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    Kind kind = Kind::dataCorrupted;
    QStringList codingPath;
    QString expectedType; // typeMismatch, valueNotFound
    QString key;          // keyNotFound
    QString explanation;  // typeMismatch, dataCorrupted
    // What stood there instead, in plain words ("a string", "null", "the number 17.5"): typeMismatch,
    // valueNotFound, and a number that is no integer.
    QString found;

    bool operator==(const DecodingError&) const = default;

    // "<root>" or the keys joined with "."; array positions read "Index 3".
    QString pathString() const;
    // The short text of the parse-failure line ("missing key `name` at author", ...).
    QString describe() const;
    // The fault in plain words, for the messages about stored files and the output of other tools:
    // `key "files[0].path" is missing`, `key "number": expected an integer, found a string`, and at
    // the top, where there is no key, `expected an object, found an array`. `noun` is what the
    // message calls a key ("key", "field").
    QString plainDescription(const QString& noun = QStringLiteral("key")) const;
    // The generic message that a decoding error shows inside a JJError.
    static QString genericMessage();
};

// The one strict reader of JSON objects, for jj's records and for every stored file alike. Every
// failure throws a DecodingError that names the key path and the kind of fault; nothing is
// defaulted unless the caller asks for an optional value.
class JsonObjectReader {
public:
    // Throws a type mismatch when `value` is not an object (a null value reads as missing).
    JsonObjectReader(const QJsonValue& value, QStringList codingPath = {});

    const QJsonObject& object() const { return object_; }
    const QStringList& codingPath() const { return path_; }
    QStringList pathTo(const QString& key) const { return path_ + QStringList{key}; }

    QString string(const QString& key) const;
    bool boolean(const QString& key) const;
    double number(const QString& key) const;
    // A whole number of at most 2^53 in size: larger ones do not survive a JSON number exactly.
    qint64 integer(const QString& key) const;
    QJsonObject object(const QString& key) const;
    QStringList stringList(const QString& key) const;
    QJsonArray array(const QString& key) const;
    // The value under a required key (present and not null), any type.
    QJsonValue required(const QString& key, const QString& expectedType) const;
    // Absent or null gives nothing; another type fails.
    std::optional<QString> optionalString(const QString& key) const;
    std::optional<qint64> optionalInteger(const QString& key) const;
    std::optional<bool> optionalBool(const QString& key) const;
    std::optional<QJsonArray> optionalArray(const QString& key) const;

    // Values that are not members of an object (array elements, a document's top), at `codingPath`.
    static QString string(const QJsonValue& value, const QStringList& codingPath);
    static bool boolean(const QJsonValue& value, const QStringList& codingPath);
    static QStringList stringList(const QJsonValue& value, const QStringList& codingPath);
    static QJsonArray array(const QJsonValue& value, const QStringList& codingPath);
    static double number(const QJsonValue& value, const QStringList& codingPath);
    static qint64 integer(const QJsonValue& value, const QStringList& codingPath);

    // The position of an array element in a coding path.
    static QString indexKey(qsizetype i);
    [[noreturn]] static void throwTypeMismatch(const QJsonValue& found, const QString& expectedType,
                                               const QStringList& path);

private:
    // Absent or null gives nothing; anything else goes through `read`.
    template <typename T>
    std::optional<T> ifPresent(const QString& key, T (*read)(const QJsonValue&, const QStringList&)) const;

    QJsonObject object_;
    QStringList path_;
};

// Parses one line of JSON text; malformed text is dataCorrupted at "<root>".
QJsonValue parseJsonValue(const QByteArray& bytes);

// Parses a JSON document (an object or an array). Malformed text gives nothing, and `problem` (when
// given) says where it stopped making sense: "unterminated string at offset 12".
std::optional<QJsonValue> parseJsonDocument(const QByteArray& bytes, QString* problem = nullptr);

} // namespace kelvo
