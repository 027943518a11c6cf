/*
 * Builds the texts that a push to the diff page is made of: file entries become a JSON list, the
 * list and the patch together make a comparison key, and the same list is pasted into a script
 * that runs in the page. The scripts call the page's own object when it is there and otherwise
 * leave the values in window globals, where a later push overwrites an earlier one.
 */
#include "app/diff/WebDiffPush.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvo {

QString WebDiffPush::fileListJson(const std::optional<QList<PierreFileEntry>>& entries)
{
    if (!entries || entries->isEmpty())
        return QStringLiteral("[]");
    // QJsonObject keeps its keys sorted, so equal lists give equal text, which key() depends on. A
    // file a.txt with status M and no note gives [{"path":"a.txt","status":"M"}].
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
    // Compact JSON escapes control characters, so the first raw U+0001 ends the list part and two
    // different pairs cannot run together into one key. An absent patch and an empty one do share
    // a key.
    return fileListJson + QChar(0x0001) + patch.value_or(QString());
}

QString WebDiffPush::dataScript(const QString& fileListJson, const std::optional<QString>& patch)
{
    // The patch travels as a JSON string inside an array literal: JSON is valid JavaScript
    // (U+2028 and U+2029 included), and the page receives exactly the characters sent.
    const QByteArray patchJson = QJsonDocument(QJsonArray{patch.value_or(QString())}).toJson(QJsonDocument::Compact);
    return QStringLiteral("(function(files, patch) {\n"
                          "  if (window.__kelvoCombined && window.__kelvoCombined.setData) {\n"
                          "    window.__kelvoCombined.setData(files, patch);\n"
                          "  } else {\n"
                          "    window.__kelvoPendingCombinedFiles = files;\n"
                          "    window.__kelvoPendingCombinedPatch = patch;\n"
                          "  }\n"
                          "})(")
        + fileListJson + QStringLiteral(", ") + QString::fromUtf8(patchJson) + QStringLiteral("[0]);");
}

QString WebDiffPush::themeScript(bool dark)
{
    // The quotes belong to the value, which is pasted into the script as a JavaScript literal.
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
    return QStringLiteral("webview.push(combined, %1 chars)").arg(patch ? patch->size() : 0);
}

} // namespace kelvo
