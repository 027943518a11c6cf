#include "app/window/BoardView.h"

#include "app/board/BoardColors.h"
#include "app/board/FocusFrame.h"

#include "ZUVer/persistence/Preferences.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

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
    boardColors::showReadable(empty_, QPalette::PlaceholderText);
    boardColors::showReadable(loading_, QPalette::PlaceholderText);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("board"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The arrow keys belong to the columns: a scroll area with the keyboard would take them to
    // scroll, and a click anywhere on the board would hand it the keyboard.
    scroll_->setFocusPolicy(Qt::NoFocus);
    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("boardRow"));
    scroll_->setWidget(row_);
    row_->installEventFilter(this);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { followView(); });

    stack_->addWidget(loading_);
    stack_->addWidget(empty_);
    stack_->addWidget(scroll_);
    showContent(BoardContent::loading);
    // Along the board's edge, in the padding outside the columns.
    focusFrame_ = new FocusFrame(this, 0, 6);
}

void BoardView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    focusFrame_->follow(this);
}

void BoardView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    focusFrame_->follow(nullptr);
}

void BoardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (hasFocus())
        focusFrame_->follow(this);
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

namespace {

// The lanes: a board has as many as it has bookmarks, so they may be places instead of widgets.
bool isLane(const BoardSlot& slot)
{
    return slot.as<BoardSlot::BookmarkColumn>() || slot.as<BoardSlot::OneOff>()
           || slot.as<BoardSlot::WorkingCopyStack>();
}

} // namespace

QSet<QString> BoardView::setSlots(const QList<BoardSlot>& placed)
{
    // The slots of the board before go on a worker: on a board of thousands of lanes, freeing
    // their bookmarks costs the window more than anything else of an update.
    QThreadPool::globalInstance()->start([earlier = std::exchange(placed_, placed)] {});
    madeNow_.clear();
    // The same lanes in the same order (one bookmark's content changed): every column keeps its
    // place and width, and only the slots a column is made from are new.
    const bool sameLanes = qsizetype(columns_.size()) == placed.size()
        && std::equal(columns_.begin(), columns_.end(), placed.begin(),
                      [](const Placed& column, const BoardSlot& slot) { return slot.hasID(column.id); });
    if (sameLanes) {
        for (size_t i = 0; i < columns_.size(); ++i)
            columns_[i].at = qsizetype(i);
        return {};
    }
    QHash<QString, Placed> before;
    before.reserve(qsizetype(columns_.size()));
    for (Placed& column : columns_)
        before.insert(column.id, std::move(column));
    columns_.clear();
    indexOf_.clear();
    indexOf_.reserve(placed.size());
    // Read once for all the lanes new to the board, not once per lane.
    const QJsonObject storedWidths = builder_.preferences ? builder_.preferences->values() : QJsonObject();
    for (qsizetype at = 0; at < placed.size(); ++at) {
        const BoardSlot& slot = placed[at];
        const QString id = slot.id();
        if (indexOf_.contains(id))
            continue;
        Placed column{id, at};
        if (auto it = before.find(id); it != before.end()) {
            // A slot that stays keeps its column or its place, and the width the row gave it.
            column.frame = it->frame;
            column.content = it->content;
            column.width = it->width;
            column.deferrable = it->deferrable;
            before.erase(it);
        } else {
            const std::optional<ColumnWidthSpec> spec =
                builder_.widthSpec ? builder_.widthSpec(slot) : std::nullopt;
            column.deferrable = spec && isLane(slot);
            if (column.deferrable) {
                const double stored = builder_.preferences ? spec->storedWidth(storedWidths) : spec->defaultWidth;
                column.width = int(std::lround(stored)) + int(ColumnWidthSpec::gutterWidth);
            }
        }
        indexOf_.insert(id, columns_.size());
        columns_.push_back(std::move(column));
    }
    for (const Placed& column : std::as_const(before))
        if (column.frame)
            column.frame->deleteLater();
    // Columns that are never places are made at once; lanes when they are near the view.
    for (Placed& column : columns_)
        if (!column.frame && !column.deferrable)
            make(column);
    layRow();
    followView();
    return std::exchange(madeNow_, {});
}

void BoardView::make(Placed& column)
{
    const BoardSlot& slot = placed_[column.at];
    column.content = builder_.make ? builder_.make(slot) : new QWidget;
    column.content->setObjectName(column.id);
    column.frame = column.content;
    if (builder_.widthSpec)
        if (const std::optional<ColumnWidthSpec> spec = builder_.widthSpec(slot))
            column.frame = new ResizableColumn(column.content, *spec, builder_.preferences);
    column.frame->setParent(row_);
    madeNow_.insert(column.id);
    column.width = column.frame->sizeHint().width();
    placeFrame(column);
    column.frame->show();
}

void BoardView::release(Placed& column)
{
    column.frame->hide();
    column.frame->deleteLater();
    column.frame = nullptr;
    column.content = nullptr;
}

int BoardView::margin() const
{
    return std::max(scroll_->viewport()->width(), minimumMargin);
}

void BoardView::placeFrame(const Placed& column)
{
    column.frame->setGeometry(padding + column.left, padding, column.width, std::max(0, row_->height() - 2 * padding));
}

void BoardView::layRow()
{
    if (laying_)
        return;
    laying_ = true;
    int left = 0;
    for (Placed& column : columns_) {
        if (column.frame)
            column.width = column.frame->sizeHint().width();
        column.left = left;
        left += column.width;
    }
    for (const Placed& column : columns_)
        if (column.frame)
            placeFrame(column);
    // The scroll area sizes the row from its minimum: the row grows at once, and its scroll bar
    // with it, so that a column can be scrolled to right after it was placed.
    row_->setMinimumWidth(left + 2 * padding);
    laying_ = false;
}

void BoardView::followView()
{
    if (columns_.empty() || laying_ || following_)
        return;
    following_ = true;
    const int viewLeft = scroll_->horizontalScrollBar()->value() - padding;
    const int viewRight = viewLeft + scroll_->viewport()->width();
    const int near = margin();
    bool changed = false;
    QWidget* focus = QApplication::focusWidget();
    for (Placed& column : columns_) {
        if (!column.deferrable)
            continue;
        const int left = column.left;
        const int right = column.left + column.width;
        if (!column.frame) {
            if (right >= viewLeft - near && left <= viewRight + near) {
                make(column);
                changed = true;
            }
            continue;
        }
        if (right >= viewLeft - 2 * near && left <= viewRight + 2 * near)
            continue;
        if (focus && column.frame->isAncestorOf(focus))
            continue;
        if (builder_.holdsState && builder_.holdsState(column.content))
            continue;
        release(column);
    }
    following_ = false;
    // A made column may be wider or narrower than the place it had.
    if (changed)
        layRow();
}

const BoardView::Placed* BoardView::placed(const QString& slotID) const
{
    const auto it = indexOf_.constFind(slotID);
    return it == indexOf_.cend() ? nullptr : &columns_[*it];
}

QStringList BoardView::slotIDs() const
{
    QStringList ids;
    for (const BoardSlot& slot : placed_)
        ids.append(slot.id());
    return ids;
}

QList<BoardView::MadeColumn> BoardView::madeColumns() const
{
    QList<MadeColumn> made;
    for (const Placed& column : columns_)
        if (column.content)
            made.append(MadeColumn{column.id, column.at, column.content});
    return made;
}

QWidget* BoardView::column(const QString& slotID) const
{
    const Placed* column = placed(slotID);
    return column ? column->content : nullptr;
}

QWidget* BoardView::frame(const QString& slotID) const
{
    const Placed* column = placed(slotID);
    return column ? column->frame : nullptr;
}

QRect BoardView::columnRect(const QString& slotID) const
{
    const Placed* column = placed(slotID);
    if (!column)
        return {};
    return QRect(padding + column->left, padding, column->width, std::max(0, row_->height() - 2 * padding));
}

QWidget* BoardView::revealColumn(const QString& slotID)
{
    const QRect rect = columnRect(slotID);
    if (rect.isNull())
        return nullptr;
    const int half = rect.width() / 2;
    scroll_->ensureVisible(rect.center().x(), 0, half + padding, 0);
    // The scroll bar may not have moved (the column was in view already).
    followView();
    return column(slotID);
}

bool BoardView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == row_ && event->type() == QEvent::LayoutRequest) {
        // A column's width changed (a resize drag, a width set in another window).
        layRow();
        return true;
    }
    // The row's own sizing (layRow) places its columns and is followed by followView itself.
    if (watched == row_ && event->type() == QEvent::Resize && !laying_) {
        for (const Placed& column : columns_)
            if (column.frame)
                placeFrame(column);
        followView();
    }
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
