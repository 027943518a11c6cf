// Times how fast a repository window follows a change made outside it, offscreen:
//
//   kelvo-outside-change-bench <workspace root> [-n N] [-hidden-search TEXT]
//
// A repository window opens on the workspace and loads. Then, N times (10 by default), `jj describe`
// runs from outside on the tip of one bookmark (the first by name besides main; the working copy `@`
// in a repository that has none, as a fresh clone), as a terminal would, and the
// window is watched until its view model holds the new description and the board is drawn again.
// Printed, as medians: the time from the end of the jj run (its own work) to the drawn board, the
// time of one snapshot read of the repository (timed alone afterwards, as a refresh makes it), and
// the first less the second: the waiting and applying around that one read. With -hidden-search, TEXT
// is typed into the hidden column's search once the window has loaded, so that every read meets a
// searched column (KELVO_PERF=1 then prints each read's `vm.applySnapshot`). Each change's own
// time is printed as it lands, the first after the window loaded among them. Runs are 1.5 s apart,
// so that each starts on a quiet window.
#include "app/diff/DiffPageGraphics.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/RepoWindow.h"

#include "feature/session/RepoSession.h"

#include "bench/support/BenchSupport.h"
#include "bench/support/WindowBench.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QApplication>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kelvo;

namespace {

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
    QTemporaryDir config;
    bench::prepareWindowBench(config);
    DiffPageGraphics::deferToFirstPage();
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int runs = bench::takeCount(args, QStringLiteral("-n"), 10);
    QString hiddenSearch;
    if (const qsizetype at = args.indexOf(QStringLiteral("-hidden-search")); at >= 0 && at + 1 < args.size()) {
        hiddenSearch = args.takeAt(at + 1);
        args.removeAt(at);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: kelvo-outside-change-bench <workspace root> [-n N] [-hidden-search TEXT]\n");
        return 2;
    }
    const QString root = bench::workspaceRoot(args[0], "kelvo-outside-change-bench");
    if (root.isEmpty())
        return 2;
    const std::optional<QStringList> names = bench::bookmarksBesideMain(root, "kelvo-outside-change-bench");
    if (!names)
        return 1;
    // A fresh clone has only main, which is immutable: its working copy is described instead. jj
    // records the working copy then, as it does in a terminal, so it is never left stale.
    const QStringList describe =
        names->isEmpty()
            ? QStringList{QStringLiteral("describe"), QStringLiteral("-r"), QStringLiteral("@")}
            : QStringList{QStringLiteral("describe"), QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"),
                          QStringLiteral("bookmarks(exact:\"%1\")").arg(names->first())};

    // The names were found by a read of this process: the window starts from nothing, as after a
    // cold start, so that its first refresh is the one a user's first outside change meets.
    JJClient(root).forgetEarlierReads();
    RepoWindow window(root);
    if (!bench::showLoaded(window, 120'000, "kelvo-outside-change-bench"))
        return 1;
    if (!hiddenSearch.isEmpty()) {
        // As typed: the column's field follows the view model's search.
        window.viewModel()->setHiddenPanelSearch(hiddenSearch);
        bench::flush();
    }

    std::vector<double> toBoard, reads;
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    for (int run = 0; run < runs; ++run) {
        bench::spinUntil([] { return false; }, 1500);
        const QString message = QStringLiteral("outside change %1 %2").arg(stamp).arg(run);
        const quint64 started = Perf::nowNs();
        QProcess jj;
        jj.setWorkingDirectory(root);
        jj.start(QStringLiteral("jj"), describe + QStringList{QStringLiteral("--message=") + message});
        // The event loop keeps running while jj works, as it does in the application.
        bench::spinUntil([&] { return jj.state() == QProcess::NotRunning; }, 60'000);
        const quint64 jjEnded = Perf::nowNs();
        if (jj.exitStatus() != QProcess::NormalExit || jj.exitCode() != 0) {
            std::fprintf(stderr, "kelvo-outside-change-bench: jj describe failed: %s\n",
                         jj.readAllStandardError().constData());
            return 1;
        }
        const auto shown = [&] { return holdsDescription(*window.viewModel(), message + u'\n'); };
        if (!bench::spinUntil(shown, 60'000)) {
            std::fprintf(stderr, "kelvo-outside-change-bench: the change never reached the window\n");
            return 1;
        }
        bench::flush();
        const quint64 drawn = Perf::nowNs();
        toBoard.push_back(double(drawn - jjEnded) / 1e6);
        // The first change after the window loaded is printed apart: its refresh is the first
        // read that can build on what the first read kept.
        std::printf("run=%d outside change to board %.1f ms\n", run + 1, toBoard.back());
        std::fflush(stdout);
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
                qPrintable(root), bench::median(toBoard), bench::median(reads),
                bench::median(toBoard) - bench::median(reads), runs);
    return 0;
}
