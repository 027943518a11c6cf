// Times the hidden bookmarks column, offscreen, on a synthetic repository of N hidden bookmarks
// (2,000 by default), each of two commits on a trunk:
//
//   kelvo-hidden-search-bench [-n N] [-r R]
//
// Types "feature-1234" into the search field one character at a time, then erases it again, R
// times (5 by default), and times each keystroke until the column has shown its list. Prints the
// keystrokes of the first round, then the median and the slowest of all, and the GUI thread's CPU
// time per keystroke (what it costs apart from waiting for a core). With HIDDEN_BENCH_SLOW set it
// also names every keystroke that took more than 8 ms of CPU.
#include "app/board/HiddenBookmarksColumn.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"

#include "bench/support/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QAbstractItemModel>
#include <QListView>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace kelvo;

namespace {

RepoState syntheticState(int count)
{
    RepoState state;
    const auto add = [&](const QString& id, const QString& parent) {
        state.commits[id] = bench::syntheticCommit(id, parent, "work on " + id + "\n");
    };
    add("trunk", {});
    for (int i = 0; i < count; ++i) {
        const QString base = QString::asprintf("b%05d", i);
        add(base + "a", "trunk");
        add(base + "b", base + "a");
        Bookmark b;
        b.name = QString::asprintf("feature-%d", i);
        b.commitIDs = {base + "b", base + "a"};
        b.changeIDs = {"k" + base + "b"};
        state.bookmarks[b.name] = b;
    }
    return state;
}

// The GUI thread's own CPU time, in milliseconds: what a keystroke costs apart from waiting for a
// core on a loaded machine.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const int count = bench::takeCount(args, QStringLiteral("-n"), 2000, 0);
    const int rounds = bench::takeCount(args, QStringLiteral("-r"), 5);

    RepoViewModel viewModel;
    SelectionStore selection;
    RepoViewModel::SnapshotFields fields;
    fields.repoState = std::make_shared<const RepoState>(syntheticState(count));
    fields.trunkCommitID = QString("trunk");
    fields.generation = 1;
    viewModel.applySnapshotFields(fields);

    HiddenBookmarksColumn column(viewModel, selection);
    column.resize(320, 900);
    column.show();
    QApplication::processEvents();
    std::printf("hidden entries: %lld\n", static_cast<long long>(column.entries().size()));

    const QString typed = "feature-1234";
    std::vector<double> times;
    std::vector<double> cpu;
    QElapsedTimer timer;
    const auto keystroke = [&](const QString& text, bool print) {
        const double cpuStart = threadCpuMs();
        timer.start();
        column.searchField()->setText(text);
        QApplication::processEvents();
        column.list()->repaint();
        times.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
        if (qEnvironmentVariableIsSet("HIDDEN_BENCH_SLOW") && cpu.back() > 8)
            std::printf("  slow: \"%s\" %.2f ms wall, %.2f ms CPU\n", qPrintable(text), times.back(), cpu.back());
        if (print)
            std::printf("  \"%s\" %lld shown, %.2f ms\n", qPrintable(text),
                        static_cast<long long>(column.list()->model()->rowCount()), times.back());
    };
    for (int round = 0; round < rounds; ++round) {
        for (int i = 1; i <= typed.size(); ++i)
            keystroke(typed.left(i), round == 0);
        for (int i = typed.size() - 1; i >= 0; --i)
            keystroke(typed.left(i), round == 0);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const auto over = std::count_if(times.begin(), times.end(), [](double t) { return t > 16.7; });
    std::printf("keystrokes: %zu, median %.2f ms, 95th percentile %.2f ms, slowest %.2f ms, over one frame (16.7 ms): "
                "%lld\n",
                times.size(), bench::median(times), sorted[sorted.size() * 95 / 100], sorted.back(),
                static_cast<long long>(over));
    std::printf("GUI thread CPU per keystroke: median %.2f ms, slowest %.2f ms\n", bench::median(cpu),
                *std::max_element(cpu.begin(), cpu.end()));
    return 0;
}
