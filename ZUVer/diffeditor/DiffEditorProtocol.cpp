#include "ZUVer/diffeditor/DiffEditorProtocol.h"

#include "ZUVer/base/FileWrite.h"
#include "ZUVer/base/JsonDecoding.h"

#include "ZUVer/model/UnifiedDiff.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kelvo::DiffEditorProtocol {

namespace {

[[noreturn]] void malformed(const QString& what)
{
    throw Error("The hunk selection is malformed: " + what + ".");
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

HunkSelection::Hunk hunkFromJson(const QJsonValue& value, const QStringList& codingPath)
{
    const JsonObjectReader reader(value, codingPath);
    HunkSelection::Hunk hunk;
    hunk.oldStart = reader.integer("oldStart");
    hunk.oldCount = reader.integer("oldCount");
    hunk.newStart = reader.integer("newStart");
    hunk.newCount = reader.integer("newCount");
    hunk.header = reader.string("header");
    hunk.lines = reader.stringList("lines");
    return hunk;
}

HunkSelection::FileKeep fileFromJson(const QJsonValue& value, const QStringList& codingPath)
{
    const JsonObjectReader reader(value, codingPath);
    HunkSelection::FileKeep file;
    file.path = reader.string("path");
    const QJsonArray ordinals = reader.array("keepHunkOrdinals");
    for (qsizetype i = 0; i < ordinals.size(); ++i)
        file.keepHunkOrdinals.push_back(
            JsonObjectReader::integer(ordinals.at(i), reader.pathTo("keepHunkOrdinals") << JsonObjectReader::indexKey(i)));
    if (const std::optional<QJsonArray> hunks = reader.optionalArray("hunks")) {
        std::vector<HunkSelection::Hunk> decoded;
        for (qsizetype i = 0; i < hunks->size(); ++i)
            decoded.push_back(hunkFromJson(hunks->at(i), reader.pathTo("hunks") << JsonObjectReader::indexKey(i)));
        file.hunks = std::move(decoded);
    }
    file.status = reader.optionalString("status");
    file.isBinary = reader.optionalBool("isBinary");
    return file;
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
    QString problem;
    const std::optional<QJsonValue> document = parseJsonDocument(json, &problem);
    if (!document)
        malformed("not JSON (" + problem + ")");
    HunkSelection selection;
    try {
        const JsonObjectReader reader(*document);
        const QJsonArray files = reader.array("files");
        for (qsizetype i = 0; i < files.size(); ++i)
            selection.files.push_back(fileFromJson(files.at(i), reader.pathTo("files") << JsonObjectReader::indexKey(i)));
    } catch (const DecodingError& error) {
        malformed(error.plainDescription());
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
