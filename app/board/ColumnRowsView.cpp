/*
 * A list view that skips the full layout for changes marked as keeping their height, and draws a
 * focus frame over its rows unless a card wears one.
 */
#include "app/board/ColumnRowsView.h"

#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnStyle.h"

#include <QPainter>

namespace kelvo {

ColumnRowsView::ColumnRowsView(QWidget* parent) : QListView(parent) {}

void ColumnRowsView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The base class repaints only the affected area; QListView's own handler would also schedule
    // a layout.
    if (roles.contains(ColumnRowsModel::KeptHeightRole))
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    else
        QListView::dataChanged(topLeft, bottomRight, roles);
}

void ColumnRowsView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // With no callback set, the list draws the frame itself.
    if (!hasFocus() || (cardFramed_ && cardFramed_()))
        return;
    QPainter painter(viewport());
    ColumnStyle::paintFocusFrame(painter, QRectF(viewport()->rect()), palette(), 4);
}

void ColumnRowsView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // The frame is drawn over the rows, wherever it goes.
    viewport()->update();
}

void ColumnRowsView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

} // namespace kelvo
