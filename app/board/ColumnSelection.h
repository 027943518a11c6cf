#pragma once

#include "app/board/BookmarkColumnInputs.h"

#include <optional>

namespace kelvo {

// How a column feeds the window's selection: the arrow keys and the commits a drag carries.
namespace ColumnSelection {

// What an Up (-1) or Down (+1) key press does in a column's commit list.
struct KeyMove {
    // The key press is consumed; an unhandled one travels on to the enclosing views.
    bool handled = false;
    // The card of keyCommits() to select alone and scroll to; none when the selection stays.
    std::optional<int> target;

    bool operator==(const KeyMove&) const = default;
};

// The move starts at the first selected change when this column holds the selection; otherwise
// Down enters at the first row and Up at the last. It never wraps and never extends a selection.
KeyMove moveSelection(const BookmarkColumnInputs& in, const std::optional<ColumnID>& selectionColumn,
                      const QStringList& selectedChangeIDs, int delta);

// The commits a drag starting on `commit` carries: the column's selection in list order when the
// commit is part of it, else the commit alone; either way without the commits that may not move.
QList<JJCommit> dragCommits(const BookmarkColumnInputs& in, const std::optional<ColumnID>& selectionColumn,
                            const QStringList& selectedChangeIDs, const JJCommit& commit);

// Composing needs a compose callback and a non-empty drag whose commits are all composable.
bool allComposable(const BookmarkColumnInputs& in, const QList<JJCommit>& commits);

} // namespace ColumnSelection

} // namespace kelvo
