/*
 * Pure functions that turn a repository's workspaces, lanes and bookmarks into the ordered row of
 * slots on the board. boardSlots lays out the stacks, the one-off lanes, the bookmark columns, the
 * hidden column and the placeholder, then passes the row to withDiff, which finds the selected
 * column through slotShows. Bookmarks keep the order they arrive in; moving trunk to the front is
 * the work of boardBookmarks. Nothing is kept between calls.
 */
#include "app/window/BoardSlots.h"


#include <QSet>

#include <algorithm>

namespace kelvo {

bool slotShows(const BoardSlot& slot, const ColumnID& column)
{
    // Each kind of column returns from its own branch, so a bookmark and a workspace that share a
    // name never match each other.
    if (const auto* bookmark = column.as<ColumnID::Bookmark>()) {
        const auto* shown = slot.as<BoardSlot::BookmarkColumn>();
        return shown && shown->bookmark.name == bookmark->name;
    }
    if (const auto* stack = column.as<ColumnID::WorkingCopyStack>()) {
        const auto* shown = slot.as<BoardSlot::WorkingCopyStack>();
        return shown && shown->name == stack->name;
    }
    if (const auto* oneOff = column.as<ColumnID::OneOff>()) {
        const auto* shown = slot.as<BoardSlot::OneOff>();
        return shown && shown->lane.tip.commitID == oneOff->laneID;
    }
    return column.as<ColumnID::Hidden>() && slot.as<BoardSlot::Hidden>();
}

std::optional<ColumnWidthSpec> columnWidthSpec(const BoardSlot& slot)
{
    if (const auto* stack = slot.as<BoardSlot::WorkingCopyStack>())
        return ColumnWidthSpec::forColumn(ColumnID::workingCopyStack(stack->name));
    if (const auto* oneOff = slot.as<BoardSlot::OneOff>())
        return ColumnWidthSpec::forColumn(ColumnID::oneOff(oneOff->lane.id()));
    if (const auto* bookmark = slot.as<BoardSlot::BookmarkColumn>())
        return ColumnWidthSpec::forColumn(ColumnID::bookmark(bookmark->bookmark.name));
    if (slot.as<BoardSlot::Hidden>())
        return ColumnWidthSpec::hiddenColumn();
    if (slot.as<BoardSlot::Diff>())
        return ColumnWidthSpec::diffColumn();
    return std::nullopt;
}

QList<BoardSlot> boardSlots(const BoardSlotInputs& inputs)
{
    // The 3 extra places are for the hidden column, the placeholder and the diff: 2 workspaces, 1
    // lane and 10 bookmarks reserve 16.
    QList<BoardSlot> placed;
    // A slot per bookmark: grown once, not thousands of times over.
    placed.reserve(inputs.workspaceNames.size() + inputs.oneOffLanes.size() + inputs.bookmarks.size() + 3);
    // Plain code-point order, so that the order of the stacks never depends on the locale.
    QStringList names = inputs.workspaceNames;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a < b; });
    for (const QString& name : names)
        placed.append(BoardSlot::workingCopyStack(name));
    for (const OneOffLane& lane : inputs.oneOffLanes)
        placed.append(BoardSlot::oneOff(lane));
    // A named object, so that both arms below are const lvalues and the reference binds to the
    // caller's settings without copying them.
    const SettingsByName none;
    const SettingsByName& settings = inputs.settingsByName ? *inputs.settingsByName : none;
    for (const Bookmark& bookmark : inputs.bookmarks) {
        // Settings are looked up only for the few bookmarks a workspace composes.
        if (inputs.workspaceIncludedBookmarkNames.contains(bookmark.name)) {
            // Its eye or its pin: "Pin to Board" puts a bookmark on the board, wherever else it shows.
            const bool ownColumn = BoardBookmarks::isColumnVisible(settings, bookmark.name)
                || BoardBookmarks::isPinned(settings, bookmark.name);
            if (!ownColumn)
                continue;
        }
        placed.append(BoardSlot::bookmark(bookmark));
    }
    if (inputs.hasHidden)
        placed.append(BoardSlot::hidden());
    placed.append(BoardSlot::newPlaceholder());
    return withDiff(std::move(placed), inputs.isDiffVisible, inputs.selectionColumn);
}

QList<BoardSlot> withDiff(QList<BoardSlot> placed, bool isDiffVisible, const std::optional<ColumnID>& selectionColumn)
{
    if (!isDiffVisible || !selectionColumn)
        return placed;
    const auto match = std::find_if(placed.cbegin(), placed.cend(),
                                    [&](const BoardSlot& slot) { return slotShows(slot, *selectionColumn); });
    // The position is worked out as an index before the insert, which may move the storage and
    // leave match dangling. With A selected in [stack, A, placeholder], match is at 1 and the diff
    // goes in at 2.
    if (match != placed.cend())
        placed.insert(std::next(match) - placed.cbegin(), BoardSlot::diff());
    return placed;
}

QList<Bookmark> boardBookmarks(const QList<Bookmark>& filteredBookmarks, const std::optional<QString>& trunkName)
{
    QList<Bookmark> result = filteredBookmarks;
    // The search starts at 1 because trunk at 0 needs no move, and it reads the parameter, so
    // result stays shared until the move. Trunk at 2 in [a, b, trunk, c] gives [trunk, a, b, c].
    if (trunkName)
        for (qsizetype i = 1; i < filteredBookmarks.size(); ++i)
            if (filteredBookmarks[i].name == *trunkName) {
                result.move(i, 0);
                break;
            }
    return result;
}

BoardContent boardContent(bool isLoading, bool hasWorkingCopies, bool hasBookmarks, bool hasAvailableOneOffs,
                          bool hasError)
{
    if (isLoading)
        return BoardContent::loading;
    // An error alone is enough to keep the board up instead of the empty text.
    if (!hasWorkingCopies && !hasBookmarks && !hasAvailableOneOffs && !hasError)
        return BoardContent::empty;
    return BoardContent::board;
}

} // namespace kelvo
