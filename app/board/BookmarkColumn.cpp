#include "app/board/BookmarkColumn.h"

#include "app/board/ColumnRowDelegate.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnSelection.h"
#include "app/board/ColumnStyle.h"
#include "app/board/RoutingRulesStrip.h"
#include "app/viewmodel/SelectionStore.h"

#include "ZUVer/perf/Bench.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace kelvo {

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

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("commitList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSpacing(0);
    list_->setMouseTracking(true);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    list_->setPalette(pal);
    list_->viewport()->setAutoFillBackground(false);
    model_ = new ColumnRowsModel(this);
    delegate_ = new ColumnRowDelegate(this);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    layout_->addWidget(list_, 1);
}

BookmarkColumn::~BookmarkColumn() = default;

void BookmarkColumn::setCardDelegate(QAbstractItemDelegate* delegate)
{
    delegate_->setCardDelegate(delegate);
    list_->doItemsLayout();
}

bool BookmarkColumn::isEditing() const
{
    return nameEdit_.isOpen() || tipEdit_.isOpen() || (routes_ && routes_->isTyping());
}

bool BookmarkColumn::setInputs(const BookmarkColumnInputs& inputs)
{
    if (built_ && inputs == inputs_ && !pending_) {
        // Nothing shown changes; the new callbacks are taken over, since every control reads
        // them from the inputs when it acts.
        inputs_ = inputs;
        return false;
    }
    if (built_ && isEditing()) {
        pending_ = inputs;
        return false;
    }
    pending_.reset();
    inputs_ = inputs;
    apply();
    return true;
}

void BookmarkColumn::applyPending()
{
    if (!pending_ || isEditing())
        return;
    BookmarkColumnInputs next = std::move(*pending_);
    pending_.reset();
    setInputs(next);
}

void BookmarkColumn::apply()
{
    Bench::tickBody(QStringLiteral("BookmarkColumn"));
    ++rebuilds_;
    if (!built_ && inputs_.selection) {
        SelectionStore* store = inputs_.selection;
        const auto repaint = [this] {
            update();
            list_->viewport()->update();
        };
        connect(store, &SelectionStore::selectedBookmarkNameChanged, this, repaint);
        connect(store, &SelectionStore::selectedCommitIDsChanged, this, repaint);
        connect(store, &SelectionStore::selectionColumnChanged, this, repaint);
        connect(store, &SelectionStore::isDiffVisibleChanged, this, [this] { updateDiffButton(); });
        connect(store, &SelectionStore::selectionColumnChanged, this, [this] { updateDiffButton(); });
    }
    built_ = true;
    if (loadMoreAt_ && inputs_.ancestorCommits.size() != *loadMoreAt_)
        loadMoreAt_.reset();
    if (!inputs_.isExpanded)
        loadMoreAt_.reset();
    updateDelegateContext();
    model_->setRows(ColumnRows::build(inputs_));
    buildHeader();
    updateDimming();
    update();
}

void BookmarkColumn::updateDelegateContext()
{
    ColumnRowDelegate::Context context;
    context.inputs = &inputs_;
    context.selection = inputs_.selection;
    context.showsFiles = showsFiles_;
    context.loadMorePending = loadMoreAt_.has_value();
    context.renamingTip = tipEdit_.isOpen() ? tipRenameTarget_ : std::nullopt;
    delegate_->setContext(context);
}

void BookmarkColumn::updateDimming()
{
    if (inputs_.isFullStrength()) {
        if (graphicsEffect())
            setGraphicsEffect(nullptr);
        return;
    }
    if (!graphicsEffect()) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
    }
}

void BookmarkColumn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    p.fillPath(shape, pal.color(QPalette::Window));
    const bool immutable = inputs_.isTopCommitImmutable();
    if (immutable)
        p.fillPath(shape, ColumnStyle::withAlpha(ColumnStyle::tone(ColumnTone::secondary, pal), 0.07));

    // The header block's tint: the accent while the lane is the selected bookmark.
    if (header_) {
        QPainterPath top;
        top.addRoundedRect(QRectF(0, 0, width(), header_->geometry().bottom() + 8), 8, 8);
        top.addRect(QRectF(0, 8, width(), header_->geometry().bottom() - 6));
        QPainterPath clip;
        clip.addRect(QRectF(0, 0, width(), header_->geometry().bottom() + 1));
        const bool selected = inputs_.selection && inputs_.selection->selectedBookmarkName()
            && *inputs_.selection->selectedBookmarkName() == inputs_.bookmark.name;
        const QColor tint = selected ? ColumnStyle::withAlpha(pal.color(QPalette::Highlight), 0.18)
                                     : ColumnStyle::withAlpha(ColumnStyle::tone(ColumnTone::tertiary, pal), 0.12);
        p.fillPath(top.intersected(clip).simplified(), tint);
        p.fillRect(QRectF(0, header_->geometry().bottom() + 1, width(), 1), ColumnStyle::separator(pal));
    }

    QPen outline(ColumnStyle::separator(pal), 1);
    if (immutable)
        outline.setDashPattern({4, 3});
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    const bool selected = inputs_.selection && inputs_.selection->selectedBookmarkName()
        && *inputs_.selection->selectedBookmarkName() == inputs_.bookmark.name;
    if (selected || isDropTargeted_) {
        const double w = isDropTargeted_ ? 3 : 2;
        p.setPen(QPen(pal.color(QPalette::Highlight), w));
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 8, 8);
    }
}

void BookmarkColumn::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The header's colours come from the palette when it is built.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) && built_ && !isEditing())
        buildHeader();
}

QList<ColumnMenuEntry> BookmarkColumn::laneMenuEntries()
{
    return ColumnMenus::laneMenu(inputs_, [this] { beginRename(); }, actionList_);
}

void BookmarkColumn::reportAction(const BookmarkAction& action)
{
    if (inputs_.onContextAction)
        inputs_.onContextAction(action);
}

void BookmarkColumn::showMenu(const QList<ColumnMenuEntry>& entries, const QPoint& globalPos)
{
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    std::function<void(QMenu*, const QList<ColumnMenuEntry>&)> fill = [&](QMenu* into,
                                                                          const QList<ColumnMenuEntry>& items) {
        for (const auto& e : items) {
            switch (e.kind) {
            case ColumnMenuEntry::Kind::separator: into->addSeparator(); break;
            case ColumnMenuEntry::Kind::submenu: fill(into->addMenu(e.title), e.children); break;
            case ColumnMenuEntry::Kind::action: {
                QString title = e.title;
                QAction* a = into->addAction(title.replace('&', QStringLiteral("&&")));
                a->setEnabled(e.enabled);
                if (e.checked) {
                    a->setCheckable(true);
                    a->setChecked(true);
                }
                a->setToolTip(e.help);
                const auto run = e.run;
                connect(a, &QAction::triggered, this, [run] {
                    if (run)
                        run();
                });
                break;
            }
            }
        }
    };
    fill(&menu, entries);
    menu.setToolTipsVisible(true);
    menu.exec(globalPos);
}

// --- Commit list ---------------------------------------------------------------------------------

bool BookmarkColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress)
        return handleListKey(static_cast<QKeyEvent*>(event));
    if (watched == list_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: return handleListMouse(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonDblClick: return handleListDoubleClick(static_cast<QMouseEvent*>(event));
        case QEvent::ContextMenu: handleListContextMenu(static_cast<QContextMenuEvent*>(event)); return true;
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            const QModelIndex index = list_->indexAt(help->pos());
            const ColumnRow* row = model_->row(index.row());
            const QString text = row ? delegate_->helpAt(*row, list_->visualRect(index), help->pos(), list_->font()) : QString();
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), text, list_->viewport());
            return true;
        }
        default: break;
        }
    }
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
            if (edit.isUnsaved()) {
                field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; }")
                                         .arg(ColumnStyle::tone(ColumnTone::orange, palette()).name()));
                field->setToolTip(QStringLiteral("Unsaved \u2014 press Return to keep this name, Escape to discard it"));
            } else if (!edit.isOpen()) {
                if (watched == nameField_)
                    QMetaObject::invokeMethod(this, [this, result] { commitRename(result); }, Qt::QueuedConnection);
                else
                    QMetaObject::invokeMethod(this, [this, result] { commitTipRename(result); }, Qt::QueuedConnection);
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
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

bool BookmarkColumn::handleListKey(QKeyEvent* event)
{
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
    if (move.target) {
        const JJCommit commit = inputs_.listCommits().at(*move.target);
        store->selectCommit(commit.changeID, inputs_.columnIdentity(), inputs_.visibleChangeOrder(), Qt::NoModifier);
        const int row = model_->indexOfIdentity(commit.commitID);
        if (row >= 0)
            list_->scrollTo(model_->index(row), QAbstractItemView::PositionAtCenter);
    }
    event->accept();
    return true;
}

bool BookmarkColumn::handleListMouse(QMouseEvent* event)
{
    const QModelIndex index = list_->indexAt(event->position().toPoint());
    const ColumnRow* row = model_->row(index.row());
    if (!row || event->button() != Qt::LeftButton)
        return false;
    const auto hit = delegate_->hitTest(*row, list_->visualRect(index), event->position().toPoint(), list_->font());
    using H = ColumnRowDelegate::HitKind;
    switch (hit.kind) {
    case H::card: {
        if (!inputs_.selection)
            return true;
        // Ctrl stands for the toggle modifier of the selection.
        inputs_.selection->selectCommit(row->commit.changeID, inputs_.columnIdentity(), inputs_.visibleChangeOrder(),
                                        event->modifiers());
        if (row->section != ColumnRow::Section::base)
            list_->setFocus(Qt::MouseFocusReason);
        return true;
    }
    case H::loadMore:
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

bool BookmarkColumn::handleListDoubleClick(QMouseEvent* event)
{
    const QModelIndex index = list_->indexAt(event->position().toPoint());
    const ColumnRow* row = model_->row(index.row());
    if (!row)
        return true;
    const auto hit = delegate_->hitTest(*row, list_->visualRect(index), event->position().toPoint(), list_->font());
    using H = ColumnRowDelegate::HitKind;
    if (hit.kind == H::tipName && row->tips[hit.item].isRealBookmark)
        beginTipRename(row->tips[hit.item], index);
    else if (hit.kind == H::card && inputs_.selection)
        inputs_.selection->showDiff();
    return true;
}

void BookmarkColumn::handleListContextMenu(QContextMenuEvent* event)
{
    const QModelIndex index = list_->indexAt(event->pos());
    const ColumnRow* row = model_->row(index.row());
    if (!row)
        return;
    const auto hit = delegate_->hitTest(*row, list_->visualRect(index), event->pos(), list_->font());
    using H = ColumnRowDelegate::HitKind;
    if (hit.kind == H::tipChip || hit.kind == H::tipName || hit.kind == H::tipEye || hit.kind == H::tipAdvance) {
        const InlineBookmarkTip tip = row->tips[hit.item];
        const QPersistentModelIndex persistent(index);
        showMenu(ColumnMenus::inlineTipMenu(inputs_, tip, [this, tip, persistent] { beginTipRename(tip, persistent); }),
                 event->globalPos());
        return;
    }
    if (row->kind != ColumnRow::Kind::card || !row->offersCommitActions)
        return;
    const JJCommit commit = row->commit;
    QList<ColumnMenuEntry> entries;
    const auto add = [&](const QString& title, std::function<void()> run) {
        ColumnMenuEntry e;
        e.title = title;
        e.run = std::move(run);
        entries << e;
    };
    add(QStringLiteral("Describe\u2026"), [this, commit] { if (inputs_.onDescribeCommit) inputs_.onDescribeCommit(commit); });
    add(QStringLiteral("Split\u2026"), [this, commit] { if (inputs_.onSplitCommit) inputs_.onSplitCommit(commit); });
    if (row->offersStackActions && inputs_.onPromoteStacked)
        add(QStringLiteral("Name Bookmark\u2026"), [this] { if (inputs_.onPromoteStacked) inputs_.onPromoteStacked(); });
    if (row->offersStackActions && inputs_.onAbandonStacked)
        add(QStringLiteral("Abandon Commit"), [this] { if (inputs_.onAbandonStacked) inputs_.onAbandonStacked(); });
    showMenu(entries, event->globalPos());
}

// --- In-place renames ----------------------------------------------------------------------------

void BookmarkColumn::beginRename()
{
    if (inputs_.isWorkingCopyLane || inputs_.isSyntheticOneOff)
        return;
    nameEdit_.begin(inputs_.bookmark.name);
    buildHeader();
    if (nameField_) {
        nameField_->setFocus(Qt::OtherFocusReason);
        nameField_->selectAll();
    }
}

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
    closeTipEditor();
    tipEdit_.begin(tip.name);
    tipRenameTarget_ = tip.name;
    updateDelegateContext();
    const ColumnRow* row = model_->row(index.row());
    int which = 0;
    for (int i = 0; row && i < row->tips.size(); ++i)
        if (row->tips[i].name == tip.name)
            which = i;
    QRect r = row ? delegate_->tipNameRect(*row, list_->visualRect(index), which, list_->font()) : QRect();
    auto* field = new QLineEdit(tip.name, list_->viewport());
    field->setObjectName(QStringLiteral("tipRenameField"));
    field->setPlaceholderText(QStringLiteral("Bookmark name"));
    field->setFont(ColumnStyle::caption2(font()));
    field->setAlignment(Qt::AlignCenter);
    field->setGeometry(r.adjusted(0, -2, 0, 2));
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
    const std::optional<QString> old = tipRenameTarget_;
    closeTipEditor();
    if (name && old && inputs_.onRenameInlineBookmark)
        inputs_.onRenameInlineBookmark(*old, *name);
    applyPending();
}

void BookmarkColumn::closeTipEditor()
{
    if (tipField_) {
        tipField_->removeEventFilter(this);
        tipField_->hide();
        tipField_->deleteLater();
        tipField_.clear();
    }
    tipRenameTarget_.reset();
    updateDelegateContext();
    list_->viewport()->update();
}

// --- Drops ---------------------------------------------------------------------------------------

namespace {
QStringList droppedTexts(const QMimeData* mime)
{
    QStringList texts;
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls())
            texts << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    } else if (mime->hasText()) {
        for (const QString& line : mime->text().split('\n', Qt::SkipEmptyParts))
            if (!line.trimmed().isEmpty())
                texts << line.trimmed();
    }
    return texts;
}
} // namespace

void BookmarkColumn::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls()) {
        isDropTargeted_ = true;
        update();
        event->acceptProposedAction();
    }
}

void BookmarkColumn::dragLeaveEvent(QDragLeaveEvent*)
{
    isDropTargeted_ = false;
    update();
}

void BookmarkColumn::dropEvent(QDropEvent* event)
{
    isDropTargeted_ = false;
    update();
    const QStringList texts = droppedTexts(event->mimeData());
    if (texts.isEmpty()) {
        event->ignore();
        return;
    }
    if (inputs_.onDropFiles)
        inputs_.onDropFiles(texts);
    event->acceptProposedAction();
}

} // namespace kelvo
