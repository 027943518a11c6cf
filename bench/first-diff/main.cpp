// kelvo-first-diff-bench: the first diff of a fresh repository window, N times.
//
//   kelvo-first-diff-bench [-n N] [-wait MS] [-against OTHER_BENCH]
//
// It builds a repository of its own with jj (a one-file change on bookmark "small", and on bookmark
// "big" a change of 67 files, +7,563/-4,432 lines, two of them large), then starts itself once per
// run as a fresh process, as a user starting Kelvo would: a repository window from the shell's
// factory, shown offscreen. Once the board is up it waits MS milliseconds (default 1000: the user
// finding the commit), then shows the diff of "small" as "Show Diff" does, and reports the time to
// the first rows on screen; then it selects "big" and reports the time to that patch's first rows.
// Rows count when the page drew them, by the page's own clock: polling the page would count them
// late, because the page answers only between its tasks and it highlights right after drawing. A
// diff that shows nothing within two minutes counts as 120000. Medians at the end. With -against,
// the runs alternate with another build of this bench (its own window code, the same repository),
// and the ratios of the pairs' medians are printed too: on a shared machine only those hold.
#include "app/diff/DiffColumn.h"
#include "app/diff/DiffPageGraphics.h"
#include "app/diff/DiffPageView.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/BoardView.h"
#include "app/window/RepoWindow.h"

#include "bench/support/BenchSupport.h"
#include "tests/support/WebPageScript.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kelvo;

namespace {

bool run(const QString& dir, const QStringList& args)
{
    QProcess jj;
    jj.setWorkingDirectory(dir);
    jj.start(QStringLiteral("jj"), args);
    jj.waitForFinished(-1);
    if (jj.exitStatus() != QProcess::NormalExit || jj.exitCode() != 0) {
        std::fprintf(stderr, "kelvo-first-diff-bench: jj %s failed: %s\n", qPrintable(args.join(' ')),
                     jj.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    return true;
}

QString baseText(int file, int lines)
{
    QString text;
    for (int k = 0; k < lines; ++k)
        text += QStringLiteral("int f%1_%2(int x) { return x * %2 + %1; }\n").arg(file).arg(k);
    return text;
}

// The repository: trunk "main" with 67 files, "small" with a ten-line change of one of them, and
// "big" with 67 changed files, 4,432 lines removed and 7,563 added.
bool makeRepository(const QString& root)
{
    if (!run(root, {"git", "init", "--colocate"}))
        return false;
    struct Change {
        int removed;
        int added;
    };
    std::vector<Change> changes(67);
    changes[0] = {1200, 2400};
    changes[1] = {800, 1500};
    int removedLeft = 4432 - 2000, addedLeft = 7563 - 3900;
    for (int i = 2; i < 67; ++i) {
        const int left = 67 - i;
        changes[size_t(i)] = {removedLeft / left, addedLeft / left};
        removedLeft -= changes[size_t(i)].removed;
        addedLeft -= changes[size_t(i)].added;
    }
    const auto name = [](int i) { return QStringLiteral("src/module%1/file_%2.cpp").arg(i % 7).arg(i); };
    for (int i = 0; i < 67; ++i)
        if (!writeFile(root + u'/' + name(i), baseText(i, changes[size_t(i)].removed + 40)))
            return false;
    if (!run(root, {"commit", "--message=base"}) || !run(root, {"bookmark", "create", "main", "-r", "@-"}))
        return false;
    QString small = baseText(3, changes[3].removed + 40);
    small.replace(QStringLiteral("int f3_5("), QStringLiteral("long f3_5("));
    for (int k = 10; k < 20; ++k)
        small.replace(QStringLiteral("int f3_%1(int x) { return x * %1 + 3; }").arg(k),
                      QStringLiteral("int f3_%1(int x) { return x * %1 - 3; }").arg(k));
    if (!writeFile(root + u'/' + name(3), small) || !run(root, {"commit", "--message=small change"})
        || !run(root, {"bookmark", "create", "small", "-r", "@-"}) || !run(root, {"new", "main"}))
        return false;
    for (int i = 0; i < 67; ++i) {
        const Change c = changes[size_t(i)];
        QString text;
        for (int k = 0; k < 10; ++k)
            text += QStringLiteral("int f%1_%2(int x) { return x * %2 + %1; }\n").arg(i).arg(k);
        for (int k = 0; k < c.added; ++k)
            text += QStringLiteral("static long g%1_%2(long x, long y) { return x * %2 - y + %1; }\n").arg(i).arg(k);
        for (int k = 10 + c.removed; k < c.removed + 40; ++k)
            text += QStringLiteral("int f%1_%2(int x) { return x * %2 + %1; }\n").arg(i).arg(k);
        if (!writeFile(root + u'/' + name(i), text))
            return false;
    }
    // The working copy goes back to trunk: both bookmarks have columns of their own.
    if (!run(root, {"commit", "--message=big change"}) || !run(root, {"bookmark", "create", "big", "-r", "@-"})
        || !run(root, {"new", "main"}))
        return false;
    BookmarkSettingsStore store(root);
    for (const QString bookmark : {"small", "big"}) {
        BookmarkSettings pinned;
        pinned.pinned = true;
        store.set(pinned, bookmark);
    }
    return true;
}

// How long a diff may take before the run gives up on it (and reports this much).
constexpr int timeoutMs = 120'000;

// Milliseconds since the epoch, on the clock the page's performance.timeOrigin counts from.
double epochMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The web view of the window's diff column, once there is one.
QWebEngineView* pageOf(RepoWindow* window)
{
    auto* column = qobject_cast<DiffColumn*>(window->board()->column(QStringLiteral("diff")));
    return column && column->webView() ? qobject_cast<QWebEngineView*>(column->webView()->widget()) : nullptr;
}

// One run in a fresh process: prints "board <ms> first <ms> big <ms>".
int child(const QString& root, int waitMs)
{
    QMainWindow* main = RepoWindow::make({root, true});
    auto* window = static_cast<RepoWindow*>(main);
    window->resize(1400, 800);
    QElapsedTimer clock;
    clock.start();
    window->show();
    const auto boardShows = [&] {
        return window->viewModel()->repoState() && window->board()->content() == BoardContent::board;
    };
    if (!bench::waitUntil(boardShows, 60000)) {
        std::fputs("kelvo-first-diff-bench: the board never showed\n", stderr);
        return 1;
    }
    const double board = double(clock.nsecsElapsed()) / 1e6;
    bench::spin(waitMs);

    const auto showRows = [&](const QString& bookmark, int files) -> double {
        const auto& state = window->viewModel()->repoState();
        const auto it = state->bookmarks.find(bookmark);
        if (it == state->bookmarks.end())
            return -1;
        QElapsedTimer timer;
        timer.start();
        const double pressedAt = epochMs();
        window->selection()->selectBookmark(bookmark, ColumnID::bookmark(bookmark), {});
        window->selection()->showDiff();
        QString seen = QStringLiteral("no diff column");
        const bool shown = bench::waitUntil(
            [&] {
                QWebEngineView* view = pageOf(window);
                if (!view)
                    return false;
                const QVariantMap stats = test::pageStats(view);
                if (stats.isEmpty()) {
                    if (seen != QLatin1String("page not loaded") && qEnvironmentVariableIsSet("KELVO_BENCH_VERBOSE"))
                        std::fprintf(stderr, "  %s +%lld ms: page not loaded\n", qPrintable(bookmark), timer.elapsed());
                    seen = QStringLiteral("page not loaded");
                    return false;
                }
                const QString now = QStringLiteral("%1 files, first rows at %2")
                                        .arg(stats.value(QStringLiteral("blocks")).toInt())
                                        .arg(stats.value(QStringLiteral("firstPaintAt")).toDouble());
                if (now != seen && qEnvironmentVariableIsSet("KELVO_BENCH_VERBOSE"))
                    std::fprintf(stderr, "  %s +%lld ms: %s\n", qPrintable(bookmark), timer.elapsed(), qPrintable(now));
                seen = now;
                // A page that parses a patch a part at a time counts its files before it has them all.
                const QString count = stats.contains(QStringLiteral("files")) ? QStringLiteral("files") : QStringLiteral("blocks");
                return stats.value(count).toInt() == files && stats.value(QStringLiteral("firstPaintAt")).toDouble() > 0;
            },
            timeoutMs);
        const double polled = double(timer.nsecsElapsed()) / 1e6;
        if (!shown) {
            std::fprintf(stderr, "kelvo-first-diff-bench: %s: %s\n", qPrintable(bookmark), qPrintable(seen));
            return double(timeoutMs);
        }
        QWebEngineView* view = pageOf(window);
        const double drawnAt = test::evaluate(view, QStringLiteral("performance.timeOrigin + "
                                                                                "window.__kelvoCombined.stats().firstPaintAt"))
                                   .toDouble();
        if (qEnvironmentVariableIsSet("KELVO_BENCH_VERBOSE")) {
            std::fprintf(stderr, "  %s: first rows drawn %.0f ms after the press; seen by polling after %.0f ms\n",
                         qPrintable(bookmark), drawnAt - pressedAt, polled);
            const QVariantMap stats = test::pageStats(view);
            const double base = stats.value(QStringLiteral("setDataAt")).toDouble();
            for (auto it = stats.cbegin(); it != stats.cend(); ++it)
                std::fprintf(stderr, "  %s=%.1f", qPrintable(it.key()),
                             it.value().toDouble() - (it.value().toDouble() > 1000 ? base : 0));
            std::fprintf(stderr, "\n");
        }
        return drawnAt - pressedAt;
    };
    const double first = showRows(QStringLiteral("small"), 1);
    const double big = showRows(QStringLiteral("big"), 67);
    if (first < 0 || big < 0) {
        std::fputs("kelvo-first-diff-bench: the bookmarks are missing\n", stderr);
        return 1;
    }
    std::printf("board %.0f first %.0f big %.0f\n", board, first, big);
    std::fflush(stdout);
    delete window;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::prepareWebBench();
    DiffPageGraphics::deferToFirstPage();
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3].toInt());

    QStringList options = args.mid(1);
    const int runs = bench::takeCount(options, QStringLiteral("-n"), 10);
    const int waitMs = bench::takeCount(options, QStringLiteral("-wait"), 1000, 0);
    QString against = bench::takeText(options, QStringLiteral("-against"));
    if (!against.isEmpty())
        against = QFileInfo(against).absoluteFilePath();

    QTemporaryDir scratch;
    const QString root = scratch.path() + QStringLiteral("/repo");
    QDir().mkpath(root);
    // jj and the window read their settings from here, not from the user's own.
    QFile config(scratch.path() + QStringLiteral("/jj-config.toml"));
    if (config.open(QIODevice::WriteOnly))
        config.write("[user]\nname = \"Bench\"\nemail = \"bench@example.com\"\n[ui]\npaginate = \"never\"\n");
    config.close();
    qputenv("JJ_CONFIG", config.fileName().toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + QStringLiteral("/config")).toUtf8());
    if (!makeRepository(root))
        return 1;
    std::printf("repository ready; %d fresh windows, diff shown %d ms after the board\n", runs, waitMs);

    struct Side {
        QString bench;
        std::vector<double> boards, firsts, bigs;
    };
    std::vector<Side> sides{{QCoreApplication::applicationFilePath(), {}, {}, {}}};
    if (!against.isEmpty())
        sides.push_back({against, {}, {}, {}});
    std::printf("%4s %9s %14s %12s%s\n", "run", "board ms", "first diff ms", "big diff ms", against.isEmpty() ? "" : "  bench");
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < sides.size(); ++k) {
            // Alternating which side goes first, so that neither always runs on a cooler machine.
            Side& side = sides[(size_t(run) + k) % sides.size()];
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(side.bench, {QStringLiteral("--child"), root, QString::number(waitMs)});
            process.waitForFinished(-1);
            const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
            if (process.exitCode() != 0 || fields.size() != 6) {
                std::fprintf(stderr, "kelvo-first-diff-bench: a run of %s failed\n", qPrintable(side.bench));
                return 1;
            }
            side.boards.push_back(fields[1].toDouble());
            side.firsts.push_back(fields[3].toDouble());
            side.bigs.push_back(fields[5].toDouble());
            std::printf("%4d %9.0f %14.0f %12.0f%s%s\n", run + 1, side.boards.back(), side.firsts.back(),
                        side.bigs.back(), against.isEmpty() ? "" : "  ", against.isEmpty() ? "" : qPrintable(side.bench));
        }
    }
    for (const Side& side : sides)
        std::printf("median %6.0f %14.0f %12.0f%s%s\n", bench::median(side.boards), bench::median(side.firsts),
                    bench::median(side.bigs), against.isEmpty() ? "" : "  ", against.isEmpty() ? "" : qPrintable(side.bench));
    if (!against.isEmpty()) {
        const auto ratios = [&](std::vector<double> Side::*figures) {
            std::vector<double> pairs;
            for (int run = 0; run < runs; ++run)
                pairs.push_back((sides[0].*figures)[size_t(run)] / (sides[1].*figures)[size_t(run)]);
            return bench::median(pairs);
        };
        std::printf("ratio (this / against, median of pairs): board %.2f, first diff %.2f, big diff %.2f\n",
                    ratios(&Side::boards), ratios(&Side::firsts), ratios(&Side::bigs));
    }
    return 0;
}
