/*
 * Shows commits as painted cards in a list view and turns mouse input on them into callbacks,
 * opened links, drags and menus. A left press on a card stores its position; a move that goes far
 * enough spends it on a drag, and a release spends it on a link or a selection, so one press never
 * leads to both. The view keeps no selection: clicks go out through onSelect, and signals of the
 * store repaint the viewport. Drops are left to PaintedDropTargets, which gets its rule for a
 * point from dropTargetAt and is reset when the callbacks or the rows change.
 */
#include "app/board/CommitCardList.h"

#include "app/board/BoardColors.h"
#include "app/board/DragSessions.h"
#include "app/viewmodel/SelectionStore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace kelvo {

namespace {

// What a click reports: Ctrl (toggle), Shift (range) and Alt; Meta and keypad flags never.
Qt::KeyboardModifiers reported(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
}

} // namespace

CommitCardList::CommitCardList(SelectionStore* selection, ColumnID column, QString repositoryRoot, QWidget* parent)
    : QListView(parent), selection_(selection), column_(column), model_(new CommitCardListModel(this)),
      delegate_(new CommitCardDelegate(selection, column, this))
{
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Cards differ in height with their labels and files, so every row has to be measured; with
    // uniform sizes the view would take one row's height for all.
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    // The view's built-in dragging stays off because mouseMoveEvent starts drags itself, with the
    // payload from the callbacks.
    setDragEnabled(false);
    viewport()->setBackgroundRole(QPalette::Window);
    drops_ = new PaintedDropTargets(viewport(), std::move(repositoryRoot),
                                    [this](const QPoint& position) { return dropTargetAt(position); });
    connect(drops_, &PaintedDropTargets::targetedChanged, viewport(), qOverload<>(&QWidget::update));
    // The store may be null: the list then shows and reports cards as usual, but has no selection
    // changes to repaint for.
    if (selection_) {
        connect(selection_, &SelectionStore::selectedCommitIDsChanged, viewport(), qOverload<>(&QWidget::update));
        connect(selection_, &SelectionStore::selectionColumnChanged, viewport(), qOverload<>(&QWidget::update));
    }
    // A row's rules are made from its item: rebuild them when the rows change.
    connect(model_, &QAbstractItemModel::modelReset, drops_, &PaintedDropTargets::reset);
    connect(model_, &QAbstractItemModel::dataChanged, drops_, &PaintedDropTargets::reset);
}

void CommitCardList::setCallbacks(Callbacks callbacks)
{
    callbacks_ = std::move(callbacks);
    // Rules made earlier can hold the old callbacks, such as onDropCommit, so they are discarded
    // and made again from the new ones.
    drops_->reset();
}

void CommitCardList::setRepositoryRoot(const QString& root)
{
    drops_->setRepositoryRoot(root);
}

std::optional<CommitCardItem> CommitCardList::itemAt(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return std::nullopt;
    return index.data(CommitCardDelegate::ItemRole).value<CommitCardItem>();
}

// Gives the key and the rule factory for the spot under a point. The key starts with the commit ID
// over a card and with an empty string over the free area, which is how targetedCommitID tells the
// two apart; its second part is -1 in both cases.
std::optional<PaintedDropTargets::Target> CommitCardList::dropTargetAt(const QPoint& position)
{
    const std::optional<CommitCardItem> item = itemAt(position);
    if (!item) {
        // The free area brings its own rule, outline included.
        if (!callbacks_.listAreaDropDelegate)
            return std::nullopt;
        return PaintedDropTargets::Target{{QString(), -1}, [area = callbacks_.listAreaDropDelegate](auto) { return area; }};
    }
    const CommitCardItem card = *item;
    // The card is captured by value, so the rule does not depend on the row still being in the
    // model. The callbacks are read through this when the rule is made, not when the target is
    // found.
    return PaintedDropTargets::Target{{card.commit.commitID, -1}, [this, card](std::function<void(bool)> setTargeted) {
        if (callbacks_.rowDropDelegate)
            return callbacks_.rowDropDelegate(card, std::move(setTargeted));
        return std::shared_ptr<DropDelegate>(std::make_shared<CommitDropDelegate>(
            CommitDropDelegate::commitRow(card.commit.commitID, callbacks_.onDropCommit, std::move(setTargeted))));
    }};
}

std::optional<QString> CommitCardList::targetedCommitID() const
{
    const std::optional<PaintedDropTargets::Key>& key = drops_->targeted();
    if (!key || key->first.isEmpty())
        return std::nullopt;
    return key->first;
}

void CommitCardList::select(const CommitCardItem& item, Qt::KeyboardModifiers modifiers)
{
    if (callbacks_.onSelect)
        callbacks_.onSelect(item, reported(modifiers));
}

void CommitCardList::mousePressEvent(QMouseEvent* event)
{
    // A click selects on release, once it is clear that no drag started: pressing on a card of a
    // multiple selection and dragging must carry the whole selection.
    if (event->button() != Qt::LeftButton || !itemAt(event->position().toPoint())) {
        // An ignored press is offered to the parent widget, and no position is stored, so the
        // matching release does nothing here.
        event->ignore();
        return;
    }
    pressPosition_ = event->position().toPoint();
    event->accept();
}

void CommitCardList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const std::optional<CommitCardItem> item = itemAt(event->position().toPoint());
    if (!item || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The first click has already selected on its release. Clearing the press keeps the release
    // that ends the double click from reporting the card a third time.
    pressPosition_.reset();
    select(*item, event->modifiers());
    if (selection_)
        selection_->showDiff();
    event->accept();
}

void CommitCardList::mouseMoveEvent(QMouseEvent* event)
{
    // Without a dragPayload callback the press stays stored, so a release on the same row still
    // counts as a click after any movement.
    if (!pressPosition_ || !(event->buttons() & Qt::LeftButton) || !callbacks_.dragPayload)
        return;
    // The distance is the sum of both axes. With a start distance of 10, a move of 6 across and 3
    // down (9) still waits, while 6 across and 4 down (10) starts the drag.
    if ((event->position().toPoint() - *pressPosition_).manhattanLength() < QApplication::startDragDistance())
        return;
    // The card under the press is the one dragged, even if the pointer has moved onto another by
    // now. Clearing the press makes the drag start once and keeps a later release from being taken
    // as a click.
    const QModelIndex index = indexAt(*pressPosition_);
    pressPosition_.reset();
    if (!index.isValid())
        return;
    startDrag(index.data(CommitCardDelegate::ItemRole).value<CommitCardItem>(), index);
}

void CommitCardList::mouseReleaseEvent(QMouseEvent* event)
{
    // The press is taken before the button is checked, so releasing any button ends it.
    const std::optional<QPoint> pressed = std::exchange(pressPosition_, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    const QModelIndex index = indexAt(*pressed);
    const QPoint released = event->position().toPoint();
    // Press and release must hit the same row: pressing one card and letting go on its neighbour
    // selects neither.
    if (index.isValid() && index == indexAt(released)) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // initViewItemOption fills in the font and palette but not the row's place, and linkAt
        // needs that to relate the view position to the card's text.
        option.rect = visualRect(index);
        const std::optional<CommitLinkMatch> link = delegate_->linkAt(option, index, released);
        // A link opens only if the press and the release hit the same one. Pressing on plain text
        // and releasing on a link selects the card instead.
        if (link && delegate_->linkAt(option, index, *pressed) == link)
            openLink(*link);
        else
            select(index.data(CommitCardDelegate::ItemRole).value<CommitCardItem>(), event->modifiers());
    }
    event->accept();
}

void CommitCardList::openLink(const CommitLinkMatch& link)
{
    if (linkOpener_) {
        linkOpener_(link);
        return;
    }
    PaintedCommitLinks::openWebLink(link);
}

void CommitCardList::startDrag(const CommitCardItem& item, const QModelIndex& index)
{
    // The payload is asked for now, at the start: a selection changed before the drag counts, one
    // changed during it does not.
    QMimeData* mime = CommitDragSession::begin(callbacks_.dragPayload(item), drops_->repositoryRoot());
    if (dragRunner_) {
        dragRunner_(mime);
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QRect rect = visualRect(index);
    drag->setPixmap(viewport()->grab(rect));
    // The hot spot is the pointer's offset within the card, so the picture stays where it was
    // grabbed: a pointer 40 right of and 12 below the card's corner gives (40, 12).
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void CommitCardList::contextMenuEvent(QContextMenuEvent* event)
{
    const std::optional<CommitCardItem> item = itemAt(event->pos());
    if (!item)
        return;
    // Either key is enough; commitCardMenu gets it together with the immutable flag and decides
    // which entries result.
    const bool overrideHeld = event->modifiers().testAnyFlags(Qt::AltModifier | Qt::ControlModifier);
    const auto entries = commitCardMenu(callbacks_.menu, item->commit.immutable, overrideHeld);
    if (entries.isEmpty())
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns while the menu is still open, so the handler keeps its own copies of the
    // callback and the card. The list may change before an entry is chosen.
    const auto onCommand = callbacks_.onMenuCommand;
    const CommitCardItem chosen = *item;
    menus::populate<CommitCardCommand>(menu, entries, [onCommand, chosen](const CommitCardCommand& command) {
        if (onCommand)
            onCommand(chosen, command);
    });
    // The menu deletes itself on closing, and the QPointer then becomes null by itself.
    openMenu_ = menu;
    menu->popup(event->globalPos());
    event->accept();
}

void CommitCardList::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // The outline comes after the base class has painted, or the cards would cover it. Over the
    // free area there is no targeted commit, so nothing is added here.
    const std::optional<QString> targeted = targetedCommitID();
    if (!targeted)
        return;
    const QList<CommitCardItem>& items = model_->items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].commit.commitID == *targeted) {
            QPainter painter(viewport());
            PaintedDropTargets::paintOutline(&painter, visualRect(model_->index(int(i))), PaintedDropTargets::rowRadius,
                                             palette());
            return;
        }
    }
}

} // namespace kelvo
