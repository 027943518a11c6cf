/*
 * Shows one lane of the board and turns presses on it into calls on the shared SelectionStore.
 * Data comes in through setContent, which keeps a copy in content_ and passes parts of it to the
 * labels, the delegate and the list model. Presses go the other way: a row or the header calls the
 * store, and the store's change signals bring the repaint. Press handling and painting read
 * content_, so it has to stay in step with the model's rows.
 */
#include "app/window/LaneColumn.h"

#include "app/board/CommitCardDelegate.h"
#include "app/board/CommitCardListModel.h"
#include "app/viewmodel/SelectionStore.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kelvo {

// The store is neither owned nor checked for null, so it must be there for as long as the column
// is.
LaneColumn::LaneColumn(SelectionStore* selection, QWidget* parent)
    : QFrame(parent)
    , selection_(selection)
{
    setFixedWidth(columnWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    list_ = new QListView(this);
    // The window's selection is the one selection: the cards paint it, the list keeps none of its own.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model_ = new CommitCardListModel(this);
    delegate_ = new CommitCardDelegate(selection_, content_.column, this);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
    layout->addWidget(list_, 1);

    connect(list_, &QListView::pressed, this, [this](const QModelIndex& index) {
        // Rows follow the order of content_.commits, so the row number doubles as the index into
        // it.
        if (!index.isValid() || index.row() >= content_.commits.size())
            return;
        selection_->selectCommit(content_.commits[index.row()].changeID, content_.column, visibleChangeIDs(),
                                 QApplication::keyboardModifiers());
    });
    connect(selection_, &SelectionStore::selectedCommitIDsChanged, list_->viewport(), qOverload<>(&QWidget::update));
    // The frame's colour and width depend on the selected column, so the column itself is
    // repainted here and not just the cards.
    connect(selection_, &SelectionStore::selectionColumnChanged, this, [this] {
        list_->viewport()->update();
        update();
    });
}

void LaneColumn::setContent(const Content& content)
{
    if (content == content_)
        return;
    // Compared before content_ is overwritten, since afterwards the two lists would be equal.
    const bool commitsChanged = content.commits != content_.commits;
    content_ = content;
    title_->setText(content.title);
    subtitle_->setText(content.subtitle);
    subtitle_->setVisible(!content.subtitle.isEmpty());
    setAccessibleName(content.title);
    delegate_->setColumnID(content.column);
    if (commitsChanged) {
        QList<CommitCardItem> items;
        items.reserve(content.commits.size());
        for (const JJCommit& commit : content.commits) {
            CommitCardItem item;
            item.commit = commit;
            // The header names the column's own bookmark already.
            if (content.bookmarkName)
                item.representedBookmarkNames = {*content.bookmarkName};
            items.append(item);
        }
        model_->setItems(items);
    }
    // Repaints even when the model was left alone, because the delegate's column may be what
    // changed.
    list_->viewport()->update();
}

QString LaneColumn::title() const
{
    return content_.title;
}

// Covers every commit of the lane in row order, including rows scrolled out of view.
QStringList LaneColumn::visibleChangeIDs() const
{
    QStringList ids;
    for (const JJCommit& commit : content_.commits)
        ids.append(commit.changeID);
    return ids;
}

void LaneColumn::selectLane()
{
    selection_->selectBookmark(content_.bookmarkName, content_.column, visibleChangeIDs());
}

void LaneColumn::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        selectLane();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void LaneColumn::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = selection_->selectionColumn() == content_.column;
    const QPalette& pal = palette();
    painter.setBrush(pal.color(QPalette::Base));
    painter.setPen(QPen(selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), selected ? 2 : 1));
    // A pen is centred on its path, so the 2-pixel one reaches 1 pixel outwards; the inset of 1
    // keeps it from being clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    QFrame::paintEvent(event);
}

} // namespace kelvo
