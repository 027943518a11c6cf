/*
 * Turns git-format diff text into files, hunks and marked lines in one forward pass over the text
 * split at newlines. parse() looks for "diff --git " lines and hands them to parseFileBlock(),
 * which reads the header lines up to the first hunk and then calls parseHunk() at the "@@ " lines.
 * Both helpers return what they read together with the number of lines they used up, and the
 * caller moves its index by that number. An empty optional means the piece could not be read; its
 * count still moves the reader on, so reading resumes behind it.
 */
#include "ZUVer/model/UnifiedDiff.h"

#include "ZUVer/base/Text.h"

#include <QStringList>

#include <optional>
#include <utility>

namespace kelvo {

namespace {

const QString kDiffGit = QStringLiteral("diff --git ");
const QString kHunkStart = QStringLiteral("@@ ");

struct HeaderPaths {
    std::optional<QString> oldPath;
    std::optional<QString> newPath;
};

struct Ranges {
    qint64 oldStart;
    qint64 oldCount;
    qint64 newStart;
    qint64 newCount;
};

struct RangeSpec {
    qint64 start;
    qint64 count;
};

// For "diff --git a/x.txt b/my file.txt" the result is "x.txt" and "my file.txt". A piece without
// its "a/" or "b/" prefix leaves that path unset.
HeaderPaths parseDiffGitHeader(const QString& line)
{
    if (!line.startsWith(kDiffGit))
        return {};
    const QString rest = line.mid(kDiffGit.size());
    // The first piece ends at the first blank after any leading blanks; the second is the whole
    // remainder, so a new path with blanks survives (an old path with blanks does not: git's
    // header is ambiguous there, and "rename to"/"copy to" give the path that counts).
    qsizetype i = 0;
    while (i < rest.size() && rest[i] == u' ')
        ++i;
    const qsizetype firstStart = i;
    while (i < rest.size() && rest[i] != u' ')
        ++i;
    const QString first = rest.mid(firstStart, i - firstStart);
    // Without a blank after the first piece there is no second one to read.
    if (first.isEmpty() || i >= rest.size())
        return {};
    ++i; // the blank
    while (i < rest.size() && rest[i] == u' ')
        ++i;
    const QString second = rest.mid(i);
    if (second.isEmpty())
        return {};
    HeaderPaths paths;
    if (first.startsWith(u"a/"))
        paths.oldPath = first.mid(2);
    if (second.startsWith(u"b/"))
        paths.newPath = second.mid(2);
    return paths;
}

// "-12,3" gives start 12 and count 3; "-7" gives start 7 and count 1, since a unified diff may
// leave out a count of one.
std::optional<RangeSpec> parseRangeSpec(const QString& piece)
{
    if (piece.isEmpty() || (piece[0] != u'-' && piece[0] != u'+'))
        return std::nullopt;
    const QStringList parts = piece.mid(1).split(u',', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    const std::optional<qint64> start = text::decimalInteger(parts[0]);
    if (!start)
        return std::nullopt;
    qint64 count = 1;
    if (parts.size() >= 2) {
        if (const std::optional<qint64> c = text::decimalInteger(parts[1]))
            count = *c;
    }
    return RangeSpec{*start, count};
}

std::optional<Ranges> parseHunkRanges(const QString& header)
{
    // Drops the leading "@@ " and cuts at the next " @@", so text behind the ranges is ignored:
    // "@@ -12,3 +14,5 @@ main" leaves "-12,3 +14,5", which gives 12, 3, 14 and 5.
    const QString rest = header.mid(3);
    const qsizetype end = rest.indexOf(QStringLiteral(" @@"));
    if (end < 0)
        return std::nullopt;
    const QStringList pieces = rest.left(end).split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const std::optional<RangeSpec> oldRange = parseRangeSpec(pieces[0]);
    const std::optional<RangeSpec> newRange = parseRangeSpec(pieces[1]);
    if (!oldRange || !newRange)
        return std::nullopt;
    return Ranges{oldRange->start, oldRange->count, newRange->start, newRange->count};
}

// The header's counts are stored but do not bound the body, which ends where a line has no known
// marker or opens another hunk or file. The returned count includes the header and leaves out the
// line that stopped the loop.
std::pair<std::optional<DiffHunk>, qsizetype> parseHunk(const QStringList& lines, qsizetype start)
{
    const QString& header = lines[start];
    const std::optional<Ranges> ranges = parseHunkRanges(header);
    // Only the header is used up; the caller then skips the body lines, as they do not start with
    // "@@ ".
    if (!ranges)
        return {std::nullopt, 1};

    DiffHunk hunk;
    hunk.id = QUuid::createUuid();
    hunk.oldStart = ranges->oldStart;
    hunk.oldCount = ranges->oldCount;
    hunk.newStart = ranges->newStart;
    hunk.newCount = ranges->newCount;
    hunk.header = header;

    qsizetype i = start + 1;
    for (; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(kDiffGit) || line.startsWith(kHunkStart))
            break;
        if (line.isEmpty()) {
            // The empty piece after the text's final newline is no line of the hunk.
            if (i == lines.size() - 1)
                break;
            hunk.lines.push_back({DiffLine::Kind::context, QString()});
            continue;
        }
        const QChar marker = line[0];
        if (marker == u'+')
            hunk.lines.push_back({DiffLine::Kind::added, line.mid(1)});
        else if (marker == u'-')
            hunk.lines.push_back({DiffLine::Kind::removed, line.mid(1)});
        else if (marker == u' ')
            hunk.lines.push_back({DiffLine::Kind::context, line.mid(1)});
        else if (marker == u'\\')
            continue; // "\ No newline at end of file": a note about the line before
        else
            break;
    }
    return {std::move(hunk), i - start};
}

std::pair<std::optional<DiffFile>, qsizetype> parseFileBlock(const QStringList& lines, qsizetype start)
{
    const HeaderPaths paths = parseDiffGitHeader(lines[start]);
    // The header's new path comes first and its old path second; a "rename to" or "copy to" line
    // below replaces either.
    QString path = paths.newPath.value_or(paths.oldPath.value_or(QString()));
    QString status = QStringLiteral("M");
    bool isBinary = false;

    qsizetype i = start + 1;
    for (; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(kDiffGit) || line.startsWith(kHunkStart))
            break;
        if (line.startsWith(u"new file mode "))
            status = QStringLiteral("A");
        else if (line.startsWith(u"deleted file mode "))
            status = QStringLiteral("D");
        else if (line.startsWith(u"rename from "))
            status = QStringLiteral("R");
        else if (line.startsWith(u"rename to "))
            path = line.mid(10);
        else if (line.startsWith(u"copy from "))
            status = QStringLiteral("C");
        else if (line.startsWith(u"copy to "))
            path = line.mid(8);
        else if (line.startsWith(u"Binary files "))
            isBinary = true;
        else if (line.startsWith(u"--- ")) {
            // Only a status still at "M" changes here, so an earlier mode, rename or copy line
            // keeps precedence.
            if (line == u"--- /dev/null" && status == u"M")
                status = QStringLiteral("A");
        } else if (line.startsWith(u"+++ ")) {
            if (line == u"+++ /dev/null" && status == u"M")
                status = QStringLiteral("D");
        }
    }

    // Header lines are matched only before the first hunk, so a removed line "-- x", written as
    // "--- x", is read by parseHunk() as body text.
    std::vector<DiffHunk> hunks;
    while (i < lines.size() && !lines[i].startsWith(kDiffGit)) {
        if (!lines[i].startsWith(kHunkStart)) {
            ++i;
            continue;
        }
        auto [hunk, consumed] = parseHunk(lines, i);
        if (hunk)
            hunks.push_back(std::move(*hunk));
        i += consumed;
    }

    if (path.isEmpty() && paths.oldPath)
        path = *paths.oldPath;
    // A block without a path is dropped, but its lines count as used, so parse() goes on at the
    // next file.
    if (path.isEmpty())
        return {std::nullopt, i - start};
    return {DiffFile{path, status, isBinary, std::move(hunks)}, i - start};
}

} // namespace

UnifiedDiff UnifiedDiffParser::parse(const QString& text)
{
    UnifiedDiff diff;
    const QStringList lines = text.split(u'\n');
    qsizetype i = 0;
    while (i < lines.size()) {
        if (!lines[i].startsWith(kDiffGit)) {
            ++i;
            continue;
        }
        auto [file, consumed] = parseFileBlock(lines, i);
        if (file)
            diff.files.push_back(std::move(*file));
        // The count includes the header line and so is at least 1; the max keeps the loop moving
        // whatever the helper returns.
        i += std::max<qsizetype>(consumed, 1);
    }
    return diff;
}

} // namespace kelvo
