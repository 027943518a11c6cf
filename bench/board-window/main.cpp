// Times the whole board of a repository window, offscreen:
//
//   kelvo-board-window-bench <workspace root> [-n N] [-hidden H] [-shots DIR]
//
// The workspace comes from bench/gen-repo (200 bookmarks on a 20,000-commit trunk). Every bookmark
// but the last H (20 by default) is pinned in the repository's bookmark settings, so the board
// shows the working-copy stack, a column per pinned bookmark, the hidden column with the rest and
// the placeholder. Then, N times (5 by default), a repository window opens on it and loads:
//   - first board: from the moment the window's view model starts applying its first snapshot
//     (the reads through jj are done) until the board is laid out and drawn, two turns of the event
//     loop later;
//   - one-bookmark update: jj describes one bookmark's tip from outside; from the moment the
//     window starts applying the snapshot that shows it until the board is drawn again, with the
//     number of columns that rebuilt.
// Prints medians. Preferences (column widths) go to a temporary directory, never the user's. With
// -shots, the first run's window is saved after the update, scrolled to the start and to the end of
// the board, in a light and a dark palette: DIR/board-window[-end]-{light,dark}.png.
#include "app/board/BookmarkColumn.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/BoardView.h"
#include "app/window/RepoWindow.h"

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
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace kelvo;

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The last snapshot application that started after `sinceNs`, in milliseconds, and when it ended.
std::optional<PerfEvent> lastSnapshotSince(quint64 sinceNs)
{
    std::optional<PerfEvent> found;
    for (const PerfEvent& event : Perf::events())
        if (event.label == QLatin1String("vm.applySnapshot") && event.startNs >= sinceNs
            && (!found || event.startNs > found->startNs))
            found = event;
    return found;
}

// Runs the event loop until `done` holds or the time is up.
bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b2b2b));
    dark.setColor(QPalette::WindowText, QColor(0xe6e6e6));
    dark.setColor(QPalette::Base, QColor(0x1e1e1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x333333));
    dark.setColor(QPalette::Text, QColor(0xe6e6e6));
    dark.setColor(QPalette::Button, QColor(0x353535));
    dark.setColor(QPalette::ButtonText, QColor(0xe6e6e6));
    dark.setColor(QPalette::Mid, QColor(0x4a4a4a));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a9a9a));
    dark.setColor(QPalette::Highlight, QColor(0x3d8fd6));
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        dark.setColor(QPalette::Disabled, role, QColor(0x7a7a7a));
    return dark;
}

void saveShot(QWidget& window, const QString& path)
{
    flush();
    if (!window.grab().save(path))
        std::fprintf(stderr, "kelvo-board-window-bench: could not write %s\n", qPrintable(path));
    else
        std::printf("saved %s\n", qPrintable(path));
}

int rebuilds(const RepoWindow& window)
{
    int sum = 0;
    for (const QString& id : window.board()->slotIDs())
        if (auto* column = qobject_cast<BookmarkColumn*>(window.board()->column(id)))
            sum += column->rebuildCount();
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("KELVO_PERF", "1");
    // The window prepares its diff page once the board shows; Chromium ends a root process that
    // keeps its sandbox (see the program's own start). The page loads only Kelvo's own files.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 5;
    int hidden = 20;
    if (const qsizetype n = args.indexOf("-n"); n >= 0 && n + 1 < args.size()) {
        runs = std::max(1, args[n + 1].toInt());
        args.remove(n, 2);
    }
    if (const qsizetype h = args.indexOf("-hidden"); h >= 0 && h + 1 < args.size()) {
        hidden = std::max(0, args[h + 1].toInt());
        args.remove(h, 2);
    }
    QString shots;
    if (const qsizetype d = args.indexOf("-shots"); d >= 0 && d + 1 < args.size()) {
        shots = args[d + 1];
        args.remove(d, 2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: kelvo-board-window-bench <workspace root> [-n N] [-hidden H] [-shots DIR]\n");
        return 2;
    }
    const QString root = QFileInfo(args[0]).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(QDir(root).filePath(".jj")).isDir()) {
        std::fprintf(stderr, "kelvo-board-window-bench: %s is not the root of a jj workspace\n", qPrintable(args[0]));
        return 2;
    }

    QStringList names;
    try {
        BookmarkSettingsStore settings(root);
        const RepoState state = readRepoState(JJClient(root), JJClient::defaultRevset, settings.apexChangeID(),
                                              settings.compositionPointsByWorkspace());
        for (const auto& [name, bookmark] : state.bookmarks)
            if (name != QLatin1String("main"))
                names.append(name);
        for (qsizetype i = 0; i < names.size(); ++i) {
            BookmarkSettings s = settings.settings(names[i]).value_or(BookmarkSettings());
            s.pinned = i < names.size() - hidden;
            settings.set(s, names[i]);
        }
    } catch (const JJError& e) {
        std::fprintf(stderr, "kelvo-board-window-bench: %s\n", qPrintable(e.message()));
        return 1;
    }
    if (names.isEmpty()) {
        std::fprintf(stderr, "kelvo-board-window-bench: the repository has no bookmarks\n");
        return 1;
    }
    QString changed = names.first();
    qsizetype made = 0;

    std::vector<double> firsts, updates;
    int rebuilt = 0;
    qsizetype columns = 0;
    for (int run = 0; run < runs; ++run) {
        const quint64 opened = Perf::nowNs();
        RepoWindow window(root);
        window.resize(1600, 1000);
        window.show();
        if (!spinUntil([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 600'000)) {
            std::fprintf(stderr, "kelvo-board-window-bench: the repository did not load\n");
            return 1;
        }
        flush();
        const quint64 drawn = Perf::nowNs();
        const std::optional<PerfEvent> first = lastSnapshotSince(opened);
        if (!first) {
            std::fprintf(stderr, "kelvo-board-window-bench: no snapshot was timed (is KELVO_PERF off?)\n");
            return 1;
        }
        // From the start of the snapshot's application to the drawn board. Later snapshots of the
        // same load (a second read) would only add to it.
        firsts.push_back(double(drawn - first->startNs) / 1e6);
        // On the monotonic clock, so that a profile taken with `perf record -k CLOCK_MONOTONIC` can
        // be cut to the span (`perf report --time`).
        std::fprintf(stderr, "[bench] first board %.6f,%.6f\n", double(first->startNs) / 1e9, double(drawn) / 1e9);
        columns = window.board()->slotIDs().size();

        // A board of thousands of lanes makes only those near the view: the bookmark that changes
        // is the first lane on screen, so that the update rebuilds a column the user sees.
        for (const QString& id : window.board()->slotIDs())
            if (id.startsWith(QStringLiteral("bm:")) && window.board()->column(id)) {
                changed = id.mid(3);
                break;
            }
        made = 0;
        for (const QString& id : window.board()->slotIDs())
            made += window.board()->column(id) ? 1 : 0;

        // One bookmark changes outside: the watcher reads again and the window applies it.
        const int before = rebuilds(window);
        const quint64 asked = Perf::nowNs();
        // A text no earlier run gave the commit, so that only this run's read can show it.
        const QString message =
            QStringLiteral("bench run %1 at %2").arg(run).arg(QDateTime::currentMSecsSinceEpoch());
        QProcess jj;
        jj.setWorkingDirectory(root);
        jj.start(QStringLiteral("jj"),
                 {QStringLiteral("describe"), QStringLiteral("-r"), changed, QStringLiteral("-m"), message});
        jj.waitForFinished(60'000);
        if (jj.exitCode() != 0) {
            std::fprintf(stderr, "kelvo-board-window-bench: jj describe failed: %s\n",
                         jj.readAllStandardError().constData());
            return 1;
        }
        const auto showsIt = [&] {
            auto* column = qobject_cast<BookmarkColumn*>(window.board()->column(QStringLiteral("bm:") + changed));
            return column && !column->inputs().commits.isEmpty()
                   && column->inputs().commits.first().summary() == message;
        };
        // A read of a repository of a hundred thousand commits takes tens of seconds on a loaded
        // machine: the wait is for the read, not what is timed.
        if (!spinUntil(showsIt, 600'000)) {
            std::fprintf(stderr, "kelvo-board-window-bench: the described bookmark never reached the board\n");
            return 1;
        }
        const std::optional<PerfEvent> update = lastSnapshotSince(asked);
        flush();
        if (!update) {
            std::fprintf(stderr, "kelvo-board-window-bench: the update reached the board without a timed snapshot\n");
            return 1;
        }
        const quint64 updated = Perf::nowNs();
        updates.push_back(double(updated - update->startNs) / 1e6);
        std::fprintf(stderr, "[bench] update %.6f,%.6f\n", double(update->startNs) / 1e9, double(updated) / 1e9);
        rebuilt = rebuilds(window) - before;
        if (run == 0 && !shots.isEmpty()) {
            QDir().mkpath(shots);
            QScrollBar* across = window.board()->scrollArea()->horizontalScrollBar();
            for (const bool dark : {false, true}) {
                const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
                if (dark)
                    window.setPalette(darkPalette());
                across->setValue(0);
                saveShot(window, QDir(shots).filePath(QStringLiteral("board-window-%1.png").arg(look)));
                across->setValue(across->maximum());
                saveShot(window, QDir(shots).filePath(QStringLiteral("board-window-end-%1.png").arg(look)));
            }
        }
    }
    std::printf("whole board of %s: %lld slots (%lld bookmarks, %d of them hidden), %lld of them widgets; first "
                "board %.1f ms after the snapshot (target < 150); one-bookmark update %.1f ms (target < 20), %d "
                "column(s) rebuilt; medians of %d runs\n",
                qPrintable(root), static_cast<long long>(columns), static_cast<long long>(names.size()), hidden,
                static_cast<long long>(made), median(firsts), median(updates), rebuilt, runs);
    return 0;
}
