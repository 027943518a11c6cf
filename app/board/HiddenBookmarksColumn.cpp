/*
 * Lists the hidden bookmarks under a search field and lets the user select, drag, pin, rename or
 * open them. The view model owns the search text, the cursor, the open entry and the rename; input
 * handlers write them there, and its signals come back to `refresh`, `syncCursor` and
 * `showRenameError`. `refresh` turns the board's lists into the model's rows, and `lookAt` makes a
 * row's look on demand from `source_`, `all_` and `rowEntry_`, so these must change together.
 * `prepareRead` can list a new read on a worker; `refresh` takes that result if its inputs still
 * match.
 */
#include "app/board/HiddenBookmarksColumn.h"
#include "app/board/BoardColors.h"
#include "app/shell/PlainText.h"
#include "app/window/ActivityStatus.h"

#include "app/board/ColumnSelectionChrome.h"
#include "app/board/ColumnStyle.h"
#include "app/board/CommitMetadataLabels.h"
#include "app/board/DragSessions.h"
#include "app/board/FocusFrame.h"
#include "app/board/MenuEntries.h"
#include "app/board/CommitCardDelegate.h"
#include "app/board/HiddenRowDelegate.h"
#include "app/links/PaintedCommitLinks.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>
#include <QFocusEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kelvo {

namespace {

const QString dividerItem;

// Of an entry's commits, the rows show the tip's look, and all of them only while the entry is open;
// the rest the commit IDs fix. Of each commit shown: missing from the state, mutable or immutable.
void addCommitsImmutable(QList<std::optional<bool>>& out, const Bookmark& bookmark, bool tipKnown,
                         const std::optional<QString>& expanded, const RepoState* state)
{
    // An open entry with four commits gives four values; a closed one gives its tip, or nothing
    // when the caller compares the tip by other means (`tipKnown`). The `min` below covers an
    // entry without commits, where taking the first one would run past the end.
    const qsizetype shown = expanded == bookmark.name ? bookmark.commitIDs.size() : tipKnown ? 0 : 1;
    for (const QString& id : bookmark.commitIDs.first(std::min(shown, bookmark.commitIDs.size()))) {
        const JJCommit* commit = state ? findCommit(state->commits, id) : nullptr;
        // A missing commit is kept apart from an immutable or a mutable one, so a commit that
        // appears or vanishes between two reads also makes the lists differ.
        out.append(commit ? std::optional(commit->immutable) : std::nullopt);
    }
}

// The same for what a search adds of the board: a lookup among every commit per bookmark.
QList<std::optional<bool>> boardCommitsImmutable(const QList<Bookmark>& bookmarks, const QList<OneOffLane>& lanes,
                                                 const std::optional<QString>& expanded, const RepoState* state)
{
    // Bookmarks first, lanes after them: `basis` and the worker's job in `prepareRead` both call
    // this, and either result ends up in a `Basis` that is compared value by value, so the order
    // must not depend on the caller.
    QList<std::optional<bool>> out;
    for (const Bookmark& bookmark : bookmarks)
        addCommitsImmutable(out, bookmark, false, expanded, state);
    for (const OneOffLane& lane : lanes)
        addCommitsImmutable(out, lane.bookmark(), false, expanded, state);
    return out;
}

} // namespace

// The view model and the selection store are held by reference and must outlive the column.
// Widgets are built before the signals are connected, because the slots use the list, the model
// and the labels without checking for null.
HiddenBookmarksColumn::HiddenBookmarksColumn(RepoViewModel& viewModel, SelectionStore& selection, QWidget* parent)
    : QFrame(parent), viewModel_(viewModel), selection_(selection)
{
    setObjectName("hiddenBookmarksColumn");
    setMinimumWidth(minWidth);
    setMaximumWidth(maxWidth);
    resize(defaultWidth, height());

    // Among the window's own reads, so that closing the window accounts for a search still running.
    evaluator_ = [this](const QString& revset) { return viewModel_.bookmarkNames(revset); };

    auto* layout = new QVBoxLayout(this);
    // One pixel on each side stays free for the outline that `paintEvent` draws; children paint
    // over their parent and would cover it.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header_ = header;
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
    title_ = title;
    count_ = plainLabel({}, header);
    count_->setObjectName("hiddenColumnCount");
    QFont small = count_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    count_->setFont(small);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    diffButton_ = new ColumnDiffButton(&selection_, ColumnID::hidden(), [this] { selectFirstEntry(); }, false, header);
    titleRow->addWidget(diffButton_);
    titleRow->addWidget(count_);
    headerLayout->addLayout(titleRow);
    search_ = new QLineEdit(header);
    search_->setObjectName("hiddenColumnSearch");
    search_->setPlaceholderText(QStringLiteral("Search or revset, e.g. mine()\u2026"));
    search_->setClearButtonEnabled(true);
    // Set before `textChanged` is connected: restoring the text must not run `searchChanged`,
    // which would refresh a column whose list and model do not exist yet.
    search_->setText(viewModel_.hiddenPanelSearch());
    search_->installEventFilter(this);
    headerLayout->addWidget(search_);
    layout->addWidget(header);

    list_ = new QListView(this);
    list_->setObjectName("hiddenColumnList");
    list_->setFrameShape(QFrame::NoFrame);
    // The list's own selection is off because `SelectionStore` holds what is selected; `lookAt`
    // reads it from there and the delegate tints the rows.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row is two lines high, so the list never measures thousands of rows to lay them out.
    list_->setUniformItemSizes(true);
    // Rows take the list's width and lay their texts out in it: nothing lies beyond its right edge.
    // A row's width is never asked of the delegate (a list that gains its vertical scroll bar after
    // the first layout would keep the wider rows, cut at the edge under a horizontal scroll bar).
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // `lookAt` indexes the column's own lists by row number, so the model must hold the rows that
    // belong to them whenever it asks for a look.
    model_ = new HiddenRowsModel([this](int row) { return lookAt(row); }, &HiddenBookmarksColumn::rowText, this);
    list_->setModel(model_);
    delegate_ = new HiddenRowDelegate(list_);
    list_->setItemDelegate(delegate_);
    list_->setMouseTracking(true);
    // Keys arrive at the list itself, mouse and tooltip events at its viewport, so `eventFilter`
    // has to watch both.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_, 1);
    empty_ = plainLabel({}, this);
    empty_->setObjectName("hiddenColumnEmpty");
    empty_->setFont(small);
    empty_->setContentsMargins(12, 12, 12, 12);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(empty_, 1);
    // jj's reason for refusing a rename, floated right under the field that keeps the typed name
    // (above it when the row is at the bottom of the list), over the rows below.
    renameError_ = plainLabel({}, list_->viewport());
    renameError_->setObjectName("hiddenColumnRenameError");
    renameError_->setFont(small);
    renameError_->setWordWrap(true);
    renameError_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    renameError_->setContentsMargins(8, 4, 8, 4);
    renameError_->setAutoFillBackground(true);
    renameError_->setBackgroundRole(QPalette::Base);
    renameError_->setFrameShape(QFrame::Box);
    renameError_->hide();

    // The diff button's own focus hint is too faint to find: the header control that has the
    // keyboard wears the frame drawn over the header.
    focusFrame_ = new FocusFrame(this, 3, 5);
    // Both ends of a focus change matter: one that leaves the column has to take the frame away,
    // one that arrives has to bring it. Either pointer is null when the keyboard leaves or enters
    // the application.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if ((old && isAncestorOf(old)) || (now && isAncestorOf(now)))
            refreshFocusFrame();
    });

    // `searchChanged` stops and restarts this timer on each edit, so a revset is evaluated once
    // the typing has paused for `revsetDelayMs`, not once per letter.
    revsetTimer_ = new QTimer(this);
    revsetTimer_->setSingleShot(true);
    revsetTimer_->setInterval(revsetDelayMs);
    connect(revsetTimer_, &QTimer::timeout, this, &HiddenBookmarksColumn::startRevsetEvaluation);

    connect(search_, &QLineEdit::textChanged, this, &HiddenBookmarksColumn::searchChanged);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A click below the last row gives an invalid index, whose row is -1, and opens no menu.
        // Neither does a click on a commit row of an open entry: the menu's commands are for whole
        // bookmarks.
        const int row = list_->indexAt(pos).row();
        const QList<HiddenPanelRow>& rows = model_->rows();
        if (row < 0 || row >= rows.size() || !rows[row].as<HiddenPanelRow::Bookmark>())
            return;
        showMenu(HiddenEntries::entryName(rows[row]), list_->viewport()->mapToGlobal(pos));
    });

    // A new state, new settings and expanded one-off lanes always end in boardChanged, once the
    // view model has taken all of them in: one look per read.
    connect(&viewModel_, &RepoViewModel::boardChanged, this, &HiddenBookmarksColumn::followViewModel);
    connect(&viewModel_, &RepoViewModel::hiddenPanelExpandedChanged, this, &HiddenBookmarksColumn::refresh);
    connect(&viewModel_, &RepoViewModel::hiddenPanelRenamingChanged, this, &HiddenBookmarksColumn::refresh);
    connect(&viewModel_, &RepoViewModel::hiddenPanelRenameErrorChanged, this, &HiddenBookmarksColumn::showRenameError);
    // A moved cursor changes no row, so it takes a shorter path than `refresh`: the looks of the
    // old and the new row are made again and the list scrolls.
    connect(&viewModel_, &RepoViewModel::hiddenPanelCursorChanged, this, &HiddenBookmarksColumn::syncCursor);
    // The rows tint the selected entries and commits. A selection changes no row, only how rows look:
    // a click elsewhere on the board must not list thousands of entries again.
    connect(&selection_, &SelectionStore::selectedCommitIDsChanged, model_, &HiddenRowsModel::invalidateAll);
    connect(&selection_, &SelectionStore::selectionColumnChanged, model_, &HiddenRowsModel::invalidateAll);
    // Typing in the field comes back here with the same text. Without the comparison `setText`
    // would run for it and throw the caret to the end while the user edits in the middle.
    connect(&viewModel_, &RepoViewModel::hiddenPanelSearchChanged, this, [this] {
        if (search_->text() != viewModel_.hiddenPanelSearch())
            search_->setText(viewModel_.hiddenPanelSearch());
    });

    viewModel_.addReadPreparer(this, [this](const RepoSnapshotPtr& snapshot) { return prepareRead(snapshot); });

    // A revset or an ID typed before the column was built is evaluated once it is shown.
    if (HiddenEntries::lookupRevset(viewModel_.hiddenPanelSearch()))
        revsetTimer_->start();
    applyQuietText();
    followViewModel();
}

HiddenBookmarksColumn::~HiddenBookmarksColumn()
{
    // QWidget's destructor hands the keyboard on when a child of this column has it, and the focus
    // signal would reach this column's members after they are gone.
    disconnect(focusWatch_);
    // Taking a new number outdates an evaluation that is still running: its handler compares its
    // own number with the newest one before it touches the column.
    revsetRun_.start();
}

void HiddenBookmarksColumn::applyQuietText()
{
    // A desktop's placeholder colour is often below 4.5:1 on its window (0x8a8a8a on 0x2b2b2b is
    // 4.1:1); these words are read, not hints inside an empty field.
    const QColor quiet = boardColors::readableText(palette().color(QPalette::PlaceholderText), palette());
    for (QLabel* label : {title_, count_, empty_}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, quiet);
        label->setPalette(pal);
    }
}

void HiddenBookmarksColumn::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The new colours go into the labels' palettes, not into the column's own, so this does not
    // set off another palette change for the column.
    if (event->type() == QEvent::PaletteChange && title_)
        applyQuietText();
}

bool HiddenBookmarksColumn::hasEntries(const RepoViewModel& viewModel)
{
    return HiddenEntries::hasEntries(HiddenEntries::Source::from(viewModel));
}

// Collects what decides the rows and their looks, so that `followViewModel` can tell by one
// comparison whether a read changed anything here. An input of the listing that is added elsewhere
// but not here would leave old rows on screen after a read that changed just that.
HiddenBookmarksColumn::Basis HiddenBookmarksColumn::basis() const
{
    const BoardModel& board = viewModel_.board();
    const RepoState* state = viewModel_.repoState().get();
    Basis b;
    b.listing = board.hiddenColumn.list;
    b.hiddenOneOffLanes = board.hiddenOneOffLanes;
    b.availableOneOffLanes = board.availableOneOffLanes;
    b.expandedOneOffLaneIDs = viewModel_.expandedOneOffLaneIDs();
    b.searching = HiddenEntries::isSearchActive(viewModel_.hiddenPanelSearch());
    // The listing holds its own entries' tips.
    b.expanded = viewModel_.hiddenPanelExpanded();
    // With no entry open nothing is added here. An open entry with three commits adds three
    // values, its tip included.
    if (b.listing && b.expanded)
        if (const Bookmark* open = b.listing->entry(*b.expanded))
            addCommitsImmutable(b.commitsImmutable, *open, true, b.expanded, state);
    // The one-off lanes are not part of the listing, so their tips are compared here even while
    // they are closed.
    for (const OneOffLane& lane : b.hiddenOneOffLanes)
        addCommitsImmutable(b.commitsImmutable, lane.bookmark(), false, b.expanded, state);
    // The board's own bookmarks appear in the column while a search is on. Without one, a change
    // to them leaves the basis equal and spares the column a refresh.
    if (b.searching) {
        b.mutableBookmarks = board.mutableBookmarks;
        b.trunkBookmarkName = board.trunkBookmarkName;
        b.includedBookmarkNames = board.includedBookmarkNames;
        b.settingsByName = viewModel_.settingsByName();
        // Looked up on the read's worker when it listed the column for this read.
        if (ahead_ && ahead_->state.get() == state && ahead_->mutableBookmarks == b.mutableBookmarks
            && ahead_->availableLanes == b.availableOneOffLanes && ahead_->expanded == b.expanded)
            b.commitsImmutable.append(ahead_->boardCommitsImmutable);
        else
            b.commitsImmutable.append(
                boardCommitsImmutable(b.mutableBookmarks, b.availableOneOffLanes, b.expanded, state));
    }
    return b;
}

// Copies the inputs of a listing on this thread, and returns a job that makes the listing on the
// read's worker without touching the column. The finish which that job returns puts the result
// into `ahead_`, where `basis` and `refresh` look for it. An empty job means that nothing is
// prepared and `refresh` does its own work.
RepoViewModel::ReadJob HiddenBookmarksColumn::prepareRead(const RepoSnapshotPtr& snapshot)
{
    const BoardLists* lists = snapshot->boardLists.get();
    if (!lists || !lists->hiddenColumn)
        return {};
    const BoardModel& board = viewModel_.board();
    const QString search = viewModel_.hiddenPanelSearch();
    const std::optional<QString> expanded = viewModel_.hiddenPanelExpanded();
    // Otherwise the rows are the read's own list, made on its worker already.
    if (!HiddenEntries::isSearchActive(search) && board.hiddenOneOffLanes.isEmpty() && !expanded)
        return {};
    auto ahead = std::make_shared<Ahead>();
    ahead->listing = lists->hiddenColumn;
    ahead->mutableBookmarks = lists->ordered;
    // The lanes are few and seldom change with a read: those of the board now, and a read that
    // changes them is listed on this thread as before.
    ahead->hiddenLanes = board.hiddenOneOffLanes;
    ahead->availableLanes = board.availableOneOffLanes;
    ahead->search = search;
    // The search, the matches and the open entry are copies from this moment. If the user types or
    // an evaluation ends before the read arrives, the comparison in `refresh` fails and the
    // prepared rows are dropped.
    ahead->revsetMatches = revsetMatches_;
    ahead->expanded = expanded;
    // This pointer aims at the state inside the snapshot but shares ownership of the whole
    // snapshot, so the state lives as long as the job needs it. `refresh` later compares the same
    // address with `source_.state` to see that both speak of one read.
    ahead->state = std::shared_ptr<const RepoState>(snapshot, &snapshot->repoState);
    // The shown rows are copied here because the worker must not read the model. `self` is just
    // carried through the job and tested in the finish, as the column can be gone by then.
    return [ahead, shown = model_->rows(), self = QPointer<HiddenBookmarksColumn>(this)]() -> RepoViewModel::ReadFinish {
        HiddenEntries::Source source;
        source.hiddenBookmarks = ahead->listing->hidden;
        source.untrackedRemoteBookmarks = ahead->listing->untracked;
        source.hiddenOneOffLanes = ahead->hiddenLanes;
        source.mutableBookmarks = ahead->mutableBookmarks;
        source.availableOneOffLanes = ahead->availableLanes;
        ahead->made = HiddenEntries::listing(HiddenEntries::entries(source, ahead->search), ahead->search,
                                             ahead->revsetMatches, ahead->expanded, ahead->state.get());
        if (HiddenEntries::isSearchActive(ahead->search))
            ahead->boardCommitsImmutable = boardCommitsImmutable(ahead->mutableBookmarks, ahead->availableLanes,
                                                                 ahead->expanded, ahead->state.get());
        const auto [head, tail] = sharedEnds(shown, ahead->made.rows);
        // The rows the comparison started from travel with its result, so that the change handed
        // to `setRows` names what it was measured against.
        ahead->change = {shown, head, tail};
        return [self, made = std::shared_ptr<const Ahead>(ahead)] {
            if (self)
                self->viewModel_.releaseLater(std::exchange(self->ahead_, made));
        };
    };
}

void HiddenBookmarksColumn::followViewModel()
{
    // `basis` may use `ahead_` as well, so the prepared listing must stay in place until this call
    // and the refresh below are done.
    Basis next = basis();
    if (basis_ && *basis_ == next) {
        // The rows stay; their looks are read from the new state, which says the same of them.
        viewModel_.releaseLater(std::exchange(source_, source()), std::move(next), std::exchange(ahead_, nullptr));
        return;
    }
    // The last read's lists go on another thread, once the rows no longer share them: thousands of
    // entries take a while to free.
    std::optional<Basis> earlier = std::exchange(basis_, std::move(next));
    // `basis_` is the new one by now, but `ahead_` is still set so that `refresh` can take it.
    // When the rows are the listing's own, `refresh` leaves it alone, and the next line lets it
    // go.
    refresh();
    viewModel_.releaseLater(std::move(earlier), std::exchange(ahead_, nullptr));
}

HiddenEntries::Source HiddenBookmarksColumn::source() const
{
    return HiddenEntries::Source::from(viewModel_);
}

QList<Bookmark> HiddenBookmarksColumn::entries() const
{
    return HiddenEntries::entries(source(), viewModel_.hiddenPanelSearch());
}

// Lists from the view model at each call instead of reading the rows last shown, so key and button
// handlers act on the current state. It goes over all the entries, which makes it too costly to
// call once per row.
QList<Bookmark> HiddenBookmarksColumn::filtered() const
{
    return HiddenEntries::filtered(entries(), viewModel_.hiddenPanelSearch(), revsetMatches_,
                                   viewModel_.repoState().get());
}

QString HiddenBookmarksColumn::countText() const
{
    // Kept in a local because both numbers come from it: with 3 of 40 entries matching, the text
    // is made from 3 and 40.
    const QList<Bookmark> all = entries();
    return HiddenEntries::countText(
        HiddenEntries::filtered(all, viewModel_.hiddenPanelSearch(), revsetMatches_, viewModel_.repoState().get())
            .size(),
        all.size());
}

QString HiddenBookmarksColumn::emptyListLabel() const
{
    return HiddenEntries::emptyListLabel(viewModel_.hiddenPanelSearch(), revsetMatches_, revsetInvalid_);
}

std::optional<QString> HiddenBookmarksColumn::boardStatus(const QString& name) const
{
    return HiddenEntries::boardStatus(source(), viewModel_.hiddenPanelSearch(), name);
}

// Built like `filtered` from the view model, not from `model_`: an index into this list is meant
// for this list and should not be used as a row of the model.
QList<HiddenPanelRow> HiddenBookmarksColumn::visibleRows() const
{
    return HiddenEntries::visibleRows(filtered(), viewModel_.hiddenPanelExpanded(), viewModel_.repoState().get());
}

// Searches the entries before the filter, so it also finds one that the typed text hides. The
// caller gets a copy, which stays valid when a later call rebuilds the lists.
std::optional<Bookmark> HiddenBookmarksColumn::entryNamed(const QString& name) const
{
    for (const Bookmark& b : entries())
        if (b.name == name)
            return b;
    return std::nullopt;
}

void HiddenBookmarksColumn::searchChanged(const QString& text)
{
    // Stored first, since `lookupRevset`'s later caller and `refresh` read the search from the
    // view model, not from the field.
    viewModel_.setHiddenPanelSearch(text);
    // Every change, blanks included, drops the running evaluation and its matches.
    revsetRun_.start();
    revsetMatches_.reset();
    revsetInvalid_ = false;
    // Stopped even if the new text is no revset: a countdown begun for the earlier text must not
    // fire for this one. Text without a query is filtered at once by the refresh below.
    revsetTimer_->stop();
    if (HiddenEntries::lookupRevset(text))
        revsetTimer_->start();
    refresh();
}

void HiddenBookmarksColumn::startRevsetEvaluation()
{
    const std::optional<QString> query = HiddenEntries::lookupRevset(viewModel_.hiddenPanelSearch());
    if (!query)
        return;
    // The handler keeps this number. If run 4 is still going when the user types, a newer number
    // is handed out, and the result of 4 is thrown away however late it comes.
    const NewestRequest::Number run = revsetRun_.start();
    auto* watcher = new QFutureWatcher<std::optional<std::set<QString>>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        // Ahead of the check for the newest run, so that the watcher of an outdated run is freed
        // too.
        watcher->deleteLater();
        if (!revsetRun_.isNewest(run))
            return; // a newer search started meanwhile
        const auto future = watcher->future();
        // A cancelled future finishes without a result, and asking it for one is not allowed. It
        // counts like an evaluation that gave no set: the search is marked invalid. An empty set
        // is different, a valid revset that matches nothing.
        revsetMatches_ = future.resultCount() > 0 ? future.result() : std::nullopt;
        revsetInvalid_ = !revsetMatches_;
        refresh();
    });
    watcher->setFuture(evaluator_(*query));
}

// Tests whether the lists share their data, not whether their contents are equal, so the cost does
// not grow with thousands of entries. The stored copies keep the data alive, and a write to a
// shared list detaches it, so a changed list cannot pass for the same. Equal lists held separately
// count as different, which merely costs a new listing.
bool HiddenBookmarksColumn::EntryInputs::sameAs(const EntryInputs& other) const
{
    return searching == other.searching && hidden.isSharedWith(other.hidden) && untracked.isSharedWith(other.untracked)
           && hiddenLanes.isSharedWith(other.hiddenLanes) && mutableBookmarks.isSharedWith(other.mutableBookmarks)
           && availableLanes.isSharedWith(other.availableLanes);
}

// Brings the column in line with the view model. `source_`, `all_`, `rowEntry_` and
// `rowsAreEntries_` are set before the rows go to the model, because `lookAt` reads them by row
// number; the cursor and the rename field come last, as they need the new rows.
void HiddenBookmarksColumn::refresh()
{
    ++refreshes_;
    // The earlier read's state may be held by nothing else by now.
    viewModel_.releaseLater(std::exchange(source_, source()));
    const QString search = viewModel_.hiddenPanelSearch();
    searching_ = HiddenEntries::isSearchActive(search);
    const BoardModel& board = viewModel_.board();
    const HiddenColumnList* listing = source_.listing.get();
    const std::optional<QString>& expanded = viewModel_.hiddenPanelExpanded();
    const Bookmark* open = listing && expanded ? listing->entry(*expanded) : nullptr;
    // Without a search, a one-off lane or an open entry among them, the rows are the listing's own,
    // made on the read's worker: nothing here goes over thousands of entries after a read.
    rowsAreEntries_ = listing && !searching_ && source_.hiddenOneOffLanes.isEmpty()
                      && !(open && open->commitIDs.size() >= 2);
    listedCount_ = source_.hiddenBookmarks.size() + source_.untrackedRemoteBookmarks.size();
    QList<HiddenPanelRow> rows;
    std::optional<HiddenColumnList::Change> change;
    qsizetype shownCount = 0;
    if (rowsAreEntries_) {
        viewModel_.releaseLater(std::exchange(all_, listing->entries));
        // `all_` now holds the listing's entries, which were not made from any `EntryInputs`. Left
        // in place, the old inputs could make a later search take these entries for its own.
        entryInputs_.reset();
        rows = listing->rows;
        change = listing->change;
        // Row n is entry n in this case, so `lookAt` uses the row number directly and needs no
        // map.
        rowEntry_.clear();
        shownCount = all_.size();
    } else {
        // The entries follow from the board's lists and whether a search is on, not from the text
        // typed: a keystroke that keeps both reuses them.
        EntryInputs inputs{board.hiddenBookmarks(), board.untrackedRemoteBookmarks, board.hiddenOneOffLanes,
                           board.mutableBookmarks, board.availableOneOffLanes, searching_};
        // Taken out whether it fits or not: a prepared listing serves one refresh, and a later one
        // must not find it again.
        const std::shared_ptr<const Ahead> ahead = std::exchange(ahead_, nullptr);
        HiddenEntries::Listing listed;
        if (ahead && ahead->listing == source_.listing && ahead->state == source_.state
            && ahead->mutableBookmarks == source_.mutableBookmarks && ahead->hiddenLanes == source_.hiddenOneOffLanes
            && ahead->availableLanes == source_.availableOneOffLanes && ahead->search == search
            && ahead->revsetMatches == revsetMatches_ && ahead->expanded == expanded) {
            // Listed from the same on the read's worker.
            listed = ahead->made;
            change = ahead->change;
            ++aheadTaken_;
        } else {
            // Going from one search text to a longer one leaves `searching_` on and the board's
            // lists shared, so `all_` is reused and just the filtering runs again.
            QList<Bookmark> entries = entryInputs_ && entryInputs_->sameAs(inputs)
                                          ? all_
                                          : HiddenEntries::entries(source_, search);
            listed = HiddenEntries::listing(std::move(entries), search, revsetMatches_, expanded,
                                            viewModel_.repoState().get());
        }
        viewModel_.releaseLater(std::exchange(all_, std::move(listed.entries)), ahead);
        entryInputs_ = std::move(inputs);
        rows = std::move(listed.rows);
        rowEntry_ = std::move(listed.rowEntry);
        shownCount = listed.shown.size();
    }
    count_->setText(HiddenEntries::countText(shownCount, all_.size()));

    // New rows drop the rename field with its row; the same rows keep both, and only the looks on
    // screen are made again.
    if (renameField_ && rows != model_->rows()) {
        // The field goes with its row; losing focus that way is no choice of the user's.
        renameField_->removeEventFilter(this);
        // Cleared before `setRows`, so that nothing reaches for a field whose row is going.
        // `syncRename`, at the end, builds a new one if the renamed entry still has a row.
        renameField_.clear();
        renameIndex_ = QPersistentModelIndex();
    }
    model_->setRows(rows, change);
    const auto& cursor = viewModel_.hiddenPanelCursor();
    // Recorded without invalidating any look. `syncCursor` below then finds the position unchanged
    // and does no more than scroll to it.
    cursorAt_ = cursor ? rowOf(*cursor) : -1;

    const bool none = rows.isEmpty();
    empty_->setText(HiddenEntries::emptyListLabel(search, revsetMatches_, revsetInvalid_));
    empty_->setVisible(none);
    // The list and the message take turns in the same space. `keyboardStops` and
    // `giveBackKeyboard` rely on the list being hidden while it has no rows.
    list_->setVisible(!none);
    syncCursor();
    syncRename();
}

int HiddenBookmarksColumn::rowOf(const HiddenPanelRow& row) const
{
    if (rowsAreEntries_) {
        const auto* b = row.as<HiddenPanelRow::Bookmark>();
        // Looks the name up in the listing instead of walking thousands of rows. Commit rows do
        // not occur while the rows are the entries, so they give -1, as does an unknown name.
        return b ? int(source_.listing->positions.value(b->name, -1)) : -1;
    }
    return int(model_->rows().indexOf(row));
}

void HiddenBookmarksColumn::syncCursor()
{
    const auto& cursor = viewModel_.hiddenPanelCursor();
    const int at = cursor ? rowOf(*cursor) : -1;
    // Going from row 3 to row 4 has two looks made again. The scroll below runs even when the
    // position is the same, so a refresh keeps the cursor in view.
    if (at != cursorAt_) {
        model_->invalidate(cursorAt_);
        model_->invalidate(at);
        cursorAt_ = at;
    }
    if (at >= 0)
        list_->scrollTo(model_->index(at));
}

// Makes the look of one row, which must be a valid row of the model. It reads `source_`, not the
// view model's current state, so that the commits it finds belong to the read the rows came from.
HiddenRowLook HiddenBookmarksColumn::lookAt(int row) const
{
    const QList<HiddenPanelRow>& rows = model_->rows();
    const RepoState* state = source_.state.get();
    const auto findInState = [state](const QString& commitID) -> const JJCommit* {
        if (!state)
            return nullptr;
        const auto it = state->commits.find(commitID);
        return it == state->commits.end() ? nullptr : &it->second;
    };
    // The same change can be selected in another column of the board; without this test its row
    // here would be tinted too.
    const bool hiddenSelected = selection_.selectionColumn() == ColumnID::hidden();
    // These are change IDs in spite of the name: the looks below compare them with `changeID`, and
    // the selections made in this column pass change IDs as well.
    const QStringList& selected = selection_.selectedCommitIDs();
    HiddenRowLook look;
    if (rows[row].as<HiddenPanelRow::Bookmark>()) {
        // `all_` also holds the entries the search left out. If a search keeps entries 2 and 5,
        // rows 0 and 1 map to 2 and 5.
        const qsizetype position = rowsAreEntries_ ? row : rowEntry_[row];
        const Bookmark& entry = all_[position];
        const JJCommit* tip = entry.commitIDs.isEmpty() ? nullptr : findInState(entry.commitIDs.first());
        look = entryLook(entry, tip, HiddenEntries::boardStatus(source_, searching_, position, listedCount_, entry.name),
                         QDateTime::currentDateTime());
        look.isSelected = hiddenSelected && tip && selected.contains(tip->changeID);
        look.isRenaming = viewModel_.hiddenPanelRenaming() == entry.name;
    } else {
        const auto* c = rows[row].as<HiddenPanelRow::Commit>();
        look.isCommit = true;
        look.name = c->bookmark;
        look.shortChangeID = c->changeID.left(12);
        const JJCommit* commit = findInState(c->commitID);
        // A commit missing from the state reads like one without a description.
        look.summary = commit ? commit->summary() : QString();
        look.summaryKind = look.summary.isEmpty() ? HiddenRowLook::Summary::noDescription : HiddenRowLook::Summary::text;
        look.isSelected = hiddenSelected && selected.contains(c->changeID);
    }
    const auto& cursor = viewModel_.hiddenPanelCursor();
    look.isCursor = cursor && *cursor == rows[row];
    return look;
}

HiddenRowLook HiddenBookmarksColumn::entryLook(const Bookmark& entry, const JJCommit* tip,
                                               const std::optional<QString>& status, const QDateTime& now) const
{
    HiddenRowLook look;
    look.name = entry.name;
    look.isMulti = entry.commitIDs.size() >= 2;
    look.isExpanded = look.isMulti && viewModel_.hiddenPanelExpanded() == entry.name;
    const auto* upstream = entry.origin.as<BookmarkOrigin::Upstream>();
    const bool oneOff = viewModel_.oneOffLane(entry.name).has_value();
    const bool untracked = viewModel_.isUntrackedRemote(entry.name);
    // The first match wins: a conflicted bookmark that has also diverged gets red, not orange. One
    // that is in conflict with nothing, not divergent and without an upstream keeps the look's
    // default.
    if (entry.hasConflict)
        look.dot = HiddenRowLook::Dot::red;
    else if (entry.isDivergent)
        look.dot = HiddenRowLook::Dot::orange;
    else if (upstream)
        look.dot = HiddenRowLook::Dot::primary;
    // Immutability goes ahead of the upstream: a remote bookmark whose tip is immutable gets the
    // gray chip, not the green one.
    if (tip && tip->immutable)
        look.chip = HiddenRowLook::Chip::gray;
    else if (upstream)
        look.chip = HiddenRowLook::Chip::green;
    const QString dot = QStringLiteral(" \u00B7 ");
    if (oneOff)
        look.chipHelp = entry.name + QStringLiteral(" \u00B7 virtual bookmark for an unowned commit stack");
    else if (upstream && untracked)
        look.chipHelp = entry.name + dot + upstream->remote
                        + QStringLiteral(" \u00B7 untracked \u2014 track it to work with it locally");
    else if (upstream)
        look.chipHelp = entry.name + dot + upstream->remote
                        + (entry.isDivergent ? QStringLiteral(" \u00B7 diverged") : QString());
    else
        look.chipHelp = entry.name + QStringLiteral(" \u00B7 local");
    // In the same order as the chip's help above: a one-off lane is shown rather than pinned, and
    // an untracked remote bookmark has to be tracked before it can be pinned. The words should
    // keep matching what `pinFromHiddenPanel` is asked to do.
    if (oneOff)
        look.pinHelp = QStringLiteral("Show ") + entry.name + QStringLiteral(" on the board");
    else if (untracked)
        look.pinHelp = QStringLiteral("Track ") + entry.name + QStringLiteral(" and pin it to the board");
    else
        look.pinHelp = QStringLiteral("Pin ") + entry.name + QStringLiteral(" to the board");
    look.badge = status.value_or(QString());
    const std::optional<JJCommit> tipCommit = tip ? std::optional<JJCommit>(*tip) : std::nullopt;
    const CommitAuthorLabel author = CommitAuthorLabel::make(tipCommit);
    look.author = author.text;
    look.authorHelp = author.tooltip;
    look.isAuthorPlaceholder = author.isPlaceholder;
    if (const auto time = CommitTimestampLabel::make(tipCommit, now)) {
        look.time = time->text;
        look.timeHelp = time->tooltip;
    }
    // Three cases the row must tell apart: no tip in the state, a tip without a description, and a
    // tip with one, for which the kind keeps its default.
    if (!tip)
        look.summaryKind = HiddenRowLook::Summary::none;
    else if (tip->summary().isEmpty())
        look.summaryKind = HiddenRowLook::Summary::noDescription;
    else
        look.summary = tip->summary();
    return look;
}

QString HiddenBookmarksColumn::rowText(const HiddenRowLook& look)
{
    // What assistive technology reads, and what the row says in a test's failure message.
    const QString summary = look.summaryKind == HiddenRowLook::Summary::none            ? HiddenRowLook::noTip
                            : look.summaryKind == HiddenRowLook::Summary::noDescription ? HiddenRowLook::noDescription
                                                                                        : look.summary;
    if (look.isCommit)
        return QStringLiteral("      ") + look.shortChangeID.left(8) + QStringLiteral("\n      ") + summary;
    // A closed entry "feature" with two commits and the badge "pinned" gives "▸ feature   pinned"
    // on the first line and the tip's summary on the second. An entry with a single commit gets no
    // triangle, as there is nothing to open.
    QString text = look.name;
    if (!look.badge.isEmpty())
        text += QStringLiteral("   ") + look.badge;
    if (look.isMulti)
        text = (look.isExpanded ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) + text;
    return text + u'\n' + summary;
}

// Makes the field match the view model's rename. A field whose row is gone or whose name differs
// is removed; a rename without a field gets one if its entry has a row.
void HiddenBookmarksColumn::syncRename()
{
    const auto& renaming = viewModel_.hiddenPanelRenaming();
    const int at = renaming ? rowOf(HiddenPanelRow::bookmark(*renaming)) : -1;
    if (renameField_ && (at < 0 || renameFieldName_ != *renaming))
        removeRenameField();
    // A rename can go on while its row is filtered away. The draft then stays in `renameEdit_`,
    // and the field comes back with the typed text once the row does; the draft is dropped when
    // there is no rename at all.
    if (at < 0) {
        if (!renaming)
            renameEdit_.cancel();
        return;
    }
    if (renameField_)
        return; // still on its row
    // A new field (the rename began, or the list was rebuilt), keeping what was typed.
    auto* field = new QLineEdit(list_->viewport());
    field->setObjectName("hiddenColumnRename");
    field->setFont(HiddenRowDelegate::captionFont(list_->font()));
    field->setText(renameEdit_.isOpen() ? renameEdit_.draft() : viewModel_.hiddenPanelRenameDraft());
    field->installEventFilter(this);
    // `textEdited` reports the user's typing but not `setText`, so filling the field does not
    // count as a change to the draft.
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
        renameEdit_.setDraft(text);
        viewModel_.setHiddenPanelRenameDraft(text);
    });
    connect(field, &QLineEdit::returnPressed, this, [this] { commitRename(); });
    // A persistent index follows its row when the model inserts or removes others, which a plain
    // row number would not.
    renameIndex_ = QPersistentModelIndex(model_->index(at));
    // The delegate places it on the row's second line, where the badge and the name chip were.
    list_->setIndexWidget(renameIndex_, field);
    renameField_ = field;
    renameFieldName_ = *renaming;
    model_->invalidate(at);
    // A field rebuilt while a refused rename is still open needs its red border and its message
    // put back.
    showRenameError();
    // Focus a moment later, once the menu that started the rename has closed.
    QTimer::singleShot(80, field, [field] { field->setFocus(Qt::OtherFocusReason); });
}

void HiddenBookmarksColumn::showRenameError()
{
    const std::optional<QString>& error = viewModel_.hiddenPanelRenameError();
    // jj's reason first, the command that failed after it.
    renameError_->setText(error ? failureText(*error).details() : QString());
    QPalette pal = renameError_->palette();
    // On the list's base colour a label draws with the Text role.
    pal.setColor(QPalette::WindowText, ColumnStyle::tone(ColumnTone::red, palette()));
    pal.setColor(QPalette::Text, ColumnStyle::tone(ColumnTone::red, palette()));
    renameError_->setPalette(pal);
    // Shown before it is placed, because `placeRenameError` does nothing for a label that is not
    // visible.
    renameError_->setVisible(error.has_value());
    placeRenameError();
    if (renameField_) {
        renameField_->setStyleSheet(error ? QStringLiteral("QLineEdit { border: 1px solid %1; }")
                                                .arg(ColumnStyle::tone(ColumnTone::red, palette()).name())
                                          : QString());
        renameField_->setToolTip(error ? plainTooltip(*error) : QString());
    }
}

void HiddenBookmarksColumn::placeRenameError()
{
    if (!renameError_->isVisible())
        return;
    QWidget* viewport = list_->viewport();
    const int margin = 6;
    const int width = std::max(40, viewport->width() - 2 * margin);
    const int height = renameError_->heightForWidth(width);
    // Without a field, the message stands at the bottom edge of the list.
    int top = viewport->height() - height - margin;
    if (renameField_) {
        const QRect field = renameField_->geometry();
        // Below the field if there is room. In a viewport 300 high, a field from 270 to 290 and a
        // message 40 high would end at 333, so the message moves up to 270 - 3 - 40 = 227. When it
        // does not fit above either, it stays below.
        top = field.bottom() + 3;
        if (top + height > viewport->height() && field.top() - 3 - height >= 0)
            top = field.top() - 3 - height;
    }
    renameError_->setGeometry(margin, top, width, height);
    renameError_->raise();
}

void HiddenBookmarksColumn::removeRenameField()
{
    const QPointer<QLineEdit> field = renameField_;
    const QPersistentModelIndex index = renameIndex_;
    // The members are cleared before the field is hidden, so that whatever the hiding sets off
    // finds no field to work with. The locals keep the field and its index for the deferred step.
    renameField_.clear();
    renameIndex_ = QPersistentModelIndex();
    if (!field)
        return;
    field->removeEventFilter(this);
    field->hide();
    model_->invalidate(index.row());
    // Not deleted at once: this can run inside the field's own Return signal.
    QTimer::singleShot(0, this, [this, field, index] {
        // `setIndexWidget` with null has the list delete the widget it holds. That is right just
        // as long as the index still carries this very field; if the row has gone or has a newer
        // field by then, the old one is deleted alone.
        if (index.isValid() && field && list_->indexWidget(index) == field)
            list_->setIndexWidget(index, nullptr);
        else if (field)
            field->deleteLater();
    });
}

void HiddenBookmarksColumn::commitRename()
{
    // The focus path calls this from a timer, and by the time it fires Escape or another step may
    // have ended the rename.
    if (!viewModel_.hiddenPanelRenaming())
        return;
    if (renameField_)
        viewModel_.setHiddenPanelRenameDraft(renameField_->text());
    // Ends the local edit alone; whether the rename itself is over is for the view model to say. A
    // refused name leaves the field open with this edit closed, which the focus test in
    // `eventFilter` takes into account.
    renameEdit_.cancel();
    viewModel_.commitHiddenPanelRename();
}

// Called by the header's diff button. It selects the changes that the first matching entry owns,
// puts the cursor on that entry and hands the list the keyboard, so the arrow keys carry on from
// there.
void HiddenBookmarksColumn::selectFirstEntry()
{
    const QList<Bookmark> shown = filtered();
    if (shown.isEmpty())
        return;
    const Bookmark& first = shown.first();
    selection_.setSelection(HiddenEntries::ownedChangeIDs(first, viewModel_.repoState().get()), ColumnID::hidden(),
                            std::nullopt);
    viewModel_.setHiddenPanelCursor(HiddenPanelRow::bookmark(first.name));
    list_->setFocus(Qt::OtherFocusReason);
}

void HiddenBookmarksColumn::startBookmarkDrag(const QString& name)
{
    // The repository root travels with the name, as a drop target counts items from its own
    // repository only. An unknown root is sent as an empty string.
    QMimeData* mime = BookmarkDragSession::begin(name, viewModel_.repoRoot().value_or(QString()));
    // When set, the runner receives the payload and no `QDrag` is started.
    if (dragRunner_) {
        dragRunner_(mime);
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The picture under the pointer is the row as it looks on screen. If the entry has no row, the
    // drag goes ahead without a picture.
    for (int row = 0; row < model_->rowCount(); ++row)
        if (model_->rows()[row] == HiddenPanelRow::bookmark(name)) {
            drag->setPixmap(list_->viewport()->grab(list_->visualRect(model_->index(row))));
            break;
        }
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

// Handles the mouse and the tooltips over the rows. Returning true keeps the event from the list;
// false lets the list see it too.
bool HiddenBookmarksColumn::viewportEvent(QEvent* event)
{
    struct Hit {
        int row;
        QRect rect;
        // A copy, so that a handler can go on using the name after a call it made, such as opening
        // the entry, has rebuilt the rows.
        HiddenRowLook look;
    };
    const auto rowAt = [this](const QPoint& pos) -> std::optional<Hit> {
        const QModelIndex index = list_->indexAt(pos);
        if (!index.isValid())
            return std::nullopt;
        return Hit{index.row(), list_->visualRect(index), model_->look(index.row())};
    };
    const auto linkAt = [this](const Hit& hit, const QPoint& pos) {
        return delegate_->linkAt(hit.rect, list_->font(), hit.look, pos, list_);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A new press, with whatever button, forgets the earlier one, so a release can be matched
        // with nothing but the press right before it.
        dragStart_.reset();
        pressRow_ = -1;
        pressLink_.reset();
        const auto hit = rowAt(mouse->position().toPoint());
        if (!hit || mouse->button() != Qt::LeftButton)
            return false;
        const QPoint pos = mouse->position().toPoint();
        // The pin and the triangle act without moving the selection or the cursor.
        if (!hit->look.isCommit && HiddenRowDelegate::pinRect(hit->rect, list_->font()).contains(pos)) {
            const QString name = hit->look.name;
            QPointer<HiddenBookmarksColumn> self(this);
            // Put off to the event loop: pinning can change the rows, and the list is still in the
            // middle of delivering this press.
            QTimer::singleShot(0, this, [self, name] {
                if (self)
                    self->viewModel_.pinFromHiddenPanel(name);
            });
            return true;
        }
        if (!hit->look.isCommit && hit->look.isMulti && HiddenRowDelegate::disclosureRect(hit->rect).contains(pos)) {
            viewModel_.toggleHiddenPanelExpanded(hit->look.name);
            return true;
        }
        // Just remembered for now. The click is carried out on release, on the same row, which
        // leaves time for the press to turn into a drag instead.
        pressRow_ = hit->row;
        pressLink_ = linkAt(*hit, pos);
        // Only the user's hidden bookmarks leave the column by drag, from anywhere in their block.
        if (HiddenEntries::isDraggable(source_, hit->look.name))
            dragStart_ = std::pair{pos, hit->look.name};
        // A press on a link is the link's: the list must not take it for a click on the row.
        return pressLink_.has_value();
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragStart_ || !(mouse->buttons() & Qt::LeftButton))
            return false;
        // With a start distance of 10, a move from (20, 20) to (24, 25) counts 4 + 5 = 9 and is
        // still a click; one pixel more starts the drag.
        if ((mouse->position().toPoint() - dragStart_->first).manhattanLength() < QApplication::startDragDistance())
            return false;
        const QString name = dragStart_->second;
        // The press is forgotten before the drag starts, because the drag runs its own event loop
        // until the drop. A later move or release must not find a press to act on.
        dragStart_.reset();
        pressRow_ = -1;
        pressLink_.reset();
        startBookmarkDrag(name);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        dragStart_.reset();
        const int pressed = std::exchange(pressRow_, -1);
        const std::optional<CommitLinkMatch> pressedLink = std::exchange(pressLink_, std::nullopt);
        if (mouse->button() != Qt::LeftButton || pressed < 0)
            return false;
        // The row under the pointer is looked up again. A release on another row is no click, but
        // if the press was kept from the list for a link, its release is kept from it as well.
        const auto hit = rowAt(mouse->position().toPoint());
        if (!hit || hit->row != pressed)
            return pressedLink.has_value();
        if (pressedLink) {
            // The link opens if the release is still on it. Sliding off it before letting go
            // cancels, and does not select the row either.
            if (linkAt(*hit, mouse->position().toPoint()) == pressedLink) {
                if (linkOpener_)
                    linkOpener_(*pressedLink);
                else
                    PaintedCommitLinks::openWebLink(*pressedLink);
            }
            return true;
        }
        clickRow(hit->row, mouse->modifiers());
        return false;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = rowAt(help->pos());
        if (!hit)
            return false;
        const QString text = delegate_->helpAt(hit->rect, list_->font(), hit->look, help->pos(), list_);
        // A spot without help hides the tip of the spot the pointer came from, which would
        // otherwise stay beside the wrong thing.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainTooltip(text), list_->viewport());
        return true;
    }
    default:
        return false;
    }
}

void HiddenBookmarksColumn::clickRow(int row, Qt::KeyboardModifiers modifiers)
{
    const QList<HiddenPanelRow>& rows = model_->rows();
    if (row < 0 || row >= rows.size())
        return;
    // A copy, since the calls below emit signals, and a refresh run by one of them would replace
    // the rows that a reference points into.
    const HiddenPanelRow target = rows[row];
    viewModel_.setHiddenPanelCursor(target);
    selectRow(target, modifiers);
    list_->setFocus(Qt::MouseFocusReason);
}

// A bookmark row selects the changes the entry owns, whatever the modifiers. A commit row hands
// its change, the entry's list and the modifiers to the store, which works out additions and
// ranges. If the entry no longer exists, the selection stays as it is.
void HiddenBookmarksColumn::selectRow(const HiddenPanelRow& row, Qt::KeyboardModifiers modifiers)
{
    const std::optional<Bookmark> entry = entryNamed(HiddenEntries::entryName(row));
    if (!entry)
        return;
    const QStringList owned = HiddenEntries::ownedChangeIDs(*entry, viewModel_.repoState().get());
    if (const auto* c = row.as<HiddenPanelRow::Commit>())
        selection_.selectCommit(c->changeID, ColumnID::hidden(), owned,
                                modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier));
    else
        selection_.setSelection(owned, ColumnID::hidden(), std::nullopt);
}

// Returns whether the key was used. It steps through freshly listed rows, so a cursor whose row
// has gone since the last key is dealt with by `moveTarget` and not by a stale row number.
bool HiddenBookmarksColumn::moveCursor(int step, bool extend)
{
    const QList<HiddenPanelRow> rows = visibleRows();
    const std::optional<HiddenPanelRow> previous = viewModel_.hiddenPanelCursor();
    const auto move = HiddenEntries::moveTarget(rows, previous, step);
    if (!move)
        return false;
    const HiddenPanelRow target = rows[move->index];
    // When the step leads nowhere new, the key still counts as used and the selection is left
    // alone, including one the user had extended.
    if (!move->fresh && previous && target == *previous)
        return true;
    viewModel_.setHiddenPanelCursor(target);
    // Shift extends within one entry. A step into another entry falls through to `selectRow` and
    // starts a new selection there.
    if (extend && !move->fresh && previous
        && HiddenEntries::entryName(*previous) == HiddenEntries::entryName(target)) {
        if (const auto entry = entryNamed(HiddenEntries::entryName(target))) {
            const QStringList owned = HiddenEntries::ownedChangeIDs(*entry, viewModel_.repoState().get());
            // An entry that owns no changes offers nothing to extend over: the cursor has moved,
            // the selection stays.
            if (owned.isEmpty())
                return true;
            const auto* c = target.as<HiddenPanelRow::Commit>();
            // On the bookmark's own row there is no single commit, so the range runs to the first
            // change the entry owns.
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
    // True even if nothing was opened, as on a commit row or an entry with one commit: with a
    // cursor in the column, Right stays in it.
    return true;
}

bool HiddenBookmarksColumn::collapseCursorRow()
{
    // A copy, because `setHiddenPanelCursor` below replaces the value a reference would show.
    const auto cursor = viewModel_.hiddenPanelCursor();
    if (!cursor)
        return false;
    const QString name = HiddenEntries::entryName(*cursor);
    // Left works in two steps. From a commit row it goes up to the entry and selects the entry's
    // changes; pressed again there, it closes the entry.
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
    // Closed before the pin is sent, so that the view model does not keep an open entry that is
    // about to leave the list.
    if (viewModel_.hiddenPanelExpanded() == step.name)
        viewModel_.toggleHiddenPanelExpanded(step.name);
    // The cursor and the selection go to the neighbour before the pin is carried out, so the
    // keyboard has a row to stand on once the pinned one leaves. With no neighbour, the selection
    // is cleared.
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

void HiddenBookmarksColumn::focusList()
{
    // `searchDown` does more than test: it puts the cursor on the first row and focuses the list.
    // The search field gets the keyboard when there is no cursor and no row to put one on.
    if (!viewModel_.hiddenPanelCursor() && !searchDown())
        search_->setFocus(Qt::OtherFocusReason);
    else
        list_->setFocus(Qt::OtherFocusReason);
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
    // Arrow keys on the number pad carry this modifier; without removing it, the comparisons below
    // would treat them as a combination.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        return moveCursor(event->key() == Qt::Key_Down ? 1 : -1, mods.testFlag(Qt::ShiftModifier));
    case Qt::Key_Right:
    case Qt::Key_Left: {
        // Holding the key down to open an entry must not run on into the neighbouring column.
        if (event->isAutoRepeat())
            return false;
        const bool right = event->key() == Qt::Key_Right;
        if (right ? expandCursorRow() : collapseCursorRow())
            return true;
        // Nothing to open or close here: the keyboard moves on to the neighbouring column.
        if (mods != Qt::NoModifier)
            return false;
        emit neighbourColumnRequested(right ? 1 : -1);
        return true;
    }
    case Qt::Key_Menu:
    case Qt::Key_F10:
        if (event->key() == Qt::Key_F10 && mods != Qt::ShiftModifier)
            return false;
        return openCursorMenu();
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

bool HiddenBookmarksColumn::openCursorMenu()
{
    const std::optional<HiddenPanelRow>& cursor = viewModel_.hiddenPanelCursor();
    // Taken from the rows on screen, because the menu opens at the row's place. A cursor on a
    // commit row, or on a row that is not shown, opens none.
    const int row = cursor ? int(model_->rows().indexOf(*cursor)) : -1;
    if (row < 0 || !cursor->as<HiddenPanelRow::Bookmark>())
        return false;
    const QRect rect = list_->visualRect(model_->index(row));
    showMenu(HiddenEntries::entryName(*cursor), list_->viewport()->mapToGlobal(rect.center()), true);
    return true;
}

// The labels double as identifiers: `triggerMenuItem` compares them word for word, so a label
// changed here must be changed there too. A one-off lane is recognised first, as it is no bookmark
// that could be renamed or deleted.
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
        // Must follow `renameEdit_.begin`: the signal from this call leads through `refresh` to
        // `syncRename`, which asks `renameEdit_` for the draft of the new field.
        viewModel_.beginHiddenPanelRename(name);
    } else if (item == QLatin1String("Pin to Board")) {
        viewModel_.send(RepoCommand::TogglePinned{name});
    } else if (item == QLatin1String("Delete Bookmark")) {
        viewModel_.send(RepoCommand::DeleteBookmark{name});
    }
}

void HiddenBookmarksColumn::showMenu(const QString& name, const QPoint& globalPos, bool byKeys)
{
    QMenu menu(this);
    if (byKeys)
        menus::activateFirstItemOnShow(&menu);
    for (const QString& label : menuItems(name)) {
        // A label without text stands for a divider in `menuItems`.
        if (label.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(label);
        // Marked as destructive as the board's menus mark theirs; a bold item would read as the
        // menu's default, which Delete must never seem to be.
        if (label == QLatin1String("Delete Bookmark"))
            action->setProperty("kelvoDestructive", true);
        // Name and label are captured by value, as the loop's variables are gone when the action
        // fires. `exec` below returns once the menu has closed.
        connect(action, &QAction::triggered, this, [this, name, label] { triggerMenuItem(name, label); });
    }
    menu.exec(globalPos);
}

bool HiddenBookmarksColumn::eventFilter(QObject* watched, QEvent* event)
{
    // What `viewportEvent` leaves goes on to the tests below; the viewport's resize is one that
    // still has work to do there.
    if (watched == list_->viewport() && viewportEvent(event))
        return true;
    // An X11 desktop turns the menu key into a request for a context menu at the list's current
    // index, ahead of the key itself, which then goes to the menu. That index is not the cursor's
    // row, and a menu opened for it would have nothing active: the cursor's menu opens instead.
    if (watched == list_ && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // While a rename is open the request is used up without a menu.
        if (!viewModel_.hiddenPanelRenaming())
            openCursorMenu();
        event->accept();
        return true;
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        // The cursor's keys come first. A key that was not handled goes on to the list, apart from
        // the arrows, which stop here even when they did nothing.
        if (handleListKey(static_cast<QKeyEvent*>(event)))
            return true;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The list's own navigation would fight the cursor.
        return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    }
    if (watched == search_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down)
        return searchDown();
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        placeRenameError();
    if (renameField_ && watched == renameField_) {
        // The delegate gives the field its place after it is created and whenever the row is laid
        // out again; the message follows it.
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            placeRenameError();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The local edit is closed first. The view model's signal then leads to
            // `removeRenameField` while the field is still inside this key event, which is why the
            // field is not deleted there at once.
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
                // Put off because the commit can remove the field, which is still handling its own
                // loss of focus. `commitRename` checks again that there is a rename to send.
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

QList<QWidget*> HiddenBookmarksColumn::keyboardStops() const
{
    QList<QWidget*> stops;
    if (list_->isVisibleTo(this))
        stops.append(list_);
    // Walks the focus chain from the header and stops at the first widget outside it, so header
    // controls have to lie together in that chain. Hidden and disabled ones are passed over;
    // visibility is judged within the column, so it does not matter whether the column itself is
    // on screen.
    for (QWidget* w = header_->nextInFocusChain(); w && w != header_ && header_->isAncestorOf(w);
         w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() && !stops.contains(w))
            stops.append(w);
    return stops;
}

bool HiddenBookmarksColumn::focusNextPrevChild(bool next)
{
    const QList<QWidget*> stops = keyboardStops();
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    if (at < 0)
        return QFrame::focusNextPrevChild(next);
    // Tab goes round inside the column. With three stops, forward from the last is (2 + 1) % 3 =
    // 0, and back from the first is (0 + 2) % 3 = 2; adding `size - 1` avoids a negative number.
    stops[(at + (next ? 1 : stops.size() - 1)) % stops.size()]->setFocus(next ? Qt::TabFocusReason
                                                                               : Qt::BacktabFocusReason);
    return true;
}

void HiddenBookmarksColumn::giveBackKeyboard()
{
    if (list_->isVisibleTo(this))
        list_->setFocus(Qt::OtherFocusReason);
    else
        emit boardKeyboardRequested();
}

void HiddenBookmarksColumn::keyPressEvent(QKeyEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    // An Escape that a header control did not use reaches the column through its parents. Focus
    // elsewhere, as in the list, does not take this path.
    if (event->key() == Qt::Key_Escape && focus && header_->isAncestorOf(focus)) {
        giveBackKeyboard();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void HiddenBookmarksColumn::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    refreshFocusFrame();
}

void HiddenBookmarksColumn::refreshFocusFrame()
{
    QWidget* focus = QApplication::focusWidget();
    // The frame is for header controls. With focus anywhere else `follow` gets null and hides it.
    const bool inHeader = focus && header_->isAncestorOf(focus) && focus->isVisibleTo(this);
    focusFrame_->follow(inHeader ? focus : nullptr);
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
    // A pen one pixel wide is centred on its path, so half a pixel inwards puts the stroke exactly
    // on the outermost pixels; on the edge itself, half of it would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace kelvo
