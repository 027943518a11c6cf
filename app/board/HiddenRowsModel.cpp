/*
 * Gives a Qt list view its rows and turns a new list into one contiguous insertion or removal.
 * data() gets what it returns through look(), which fills looks_ by row number. setRows() and the
 * invalidate methods drop cached looks before they signal, so a view that reads back at once gets
 * fresh ones.
 */
#include "app/board/HiddenRowsModel.h"

namespace kelvo {

HiddenRowsModel::HiddenRowsModel(LookMaker look, TextMaker text, QObject* parent)
    : QAbstractListModel(parent), makeLook_(std::move(look)), makeText_(std::move(text))
{
}

void HiddenRowsModel::setRows(const QList<HiddenPanelRow>& rows, const std::optional<HiddenColumnList::Change>& change)
{
    if (rows.isSharedWith(rows_)) {
        invalidateAll();
        return;
    }
    // Head and tail must not overlap in either list. With 10 rows shown, 8 new ones, head 3 and
    // tail 4, removed is 3, inserted 1 and replaced 1: rows 4 to 5 are removed, and row 3 changes
    // in place through the closing dataChanged.
    const auto [head, tail] =
        change && change->from.isSharedWith(rows_) ? std::pair(change->head, change->tail) : sharedEnds(rows_, rows);
    const qsizetype removed = rows_.size() - head - tail;
    const qsizetype inserted = rows.size() - head - tail;
    const qsizetype replaced = std::min(removed, inserted);
    // Rows move: every look made so far may belong to another row now.
    looks_.clear();
    if (removed > inserted) {
        beginRemoveRows({}, int(head + replaced), int(head + removed - 1));
        rows_ = rows;
        endRemoveRows();
    } else if (inserted > removed) {
        beginInsertRows({}, int(head + replaced), int(head + inserted - 1));
        rows_ = rows;
        endInsertRows();
    } else {
        rows_ = rows;
    }
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

void HiddenRowsModel::invalidate(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    looks_.erase(row);
    emit dataChanged(index(row), index(row));
}

void HiddenRowsModel::invalidateAll()
{
    if (rows_.isEmpty())
        return;
    looks_.clear();
    emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

const HiddenRowLook& HiddenRowsModel::look(int row) const
{
    auto it = looks_.find(row);
    if (it == looks_.end())
        it = looks_.emplace(row, makeLook_(row)).first;
    // The reference survives looks being added for other rows, but not this row's invalidation or
    // a setRows().
    return it->second;
}

int HiddenRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HiddenRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    switch (role) {
    case HiddenRowDelegate::lookRole:
        return QVariant::fromValue(look(index.row()));
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return makeText_(look(index.row()));
    default:
        return {};
    }
}

} // namespace kelvo
