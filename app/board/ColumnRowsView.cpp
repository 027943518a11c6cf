#include "app/board/ColumnRowsView.h"

#include "app/board/ColumnRowsModel.h"

namespace kelvo {

ColumnRowsView::ColumnRowsView(QWidget* parent) : QListView(parent) {}

void ColumnRowsView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    if (roles.contains(ColumnRowsModel::KeptHeightRole))
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    else
        QListView::dataChanged(topLeft, bottomRight, roles);
}

} // namespace kelvo
