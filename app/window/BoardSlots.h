#pragma once

#include "app/board/BoardSlot.h"
#include "app/board/ResizableColumnWidth.h"
#include "feature/session/BoardBookmarks.h"
#include "app/viewmodel/ColumnID.h"

#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace kelvo {

// Whether the slot shows the column: a bookmark column by name, a stack by workspace name (no
// name matches only no name), a one-off lane by its tip's commit ID, the hidden column; the diff
// and the placeholder show no column.
bool slotShows(const BoardSlot& slot, const ColumnID& column);

// What the board decides its slots from.
struct BoardSlotInputs {
    // The names of the repository's workspaces; empty without a repository state.
    QStringList workspaceNames;
    QList<OneOffLane> oneOffLanes;
    QList<Bookmark> bookmarks;
    // Bookmarks that some workspace composes: they show inside its stack, not as columns of their
    // own, unless their settings ask for a column (shown by their eye, or pinned).
    std::set<QString> workspaceIncludedBookmarkNames;
    // The window's own settings, read in place (null: none are stored).
    const SettingsByName* settingsByName = nullptr;
    bool hasHidden = false;
    bool isDiffVisible = false;
    std::optional<ColumnID> selectionColumn;
    // The trunk bookmark's name, when the board knows it.
    std::optional<QString> trunkName;
};

// The stored width of a slot's column: every lane by its column's storage key, the hidden and the
// diff column by their own keys; the placeholder sizes itself.
std::optional<ColumnWidthSpec> columnWidthSpec(const BoardSlot& slot);

// The slots in board order.
QList<BoardSlot> boardSlots(const BoardSlotInputs& inputs);
// The slots with the diff column right after the selected column's, when the diff shows and that
// column is among them; otherwise the slots as they are.
QList<BoardSlot> withDiff(QList<BoardSlot> placed, bool isDiffVisible, const std::optional<ColumnID>& selectionColumn);

// The board's bookmark columns: the bookmarks the filters let through, in board order, with trunk's
// column leading (it is the base the others stand on). The list is shared, not copied, when trunk
// leads already or is not among them.
QList<Bookmark> boardBookmarks(const QList<Bookmark>& filteredBookmarks, const std::optional<QString>& trunkName);

// What the middle of the window shows. A working copy is always on the board: in a repository just
// made, or one whose work no bookmark holds yet, its column is the board.
enum class BoardContent { loading, empty, board };
BoardContent boardContent(bool isLoading, bool hasWorkingCopies, bool hasBookmarks, bool hasAvailableOneOffs,
                          bool hasError);

} // namespace kelvo
