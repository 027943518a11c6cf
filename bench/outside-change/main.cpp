// Times how fast a repository window follows a change made outside it, offscreen:
//
//   kelvo-outside-change-bench <workspace root> [-n N]
//
// A repository window opens on the workspace and loads. Then, N times (10 by default), `jj describe`
// runs from outside on the tip of one bookmark (the first by name), as a terminal would, and the
// window is watched until its view model holds the new description and the board is drawn again.
// Printed, as medians: the time from the end of the jj run (its own work) to the drawn board, the
// time of one snapshot read of the repository (timed alone afterwards, as a refresh makes it), and
// the first less the second: the waiting and applying around that one read. Runs are 1.5 s apart,
// so that each starts on a quiet window.
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/RepoWindow.h"

#include "feature/session/RepoSession.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/perf/Bench.h"
#include "ZUVer/perf/PerfTrace.h"
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/records/JJError.h"
#include "ZUVer/repository/RepoStateRead.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace kelvo;

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// Two turns of the event loop: the board is laid out and drawn.
void flush()
{
    bool flushed = false;
    Bench::afterUIFlush([&] { flushed = true; });
    spinUntil([&] { return flushed; }, 10'000);
}

bool holdsDescription(const RepoViewModel& viewModel, const QString& description)
{
    const std::shared_ptr<const RepoState>& state = viewModel.repoState();
    if (!state)
        return false;
    return std::any_of(state->commits.begin(), state->commits.end(),
                       [&](const auto& entry) { return entry.second.description == description; });
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("KELVO_PERF", "1");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 10;
    if (const qsizetype n = args.indexOf("-n"); n >= 0 && n + 1 < args.size()) {
        runs = std::max(1, args[n + 1].toInt());
        args.remove(n, 2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: kelvo-outside-change-bench <workspace root> [-n N]\n");
        return 2;
    }
    const QString root = QFileInfo(args[0]).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(QDir(root).filePath(".jj")).isDir()) {
        std::fprintf(stderr, "kelvo-outside-change-bench: %s is not the root of a jj workspace\n", qPrintable(args[0]));
        return 2;
    }
    QString bookmark;
    try {
        BookmarkSettingsStore settings(root);
        const RepoState state = readRepoState(JJClient(root), JJClient::defaultRevset, settings.apexChangeID(),
                                              settings.compositionPointsByWorkspace());
        for (const auto& [name, b] : state.bookmarks) {
            if (name != QLatin1String("main")) {
                bookmark = name;
                break;
            }
        }
    } catch (const JJError& e) {
        std::fprintf(stderr, "kelvo-outside-change-bench: %s\n", qPrintable(e.message()));
        return 1;
    }
    if (bookmark.isEmpty()) {
        std::fprintf(stderr, "kelvo-outside-change-bench: the repository has no bookmark besides main\n");
        return 1;
    }

    RepoWindow window(root);
    window.resize(1600, 1000);
    window.show();
    if (!spinUntil([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 120'000)) {
        std::fprintf(stderr, "kelvo-outside-change-bench: the repository did not load\n");
        return 1;
    }
    flush();

    std::vector<double> toBoard, reads;
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    for (int run = 0; run < runs; ++run) {
        spinUntil([] { return false; }, 1500);
        const QString message = QStringLiteral("outside change %1 %2").arg(stamp).arg(run);
        const quint64 started = Perf::nowNs();
        QProcess jj;
        jj.setWorkingDirectory(root);
        jj.start(QStringLiteral("jj"), {QStringLiteral("describe"), QStringLiteral("--ignore-working-copy"),
                                        QStringLiteral("-r"), QStringLiteral("bookmarks(exact:\"%1\")").arg(bookmark),
                                        QStringLiteral("--message=") + message});
        // The event loop keeps running while jj works, as it does in the application.
        spinUntil([&] { return jj.state() == QProcess::NotRunning; }, 60'000);
        const quint64 jjEnded = Perf::nowNs();
        if (jj.exitStatus() != QProcess::NormalExit || jj.exitCode() != 0) {
            std::fprintf(stderr, "kelvo-outside-change-bench: jj describe failed: %s\n",
                         jj.readAllStandardError().constData());
            return 1;
        }
        if (!spinUntil([&] { return holdsDescription(*window.viewModel(), message + u'\n'); }, 60'000)) {
            std::fprintf(stderr, "kelvo-outside-change-bench: the change never reached the window\n");
            return 1;
        }
        flush();
        const quint64 drawn = Perf::nowNs();
        toBoard.push_back(double(drawn - jjEnded) / 1e6);
        (void)started;
    }
    // One read of the same repository, as a refresh makes it, timed alone.
    {
        RepoSession session(root);
        session.bootstrap();
        for (int run = 0; run < runs; ++run) {
            const quint64 start = Perf::nowNs();
            session.refreshSnapshot();
            reads.push_back(double(Perf::nowNs() - start) / 1e6);
        }
    }
    std::printf("outside change to board on %s: %.1f ms from the end of jj's describe to the drawn board; one read "
                "%.1f ms; beyond one read %.1f ms (target < 150); medians of %d runs\n",
                qPrintable(root), median(toBoard), median(reads), median(toBoard) - median(reads), runs);
    return 0;
}
