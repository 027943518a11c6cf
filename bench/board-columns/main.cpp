// Times the board's bookmark columns, offscreen:
//
//   kelvo-columns-bench [<workspace root>] [-n N]
//
// With a workspace root (bench/gen-repo makes one: 200 bookmarks on a 20,000-commit trunk) the
// repository state is read once through jj; without one a synthetic state of 200 bookmarks is
// used. Then, N times (10 by default): build every bookmark column of the board from that state
// (the column widgets and their inputs, laid out), and apply a second state in which one bookmark
// gained a commit, counting how many columns rebuilt. Prints medians.
#include "app/board/BookmarkColumn.h"
#include "app/viewmodel/BoardModel.h"
#include "app/viewmodel/SelectionStore.h"

#include "bench/support/BenchSupport.h"

#include "ZUVer/records/JJError.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kelvo;

namespace {

// 200 bookmarks of 5 commits on a trunk, every fourth stacked on the one before it.
RepoState syntheticState()
{
    RepoState state;
    const auto add = [&](const QString& id, const QString& parent, bool immutable) {
        JJCommit c = bench::syntheticCommit(id, parent, "work on " + id + "\n\nwith a body");
        c.immutable = immutable;
        state.commits[id] = c;
    };
    QString trunk;
    // Each commit stands on the one before, t00000 up to t00999, and after the loop `trunk` names
    // the tip that main points at.
    for (int t = 0; t < 1000; ++t) {
        const QString id = QString::asprintf("t%05d", t);
        add(id, trunk, true);
        trunk = id;
    }
    Bookmark main;
    main.name = "main";
    main.commitIDs = {trunk};
    main.origin = BookmarkOrigin::upstream("origin");
    main.remoteSyncState = RemoteSyncState::UpToDate{"origin"};
    state.bookmarks["main"] = main;
    QString previousTip;
    QString previousName;
    for (int b = 0; b < 200; ++b) {
        Bookmark bookmark;
        bookmark.name = QString::asprintf("feature/%03d", b);
        const bool stacked = b % 4 == 3;
        // Bookmark 3 is stacked, so it starts on b002c4, the tip of feature/002, and names that as
        // its parent. Bookmark 4 starts on the trunk at 999 - 16, t00983. The lowest trunk start
        // is bookmark 198 at t00207, so more bookmarks or a shorter trunk need a new formula.
        QString parent = stacked ? previousTip : QString::asprintf("t%05d", 999 - b * 4);
        if (stacked)
            bookmark.parentBookmarks = {previousName};
        for (int k = 0; k < 5; ++k) {
            const QString id = QString::asprintf("b%03dc%d", b, k);
            add(id, parent, false);
            // Prepending keeps the list tip first: feature/000 ends as b000c4 down to b000c0. The
            // code below relies on first() being the tip and last() the bottom of the lane.
            bookmark.commitIDs.prepend(id);
            parent = id;
        }
        // The tip is known once the lane is complete, and `add` stored a copy, so the ref is set
        // on the entry in the map.
        state.commits[bookmark.commitIDs.first()].localBookmarks = {JJCommitRef{bookmark.name, {}, {bookmark.commitIDs.first()}, {}}};
        state.bookmarks[bookmark.name] = bookmark;
        previousTip = bookmark.commitIDs.first();
        previousName = bookmark.name;
    }
    return state;
}

// A column's inputs as a window builds them from the board: the lane's commits, the commit it
// stands on, and callbacks.
BookmarkColumnInputs columnInputs(const RepoState& state, const BoardModel& board, const Bookmark& bookmark,
                                  SelectionStore* selection)
{
    BookmarkColumnInputs in;
    in.selection = selection;
    in.bookmark = bookmark;
    // An ID the state lacks is skipped, so the column can get fewer commits than the bookmark
    // lists.
    for (const QString& id : bookmark.commitIDs)
        if (const JJCommit* c = findCommit(state.commits, id))
            in.commits << *c;
    // The last commit is the lowest of the lane, and its first parent is the base: t00999 for
    // feature/000, b002c4 for the stacked feature/003. Further parents of a merge are ignored, and
    // an empty lane or a parent outside the state leaves the base list empty.
    if (!in.commits.isEmpty() && !in.commits.last().parents.isEmpty())
        if (const JJCommit* base = findCommit(state.commits, in.commits.last().parents.first()))
            in.baseCommits << *base;
    in.mutableBaseBookmarkNames = bookmark.parentBookmarks;
    in.isEnabled = true;
    in.isActive = board.includedBookmarkNames.count(bookmark.name) > 0;
    in.isPinned = true;
    in.onClose = [] {};
    in.onContextAction = [](const BookmarkAction&) {};
    in.onToggle = [] {};
    in.onRename = [](const QString&) {};
    in.onSetRoutingRules = [](const QList<FileRoutingRule>&) {};
    return in;
}

// The scroll area owns the strip once setWidget has run, and the strip owns the columns as their
// parent. The list holds plain pointers, valid as long as the area lives.
struct Board {
    std::unique_ptr<QScrollArea> area;
    QList<BookmarkColumn*> columns;
};

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, since that is when Qt picks its platform
    // plugin. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int runs = bench::takeCount(args, QStringLiteral("-n"), 10);

    std::shared_ptr<RepoState> state;
    QString source = QStringLiteral("synthetic state");
    try {
        if (!args.isEmpty()) {
            const QString root = bench::workspaceRoot(args[0], "kelvo-columns-bench");
            if (root.isEmpty())
                return 2;
            state = std::make_shared<RepoState>(bench::readWorkspaceState(root));
            source = root;
        } else {
            state = std::make_shared<RepoState>(syntheticState());
        }
    } catch (const JJError& e) {
        std::fprintf(stderr, "kelvo-columns-bench: %s\n", qPrintable(e.message()));
        return 1;
    }

    BoardInputs inputs;
    inputs.repoState = state;
    // Every bookmark on the board, as if each were pinned.
    SettingsByName pinned;
    for (const auto& [name, bookmark] : state->bookmarks)
        pinned[name].pinned = true;
    inputs.settingsByName = std::make_shared<const SettingsByName>(std::move(pinned));
    const BoardModel board = BoardModel::build(inputs);
    const QList<Bookmark>& bookmarks = board.filteredBookmarks();

    // The second state: the first column's bookmark gained a commit on its tip.
    auto changed = std::make_shared<RepoState>(*state);
    const QString changedName = bookmarks.isEmpty() ? QString() : bookmarks.first().name;
    if (!changedName.isEmpty()) {
        Bookmark& b = changed->bookmarks[changedName];
        JJCommit tip;
        tip.commitID = QStringLiteral("ffffffffffffffffffffffffffffffffffffffff");
        tip.changeID = QStringLiteral("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
        // Reads the old tip, so it must come before the prepend below; afterwards first() would be
        // the new commit itself.
        tip.parents = b.commitIDs.isEmpty() ? QStringList() : QStringList{b.commitIDs.first()};
        tip.description = QStringLiteral("one more commit\n");
        changed->commits[tip.commitID] = tip;
        b.commitIDs.prepend(tip.commitID);
    }
    // Differs from the first inputs in the repository state alone; the settings are shared, so the
    // same bookmarks stay pinned.
    BoardInputs changedInputs = inputs;
    changedInputs.repoState = changed;

    SelectionStore selection;
    std::vector<double> builds, updates;
    int rebuilt = 0;
    int materializedAtFirst = 0, materializedAfterScroll = 0;
    // Each run makes its own widgets and drops them at the end of the body, after the last clock
    // reading, so tearing them down is not timed.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        Board shown;
        shown.area = std::make_unique<QScrollArea>();
        auto* strip = new QWidget;
        auto* row = new QHBoxLayout(strip);
        QElapsedTimer phase;
        phase.start();
        // Sums over all columns, in milliseconds, of creating the widget, gathering its inputs and
        // applying them. The phase clock restarts before each part; adding to the layout falls in
        // none of them.
        double making = 0, inputsMs = 0, applying = 0;
        for (const Bookmark& bookmark : bookmarks) {
            phase.restart();
            auto* column = new BookmarkColumn(strip);
            column->setFixedWidth(BookmarkColumn::defaultWidth);
            making += phase.nsecsElapsed() / 1e6;
            phase.restart();
            const auto in = columnInputs(*state, board, bookmark, &selection);
            inputsMs += phase.nsecsElapsed() / 1e6;
            phase.restart();
            column->setInputs(in);
            applying += phase.nsecsElapsed() / 1e6;
            row->addWidget(column);
            shown.columns << column;
        }
        if (qEnvironmentVariableIsSet("KELVO_BENCH_PHASES"))
            std::fprintf(stderr, "widgets %.1f ms, inputs %.1f ms, setInputs %.1f ms\n", making, inputsMs, applying);
        const double constructed = double(clock.nsecsElapsed()) / 1e6;
        if (qEnvironmentVariableIsSet("KELVO_BENCH_PHASES"))
            std::fprintf(stderr, "constructed %.1f ms\n", constructed);
        shown.area->setWidget(strip);
        shown.area->resize(1600, 900);
        shown.area->show();
        // Handles the events that showing the area queued, so the build time covers layout and
        // drawing as well as construction.
        QCoreApplication::processEvents();
        builds.push_back(double(clock.nsecsElapsed()) / 1e6);

        // Counted before the clock restarts, so the summing is not timed. The difference from the
        // later sum is what the update alone rebuilt, without the first build.
        const int before = [&] {
            int sum = 0;
            for (auto* c : shown.columns)
                sum += c->rebuildCount();
            return sum;
        }();
        clock.restart();
        // The earlier board goes in together with the inputs it was built from; the two have to
        // match, as the pair describes the starting point of the update.
        const BoardModel next = BoardModel::build(changedInputs, &board, &inputs);
        const double boardMs = double(clock.nsecsElapsed()) / 1e6;
        const QList<Bookmark>& nextBookmarks = next.filteredBookmarks();
        // Columns and bookmarks are paired by position, not by name, and the shorter list ends the
        // loop. Unchanged columns get fresh inputs too, so the time includes gathering those for
        // the whole board.
        for (int i = 0; i < shown.columns.size() && i < nextBookmarks.size(); ++i)
            shown.columns[i]->setInputs(columnInputs(*changed, next, nextBookmarks[i], &selection));
        // The clock runs on from the restart, so earlier parts are subtracted: readings of 5 ms
        // after the model and 12 ms here would give 7 ms for the columns.
        const double columnsMs = double(clock.nsecsElapsed()) / 1e6 - boardMs;
        QCoreApplication::processEvents();
        if (qEnvironmentVariableIsSet("KELVO_BENCH_PHASES"))
            std::fprintf(stderr, "update: board model %.1f ms, column inputs %.1f ms, drawn %.1f ms\n", boardMs, columnsMs,
                         double(clock.nsecsElapsed()) / 1e6 - boardMs - columnsMs);
        updates.push_back(double(clock.nsecsElapsed()) / 1e6);
        int after = 0;
        for (auto* c : shown.columns)
            after += c->rebuildCount();
        // Overwritten in each run, so the report shows the count of the last run, while the times
        // are medians.
        rebuilt = after - before;
        if (run == 0) {
            // Columns make their widgets as they come into view.
            const auto made = [&] {
                return std::count_if(shown.columns.begin(), shown.columns.end(),
                                     [](BookmarkColumn* c) { return c->isMaterialized(); });
            };
            // Has to be counted before the scroll bar moves. Both times of this run are already
            // stored, so the scrolling does not affect them.
            const auto atFirst = made();
            shown.area->horizontalScrollBar()->setValue(shown.area->horizontalScrollBar()->maximum() / 2);
            QCoreApplication::processEvents();
            materializedAtFirst = int(atFirst);
            materializedAfterScroll = int(made());
        }
    }
    std::printf("bookmark columns of %s: %lld columns; first build %.1f ms (target < 150); one-bookmark update "
                "%.1f ms (target < 20), %d column(s) rebuilt; medians of %d runs; %d columns made on screen, %d after "
                "scrolling to the middle\n",
                qPrintable(source), static_cast<long long>(bookmarks.size()), bench::median(builds),
                bench::median(updates), rebuilt, runs, materializedAtFirst, materializedAfterScroll);
    return 0;
}
