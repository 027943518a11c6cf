#pragma once

#include "ZUVer/diffeditor/DiffEditorProtocol.h"
#include "ZUVer/model/UnifiedDiff.h"

#include <QString>

#include <map>
#include <optional>
#include <set>

namespace kelvo {

// The hunks checked in a diff, by file path and hunk ordinal (the hunk's position in its file, from
// 0). Carving hunks out of the working copy and splitting a commit by hunks share it.
class HunkChoice {
public:
    bool isChecked(const QString& path, qint64 ordinal) const;
    // An emptied file stays listed, with no ordinals.
    void set(const QString& path, qint64 ordinal, bool checked);
    qsizetype count() const;
    static qsizetype total(const std::optional<UnifiedDiff>& diff);
    // One entry per file of the diff, in its order, with the checked ordinals ascending; a file
    // with none checked is listed with an empty list.
    DiffEditorProtocol::HunkSelection selection(const std::optional<UnifiedDiff>& diff) const;

private:
    std::map<QString, std::set<qint64>> checked_;
};

} // namespace kelvo
