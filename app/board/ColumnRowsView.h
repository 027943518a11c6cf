#pragma once

#include <QListView>

#include <functional>

namespace kelvo {

// A column's commit list. QListView lays every row out again, and so draws the whole list, for
// any change of any row's data; a change its model marks as keeping the rows' heights
// (ColumnRowsModel::KeptHeightRole) draws only the rows that changed.
class ColumnRowsView : public QListView {
    Q_OBJECT

public:
    explicit ColumnRowsView(QWidget* parent = nullptr);

    // Whether one of the cards wears the focus frame itself while the list has the keyboard;
    // otherwise the list draws it around the whole of its area.
    void setCardFramed(std::function<bool()> cardFramed) { cardFramed_ = std::move(cardFramed); }

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<bool()> cardFramed_;
};

} // namespace kelvo
