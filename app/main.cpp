#include "app/diff/DiffPageGraphics.h"
#include "app/shell/AppIcon.h"
#include "app/shell/KelvoApp.h"
#include "app/shell/PendingRepoOpens.h"
#include "app/shell/ShellLog.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/UnixSignalWatcher.h"
#include "app/viewmodel/EarlyLoads.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/RepoWindow.h"

#include "feature/session/DesktopLinks.h"
#include "feature/session/ProcessEnd.h"

#include "ZUVer/persistence/Preferences.h"
#include "ZUVer/persistence/RecentReposStore.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QScopeGuard>

#include <optional>

#include <unistd.h>

using namespace kelvo;

namespace {

// Hands the request to a Kelvo that is already running. An exit status when this start is done
// with; nothing when no Kelvo answers, so this one becomes it.
std::optional<int> handOver(const QString& socketPath, const PendingRepoOpens& requested)
{
    // Everything this start named was refused (the lines above say why): nothing to hand over,
    // and the running Kelvo has no reason to come forward.
    if (requested.paths().isEmpty() && requested.refusedCount() > 0)
        return SingleInstance::answers(socketPath) ? std::optional<int>(1) : std::nullopt;
    // The running Kelvo answers from a thread of its own, so its answer normally comes at once; a
    // machine so loaded that it does not is waited for (and the wait said), not refused. A Kelvo
    // that is gone answers no connection at all, and this start then opens the windows itself.
    constexpr int answerTimeoutMs = 120'000;
    constexpr int quietMs = 3000;
    QString reply;
    const auto waiting = [] { ShellLog::error(QStringLiteral("waiting for the running Kelvo to take the request")); };
    switch (SingleInstance::forward(socketPath, requested.paths(), &reply, answerTimeoutMs, quietMs, waiting)) {
    case SingleInstance::Forwarded::Delivered:
        ShellLog::launcher(QStringLiteral("handed over to the running Kelvo at ") + socketPath);
        return 0;
    case SingleInstance::Forwarded::Refused:
        ShellLog::error(QStringLiteral("the running Kelvo did not take the request: ") + reply);
        return 1;
    case SingleInstance::Forwarded::NoInstance:
        break;
    }
    return std::nullopt;
}

// How the diff page's web engine is to start, read by it when the window makes its page.
void prepareWebEngineEnvironment()
{
    // The diff page runs in Chromium, which will not start its sandbox for the root user and ends the
    // whole process instead. The page holds only Kelvo's own bundled files and may load nothing from
    // the network, so a root session runs it without the sandbox rather than losing the window.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ShellLog::launcher(QStringLiteral("running as root: the diff page runs without Chromium's sandbox"));
    }
    // Chromium starts two zygotes, and the window's thread waits for both to come up when the engine
    // starts. The second serves only processes that run outside the sandbox, and the engine here runs
    // none (its GPU and network services live in this process); any such process would be started
    // directly instead. The page's renderer still comes from the sandboxed zygote. Flags of the
    // user's own are kept.
    const QByteArray oneZygote = QByteArrayLiteral("--no-unsandboxed-zygote");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.split(' ').contains(oneZygote))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? oneZygote : flags + ' ' + oneZygote);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any Qt application exists: a second start hands its folders over and ends without
    // needing a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    auto* requested = new PendingRepoOpens;
    requested->ingestCommandLineArguments(arguments, QDir::currentPath());
    const QString socketPath = SingleInstance::socketPath();
    if (const std::optional<int> status = handOver(socketPath, *requested)) {
        delete requested;
        return *status;
    }

    // Set before the reads below start the threads that launch jj.
    prepareWebEngineEnvironment();

    // This start opens the windows itself: their repositories' first reads start now and run
    // while the windowing system, the launcher and the windows are brought up. The recent
    // repositories are peeked at through a store of their own: the shared one watches its file
    // only when made after the application.
    {
        Preferences peek(Preferences::defaultFilePath());
        const RecentReposStore recents(peek, RecentReposStore::defaultKey(), RecentReposStore::defaultMaxEntries);
        for (const QString& path : KelvoApp::firstOpens(*requested, recents.all()))
            EarlyLoads::start(path);
    }

    DiffPageGraphics::deferToFirstPage();
    // Destroyed last, after the application and its windows: what is still running then goes too.
    const auto endChildren = qScopeGuard([] { ProcessEnd::endRemainingChildren(); });
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvo"));
    QApplication::setWindowIcon(AppIcon::icon());
    RepoViewModel::setUrlOpener(&DesktopLinks::open);

    SingleInstanceServer server;
    if (!socketPath.isEmpty()) {
        QString error;
        if (!server.listen(socketPath, &error)) {
            // Another start got there first in the meantime.
            if (const std::optional<int> status = handOver(socketPath, *requested)) {
                EarlyLoads::clear();
                delete requested;
                return *status;
            }
            ShellLog::error(QStringLiteral("later starts will open their own Kelvo: ") + error);
        }
    }

    UnixSignalWatcher signalWatcher(&ProcessEnd::terminationSignalled);
    KelvoApp app(Preferences::shared(), &RepoWindow::make, requested);
    app.listen(server);
    app.quitOn(signalWatcher);
    QObject::connect(&app, &KelvoApp::finished, &application, [] {
        ProcessEnd::beginQuitting();
        QCoreApplication::exit(0);
    });
    app.start();
    const int status = QApplication::exec();
    EarlyLoads::clear();
    return status;
}
