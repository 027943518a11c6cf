#include "app/window/BoardView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvo {

BoardView::BoardView(Builder builder, QWidget* parent)
    : QWidget(parent)
    , builder_(std::move(builder))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    loading_ = new QLabel(loadingText, this);
    loading_->setAlignment(Qt::AlignCenter);
    empty_ = new QLabel(emptyText, this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    loading_->setForegroundRole(QPalette::PlaceholderText);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("board"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("boardRow"));
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(padding, padding, padding, padding);
    rowLayout_->setSpacing(0);
    rowLayout_->addStretch(1);
    scroll_->setWidget(row_);
    row_->installEventFilter(this);

    stack_->addWidget(loading_);
    stack_->addWidget(empty_);
    stack_->addWidget(scroll_);
    showContent(BoardContent::loading);
}

void BoardView::showContent(BoardContent content)
{
    content_ = content;
    switch (content) {
    case BoardContent::loading:
        stack_->setCurrentWidget(loading_);
        break;
    case BoardContent::empty:
        stack_->setCurrentWidget(empty_);
        break;
    case BoardContent::board:
        stack_->setCurrentWidget(scroll_);
        break;
    }
}

QSet<QString> BoardView::setSlots(const QList<BoardSlot>& placed)
{
    QSet<QString> made;
    if (placed == placed_)
        return made;
    const QStringList before = slotIDs();
    placed_ = placed;
    std::map<QString, Placed> kept;
    QStringList order;
    for (const BoardSlot& slot : placed) {
        const QString id = slot.id();
        if (kept.contains(id))
            continue;
        order.append(id);
        auto it = columns_.find(id);
        Placed column;
        if (it != columns_.end()) {
            column = it->second;
            columns_.erase(it);
        } else {
            column.content = builder_.make ? builder_.make(slot) : new QWidget;
            column.content->setObjectName(id);
            column.frame = column.content;
            if (builder_.widthSpec)
                if (const std::optional<ColumnWidthSpec> spec = builder_.widthSpec(slot))
                    column.frame = new ResizableColumn(column.content, *spec, builder_.preferences);
            column.frame->setParent(row_);
            made.insert(id);
        }
        kept.emplace(id, column);
    }
    for (auto& [id, column] : columns_)
        column.frame->deleteLater();
    columns_ = std::move(kept);

    // A new read mostly changes what columns show, not which columns there are: the row is laid
    // out again only when its order changed, since that lays out every column of the board.
    if (order == before && made.isEmpty())
        return made;
    // Moving a widget inside the layout keeps it alive.
    while (rowLayout_->count() > 0)
        delete rowLayout_->takeAt(0);
    for (const QString& id : order) {
        QWidget* frame = columns_.at(id).frame;
        rowLayout_->addWidget(frame, 0, Qt::Alignment());
        frame->show();
    }
    rowLayout_->addStretch(1);
    return made;
}

QStringList BoardView::slotIDs() const
{
    QStringList ids;
    for (const BoardSlot& slot : placed_)
        ids.append(slot.id());
    return ids;
}

QWidget* BoardView::column(const QString& slotID) const
{
    const auto it = columns_.find(slotID);
    return it == columns_.end() ? nullptr : it->second.content;
}

QWidget* BoardView::frame(const QString& slotID) const
{
    const auto it = columns_.find(slotID);
    return it == columns_.end() ? nullptr : it->second.frame;
}

bool BoardView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == row_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && builder_.backgroundClicked) {
            builder_.backgroundClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kelvo
