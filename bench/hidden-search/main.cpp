// Times the hidden bookmarks column, offscreen, on a synthetic repository of N hidden bookmarks
// (2,000 by default), each of two commits on a trunk:
//
//   kelvo-hidden-search-bench [-n N]
//
// Types "feature-1234" into the search field one character at a time, then erases it again, and
// times each keystroke until the column has shown its list. Prints the median and the slowest.
#include "app/board/HiddenBookmarksColumn.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kelvo;

namespace {

RepoState syntheticState(int count)
{
    RepoState state;
    const auto add = [&](const QString& id, const QString& parent) {
        JJCommit c;
        c.commitID = id;
        c.changeID = "k" + id;
        if (!parent.isEmpty())
            c.parents = {parent};
        c.description = "work on " + id + "\n";
        c.author = {"Ada", "ada@example.com", "2026-01-05T10:00:00+01:00"};
        c.committer = c.author;
        state.commits[id] = c;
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 2000;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString(argv[i]) == "-n")
            count = QString(argv[i + 1]).toInt();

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
    QElapsedTimer timer;
    const auto keystroke = [&](const QString& text) {
        timer.start();
        column.searchField()->setText(text);
        QApplication::processEvents();
        column.list()->repaint();
        times.push_back(timer.nsecsElapsed() / 1e6);
        std::printf("  \"%s\" %lld shown, %.2f ms\n", qPrintable(text), static_cast<long long>(column.list()->count()), times.back());
    };
    for (int i = 1; i <= typed.size(); ++i)
        keystroke(typed.left(i));
    for (int i = typed.size() - 1; i >= 0; --i)
        keystroke(typed.left(i));
    std::printf("keystrokes: %zu, median %.2f ms, slowest %.2f ms (one frame: 16.7 ms)\n", times.size(),
                median(times), *std::max_element(times.begin(), times.end()));
    return 0;
}
