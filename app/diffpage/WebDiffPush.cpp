/*
 * Cuts a patch into pieces and builds the scripts that send them to the page one after another.
 * beginScript() opens a push with the file list and the first piece, pieceScript() carries the
 * following ones under the same push number, and `last` marks the end. Until the page has defined
 * its entry points, the scripts gather the same state in window globals, so the begin script has
 * to run before its pieces.
 */
#include "app/diffpage/WebDiffPush.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kelvo {

QString WebDiffPush::fileListJson(const std::optional<QList<PierreFileEntry>>& entries)
{
    if (!entries || entries->isEmpty())
        return QStringLiteral("[]");
    QJsonArray array;
    for (const PierreFileEntry& entry : *entries) {
        QJsonObject file{{QStringLiteral("path"), entry.path}, {QStringLiteral("status"), entry.status}};
        if (!entry.note.isEmpty())
            file.insert(QStringLiteral("note"), entry.note);
        array.append(file);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString WebDiffPush::key(const QString& fileListJson, const std::optional<QString>& patch)
{
    return fileListJson + QChar(0x0001) + patch.value_or(QString());
}

// The sizes are minimums: a piece runs on to the end of its line, and without a further newline it
// takes the whole rest. With sizes 2 and 4, "ab\ncd\nef" gives "ab\n" and then "cd\nef", since no
// newline stands at or after index 6. Joined in order, the pieces are the patch again.
QStringList WebDiffPush::pieces(const QString& patch, qsizetype firstChars, qsizetype restChars)
{
    QStringList out;
    qsizetype start = 0;
    while (start < patch.size()) {
        // At least 1, so that a size of zero or less still moves `start` forward and the loop
        // ends.
        const qsizetype size = std::max<qsizetype>(1, out.isEmpty() ? firstChars : restChars);
        qsizetype end = patch.size();
        if (start + size < patch.size()) {
            // At a line's end: a piece never splits a character made of two code units.
            const qsizetype newline = patch.indexOf(u'\n', start + size - 1);
            if (newline >= 0)
                end = newline + 1;
        }
        out.append(patch.mid(start, end - start));
        start = end;
    }
    // An empty patch still yields one piece, so there is something for beginScript() to send.
    if (out.isEmpty())
        out.append(QString());
    return out;
}

namespace {

// Text as a JavaScript value: a JSON string inside an array literal. JSON is valid JavaScript
// (U+2028 and U+2029 included), and the page receives exactly the characters sent.
QString textValue(const QString& text)
{
    // QJsonDocument takes an array or an object at its top, hence the array and the [0] that picks
    // the string out again.
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)) + QStringLiteral("[0]");
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString WebDiffPush::beginScript(int push, const QString& fileListJson, const QString& piece, bool last)
{
    // arg() applies to the literal alone, before the list and the patch text are joined on, so a
    // "%1" inside a patch stays as it is.
    return QStringLiteral("(function(push, files, text, last) {\n"
                          "  if (window.__kelvoCombined && window.__kelvoCombined.beginPatch) {\n"
                          "    window.__kelvoCombined.beginPatch(push, files, text, last);\n"
                          "  } else {\n"
                          "    window.__kelvoPendingPush = push;\n"
                          "    window.__kelvoPendingCombinedFiles = files;\n"
                          "    window.__kelvoPendingCombinedPatch = text;\n"
                          "    window.__kelvoPendingComplete = last;\n"
                          "  }\n"
                          "})(%1, ")
               .arg(push)
        + fileListJson + QStringLiteral(", ") + textValue(piece) + QStringLiteral(", ") + flag(last) + QStringLiteral(");");
}

QString WebDiffPush::pieceScript(int push, const QString& piece, bool last)
{
    // Parked text takes the piece only when the push numbers match; a piece of an older push is
    // dropped instead of being added to newer text.
    return QStringLiteral("(function(push, text, last) {\n"
                          "  if (window.__kelvoCombined && window.__kelvoCombined.appendPatch) {\n"
                          "    window.__kelvoCombined.appendPatch(push, text, last);\n"
                          "  } else if (window.__kelvoPendingPush === push) {\n"
                          "    window.__kelvoPendingCombinedPatch += text;\n"
                          "    window.__kelvoPendingComplete = last;\n"
                          "  }\n"
                          "})(%1, ")
               .arg(push)
        + textValue(piece) + QStringLiteral(", ") + flag(last) + QStringLiteral(");");
}

QString WebDiffPush::loadingScript(bool loading)
{
    // Parked in a global of its own, where a later call replaces the earlier flag and leaves
    // parked patch text alone.
    return QStringLiteral("(function(loading) {\n"
                          "  if (window.__kelvoCombined && window.__kelvoCombined.setLoading) {\n"
                          "    window.__kelvoCombined.setLoading(loading);\n"
                          "  } else {\n"
                          "    window.__kelvoPendingLoading = loading;\n"
                          "  }\n"
                          "})(")
        + flag(loading) + QStringLiteral(");");
}

QString WebDiffPush::themeScript(bool dark)
{
    const QString theme = dark ? QStringLiteral("\"dark\"") : QStringLiteral("\"light\"");
    return QStringLiteral("(function(theme) {\n"
                          "  if (window.__kelvoCombined && window.__kelvoCombined.setTheme) {\n"
                          "    window.__kelvoCombined.setTheme(theme);\n"
                          "  } else {\n"
                          "    window.__kelvoPendingTheme = theme;\n"
                          "  }\n"
                          "})(")
        + theme + QStringLiteral(");");
}

QString WebDiffPush::spanLabel(const std::optional<QString>& patch)
{
    // The count is in UTF-16 code units, not bytes; an absent patch counts as 0.
    return QStringLiteral("webview.push(combined, %1 chars)").arg(patch ? patch->size() : 0);
}

} // namespace kelvo
