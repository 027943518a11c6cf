#pragma once

#include "app/diff/PierreFileEntries.h"

#include <QList>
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

    // Calls the page's setData(files, patch), or parks both in the pending globals when the page's
    // script has not defined its entry point.
    static QString dataScript(const QString& fileListJson, const std::optional<QString>& patch);

    // Switches the page to "light" or "dark" (parked the same way before the page is ready).
    static QString themeScript(bool dark);

    // The label of the performance span of one push.
    static QString spanLabel(const std::optional<QString>& patch);
};

} // namespace kelvo
