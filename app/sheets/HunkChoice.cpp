/*
 * Keeps the checked hunks as a map from path to an ordered set of ordinals and turns that map into
 * the keep list for a diff editor. Queries use find, so asking about an unknown path adds no
 * entry, while set creates the entry it needs. count walks the stored choice, but total and
 * selection walk the diff, so ordinals stored for a path outside the diff are counted yet do not
 * reach the selection.
 */
#include "app/sheets/HunkChoice.h"

namespace kelvo {

bool HunkChoice::isChecked(const QString& path, qint64 ordinal) const
{
    const auto found = checked_.find(path);
    return found != checked_.end() && found->second.contains(ordinal);
}

void HunkChoice::set(const QString& path, qint64 ordinal, bool checked)
{
    std::set<qint64>& ordinals = checked_[path];
    if (checked)
        ordinals.insert(ordinal);
    else
        ordinals.erase(ordinal);
}

qsizetype HunkChoice::count() const
{
    qsizetype n = 0;
    for (const auto& [path, ordinals] : checked_)
        n += qsizetype(ordinals.size());
    return n;
}

qsizetype HunkChoice::total(const std::optional<UnifiedDiff>& diff)
{
    qsizetype n = 0;
    if (diff)
        for (const DiffFile& file : diff->files)
            n += qsizetype(file.hunks.size());
    return n;
}

DiffEditorProtocol::HunkSelection HunkChoice::selection(const std::optional<UnifiedDiff>& diff) const
{
    DiffEditorProtocol::HunkSelection selection;
    if (!diff)
        return selection;
    for (const DiffFile& file : diff->files) {
        DiffEditorProtocol::HunkSelection::FileKeep keep;
        keep.path = file.path;
        // The set iterates in ascending order, so ordinals checked as 4, 0, 2 are handed over as
        // 0, 2, 4.
        if (const auto found = checked_.find(file.path); found != checked_.end())
            keep.keepHunkOrdinals.assign(found->second.begin(), found->second.end());
        selection.files.push_back(std::move(keep));
    }
    return selection;
}

} // namespace kelvo
