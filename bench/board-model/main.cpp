// Times the board model of a large repository: the full build a new snapshot costs, and the
// rebuild a filter change costs (the state's own work kept). Prints medians of the runs.
#include "app/viewmodel/BoardModel.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kelvo;

namespace {

// `bookmarks` stacks of `depth` commits on a trunk of `trunk` commits, a one-off commit on every
// tenth stack, every stack with a different author offset, every bookmark on a remote.
RepoState syntheticState(int bookmarks, int depth, int trunk)
{
    RepoState state;
    const auto add = [&](const QString& id, const QStringList& parents, int minute, bool immutable) {
        JJCommit c;
        c.commitID = id;
        c.changeID = "k" + id;
        c.parents = parents;
        c.description = "work " + id + "\n";
        c.immutable = immutable;
        // The remainders keep each field valid and of fixed width: days 1 to 28, offsets 0 to 8
        // hours. Minute 61 gives 2026-01-06T13:01:00+07:00.
        c.author.timestamp = QString::asprintf("2026-01-%02dT%02d:%02d:00+0%d:00", 1 + minute % 28, minute % 24,
                                               minute % 60, minute % 9);
        c.committer = c.author;
        state.commits[id] = c;
    };
    QString below;
    for (int t = 0; t < trunk; ++t) {
        const QString id = QString::asprintf("t%05d", t);
        // The first trunk commit gets an empty parent list, not a list holding an empty ID.
        add(id, below.isEmpty() ? QStringList{} : QStringList{below}, t, true);
        below = id;
    }
    Bookmark main;
    main.name = "main";
    main.commitIDs = {below};
    main.origin = BookmarkOrigin::upstream("origin");
    state.bookmarks["main"] = main;
    for (int b = 0; b < bookmarks; ++b) {
        Bookmark bookmark;
        bookmark.name = QString::asprintf("feature/%03d", b);
        bookmark.origin = b % 2 ? BookmarkOrigin::upstream("origin") : BookmarkOrigin::local();
        QString parent = below;
        for (int d = 0; d < depth; ++d) {
            const QString id = QString::asprintf("b%03dc%02d", b, d);
            // The number passed as the minute is unique within the stacks: with a depth of 10,
            // commit 3 of bookmark 2 gets 23.
            add(id, {parent}, b * depth + d, false);
            // Tip first, as the lookup of the trunk commit in main() expects of main's list too.
            bookmark.commitIDs.prepend(id);
            parent = id;
        }
        state.bookmarks[bookmark.name] = bookmark;
        // `parent` now names the tip of the stack, so the one-off commit sits on top of it without
        // joining the bookmark: o010 stands on b010c09. With 200 bookmarks this makes 20 of them.
        if (b % 10 == 0) {
            const QString id = QString::asprintf("o%03d", b);
            add(id, {parent}, b, false);
            OrphanWIP orphan;
            orphan.commitID = id;
            orphan.changeID = "k" + id;
            orphan.isMine = true;
            state.orphanWIPs.append(orphan);
        }
    }
    return state;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = 15;
    BoardInputs inputs;
    inputs.repoState = std::make_shared<const RepoState>(syntheticState(200, 10, 2000));
    // Read from the finished state, so it has to follow the assignment above; at() throws if there
    // is no main.
    inputs.trunkCommitID = inputs.repoState->bookmarks.at("main").commitIDs.first();
    SettingsByName pinned;
    // Pins every third bookmark, 67 of the 200, from feature/000 to feature/198.
    for (int b = 0; b < 200; b += 3)
        pinned[QString::asprintf("feature/%03d", b)].pinned = true;
    inputs.settingsByName = std::make_shared<const SettingsByName>(std::move(pinned));

    std::vector<double> full;
    std::vector<double> filtered;
    // Lives outside the loop because the filter build starts from it and the report reads its
    // column count after the last run.
    BoardModel board;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        board = BoardModel::build(inputs);
        full.push_back(double(clock.nsecsElapsed()) / 1e6);

        // Copied before the clock restarts. The copy shares the repository state and settings
        // pointers, so the two builds differ in the filter alone.
        BoardInputs withFilter = inputs;
        // A hundred of the names start with this text, feature/100 to feature/199.
        withFilter.filters.filterText = QStringLiteral("feature/1");
        clock.restart();
        const BoardModel narrowed = BoardModel::build(withFilter, &board, &inputs);
        filtered.push_back(double(clock.nsecsElapsed()) / 1e6);
        // A filter that leaves no columns ends the run with exit code 1 and no figures.
        if (narrowed.columns.isEmpty())
            return 1;
    }
    std::printf("board model, 200 bookmarks, 2,000 trunk commits: full build %.2f ms, filter change %.2f ms "
                "(medians of %d runs; %lld columns)\n",
                bench::median(full), bench::median(filtered), runs,
                static_cast<long long>(board.columns.size()));
    return 0;
}
