#include "app/board/HiddenRowsModel.h"

namespace kelvo {

HiddenRowsModel::HiddenRowsModel(LookMaker look, TextMaker text, QObject* parent)
    : QAbstractListModel(parent), makeLook_(std::move(look)), makeText_(std::move(text))
{
}

void HiddenRowsModel::setRows(const QList<HiddenPanelRow>& rows)
{
    if (rows == rows_) {
        invalidateAll();
        return;
    }
    beginResetModel();
    rows_ = rows;
    looks_ = QList<std::optional<HiddenRowLook>>(rows_.size());
    endResetModel();
}

void HiddenRowsModel::invalidate(int row)
{
    if (row < 0 || row >= looks_.size())
        return;
    looks_[row].reset();
    emit dataChanged(index(row), index(row));
}

void HiddenRowsModel::invalidateAll()
{
    if (rows_.isEmpty())
        return;
    for (auto& look : looks_)
        look.reset();
    emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

const HiddenRowLook& HiddenRowsModel::look(int row) const
{
    std::optional<HiddenRowLook>& slot = looks_[row];
    if (!slot)
        slot = makeLook_(row);
    return *slot;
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
