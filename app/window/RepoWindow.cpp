#include "app/window/RepoWindow.h"
#include "app/shell/PlainText.h"
#include "app/shell/ReadableChrome.h"

#include "app/board/BoardColors.h"
#include "app/board/BookmarkColumn.h"
#include "app/board/FocusFrame.h"
#include "app/board/MenuEntries.h"
#include "app/board/ColumnStyle.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/links/CommitDescriptionText.h"
#include "app/diff/DiffColumn.h"
#include "app/diff/DiffPageReserve.h"
#include "app/diff/DiffPages.h"
#include "app/board/MenuEntriesPopulate.h"
#include "app/board/ResizableColumnWidth.h"
#include "app/sheets/ConfirmationAlert.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"
#include "app/window/ColumnWiring.h"
#include "app/window/PreferencesWindow.h"
#include "app/window/RepoChromeViews.h"
#include "app/window/WindowDiffSource.h"

#include "feature/session/RepoSession.h"

#include "ZUVer/persistence/Preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace kelvo {

namespace {

QIcon themed(const QString& name, QStyle::StandardPixmap fallback, const QStyle* style)
{
    return QIcon::fromTheme(name, style->standardIcon(fallback));
}

// The menu of a toolbar control, opened by keys below `control` with its first item active: the
// filter's editing menu, or for every other control the choice of the toolbar's buttons (`fill`).
void openToolbarMenuByKeys(QWidget* control, QLineEdit* filter, const std::function<void(QMenu*)>& fill)
{
    std::unique_ptr<QMenu> menu;
    if (control == filter || filter->isAncestorOf(control)) {
        menu.reset(filter->createStandardContextMenu());
        control = filter;
    } else {
        menu = std::make_unique<QMenu>(control->window());
        fill(menu.get());
    }
    menus::activateFirstItemOnShow(menu.get());
    menu->exec(control->mapToGlobal(QPoint(0, control->height())));
}

} // namespace

RepoWindow::RepoWindow(const QString& repoPath, QWidget* parent)
    : QMainWindow(parent)
    , repoPath_(repoPath)
    , viewModel_(new RepoViewModel(this))
    , selection_(new SelectionStore(this))
    , diffSource_(new WindowDiffSource(viewModel_, selection_, this))
    , diffPages_(new DiffPageReserve(this))
{
    readableChrome::ensure();
    setMinimumSize(700, 450);
    resize(1200, 760);
    setWindowTitle(QFileInfo(QDir::cleanPath(repoPath)).fileName());
    operations_ = defaultOperations();

    target_ = std::make_unique<RepoCommandTarget>(
        viewModel_, selection_,
        RepoCommandTarget::Actions{
            [this](const BookmarkAction& action, const Bookmark& bookmark) { handleBookmarkAction(action, bookmark); },
            [this](CommitAction action, const JJCommit& commit) { handleCommitAction(action, commit); },
            [this] { updateState([](RepoWindowState& s) { s.showCreateSheet = true; }); },
            [this] { commitWorkingCopy(); },
            [this] { focusFilter(); },
        });

    BoardView::Builder builder;
    builder.make = [this](const BoardSlot& slot) { return makeColumn(slot); };
    // A click on the board's empty space also gives it the keyboard: arrows then enter a column.
    builder.backgroundClicked = [this] {
        clearSelection();
        board_->setFocus(Qt::MouseFocusReason);
    };
    builder.widthSpec = [](const BoardSlot& slot) { return columnWidthSpec(slot); };
    builder.preferences = &Preferences::shared();
    builder.holdsState = [](QWidget* column) {
        const auto* lane = qobject_cast<BookmarkColumn*>(column);
        return lane && (lane->isEditing() || lane->hasPendingInputs());
    };
    board_ = new BoardView(std::move(builder), this);
    // Taken by Tab and by a click on the board's background (which gives it on purpose), not by a
    // click that lands on something of the board that takes no keyboard (the placeholder, a label):
    // such a click leaves the keyboard where it was.
    board_->setFocusPolicy(Qt::TabFocus);
    setCentralWidget(board_);
    // The commit-link rules of this repository apply to the board's descriptions; the window's sheets
    // sit outside the board and see only the rules for every repository.
    const auto linkRepository = [this] {
        CommitDescriptionText::setCommitLinkRepository(board_, viewModel_->repoRoot().value_or(repoPath_));
    };
    linkRepository();

    buildToolbar();
    buildMenus();
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now && (now == board_ || board_->isAncestorOf(now)))
            boardKeyboardSlot_ = columnSlotOf(now);
        if ((old && inToolbar(old)) || (now && inToolbar(now)))
            refreshToolbarFocusFrame();
    });

    const auto chrome = [this] { refreshChrome(); };
    const auto boardAndChrome = [this] {
        refreshBoard();
        refreshChrome();
    };
    connect(viewModel_, &RepoViewModel::repoRootChanged, this, chrome);
    connect(viewModel_, &RepoViewModel::repoRootChanged, this, linkRepository);
    connect(viewModel_, &RepoViewModel::errorMessageChanged, this, boardAndChrome);
    connect(viewModel_, &RepoViewModel::mutationErrorChanged, this, chrome);
    connect(viewModel_, &RepoViewModel::toastMessageChanged, this, chrome);
    connect(viewModel_, &RepoViewModel::partialNoticeChanged, this, chrome);
    connect(viewModel_, &RepoViewModel::conflictedFilesChanged, this, chrome);
    connect(viewModel_, &RepoViewModel::interruptedRewriteChanged, this, chrome);
    connect(viewModel_, &RepoViewModel::staleWorkspacesChanged, this, chrome);
    connect(viewModel_, &RepoViewModel::quitWaitingChanged, this, chrome);
    // A column's width is kept by its bookmark's name: it follows a rename, as the pin does.
    connect(viewModel_, &RepoViewModel::bookmarkRenamed, this, [](const QString& oldName, const QString& newName) {
        const QString from = ColumnWidthSpec::forColumn(ColumnID::bookmark(oldName)).key;
        const QString to = ColumnWidthSpec::forColumn(ColumnID::bookmark(newName)).key;
        Preferences::shared().update([&](QJsonObject& document) {
            if (!document.contains(from))
                return false;
            document.insert(to, document.take(from));
            return true;
        });
    });
    // Loading changes only what the board shows (the board or the wait for it): the read that
    // ends a load brought its board in its own boardChanged, just before, and a cold start does not
    // build the whole board twice.
    connect(viewModel_, &RepoViewModel::isLoadingChanged, this, [this] {
        refreshBoardContent();
        refreshChrome();
    });
    // A new read or new settings always end in boardChanged once the view model has taken all of
    // them in: the board and the chrome are brought up to date then, once per snapshot instead of
    // once per field (a new state or new settings never come without it).
    connect(viewModel_, &RepoViewModel::boardChanged, this, boardAndChrome);
    for (const auto signal : {&RepoViewModel::expandedLanesChanged, &RepoViewModel::laneAncestorsChanged,
                              &RepoViewModel::laneAncestorTotalsChanged, &RepoViewModel::prStatusesChanged,
                              &RepoViewModel::advancingCommitIDsChanged, &RepoViewModel::githubAvailableChanged,
                              &RepoViewModel::lastFetchAtChanged})
        connect(viewModel_, signal, this, [this] { refreshBoard(); });
    // The trunk box says how long ago the last fetch was: the words move on as time passes, not
    // only when the board is read again.
    fetchAge_ = new QTimer(this);
    fetchAge_->setSingleShot(true);
    connect(fetchAge_, &QTimer::timeout, this, [this] { refreshFetchAge(); });
    connect(viewModel_, &RepoViewModel::lastFetchAtChanged, this, [this] { refreshFetchAge(); });
    connect(viewModel_, &RepoViewModel::filterTextChanged, this, [this] {
        if (filter_->text() != viewModel_->filterText())
            filter_->setText(viewModel_->filterText());
        clearSelectionIfHidden();
    });
    connect(viewModel_, &RepoViewModel::selectedTagFiltersChanged, this, [this] { clearSelectionIfHidden(); });
    connect(viewModel_, &RepoViewModel::loadFinished, this, [this] {
        updateState([](RepoWindowState& s) { s.rootFocused = true; });
        if (!filter_->hasFocus())
            board_->setFocus();
        // With the engine up (started while this window loaded, or by another window), the page
        // itself is made right after the frame that shows the board, in a few tens of
        // milliseconds, so that "Show Diff" finds it ready; its page then loads in the engine's
        // own process. The engine is not started here: that holds this thread for a few hundred
        // milliseconds with the board on screen. Its module starts loading shortly after, on a
        // thread of its own, once the board's first frame has had time to go out: loaded beside
        // the board's first build and paint, it held this thread too, which waited for the dynamic
        // loader that the module's load holds.
        if (aheadOfShowDiff() && !diffPages_->hasPreparedView()) {
            if (DiffPages::engineStarted())
                diffPages_->prepareAfterFrame([] { return false; });
            else
                QTimer::singleShot(DiffPageReserve::frameWaitMs, diffPages_, [] { DiffPages::startLoad(); });
        }
    });
    // Closed while an Undo or restore ran: it has ended, so the window goes as asked, unless the
    // Undo failed, whose words the user still has to read.
    connect(viewModel_, &RepoViewModel::undoInFlightChanged, this, [this] {
        if (!closeWhenUndone_ || viewModel_->undoInFlight())
            return;
        closeWhenUndone_ = false;
        if (!viewModel_->undoError())
            QTimer::singleShot(0, this, &QWidget::close);
        else
            refreshChrome();
    });
    for (const auto signal :
         {&RepoViewModel::isMutatingChanged, &RepoViewModel::mutationLabelChanged, &RepoViewModel::fetchInFlightChanged,
          &RepoViewModel::pushInFlightChanged, &RepoViewModel::undoInFlightChanged, &RepoViewModel::fetchStatusChanged,
          &RepoViewModel::fetchStartedAtChanged, &RepoViewModel::fetchErrorChanged, &RepoViewModel::pushErrorChanged,
          &RepoViewModel::undoErrorChanged, &RepoViewModel::githubAvailableChanged, &RepoViewModel::prStatusesChanged})
        connect(viewModel_, signal, this, chrome);
    const auto diffAndChrome = [this] {
        placeDiff();
        refreshChrome();
    };
    connect(selection_, &SelectionStore::selectionColumnChanged, this, diffAndChrome);
    connect(selection_, &SelectionStore::isDiffVisibleChanged, this, diffAndChrome);
    connect(selection_, &SelectionStore::selectedBookmarkNameChanged, this, chrome);
    connect(selection_, &SelectionStore::selectedCommitIDsChanged, this, chrome);
    connect(viewModel_, &RepoViewModel::commitFilesCacheChanged, this,
            [this] { refreshBookmarkMenu(bookmarkMenu_, true); });

    // Coming back to Kelvo re-reads every open repository. Only a
    // return counts: Kelvo becoming active as it starts, while the first read is still on its way,
    // would read everything a second time for nothing.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            leftApplication_ = leftApplication_ || viewModel_->repoState() != nullptr;
            return;
        }
        if (!std::exchange(leftApplication_, false))
            return;
        if (RepoSession* session = viewModel_->session())
            session->requestRefresh();
    });

    RepoModals::Host host;
    host.viewModel = viewModel_;
    host.window = this;
    host.state = [this]() -> const RepoWindowState& { return state_; };
    host.updateState = [this](const std::function<void(RepoWindowState&)>& change) { updateState(change); };
    host.defaultPRTitle = [this](const Bookmark& bookmark) { return defaultPRTitle(bookmark); };
    host.keepKeyboard = [this] { return keyboardReturn(); };
    modals_ = new RepoModals(std::move(host), this);
    modals_->attachAll();
    connect(this, &RepoWindow::windowStateChanged, modals_, &RepoModals::sync);

    refreshBoard();
    refreshChrome();
}

RepoWindow::~RepoWindow()
{
    // QWidget's destructor moves the keyboard on as it takes the children away: the watch would
    // reach a board already gone.
    disconnect(focusWatch_);
    diffPages_->release();
    viewModel_->close();
}

void RepoWindow::setOperations(Operations operations)
{
    const Operations defaults = defaultOperations();
    operations_ = std::move(operations);
    if (!operations_.send)
        operations_.send = defaults.send;
    if (!operations_.fetch)
        operations_.fetch = defaults.fetch;
    if (!operations_.loadRecentOps)
        operations_.loadRecentOps = defaults.loadRecentOps;
    if (!operations_.refreshPRStatuses)
        operations_.refreshPRStatuses = defaults.refreshPRStatuses;
    if (!operations_.openURL)
        operations_.openURL = defaults.openURL;
}

RepoWindow::Operations RepoWindow::defaultOperations()
{
    Operations ops;
    ops.send = [this](const RepoCommand& command) { viewModel_->send(command); };
    ops.fetch = [this] { viewModel_->fetch(); };
    ops.loadRecentOps = [this] { viewModel_->loadRecentOps(); };
    ops.refreshPRStatuses = [this](bool force, const std::set<QString>& forceBranches) {
        viewModel_->refreshPRStatuses(force, forceBranches);
    };
    // Through the view model, which says in the window when no browser took the link.
    ops.openURL = [this](const QString& url) { viewModel_->openLink(QUrl(url)); };
    return ops;
}

template <class F>
void RepoWindow::updateState(F change)
{
    RepoWindowState next = state_;
    change(next);
    setWindowState(next);
}

void RepoWindow::setWindowState(const RepoWindowState& state)
{
    if (state == state_)
        return;
    state_ = state;
    emit windowStateChanged();
}

// --- Actions -----------------------------------------------------------------------------------

void RepoWindow::handleBookmarkAction(const BookmarkAction& action, const Bookmark& bookmark)
{
    // "View PR" opens the pull request GitHub last reported for this bookmark.
    std::optional<QString> prURL;
    const auto& statuses = viewModel_->prStatuses();
    if (const auto it = statuses.find(bookmark.name); it != statuses.end() && !it->second.url.isEmpty())
        prURL = it->second.url.toString();
    const BookmarkActionReaction reaction =
        reactToBookmarkAction(action, bookmark, selection_->selectionColumn(), prURL, viewModel_->repoState().get());
    if (reaction.clearSelectionFirst)
        clearSelection();
    switch (reaction.sheet) {
    case BookmarkSheet::rename:
        updateState([&](RepoWindowState& s) { s.renameTarget = bookmark; });
        break;
    case BookmarkSheet::rebase:
        updateState([&](RepoWindowState& s) { s.rebaseTarget = bookmark; });
        break;
    case BookmarkSheet::createPR:
        updateState([&](RepoWindowState& s) { s.createPRTarget = bookmark; });
        break;
    case BookmarkSheet::addTag:
        updateState([&](RepoWindowState& s) { s.addTagTarget = bookmark; });
        break;
    case BookmarkSheet::none:
        break;
    }
    if (reaction.command)
        operations_.send(*reaction.command);
    if (reaction.confirmation)
        viewModel_->requestConfirmation(*reaction.confirmation);
    if (reaction.localStackRebase)
        presentLocalStackRebase(*reaction.localStackRebase);
    if (reaction.openURL)
        operations_.openURL(*reaction.openURL);
    if (reaction.refreshPRBranches)
        operations_.refreshPRStatuses(false, *reaction.refreshPRBranches);
}

void RepoWindow::handleCommitAction(CommitAction action, const JJCommit& commit)
{
    updateState([&](RepoWindowState& s) {
        if (action == CommitAction::describe)
            s.describeTarget = commit;
        else
            s.splitTarget = commit;
    });
}

QString RepoWindow::defaultPRTitle(const Bookmark& bookmark) const
{
    return kelvo::defaultPRTitle(bookmark, viewModel_->repoState().get());
}

ConfirmationAlert* RepoWindow::confirmationAlert() const
{
    return qobject_cast<ConfirmationAlert*>(modals_->dialog(RepoModals::Slot::confirmation));
}

void RepoWindow::clearSelection()
{
    selection_->selectBookmark(std::nullopt, std::nullopt, {});
}

void RepoWindow::clearSelectionIfHidden()
{
    const std::optional<ColumnID>& column = selection_->selectionColumn();
    if (!column)
        return;
    const BoardModel& board = viewModel_->board();
    if (const auto* oneOff = column->as<ColumnID::OneOff>()) {
        for (const OneOffLane& lane : board.expandedOneOffLanes)
            if (lane.tip.commitID == oneOff->laneID)
                return;
        clearSelection();
        return;
    }
    const std::optional<QString>& name = selection_->selectedBookmarkName();
    if (name && column->as<ColumnID::Bookmark>()) {
        for (const Bookmark& bookmark : board.filteredBookmarks())
            if (bookmark.name == *name)
                return;
        clearSelection();
    }
}

std::optional<JJCommit> RepoWindow::workingCopyCommit() const
{
    const auto& state = viewModel_->repoState();
    const std::shared_ptr<const WorkspaceState>& workspace = viewModel_->board().selectedWorkspace;
    if (!state || !workspace)
        return std::nullopt;
    if (const JJCommit* commit = findCommit(state->commits, workspace->workspace.commitID))
        return *commit;
    return std::nullopt;
}

void RepoWindow::commitWorkingCopy()
{
    if (const std::optional<JJCommit> commit = workingCopyCommit())
        updateState([&](RepoWindowState& s) { s.describeTarget = *commit; });
}

void RepoWindow::focusFilter()
{
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
}

void RepoWindow::presentLocalStackRebase(const std::optional<QStringList>& bookmarks)
{
    viewModel_->presentLocalStackRebase(bookmarks, std::nullopt);
}

void RepoWindow::openOperationLog()
{
    viewModel_->setShowOpLogInspector(true);
    operations_.loadRecentOps();
}

RepoChromeState RepoWindow::chromeState() const
{
    RepoChromeState state;
    state.hasTarget = true;
    state.isLoaded = viewModel_->repoRoot().has_value();
    state.isMutating = viewModel_->isMutating();
    state.fetchInFlight = viewModel_->fetchInFlight();
    state.undoInFlight = viewModel_->undoInFlight();
    state.pushInFlight = viewModel_->pushInFlight();
    state.hasWorkingCopyCommit = workingCopyCommit().has_value();
    // A load that ended without a repository root found none in the window's folder.
    if (!viewModel_->repoRoot() && !viewModel_->isLoading() && viewModel_->errorMessage())
        state.noRepository = *viewModel_->errorMessage();
    return state;
}

// --- Menus ---------------------------------------------------------------------------------------

void RepoWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* repo = bar->addMenu(QStringLiteral("&Repo"));
    for (const RepoMenuEntry& entry : repoMenuEntries(chromeState())) {
        if (entry.separatorBefore)
            repo->addSeparator();
        QAction* action = repo->addAction(QIcon::fromTheme(entry.icon), entry.title);
        action->setShortcut(entry.shortcut);
        const RepoMenuItem item = entry.item;
        connect(action, &QAction::triggered, this, [this, item] { runMenuItem(item); });
        menuActions_[item] = action;
    }
    bookmarkMenu_ = bar->addMenu(QStringLiteral("&Bookmark"));
    // The keys must work before the menu was ever opened: the items exist from the start and are
    // brought up to date with the chrome.
    refreshBookmarkMenu(bookmarkMenu_, true);
    connect(bookmarkMenu_, &QMenu::aboutToShow, this, [this] { refreshBookmarkMenu(bookmarkMenu_, true); });

    // Linux desktops keep an application's settings under Edit, and look there for Undo: the same
    // item as the Repo menu's, so that Ctrl+Z stays one shortcut.
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addAction(menuActions_.at(RepoMenuItem::undo));
    edit->addSeparator();
    preferencesAction_ = edit->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")),
                                         QStringLiteral("Preferences\u2026"));
    preferencesAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    preferencesAction_->setMenuRole(QAction::PreferencesRole);
    connect(preferencesAction_, &QAction::triggered, this, [this] { PreferencesWindow::open(this); });

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    for (const RepoMenuEntry& entry : viewMenuEntries(chromeState())) {
        QAction* action = view->addAction(entry.title);
        action->setShortcut(entry.shortcut);
        const RepoMenuItem item = entry.item;
        connect(action, &QAction::triggered, this, [this, item] { runMenuItem(item); });
        menuActions_[item] = action;
    }
}

void RepoWindow::refreshBookmarkMenu(QMenu* menu, bool withShortcuts)
{
    menu->clear();
    const RepoChromeState chrome = chromeState();
    BookmarkActionMenuItems bookmarkItems;
    bookmarkItems.bookmark = target_->selectedBookmark();
    if (bookmarkItems.bookmark) {
        bookmarkItems.strategy = viewModel_->lanePresentation(*bookmarkItems.bookmark).updateStrategy;
        // "View Pull Request" stands where GitHub reported one for the bookmark.
        const auto& statuses = viewModel_->prStatuses();
        if (const auto it = statuses.find(bookmarkItems.bookmark->name); it != statuses.end())
            bookmarkItems.pr = it->second;
    }
    bookmarkItems.isMutating = chrome.isMutating;
    bookmarkItems.isPushing = bookmarkItems.bookmark && chrome.pushInFlight.contains(bookmarkItems.bookmark->name);
    bookmarkItems.githubAvailable = viewModel_->githubAvailable();
    bookmarkItems.includeBoardItems = false;
    bookmarkItems.includeShortcuts = withShortcuts;
    CommitActionMenuItems commitItems;
    commitItems.commit = target_->selectedCommit();
    // A read of the board carries no commit's files: they come from the window's file reads, asked
    // for once per selected commit, and the menu is brought up to date when they arrive.
    if (commitItems.commit && commitItems.commit->changedFiles.isEmpty()) {
        const auto& loaded = viewModel_->commitFilesCache();
        if (const auto files = loaded.find(commitItems.commit->commitID); files != loaded.end())
            commitItems.commit->changedFiles = QList<ChangedFile>(files->second.begin(), files->second.end());
        else if (std::exchange(filesAskedFor_, commitItems.commit->commitID) != commitItems.commit->commitID)
            viewModel_->loadChangedFiles(commitItems.commit->commitID);
    }
    commitItems.isMutating = chrome.isMutating;
    commitItems.includeShortcuts = withShortcuts;

    // The menu bar's items act on the window in front, the toolbar's on their own window; either
    // reads the selection again when the item is chosen, since the menu may be older than it.
    const auto acting = [this, withShortcuts] {
        RepoCommandTarget* focused = withShortcuts ? RepoCommandTarget::focused() : nullptr;
        return focused ? focused : target_.get();
    };
    menus::populate<BookmarkAction>(menu, bookmarkItems.entries(), [acting](const BookmarkAction& action) {
        RepoCommandTarget* target = acting();
        if (const std::optional<Bookmark> bookmark = target->selectedBookmark())
            target->actions().bookmarkAction(action, *bookmark);
    });
    menu->addSeparator();
    menus::populate<CommitAction>(menu, commitItems.entries(), [acting](const CommitAction& action) {
        RepoCommandTarget* target = acting();
        if (const std::optional<JJCommit> commit = target->selectedCommit())
            target->actions().commitAction(action, *commit);
    });
}

QList<QAction*> RepoWindow::bookmarkMenuActions() const
{
    return bookmarkMenu_->actions();
}

void RepoWindow::runMenuItem(RepoMenuItem item)
{
    // The menu acts on the repository window in front, which is this one whenever its own menu bar
    // or keys are used; a window that is not in front is never touched.
    RepoCommandTarget* focused = RepoCommandTarget::focused();
    RepoWindow* window = this;
    if (focused && focused != target_.get())
        if (auto* other = qobject_cast<RepoWindow*>(QApplication::activeWindow()))
            window = other;
    window->refreshChrome();
    const RepoChromeState state = window->chromeState();
    switch (item) {
    case RepoMenuItem::fetch:
        if (state.isLoaded && !state.fetchInFlight)
            window->operations_.fetch();
        break;
    case RepoMenuItem::rebaseLocalStacks:
        window->presentLocalStackRebase(std::nullopt);
        break;
    case RepoMenuItem::moveToFeature:
        if (state.isLoaded && !state.isMutating) {
            // Afresh: no plan, record or receipt of an earlier run; the seeds stay as they are.
            const std::set<QString>& seeds = window->viewModel_->routingSeedChangeIDs();
            window->viewModel_->beginWorkspaceRouting(QStringList(seeds.begin(), seeds.end()),
                                                      window->viewModel_->routingSeedBookmark(),
                                                      window->viewModel_->routingSeedAfter());
        }
        break;
    case RepoMenuItem::attachFeature:
        if (state.isLoaded && !state.isMutating)
            window->viewModel_->presentCompositionAttachment();
        break;
    case RepoMenuItem::newBookmark:
        if (!state.isMutating)
            window->target_->actions().newBookmark();
        break;
    case RepoMenuItem::commit:
        if (!state.isMutating)
            window->target_->actions().commitWorkingCopy();
        break;
    case RepoMenuItem::undo:
        if (state.isLoaded && !state.undoInFlight)
            window->operations_.send(RepoCommand::Undo{});
        break;
    case RepoMenuItem::opLog:
        if (state.isLoaded)
            window->openOperationLog();
        break;
    case RepoMenuItem::filterBookmarks:
        window->target_->actions().focusFilter();
        break;
    case RepoMenuItem::clearFilters:
        window->viewModel_->clearFilters();
        break;
    }
}

// --- Toolbar -------------------------------------------------------------------------------------

void RepoWindow::buildToolbar()
{
    toolbar_ = addToolBar(QStringLiteral("Repository"));
    toolbar_->setObjectName(QStringLiteral("repo"));
    toolbar_->setMovable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setIconSize(QSize(16, 16));

    identity_ = new RepositoryIdentityLabel(toolbar_);
    toolbar_->addWidget(identity_);

    auto* left = new QWidget(toolbar_);
    left->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(left);

    ActivityStatusView::Callbacks callbacks;
    callbacks.clearError = [this](ActivityError error) {
        switch (error) {
        case ActivityError::undo:
            viewModel_->setUndoError(std::nullopt);
            break;
        case ActivityError::mutation:
            viewModel_->setMutationError(std::nullopt);
            break;
        case ActivityError::push:
            viewModel_->setPushError(std::nullopt);
            break;
        case ActivityError::fetch:
            viewModel_->setFetchError(std::nullopt);
            break;
        case ActivityError::loading:
            viewModel_->setErrorMessage(std::nullopt);
            break;
        }
    };
    callbacks.expireToast = [this](const QString& text) {
        if (viewModel_->toastMessage() == text)
            viewModel_->setToastMessage(std::nullopt);
    };
    callbacks.dismissPartialNotice = [this] { viewModel_->setPartialNotice(std::nullopt); };
    callbacks.finishInterrupted = [this] { viewModel_->finishInterruptedRewrite(); };
    callbacks.bringUpStale = [this] { viewModel_->bringStaleWorkspacesUpToDate(); };
    callbacks.rebaseLocalStacks = [this] { presentLocalStackRebase(std::nullopt); };
    callbacks.resolveConflict = [this] { updateState([](RepoWindowState& s) { s.showConflictSheet = true; }); };
    activity_ = new ActivityStatusView(std::move(callbacks), toolbar_);
    toolbar_->addWidget(activity_);

    auto* right = new QWidget(toolbar_);
    right->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(right);

    const QStyle* st = style();
    const std::map<ToolbarItem, QStyle::StandardPixmap> fallbacks = {
        {ToolbarItem::newBookmark, QStyle::SP_FileDialogNewFolder},
        {ToolbarItem::fetch, QStyle::SP_ArrowDown},
        {ToolbarItem::rebaseLocalStacks, QStyle::SP_BrowserReload},
        {ToolbarItem::commit, QStyle::SP_FileDialogDetailedView},
        {ToolbarItem::push, QStyle::SP_ArrowUp},
        {ToolbarItem::bookmarkMenu, QStyle::SP_FileDialogListView},
        {ToolbarItem::undo, QStyle::SP_ArrowBack},
        {ToolbarItem::opLog, QStyle::SP_FileDialogInfoView},
    };
    toolbarBookmarkMenu_ = new QMenu(this);
    connect(toolbarBookmarkMenu_, &QMenu::aboutToShow, this,
            [this] { refreshBookmarkMenu(toolbarBookmarkMenu_, false); });
    const std::optional<QStringList> arranged = shownToolbarItems();
    for (const ToolbarEntry& entry : toolbarEntries(chromeState(), std::nullopt)) {
        const QIcon icon = ColumnStyle::withDisabledLook(themed(entry.icon, fallbacks.at(entry.item), st), palette(),
                                                         toolbar_->iconSize());
        QAction* action = toolbar_->addAction(icon, entry.title);
        action->setToolTip(plainTooltip(entry.help));
        action->setObjectName(entry.id);
        action->setVisible(arranged ? arranged->contains(entry.id) : entry.shownByDefault);
        toolbarIcons_[entry.item] = icon;
        toolbarActions_[entry.item] = action;
        const ToolbarItem item = entry.item;
        if (item == ToolbarItem::bookmarkMenu) {
            action->setMenu(toolbarBookmarkMenu_);
            if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action)))
                button->setPopupMode(QToolButton::InstantPopup);
            continue;
        }
        connect(action, &QAction::triggered, this, [this, item] {
            const RepoChromeState state = chromeState();
            switch (item) {
            case ToolbarItem::newBookmark:
                updateState([](RepoWindowState& s) { s.showCreateSheet = true; });
                break;
            case ToolbarItem::fetch:
                if (state.isLoaded && !state.fetchInFlight)
                    operations_.fetch();
                break;
            case ToolbarItem::rebaseLocalStacks:
                presentLocalStackRebase(std::nullopt);
                break;
            case ToolbarItem::commit:
                commitWorkingCopy();
                break;
            case ToolbarItem::push:
                if (const std::optional<Bookmark> bookmark = target_->selectedBookmark())
                    handleBookmarkAction(BookmarkAction::Simple::push, *bookmark);
                break;
            case ToolbarItem::undo:
                if (state.isLoaded && !state.undoInFlight)
                    operations_.send(RepoCommand::Undo{});
                break;
            case ToolbarItem::opLog:
                openOperationLog();
                break;
            case ToolbarItem::bookmarkMenu:
                break;
            }
        });
    }

    // The user chooses the buttons from the toolbar's context menu; the choice is kept for every
    // window.
    toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolbar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        fillToolbarMenu(&menu);
        menu.exec(toolbar_->mapToGlobal(pos));
    });
    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        ++spinnerPhase_;
        refreshSpinners();
    });

    toolbar_->addSeparator();
    filter_ = new QLineEdit(toolbar_);
    filter_->setPlaceholderText(QStringLiteral("Filter bookmarks"));
    filter_->setAccessibleName(QStringLiteral("Filter bookmarks"));
    filter_->setClearButtonEnabled(true);
    // The filter keeps its width, placeholder whole, whatever the status area shows beside it.
    filter_->setFixedWidth(220);
    filter_->installEventFilter(this);
    // Presses and releases anywhere: whether a mouse button is held on the board (see eventFilter).
    qApp->installEventFilter(this);
    toolbar_->addWidget(filter_);
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { viewModel_->setFilterText(text); });

    // The keys reach every button of the toolbar and of the status area (F6 goes between the board
    // and the toolbar, Tab along it), but a click leaves them where they are: a button pressed with
    // the pointer does not take the keys away from the board.
    for (QAbstractButton* button : toolbar_->findChildren<QAbstractButton*>())
        if (!filter_->isAncestorOf(button))
            button->setFocusPolicy(Qt::TabFocus);
    // The frame shows which of them has the keys; flat buttons draw no focus of their own.
    toolbarFocus_ = new FocusFrame(toolbar_, 3, 5);
    bookmarkMenuButton_ = qobject_cast<QToolButton*>(toolbar_->widgetForAction(toolbarActions_.at(ToolbarItem::bookmarkMenu)));
    if (bookmarkMenuButton_)
        bookmarkMenuButton_->installEventFilter(this);
}

QList<QWidget*> RepoWindow::toolbarControls() const
{
    QList<QWidget*> controls;
    for (QWidget* widget : toolbar_->findChildren<QWidget*>())
        if (widget->window() == this && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible()
            && widget->isEnabled() && (widget == filter_ || !filter_->isAncestorOf(widget)))
            controls.append(widget);
    std::stable_sort(controls.begin(), controls.end(), [this](const QWidget* a, const QWidget* b) {
        return a->mapTo(toolbar_, QPoint(0, 0)).x() < b->mapTo(toolbar_, QPoint(0, 0)).x();
    });
    return controls;
}

bool RepoWindow::inToolbar(const QWidget* widget) const
{
    return widget && toolbar_ && widget->window() == this && toolbar_->isAncestorOf(widget);
}

void RepoWindow::refreshToolbarFocusFrame()
{
    QWidget* focus = QApplication::focusWidget();
    // The filter draws its own frame.
    toolbarFocus_->follow(focus && inToolbar(focus) && focus != filter_ ? focus : nullptr);
}

bool RepoWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Seen before the column under the pointer handles the press (and selects there).
        if (board_ && watched->isWidgetType() && board_->isAncestorOf(static_cast<QWidget*>(watched)))
            boardPressHeld_ = true;
        break;
    case QEvent::MouseMove:
        // A drag's own loop takes the release: the first move without a button ends the hold.
        if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
            break;
        [[fallthrough]];
    case QEvent::MouseButtonRelease:
        if (std::exchange(boardPressHeld_, false) && std::exchange(boardRefreshAfterRelease_, false))
            // After the release has done its own work (a selection it completes).
            QMetaObject::invokeMethod(this, [this] { placeDiff(); }, Qt::QueuedConnection);
        break;
    default: break;
    }
    // Escape in the filter hands the keys back to the board where they were, and leaves the
    // selection alone.
    if (watched == filter_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        returnToBoard(boardKeyboardSlot_);
        return true;
    }
    // A desktop turns the menu key into a request for a context menu ahead of the key itself: on a
    // toolbar control it opens the same menu the key opens.
    if (event->type() == QEvent::ContextMenu && watched->isWidgetType()
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard
        && inToolbar(static_cast<QWidget*>(watched))) {
        QWidget* focus = QApplication::focusWidget();
        openToolbarMenuByKeys(inToolbar(focus) ? focus : static_cast<QWidget*>(watched), filter_,
                              [this](QMenu* menu) { fillToolbarMenu(menu); });
        event->accept();
        return true;
    }
    // The Bookmark button's menu, opened by keys, opens with its first item active, as a menu
    // bar's menu does; Return opens it as Space does.
    if (watched == bookmarkMenuButton_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            menus::activateFirstItemOnShow(toolbarBookmarkMenu_);
            if (key != Qt::Key_Space) {
                bookmarkMenuButton_->showMenu();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void RepoWindow::refreshChrome()
{
    const RepoChromeState state = chromeState();
    for (const RepoMenuEntry& entry : repoMenuEntries(state))
        menuActions_.at(entry.item)->setEnabled(entry.enabled);
    for (const RepoMenuEntry& entry : viewMenuEntries(state))
        menuActions_.at(entry.item)->setEnabled(entry.enabled);
    refreshBookmarkMenu(bookmarkMenu_, true);

    const std::optional<Bookmark> selected = target_->selectedBookmark();
    busyToolbarItems_.clear();
    for (const ToolbarEntry& entry : toolbarEntries(state, selected)) {
        QAction* action = toolbarActions_.at(entry.item);
        action->setText(entry.title);
        action->setToolTip(plainTooltip(entry.help));
        action->setEnabled(entry.enabled);
        if (entry.busy)
            busyToolbarItems_.insert(entry.item);
        showToolbarWarning(entry.item, entry.warns);
    }
    refreshSpinners();
    refreshPlaceholder(state);
    identity_->setPath(viewModel_->repoRoot());
    identity_->setEnabled(viewModel_->repoRoot().has_value());

    ActivityInputs inputs;
    inputs.undoError = viewModel_->undoError();
    inputs.mutationError = viewModel_->mutationError();
    inputs.pushError = viewModel_->pushError();
    inputs.fetchError = viewModel_->fetchError();
    inputs.errorMessage = viewModel_->errorMessage();
    inputs.fetchStartedAt = viewModel_->fetchStartedAt();
    inputs.fetchStatus = viewModel_->fetchStatus();
    inputs.mutationLabel = viewModel_->mutationLabel();
    inputs.toastMessage = viewModel_->toastMessage();
    inputs.partialNotice = viewModel_->partialNotice();
    inputs.offersFinish = viewModel_->interruptedRewrite().has_value();
    inputs.staleWorkspaces = viewModel_->staleWorkspaces();
    inputs.quitWaiting = viewModel_->quitWaiting();
    inputs.closeWaiting = closeWhenUndone_;
    inputs.isMutating = state.isMutating;
    inputs.fetchInFlight = state.fetchInFlight;
    inputs.undoInFlight = state.undoInFlight;
    inputs.pushInFlight = state.pushInFlight;
    inputs.behindTrunk = viewModel_->board().localStackOffer().behindTrunk;
    if (const std::optional<JJCommit> commit = workingCopyCommit())
        inputs.workingCopyShortID = commit->shortCommitID();
    if (const auto& workspace = viewModel_->board().selectedWorkspace) {
        inputs.workspaceHasConflict = workspace->hasConflict;
        if (workspace->hasConflict) {
            inputs.conflictedWorkspace = workspace->workspace.name;
            // The files read are those of the window's own workspace.
            if (const auto& state = viewModel_->repoState(); state && state->selectedWorkspaceName == workspace->workspace.name)
                inputs.conflictedFiles = viewModel_->conflictedFiles();
        }
    }
    activity_->setInputs(inputs);
}

namespace {
const QString toolbarItemsKey = QStringLiteral("kelvo.toolbar.repo.items");

// One frame of a small turning arc, in the colour of the toolbar's text.
QIcon spinnerIcon(int phase, const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(5, 5, 22, 22), -phase * 30 * 16, 270 * 16);
    return QIcon(pixmap);
}

// `icon` in `orange`, its drawing kept: what is clearly lighter than the icon's own body (the white
// arrow on a coloured disc) stays light, so that a coloured icon does not melt into one blot, while
// a one-tone symbolic icon turns wholly orange.
QImage orangeKeepingTheDrawing(const QImage& icon, const QColor& orange)
{
    QImage image = icon.convertToFormat(QImage::Format_ARGB32);
    double weight = 0;
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            weight += pixel.alphaF();
            sum += pixel.alphaF() * pixel.lightnessF();
        }
    const double body = weight > 0 ? sum / weight : 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double lighter = std::clamp((pixel.lightnessF() - body - 0.15) / 0.2, 0.0, 1.0);
            QColor tinted = QColor::fromRgbF(float(orange.redF() + (1 - orange.redF()) * lighter),
                                             float(orange.greenF() + (1 - orange.greenF()) * lighter),
                                             float(orange.blueF() + (1 - orange.blueF()) * lighter));
            tinted.setAlphaF(pixel.alphaF());
            image.setPixelColor(x, y, tinted);
        }
    return image;
}
} // namespace

std::optional<QStringList> RepoWindow::shownToolbarItems()
{
    const QJsonValue stored = Preferences::shared().value(toolbarItemsKey);
    if (!stored.isArray())
        return std::nullopt;
    QStringList ids;
    for (const QJsonValue& id : stored.toArray())
        ids.append(id.toString());
    return ids;
}

void RepoWindow::fillToolbarMenu(QMenu* menu)
{
    for (const ToolbarEntry& entry : toolbarEntries(chromeState(), std::nullopt)) {
        QAction* shown = toolbarActions_.at(entry.item);
        QAction* toggle = menu->addAction(entry.title);
        toggle->setObjectName(QStringLiteral("show-") + entry.id);
        toggle->setCheckable(true);
        toggle->setChecked(shown->isVisible());
        connect(toggle, &QAction::toggled, this, [this, item = entry.item](bool on) { showToolbarItem(item, on); });
    }
    menu->addSeparator();
    QAction* reset = menu->addAction(QStringLiteral("Reset Toolbar"));
    reset->setObjectName(QStringLiteral("reset-toolbar"));
    connect(reset, &QAction::triggered, this, [this] {
        Preferences::shared().remove(toolbarItemsKey);
        for (const ToolbarEntry& entry : toolbarEntries(chromeState(), std::nullopt))
            toolbarActions_.at(entry.item)->setVisible(entry.shownByDefault);
    });
}

void RepoWindow::showToolbarItem(ToolbarItem item, bool shown)
{
    toolbarActions_.at(item)->setVisible(shown);
    QJsonArray ids;
    for (const ToolbarEntry& entry : toolbarEntries(chromeState(), std::nullopt))
        if (toolbarActions_.at(entry.item)->isVisible())
            ids.append(entry.id);
    Preferences::shared().setValue(toolbarItemsKey, ids);
}

void RepoWindow::refreshSpinners()
{
    // While fetch, undo or the selected bookmark's push runs, its button turns a spinner.
    const QColor color = toolbar_->palette().color(QPalette::ButtonText);
    for (const auto& [item, action] : toolbarActions_) {
        const bool busy = busyToolbarItems_.count(item) > 0;
        if (action->property("kelvoBusy").toBool() == busy && !busy)
            continue;
        action->setProperty("kelvoBusy", busy);
        action->setIcon(busy ? spinnerIcon(spinnerPhase_, color) : restingToolbarIcon(item));
    }
    if (busyToolbarItems_.empty())
        spinner_->stop();
    else if (!spinner_->isActive())
        spinner_->start();
}

void RepoWindow::refreshPlaceholder(const RepoChromeState& state)
{
    // The board's "+ bookmark" works as New Bookmark does, and says why when it cannot.
    for (auto* placeholder : board_->findChildren<NewBookmarkPlaceholderColumn*>()) {
        placeholder->setEnabled(!state.noRepository);
        placeholder->setToolTip(plainTooltip(state.noRepository.value_or(NewBookmarkPlaceholderColumn::helpText)));
    }
}

QIcon RepoWindow::restingToolbarIcon(ToolbarItem item) const
{
    const auto warning = warningToolbarIcons_.find(item);
    return warning != warningToolbarIcons_.end() ? warning->second : toolbarIcons_.at(item);
}

void RepoWindow::showToolbarWarning(ToolbarItem item, bool warns)
{
    // A push that rewrites the remote is told apart by colour as well as by its title: its label
    // and its icon turn orange, and turn back once the push would no longer force.
    QAction* action = toolbarActions_.at(item);
    auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action));
    if (warns == (warningToolbarIcons_.count(item) > 0))
        return;
    if (warns) {
        const QColor orange = boardColors::orange(palette());
        QIcon tinted;
        for (const int scale : {1, 2}) {
            const QPixmap resting = toolbarIcons_.at(item).pixmap(toolbar_->iconSize() * scale, QIcon::Normal, QIcon::Off);
            if (resting.isNull())
                continue;
            QPixmap pixmap = QPixmap::fromImage(orangeKeepingTheDrawing(resting.toImage(), orange));
            pixmap.setDevicePixelRatio(scale);
            tinted.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        }
        warningToolbarIcons_[item] = tinted;
    } else {
        warningToolbarIcons_.erase(item);
    }
    if (button) {
        // Only the text colours are the button's own; every other role still comes from the window.
        QPalette colours;
        if (warns)
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
                    colours.setColor(group, role, boardColors::orange(palette()));
        button->setPalette(colours);
    }
    if (!action->property("kelvoBusy").toBool())
        action->setIcon(restingToolbarIcon(item));
}

// --- Window --------------------------------------------------------------------------------------

void RepoWindow::closeEvent(QCloseEvent* event)
{
    // An Undo or restore rewrites every workspace's working copy in several jj runs. Closed at once,
    // the window would hand the screen to the launcher with no word that this is still going on:
    // it stays, says so, and closes when the Undo ends. A quit that waited its time for the Undo
    // closes it regardless.
    if (viewModel_->undoInFlight() && !viewModel_->quitWaiting()) {
        event->ignore();
        if (!std::exchange(closeWhenUndone_, true))
            refreshChrome();
        return;
    }
    QMainWindow::closeEvent(event);
}

void RepoWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Greyed toolbar icons take the new palette's disabled colour.
    if (event->type() == QEvent::PaletteChange)
        for (auto& [item, icon] : toolbarIcons_) {
            icon = ColumnStyle::withDisabledLook(icon, palette(), toolbar_->iconSize());
            // The orange of a warning is the new palette's.
            if (warningToolbarIcons_.erase(item))
                showToolbarWarning(item, true);
            if (QAction* action = toolbarActions_.at(item); action && !action->property("kelvoBusy").toBool())
                action->setIcon(restingToolbarIcon(item));
        }
}

void RepoWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (loadStarted_)
        return;
    loadStarted_ = true;
    viewModel_->load(repoPath_);
    refreshBoard();
    // The web engine starts with the first diff page of the process and holds this thread for a few
    // hundred milliseconds, in one call, most of it waiting for the engine's first helper process
    // to come up. A first read still running a second after the window showed is a long one: the
    // engine's module is loaded then (on a thread of its own) and the engine started, while the
    // window says that it is loading, where nobody waits for the window; the page is made after
    // the board (its load keeps the engine's processes busy, which slows the read). A shorter read
    // is not raced: the board would wait for the engine. The engine is then left to the first
    // "Show Diff", which says meanwhile that the diff is coming.
    if (aheadOfShowDiff() && !diffPages_->hasPreparedView())
        QTimer::singleShot(longFirstReadMs, this, [this] {
            if (viewModel_->isLoading() && !diffPages_->hasPreparedView())
                diffPages_->prepareAfterFrame([this] { return viewModel_->isLoading(); },
                                              DiffPageReserve::Until::engine);
        });
}

bool RepoWindow::aheadOfShowDiff()
{
    return qgetenv("KELVO_DIFF_PAGE_AHEAD") != "0";
}

bool RepoWindow::focusNextPrevChild(bool next)
{
    QWidget* focus = QApplication::focusWidget();
    // Along the toolbar, left to right; past either end the keys go back to the board.
    if (inToolbar(focus)) {
        const QList<QWidget*> controls = toolbarControls();
        if (const qsizetype at = controls.indexOf(focus); at >= 0) {
            const qsizetype to = at + (next ? 1 : -1);
            if (to >= 0 && to < controls.size())
                controls[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            else
                returnToBoard(boardKeyboardSlot_);
            return true;
        }
    }
    if (focus == board_ && enterBoard())
        return true;
    return QMainWindow::focusNextPrevChild(next);
}

void RepoWindow::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    QWidget* focus = QApplication::focusWidget();
    // F6 goes between the board and the toolbar, as between a window's panes.
    if (event->key() == Qt::Key_F6 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        if (inToolbar(focus)) {
            returnToBoard(boardKeyboardSlot_);
        } else if (const QList<QWidget*> controls = toolbarControls(); !controls.isEmpty()) {
            controls.first()->setFocus(Qt::ShortcutFocusReason);
        }
        event->accept();
        return;
    }
    // The menu key and Shift+F10 open the menu of the toolbar control that has the keys, never a
    // menu of the board behind it.
    if (inToolbar(focus)
        && ((event->key() == Qt::Key_Menu && mods == Qt::NoModifier)
            || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier))) {
        openToolbarMenuByKeys(focus, filter_, [this](QMenu* menu) { fillToolbarMenu(menu); });
        event->accept();
        return;
    }
    if (inToolbar(focus) && focus != filter_) {
        // A toolbar button answers Return as it answers Space; Escape leaves the toolbar.
        if (auto* button = qobject_cast<QAbstractButton*>(focus);
            button && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            button->animateClick();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            returnToBoard(boardKeyboardSlot_);
            event->accept();
            return;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        if (filter_->hasFocus() || !selection_->selectionColumn()) {
            event->ignore();
            return;
        }
        clearSelection();
        event->accept();
        return;
    }
    // Ctrl+Shift+Z is Redo on Linux desktops: it stays unbound rather than opening the log in place
    // of a redo the user expects.
    if (triggerWindowKey(event)) {
        event->accept();
        return;
    }
    if (handleBoardKey(event)) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool RepoWindow::triggerWindowKey(const QKeyEvent* event)
{
    // A menu item's key reaches the window itself only when its shortcut did not fire: the window
    // has the keyboard back from a closed sheet without having been made active again, so the
    // shortcuts sleep, or the key came up through a field that has no use for it. The item answers
    // as its shortcut would have, only while it is enabled.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const QKeySequence pressed(QKeyCombination(mods, Qt::Key(event->key())));
    for (QAction* action : findChildren<QAction*>()) {
        if (!action->shortcuts().contains(pressed))
            continue;
        if (action->isEnabled())
            action->trigger();
        return true;
    }
    return false;
}

void RepoWindow::returnToBoard(const std::optional<QString>& slot)
{
    if (slot && slot->isEmpty()) {
        board_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (slot && board_->slotIDs().contains(*slot)) {
        QWidget* column = board_->column(*slot);
        if (!column)
            column = board_->revealColumn(*slot);
        if (auto* lane = qobject_cast<BookmarkColumn*>(column)) {
            lane->focusCommitList();
            return;
        }
        if (auto* hidden = qobject_cast<HiddenBookmarksColumn*>(column)) {
            hidden->focusList();
            return;
        }
    }
    if (!enterBoard())
        board_->setFocus(Qt::OtherFocusReason);
}

std::function<void()> RepoWindow::keyboardReturn()
{
    QWidget* focus = QApplication::focusWidget();
    QPointer<QWidget> holder = focus && isAncestorOf(focus) ? focus : focusWidget();
    // Taken now: bringing the window in front again moves the keyboard before it is given back.
    const std::optional<QString> slot = boardKeyboardSlot_;
    return [this, holder, slot] {
        // A control the sheet's work took away (a status button that has done its part, a column
        // built anew) leaves the keys to the board, not to whatever Qt would pick next.
        if (holder && holder->window() == this && holder->isVisible() && holder->isEnabled()
            && holder->focusPolicy() != Qt::NoFocus) {
            holder->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
        returnToBoard(slot);
    };
}

} // namespace kelvo

namespace kelvo {

QAction* RepoWindow::menuAction(RepoMenuItem item) const
{
    return menuActions_.at(item);
}

QAction* RepoWindow::toolbarAction(ToolbarItem item) const
{
    return toolbarActions_.at(item);
}

} // namespace kelvo
