/*
 * Turns commit and lane marker drag payloads into compact JSON bytes and back. Writing is done by
 * hand, which fixes the key order and escapes the values; reading goes through QJsonDocument and
 * then checks each required key for presence and type. Input that does not fit is thrown as a
 * DragPayloadDecodingError naming the fault, so a caller gets either a whole payload or an
 * exception, never a half-filled one. Nothing is kept between calls.
 */
#include "app/board/DragPayloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace kelvo {

namespace {

// JSON string as the payloads have always been written: compact, '/' escaped, other characters
// beyond the controls left as UTF-8. QJsonDocument would sort the keys of the lane marker.
void appendString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Char may be signed, and then the bytes of a non-ASCII character would be negative and
        // pass the c < 0x20 test below. As unsigned values they are 0x80 or more and are copied
        // through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(c, 16).rightJustified(2, '0');
            else
                out += ch;
        }
    }
    out += '"';
}

// Writes the key as it stands, without escaping, so it suits only literals free of quotes,
// backslashes and control characters. The colon is included; the caller appends the value next.
void appendKey(QByteArray& out, const char* key)
{
    out += '"';
    out += key;
    out += "\":";
}

// Accepts only a document whose top level is an object; an array at the top is refused even though
// it is valid JSON. `what` names the payload in the error text and is read as Latin-1.
QJsonObject parseObject(const QByteArray& json, const char* what)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DragPayloadDecodingError(QStringLiteral("The %1 is not JSON: %2").arg(QLatin1String(what), error.errorString()));
    if (!document.isObject())
        throw DragPayloadDecodingError(QStringLiteral("The %1 is not a JSON object.").arg(QLatin1String(what)));
    return document.object();
}

// `path` is only a prefix for the error text and plays no part in the lookup: key "commitID" with
// path "commits[2]." is reported as "commits[2].commitID". A null value counts as present but not
// a string, and an empty string is accepted.
QString requiredString(const QJsonObject& object, const QString& key, const QString& path)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw DragPayloadDecodingError(QStringLiteral("\"%1\" is missing.").arg(path + key));
    if (!value.isString())
        throw DragPayloadDecodingError(QStringLiteral("\"%1\" is not a string.").arg(path + key));
    return value.toString();
}

} // namespace

// The UTF-8 copy is kept as a member because what() returns a bare pointer, which must stay valid
// as long as the exception does. It is built from description_, which is declared first and so is
// already initialised.
DragPayloadDecodingError::DragPayloadDecodingError(QString description)
    : description_(std::move(description)), what_(description_.toUtf8())
{
}

// Keeps the payload's order and any duplicates, so index i here matches commits[i].
QStringList CommitDragPayload::commitIDs() const
{
    QStringList ids;
    ids.reserve(commits.size());
    for (const Item& item : commits)
        ids << item.commitID;
    return ids;
}

// False for an empty payload; one immutable commit is enough to make it true for the whole drag.
bool CommitDragPayload::hasImmutable() const
{
    return std::any_of(commits.begin(), commits.end(), [](const Item& item) { return item.immutable; });
}

QByteArray CommitDragPayload::toJson() const
{
    QByteArray out = "{";
    appendKey(out, "commits");
    out += '[';
    // The separator goes before each item but the first, so an empty list is written as
    // {"commits":[]}, which fromJson reads back as an empty payload.
    for (qsizetype i = 0; i < commits.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '{';
        appendKey(out, "changeID");
        appendString(out, commits[i].changeID);
        out += ',';
        appendKey(out, "commitID");
        appendString(out, commits[i].commitID);
        out += ',';
        appendKey(out, "immutable");
        out += commits[i].immutable ? "true" : "false";
        out += '}';
    }
    out += "]}";
    return out;
}

// Stops at the first problem, in array order and then in the order changeID, commitID, immutable.
// Neither an empty array nor empty ID strings count as errors here.
CommitDragPayload CommitDragPayload::fromJson(const QByteArray& json)
{
    const QJsonObject object = parseObject(json, "commit drag payload");
    const QJsonValue commits = object.value(QStringLiteral("commits"));
    if (commits.isUndefined())
        throw DragPayloadDecodingError(QStringLiteral("\"commits\" is missing."));
    if (!commits.isArray())
        throw DragPayloadDecodingError(QStringLiteral("\"commits\" is not an array."));
    CommitDragPayload payload;
    const QJsonArray items = commits.toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString path = QStringLiteral("commits[%1].").arg(i);
        if (!items[i].isObject())
            throw DragPayloadDecodingError(QStringLiteral("\"commits[%1]\" is not an object.").arg(i));
        const QJsonObject item = items[i].toObject();
        Item decoded;
        decoded.changeID = requiredString(item, QStringLiteral("changeID"), path);
        decoded.commitID = requiredString(item, QStringLiteral("commitID"), path);
        // A missing flag is an error rather than false, since a default would present a protected
        // commit as one that may be moved.
        const QJsonValue immutable = item.value(QStringLiteral("immutable"));
        if (immutable.isUndefined())
            throw DragPayloadDecodingError(QStringLiteral("\"%1immutable\" is missing.").arg(path));
        if (!immutable.isBool())
            throw DragPayloadDecodingError(QStringLiteral("\"%1immutable\" is not true or false.").arg(path));
        decoded.immutable = immutable.toBool();
        payload.commits << decoded;
    }
    return payload;
}

// Used for both writing and parsing the kind, so the two directions cannot drift apart. Any kind
// other than bookmark maps to "compositionPoint", so a new enumerator needs its own case here and
// in fromJson.
QString LaneMarkerDragPayload::rawValue(Kind kind)
{
    return kind == Kind::bookmark ? QStringLiteral("bookmark") : QStringLiteral("compositionPoint");
}

QByteArray LaneMarkerDragPayload::toJson() const
{
    QByteArray out = "{";
    appendKey(out, "kind");
    appendString(out, rawValue(kind));
    out += ',';
    appendKey(out, "bookmarkName");
    appendString(out, bookmarkName);
    // Tests presence, not content: an empty name is written as "" and comes back as a present,
    // empty name. The kind is not consulted.
    if (workspaceName) {
        out += ',';
        appendKey(out, "workspaceName");
        appendString(out, *workspaceName);
    }
    out += '}';
    return out;
}

LaneMarkerDragPayload LaneMarkerDragPayload::fromJson(const QByteArray& json)
{
    const QJsonObject object = parseObject(json, "lane marker drag payload");
    LaneMarkerDragPayload payload;
    const QString kind = requiredString(object, QStringLiteral("kind"), {});
    // The comparison is exact and case-sensitive, so "Bookmark" is refused.
    if (kind == rawValue(Kind::bookmark))
        payload.kind = Kind::bookmark;
    else if (kind == rawValue(Kind::compositionPoint))
        payload.kind = Kind::compositionPoint;
    else
        throw DragPayloadDecodingError(QStringLiteral("\"kind\" is neither \"bookmark\" nor \"compositionPoint\"."));
    payload.bookmarkName = requiredString(object, QStringLiteral("bookmarkName"), {});
    const QJsonValue workspace = object.value(QStringLiteral("workspaceName"));
    // Missing and null both leave the optional empty. The kind is not checked against it, so a
    // composition point without a workspace name decodes without error.
    if (!workspace.isUndefined() && !workspace.isNull()) {
        if (!workspace.isString())
            throw DragPayloadDecodingError(QStringLiteral("\"workspaceName\" is not a string."));
        payload.workspaceName = workspace.toString();
    }
    return payload;
}

} // namespace kelvo
