// Times the whole board of a repository window, offscreen:
//
//   kelvo-board-window-bench <workspace root> [-n N] [-hidden H] [-shots DIR] [-callgrind]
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
//
// Under `valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes`, -callgrind counts the
// instructions of each span instead of leaving them to the wall clock, which the load of a shared
// machine makes unreliable: instrumentation runs only from the moment the window takes the read it
// shows (its view model announces the new state) until the board is drawn, so the reads themselves
// run at full speed, and each span is dumped on its own ("first-board", "update"); the window's
// thread is the file of thread 1.
#include "app/board/BookmarkColumn.h"
#include "app/diff/DiffPageGraphics.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/BoardView.h"
#include "app/window/RepoWindow.h"

#include "bench/support/BenchSupport.h"
#include "bench/support/WindowBench.h"
#include "tests/support/DarkPalette.h"

#include "ZUVer/perf/PerfTrace.h"
#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KELVO_BENCH_HAS_CALLGRIND 1
#endif

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kelvo;

namespace {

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

void saveShot(QWidget& window, const QString& path)
{
    bench::flush();
    if (!window.grab().save(path))
        std::fprintf(stderr, "kelvo-board-window-bench: could not write %s\n", qPrintable(path));
    else
        std::printf("saved %s\n", qPrintable(path));
}

// Instruction counts of one span at a time, when the bench runs under callgrind with -callgrind.
class SpanCounts {
public:
    explicit SpanCounts(bool wanted) : wanted_(wanted)
    {
#ifndef KELVO_BENCH_HAS_CALLGRIND
        if (wanted_)
            std::fprintf(stderr, "kelvo-board-window-bench: built without valgrind's headers, -callgrind counts nothing\n");
        wanted_ = false;
#endif
    }

    // Counting starts the next time the view model announces a state: the start of the span.
    void arm(RepoViewModel& viewModel)
    {
        if (!wanted_)
            return;
        armed_ = QObject::connect(&viewModel, &RepoViewModel::repoStateChanged, [this] {
            QObject::disconnect(armed_);
#ifdef KELVO_BENCH_HAS_CALLGRIND
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
#endif
        });
    }

    void dump(const char* span)
    {
        if (!wanted_)
            return;
        QObject::disconnect(armed_);
#ifdef KELVO_BENCH_HAS_CALLGRIND
        CALLGRIND_DUMP_STATS_AT(span);
        CALLGRIND_STOP_INSTRUMENTATION;
#else
        (void)span;
#endif
    }

private:
    bool wanted_ = false;
    QMetaObject::Connection armed_;
};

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
    QTemporaryDir config;
    bench::prepareWindowBench(config);
    DiffPageGraphics::deferToFirstPage();
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int runs = bench::takeCount(args, QStringLiteral("-n"), 5);
    const int hidden = bench::takeCount(args, QStringLiteral("-hidden"), 20, 0);
    const QString shots = bench::takeText(args, QStringLiteral("-shots"));
    SpanCounts counts(args.removeAll(QStringLiteral("-callgrind")) > 0);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: kelvo-board-window-bench <workspace root> [-n N] [-hidden H] [-shots DIR] [-callgrind]\n");
        return 2;
    }
    const QString root = bench::workspaceRoot(args[0], "kelvo-board-window-bench");
    if (root.isEmpty())
        return 2;

    const std::optional<QStringList> read = bench::bookmarksBesideMain(root, "kelvo-board-window-bench");
    if (!read)
        return 1;
    const QStringList& names = *read;
    BookmarkSettingsStore settings(root);
    for (qsizetype i = 0; i < names.size(); ++i) {
        BookmarkSettings s = settings.settings(names[i]).value_or(BookmarkSettings());
        s.pinned = i < names.size() - hidden;
        settings.set(s, names[i]);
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
        counts.arm(*window.viewModel());
        if (!bench::showLoaded(window, 600'000, "kelvo-board-window-bench"))
            return 1;
        const quint64 drawn = Perf::nowNs();
        counts.dump("first-board");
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
        counts.arm(*window.viewModel());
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
        if (!bench::spinUntil(showsIt, 600'000)) {
            std::fprintf(stderr, "kelvo-board-window-bench: the described bookmark never reached the board\n");
            return 1;
        }
        const std::optional<PerfEvent> update = lastSnapshotSince(asked);
        bench::flush();
        if (!update) {
            std::fprintf(stderr, "kelvo-board-window-bench: the update reached the board without a timed snapshot\n");
            return 1;
        }
        const quint64 updated = Perf::nowNs();
        counts.dump("update");
        updates.push_back(double(updated - update->startNs) / 1e6);
        std::fprintf(stderr, "[bench] update %.6f,%.6f\n", double(update->startNs) / 1e9, double(updated) / 1e9);
        rebuilt = rebuilds(window) - before;
        if (run == 0 && !shots.isEmpty()) {
            QDir().mkpath(shots);
            QScrollBar* across = window.board()->scrollArea()->horizontalScrollBar();
            for (const bool dark : {false, true}) {
                const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
                if (dark)
                    window.setPalette(test::darkPalette());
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
                static_cast<long long>(made), bench::median(firsts), bench::median(updates), rebuilt, runs);
    return 0;
}
