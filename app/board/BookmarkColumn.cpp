/*
 * Shows one lane of the board as a framed column, a header of widgets above a painted list of
 * rows, and turns clicks, keys, menus and drops into calls of the callbacks its inputs carry.
 * Inputs enter through setInputs; apply() then refreshes the delegate's context, the rows and the
 * header, though rows and header wait until the column is first seen or needed. While a name is
 * being edited, new inputs are parked in pending_ and taken by applyPending once the edit closes.
 * Rows are painted, not widgets, so the pointer is resolved by hit tests, and a press leaves state
 * that the following move or release uses up.
 */
#include "app/board/BookmarkColumn.h"
#include "app/board/FocusFrame.h"
#include "app/board/BoardColors.h"
#include "app/shell/PlainText.h"

#include "app/board/ColumnRowDelegate.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnRowsView.h"
#include "app/board/ColumnSelection.h"
#include "app/board/ColumnSelectionChrome.h"
#include "app/board/ColumnStyle.h"
#include "app/board/ColumnTexts.h"
#include "app/board/CommitCardDelegate.h"
#include "app/board/DragSessions.h"
#include "app/board/DropRules.h"
#include "app/board/DropTarget.h"
#include "app/board/ReadableDimEffect.h"
#include "app/board/RoutingRulesStrip.h"
#include "app/links/PaintedCommitLinks.h"
#include "app/viewmodel/SelectionStore.h"

#include "ZUVer/perf/Bench.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace kelvo {

// Builds what outlives a snapshot: list, model, delegate, drop targets and focus frame. The
// closures handed out here capture this and read inputs_ when they run, so later inputs need no
// rewiring. The rows and the header are not made here; they come with materialize().
BookmarkColumn::BookmarkColumn(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("bookmarkColumn"));
    setMinimumWidth(minWidth);
    setMaximumWidth(maxWidth);
    resize(defaultWidth, 480);
    setAcceptDrops(true);
    layout_ = new QVBoxLayout(this);
    // Room for the outline, which the column draws under its children.
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(0);

    list_ = new ColumnRowsView(this);
    list_->setObjectName(QStringLiteral("commitList"));
    list_->setFrameShape(QFrame::NoFrame);
    // The selection is held by the SelectionStore, together with the column it belongs to. A
    // selection of the view's own would be a second state to keep in step with it.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSpacing(0);
    // Without tracking, move events arrive only while a button is down, and updateHoverCursor
    // could not show the open hand over a card that can be dragged.
    list_->setMouseTracking(true);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = list_->palette();
    // The list paints no ground of its own, so the fill and the tint for an immutable top commit,
    // both drawn in paintEvent, show through between the rows.
    pal.setColor(QPalette::Base, Qt::transparent);
    list_->setPalette(pal);
    list_->viewport()->setAutoFillBackground(false);
    model_ = new ColumnRowsModel(this);
    delegate_ = new ColumnRowDelegate(this);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // Both are watched because a scroll area splits its events: keys reach the list itself, while
    // mouse, context menu and tooltip events reach its viewport. eventFilter tells the two apart
    // by the watched object.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    // Rows and chips take board drags by the board's rules; texts and bookmarks over the list go on
    // to the column.
    drops_ = new PaintedDropTargets(list_->viewport(), repositoryRoot_,
                                    [this](const QPoint& pos) -> std::optional<PaintedDropTargets::Target> {
        std::optional<PaintedDropTargets::Target> target = dropTargetAt(pos);
        if (target) {
            // The target's own maker is moved out and called from inside a new one, so the rules
            // of whatever lies under the pointer gain the column's rules for bookmarks. It is
            // captured by value because the local target is gone by the time the maker runs.
            PaintedDropTargets::Make rowRules = std::move(target->make);
            target->make = [this, rowRules](std::function<void(bool)> targeted) {
                return withBookmarkDrop(rowRules(std::move(targeted)));
            };
        }
        return target;
    });
    // The highlight can be in two places: on a row, which the viewport paints from the delegate's
    // context, or around the whole column for the free area, which paintEvent draws. Hence the
    // context is refreshed first and both surfaces are repainted.
    connect(drops_, &PaintedDropTargets::targetedChanged, this, [this] {
        updateDelegateContext();
        list_->viewport()->update();
        update();
    });
    layout_->addWidget(list_, 1);
    // Answers true only if the selection belongs to this column, is not empty, and its first
    // change has a card row here. A selected change that has lost its card in a newer snapshot
    // gives false. The question is answered afresh from the store and the model each time it is
    // asked.
    static_cast<ColumnRowsView*>(list_)->setCardFramed([this] {
        const SelectionStore* store = inputs_.selection;
        if (!store || store->selectionColumn() != inputs_.columnIdentity() || store->selectedCommitIDs().isEmpty())
            return false;
        const QString& first = store->selectedCommitIDs().first();
        for (int i = 0; i < model_->rowCount(); ++i)
            if (const ColumnRow* row = model_->row(i); row->kind == ColumnRow::Kind::card && row->commit.changeID == first)
                return true;
        return false;
    });
    // A flat tool button's own focus hint is too faint to find, and a check box or a field may sit
    // beside it: the header control that has the keyboard wears the frame drawn over the header.
    focusFrame_ = new FocusFrame(this, 3, 5);
    // The signal fires for the whole application, so changes that touch no child of this column
    // are skipped. Both ends are tested: the new widget makes the frame appear, the old one makes
    // it go when focus leaves for another column.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if ((old && isAncestorOf(old)) || (now && isAncestorOf(now)))
            refreshFocusFrame();
    });
    model_->setFilesLoader([this](const JJCommit& commit, std::function<void(const QList<ChangedFile>&)> done) {
        if (!inputs_.onLoadCommitFiles) {
            done({});
            return;
        }
        // A read still running is not "valid" yet (QFuture says so only once it has started): an
        // empty, cancelled future is the one that brings nothing.
        QFuture<QList<ChangedFile>> future = inputs_.onLoadCommitFiles(commit);
        if (future.isCanceled()) {
            done({});
            return;
        }
        // The column is the context object of both continuations, so they run in its thread and
        // may touch widgets. A cancelled read answers with an empty list, as a missing handler
        // does above, so the one who asked gets an answer in these cases too.
        future.then(this, [done](const QList<ChangedFile>& files) { done(files); }).onCanceled(this, [done] {
            done({});
        });
    });
}

BookmarkColumn::~BookmarkColumn()
{
    // QWidget's destructor hands the keyboard on when a child of this column has it, and the focus
    // signal would reach this column's members after they are gone.
    disconnect(focusWatch_);
}

// While this is true the fields must survive: setInputs parks what arrives and changeEvent leaves
// the header alone, since a rebuild would take the field and its draft away. The routes strip
// counts only while something is being typed in it.
bool BookmarkColumn::isEditing() const
{
    return nameEdit_.isOpen() || tipEdit_.isOpen() || (routes_ && routes_->isTyping());
}

// The root is held twice: here for drags that start in the column and drops on the column itself,
// and in drops_ for drops on the list. The two must change together, or the same payload would be
// read against different repositories.
void BookmarkColumn::setRepositoryRoot(const QString& root)
{
    repositoryRoot_ = root;
    drops_->setRepositoryRoot(root);
}

namespace {

// New inputs usually arrive from inside one of the old callbacks: a click selects, the selection
// refreshes the board, the board hands the column new inputs. The running callback and what it
// captured (the names and commits it goes on to read) must outlive that call, so the old inputs
// go only once control is back in the event loop.
void retireUntilIdle(BookmarkColumnInputs&& old, QObject* column)
{
    // The empty lambda exists only to own the old inputs; they are released when the one-shot
    // timer is done with it. With the column as context, a column destroyed earlier takes the
    // pending call with it.
    auto retired = std::make_shared<BookmarkColumnInputs>(std::move(old));
    QTimer::singleShot(0, column, [retired] {});
}

} // namespace

// Returns true only when the inputs were applied at once. Equal inputs just swap the callbacks,
// and inputs that arrive during an edit are parked, each replacing the one before, so that only
// the newest is shown afterwards.
bool BookmarkColumn::setInputs(const BookmarkColumnInputs& inputs)
{
    // The shortcut must not be taken while something is parked. Say A is shown, B is parked and A
    // arrives again: the shortcut would leave B waiting, and applyPending would later show it over
    // the newer A. Falling through parks A in its place, or applies it and clears pending_.
    if (built_ && inputs == inputs_ && !pending_) {
        // Nothing shown changes; the new callbacks are taken over, since every control reads
        // them from the inputs when it acts (the drop rules are built again: whether a drop is
        // taken at all follows which callbacks are given).
        retireUntilIdle(std::move(inputs_), this);
        inputs_ = inputs;
        drops_->reset();
        return false;
    }
    if (built_ && isEditing()) {
        pending_ = inputs;
        return false;
    }
    pending_.reset();
    // The header is compared before inputs_ is moved away on the next step. The flag is only ever
    // raised here, since a column not yet seen may take several snapshots before it builds a
    // header, and a difference found in an earlier one must not be forgotten by a later, equal
    // one.
    headerStale_ = headerStale_ || !inputs_.sameHeader(inputs);
    retireUntilIdle(std::move(inputs_), this);
    inputs_ = inputs;
    apply();
    return true;
}

void BookmarkColumn::applyPending()
{
    if (!pending_ || isEditing())
        return;
    // The parked inputs are moved to a local and pending_ is emptied before setInputs runs.
    // setInputs clears pending_ itself, so a reference into it would be left dangling, and its
    // shortcut for equal inputs works only with nothing parked.
    BookmarkColumnInputs next = std::move(*pending_);
    pending_.reset();
    setInputs(next);
}

// Brings everything but the rows up to date first, then the rows if the column has been
// materialized. A column out of view thus costs no row building per snapshot. The steps depend on
// their order: the delegate's context and the card delegate's column ID must be current before
// rows are measured and compared in showRows.
void BookmarkColumn::apply()
{
    Bench::tickBody(QStringLiteral("BookmarkColumn"));
    ++rebuilds_;
    // built_ is still false only on the first call, which keeps this to one set of connections.
    // Connecting on every snapshot would repaint the column several times for each change of the
    // selection.
    if (!built_ && inputs_.selection) {
        SelectionStore* store = inputs_.selection;
        const auto repaint = [this] {
            update();
            list_->viewport()->update();
        };
        connect(store, &SelectionStore::selectedBookmarkNameChanged, this, repaint);
        connect(store, &SelectionStore::selectedCommitIDsChanged, this, repaint);
        connect(store, &SelectionStore::selectionColumnChanged, this, repaint);
    }
    built_ = true;
    if (!cards_) {
        cards_ = new CommitCardDelegate(inputs_.selection, inputs_.columnIdentity(), this);
        delegate_->setCardDelegate(cards_);
    }
    // loadMoreAt_ holds the number of ancestors at the moment more were asked for, and a different
    // number means the answer has come. Asked at 20, a snapshot with 20 keeps the request pending,
    // and one with 40 clears it so that the row can be pressed again. Collapsing the column drops
    // the request as well.
    if (loadMoreAt_ && inputs_.ancestorCommits.size() != *loadMoreAt_)
        loadMoreAt_.reset();
    if (!inputs_.isExpanded)
        loadMoreAt_.reset();
    const bool advancing = std::any_of(inputs_.inlineBookmarkTips.begin(), inputs_.inlineBookmarkTips.end(), [](const auto& entry) {
        return std::any_of(entry.second.begin(), entry.second.end(), [](const InlineBookmarkTip& t) { return t.isAdvancing; });
    });
    // The timer is made for the first tip that is advancing and then only started and stopped, so
    // a quiet column has no ticking repaint. Each tick passes a new phase through the delegate's
    // context, which is what the rows are painted from. Starting a running QTimer restarts its
    // interval, which at most delays the next tick.
    if (advancing && !wiggle_) {
        wiggle_ = new QTimer(this);
        wiggle_->setInterval(120);
        connect(wiggle_, &QTimer::timeout, this, [this] {
            ++wigglePhase_;
            updateDelegateContext();
            list_->viewport()->update();
        });
    }
    if (wiggle_) {
        if (advancing)
            wiggle_->start();
        else
            wiggle_->stop();
    }
    // Both values are read before the lines below overwrite them. They are what the rows were last
    // painted with, and the comparison further down decides from them whether the whole column
    // must be painted again.
    const ColumnRowDelegate::Context before = delegate_->context();
    const ColumnID shown = cards_->columnID();
    cards_->setColumnID(inputs_.columnIdentity());
    drops_->reset();
    updateDelegateContext();
    updateDimming();
    // A snapshot that rewrote a card or two leaves the rest of the column as it was: only those
    // rows are drawn again when the rows kept their places and neither the header nor what every
    // row reads of the column changed.
    bool whole = true;
    if (materialized_) {
        // Read before showRows(), which builds a missing header: asked afterwards, header_ would
        // be set and the new header would not count as a change.
        const bool header = !header_ || headerStale_;
        // showRows() stands first in the chain because it does the work. Behind an operand that is
        // already true it would be skipped, and the column would keep its old rows.
        whole = !showRows() || header || !(delegate_->context() == before) || !(shown == inputs_.columnIdentity());
    } else if (isVisible() && !visibleRegion().isEmpty()) {
        materialize();
    }
    if (whole)
        update();
}

// Builds the rows and the header the first time they are needed and does nothing on later calls or
// before the first inputs. Showing and painting lead here, and so do the keyboard menu, focusing
// the list and starting a rename, which need rows or a header even in a column that has not been
// on screen yet.
void BookmarkColumn::materialize()
{
    if (materialized_ || !built_)
        return;
    materialized_ = true;
    showRows();
    update();
}

// Puts the rows of the current inputs into the model and returns true if they were swapped in
// place, in which case apply() may leave the rest of the column unpainted. The first call has
// nothing to replace and sets the rows outright, so it returns false.
bool BookmarkColumn::showRows()
{
    QList<ColumnRow> rows = ColumnRows::build(inputs_);
    bool inPlace = false;
    if (rowsShown_) {
        const QFont font = list_->font();
        // Lets the model compare two cards by the height they take in the list's font. A card that
        // gained a line would push down the rows below it, so it cannot be swapped without a new
        // layout.
        inPlace = model_->replaceRows(std::move(rows), [this, &font](const CommitCardItem& a, const CommitCardItem& b) {
            return cards_->height(a, font) == cards_->height(b, font);
        });
    } else {
        model_->setRows(std::move(rows));
    }
    rowsShown_ = true;
    // A header is dozens of widgets: it is made again only when what it shows changes.
    if (!header_ || headerStale_)
        buildHeader();
    // The list lays its new rows out now instead of when it is next painted: a list that lays out
    // while it paints asks for another paint, and a greyed column renders the whole of itself
    // for every paint, so it would be drawn twice each time its rows change. Rows replaced in their
    // places keep the layout they had.
    if (!inPlace && list_->isVisible())
        list_->doItemsLayout();
    return inPlace;
}

// A column can be shown and still lie wholly outside the scrolled area; its visible region is then
// empty. Such a column stays unbuilt here and is built by its first paint event instead.
void BookmarkColumn::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!materialized_ && !visibleRegion().isEmpty())
        materialize();
}

bool BookmarkColumn::event(QEvent* event)
{
    // A column scrolled into view for the first time is painted once it is whole.
    if (event->type() == QEvent::Paint && !materialized_ && built_)
        materialize();
    return QFrame::event(event);
}

// Gives the delegate a fresh set of what each row reads of the column. It must be called after a
// change to the pending load, the open tip rename, the drop target or the wiggle phase, since the
// delegate sees those only as copies; the inputs are passed as a pointer to the member, whose
// address stays the same.
void BookmarkColumn::updateDelegateContext()
{
    ColumnRowDelegate::Context context;
    context.inputs = &inputs_;
    context.selection = inputs_.selection;
    context.showsFiles = showsFiles_;
    context.loadMorePending = loadMoreAt_.has_value();
    context.renamingTip = tipEdit_.isOpen() ? tipRenameTarget_ : std::nullopt;
    context.dropTarget = drops_->targeted();
    context.wigglePhase = wigglePhase_;
    delegate_->setContext(context);
}

// Sets or removes the effect that greys a lane not at full strength. setGraphicsEffect(nullptr)
// also deletes the old effect. An existing effect is kept, but its colours are set again on each
// call, because changeEvent comes here when the palette changes.
void BookmarkColumn::updateDimming()
{
    if (inputs_.isFullStrength()) {
        if (graphicsEffect())
            setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<ReadableDimEffect*>(graphicsEffect());
    if (!effect) {
        effect = new ReadableDimEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setBackground(palette().color(QPalette::Window));
    effect->setLeastGround(boardColors::leastGround(palette()));
}

void BookmarkColumn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // Half a pixel in on each side puts a pen one pixel wide exactly onto a row of pixels. In a
    // column 300 wide the outline runs from 0.5 to 299.5; on whole numbers antialiasing would
    // smear it over two pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    p.fillPath(shape, pal.color(QPalette::Window));
    const bool immutable = inputs_.isTopCommitImmutable();
    if (immutable)
        p.fillPath(shape, ColumnStyle::withAlpha(ColumnStyle::tone(ColumnTone::secondary, pal), 0.07));

    // The header block's tint, behind the whole block: the accent while the lane is the selected
    // bookmark. The column's rounded shape clips its top corners.
    if (header_) {
        // QRect::bottom() is the last row inside the rectangle, hence the one added. A header at y
        // 2 with height 40 has bottom() 41, so the tint fills rows 0 to 41 and the separator takes
        // row 42.
        const double bottom = header_->geometry().bottom() + 1;
        const QColor tint = inputs_.selection ? selectionChrome::headerFill(*inputs_.selection, inputs_.bookmark.name, pal)
                                              : Qt::transparent;
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, width(), bottom), tint);
        p.restore();
        p.fillRect(QRectF(0, bottom, width(), 1), ColumnStyle::separator(pal));
    }

    QPen outline(ColumnStyle::separator(pal), 1);
    if (immutable)
        outline.setDashPattern({4, 3});
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // Three kinds of drag light up the whole column: files or text over the column, a bookmark
    // over the column or its list, and a drag over the list's free area, which has no row to
    // highlight.
    const bool targeted = isDropTargeted_ || isBookmarkDropTargeted_ || isFreeAreaTargeted();
    const int border = inputs_.selection ? selectionChrome::overlayBorderWidth(*inputs_.selection, inputs_.bookmark.name, targeted)
                                         : (targeted ? 3 : 0);
    if (border > 0) {
        // The pen straddles the line it follows, so the rectangle is drawn in by half the pen's
        // width to keep the border inside the widget. At width 3 the line lies 1.5 in and the
        // stroke covers 0 to 3; without the inset the outer half would be cut off.
        const double w = border;
        p.setPen(QPen(pal.color(QPalette::Highlight), w));
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 8, 8);
    }
}

void BookmarkColumn::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The header's colours come from the palette when it is built.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) && materialized_ && !isEditing())
        buildHeader();
    if (event->type() == QEvent::PaletteChange)
        updateDimming();
}

QList<ColumnMenuEntry> BookmarkColumn::laneMenuEntries()
{
    // The rename entry closes over this, and a builder set in actionList_ takes the place of the
    // default one. The header's context menu and the keyboard menu both draw on this list, so they
    // offer the same entries.
    return ColumnMenus::laneMenu(inputs_, [this] { beginRename(); },
                                 actionList_ ? actionList_ : ColumnMenus::ActionListBuilder(&ColumnMenus::bookmarkActionList));
}

void BookmarkColumn::reportAction(const BookmarkAction& action)
{
    if (inputs_.onContextAction)
        inputs_.onContextAction(action);
}

// Submenus are filled by calling this method again with their children. Qt reads an ampersand in
// an action's text as a mnemonic mark, and titles may be bookmark names, so they go through
// literalActionText first. Only entries that are checked become checkable, so the others show no
// empty box.
void BookmarkColumn::fillMenu(QMenu* menu, const QList<ColumnMenuEntry>& entries)
{
    for (const auto& e : entries) {
        switch (e.kind) {
        case ColumnMenuEntry::Kind::separator: menu->addSeparator(); break;
        case ColumnMenuEntry::Kind::submenu: fillMenu(menu->addMenu(menus::literalActionText(e.title)), e.children); break;
        case ColumnMenuEntry::Kind::action: {
            QAction* a = menu->addAction(menus::literalActionText(e.title));
            a->setEnabled(e.enabled);
            if (e.checked) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            a->setToolTip(plainTooltip(e.help));
            // Copied into the connection, so the action does not depend on the list of entries
            // still being there when it is triggered.
            const auto run = e.run;
            connect(a, &QAction::triggered, this, [run] {
                if (run)
                    run();
            });
            break;
        }
        }
    }
}

void BookmarkColumn::showMenu(const QList<ColumnMenuEntry>& entries, const QPoint& globalPos, bool byKeys)
{
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    if (byKeys)
        menus::activateFirstItemOnShow(&menu);
    fillMenu(&menu, entries);
    menu.setToolTipsVisible(true);
    // exec() runs its own event loop until the menu closes, and new inputs may replace the rows
    // meanwhile. Entries passed in must therefore hold copies or persistent indexes, not pointers
    // to rows.
    menu.exec(globalPos);
}

// --- Commit list ---------------------------------------------------------------------------------

bool BookmarkColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_ && event->type() == QEvent::ContextMenu) {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        showMenu(laneMenuEntries(), request->globalPos(), request->reason() == QContextMenuEvent::Keyboard);
        event->accept();
        return true;
    }
    if (watched == list_ && event->type() == QEvent::KeyPress)
        return handleListKey(static_cast<QKeyEvent*>(event));
    if (watched == list_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: return handleListMouse(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove: {
            auto* move = static_cast<QMouseEvent*>(event);
            const QPoint pos = move->position().toPoint();
            if (dragStart_ && (move->buttons() & Qt::LeftButton)
                && (pos - dragStart_->pos).manhattanLength() >= QApplication::startDragDistance()) {
                // The press has become a drag, so the selection it had put off is dropped.
                // Otherwise a later release could still narrow the selection to the one card that
                // was grabbed.
                pendingSelect_.reset();
                startDrag();
                return true;
            }
            // The reason appears once the pointer has moved as far as a drag would need, so a
            // plain click shows nothing. Once shown it stays with the pointer, even if that comes
            // back to within the distance.
            if (refusedDrag_ && (move->buttons() & Qt::LeftButton)
                && (refusedDrag_->shown || (pos - refusedDrag_->pos).manhattanLength() >= QApplication::startDragDistance())) {
                refusedDrag_->shown = true;
                list_->viewport()->setCursor(Qt::ForbiddenCursor);
                DropTarget::showAtPointer(list_->viewport(), pos, refusedDrag_->reason);
                return false;
            }
            // With the left button held the cursor is left as it is, so that the forbidden cursor
            // of a refused drag is not replaced by a hover cursor.
            if (!(move->buttons() & Qt::LeftButton))
                updateHoverCursor(pos);
            return false;
        }
        case QEvent::Leave:
            list_->viewport()->unsetCursor();
            return false;
        case QEvent::MouseButtonRelease: endRefusedDrag(); return handleListRelease(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonDblClick: return handleListDoubleClick(static_cast<QMouseEvent*>(event));
        case QEvent::ContextMenu: handleListContextMenu(static_cast<QContextMenuEvent*>(event)); return true;
        case QEvent::ToolTip: return handleListToolTip(static_cast<QHelpEvent*>(event));
        default: break;
        }
    }
    // The name field in the header and the field over a chip share this handling; the watched
    // object decides which edit state and which commit method are used. Focus coming back removes
    // the marks of an unsaved draft that an earlier loss of focus put on.
    if (watched == nameField_ || watched == tipField_) {
        auto* field = static_cast<QLineEdit*>(watched);
        InlineEdit& edit = watched == nameField_ ? nameEdit_ : tipEdit_;
        if (event->type() == QEvent::FocusIn) {
            edit.focusGained();
            field->setStyleSheet({});
            field->setToolTip({});
        } else if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Focus taken by another window, a dialog or a popup is not the user leaving the field.
            const bool elsewhere = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
                || !window()->isActiveWindow();
            const QString current = watched == nameField_ ? inputs_.bookmark.name : tipRenameTarget_.value_or(QString());
            const auto result = edit.focusLost(elsewhere ? InlineEdit::FocusLoss::elsewhere
                                                         : InlineEdit::FocusLoss::insideWindow,
                                               current);
            // Two outcomes need work here. An edit that is still unsaved keeps its field, marked
            // in orange with a hint in its tooltip. An edit that focusLost has closed is committed
            // with the result it gave, which may be no name at all.
            if (edit.isUnsaved()) {
                field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; }")
                                         .arg(ColumnStyle::tone(ColumnTone::orange, palette()).name()));
                field->setToolTip(QStringLiteral("Unsaved \u2014 press Return to keep this name, Escape to discard it"));
            } else if (!edit.isOpen()) {
                // The commit is queued because it closes the field, and the field is still in the
                // middle of its own focus-out event. From the event loop it runs when that event
                // has been delivered.
                if (watched == nameField_)
                    QMetaObject::invokeMethod(this, [this, result] { commitRename(result); }, Qt::QueuedConnection);
                else
                    QMetaObject::invokeMethod(this, [this, result] { commitTipRename(result); }, Qt::QueuedConnection);
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Escape closes the edit and commits without a name, which renames nothing but still
            // removes the field and takes parked inputs. Returning true ends the key here, so it
            // does not travel on to keyPressEvent, which has its own use for Escape.
            if (key->key() == Qt::Key_Escape) {
                edit.cancel();
                if (watched == nameField_)
                    commitRename(std::nullopt);
                else
                    commitTipRename(std::nullopt);
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

QList<ColumnMenuEntry> BookmarkColumn::keyboardChipMenuEntries()
{
    return chipMenus(false);
}

// Finds the commit to act on from the selection and passes it to the overload below. It gives an
// empty list unless the selection belongs to this column and its last change is among the listed
// commits; base cards are not looked for here.
QList<ColumnMenuEntry> BookmarkColumn::chipMenus(bool nested)
{
    SelectionStore* store = inputs_.selection;
    if (!store || !model_ || store->selectionColumn() != inputs_.columnIdentity() || store->selectedCommitIDs().isEmpty())
        return {};
    const QString changeID = store->selectedCommitIDs().last();
    const QList<JJCommit> commits = inputs_.listCommits();
    const auto commit = std::find_if(commits.begin(), commits.end(),
                                     [&](const JJCommit& c) { return c.changeID == changeID; });
    if (commit == commits.end())
        return {};
    return chipMenus(*commit, nested);
}

// Collects the menus of the chips on one commit. A commit with a single chip gives that chip's
// entries directly, unless nested asks for a submenu; otherwise each chip with anything to offer
// becomes a submenu under its name. The test counts chips, not menus: of two chips where one
// offers nothing, the other still gets a submenu.
QList<ColumnMenuEntry> BookmarkColumn::chipMenus(const JJCommit& commit, bool nested, bool base)
{
    // The chips of a commit are drawn on the marker row just above its card.
    const QString prefix = base ? QStringLiteral("base:") : QString();
    // The marker row is tried first, then the commit's own row. For a commit with ID abc that
    // means "markers:abc" and then "abc", and for a base card "markers:base:abc" and then
    // "base:abc".
    int index = model_->indexOfIdentity(QStringLiteral("markers:") + prefix + commit.commitID);
    if (index < 0)
        index = model_->indexOfIdentity(prefix + commit.commitID);
    const ColumnRow* row = model_->row(index);
    if (!row || row->tips.isEmpty())
        return {};
    // The rename entry runs from an open menu, by which time rows may have moved or gone. A
    // persistent index follows its row or turns invalid, where a plain one would point to whatever
    // now stands there.
    const QPersistentModelIndex persistent(model_->index(index));
    QList<ColumnMenuEntry> entries;
    for (const InlineBookmarkTip& tip : row->tips) {
        // The chip's buttons first, then what its own menu offers.
        QList<ColumnMenuEntry> menu = ColumnMenus::inlineTipButtonItems(inputs_, tip);
        const QList<ColumnMenuEntry> own =
            ColumnMenus::inlineTipMenu(inputs_, tip, [this, tip, persistent] { beginTipRename(tip, persistent); });
        if (!menu.isEmpty() && !own.isEmpty())
            menu << ColumnMenuEntry::separator();
        menu += own;
        if (menu.isEmpty())
            continue;
        if (row->tips.size() == 1 && !nested)
            return menu;
        ColumnMenuEntry submenu;
        submenu.kind = ColumnMenuEntry::Kind::submenu;
        submenu.title = tip.name;
        submenu.children = menu;
        entries.append(submenu);
    }
    return entries;
}

bool BookmarkColumn::handleListKey(QKeyEvent* event)
{
    // On macOS the arrow keys carry the keypad modifier. Left in, it would make the test for no
    // modifiers fail and Left and Right would not move between columns.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // The platform's keys for a context menu: the menu key, and Shift+F10 where there is none.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        if (!openKeyboardMenu())
            return false;
        event->accept();
        return true;
    }
    // Up and Down walk the commits; Left and Right walk the board.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && mods == Qt::NoModifier) {
        emit neighbourColumnRequested(event->key() == Qt::Key_Right ? 1 : -1);
        event->accept();
        return true;
    }
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down)
        return false;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    SelectionStore* store = inputs_.selection;
    if (!store)
        return false;
    const int delta = event->key() == Qt::Key_Down ? 1 : -1;
    const auto move = ColumnSelection::moveSelection(inputs_, store->selectionColumn(), store->selectedCommitIDs(), delta);
    if (!move.handled) {
        event->ignore();
        return false;
    }
    // The target is an index into one list that has the lane's listed commits first and the base
    // cards after them. With 5 listed, target 4 is the last of them and is looked up by its commit
    // ID, while target 5 is the first base card, whose row carries the "base:" prefix.
    if (move.target) {
        qsizetype listed = 0;
        const JJCommit commit = inputs_.keyCommits(&listed).at(*move.target);
        store->selectCommit(commit.changeID, inputs_.columnIdentity(), inputs_.visibleChangeOrder(), Qt::NoModifier);
        const int row = model_->indexOfIdentity(*move.target < listed ? commit.commitID
                                                                      : QStringLiteral("base:") + commit.commitID);
        if (row >= 0)
            list_->scrollTo(model_->index(row), QAbstractItemView::PositionAtCenter);
    }
    event->accept();
    return true;
}

// Decides what a press means and leaves the state for what follows: dragStart_ for a drag,
// refusedDrag_ for a card that cannot be dragged, pendingSelect_ for a selection put off and
// pressLink_ for a link. A press off the rows, or with another button than left or right, is left
// to the list.
bool BookmarkColumn::handleListMouse(QMouseEvent* event)
{
    const QModelIndex index = list_->indexAt(event->position().toPoint());
    const ColumnRow* row = model_->row(index.row());
    if (!row || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton))
        return false;
    const QPoint pos = event->position().toPoint();
    // hit.item is an index whose meaning depends on the kind: into row->tips for the parts of a
    // tip chip, into row->points for a composition chip. It must be read only after the kind has
    // been checked.
    const auto hit = delegate_->hitTest(*row, list_->visualRect(index), pos, list_->font());
    using H = ColumnRowDelegate::HitKind;
    if (event->button() == Qt::RightButton) {
        // The menu that follows acts on the card under the pointer, so that card becomes the
        // selection first; a card already among the selected keeps the whole selection.
        if (hit.kind == H::card && row->kind == ColumnRow::Kind::card && inputs_.selection) {
            if (row->section != ColumnRow::Section::base)
                list_->setFocus(Qt::MouseFocusReason);
            if (!isSelectedHere(row->commit.changeID))
                selectCard(*row, Qt::NoModifier);
        }
        return true;
    }
    dragStart_.reset();
    pendingSelect_.reset();
    pressLink_.reset();
    if (hit.kind == H::card) {
        // A press on a link is the link's: it neither selects the card nor drags it.
        if (const std::optional<CommitLinkMatch> link = cardLinkAt(index, pos)) {
            pressLink_ = std::pair(row->identity, *link);
            return true;
        }
    }
    const bool draggable = (hit.kind == H::card && row->draggable) || hit.kind == H::bookmarkChip
        || (hit.kind == H::compositionChip && row->points[hit.item].isDraggable);
    endRefusedDrag();
    // The row is remembered by its identity and not by index or pointer, because a snapshot may
    // replace the rows between press and move; startDrag looks it up again. A press that can start
    // no drag on a card keeps the reason instead, and eventFilter shows it only once the pointer
    // has really moved.
    if (draggable)
        dragStart_ = DragStart{pos, row->identity, int(hit.kind), hit.item};
    else if (hit.kind == H::card && row->kind == ColumnRow::Kind::card)
        if (QString reason = ColumnTexts::cardDragRefusal(inputs_, row->commit, row->section == ColumnRow::Section::base);
            !reason.isEmpty())
            refusedDrag_ = RefusedDrag{pos, reason};
    switch (hit.kind) {
    case H::card: {
        if (row->commit.conflict && inputs_.onResolveCommitConflict && cards_) {
            QStyleOptionViewItem option;
            option.rect = list_->visualRect(index);
            option.font = list_->font();
            option.palette = list_->palette();
            option.widget = list_;
            // The badge is a button painted into the card. A press on it opens the conflict and
            // nothing else, so the drag prepared above is given up and the card is not selected.
            if (cards_->isConflictBadgeAt(option, index, event->position().toPoint())) {
                dragStart_.reset();
                inputs_.onResolveCommitConflict(row->commit);
                return true;
            }
        }
        if (!inputs_.selection)
            return true;
        if (row->section != ColumnRow::Section::base)
            list_->setFocus(Qt::MouseFocusReason);
        // Selecting at once would spoil a drag of several cards: with three selected, a plain
        // press on one would drop the other two before the pointer moved. The press is parked with
        // its modifiers, and handleListRelease selects the card if no drag came of it.
        if (row->draggable && isSelectedHere(row->commit.changeID)) {
            pendingSelect_ = PendingSelect{row->identity, event->modifiers()};
            return true;
        }
        selectCard(*row, event->modifiers());
        return true;
    }
    case H::loadMore:
        // A request already under way is not made twice. The count is stored before the handler is
        // called, because the handler may bring new inputs straight back, and apply() compares
        // them with this number.
        if (!loadMoreAt_ && inputs_.onLoadMore) {
            loadMoreAt_ = inputs_.ancestorCommits.size();
            updateDelegateContext();
            list_->viewport()->update();
            inputs_.onLoadMore();
        }
        return true;
    case H::rebase: {
        const bool bypass = event->modifiers() & (Qt::AltModifier | Qt::ControlModifier);
        reportAction(BookmarkAction::reparentToTrunk(bypass));
        return true;
    }
    case H::nameUnnamed:
        if (inputs_.onNameUnnamedInput)
            inputs_.onNameUnnamedInput(row->commit);
        return true;
    case H::advanceUnnamed:
        if (inputs_.onAdvanceUnnamedInput && !row->commit.immutable)
            inputs_.onAdvanceUnnamedInput(row->commit);
        return true;
    case H::tipEye:
        if (inputs_.onToggleInlineBookmarkVisibility)
            inputs_.onToggleInlineBookmarkVisibility(row->tips[hit.item].name);
        return true;
    case H::tipAdvance:
        if (inputs_.onAdvanceInlineBookmark && ColumnTexts::isInlineTipAdvanceEnabled(row->tips[hit.item]))
            inputs_.onAdvanceInlineBookmark(row->tips[hit.item]);
        return true;
    default: return true;
    }
}

// Replaces what the press had prepared, then goes by what lies under the pointer: a real
// bookmark's name opens for renaming and a card shows its diff. Tips that are no real bookmark
// have no name to change and fall through.
bool BookmarkColumn::handleListDoubleClick(QMouseEvent* event)
{
    const QModelIndex index = list_->indexAt(event->position().toPoint());
    const ColumnRow* row = model_->row(index.row());
    if (!row)
        return true;
    const QPoint pos = event->position().toPoint();
    const auto hit = delegate_->hitTest(*row, list_->visualRect(index), pos, list_->font());
    using H = ColumnRowDelegate::HitKind;
    dragStart_.reset();
    pendingSelect_.reset();
    pressLink_.reset();
    if (hit.kind == H::tipName && row->tips[hit.item].isRealBookmark) {
        beginTipRename(row->tips[hit.item], index);
    } else if (hit.kind == H::card && inputs_.selection) {
        // On a link the second click counts as another press on the link: it is settled by the
        // release that follows, and the diff does not open.
        if (const std::optional<CommitLinkMatch> link = cardLinkAt(index, pos)) {
            pressLink_ = std::pair(row->identity, *link);
            return true;
        }
        // The second click is a click too: it selects as the first did, then shows the diff.
        selectCard(*row, event->modifiers());
        inputs_.selection->showDiff();
    }
    return true;
}

bool BookmarkColumn::handleListRelease(QMouseEvent* event)
{
    // The state of the press is taken out before anything else, so that it is gone whichever way
    // the method returns. The selection and the link may lead to new inputs, and those must not
    // find a press that is already over.
    dragStart_.reset();
    const std::optional<PendingSelect> pending = std::exchange(pendingSelect_, std::nullopt);
    const std::optional<std::pair<QString, CommitLinkMatch>> link = std::exchange(pressLink_, std::nullopt);
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = list_->indexAt(pos);
    const ColumnRow* row = model_->row(index.row());
    if (link) {
        // The link opens only if the release lands on the same link in the same row. Sliding off
        // before letting go cancels it, as with a button, and the release then does nothing else
        // either.
        if (row && row->identity == link->first && cardLinkAt(index, pos) == link->second)
            PaintedCommitLinks::openWebLink(link->second);
        return true;
    }
    if (pending && row && row->identity == pending->identity)
        selectCard(*row, pending->modifiers);
    return false;
}

// The cursor and the tooltip are undone only if the refusal was shown. A plain click on such a
// card thus leaves a tooltip that belongs to something else alone.
void BookmarkColumn::endRefusedDrag()
{
    if (!refusedDrag_)
        return;
    const bool shown = refusedDrag_->shown;
    refusedDrag_.reset();
    if (!shown)
        return;
    list_->viewport()->unsetCursor();
    QToolTip::hideText();
}

void BookmarkColumn::updateHoverCursor(const QPoint& pos)
{
    const QModelIndex index = list_->indexAt(pos);
    const ColumnRow* row = model_->row(index.row());
    bool grabbable = false;
    if (row) {
        using H = ColumnRowDelegate::HitKind;
        const auto hit = delegate_->hitTest(*row, list_->visualRect(index), pos, list_->font());
        // The same conditions as for a drag in handleListMouse, less the links, where a press
        // belongs to the link. The two must agree, or the hand would promise a drag that does not
        // start.
        grabbable = (hit.kind == H::card && row->draggable && !cardLinkAt(index, pos)) || hit.kind == H::bookmarkChip
            || (hit.kind == H::compositionChip && row->points[hit.item].isDraggable);
    }
    if (grabbable)
        list_->viewport()->setCursor(Qt::OpenHandCursor);
    else
        list_->viewport()->unsetCursor();
}

// Help for a chip or button in the row comes first; only if there is none is the card itself
// asked. For a card that cannot be dragged the reason follows that text after a blank line, or
// stands alone if there is no text. Returning true keeps the view from showing a tooltip of its
// own.
bool BookmarkColumn::handleListToolTip(QHelpEvent* event)
{
    const QModelIndex index = list_->indexAt(event->pos());
    const ColumnRow* row = model_->row(index.row());
    QString text;
    if (row) {
        text = delegate_->helpAt(*row, list_->visualRect(index), event->pos(), list_->font());
        // What a card draws has its own help: the whole description, the IDs, the author's address,
        // the date, the badges, the files and the links' addresses.
        if (text.isEmpty() && row->kind == ColumnRow::Kind::card && cards_) {
            text = cards_->tooltipAt(cardOption(index), index, event->pos());
            // A card that cannot be dragged says why, wherever the pointer rests on it.
            if (!row->draggable) {
                const QString reason =
                    ColumnTexts::cardDragRefusal(inputs_, row->commit, row->section == ColumnRow::Section::base);
                if (!reason.isEmpty())
                    text = text.isEmpty() ? reason : text + QStringLiteral("\n\n") + reason;
            }
        }
    }
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), plainTooltip(text), list_->viewport());
    return true;
}

QStyleOptionViewItem BookmarkColumn::cardOption(const QModelIndex& index) const
{
    // As the list paints its rows.
    QStyleOptionViewItem option;
    // initFrom fills in the rectangle and the palette of the whole viewport, so the card's own
    // rectangle has to be set after it. Links and tooltips are found by laying the card out from
    // this option, and a different rectangle or font would shift them away from what is painted.
    option.initFrom(list_->viewport());
    option.rect = list_->visualRect(index);
    option.font = list_->font();
    option.widget = list_;
    return option;
}

std::optional<CommitLinkMatch> BookmarkColumn::cardLinkAt(const QModelIndex& index, const QPoint& pos) const
{
    const ColumnRow* row = model_->row(index.row());
    if (!row || row->kind != ColumnRow::Kind::card || !cards_)
        return std::nullopt;
    return cards_->linkAt(cardOption(index), index, pos);
}

// The column is compared as well as the change, since the selection may have been made in another
// column and a change ID alone does not say where.
bool BookmarkColumn::isSelectedHere(const QString& changeID) const
{
    const SelectionStore* store = inputs_.selection;
    return store && store->selectionColumn() == inputs_.columnIdentity() && store->selectedCommitIDs().contains(changeID);
}

void BookmarkColumn::selectCard(const ColumnRow& row, Qt::KeyboardModifiers modifiers)
{
    // Ctrl stands for the toggle modifier of the selection.
    if (inputs_.selection)
        inputs_.selection->selectCommit(row.commit.changeID, inputs_.columnIdentity(), inputs_.visibleChangeOrder(),
                                        modifiers);
}

void BookmarkColumn::handleListContextMenu(QContextMenuEvent* event)
{
    const QModelIndex index = list_->indexAt(event->pos());
    const ColumnRow* row = model_->row(index.row());
    if (!row) {
        // The menu key with nothing under the pointer.
        if (event->reason() == QContextMenuEvent::Keyboard)
            openKeyboardMenu();
        return;
    }
    const auto hit = delegate_->hitTest(*row, list_->visualRect(index), event->pos(), list_->font());
    using H = ColumnRowDelegate::HitKind;
    if (hit.kind == H::tipChip || hit.kind == H::tipName || hit.kind == H::tipEye || hit.kind == H::tipAdvance
        || hit.kind == H::tipOlder) {
        // The tip is copied and the index made persistent because the entries are used from inside
        // an open menu, when a newer snapshot may already have replaced this row.
        const InlineBookmarkTip tip = row->tips[hit.item];
        const QPersistentModelIndex persistent(index);
        showMenu(ColumnMenus::inlineTipMenu(inputs_, tip, [this, tip, persistent] { beginTipRename(tip, persistent); }),
                 event->globalPos(), event->reason() == QContextMenuEvent::Keyboard);
        return;
    }
    if (row->kind != ColumnRow::Kind::card || !(row->offersCommitActions || row->section == ColumnRow::Section::base))
        return;
    // The card's menu also carries what the chips above it do, each under its bookmark's name, as
    // the menu key's does.
    const ColumnRow card = *row;
    showCardMenu(card, event->globalPos(), chipMenus(card.commit, true, card.section == ColumnRow::Section::base),
                 event->reason() == QContextMenuEvent::Keyboard);
}

// Opens the nearest menu that applies and returns false if there is none. It tries the selected
// card's own menu with its chips as submenus, then the chips alone for a card without commit
// actions, and last the lane's menu. The rows are built first, as the card is looked up in the
// model.
bool BookmarkColumn::openKeyboardMenu()
{
    materialize();
    if (!model_ || !list_)
        return false;
    SelectionStore* store = inputs_.selection;
    const bool cardSelected = store && store->selectionColumn() == inputs_.columnIdentity()
                              && !store->selectedCommitIDs().isEmpty();
    if (cardSelected) {
        const QString changeID = store->selectedCommitIDs().last();
        const auto byChange = [&](const JJCommit& c) { return c.changeID == changeID; };
        const QList<JJCommit> commits = inputs_.listCommits();
        int index = -1;
        bool base = false;
        if (const auto commit = std::find_if(commits.begin(), commits.end(), byChange); commit != commits.end()) {
            index = model_->indexOfIdentity(commit->commitID);
        } else if (const auto commit = std::find_if(inputs_.baseCommits.begin(), inputs_.baseCommits.end(), byChange);
                   commit != inputs_.baseCommits.end()) {
            // A base card, selected by a click: it is not among the list's commits but has its menu.
            index = model_->indexOfIdentity(QStringLiteral("base:") + commit->commitID);
            base = true;
        }
        if (const ColumnRow* row = model_->row(index)) {
            const QRect rect = list_->visualRect(model_->index(index));
            // A row without a valid rectangle gives no centre to open at, so the menu then opens
            // at the viewport's top left corner.
            const QPoint at = list_->viewport()->mapToGlobal(rect.isValid() ? rect.center() : QPoint(0, 0));
            const bool commitMenu = row->kind == ColumnRow::Kind::card && (row->offersCommitActions || base);
            // Beside the commit's own items, even a single chip's menu is a submenu named after it.
            const QList<ColumnMenuEntry> chips = chipMenus(row->commit, commitMenu, base);
            if (commitMenu) {
                showCardMenu(*row, at, chips, true);
                return true;
            }
            if (!chips.isEmpty()) {
                showMenu(chips, at, true);
                return true;
            }
        }
    }
    // The column itself: its lane menu, where a right click on the header opens it.
    const QList<ColumnMenuEntry> lane = laneMenuEntries();
    if (lane.isEmpty())
        return false;
    const QPoint at = header_ ? header_->mapToGlobal(QPoint(8, header_->height() / 2)) : mapToGlobal(QPoint(8, 8));
    showMenu(lane, at, true);
    return true;
}

// The rows are built before the list gets the focus, so that keys pressed right after it have rows
// to act on.
void BookmarkColumn::focusCommitList()
{
    materialize();
    if (list_)
        list_->setFocus(Qt::OtherFocusReason);
}

void BookmarkColumn::showCardMenu(const ColumnRow& row, const QPoint& globalPos, const QList<ColumnMenuEntry>& chips,
                                  bool byKeys)
{
    // The commit is copied because the row may belong to the model, and the commands below run
    // while the menu's own event loop may be replacing rows. Everything the lambda uses of the row
    // is in this copy or in the composition next to it.
    const JJCommit commit = row.commit;
    // Worked out when the menu opens, and used twice: it decides whether composing is offered, and
    // it is what gets composed. Moving to a bookmark differs in that its payload is made when the
    // command is chosen.
    const auto composition = compositionPayload(commit);
    CommitCardMenuCallbacks callbacks;
    callbacks.describe = true;
    callbacks.split = true;
    // A base card stands for a commit of the lane below: its own column composes it, not this one.
    callbacks.compose = composition.has_value() && row.section != ColumnRow::Section::base;
    callbacks.moveToBookmark = row.offersMoveToBookmark;
    // These two need both a row that allows stack actions and a handler in the inputs. Describe
    // and split are listed regardless, and look for their handler when they are chosen.
    callbacks.promote = row.offersStackActions && bool(inputs_.onPromoteStacked);
    callbacks.abandon = row.offersStackActions && bool(inputs_.onAbandonStacked);
    // The keys are read once, while the menu is being built, so pressing or releasing them in the
    // open menu does not change its items.
    const bool overrideHeld = QGuiApplication::queryKeyboardModifiers() & (Qt::AltModifier | Qt::ControlModifier);
    QMenu menu(this);
    if (byKeys)
        menus::activateFirstItemOnShow(&menu);
    menus::populate<CommitCardCommand>(&menu, commitCardMenu(callbacks, commit.immutable, overrideHeld),
                                       [this, commit, composition](const CommitCardCommand& command) {
        switch (command) {
        case CommitCardCommand::describe:
            if (inputs_.onDescribeCommit)
                inputs_.onDescribeCommit(commit);
            break;
        case CommitCardCommand::split:
            if (inputs_.onSplitCommit)
                inputs_.onSplitCommit(commit);
            break;
        case CommitCardCommand::compose:
            if (composition && inputs_.onComposeCommits)
                inputs_.onComposeCommits(*composition);
            break;
        case CommitCardCommand::moveToBookmark: {
            // Built anew: the selection may have changed since the menu opened.
            const CommitDragPayload payload = commitDragPayload(commit);
            // The move is checked again with the selection as it is now. If one of the commits
            // that would go along cannot be composed, or the payload is empty, nothing is moved at
            // all rather than a part of it.
            const QList<JJCommit> carried = ColumnSelection::dragCommits(
                inputs_, inputs_.selection ? inputs_.selection->selectionColumn() : std::nullopt,
                inputs_.selection ? inputs_.selection->selectedCommitIDs() : QStringList(), commit);
            if (!payload.commits.isEmpty() && ColumnSelection::allComposable(inputs_, carried)
                && inputs_.onMoveWorkspaceCommits)
                inputs_.onMoveWorkspaceCommits(payload);
            break;
        }
        case CommitCardCommand::promote:
            if (inputs_.onPromoteStacked)
                inputs_.onPromoteStacked();
            break;
        case CommitCardCommand::abandon:
            if (inputs_.onAbandonStacked)
                inputs_.onAbandonStacked();
            break;
        }
    });
    if (!chips.isEmpty()) {
        menu.addSeparator();
        fillMenu(&menu, chips);
    }
    menu.setToolTipsVisible(true);
    menu.exec(globalPos);
}

// --- In-place renames ----------------------------------------------------------------------------

void BookmarkColumn::beginRename()
{
    // No edit opens on these two kinds of lane. nameEdit_ stays closed, so inputs that arrive
    // later are not parked on its account.
    if (inputs_.isWorkingCopyLane || inputs_.isSyntheticOneOff)
        return;
    materialize();
    // The edit is opened before the header is built, so that the header is made for an open edit,
    // and nameField_ is looked at only after that. materialize() comes earlier, because a column
    // not yet on screen has no header to rename in.
    nameEdit_.begin(inputs_.bookmark.name);
    buildHeader();
    if (nameField_) {
        nameField_->setFocus(Qt::OtherFocusReason);
        nameField_->selectAll();
    }
}

// Ends a rename; without a name it only closes the field. An edit that is still open, because its
// name was not accepted or because it was begun again before a queued commit ran, is left alone.
// The name is reported first, then the header is built without the field, and last the parked
// inputs are applied.
void BookmarkColumn::commitRename(const std::optional<QString>& name)
{
    if (nameEdit_.isOpen())
        return;
    if (name && inputs_.onRename)
        inputs_.onRename(*name);
    buildHeader();
    applyPending();
}

void BookmarkColumn::beginTipRename(const InlineBookmarkTip& tip, const QModelIndex& index)
{
    // An editor still open elsewhere goes first, along with its draft. It has to be done before
    // the new target is stored, since closing clears tipRenameTarget_. The context is then updated
    // after both, because it passes the target on only while the edit is open.
    closeTipEditor();
    tipEdit_.begin(tip.name);
    tipRenameTarget_ = tip.name;
    updateDelegateContext();
    const ColumnRow* row = model_->row(index.row());
    int which = 0;
    for (int i = 0; row && i < row->tips.size(); ++i)
        if (row->tips[i].name == tip.name)
            which = i;
    // The field is laid over the painted name, so its place comes from the delegate that paints
    // it. It is two pixels taller above and below: a name 14 high gets a field 18 high. Without a
    // row the rectangle is empty.
    QRect r = row ? delegate_->tipNameRect(*row, list_->visualRect(index), which, list_->font()) : QRect();
    auto* field = new QLineEdit(tip.name, list_->viewport());
    field->setObjectName(QStringLiteral("tipRenameField"));
    field->setPlaceholderText(QStringLiteral("Bookmark name"));
    field->setFont(ColumnStyle::caption2(font()));
    field->setAlignment(Qt::AlignCenter);
    field->setGeometry(r.adjusted(0, -2, 0, 2));
    // The filter is what gives this field its Escape key and its commit when focus leaves. Return
    // comes through the signal below, and submit decides whether there is a name to pass on.
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { tipEdit_.setDraft(text); });
    connect(field, &QLineEdit::returnPressed, this, [this] {
        commitTipRename(tipEdit_.submit(tipRenameTarget_.value_or(QString())));
    });
    tipField_ = field;
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    list_->viewport()->update();
}

void BookmarkColumn::commitTipRename(const std::optional<QString>& name)
{
    if (tipEdit_.isOpen())
        return;
    // The old name is copied first because closeTipEditor clears it. The editor is closed before
    // the handler is called, so inputs that the rename brings back at once are not held up by this
    // field.
    const std::optional<QString> old = tipRenameTarget_;
    closeTipEditor();
    if (name && old && inputs_.onRenameInlineBookmark)
        inputs_.onRenameInlineBookmark(*old, *name);
    applyPending();
}

void BookmarkColumn::closeTipEditor()
{
    if (tipField_) {
        // The filter must go before the field is hidden: hiding a field that has the keyboard
        // sends it a focus-out, which eventFilter would take for the user leaving and commit. The
        // deletion is deferred because this can run from the field's own signal or key event.
        tipField_->removeEventFilter(this);
        tipField_->hide();
        tipField_->deleteLater();
        tipField_.clear();
    }
    tipRenameTarget_.reset();
    updateDelegateContext();
    list_->viewport()->update();
}

// --- Drags and drops -----------------------------------------------------------------------------

CommitDragPayload BookmarkColumn::commitDragPayload(const JJCommit& commit) const
{
    // Without a selection store there is neither a selected column nor a selected commit, and
    // dragCommits has only the grabbed commit to go by. Each item takes along whether its commit
    // is immutable.
    SelectionStore* store = inputs_.selection;
    CommitDragPayload payload;
    for (const JJCommit& c : ColumnSelection::dragCommits(inputs_, store ? store->selectionColumn() : std::nullopt,
                                                          store ? store->selectedCommitIDs() : QStringList(), commit))
        payload.commits << CommitDragPayload::Item{c.changeID, c.commitID, c.immutable};
    return payload;
}

// All or nothing: if one of the commits that would be carried cannot be composed, there is no
// payload. The menu uses this to leave out the compose item.
std::optional<CommitDragPayload> BookmarkColumn::compositionPayload(const JJCommit& commit) const
{
    if (!inputs_.onComposeCommits)
        return std::nullopt;
    SelectionStore* store = inputs_.selection;
    const QList<JJCommit> carried = ColumnSelection::dragCommits(
        inputs_, store ? store->selectionColumn() : std::nullopt, store ? store->selectedCommitIDs() : QStringList(), commit);
    if (!ColumnSelection::allComposable(inputs_, carried))
        return std::nullopt;
    return commitDragPayload(commit);
}

void BookmarkColumn::startDrag()
{
    // Needs dragStart_ to be set, which the caller has checked. It is copied and cleared first
    // because the drag runs its own event loop, and moves that arrive in it must not start a
    // second drag. A row that has gone since the press ends it here, before any mime data is made.
    const DragStart start = *dragStart_;
    dragStart_.reset();
    const int index = model_->indexOfIdentity(start.identity);
    const ColumnRow* row = model_->row(index);
    if (!row)
        return;
    using H = ColumnRowDelegate::HitKind;
    QMimeData* mime = nullptr;
    switch (H(start.kind)) {
    case H::card: {
        const CommitDragPayload payload = commitDragPayload(row->commit);
        if (payload.commits.isEmpty())
            return;
        mime = CommitDragSession::begin(payload, repositoryRoot_);
        break;
    }
    case H::bookmarkChip:
        mime = LaneMarkerDragSession::begin({LaneMarkerDragPayload::Kind::bookmark, inputs_.bookmark.name, std::nullopt},
                                            repositoryRoot_);
        break;
    case H::compositionChip:
        mime = LaneMarkerDragSession::begin({LaneMarkerDragPayload::Kind::compositionPoint, inputs_.bookmark.name,
                                             row->points[start.item].workspaceName},
                                            repositoryRoot_);
        break;
    default: return;
    }
    // When dragRunner_ is set it gets the mime data in place of a QDrag, whose exec() would block
    // until the pointer lets go.
    if (dragRunner_) {
        dragRunner_(mime);
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

CommitDragPayload BookmarkColumn::laneDragPayload() const
{
    // All of the bookmark's own commits, or nothing: what is dropped must be the whole lane.
    CommitDragPayload payload;
    if (inputs_.laneKind() != LaneKind::bookmark || inputs_.commits.isEmpty())
        return payload;
    for (const JJCommit& commit : inputs_.commits) {
        if (!inputs_.isMovable(commit))
            return {};
        payload.commits << CommitDragPayload::Item{commit.changeID, commit.commitID, commit.immutable};
    }
    return payload;
}

void BookmarkColumn::startLaneDrag()
{
    const CommitDragPayload payload = laneDragPayload();
    // laneDragPayload gives an empty payload for a lane that is no bookmark and for one with a
    // commit that cannot be moved, so neither starts a drag.
    if (payload.commits.isEmpty())
        return;
    QMimeData* mime = CommitDragSession::begin(payload, repositoryRoot_);
    if (dragRunner_) {
        dragRunner_(mime);
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

namespace {
// The key of the list's free area: no row has an empty identity.
const PaintedDropTargets::Key freeArea{QString(), -1};
} // namespace

bool BookmarkColumn::isFreeAreaTargeted() const
{
    // The free area has no row that could paint a highlight. paintEvent asks this and draws the
    // border around the whole column instead.
    return drops_->targeted() == freeArea;
}

std::optional<PaintedDropTargets::Target> BookmarkColumn::dropTargetAt(const QPoint& pos)
{
    // A target is a key, which says whether the pointer is still over the same thing, and a maker
    // that builds its rules when called. The second part of the key is -1 for a whole row and the
    // chip's index for a chip. The order of the tests matters: base rows come first so that they
    // refuse, chips come before the card, and the free area takes whatever is left.
    const QModelIndex index = list_->indexAt(pos);
    const ColumnRow* row = model_->row(index.row());
    using Target = PaintedDropTargets::Target;
    using Targeted = std::function<void(bool)>;
    if (row && row->section == ColumnRow::Section::base) {
        // What the lane stands on is shown, not worked on here: a drop there would land at the top
        // of the lane, far from the row under the pointer.
        return Target{{QStringLiteral("base"), -1}, [](Targeted) -> std::shared_ptr<DropDelegate> {
            return std::make_shared<RefusingDropDelegate>(DropRefusals::onTheBase);
        }};
    }
    if (row) {
        const auto hit = delegate_->hitTest(*row, list_->visualRect(index), pos, list_->font());
        using H = ColumnRowDelegate::HitKind;
        if (hit.kind == H::compositionChip) {
            return Target{{row->identity, hit.item}, [this](Targeted targeted) {
                std::function<void(const CommitDragPayload&)> onDrop;
                // The handler is tested twice, here and in the cases below. When the rules are
                // made, having one decides whether the drop is taken at all; when the drop comes,
                // newer inputs may have replaced or removed it, so it is read from inputs_ again.
                if (inputs_.onDropCommitsAtCompositionPoint)
                    onDrop = [this](const CommitDragPayload& p) {
                        if (inputs_.onDropCommitsAtCompositionPoint)
                            inputs_.onDropCommitsAtCompositionPoint(p);
                    };
                auto point = std::make_shared<CommitDropDelegate>(
                    CommitDropDelegate::compositionPoint(inputs_.composableCommitIDs, onDrop, std::move(targeted)));
                point->laneBookmarkName = inputs_.bookmark.name;
                return point;
            }};
        }
        if (row->kind == ColumnRow::Kind::card && row->section != ColumnRow::Section::base) {
            // The row is copied because the maker runs later, when the model's row may have been
            // replaced.
            const ColumnRow shown = *row;
            return Target{{row->identity, -1}, [this, shown](Targeted targeted) -> std::shared_ptr<DropDelegate> {
                const QString target = shown.commit.commitID;
                std::function<void(const CommitDragPayload&, const QString&, bool)> onDropCommit;
                if (shown.takesCommitDrops && inputs_.onDropCommit)
                    onDropCommit = [this](const CommitDragPayload& p, const QString& id, bool copy) {
                        if (inputs_.onDropCommit)
                            inputs_.onDropCommit(p, id, copy);
                    };
                std::function<QString(const CommitDragPayload&)> refuse;
                if (inputs_.commitDropRefusal)
                    refuse = [this, target](const CommitDragPayload& p) {
                        return inputs_.commitDropRefusal ? inputs_.commitDropRefusal(p, target) : QString();
                    };
                std::function<QString(const CommitDragPayload&)> refuseMove;
                if (inputs_.commitMoveRefusal)
                    refuseMove = [this, target](const CommitDragPayload& p) {
                        return inputs_.commitMoveRefusal ? inputs_.commitMoveRefusal(p, target) : QString();
                    };
                std::function<QString(const CommitDragPayload&)> note;
                if (inputs_.commitDropNote)
                    note = [this, target](const CommitDragPayload& p) {
                        return inputs_.commitDropNote ? inputs_.commitDropNote(p, target) : QString();
                    };
                // A history row takes commits only. The other cards also take a bookmark chip or a
                // composition point, as far as the row accepts them, which is why they get the
                // delegate that handles both.
                if (shown.section == ColumnRow::Section::history) {
                    auto row = std::make_shared<CommitDropDelegate>(
                        CommitDropDelegate::commitRow(target, onDropCommit, std::move(targeted)));
                    row->refusePayload = refuse;
                    row->refuseMove = refuseMove;
                    row->notePayload = note;
                    row->laneBookmarkName = inputs_.bookmark.name;
                    return row;
                }
                auto lane = std::make_shared<CommitAndLaneDropDelegate>();
                lane->refusePayload = refuse;
                lane->refuseMove = refuseMove;
                lane->notePayload = note;
                lane->targetCommitID = target;
                lane->commitDropEnabled = bool(onDropCommit);
                lane->onDropCommit = [onDropCommit, target](const CommitDragPayload& p, bool copy) {
                    if (onDropCommit)
                        onDropCommit(p, target, copy);
                };
                lane->bookmarkName = inputs_.bookmark.name;
                // commits lists the lane from its tip down, so the first one is compared. A lane
                // without commits of its own has no tip among its rows.
                lane->isLaneTip = !inputs_.commits.isEmpty() && inputs_.commits.first().commitID == target;
                lane->acceptsBookmark = shown.acceptsBookmark;
                lane->acceptsCompositionPoint = shown.acceptsCompositionPoint;
                const bool fromOwnRow = shown.section == ColumnRow::Section::own;
                lane->onDropBookmark = [this, target, fromOwnRow] {
                    if (inputs_.onMoveBookmarkTip)
                        inputs_.onMoveBookmarkTip(target, fromOwnRow);
                };
                lane->onDropCompositionPoint = [this, target](const QString& workspace) {
                    if (inputs_.onMoveCompositionPoint)
                        inputs_.onMoveCompositionPoint(workspace, target);
                };
                lane->setTargeted = std::move(targeted);
                return lane;
            }};
        }
    }
    // The free area: the dividers, banners, base rows and the space below the last row.
    return Target{freeArea, [this](Targeted targeted) -> std::shared_ptr<DropDelegate> {
        // A drop on the free area counts as a drop on the first listed commit, fixed when the
        // rules are made. An empty list offers nothing to land on and switches the area off, and
        // so does a set of named target commits in the inputs, which leaves commit drops to the
        // rows.
        const QList<JJCommit> list = inputs_.listCommits();
        auto free = std::make_shared<CommitDropDelegate>();
        if (!list.isEmpty())
            free->excludedCommitID = list.first().commitID;
        free->isEnabled = !inputs_.commitDropTargetIDs && inputs_.onDropCommit && !list.isEmpty();
        const QString top = list.isEmpty() ? QString() : list.first().commitID;
        free->onDrop = [this, top](const CommitDragPayload& p, bool copy) {
            if (!top.isEmpty() && inputs_.onDropCommit)
                inputs_.onDropCommit(p, top, copy);
        };
        free->setTargeted = std::move(targeted);
        free->allowsCopy = true;
        free->laneBookmarkName = inputs_.bookmark.name;
        if (inputs_.commitDropRefusal && !top.isEmpty())
            free->refusePayload = [this, top](const CommitDragPayload& p) {
                return inputs_.commitDropRefusal ? inputs_.commitDropRefusal(p, top) : QString();
            };
        if (inputs_.commitMoveRefusal && !top.isEmpty())
            free->refuseMove = [this, top](const CommitDragPayload& p) {
                return inputs_.commitMoveRefusal ? inputs_.commitMoveRefusal(p, top) : QString();
            };
        if (inputs_.commitDropNote && !top.isEmpty())
            free->notePayload = [this, top](const CommitDragPayload& p) {
                return inputs_.commitDropNote ? inputs_.commitDropNote(p, top) : QString();
            };
        return free;
    }};
}

// --- Drops on the column --------------------------------------------------------------------------

namespace {
// Dropped files as URLs: a file manager's URLs, or a text of one path or file URL per line. A line
// that names no absolute local path stays a non-local URL, which refuses the whole drop.
QList<QUrl> droppedURLs(const QMimeData* mime)
{
    // URLs win over text when a drag offers both. Text is read line by line, and trimming also
    // removes the carriage return of a Windows line end. The lines "/a/b.txt", an empty one and
    // "notes" give a file URL, nothing, and the invalid URL that makes the whole drop fail.
    if (mime->hasUrls())
        return mime->urls();
    QList<QUrl> urls;
    if (mime->hasText()) {
        for (const QString& line : mime->text().split(u'\n', Qt::SkipEmptyParts)) {
            const QString text = line.trimmed();
            if (text.isEmpty())
                continue;
            if (text.startsWith(QLatin1String("file:")))
                urls << QUrl(text);
            else if (QDir::isAbsolutePath(text))
                urls << QUrl::fromLocalFile(text);
            else
                urls << QUrl(QStringLiteral("about:invalid"));
        }
    }
    return urls;
}
} // namespace

namespace {
BookmarkInclusionDropDelegate bookmarkDrop(const BookmarkColumnInputs& in)
{
    BookmarkInclusionDropDelegate delegate;
    delegate.isEnabled = bool(in.onDropBookmark);
    delegate.onDrop = in.onDropBookmark;
    return delegate;
}
} // namespace

namespace {
// The list's rows and its free area take commits and lane markers; a bookmark dragged from the
// hidden column belongs to the whole column, wherever over the list it is released.
class ListDropDelegate : public DropDelegate {
public:
    // The row's rules may be null, and then commits and lane markers are refused. The bookmark's
    // rules must be given, since dropExited calls them without a check.
    ListDropDelegate(std::shared_ptr<DropDelegate> row, std::shared_ptr<DropDelegate> bookmark)
        : row_(std::move(row)), bookmark_(std::move(bookmark))
    {
    }

    QString refusal(const DropInfo& info) const override
    {
        const DropDelegate* d = pick(info);
        return d ? d->refusal(info) : DropRefusals::nothingHere;
    }
    bool validateDrop(const DropInfo& info) const override
    {
        const DropDelegate* d = pick(info);
        return d && d->validateDrop(info);
    }
    void dropEntered(const DropInfo& info) override
    {
        if (DropDelegate* d = pick(info))
            d->dropEntered(info);
    }
    DropOperation dropUpdated(const DropInfo& info) const override
    {
        const DropDelegate* d = pick(info);
        return d ? d->dropUpdated(info) : DropOperation::forbidden;
    }
    void dropExited(const DropInfo& info) override
    {
        // Leaving reports no payload: both let go of their highlight.
        if (row_)
            row_->dropExited(info);
        bookmark_->dropExited(info);
    }
    bool performDrop(const DropInfo& info) override
    {
        DropDelegate* d = pick(info);
        return d && d->performDrop(info);
    }
    QString note(const DropInfo& info) const override
    {
        const DropDelegate* d = pick(info);
        return d ? d->note(info) : QString();
    }

private:
    DropDelegate* pick(const DropInfo& info) const
    {
        // Only a payload that is a bookmark and nothing else goes to the column's rules. One that
        // also holds a commit or a lane marker follows the row under the pointer, as does an
        // unknown one, whose refusal the row then gives.
        if (info.hasBookmark && !info.hasCommit && !info.hasLaneMarker)
            return bookmark_.get();
        return row_.get();
    }

    std::shared_ptr<DropDelegate> row_;
    std::shared_ptr<DropDelegate> bookmark_;
};
} // namespace

std::shared_ptr<DropDelegate> BookmarkColumn::withBookmarkDrop(std::shared_ptr<DropDelegate> rowRules)
{
    auto bookmark = std::make_shared<BookmarkInclusionDropDelegate>(bookmarkDrop(inputs_));
    // Takes the place of the handler that bookmarkDrop copied. These rules can outlast the inputs
    // they were made from, so the handler is read from inputs_ at the time of the drop.
    bookmark->onDrop = [this](const QString& name) {
        if (inputs_.onDropBookmark)
            inputs_.onDropBookmark(name);
    };
    // The rules are held by shared pointers and may still report after the column is gone, for
    // instance when it is removed during a drag. The guarded pointer turns such a late call into
    // nothing, and an unchanged state causes no repaint.
    QPointer<BookmarkColumn> self(this);
    bookmark->setTargeted = [self](bool on) {
        if (!self || self->isBookmarkDropTargeted_ == on)
            return;
        self->isBookmarkDropTargeted_ = on;
        self->update();
    };
    return std::make_shared<ListDropDelegate>(std::move(rowRules), std::move(bookmark));
}

void BookmarkColumn::mousePressEvent(QMouseEvent* event)
{
    // A click on the header where none of its controls takes it selects the column as a whole and
    // gives its commits the keyboard, as arriving with the arrow keys does: the menu key, Shift+F10
    // and the Bookmark menu then act on this column. It is not a click on the board's background,
    // which would clear the selection.
    if (event->button() == Qt::LeftButton && header_ && header_->geometry().contains(event->position().toPoint())) {
        if (inputs_.onSelect)
            inputs_.onSelect();
        focusCommitList();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

QList<QWidget*> BookmarkColumn::keyboardStops() const
{
    // The list comes first and the header's controls follow in the order of Qt's focus chain,
    // which is walked until it leaves the header. Visibility is judged relative to the column, so
    // a control counts even if the column itself is scrolled out of view. Disabled controls and
    // those without tab focus are passed over.
    QList<QWidget*> stops{list_};
    if (!header_)
        return stops;
    for (QWidget* w = header_->nextInFocusChain(); w && w != header_ && header_->isAncestorOf(w);
         w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() && !stops.contains(w))
            stops.append(w);
    return stops;
}

bool BookmarkColumn::focusNextPrevChild(bool next)
{
    const QList<QWidget*> stops = keyboardStops();
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    if (at < 0)
        return QFrame::focusNextPrevChild(next);
    // Tab goes round within the column. With 3 stops, Tab from the last gives (2 + 1) % 3 = 0, the
    // list, and Shift+Tab from the list gives (0 + 2) % 3 = 2, the last control. Adding the size
    // minus one avoids the negative remainder that subtracting one would give at 0.
    const qsizetype to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    if (to == 0)
        focusCommitList();
    else
        stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void BookmarkColumn::keyPressEvent(QKeyEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    // Escape in a header control gives the keyboard back to the commits. In a name field it does
    // not get this far, as eventFilter uses it up to discard the draft.
    if (event->key() == Qt::Key_Escape && header_ && focus && header_->isAncestorOf(focus)) {
        focusCommitList();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void BookmarkColumn::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The header's controls can move when the column changes its width, and the frame is a
    // separate widget that has to follow them.
    refreshFocusFrame();
}

void BookmarkColumn::refreshFocusFrame()
{
    QWidget* focus = QApplication::focusWidget();
    // Focus in the list gets no frame here, only focus in a visible control of the header. In the
    // other cases null is passed on, so the frame has nothing to follow.
    const bool inHeader = header_ && focus && header_->isAncestorOf(focus) && focus->isVisibleTo(this);
    focusFrame_->follow(inHeader ? focus : nullptr);
}

void BookmarkColumn::dragEnterEvent(QDragEnterEvent* event)
{
    // The payload is sorted by kind, and the first match decides: a bookmark, then a commit or
    // lane marker, then files or text. Only the first and the last can light up the column,
    // through separate flags that dragLeaveEvent and dropEvent clear.
    const DropInfo info = DropInfo::from(event->mimeData(), repositoryRoot_, event->modifiers());
    if (info.hasBookmark) {
        if (!bookmarkDrop(inputs_).validateDrop(info))
            return event->ignore();
        isBookmarkDropTargeted_ = true;
    } else if (info.hasCommit || info.hasLaneMarker) {
        // A drop outside the list (on the header) is not a commit drop: say where it goes. The
        // visit is kept (with the forbidden pointer) so that the note follows the pointer over
        // the header and goes when it leaves.
        DropTarget::showAtPointer(this, event->position().toPoint(), DropRefusals::onTheHeader);
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    } else if (inputs_.onDropFiles && (event->mimeData()->hasText() || event->mimeData()->hasUrls())) {
        // Texts and files are taken only where a handler takes them.
        isDropTargeted_ = true;
    } else {
        return event->ignore();
    }
    update();
    event->acceptProposedAction();
}

void BookmarkColumn::dragMoveEvent(QDragMoveEvent* event)
{
    const DropInfo info = DropInfo::from(event->mimeData(), repositoryRoot_, event->modifiers());
    // Commits and lane markers stay forbidden here while the note moves along with the pointer.
    // Anything else was already let in by dragEnterEvent and is not examined again.
    if (info.hasCommit || info.hasLaneMarker) {
        DropTarget::showAtPointer(this, event->position().toPoint(), DropRefusals::onTheHeader);
        event->setDropAction(Qt::IgnoreAction);
        return event->ignore();
    }
    event->acceptProposedAction();
}

void BookmarkColumn::dragLeaveEvent(QDragLeaveEvent*)
{
    // The text is compared so that only the column's own note is taken away, and a tooltip put up
    // by something else stays.
    if (QToolTip::isVisible() && QToolTip::text() == DropRefusals::onTheHeader)
        QToolTip::hideText();
    isDropTargeted_ = false;
    isBookmarkDropTargeted_ = false;
    update();
}

void BookmarkColumn::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here, before any of
    // the ways out.
    isDropTargeted_ = false;
    isBookmarkDropTargeted_ = false;
    update();
    const DropInfo info = DropInfo::from(event->mimeData(), repositoryRoot_, event->modifiers());
    if (info.hasBookmark) {
        auto delegate = bookmarkDrop(inputs_);
        // Checked again although dragEnterEvent let it in: the inputs, and with them the rules,
        // may have changed while the drag was over the column.
        if (delegate.validateDrop(info) && delegate.performDrop(info))
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    // Only files inside the workspace are taken, as paths relative to its root (the command encodes
    // each as a fileset literal); a drop with anything else is refused whole.
    const std::optional<QStringList> paths =
        inputs_.onDropFiles ? droppedPaths(droppedURLs(event->mimeData()), repositoryRoot_) : std::nullopt;
    if (!paths || paths->isEmpty()) {
        event->ignore();
        return;
    }
    // The handler is known to be set, since paths has a value only if it was there.
    inputs_.onDropFiles(*paths);
    event->acceptProposedAction();
}

} // namespace kelvo
