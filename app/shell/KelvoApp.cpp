/*
 * Decides which windows are on screen and when the process may end. Requests reach it as paths,
 * either through the queue that drain() empties or directly from the launcher and the File menu,
 * and both ways end in openRepository(), which raises a window or builds one. Two flags steer the
 * rest: didRoute_ lets the start's choice happen once, and quitting_, set just before the windows
 * are closed or deleted, stops openings and keeps the launcher from coming back. quit() may call
 * itself again through a timer many times before it gets that far.
 */
#include "app/shell/KelvoApp.h"

#include "feature/session/ProcessEnd.h"

#include "app/shell/LauncherView.h"
#include "app/shell/LauncherWindowController.h"
#include "app/shell/ReadableChrome.h"
#include "app/shell/PendingRepoOpens.h"
#include "app/shell/PlaceholderRepoWindow.h"
#include "app/shell/RepoPathResolver.h"
#include "app/shell/RepoWindowTracker.h"
#include "app/shell/ShellCommands.h"
#include "app/shell/ShellLog.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/UnixSignalWatcher.h"
#include "app/shell/WindowFrameSaver.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/PreferencesWindow.h"
#include "app/window/RepoWindow.h"

#include "feature/session/ProcessEnd.h"

#include "ZUVer/persistence/Preferences.h"
#include "ZUVer/persistence/RecentReposStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace kelvo {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString titleOf(const QString& path)
{
    return RecentRepo{path, {}}.displayName();
}

// Only the newest entry: an older one is never opened in its place.
std::optional<QString> reopenedAtStart(const QList<RecentRepo>& recent)
{
    if (!recent.isEmpty() && RepoPathResolver::holdsRepository(recent.first().path))
        return recent.first().path;
    return std::nullopt;
}

} // namespace

KelvoApp::KelvoApp(Preferences& preferences, RepoWindowFactory factory, PendingRepoOpens* requested, QObject* parent)
    : QObject(parent)
    , preferences_(preferences)
    , factory_(factory ? std::move(factory) : RepoWindowFactory(&PlaceholderRepoWindow::make))
    , recents_(std::make_unique<RecentReposStore>(preferences, RecentReposStore::defaultKey(),
                                                  RecentReposStore::defaultMaxEntries))
    , pendingOpens_(requested ? requested : new PendingRepoOpens)
    , windows_(new RepoWindowTracker(this))
    , launcherController_(new LauncherWindowController(this))
{
    pendingOpens_->setParent(this);
    readableChrome::ensure();
    // Kelvo ends through quit(): the last repository window closing brings the launcher back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    commands_ = std::make_unique<ShellCommands>(
        *recents_, &RepoPathResolver::holdsRepository,
        ShellCommands::Actions{[this](QWidget* window) { openRepoPicker(window); },
                               [this](const QString& path) { openRepository(path); }, [this] { quit(); }});

    // Queued, so that the requests of one command line or one second start are opened together.
    connect(pendingOpens_, &PendingRepoOpens::generationChanged, this, &KelvoApp::drain, Qt::QueuedConnection);
    connect(windows_, &RepoWindowTracker::windowGone, this, &KelvoApp::windowGone);
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // A session that ends Kelvo without quit() still gets every frame saved.
            for (QWidget* window : windows_->windows())
                if (auto* saver = window->findChild<WindowFrameSaver*>(QString(), Qt::FindDirectChildrenOnly))
                    saver->saveNow();
        });
}

// Sets quitting_ first, since a window that goes away reports to windowGone(), which would
// otherwise build or show the launcher in the middle of the teardown. The launcher has no parent
// and is deleted by hand.
KelvoApp::~KelvoApp()
{
    quitting_ = true;
    for (QWidget* window : windows_->windows())
        delete window;
    delete launcher_;
}

LauncherView& KelvoApp::launcher()
{
    if (launcher_)
        return *launcher_;
    // Made the first time it is needed: a start that opens a repository never shows it, and its
    // widgets would otherwise hold up the first window.
    launcher_ = new LauncherView(*recents_, preferences_, &RepoPathResolver::holdsRepository);
    launcher_->setAttribute(Qt::WA_QuitOnClose, false);
    connect(launcher_, &LauncherView::openRequested, this, [this](const QString& path) { openRepository(path); });
    connect(launcher_, &LauncherView::openPickerRequested, this, [this] { openRepoPicker(launcher_); });
    connect(launcher_, &LauncherView::preferencesRequested, this, [this] { PreferencesWindow::open(launcher_); });
    connect(launcher_, &LauncherView::quitRequested, this, &KelvoApp::quit);
    connect(launcher_, &LauncherView::closed, this, [this] {
        launcherController_->noteClosed();
        if (windows_->isEmpty() && !quitting_)
            quit();
    });
    launcherController_->registerWindow(launcher_);
    return *launcher_;
}

void KelvoApp::showLauncher()
{
    launcher();
    launcherController_->show();
}

// The order matters: drain() sets didRoute_ when it found paths, and routeStartup() then returns
// without reopening a recent repository on top of them.
void KelvoApp::start()
{
    drain();
    routeStartup();
}

void KelvoApp::start(const QStringList& arguments, const QString& workingDirectory)
{
    pendingOpens_->ingestCommandLineArguments(arguments, workingDirectory);
    start();
}

// Mirrors drain() and routeStartup() without opening or recording anything, so the order of the
// tests has to stay the same in both: requested paths, then requests that came from outside or
// were refused, then the newest recent one.
QStringList KelvoApp::firstOpens(const PendingRepoOpens& requested, const QList<RecentRepo>& recent)
{
    if (!requested.paths().isEmpty())
        return requested.paths();
    if (requested.hasExternalOpen() || requested.refusedCount() > 0)
        return {};
    if (const std::optional<QString> newest = reopenedAtStart(recent))
        return {*newest};
    return {};
}

void KelvoApp::routeStartup()
{
    ShellLog::launcher(QStringLiteral("LauncherView.task fired didRoute=") + boolText(didRoute_));
    if (didRoute_)
        return;
    didRoute_ = true;
    if (pendingOpens_->hasExternalOpen()) {
        ShellLog::launcher(QStringLiteral("LauncherView.task external open pending \u2192 skip recent reopen"));
        return;
    }
    // Folders were asked for and none could be opened: the launcher, not some other repository.
    if (pendingOpens_->refusedCount() > 0) {
        ShellLog::launcher(QStringLiteral("LauncherView.task refused open \u2192 controller.show()"));
        showLauncher();
        return;
    }
    const QList<RecentRepo> recent = recents_->all();
    ShellLog::launcher(QStringLiteral("LauncherView.task recents count=%1 top=%2")
                           .arg(recent.size())
                           .arg(recent.isEmpty() ? QStringLiteral("nil") : recent.first().path));
    if (const std::optional<QString> newest = reopenedAtStart(recent)) {
        ShellLog::launcher(QStringLiteral("LauncherView.task openWindow(value: RepoWindowID(path: %1))").arg(*newest));
        if (openRepository(*newest))
            return;
    }
    ShellLog::launcher(QStringLiteral("LauncherView.task no valid recent \u2192 controller.show()"));
    showLauncher();
}

void KelvoApp::drain()
{
    const QStringList paths = pendingOpens_->takePaths();
    if (paths.isEmpty())
        return;
    // Set even if each path fails below: this method then shows the launcher itself, and no recent
    // repository may take the place of what was asked for.
    didRoute_ = true;
    launcherController_->hide();
    for (const QString& path : paths) {
        ShellLog::launcher(QStringLiteral("PendingOpenRouter.open path=") + path);
        openRepository(path);
    }
    // Every window the queue asked for failed to open (its folder went away meanwhile): the user
    // still needs something on screen.
    if (windows_->isEmpty() && !quitting_)
        showLauncher();
}

void KelvoApp::openForwarded(const QStringList& paths)
{
    ShellLog::launcher(QStringLiteral("SingleInstance.open paths=") + paths.join(u' '));
    if (quitting_)
        return;
    if (paths.isEmpty()) {
        if (QWidget* recent = windows_->mostRecentlyActive())
            raise(recent);
        else
            showLauncher();
        return;
    }
    // Only queued here; the queued connection made in the constructor opens them together on a
    // later pass of the event loop.
    for (const QString& path : paths)
        pendingOpens_->enqueue(path, QStringLiteral("/"));
}

QWidget* KelvoApp::openRepository(const QString& path)
{
    if (quitting_)
        return nullptr;
    QString error;
    const std::optional<RepoOpenTarget> target = RepoPathResolver::resolve(path, QStringLiteral("/"), &error);
    if (!target) {
        ShellLog::error(error);
        return nullptr;
    }
    // Recorded before the search for an open window, so raising one also moves its repository to
    // the front of the recent list. A folder that is not a repository root is opened but not
    // remembered.
    if (target->isRepositoryRoot)
        recents_->record(target->path);

    // The lookup uses the resolved path, as does add() below; with the raw `path`, two spellings
    // of one folder could get two windows.
    if (QWidget* open = windows_->window(target->path)) {
        ShellLog::launcher(QStringLiteral("RepoWindowTracker.raise window=%1 title=%2")
                               .arg(ShellLog::identity(open), open->windowTitle()));
        raise(open);
        return open;
    }

    // Order counts from here to show(): the frame is restored while the window is still hidden, so
    // that it does not appear in one place and jump, and the window is tracked before the launcher
    // hides and before anyone hears of it through repoWindowOpened.
    QMainWindow* window = factory_(RepoWindowRequest{target->path, target->isRepositoryRoot});
    window->setAttribute(Qt::WA_DeleteOnClose);
    commands_->installFileMenu(window->menuBar(), window);
    auto* saver = new WindowFrameSaver(window, target->path, preferences_);
    saver->restore();
    windows_->add(target->path, window);
    ShellLog::launcher(QStringLiteral("RepoWindowLifecycle.attach window=%1 title=%2")
                           .arg(ShellLog::identity(window), window->windowTitle()));
    launcherController_->hide();
    window->show();
    raise(window);
    emit repoWindowOpened(window, target->path);
    return window;
}

void KelvoApp::openRepoPicker(QWidget* parent)
{
    // The dialog runs its own event loop, so a quit can begin while it is open; hence the test of
    // quitting_ after it.
    const QString chosen = QFileDialog::getExistingDirectory(parent);
    if (chosen.isEmpty() || quitting_)
        return;
    openRepository(chosen);
}

void KelvoApp::raise(QWidget* window)
{
    // show() alone would leave a minimized window minimized, while showNormal() on the others
    // would undo a maximized or full-screen state.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

// `window` comes as a plain QObject and serves here only as an identity for the log. With
// `remaining` at 0 the launcher returns, except during a quit, whose own closing of windows also
// ends up here.
void KelvoApp::windowGone(QObject* window, const QString& path, qsizetype remaining)
{
    ShellLog::launcher(QStringLiteral("RepoWindowLifecycle willClose window=%1 title=%2")
                           .arg(ShellLog::identity(window), titleOf(path)));
    if (remaining == 0 && !quitting_)
        showLauncher();
}

// Runs as a poll while an Undo is under way: each call either gets past both tests or starts a 50
// ms timer that calls it again, so the event loop keeps serving the Undo and the windows.
// quitting_ stays false meanwhile and is set only for the final part, which therefore runs once.
void KelvoApp::quit()
{
    if (quitting_)
        return;
    // An Undo or restore under way finishes first: cut off between its steps, it would leave the
    // working copies for the next start to finish. The wait is the process's one wait for it
    // (ProcessEnd::quitDeadline), and every window says at once why it stays.
    const QList<QWidget*> open = windows_->windows();
    const bool undoing = ProcessEnd::criticalWorkRunning() || std::any_of(open.begin(), open.end(), [](QWidget* window) {
        const auto* repoWindow = qobject_cast<RepoWindow*>(window);
        return repoWindow && repoWindow->viewModel()->undoInFlight();
    });
    if (undoing && std::chrono::steady_clock::now() < ProcessEnd::quitDeadline()) {
        if (!quitWaiting_) {
            quitWaiting_ = true;
            ShellLog::launcher(QStringLiteral("Undo in progress: Kelvo quits when it is done"));
            for (QWidget* window : open)
                if (auto* repoWindow = qobject_cast<RepoWindow*>(window))
                    repoWindow->viewModel()->setQuitWaiting(true);
        }
        QTimer::singleShot(50, this, [this] { quit(); });
        return;
    }
    // The wait ran out with the Undo still going (a jj run that does not end): cutting it off is
    // the user's choice, not a silent kill. The question stays until answered or the Undo ends.
    if (undoing && !quitNow_) {
        askAboutUnfinishedUndo(open);
        QTimer::singleShot(50, this, [this] { quit(); });
        return;
    }
    if (undoQuestion_)
        undoQuestion_->deleteLater();
    // Set before the close() calls: the last window to go would otherwise bring the launcher back
    // through windowGone().
    quitting_ = true;
    // From here on no store's lock is waited for: a process that holds one (stopped in a terminal)
    // must not keep the windows' last writes, and so the quit, waiting.
    ProcessEnd::stopWaitingForLocks();
    ShellLog::launcher(QStringLiteral("KelvoApp.quit windows=%1").arg(windows_->windows().size()));
    for (QWidget* window : windows_->windows())
        window->close();
    if (launcher_)
        launcher_->hide();
    emit finished();
}

// Called at each tick of quit()'s poll once the wait has run out, so it returns while a question
// is open. undoQuestion_ is a QPointer and the box deletes itself on close, which clears the
// pointer: after Keep Waiting the question can come up again.
void KelvoApp::askAboutUnfinishedUndo(const QList<QWidget*>& open)
{
    if (undoQuestion_)
        return;
    QWidget* parent = nullptr;
    // The window whose Undo is running carries the question; failing that, the first open window
    // does, and with none open the box stands alone.
    for (QWidget* window : open) {
        const auto* repoWindow = qobject_cast<RepoWindow*>(window);
        if (repoWindow && repoWindow->viewModel()->undoInFlight()) {
            parent = window;
            break;
        }
    }
    if (!parent && !open.isEmpty())
        parent = open.first();
    undoQuestion_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("The Undo is taking long"),
                                    QStringLiteral("The Undo has not finished after 30 seconds."), QMessageBox::NoButton,
                                    parent);
    undoQuestion_->setInformativeText(
        QStringLiteral("Keep waiting for it, or quit now and leave it cut off for the next start of Kelvo."));
    undoQuestion_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* keepWaiting = undoQuestion_->addButton(QStringLiteral("Keep Waiting"), QMessageBox::AcceptRole);
    QPushButton* quitNow = undoQuestion_->addButton(QStringLiteral("Quit Now"), QMessageBox::DestructiveRole);
    undoQuestion_->setDefaultButton(keepWaiting);
    // Escape and closing the box count as Keep Waiting, so dismissing the question does not cut
    // the Undo off.
    undoQuestion_->setEscapeButton(keepWaiting);
    connect(keepWaiting, &QPushButton::clicked, this, [] { ProcessEnd::waitLongerForCriticalWork(); });
    connect(quitNow, &QPushButton::clicked, this, [this] {
        // Read at the next tick of quit(): with it set, a running Undo no longer leads back to
        // this question.
        quitNow_ = true;
        ProcessEnd::stopWaitingForCriticalWork();
    });
    ShellLog::launcher(QStringLiteral("Undo still running after the quit's wait: asking"));
    // open() returns at once, unlike exec(), so quit()'s timer keeps ticking and can take the box
    // away when the Undo ends by itself.
    undoQuestion_->open();
}

void KelvoApp::listen(SingleInstanceServer& server)
{
    connect(&server, &SingleInstanceServer::openRequested, this, &KelvoApp::openForwarded);
}

void KelvoApp::quitOn(UnixSignalWatcher& watcher)
{
    // A signal takes the same way out as the menu, so it too waits for an Undo and can lead to the
    // question.
    connect(&watcher, &UnixSignalWatcher::terminationRequested, this, [this](int signalNumber) {
        ShellLog::launcher(QStringLiteral("signal %1 \u2192 quit").arg(signalNumber));
        quit();
    });
}

} // namespace kelvo
