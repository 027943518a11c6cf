#pragma once

#include <QString>
#include <QUuid>

#include <QtGlobal>

#include <vector>

namespace kelvo {

// One body line of a hunk, without its one-character marker.
struct DiffLine {
    enum class Kind { context, added, removed };

    Kind kind = Kind::context;
    QString text;

    bool operator==(const DiffLine&) const = default;
};

// One hunk of one file. Every parse gives a hunk a fresh id, so two parses of the same text
// differ in their hunks; callers that name hunks across parses use the hunk ordinal (the
// position within DiffFile::hunks, from 0) instead.
struct DiffHunk {
    QUuid id;
    qint64 oldStart = 0;
    qint64 oldCount = 0;
    qint64 newStart = 0;
    qint64 newCount = 0;
    QString header;
    std::vector<DiffLine> lines;

    bool operator==(const DiffHunk&) const = default;
};

struct DiffFile {
    QString path;
    // "M", "A", "D", "R" or "C".
    QString status;
    bool isBinary = false;
    std::vector<DiffHunk> hunks;

    QString id() const { return path; }
    bool operator==(const DiffFile&) const = default;
};

struct UnifiedDiff {
    std::vector<DiffFile> files;

    bool operator==(const UnifiedDiff&) const = default;
};

// Reads jj's git-format diff text. Never fails: text it cannot read is skipped.
class UnifiedDiffParser {
public:
    UnifiedDiffParser() = delete;

    static UnifiedDiff parse(const QString& text);
};

} // namespace kelvo
