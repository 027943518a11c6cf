#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kelvo {

// One changed file of a git-format diff as the diff page's file tree shows it. `status` is "A"
// (added), "D" (deleted), "R" (renamed, `path` is the new name) or "M" (anything else).
struct PierreFileEntry {
    QString path;
    QString status;
    // Said in place of the file's changes when the diff leaves them out (ShownDiff).
    QString note;
    bool operator==(const PierreFileEntry&) const = default;
};

// The changed files of a git-format diff text, in the order of their "diff --git " lines. A file's
// status and path come from its own header lines only (up to its first hunk or the next file):
// the path from "+++ b/", else "rename to ", else "--- a/" (a deleted file), else the
// "diff --git" line itself; so paths with spaces and paths that git quotes come out whole. A text
// A ShownDiff length line in the header gives the file its note. A text
// without any "diff --git " line (an error text, an empty diff) gives no entries. Never fails.
QList<PierreFileEntry> pierreFileEntries(const std::optional<QString>& text);

// Undoes git's C-style quoting of a path ("a\tb" with octal escapes for non-ASCII bytes); a text
// that is not quoted comes back unchanged.
QString unquoteGitPath(const QString& text);

} // namespace kelvo
