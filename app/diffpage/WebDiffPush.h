#pragma once

#include "app/diff/PierreFileEntries.h"

#include <QList>
#include <QStringList>
#include <QString>

#include <optional>

namespace kelvo {

// What the web diff view sends its page: the file list as compact JSON, the key that tells an
// unchanged push apart, and the scripts that hand data to the page. Data reaches the page only as
// JSON-encoded values, never spliced into script text, so that every character of a patch
// (carriage returns, backquotes, "${", backslashes) arrives as it was.
struct WebDiffPush {
    WebDiffPush() = delete;

    // [{"path":...,"status":...}, ...] without white space; "[]" for an absent or empty list.
    static QString fileListJson(const std::optional<QList<PierreFileEntry>>& entries);

    // The file-list text, U+0001, then the patch (empty when absent).
    static QString key(const QString& fileListJson, const std::optional<QString>& patch);

    // The patch cut at line ends into the pieces it is handed over in: a first one of about
    // `firstChars` (the first screen's rows need far less), then pieces of about `restChars`. Joined,
    // they are the patch; an empty patch is one empty piece.
    static constexpr qsizetype firstPieceChars = 32 * 1024;
    static constexpr qsizetype pieceChars = 256 * 1024;
    static QStringList pieces(const QString& patch, qsizetype firstChars = firstPieceChars,
                              qsizetype restChars = pieceChars);

    // Starts push number `push` on the page with the file list and the patch's first piece (the
    // page's beginPatch), or parks them in the pending globals when the page's script has not
    // defined its entry point. `last` when the piece is the whole patch.
    static QString beginScript(int push, const QString& fileListJson, const QString& piece, bool last);

    // The next piece of push number `push` (the page's appendPatch; parked the same way).
    static QString pieceScript(int push, const QString& piece, bool last);

    // Switches the page to "light" or "dark" (parked the same way before the page is ready).
    static QString themeScript(bool dark);

    // Tells the page whether a newer patch is being read (parked the same way before the page is
    // ready): meanwhile it says so instead of showing the patch it had, or "No files" for none.
    static QString loadingScript(bool loading);

    // The label of the performance span of one push.
    static QString spanLabel(const std::optional<QString>& patch);
};

} // namespace kelvo
