#include "ZUVer/diffeditor/HunkApplier.h"

#include "ZUVer/base/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::DiffEditorProtocol {

namespace {

[[noreturn]] void refuse(const QString& message)
{
    throw Error(message);
}

// One side of one path: a regular file, a symbolic link, or nothing.
struct Entry {
    enum class Kind { Absent, File, Symlink };
    Kind kind = Kind::Absent;
    QByteArray content; // file bytes, or the link target
    bool executable = false;
    bool operator==(const Entry&) const = default;
};

struct Line {
    QByteArray text;
    bool endsWithNewline = true;
    bool operator==(const Line&) const = default;
};

QByteArray readLink(const QString& path)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    if (length < 0)
        refuse("Could not read the link " + path + ".");
    target.truncate(int(length));
    return target;
}

// The first folder on the way to `relative` that is a symbolic link, if any. Whatever lies beyond
// such a folder is outside the directory jj handed over: reading there would take content from
// elsewhere and writing there would change files jj never gave us.
std::optional<QString> linkedFolder(const QString& directory, const QString& relative)
{
    const QStringList components = relative.split('/');
    QString folder;
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        folder += (i > 0 ? "/" : "") + components[i];
        struct stat info {};
        if (::lstat(QFile::encodeName(directory + "/" + folder).constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return folder;
    }
    return std::nullopt;
}

Entry readEntry(const QString& directory, const QString& relative)
{
    const QString path = directory + "/" + relative;
    Entry entry;
    // Below a linked folder the side has no such file: the link took the folder's place.
    if (linkedFolder(directory, relative))
        return entry;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        entry.kind = Entry::Kind::Symlink;
        entry.content = readLink(path);
    } else if (info.isFile()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            refuse("Could not read " + path + ": " + file.errorString());
        entry.kind = Entry::Kind::File;
        entry.content = file.readAll();
        entry.executable = info.permissions().testFlag(QFileDevice::ExeOwner);
    }
    return entry;
}

// Every file and link under `directory`, as relative paths; links are not followed.
void listFiles(const QString& directory, const QString& prefix, std::set<QString>& paths)
{
    const QFileInfoList entries = QDir(directory).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        const QString relative = prefix + info.fileName();
        if (info.isDir() && !info.isSymLink())
            listFiles(info.filePath(), relative + "/", paths);
        else if (prefix.isEmpty() && info.fileName() == instructionsFileName)
            continue;
        else
            paths.insert(relative);
    }
}

std::vector<Line> splitLines(const QByteArray& content)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype end = content.indexOf('\n', start);
        if (end < 0) {
            lines.push_back({content.mid(start), false});
            break;
        }
        lines.push_back({content.mid(start, end - start), true});
        start = end + 1;
    }
    return lines;
}

QByteArray joinLines(const std::vector<Line>& lines)
{
    QByteArray content;
    for (const Line& line : lines) {
        content += line.text;
        if (line.endsWithNewline)
            content += '\n';
    }
    return content;
}

bool isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith('/') || path.contains(QChar(0)))
        return false;
    for (const QString& component : path.split('/'))
        if (component.isEmpty() || component == "." || component == "..")
            return false;
    return true;
}

bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder(bytes);
    return !decoder.hasError();
}

// Where a hunk side starts, as a 0-based line index: "-5,0" inserts after line 5.
qint64 sideStart(qint64 start, qint64 count)
{
    return count > 0 ? start - 1 : start;
}

// The chosen hunks applied to the left lines, after proving that all hunks together turn the
// left lines into the right ones.
std::vector<Line> keepChosenHunks(const QString& path, const std::vector<HunkSelection::Hunk>& hunks,
                                  const std::set<qint64>& chosen, const std::vector<Line>& left,
                                  const std::vector<Line>& right)
{
    const QString stale = "The selected hunks of " + path +
                          " no longer match its change; refresh the diff and choose the hunks again.";
    std::vector<Line> result;
    qint64 leftAt = 0;
    qint64 rightAt = 0;
    auto copyUnchanged = [&](qint64 count) {
        for (qint64 i = 0; i < count; ++i) {
            if (left[size_t(leftAt + i)] != right[size_t(rightAt + i)])
                refuse(stale);
            result.push_back(left[size_t(leftAt + i)]);
        }
        leftAt += count;
        rightAt += count;
    };

    for (size_t ordinal = 0; ordinal < hunks.size(); ++ordinal) {
        const HunkSelection::Hunk& hunk = hunks[ordinal];
        QList<QByteArray> oldSide;
        QList<QByteArray> newSide;
        for (const QString& line : hunk.lines) {
            const QByteArray text = line.mid(1).toUtf8();
            if (line.startsWith(' ')) {
                oldSide << text;
                newSide << text;
            } else if (line.startsWith('-')) {
                oldSide << text;
            } else if (line.startsWith('+')) {
                newSide << text;
            } else {
                refuse("Hunk " + QString::number(ordinal) + " of " + path + " has a line without a marker.");
            }
        }
        if (oldSide.size() != hunk.oldCount || newSide.size() != hunk.newCount || hunk.oldCount < 0 ||
            hunk.newCount < 0)
            refuse("Hunk " + QString::number(ordinal) + " of " + path + " does not match its header " +
                   hunk.header + ".");
        const qint64 oldAt = sideStart(hunk.oldStart, hunk.oldCount);
        const qint64 newAt = sideStart(hunk.newStart, hunk.newCount);
        if (oldAt < leftAt || newAt < rightAt || oldAt - leftAt != newAt - rightAt ||
            oldAt + hunk.oldCount > qint64(left.size()) || newAt + hunk.newCount > qint64(right.size()))
            refuse(stale);
        copyUnchanged(oldAt - leftAt);
        for (qint64 i = 0; i < hunk.oldCount; ++i)
            if (left[size_t(oldAt + i)].text != oldSide[i])
                refuse(stale);
        for (qint64 i = 0; i < hunk.newCount; ++i)
            if (right[size_t(newAt + i)].text != newSide[i])
                refuse(stale);
        // Lines come from the side that is kept, with their own line ends, so a missing final
        // newline travels with its line.
        if (chosen.count(qint64(ordinal)))
            result.insert(result.end(), right.begin() + newAt, right.begin() + newAt + hunk.newCount);
        else
            result.insert(result.end(), left.begin() + oldAt, left.begin() + oldAt + hunk.oldCount);
        leftAt = oldAt + hunk.oldCount;
        rightAt = newAt + hunk.newCount;
    }
    if (qint64(left.size()) - leftAt != qint64(right.size()) - rightAt)
        refuse(stale);
    copyUnchanged(qint64(left.size()) - leftAt);

    for (size_t i = 0; i + 1 < result.size(); ++i)
        if (!result[i].endsWithNewline)
            refuse("The selected hunks of " + path +
                   " would leave a line without its newline inside the file.");
    return result;
}

// What the right side of a listed file must become when `file` keeps some hunks.
Entry keptEntry(const HunkSelection::FileKeep& file, const Entry& left, const Entry& right)
{
    const QString& path = file.path;
    if (!file.hunks)
        refuse("The selection names hunks of " + path +
               " without the hunks themselves, so they cannot be checked.");
    if (file.isBinary.value_or(false))
        refuse(path + " is a binary file; its hunks cannot be chosen one by one.");
    if (file.status && (*file.status == "R" || *file.status == "C"))
        refuse(path + " was renamed or copied; its hunks cannot be chosen one by one.");
    if (left.kind == Entry::Kind::Symlink || right.kind == Entry::Kind::Symlink)
        refuse(path + " is a symbolic link; its hunks cannot be chosen one by one.");
    // The application reads diffs as text: a file in another encoding came to it with
    // replacement characters, so its hunks could never be proven against the bytes here.
    if (!isUtf8(left.content) || !isUtf8(right.content))
        refuse(path + " is not UTF-8 text; its hunks cannot be chosen one by one.");

    std::set<qint64> chosen;
    for (qint64 ordinal : file.keepHunkOrdinals) {
        if (ordinal < 0 || ordinal >= qint64(file.hunks->size()))
            refuse(path + " has no hunk " + QString::number(ordinal) + ".");
        if (!chosen.insert(ordinal).second)
            refuse("Hunk " + QString::number(ordinal) + " of " + path + " is selected twice.");
    }
    if (left.kind == Entry::Kind::Absent && right.kind == Entry::Kind::Absent)
        refuse(path + " is no longer changed; refresh the diff and choose the hunks again.");

    const std::vector<Line> lines =
        keepChosenHunks(path, *file.hunks, chosen, splitLines(left.content), splitLines(right.content));

    Entry result;
    result.kind = Entry::Kind::File;
    result.content = joinLines(lines);
    // The file's mode is not a hunk: it stays as on the left, and a new file brings its own.
    result.executable = left.kind == Entry::Kind::File ? left.executable : right.executable;
    if (right.kind == Entry::Kind::Absent && chosen.size() == file.hunks->size())
        result = Entry{}; // the deletion itself is kept
    return result;
}

void removeEmptyParents(const QString& rightDirectory, QString relative)
{
    for (;;) {
        const int slash = relative.lastIndexOf('/');
        if (slash < 0)
            return;
        relative.truncate(slash);
        if (!QDir(rightDirectory).rmdir(relative))
            return;
    }
}

void refuseLinkedFolder(const QString& directory, const QString& relative)
{
    if (const std::optional<QString> folder = linkedFolder(directory, relative))
        refuse("Could not change " + directory + "/" + relative + ": the folder " + *folder +
               " is a symbolic link.");
}

void write(const QString& rightDirectory, const QString& relative, const Entry& entry)
{
    refuseLinkedFolder(rightDirectory, relative);
    const QString path = rightDirectory + "/" + relative;
    const QFileInfo existing(path);
    if (existing.isDir() && !existing.isSymLink()) {
        // jj does not record directories: one left empty by removals may stand where a file returns.
        if (!QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) ||
            !QDir(rightDirectory).rmdir(relative))
            refuse("Could not replace the directory " + path + " with a file.");
    } else if (existing.exists() || existing.isSymLink()) {
        if (!QFile::remove(path))
            refuse("Could not replace " + path + ".");
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        refuse("Could not create the directory of " + path + ".");
    if (entry.kind == Entry::Kind::Symlink) {
        if (::symlink(entry.content.constData(), QFile::encodeName(path).constData()) != 0)
            refuse("Could not create the link " + path + ".");
        return;
    }
    if (const QString failed = writeFileAtomically(path, entry.content, rightDirectory); !failed.isEmpty())
        refuse(failed);
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (entry.executable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (!QFile::setPermissions(path, permissions))
        refuse("Could not set the permissions of " + path + ".");
}

} // namespace

void applySelection(const HunkSelection& selection, const QString& leftDirectory,
                    const QString& rightDirectory)
{
    if (!QFileInfo(leftDirectory).isDir() || !QFileInfo(rightDirectory).isDir())
        refuse("The left and right directories must both exist.");

    std::map<QString, const HunkSelection::FileKeep*> listed;
    for (const HunkSelection::FileKeep& file : selection.files) {
        if (!isSafeRelativePath(file.path))
            refuse("The selection names an unusable path: " + file.path);
        if (!listed.emplace(file.path, &file).second)
            refuse("The selection names " + file.path + " twice.");
        for (const QString& directory : {leftDirectory, rightDirectory})
            if (const std::optional<QString> folder = linkedFolder(directory, file.path))
                refuse("The selection names " + file.path + ", but its folder " + *folder + " in " + directory +
                       " is a symbolic link; its hunks cannot be chosen one by one.");
    }

    std::set<QString> paths;
    listFiles(leftDirectory, {}, paths);
    listFiles(rightDirectory, {}, paths);
    for (const auto& [path, file] : listed)
        if (!file->keepHunkOrdinals.empty())
            paths.insert(path);

    // Everything is read and checked before the first write, so a refusal changes nothing.
    std::vector<std::pair<QString, Entry>> changes;
    for (const QString& path : paths) {
        const Entry left = readEntry(leftDirectory, path);
        const Entry right = readEntry(rightDirectory, path);
        const auto found = listed.find(path);
        const bool keepsHunks = found != listed.end() && !found->second->keepHunkOrdinals.empty();
        const Entry wanted = keepsHunks ? keptEntry(*found->second, left, right) : left;
        if (wanted != right)
            changes.emplace_back(path, wanted);
    }

    for (const auto& [path, entry] : changes)
        if (entry.kind == Entry::Kind::Absent) {
            refuseLinkedFolder(rightDirectory, path);
            if (!QFile::remove(rightDirectory + "/" + path))
                refuse("Could not remove " + rightDirectory + "/" + path + ".");
            removeEmptyParents(rightDirectory, path);
        }
    for (const auto& [path, entry] : changes)
        if (entry.kind != Entry::Kind::Absent)
            write(rightDirectory, path, entry);
}

} // namespace kelvo::DiffEditorProtocol
