/*
 * Turns clicks, ranges and whole-column picks into one consistent selection. Each operation
 * rewrites the stored parts through setters that emit only on a real change, so picking a bookmark
 * empties the commit list, and picking commits empties the bookmark name and the column's commits.
 * The column is set last: when clearing it closes the diff, the lists are already final. The
 * anchor has no signal and only serves later Shift ranges.
 */
#include "app/viewmodel/SelectionStore.h"

#include <QSet>

#include <algorithm>

namespace kelvo {

namespace {

// The entries of `list` in the column's visible order; those the column does not show keep their
// own order at the end.
QStringList orderedByVisible(const QStringList& list, const QStringList& visibleOrder)
{
    const QSet<QString> wanted(list.begin(), list.end());
    QStringList result;
    QSet<QString> placed;
    for (const QString& id : visibleOrder) {
        // An ID repeated in visibleOrder is taken once. With list c, x, a and visible order a, b,
        // c the result is a, c, x.
        if (wanted.contains(id) && !placed.contains(id)) {
            result.append(id);
            placed.insert(id);
        }
    }
    const QSet<QString> visible(visibleOrder.begin(), visibleOrder.end());
    for (const QString& id : list) {
        if (!visible.contains(id))
            result.append(id);
    }
    return result;
}

} // namespace

SelectionStore::SelectionStore(QObject* parent) : QObject(parent) {}

void SelectionStore::setDiffVisible(bool visible)
{
    if (isDiffVisible_ == visible)
        return;
    // Stored before the signal, so a directly connected slot reads the new value.
    isDiffVisible_ = visible;
    emit isDiffVisibleChanged();
}

void SelectionStore::setSelectedBookmarkName(const std::optional<QString>& value)
{
    if (selectedBookmarkName_ == value)
        return;
    selectedBookmarkName_ = value;
    emit selectedBookmarkNameChanged();
}

void SelectionStore::setSelectedCommitIDs(const QStringList& value)
{
    if (selectedCommitIDs_ == value)
        return;
    selectedCommitIDs_ = value;
    emit selectedCommitIDsChanged();
}

void SelectionStore::setColumnChangeIDs(const QStringList& value)
{
    if (columnChangeIDs_ == value)
        return;
    columnChangeIDs_ = value;
    emit columnChangeIDsChanged();
}

void SelectionStore::setSelectionColumn(const std::optional<ColumnID>& value)
{
    if (selectionColumn_ != value) {
        selectionColumn_ = value;
        emit selectionColumnChanged();
    }
    // The diff column belongs to a selected column: without one it closes.
    if (!selectionColumn_ && isDiffVisible_)
        setDiffVisible(false);
}

void SelectionStore::selectCommit(const QString& changeID, const ColumnID& column, const QStringList& visibleOrder,
                                  Qt::KeyboardModifiers modifiers)
{
    // While the diff shows, a range grows from what the diff shows, not from the last click.
    std::optional<QString> anchor = anchorChangeID_;
    if (isDiffVisible_) {
        if (!selectedCommitIDs_.isEmpty())
            anchor = selectedCommitIDs_.first();
        else if (!columnChangeIDs_.isEmpty())
            anchor = columnChangeIDs_.first();
    }
    setSelectedBookmarkName(std::nullopt);
    // Must come after the anchor is chosen, which may be the first of these very IDs.
    setColumnChangeIDs({});
    const bool sameColumn = selectionColumn_ && *selectionColumn_ == column;

    if (modifiers.testFlag(Qt::ShiftModifier) && sameColumn && anchor) {
        // indexOf gives -1 for an ID the column does not show; the click then toggles if Ctrl is
        // also held, and otherwise selects plainly.
        const qsizetype a = visibleOrder.indexOf(*anchor);
        const qsizetype c = visibleOrder.indexOf(changeID);
        if (a >= 0 && c >= 0) {
            // With visible order a, b, c, d, anchor d and a click on b, the indexes are 3 and 1,
            // so mid(1, 3) selects b, c, d. The stored anchor stays put, so with the diff closed
            // the next Shift click measures from the same commit.
            setSelectedCommitIDs(visibleOrder.mid(std::min(a, c), std::abs(a - c) + 1));
            setSelectionColumn(column);
            return;
        }
    }
    if (modifiers.testFlag(Qt::ControlModifier) && sameColumn) {
        QStringList list = selectedCommitIDs_;
        if (list.contains(changeID))
            list.removeOne(changeID);
        else
            list.append(changeID);
        list = orderedByVisible(list, visibleOrder);
        setSelectedCommitIDs(list);
        anchorChangeID_ = changeID;
        // Toggling off the last commit drops the column too, which closes the diff.
        setSelectionColumn(list.isEmpty() ? std::nullopt : std::optional<ColumnID>(column));
        return;
    }
    setSelectedCommitIDs({changeID});
    anchorChangeID_ = changeID;
    setSelectionColumn(column);
}

void SelectionStore::setSelection(const QStringList& changeIDs, const ColumnID& column,
                                  const std::optional<QString>& anchor)
{
    setSelectedBookmarkName(std::nullopt);
    setColumnChangeIDs({});
    setSelectedCommitIDs(changeIDs);
    // Without a given anchor the first commit serves; an empty list then leaves none.
    anchorChangeID_ = anchor ? anchor : (changeIDs.isEmpty() ? std::nullopt : std::optional(changeIDs.first()));
    setSelectionColumn(changeIDs.isEmpty() ? std::nullopt : std::optional<ColumnID>(column));
}

void SelectionStore::selectBookmark(const std::optional<QString>& name, const std::optional<ColumnID>& column,
                                    const QStringList& changeIDs)
{
    setSelectedBookmarkName(name);
    setSelectedCommitIDs({});
    // Without a name the passed IDs are ignored, so a clear leaves no commits behind.
    setColumnChangeIDs(name ? changeIDs : QStringList{});
    anchorChangeID_.reset();
    if (!name)
        setSelectionColumn(std::nullopt);
    else
        setSelectionColumn(column ? *column : ColumnID::bookmark(*name));
}

void SelectionStore::showDiff()
{
    if (selectionColumn_)
        setDiffVisible(true);
}

} // namespace kelvo
