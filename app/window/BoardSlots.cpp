#include "app/window/BoardSlots.h"


#include <QSet>

#include <algorithm>

namespace kelvo {

QString BoardSlot::id() const
{
    return std::visit(
        [](const auto& slot) -> QString {
            using T = std::decay_t<decltype(slot)>;
            if constexpr (std::is_same_v<T, WorkingCopyStack>)
                return slot.name ? QStringLiteral("wcstack:") + *slot.name : QStringLiteral("wcstack");
            else if constexpr (std::is_same_v<T, OneOff>)
                return QStringLiteral("oneoff:") + slot.lane.id();
            else if constexpr (std::is_same_v<T, BookmarkColumn>)
                return QStringLiteral("bm:") + slot.bookmark.name;
            else if constexpr (std::is_same_v<T, Diff>)
                return QStringLiteral("diff");
            else if constexpr (std::is_same_v<T, Hidden>)
                return QStringLiteral("hidden");
            else
                return QStringLiteral("new");
        },
        value_);
}

bool BoardSlot::shows(const ColumnID& column) const
{
    if (const auto* bookmark = column.as<ColumnID::Bookmark>()) {
        const auto* slot = as<BookmarkColumn>();
        return slot && slot->bookmark.name == bookmark->name;
    }
    if (const auto* stack = column.as<ColumnID::WorkingCopyStack>()) {
        const auto* slot = as<WorkingCopyStack>();
        return slot && slot->name == stack->name;
    }
    if (const auto* oneOff = column.as<ColumnID::OneOff>()) {
        const auto* slot = as<OneOff>();
        return slot && slot->lane.tip.commitID == oneOff->laneID;
    }
    return column.as<ColumnID::Hidden>() && as<Hidden>();
}

QList<BoardSlot> boardSlots(const BoardSlotInputs& inputs)
{
    QList<BoardSlot> placed;
    // Plain code-point order, so that the order of the stacks never depends on the locale.
    QStringList names = inputs.workspaceNames;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a < b; });
    for (const QString& name : names)
        placed.append(BoardSlot::WorkingCopyStack{name});
    for (const OneOffLane& lane : inputs.oneOffLanes)
        placed.append(BoardSlot::OneOff{lane});
    for (const Bookmark& bookmark : inputs.bookmarks) {
        if (inputs.workspaceIncludedBookmarkNames.contains(bookmark.name)
            && !BoardBookmarks::isColumnVisible(inputs.settingsByName, bookmark.name))
            continue;
        placed.append(BoardSlot::BookmarkColumn{bookmark});
    }
    if (inputs.hasHidden)
        placed.append(BoardSlot::Hidden{});
    placed.append(BoardSlot::NewPlaceholder{});

    if (inputs.isDiffVisible && inputs.selectionColumn) {
        const auto match = std::find_if(placed.begin(), placed.end(),
                                        [&](const BoardSlot& slot) { return slot.shows(*inputs.selectionColumn); });
        if (match != placed.end())
            placed.insert(std::next(match), BoardSlot::Diff{});
    }
    return placed;
}

QList<Bookmark> boardBookmarks(const QList<Bookmark>& mutableBookmarks, const QList<Bookmark>& filteredBookmarks)
{
    QSet<QString> shown;
    shown.reserve(filteredBookmarks.size());
    for (const Bookmark& bookmark : filteredBookmarks)
        shown.insert(bookmark.name);
    QList<Bookmark> result;
    for (const Bookmark& bookmark : mutableBookmarks) {
        if (shown.contains(bookmark.name))
            result.append(bookmark);
    }
    return result;
}

BoardContent boardContent(bool isLoading, bool hasBookmarks, bool hasAvailableOneOffs, bool hasError)
{
    if (isLoading)
        return BoardContent::loading;
    if (!hasBookmarks && !hasAvailableOneOffs && !hasError)
        return BoardContent::empty;
    return BoardContent::board;
}

} // namespace kelvo
