#include "app/board/ColumnRowsModel.h"

namespace kelvo {

ColumnRowsModel::ColumnRowsModel(QObject* parent) : QAbstractListModel(parent) {}

void ColumnRowsModel::setRows(QList<ColumnRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

const ColumnRow* ColumnRowsModel::row(int index) const
{
    return index >= 0 && index < rows_.size() ? &rows_[index] : nullptr;
}

int ColumnRowsModel::indexOfIdentity(const QString& identity) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == ColumnRow::Kind::card && rows_[i].identity == identity)
            return i;
    return -1;
}

int ColumnRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ColumnRowsModel::data(const QModelIndex& index, int role) const
{
    const ColumnRow* r = row(index.row());
    if (!r)
        return {};
    switch (role) {
    case RowRole: return QVariant::fromValue(r);
    case CommitRole: return r->kind == ColumnRow::Kind::card ? QVariant::fromValue(r->commit) : QVariant();
    case IdentityRole: return r->identity;
    case Qt::DisplayRole: return r->kind == ColumnRow::Kind::card ? r->commit.summary() : r->identity;
    default: return {};
    }
}

Qt::ItemFlags ColumnRowsModel::flags(const QModelIndex& index) const
{
    const ColumnRow* r = row(index.row());
    if (!r)
        return Qt::NoItemFlags;
    // Selection lives in the window's store, never in the view.
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (r->kind == ColumnRow::Kind::card && r->draggable)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

} // namespace kelvo
