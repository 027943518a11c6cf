/*
 * Works out, from the column's inputs and the window's selection, where an arrow key leads and
 * which commits a drag takes along, without changing the selection itself.
 */
#include "app/board/ColumnSelection.h"

#include <algorithm>

namespace kelvo::ColumnSelection {

KeyMove moveSelection(const BookmarkColumnInputs& in, const std::optional<ColumnID>& selectionColumn,
                      const QStringList& selectedChangeIDs, int delta)
{
    const QList<JJCommit> list = in.keyCommits();
    if (list.isEmpty())
        return {};
    std::optional<int> current;
    if (selectionColumn && *selectionColumn == in.columnIdentity() && !selectedChangeIDs.isEmpty()) {
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].changeID == selectedChangeIDs.first()) {
                current = i;
                break;
            }
        }
    }
    // In a list of 5 with nothing selected here, +1 gives 0 and -1 gives 4; from row 2, +1 gives
    // 3.
    int target = current ? *current + delta : (delta <= 0 ? int(list.size()) + delta : delta - 1);
    target = std::clamp(target, 0, int(list.size()) - 1);
    // At either end the key is still consumed, so enclosing views do not react to it.
    if (current && target == *current)
        return {true, std::nullopt};
    return {true, target};
}

QList<JJCommit> dragCommits(const BookmarkColumnInputs& in, const std::optional<ColumnID>& selectionColumn,
                            const QStringList& selectedChangeIDs, const JJCommit& commit)
{
    QList<JJCommit> carried{commit};
    if (selectionColumn && *selectionColumn == in.columnIdentity() && selectedChangeIDs.contains(commit.changeID)) {
        carried.clear();
        // Matching goes by change ID, so listed commits that share a selected change are all
        // carried.
        for (const JJCommit& c : in.listCommits())
            if (selectedChangeIDs.contains(c.changeID))
                carried << c;
    }
    carried.removeIf([&](const JJCommit& c) { return !in.isMovable(c); });
    return carried;
}

bool allComposable(const BookmarkColumnInputs& in, const QList<JJCommit>& commits)
{
    // The explicit test matters because all_of is true for an empty list.
    if (commits.isEmpty() || in.composableCommitIDs.isEmpty())
        return false;
    return std::all_of(commits.begin(), commits.end(), [&](const JJCommit& c) {
        return !c.immutable && in.composableCommitIDs.contains(c.commitID);
    });
}

} // namespace kelvo::ColumnSelection
