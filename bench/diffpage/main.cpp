// kelvo-diffpage-bench: a 5,000-line patch of 16 files handed to the web diff view, N times.
//
//   kelvo-diffpage-bench [-n N] [-lines L] [-quick] [-next] [-patch FILE]
//
// With -lines, the patch has about L lines instead, half of them in its first file (as a large
// real patch often has one generated or moved file) and the rest spread over the other 15; its
// first file then stays under the 1 MB a view reads of one file. With -quick, each run times the
// first rows only (no colours, scrolling or memory): for alternating runs under load. With -next,
// each run also hands over a second patch of the same size three seconds after the first one's rows
// showed, when the page is working out the first one's colours, and times that patch's first rows
// (and says which file's colours the page was working out then, where the page tells). With
// -patch, the patch is FILE's text instead (a real one, from `git diff`); the second patch is that
// text with one small file more (each run's patches differ: the view does not send a patch again).
//
// For each run: the wall time from handing the patch over to the first file's rows on screen (by
// the page's own clock: a poll would see them late, as the page answers only between its tasks and
// it highlights right after drawing), the page's own time from setData to those rows, and the
// resident memory of the application and its browser processes; then the whole patch is scrolled
// through, and the largest number of files mounted at once and the memory after it are reported,
// with the page's longest stop (its longest task, where it answered nothing) up to the first file's
// colours and during the scroll (with -next, up to the second patch's rows).
// Runs offscreen; medians at the end.
#include "app/diff/DiffPageGraphics.h"
#include "app/diff/PierreFileEntries.h"
#include "app/diffpage/WebDiffView.h"

#include "bench/support/BenchSupport.h"
#include "tests/support/WebPageScript.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kelvo;

namespace {

// A deterministic patch: 16 files in several languages, about 5,000 lines in all, or about `lines`
// with half of them in the first file.
QString largePatch(int variant, int lines = 0)
{
    const char* const names[] = {"src/core/Engine.cpp", "src/core/Engine.h", "src/ui/Panel.tsx", "src/ui/theme.ts",
                                 "tools/gen.py", "tools/check.py", "crates/store/src/lib.rs", "crates/store/src/log.rs",
                                 "cmd/server/main.go", "cmd/server/routes.go", "docs/guide.md", "docs/api reference.md",
                                 "config/app.json", "config/ci.yaml", "scripts/release.sh", "web/style.css"};
    QString patch;
    int total = 0;
    for (int f = 0; f < 16; ++f) {
        // A hunk is 53 lines with its header.
        const int hunks = lines <= 0 ? 6 : std::max(1, (f == 0 ? lines / 2 : lines / 2 / 15) / 53);
        const QString name = QString::fromLatin1(names[f]);
        patch += QStringLiteral("diff --git a/%1 b/%1\nindex 1234567..89abcde 100644\n--- a/%1\n+++ b/%1\n").arg(name);
        total += 4;
        int oldLine = 1;
        int newLine = 1;
        for (int h = 0; h < hunks; ++h) {
            // 52 lines per hunk: context, removals, additions, context.
            const int context = 39, removed = 6, added = 6;
            const int oldCount = context + removed, newCount = context + added;
            patch += QStringLiteral("@@ -%1,%2 +%3,%4 @@ section %5\n").arg(oldLine).arg(oldCount).arg(newLine).arg(newCount).arg(h);
            total += 1;
            for (int i = 0; i < context / 2; ++i, ++total)
                patch += QStringLiteral(" const value_%1_%2 = compute(%1, %2); // unchanged\n").arg(h).arg(i);
            for (int i = 0; i < removed; ++i, ++total)
                patch += QStringLiteral("-    if (state.count > %1) { return old_path(%2, \"text %3\"); }\n").arg(i).arg(h).arg(variant);
            for (int i = 0; i < added; ++i, ++total)
                patch += QStringLiteral("+    if (state.count >= %1) { return new_path(%2, \"text %3\", true); }\n").arg(i).arg(h).arg(variant);
            for (int i = context / 2; i < context; ++i, ++total)
                patch += QStringLiteral(" const value_%1_%2 = compute(%1, %2); // unchanged\n").arg(h).arg(i);
            oldLine += oldCount + 30;
            newLine += newCount + 30;
        }
    }
    Q_UNUSED(total);
    return patch;
}

// Milliseconds since the epoch, on the clock the page's performance.timeOrigin counts from.
double epochMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

qint64 rssKb(int pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

int parentOf(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : -1;
}

// The application and every process below it (the browser's zygote and renderers), in MB.
double treeRssMb()
{
    const int self = static_cast<int>(QCoreApplication::applicationPid());
    qint64 total = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const int start = pid;
        for (int hops = 0; pid > 1 && hops < 8; ++hops) {
            if (pid == self) {
                total += rssKb(start);
                break;
            }
            pid = parentOf(pid);
        }
    }
    return static_cast<double>(total) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::prepareWebBench();
    DiffPageGraphics::deferToFirstPage();
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList args = app.arguments().mid(1);
    const int runs = bench::takeCount(args, QStringLiteral("-n"), 10);
    const int lines = bench::takeCount(args, QStringLiteral("-lines"), 0, 0);
    const bool next = args.removeAll(QStringLiteral("-next")) > 0;
    QString patchFile;
    if (const qsizetype at = args.indexOf(QStringLiteral("-patch")); at >= 0 && at + 1 < args.size()) {
        QFile file(args.at(at + 1));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "kelvo-diffpage-bench: cannot read %s\n", qPrintable(args.at(at + 1)));
            return 1;
        }
        patchFile = QString::fromUtf8(file.readAll());
        args.remove(at, 2);
    }
    const auto patchOf = [&](int variant) {
        if (patchFile.isEmpty())
            return largePatch(variant, lines);
        return variant == 0 ? patchFile
                            : patchFile + QStringLiteral("diff --git a/next.txt b/next.txt\nnew file mode 100644\n"
                                                          "index 0000000..1111111\n--- /dev/null\n+++ b/next.txt\n"
                                                          "@@ -0,0 +1 @@\n+%1\n").arg(variant);
    };
    const bool quick = args.removeAll(QStringLiteral("-quick")) > 0 || next;

    WebDiffView view;
    view.resize(1200, 800);
    view.show();
    if (!bench::waitUntil([&] { return view.isPageReady(); }, 30000)) {
        std::fputs("kelvo-diffpage-bench: the page did not load\n", stderr);
        return 1;
    }
    // The page's tasks of 50 ms or more (when it stopped for its reader), as [start, duration] in ms
    // on the page's clock.
    test::evaluate(&view, QStringLiteral(
        "window.__benchLongTasks = []; new PerformanceObserver((list) => { for (const e of list.getEntries())"
        " window.__benchLongTasks.push([e.startTime, e.duration]); }).observe({ entryTypes: ['longtask'] }); true"));
    const double idleMb = treeRssMb();
    std::printf("patch: %lld lines, %lld files; page loaded, %.0f MB\n", static_cast<long long>(patchOf(0).count(u'\n')),
                static_cast<long long>(pierreFileEntries(patchOf(0)).size()), idleMb);
    if (next)
        std::printf("%4s %10s %10s %12s %8s  %s\n", "run", "wall ms", "page ms", "next wall ms", "stop ms", "colouring then");
    else
        std::printf("%4s %10s %10s %12s %10s %9s %11s %10s %8s %11s\n", "run", "wall ms", "page ms", "coloured ms", "MB shown",
                    "max files", "MB scrolled", "answer ms", "stop ms", "scroll stop");

    // The first rows of the patch pushed last, by the page's clock, after `handedAt`; 0 when they never showed.
    const auto firstRowsAfter = [&view](double handedAt, QVariantMap& stats) {
        const bool shown = bench::waitUntil([&] {
            stats = test::evaluate(&view, QStringLiteral(
                "(() => { const s = window.__kelvoCombined.stats();"
                " s.drawnAt = s.firstPaintAt ? performance.timeOrigin + s.firstPaintAt : 0; return s; })()")).toMap();
            return stats.value(QStringLiteral("push")).toInt() == view.pushCount()
                && stats.value(QStringLiteral("firstPaintAt")).toDouble() > 0;
        }, 120000);
        return shown ? stats.value(QStringLiteral("drawnAt")).toDouble() - handedAt : 0.0;
    };

    // The page's longest stop (a task of 50 ms or more) that overlapped the time from `from` to `to`
    // (epoch ms); 0 when it had none.
    const auto longestStop = [&view](double from, double to) {
        return test::evaluate(&view, QStringLiteral(
            "(() => { let most = 0; for (const [at, ms] of window.__benchLongTasks) {"
            " const t = performance.timeOrigin + at; if (t + ms >= %1 && t <= %2) most = Math.max(most, ms); }"
            " return most; })()").arg(from, 0, 'f', 1).arg(to, 0, 'f', 1)).toDouble();
    };

    std::vector<double> walls, pages, colouredMs, shownMb, scrolledMb, maxMounted, nextWalls, answers, stops, scrollStops;
    for (int run = 0; run < runs; ++run) {
        const QString patch = patchOf(run);
        const QList<PierreFileEntry> entries = pierreFileEntries(patch);
        const double handedAt = epochMs();
        view.setData(patch, entries);
        QVariantMap stats;
        // The moment of the first rows comes with the poll that sees them: the page may then be
        // busy highlighting for longer than an answer is waited for.
        const bool shown = bench::waitUntil([&] {
            stats = test::evaluate(&view, QStringLiteral(
                "(() => { const s = window.__kelvoCombined.stats();"
                " s.drawnAt = s.firstPaintAt ? performance.timeOrigin + s.firstPaintAt : 0; return s; })()")).toMap();
            return stats.value(QStringLiteral("firstPaintAt")).toDouble() > 0;
        }, 30000);
        if (!shown) {
            std::fputs("kelvo-diffpage-bench: the first rows never showed\n", stderr);
            return 1;
        }
        if (qEnvironmentVariableIsSet("KELVO_BENCH_VERBOSE")) {
            for (auto it = stats.cbegin(); it != stats.cend(); ++it)
                std::printf("  %s=%.1f", qPrintable(it.key()), it.value().toDouble() - (it.value().toDouble() > 1000 ? stats.value(QStringLiteral("setDataAt")).toDouble() : 0));
            std::printf("\n");
        }
        const double wall = stats.take(QStringLiteral("drawnAt")).toDouble() - handedAt;
        const double base = std::min(stats.value(QStringLiteral("calledAt")).toDouble(), stats.value(QStringLiteral("setDataAt")).toDouble());
        const double page = stats.value(QStringLiteral("firstPaintAt")).toDouble() - base;
        if (next) {
            bench::spin(3000);
            const QString second = patchOf(run + 500);
            const double secondAt = epochMs();
            view.setData(second, pierreFileEntries(second));
            QVariantMap secondStats;
            const double nextWall = firstRowsAfter(secondAt, secondStats);
            const QVariant colouring = secondStats.value(QStringLiteral("begunWhileColouring"));
            const double stop = longestStop(handedAt, epochMs());
            std::printf("%4d %10.0f %10.0f %12.0f %8.0f  %s\n", run + 1, wall, page, nextWall, stop,
                        colouring.isValid() ? qPrintable(colouring.toString()) : "?");
            stops.push_back(stop);
            walls.push_back(wall);
            pages.push_back(page);
            nextWalls.push_back(nextWall);
            bench::spin(300);
            continue;
        }
        if (quick) {
            std::printf("%4d %10.0f %10.0f\n", run + 1, wall, page);
            walls.push_back(wall);
            pages.push_back(page);
            // The next patch does not wait for this one's colours.
            bench::spin(300);
            continue;
        }
        // The longest the page took to answer while it worked out the first file's colours.
        double answer = 0;
        bench::waitUntil([&] {
            const double asked = epochMs();
            stats = test::pageStats(&view);
            answer = std::max(answer, epochMs() - asked);
            bench::spin(100);
            return stats.value(QStringLiteral("firstHighlightAt")).toDouble() > 0;
        }, 120000);
        const double coloured = stats.value(QStringLiteral("firstHighlightAt")).toDouble() - base;
        if (qEnvironmentVariableIsSet("KELVO_BENCH_VERBOSE"))
            std::printf("  %s\n", QJsonDocument::fromVariant(stats).toJson(QJsonDocument::Compact).constData());
        bench::spin(300);
        const double stop = longestStop(handedAt, epochMs());
        const double mbShown = treeRssMb();
        const double scrollFrom = epochMs();
        // Through the whole patch, a screen at a time, as a reader would.
        double most = 0;
        for (int step = 0; step < 400; ++step) {
            const QVariantMap s = test::evaluate(&view, QStringLiteral(
                "(() => { const p = document.getElementById('diff-pane'); p.scrollTop += p.clientHeight;"
                " const s = window.__kelvoCombined.stats(); s.atEnd = p.scrollTop + p.clientHeight >= p.scrollHeight - 1; return s; })()")).toMap();
            most = std::max(most, s.value(QStringLiteral("mounted")).toDouble());
            bench::spin(40);
            if (s.value(QStringLiteral("atEnd")).toBool())
                break;
        }
        bench::spin(300);
        const double scrollStop = longestStop(scrollFrom, epochMs());
        if (qEnvironmentVariableIsSet("KELVO_BENCH_VERBOSE")) {
            // Each stop since the patch was handed over: [ms after it, how long].
            std::printf("  stops: %s\n", QJsonDocument::fromVariant(test::evaluate(&view, QStringLiteral(
                "window.__benchLongTasks.map(([at, ms]) => [Math.round(at - %1), Math.round(ms)])").arg(base)))
                                              .toJson(QJsonDocument::Compact).constData());
        }
        const double mbScrolled = treeRssMb();
        test::evaluate(&view, QStringLiteral("document.getElementById('diff-pane').scrollTop = 0"));
        std::printf("%4d %10.0f %10.0f %12.0f %10.0f %9.0f %11.0f %10.0f %8.0f %11.0f\n", run + 1, wall, page, coloured, mbShown,
                    most, mbScrolled, answer, stop, scrollStop);
        stops.push_back(stop);
        scrollStops.push_back(scrollStop);
        answers.push_back(answer);
        colouredMs.push_back(coloured);
        walls.push_back(wall);
        pages.push_back(page);
        shownMb.push_back(mbShown);
        scrolledMb.push_back(mbScrolled);
        maxMounted.push_back(most);
    }
    if (next)
        std::printf("median %7.0f %10.0f %12.0f %8.0f\n", bench::median(walls), bench::median(pages), bench::median(nextWalls),
                    bench::median(stops));
    else
        std::printf("median %7.0f %10.0f %12.0f %10.0f %9.0f %11.0f %10.0f %8.0f %11.0f\n", bench::median(walls),
                    bench::median(pages), bench::median(colouredMs), bench::median(shownMb), bench::median(maxMounted),
                    bench::median(scrolledMb), bench::median(answers), bench::median(stops), bench::median(scrollStops));
    return 0;
}
