#pragma once

#include <QListView>

namespace kelvo {

// A column's commit list. QListView lays every row out again, and so draws the whole list, for
// any change of any row's data; a change its model marks as keeping the rows' heights
// (ColumnRowsModel::KeptHeightRole) draws only the rows that changed.
class ColumnRowsView : public QListView {
    Q_OBJECT

public:
    explicit ColumnRowsView(QWidget* parent = nullptr);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
};

} // namespace kelvo
