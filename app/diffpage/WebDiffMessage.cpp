/*
 * Turns a JSON value posted by the page into one typed variant, by checking its type field and
 * then the fields that this type needs. Paths are compared exactly with the set of shown paths, so
 * the caller has to pass the set that matches the files the page holds.
 */
#include "app/diffpage/WebDiffMessage.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace kelvo {

WebDiffMessage::Value WebDiffMessage::read(const QJsonValue& body, const QSet<QString>& shownPaths)
{
    if (!body.isObject())
        return Ignored{};
    const QJsonObject message = body.toObject();
    const QJsonValue typeValue = message.value(QStringLiteral("type"));
    // A type that is missing or not a string is read as "unknown" and falls through to the last
    // line, so {"type": 5} is logged rather than ignored.
    const QString type = typeValue.isString() ? typeValue.toString() : QStringLiteral("unknown");

    if (type == u"fileSelected") {
        const QJsonValue path = message.value(QStringLiteral("path"));
        if (!path.isString() || !shownPaths.contains(path.toString()))
            return Ignored{};
        return FileSelected{path.toString()};
    }
    if (type == u"selectionChanged") {
        const QJsonValue paths = message.value(QStringLiteral("paths"));
        if (!paths.isArray())
            return Ignored{};
        QStringList list;
        for (const QJsonValue& path : paths.toArray()) {
            // One bad path drops the whole message; an empty array passes and gives an empty
            // selection.
            if (!path.isString() || !shownPaths.contains(path.toString()))
                return Ignored{};
            list.append(path.toString());
        }
        return SelectionChanged{list};
    }
    if (type == u"diffLineClicked") {
        const QJsonValue number = message.value(QStringLiteral("lineNumber"));
        const QJsonValue side = message.value(QStringLiteral("side"));
        if (!number.isDouble() || !side.isString())
            return Ignored{};
        const double value = number.toDouble();
        // Checked before the cast, which is undefined for a double outside the range of int. 12.0
        // passes as 12; 12.5 and 2147483648 do not.
        if (!std::isfinite(value) || value != std::floor(value) || value < 0
            || value > std::numeric_limits<int>::max())
            return Ignored{};
        return DiffLineClicked{static_cast<int>(value), side.toString()};
    }
    if (type == u"log") {
        const QJsonValue text = message.value(QStringLiteral("message"));
        if (!text.isString())
            return Ignored{};
        return Log{QStringLiteral("[WebView] ") + text.toString()};
    }
    return Log{QStringLiteral("[WebView] Unknown message type: ") + type};
}

} // namespace kelvo
