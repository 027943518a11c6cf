#pragma once

#include "app/shell/RepoWindowFactory.h"

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace kelvo {

class LauncherView;
class LauncherWindowController;
class PendingRepoOpens;
class Preferences;
class RecentReposStore;
struct RecentRepo;
class RepoWindowTracker;
class ShellCommands;
class SingleInstanceServer;
class UnixSignalWatcher;

// The application shell: every request to open a repository, from the command line, a link, a second
// start, the launcher or the File menu, goes through this one object, which keeps one window per
// repository, the recent list, the launcher and the way out.
//
// At start the requested folders are opened; when none was requested the newest recent repository
// reopens if its folder still holds one, and otherwise the launcher shows. The launcher leaves the
// screen while a repository window is open and comes back when the last one closes. Closing the
// launcher while no repository window is open ends Kelvo, as closing an application's last window
// does on Linux.
class KelvoApp : public QObject {
    Q_OBJECT

public:
    // `requested` (adopted when given) may already hold what the command line asked for; the
    // placeholder window stands in when no factory is given.
    explicit KelvoApp(Preferences& preferences, RepoWindowFactory factory = {}, PendingRepoOpens* requested = nullptr,
                      QObject* parent = nullptr);
    ~KelvoApp() override;

    // Opens what is queued, or, once per process, decides what to show instead.
    void start();
    // The arguments as the process got them (the program's name first) are queued first; relative
    // paths are taken from `workingDirectory`.
    void start(const QStringList& arguments, const QString& workingDirectory);

    // A second start handed these folders over; none means "come forward": the most recently active
    // repository window rises, or else the launcher shows.
    void openForwarded(const QStringList& paths);

    // Opens the window of the folder that `path` leads to, or raises it when it is already open, and
    // puts a repository root first among the recent repositories. Nothing when the path leads nowhere
    // (a "kelvo: " line says why) or Kelvo is quitting. Returns the window.
    QWidget* openRepository(const QString& path);

    // Asks for a folder and opens it.
    void openRepoPicker(QWidget* parent);

    // Closes every window, which saves the frames, then announces finished(); the program ends its
    // event loop with status 0 there.
    void quit();

    // Takes the requests of later starts from `server`, and quits through quit() on SIGINT and SIGTERM.
    void listen(SingleInstanceServer& server);
    void quitOn(UnixSignalWatcher& watcher);

    // What a start opens first, so that their reads can start before the windowing does: the folders
    // it was asked for, or else (nothing asked, nothing refused) the newest recent repository while
    // its folder still holds one, as start() reopens it.
    static QStringList firstOpens(const PendingRepoOpens& requested, const QList<RecentRepo>& recent);

    PendingRepoOpens& pendingOpens() { return *pendingOpens_; }
    RepoWindowTracker& windows() { return *windows_; }
    LauncherWindowController& launcherController() { return *launcherController_; }
    // The launcher, made when first asked for.
    LauncherView& launcher();
    RecentReposStore& recents() { return *recents_; }
    bool isQuitting() const { return quitting_; }

signals:
    // quit() has closed everything.
    void finished();
    // A repository window was made and shown.
    void repoWindowOpened(QWidget* window, const QString& path);

private:
    // Opens every queued path, in order; the only reader of the queue.
    void drain();
    // The once-per-process choice of what to show when nothing was opened.
    void routeStartup();
    // Makes the launcher when it does not exist yet, and shows it.
    void showLauncher();
    void raise(QWidget* window);
    void windowGone(QObject* window, const QString& path, qsizetype remaining);
    void askAboutUnfinishedUndo(const QList<QWidget*>& open);

    Preferences& preferences_;
    RepoWindowFactory factory_;
    std::unique_ptr<RecentReposStore> recents_;
    PendingRepoOpens* pendingOpens_;
    RepoWindowTracker* windows_;
    LauncherWindowController* launcherController_;
    std::unique_ptr<ShellCommands> commands_;
    LauncherView* launcher_ = nullptr;
    bool didRoute_ = false;
    bool quitting_ = false;
    // Whether a quit waits for an Undo or restore under way (within ProcessEnd::quitDeadline).
    bool quitWaiting_ = false;
    // Asked once the quit's wait for an Undo ran out; the user chose to cut it off.
    QPointer<QMessageBox> undoQuestion_;
    bool quitNow_ = false;
};

} // namespace kelvo
