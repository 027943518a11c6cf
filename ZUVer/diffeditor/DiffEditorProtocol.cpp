#include "ZUVer/diffeditor/DiffEditorProtocol.h"

#include "ZUVer/base/FileWrite.h"

#include "ZUVer/model/UnifiedDiff.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace kelvo::DiffEditorProtocol {

namespace {

[[noreturn]] void malformed(const QString& what)
{
    throw Error("The hunk selection is malformed: " + what + ".");
}

qint64 integerValue(const QJsonValue& value, const QString& what)
{
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || number != std::floor(number) || std::abs(number) > 9007199254740992.0)
        malformed(what + " is not an integer");
    return qint64(number);
}

QString stringValue(const QJsonObject& object, const QString& key, const QString& what)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        malformed(what + " has no text \"" + key + "\"");
    return value.toString();
}

QJsonObject hunkToJson(const HunkSelection::Hunk& hunk)
{
    return QJsonObject{{"oldStart", double(hunk.oldStart)},
                       {"oldCount", double(hunk.oldCount)},
                       {"newStart", double(hunk.newStart)},
                       {"newCount", double(hunk.newCount)},
                       {"header", hunk.header},
                       {"lines", QJsonArray::fromStringList(hunk.lines)}};
}

HunkSelection::Hunk hunkFromJson(const QJsonValue& value, const QString& what)
{
    if (!value.isObject())
        malformed(what + " is not an object");
    const QJsonObject object = value.toObject();
    HunkSelection::Hunk hunk;
    hunk.oldStart = integerValue(object.value("oldStart"), what + " oldStart");
    hunk.oldCount = integerValue(object.value("oldCount"), what + " oldCount");
    hunk.newStart = integerValue(object.value("newStart"), what + " newStart");
    hunk.newCount = integerValue(object.value("newCount"), what + " newCount");
    hunk.header = stringValue(object, "header", what);
    const QJsonValue lines = object.value("lines");
    if (!lines.isArray())
        malformed(what + " has no list \"lines\"");
    for (const QJsonValue& line : lines.toArray()) {
        if (!line.isString())
            malformed(what + " has a line that is not text");
        hunk.lines << line.toString();
    }
    return hunk;
}

} // namespace

QByteArray HunkSelection::toJson() const
{
    QJsonArray fileArray;
    for (const FileKeep& file : files) {
        QJsonArray ordinals;
        for (qint64 ordinal : file.keepHunkOrdinals)
            ordinals.append(double(ordinal));
        QJsonObject object{{"path", file.path}, {"keepHunkOrdinals", ordinals}};
        if (file.hunks) {
            QJsonArray hunkArray;
            for (const Hunk& hunk : *file.hunks)
                hunkArray.append(hunkToJson(hunk));
            object.insert("hunks", hunkArray);
        }
        if (file.status)
            object.insert("status", *file.status);
        if (file.isBinary)
            object.insert("isBinary", *file.isBinary);
        fileArray.append(object);
    }
    return QJsonDocument(QJsonObject{{"files", fileArray}}).toJson(QJsonDocument::Compact);
}

HunkSelection HunkSelection::fromJson(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        malformed("not JSON (" + parseError.errorString() + ")");
    if (!document.isObject() || !document.object().value("files").isArray())
        malformed("no list \"files\"");
    HunkSelection selection;
    int index = 0;
    for (const QJsonValue& value : document.object().value("files").toArray()) {
        const QString what = QString("file %1").arg(index++);
        if (!value.isObject())
            malformed(what + " is not an object");
        const QJsonObject object = value.toObject();
        FileKeep file;
        file.path = stringValue(object, "path", what);
        const QJsonValue ordinals = object.value("keepHunkOrdinals");
        if (!ordinals.isArray())
            malformed(what + " has no list \"keepHunkOrdinals\"");
        for (const QJsonValue& ordinal : ordinals.toArray())
            file.keepHunkOrdinals.push_back(integerValue(ordinal, what + " ordinal"));
        if (object.contains("hunks")) {
            if (!object.value("hunks").isArray())
                malformed(what + " \"hunks\" is not a list");
            std::vector<Hunk> hunks;
            int hunkIndex = 0;
            for (const QJsonValue& hunk : object.value("hunks").toArray())
                hunks.push_back(hunkFromJson(hunk, what + QString(" hunk %1").arg(hunkIndex++)));
            file.hunks = std::move(hunks);
        }
        if (object.contains("status"))
            file.status = stringValue(object, "status", what);
        if (object.contains("isBinary")) {
            if (!object.value("isBinary").isBool())
                malformed(what + " \"isBinary\" is not a flag");
            file.isBinary = object.value("isBinary").toBool();
        }
        selection.files.push_back(std::move(file));
    }
    return selection;
}

HunkSelection HunkSelection::attachingHunks(const UnifiedDiff& diff) const
{
    HunkSelection attached = *this;
    for (FileKeep& file : attached.files) {
        const auto found = std::find_if(diff.files.begin(), diff.files.end(), [&](const DiffFile& candidate) {
            return candidate.path == file.path;
        });
        if (found == diff.files.end())
            continue;
        std::vector<Hunk> hunks;
        for (const DiffHunk& parsed : found->hunks) {
            Hunk hunk{parsed.oldStart, parsed.oldCount, parsed.newStart, parsed.newCount, parsed.header, {}};
            for (const DiffLine& line : parsed.lines) {
                const QChar marker = line.kind == DiffLine::Kind::added     ? '+'
                                     : line.kind == DiffLine::Kind::removed ? '-'
                                                                            : ' ';
                hunk.lines << marker + line.text;
            }
            hunks.push_back(std::move(hunk));
        }
        file.hunks = std::move(hunks);
        file.status = found->status;
        file.isBinary = found->isBinary;
    }
    return attached;
}

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace("'", "'\\''");
    return "'" + quoted + "'";
}

QString tomlQuoted(const QString& text)
{
    QString quoted = "\"";
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\b':
            quoted += "\\b";
            break;
        case '\f':
            quoted += "\\f";
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                quoted += QString("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
            else
                quoted += c;
        }
    }
    return quoted + "\"";
}

PreparedSession prepare(const QStringList& baseCommand, const HunkSelection& selection,
                        const QString& helperBinaryPath)
{
    // A directory of our own, made with mode 0700 in one step: the script in it is run by jj,
    // so no other user may plant or swap files there. mkdir fails rather than reuse a path.
    const QString directory =
        QDir(QDir::tempPath())
            .absoluteFilePath("Kelvo-diff-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QDir().mkpath(QDir::tempPath());
    if (::mkdir(QFile::encodeName(directory).constData(), 0700) != 0)
        throw Error("Could not create the diff-editor directory " + directory + ": " +
                    QString::fromLocal8Bit(std::strerror(errno)));

    const QString selectionPath = directory + "/selection.json";
    if (const QString failed = writeFileAtomically(selectionPath, selection.toJson()); !failed.isEmpty())
        throw Error(failed);

    const QString scriptPath = directory + "/bridge.sh";
    const QString script = "#!/bin/sh\nexec " + shellQuoted(helperBinaryPath) + " " +
                           shellQuoted(selectionPath) + " \"$1\" \"$2\"";
    if (const QString failed = writeFileAtomically(scriptPath, script.toUtf8()); !failed.isEmpty())
        throw Error(failed);
    if (!QFile::setPermissions(scriptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther))
        throw Error("Could not make " + scriptPath + " executable.");

    PreparedSession session;
    // jj reads a --config value as TOML and falls back to a plain string only when it does not
    // parse; a quoted string is the one form that keeps every path intact.
    session.toolArgs << "--config"
                     << "merge-tools.Kelvo.program=" + tomlQuoted(scriptPath) << "--config"
                     << "merge-tools.Kelvo.edit-args=[\"$left\", \"$right\"]";
    session.toolArgs << baseCommand;
    session.toolArgs << "--tool"
                     << "Kelvo";
    session.cleanup = [directory] { QDir(directory).removeRecursively(); };
    return session;
}

} // namespace kelvo::DiffEditorProtocol
