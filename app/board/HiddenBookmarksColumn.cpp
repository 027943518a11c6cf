#include "app/board/HiddenBookmarksColumn.h"

#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"

#include "feature/session/RepoSession.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvo {

namespace {

const QString dividerItem;

QFuture<std::optional<std::set<QString>>> noMatches()
{
    QPromise<std::optional<std::set<QString>>> promise;
    promise.start();
    promise.addResult(std::nullopt);
    promise.finish();
    return promise.future();
}

} // namespace

HiddenBookmarksColumn::HiddenBookmarksColumn(RepoViewModel& viewModel, SelectionStore& selection, QWidget* parent)
    : QFrame(parent), viewModel_(viewModel), selection_(selection)
{
    setObjectName("hiddenBookmarksColumn");
    setMinimumWidth(minWidth);
    setMaximumWidth(maxWidth);
    resize(defaultWidth, height());

    evaluator_ = [this](const QString& revset) -> QFuture<std::optional<std::set<QString>>> {
        RepoSession* session = viewModel_.session();
        if (!session)
            return noMatches();
        return QtConcurrent::run([session, revset]() -> std::optional<std::set<QString>> {
            try {
                return session->bookmarkNames(revset);
            } catch (...) {
                // jj refused the revset (it has already said why on standard error).
                return std::nullopt;
            }
        });
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName("hiddenColumnHeader");
    header->setAutoFillBackground(true);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 8, 8, 8);
    headerLayout->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Hidden Bookmarks"), header);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setForegroundRole(QPalette::PlaceholderText);
    count_ = new QLabel(header);
    count_->setObjectName("hiddenColumnCount");
    QFont small = count_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    count_->setFont(small);
    count_->setForegroundRole(QPalette::PlaceholderText);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(count_);
    headerLayout->addLayout(titleRow);
    search_ = new QLineEdit(header);
    search_->setObjectName("hiddenColumnSearch");
    search_->setPlaceholderText(QStringLiteral("Search or revset, e.g. mine()\u2026"));
    search_->setClearButtonEnabled(true);
    search_->setText(viewModel_.hiddenPanelSearch());
    search_->installEventFilter(this);
    headerLayout->addWidget(search_);
    layout->addWidget(header);

    list_ = new QListWidget(this);
    list_->setObjectName("hiddenColumnList");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setUniformItemSizes(false);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->installEventFilter(this);
    layout->addWidget(list_, 1);
    empty_ = new QLabel(this);
    empty_->setObjectName("hiddenColumnEmpty");
    empty_->setFont(small);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setContentsMargins(12, 12, 12, 12);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(empty_, 1);

    revsetTimer_ = new QTimer(this);
    revsetTimer_->setSingleShot(true);
    revsetTimer_->setInterval(revsetDelayMs);
    connect(revsetTimer_, &QTimer::timeout, this, &HiddenBookmarksColumn::startRevsetEvaluation);

    connect(search_, &QLineEdit::textChanged, this, &HiddenBookmarksColumn::searchChanged);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        if (row < 0 || row >= rows_.size())
            return;
        const HiddenPanelRow target = rows_[row];
        viewModel_.setHiddenPanelCursor(target);
        selectRow(target);
        list_->setFocus(Qt::MouseFocusReason);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = list_->itemAt(pos);
        const int row = item ? list_->row(item) : -1;
        if (row < 0 || row >= rows_.size() || !rows_[row].as<HiddenPanelRow::Bookmark>())
            return;
        showMenu(HiddenEntries::entryName(rows_[row]), list_->viewport()->mapToGlobal(pos));
    });

    connect(&viewModel_, &RepoViewModel::boardChanged, this, &HiddenBookmarksColumn::refresh);
    connect(&viewModel_, &RepoViewModel::repoStateChanged, this, &HiddenBookmarksColumn::refresh);
    connect(&viewModel_, &RepoViewModel::settingsByNameChanged, this, &HiddenBookmarksColumn::refresh);
    connect(&viewModel_, &RepoViewModel::expandedOneOffLaneIDsChanged, this, &HiddenBookmarksColumn::refresh);
    connect(&viewModel_, &RepoViewModel::hiddenPanelExpandedChanged, this, &HiddenBookmarksColumn::refresh);
    connect(&viewModel_, &RepoViewModel::hiddenPanelRenamingChanged, this, &HiddenBookmarksColumn::refresh);
    connect(&viewModel_, &RepoViewModel::hiddenPanelCursorChanged, this, &HiddenBookmarksColumn::syncCursor);
    connect(&viewModel_, &RepoViewModel::hiddenPanelSearchChanged, this, [this] {
        if (search_->text() != viewModel_.hiddenPanelSearch())
            search_->setText(viewModel_.hiddenPanelSearch());
    });

    // A revset typed before the column was built is evaluated once it is shown.
    if (HiddenEntries::revsetQuery(viewModel_.hiddenPanelSearch()))
        revsetTimer_->start();
    refresh();
}

HiddenBookmarksColumn::~HiddenBookmarksColumn()
{
    ++revsetRun_;
}

bool HiddenBookmarksColumn::hasEntries(const RepoViewModel& viewModel)
{
    return HiddenEntries::hasEntries(HiddenEntries::Source::from(viewModel));
}

HiddenEntries::Source HiddenBookmarksColumn::source() const
{
    return HiddenEntries::Source::from(viewModel_);
}

QList<Bookmark> HiddenBookmarksColumn::entries() const
{
    return HiddenEntries::entries(source(), viewModel_.hiddenPanelSearch());
}

QList<Bookmark> HiddenBookmarksColumn::filtered() const
{
    return HiddenEntries::filtered(entries(), viewModel_.hiddenPanelSearch(), revsetMatches_);
}

QString HiddenBookmarksColumn::countText() const
{
    const QList<Bookmark> all = entries();
    return HiddenEntries::countText(
        HiddenEntries::filtered(all, viewModel_.hiddenPanelSearch(), revsetMatches_).size(), all.size());
}

QString HiddenBookmarksColumn::emptyListLabel() const
{
    return HiddenEntries::emptyListLabel(viewModel_.hiddenPanelSearch(), revsetMatches_, revsetInvalid_);
}

std::optional<QString> HiddenBookmarksColumn::boardStatus(const QString& name) const
{
    return HiddenEntries::boardStatus(source(), viewModel_.hiddenPanelSearch(), name);
}

QList<HiddenPanelRow> HiddenBookmarksColumn::visibleRows() const
{
    return HiddenEntries::visibleRows(filtered(), viewModel_.hiddenPanelExpanded(), viewModel_.repoState().get());
}

std::optional<Bookmark> HiddenBookmarksColumn::entryNamed(const QString& name) const
{
    for (const Bookmark& b : entries())
        if (b.name == name)
            return b;
    return std::nullopt;
}

void HiddenBookmarksColumn::searchChanged(const QString& text)
{
    viewModel_.setHiddenPanelSearch(text);
    // Every change, blanks included, drops the running evaluation and its matches.
    ++revsetRun_;
    revsetMatches_.reset();
    revsetInvalid_ = false;
    revsetTimer_->stop();
    if (HiddenEntries::revsetQuery(text))
        revsetTimer_->start();
    refresh();
}

void HiddenBookmarksColumn::startRevsetEvaluation()
{
    const std::optional<QString> query = HiddenEntries::revsetQuery(viewModel_.hiddenPanelSearch());
    if (!query)
        return;
    const quint64 run = ++revsetRun_;
    auto* watcher = new QFutureWatcher<std::optional<std::set<QString>>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        if (run != revsetRun_)
            return; // a newer search started meanwhile
        const auto future = watcher->future();
        revsetMatches_ = future.resultCount() > 0 ? future.result() : std::nullopt;
        revsetInvalid_ = !revsetMatches_;
        refresh();
    });
    watcher->setFuture(evaluator_(*query));
}

void HiddenBookmarksColumn::refresh()
{
    const HiddenEntries::Source src = source();
    const QString search = viewModel_.hiddenPanelSearch();
    const QList<Bookmark> all = HiddenEntries::entries(src, search);
    const QList<Bookmark> shown = HiddenEntries::filtered(all, search, revsetMatches_);
    const RepoState* state = src.state.get();
    rows_ = HiddenEntries::visibleRows(shown, viewModel_.hiddenPanelExpanded(), state);
    count_->setText(HiddenEntries::countText(shown.size(), all.size()));

    list_->setUpdatesEnabled(false);
    if (renameField_) {
        // The field goes with its row; losing focus that way is no choice of the user's.
        renameField_->removeEventFilter(this);
        renameField_.clear();
    }
    list_->clear();
    const QColor dim = palette().color(QPalette::PlaceholderText);
    for (const HiddenPanelRow& row : rows_) {
        auto* item = new QListWidgetItem;
        if (const auto* b = row.as<HiddenPanelRow::Bookmark>()) {
            QString text = b->name;
            if (const auto status = HiddenEntries::boardStatus(src, search, b->name))
                text += QStringLiteral("   ") + *status;
            QString summary = QStringLiteral("\u2014");
            for (const Bookmark& entry : shown)
                if (entry.name == b->name && !entry.commitIDs.isEmpty() && state) {
                    const auto it = state->commits.find(entry.commitIDs.first());
                    if (it != state->commits.end())
                        summary = it->second.description.isEmpty() ? QStringLiteral("(no description set)")
                                                                     : it->second.summary();
                    if (entry.commitIDs.size() > 1)
                        text = (viewModel_.hiddenPanelExpanded() == b->name ? QStringLiteral("\u25BE ")
                                                                             : QStringLiteral("\u25B8 "))
                               + text;
                    break;
                }
            item->setText(text + u'\n' + summary);
        } else {
            const auto* c = row.as<HiddenPanelRow::Commit>();
            QString summary;
            if (state) {
                const auto it = state->commits.find(c->commitID);
                if (it != state->commits.end())
                    summary = it->second.summary();
            }
            item->setText(QStringLiteral("      ") + c->changeID.left(8) + u' ' + summary);
            item->setForeground(dim);
        }
        list_->addItem(item);
    }
    list_->setUpdatesEnabled(true);

    const bool none = rows_.isEmpty();
    empty_->setText(HiddenEntries::emptyListLabel(search, revsetMatches_, revsetInvalid_));
    empty_->setVisible(none);
    list_->setVisible(!none);
    syncCursor();
    syncRename();
}

void HiddenBookmarksColumn::syncCursor()
{
    const auto& cursor = viewModel_.hiddenPanelCursor();
    const int at = cursor ? int(rows_.indexOf(*cursor)) : -1;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const bool on = i == at;
        if (item->data(Qt::UserRole).toBool() == on)
            continue;
        item->setData(Qt::UserRole, on);
        item->setBackground(on ? palette().color(QPalette::Highlight).lighter(list_->hasFocus() ? 100 : 130)
                               : QBrush());
        item->setForeground(on ? palette().color(QPalette::HighlightedText) : QBrush());
    }
    if (at >= 0)
        list_->scrollToItem(list_->item(at));
}

void HiddenBookmarksColumn::syncRename()
{
    const auto& renaming = viewModel_.hiddenPanelRenaming();
    const int at = renaming ? int(rows_.indexOf(HiddenPanelRow::bookmark(*renaming))) : -1;
    if (at < 0) {
        if (renameField_)
            renameField_->deleteLater();
        renameField_.clear();
        if (!renaming)
            renameEdit_.cancel();
        return;
    }
    // The list was rebuilt: the field goes on the new row, keeping what was typed.
    auto* field = new QLineEdit(list_);
    field->setObjectName("hiddenColumnRename");
    field->setText(renameEdit_.isOpen() ? renameEdit_.draft() : viewModel_.hiddenPanelRenameDraft());
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
        renameEdit_.setDraft(text);
        viewModel_.setHiddenPanelRenameDraft(text);
    });
    connect(field, &QLineEdit::returnPressed, this, [this] { commitRename(); });
    QListWidgetItem* item = list_->item(at);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(field);
    row->addStretch(1);
    field->setFixedWidth(140);
    field->setParent(holder);
    list_->setItemWidget(item, holder);
    renameField_ = field;
    // Focus a moment later, once the menu that started the rename has closed.
    QTimer::singleShot(80, field, [field] { field->setFocus(Qt::OtherFocusReason); });
}

void HiddenBookmarksColumn::commitRename()
{
    if (!viewModel_.hiddenPanelRenaming())
        return;
    if (renameField_)
        viewModel_.setHiddenPanelRenameDraft(renameField_->text());
    renameEdit_.cancel();
    viewModel_.commitHiddenPanelRename();
}

void HiddenBookmarksColumn::selectRow(const HiddenPanelRow& row)
{
    const std::optional<Bookmark> entry = entryNamed(HiddenEntries::entryName(row));
    if (!entry)
        return;
    const QStringList owned = HiddenEntries::ownedChangeIDs(*entry, viewModel_.repoState().get());
    if (const auto* c = row.as<HiddenPanelRow::Commit>())
        selection_.selectCommit(c->changeID, ColumnID::hidden(), owned, Qt::NoModifier);
    else
        selection_.setSelection(owned, ColumnID::hidden(), std::nullopt);
}

bool HiddenBookmarksColumn::moveCursor(int step, bool extend)
{
    const QList<HiddenPanelRow> rows = visibleRows();
    const std::optional<HiddenPanelRow> previous = viewModel_.hiddenPanelCursor();
    const auto move = HiddenEntries::moveTarget(rows, previous, step);
    if (!move)
        return false;
    const HiddenPanelRow target = rows[move->index];
    if (!move->fresh && previous && target == *previous)
        return true;
    viewModel_.setHiddenPanelCursor(target);
    if (extend && !move->fresh && previous
        && HiddenEntries::entryName(*previous) == HiddenEntries::entryName(target)) {
        if (const auto entry = entryNamed(HiddenEntries::entryName(target))) {
            const QStringList owned = HiddenEntries::ownedChangeIDs(*entry, viewModel_.repoState().get());
            if (owned.isEmpty())
                return true;
            const auto* c = target.as<HiddenPanelRow::Commit>();
            selection_.selectCommit(c ? c->changeID : owned.first(), ColumnID::hidden(), owned, Qt::ShiftModifier);
            return true;
        }
    }
    selectRow(target);
    return true;
}

bool HiddenBookmarksColumn::expandCursorRow()
{
    const auto& cursor = viewModel_.hiddenPanelCursor();
    if (!cursor)
        return false;
    if (const auto* b = cursor->as<HiddenPanelRow::Bookmark>()) {
        const auto entry = entryNamed(b->name);
        if (entry && entry->commitIDs.size() >= 2 && viewModel_.hiddenPanelExpanded() != b->name)
            viewModel_.toggleHiddenPanelExpanded(b->name);
    }
    return true;
}

bool HiddenBookmarksColumn::collapseCursorRow()
{
    const auto cursor = viewModel_.hiddenPanelCursor();
    if (!cursor)
        return false;
    const QString name = HiddenEntries::entryName(*cursor);
    if (cursor->as<HiddenPanelRow::Commit>()) {
        viewModel_.setHiddenPanelCursor(HiddenPanelRow::bookmark(name));
        if (const auto entry = entryNamed(name))
            selection_.setSelection(HiddenEntries::ownedChangeIDs(*entry, viewModel_.repoState().get()),
                                    ColumnID::hidden(), std::nullopt);
    } else if (viewModel_.hiddenPanelExpanded() == name) {
        viewModel_.toggleHiddenPanelExpanded(name);
    }
    return true;
}

bool HiddenBookmarksColumn::pinCursorBookmark()
{
    const auto cursor = viewModel_.hiddenPanelCursor();
    if (!cursor)
        return false;
    const HiddenEntries::PinStep step = HiddenEntries::pinStep(visibleRows(), *cursor);
    if (!step.pin) {
        // The row is not on screen (the search hides it): Return must not act on what the user
        // cannot see, so it only lets go of the cursor.
        viewModel_.setHiddenPanelCursor(std::nullopt);
        return true;
    }
    if (viewModel_.hiddenPanelExpanded() == step.name)
        viewModel_.toggleHiddenPanelExpanded(step.name);
    viewModel_.setHiddenPanelCursor(step.neighbour);
    if (step.neighbour)
        selectRow(*step.neighbour);
    else
        selection_.selectBookmark(std::nullopt, std::nullopt, {});
    const QString name = step.name;
    QPointer<HiddenBookmarksColumn> self(this);
    QTimer::singleShot(0, this, [self, name] {
        if (self)
            self->viewModel_.pinFromHiddenPanel(name);
    });
    return true;
}

bool HiddenBookmarksColumn::searchDown()
{
    const QList<HiddenPanelRow> rows = visibleRows();
    if (rows.isEmpty())
        return false;
    viewModel_.setHiddenPanelCursor(rows.first());
    selectRow(rows.first());
    list_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool HiddenBookmarksColumn::handleListKey(QKeyEvent* event)
{
    if (viewModel_.hiddenPanelRenaming())
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        return moveCursor(event->key() == Qt::Key_Down ? 1 : -1, mods.testFlag(Qt::ShiftModifier));
    case Qt::Key_Right:
        return !event->isAutoRepeat() && expandCursorRow();
    case Qt::Key_Left:
        return !event->isAutoRepeat() && collapseCursorRow();
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return pinCursorBookmark();
    case Qt::Key_Escape:
        viewModel_.setHiddenPanelCursor(std::nullopt);
        return false; // the window's own Escape runs too
    default:
        return false;
    }
}

QStringList HiddenBookmarksColumn::menuItems(const QString& name) const
{
    if (viewModel_.oneOffLane(name))
        return {QStringLiteral("Show on Board")};
    if (viewModel_.isUntrackedRemote(name))
        return {QStringLiteral("Track Bookmark"), QStringLiteral("Track and Pin to Board")};
    return {QStringLiteral("Rename Bookmark"), QStringLiteral("Pin to Board"), dividerItem,
            QStringLiteral("Delete Bookmark")};
}

void HiddenBookmarksColumn::triggerMenuItem(const QString& name, const QString& item)
{
    if (item == QLatin1String("Show on Board") || item == QLatin1String("Track and Pin to Board")) {
        viewModel_.pinFromHiddenPanel(name);
    } else if (item == QLatin1String("Track Bookmark")) {
        for (const Bookmark& b : source().untrackedRemoteBookmarks)
            if (b.name == name) {
                // The view model knows the bookmark by its own name; the row shows "name@remote".
                if (const auto remote =
                        HiddenPanel::findUntracked(viewModel_.board().untrackedRemoteBookmarks, name))
                    viewModel_.trackRemoteBookmark(*remote, false);
                break;
            }
    } else if (item == QLatin1String("Rename Bookmark")) {
        // A rename in progress elsewhere is dropped: its field goes without sending anything.
        renameEdit_.begin(name);
        viewModel_.beginHiddenPanelRename(name);
    } else if (item == QLatin1String("Pin to Board")) {
        viewModel_.send(RepoCommand::TogglePinned{name});
    } else if (item == QLatin1String("Delete Bookmark")) {
        viewModel_.send(RepoCommand::DeleteBookmark{name});
    }
}

void HiddenBookmarksColumn::showMenu(const QString& name, const QPoint& globalPos)
{
    QMenu menu(this);
    for (const QString& label : menuItems(name)) {
        if (label.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(label);
        if (label == QLatin1String("Delete Bookmark")) {
            QFont f = action->font();
            f.setBold(true);
            action->setFont(f);
        }
        connect(action, &QAction::triggered, this, [this, name, label] { triggerMenuItem(name, label); });
    }
    menu.exec(globalPos);
}

bool HiddenBookmarksColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        if (handleListKey(static_cast<QKeyEvent*>(event)))
            return true;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The list's own navigation would fight the cursor.
        return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    }
    if (watched == search_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down)
        return searchDown();
    if (renameField_ && watched == renameField_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            renameEdit_.cancel();
            viewModel_.cancelHiddenPanelRename();
            return true;
        }
        if (event->type() == QEvent::FocusIn)
            renameEdit_.focusGained();
        if (event->type() == QEvent::FocusOut && viewModel_.hiddenPanelRenaming()) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool elsewhere = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
            const QString current = *viewModel_.hiddenPanelRenaming();
            // Focus taken by another window, a dialog or a menu keeps the draft for later; a
            // deliberate move inside the window applies it.
            if (renameEdit_.focusLost(elsewhere ? InlineEdit::FocusLoss::elsewhere
                                                : InlineEdit::FocusLoss::insideWindow,
                                      current)
                || (!elsewhere && !renameEdit_.isOpen())) {
                QPointer<HiddenBookmarksColumn> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self)
                        self->commitRename();
                });
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void HiddenBookmarksColumn::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette().color(QPalette::Mid);
    outline.setAlphaF(0.5);
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace kelvo
