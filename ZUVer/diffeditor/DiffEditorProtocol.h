#pragma once

#include "ZUVer/base/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvo {

struct UnifiedDiff;

// Hands a hunk selection to jj's diff-editor step: jj writes the two sides of a change into a
// left and a right directory and takes the right one back as the result; the companion
// KelvoDiffApply, started through a generated script, trims the right directory to the chosen
// hunks. jj cannot be told on its command line which hunks to take, so this is the only road.
namespace DiffEditorProtocol {

// A failure to prepare a session: the directory, the selection file or the script could not be
// written. Also thrown for a selection file that cannot be read back.
class Error : public ErrorOf<Error> {
public:
    explicit Error(QString message) : ErrorOf(std::move(message)) {}
};

// Which hunks to keep, by the ordinals of the unified diff parser (counted from 0 per file).
struct HunkSelection {
    // One hunk as the application parsed it from jj's git-format diff. The companion proves
    // with it that the hunk it applies is the one the user ticked: the old side must match the
    // left file, the new side the right file, at the header's positions.
    struct Hunk {
        qint64 oldStart = 0;
        qint64 oldCount = 0;
        qint64 newStart = 0;
        qint64 newCount = 0;
        QString header;
        // Body lines with their one-character marker: " " context, "+" added, "-" removed.
        QStringList lines;
        bool operator==(const Hunk&) const = default;
    };

    struct FileKeep {
        QString path;
        std::vector<qint64> keepHunkOrdinals;
        // Evidence of the diff the ordinals refer to, absent when the caller attached none. The
        // companion keeps hunks of a file only when its evidence is present and still matches.
        std::optional<std::vector<Hunk>> hunks;
        std::optional<QString> status; // "M", "A", "D", "R" or "C"
        std::optional<bool> isBinary;
        bool operator==(const FileKeep&) const = default;
    };

    std::vector<FileKeep> files;
    bool operator==(const HunkSelection&) const = default;

    // Compact JSON: {"files":[{"path":..,"keepHunkOrdinals":[..], "hunks":[..], ...}]}. The
    // evidence keys appear only when present.
    QByteArray toJson() const;
    // Strict: throws Error for text that is not such a document.
    static HunkSelection fromJson(const QByteArray& json);

    // The same selection with each file's evidence taken from `diff`, the parsed diff whose hunk
    // ordinals the user chose. A file that `diff` does not hold gets no evidence.
    HunkSelection attachingHunks(const UnifiedDiff& diff) const;
};

struct PreparedSession {
    QStringList toolArgs;
    // Removes the session directory; never fails, harmless to call twice, any thread.
    std::function<void()> cleanup;
};

// Writes selection.json and bridge.sh into a fresh private directory
// <temp>/Kelvo-diff-<UUID> and returns the jj arguments that run `baseCommand` with them as its
// diff editor. Throws Error when a file cannot be written; a directory already made stays.
PreparedSession prepare(const QStringList& baseCommand, const HunkSelection& selection,
                        const QString& helperBinaryPath);

// Single-quotes a text for /bin/sh.
QString shellQuoted(const QString& text);
// A TOML basic string, quotes included.
QString tomlQuoted(const QString& text);

} // namespace DiffEditorProtocol
} // namespace kelvo
