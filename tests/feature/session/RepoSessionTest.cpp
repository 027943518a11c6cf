// The session against the real jj: reads, watching, the routing pass and the conflict review.
#include "feature/session/RepoSession.h"

#include "ZUVer/records/JJError.h"
#include "ZUVer/gateway/JJRepoDetector.h"

#include "support/JJRecorder.h"
#include "support/SessionWaits.h"
#include "support/StderrCapture.h"
#include "support/TestRepo.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Each call draws a new id, so two rules for the same pattern are still separate rules.
FileRoutingRule rule(const QString& pattern, const QString& bookmark)
{
    return {QUuid::createUuid(), pattern, bookmark, true};
}

// Searches by change ID because the map is keyed by commit ID, and a describe gives the commit a
// new one while the change ID stays. A change that is not in the snapshot gives an empty string,
// which lets waiting conditions simply poll again. jj ends a description with a newline, so
// callers compare with the message plus "\n".
QString descriptionOf(const RepoSnapshotPtr& snapshot, const QString& changeID)
{
    for (const auto& [id, commit] : snapshot->repoState.commits) {
        if (commit.changeID == changeID)
            return commit.description;
    }
    return {};
}

} // namespace

// Both rounds change the repository from the first workspace. In the second round the session
// watches the other workspace, so it has to notice an operation recorded in the store the two
// share.
TEST(RepoSession, AnOutsideDescribeYieldsOneSnapshotInEveryWorkspace)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    const QString second = repo.addWorkspace("second");
    // Taken once for both rounds: rewording gives the commit a new commit ID but leaves its change
    // ID.
    const QString baseChange = repo.changeId("@-");

    int round = 0;
    for (const QString& root : {repo.root(), second}) {
        ++round;
        RepoSession session(root);
        const RepoSnapshotPtr first = session.bootstrap();
        EXPECT_TRUE(first->prsByBookmark.empty());
        // The spy is connected before watching starts, so the first delivery cannot slip past it.
        QSignalSpy delivered(&session.snapshots(), &SnapshotStream::delivered);
        session.startWatching();
        // The round number keeps the messages different. With the same text the second describe
        // would change nothing and there would be no report to wait for.
        const QString message = QStringLiteral("changed in round %1").arg(round);
        // Leaving the working copy alone makes the describe the one operation recorded, with no
        // snapshot operation before it.
        repo.jj({"describe", "--ignore-working-copy", "-r", baseChange, "--message=" + message});
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() >= 1; }, 60'000))
            << "no snapshot came after the outside describe in " << root.toStdString();
        const RepoSnapshotPtr seen = delivered.first().at(0).value<RepoSnapshotPtr>();
        EXPECT_EQ(descriptionOf(seen, baseChange), message + "\n");
        // A higher generation shows that the repository was read again and the snapshot was not
        // derived from the bootstrap's.
        EXPECT_GT(seen->generation, first->generation);
        EXPECT_TRUE(seen->operationID.has_value());
        session.stopWatching();
    }
}

// A burst of outside changes must end with the last one on the board, without a read for each
// report of the watcher.
TEST(RepoSession, TenDescribesATenthApartAreFollowedReadAfterRead)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    RepoSession session(repo.root());
    const RepoSnapshotPtr first = session.bootstrap();
    QSignalSpy delivered(&session.snapshots(), &SnapshotStream::delivered);
    session.startWatching();

    // The describes run beside the event loop, which must keep taking the watcher's reports.
    std::atomic<bool> done{false};
    std::thread outside([&] {
        for (int i = 0; i < 10; ++i) {
            const auto start = std::chrono::steady_clock::now();
            repo.jj({"describe", "--ignore-working-copy", "-r", "@-", QStringLiteral("--message=burst %1").arg(i)});
            // Paces the describes from start to start: one that takes 60 ms is followed by a wait
            // of 40 ms, and one that takes longer than 100 ms by none.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100));
        }
        done = true;
    });
    // Caps for a loaded machine, where ten describes can take minutes: they say what never came.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 600'000)) << "the ten describes never ended";
    // Joined before the first ASSERT, which may return from the test: destroying a thread that is
    // still joinable ends the whole program. That is also why the wait above is an EXPECT.
    outside.join();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return descriptionOf(session.lastSnapshot(), repo.changeId("@-")) == "burst 9\n"; }, 120'000))
        << "no read ever showed the last describe";
    ASSERT_TRUE(waitForRefreshDelivered(session, 0));
    // A refresh does not start another: the reads come to rest. (A report of the last describe that
    // a loaded machine hands over late may still give one more read, so rest is waited for.)
    quint64 reads = session.snapshotReadGeneration() - first->generation;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QTest::qWait(500);
            const quint64 now = session.snapshotReadGeneration() - first->generation;
            // Stores the new count and compares the old one with it. With 4 stored and 5 read the
            // result is false and 5 is kept; if half a second later it is still 5, the reads are
            // at rest. When the wait ends, reads holds the final count for the checks below.
            return std::exchange(reads, now) == now;
        },
        120'000))
        << "the reads never came to rest";
    // Reports that came while a read ran were gathered: at most one read per describe.
    EXPECT_GE(reads, 1u);
    EXPECT_LE(reads, 10u);
    // Deliveries get only a lower limit; the upper one is on the reads, which are what cost time.
    EXPECT_GE(delivered.size(), 1);
}

// git in a colocated repository, from a terminal: jj learns of it only by importing, which the
// refresh does before its read, so the first read after each step shows it.
TEST(RepoSession, GitCommitsAndCheckoutsReachTheBoardWithinOneRead)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    const QString base = repo.commitId("main");
    RepoSession session(repo.root());
    session.bootstrap();
    QSignalSpy delivered(&session.snapshots(), &SnapshotStream::delivered);
    session.startWatching();
    // Runs git on the repository's root, whatever directory the test was started in. It only
    // records a failure, because ASSERT cannot be used in a lambda whose caller needs to stop.
    const auto git = [&](const QStringList& args) {
        const RunResult r = run("git", QStringList{"-C", repo.root()} + args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    };
    // Relies on the snapshot having a working copy. If its commit is not among the commits read,
    // the result is an empty list, which matches no expected parent.
    const auto workingCopyParents = [](const RepoSnapshotPtr& snapshot) {
        const auto found = snapshot->repoState.commits.find(snapshot->repoState.workingCopy->commitID);
        return found == snapshot->repoState.commits.end() ? QStringList() : found->second.parents;
    };

    // The expected parent is a function because the ID of git's new commit does not exist until
    // the step has run.
    struct Step {
        const char* name;
        std::function<void()> act;
        // The commit the working copy must stand on once jj has taken git's step in.
        std::function<QString()> parent;
    };
    // The steps build on each other: the commit moves HEAD forward, then the checkout takes it
    // back to base. The exact description includes the newline that ends a commit message.
    const Step steps[] = {
        {"commit", [&] { git({"commit", "-q", "--allow-empty", "-m", "from git"}); },
         [&] { return repo.commitId("description(exact:\"from git\\n\")"); }},
        {"checkout", [&] { git({"checkout", "-q", "--detach", base}); }, [&] { return base; }},
    };
    for (const Step& step : steps) {
        // Leaves time for late reports of what came before, so that they are not counted as this
        // step's read.
        QTest::qWait(300);
        ASSERT_TRUE(waitForRefreshDelivered(session, 0) || delivered.isEmpty()) << step.name;
        // The number of deliveries so far is also the index of the next one, which is the snapshot
        // examined below.
        const qsizetype before = delivered.size();
        const quint64 readsBefore = session.snapshotReadGeneration();
        step.act();
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() > before; }, 5000)) << step.name;
        const RepoSnapshotPtr seen = delivered.at(before).at(0).value<RepoSnapshotPtr>();
        // With 3 reads before the step, the snapshot must come from read 4. A first read that
        // missed git's change, followed by a second that had it, would fail here or at the
        // parents.
        EXPECT_EQ(seen->generation, readsBefore + 1) << step.name;
        EXPECT_EQ(workingCopyParents(seen), QStringList{step.parent()}) << step.name;
    }
}

// What git did while no session watched (a commit, a checkout) is in the first read; a repository
// that git left alone is read without an import.
TEST(RepoSession, TheFirstReadTakesInWhatGitDidWhileNothingWatched)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    const QString base = repo.commitId("main");
    const auto git = [&](const QStringList& args) {
        const RunResult r = run("git", QStringList{"-C", repo.root()} + args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    };
    // Each step runs git, or nothing, and then opens a new session on the same repository.
    struct Step {
        const char* name;
        std::function<void()> act;
        // The commit the working copy must stand on in the first read; none: it stays where it was.
        std::function<QString()> parent;
        bool imports;
    };
    // The order matters. "again nothing" expects the commit of the step before it but no import:
    // once one session has imported, the repository itself holds the result, and the next session
    // must see that nothing is left to take in.
    const Step steps[] = {
        {"nothing", [] {}, [&] { return base; }, false},
        {"commit", [&] { git({"commit", "-q", "--allow-empty", "-m", "from git"}); },
         [&] { return repo.commitId("description(exact:\"from git\\n\")"); }, true},
        {"again nothing", [] {}, [&] { return repo.commitId("description(exact:\"from git\\n\")"); }, false},
        {"checkout", [&] { git({"checkout", "-q", "--detach", base}); }, [&] { return base; }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Created after the git step and before the session, so it covers the bootstrap from its
        // first jj run.
        JJRecorder recorder;
        // A new session each time, so no memory of an earlier read can answer for the repository.
        RepoSession session(repo.root());
        const RepoSnapshotPtr first = session.bootstrap();
        const auto found = first->repoState.commits.find(first->repoState.workingCopy->commitID);
        ASSERT_NE(found, first->repoState.commits.end());
        EXPECT_EQ(found->second.parents, QStringList{step.parent()});
        const std::vector<QStringList> runs = recorder.argumentLists();
        // An exact count: a missing import would leave the board behind git, and a needless one
        // would be an extra jj run on opening.
        EXPECT_EQ(std::count_if(runs.begin(), runs.end(), [](const QStringList& args) { return args.contains("import"); }),
                  step.imports ? 1 : 0);
    }
}

// jj moves a colocated repository's git branch and HEAD before it records the operation that moved
// them, so the first reports of a describe of a bookmarked commit are git's. The refresh reads once
// that operation is recorded, in one read, does not take jj's own writes for git changes to import
// before it, and imports at most once after it.
TEST(RepoSession, AnOutsideDescribeOfABookmarkIsReadOnceWithNoImportBeforeTheRead)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    // The bookmark sits on the commit to be reworded. In a colocated repository it is also a git
    // branch, so the describe makes jj write to git as well.
    repo.createBookmark("feature", "@-");
    const QString change = repo.changeId("feature");
    RepoSession session(repo.root());
    session.bootstrap();
    JJRecorder recorder;
    // The runs are told apart by their arguments: "import" for taking in git's changes, "log" for
    // a read of the repository.
    const auto imports = [](const QStringList& args) { return args.contains("import"); };
    const auto reads = [](const QStringList& args) { return args.contains("log"); };
    session.startWatching();
    // Watching begins with a look at git, which may still run during the first describe.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<QStringList> runs = recorder.argumentLists();
            return std::any_of(runs.begin(), runs.end(), imports);
        },
        5000));
    // The session has come to rest when a second passes without a new jj run.
    const auto settle = [&] {
        qsizetype seen = -1;
        for (int waited = 0; waited < 20 && qsizetype(recorder.argumentLists().size()) != seen; ++waited) {
            seen = qsizetype(recorder.argumentLists().size());
            QTest::qWait(1000);
        }
    };
    settle();
    for (int round = 1; round <= 2; ++round) {
        // Cleared only once the session is at rest, or the import that watching begins with would
        // be counted as one before the read.
        recorder.clear();
        const quint64 readsBefore = session.snapshotReadGeneration();
        const QString message = QStringLiteral("outside %1").arg(round);
        // From another thread, as from a terminal: the watcher's reports are taken while jj works,
        // as the window's event loop takes them.
        std::atomic<bool> described{false};
        std::thread outside([&] {
            repo.jj({"describe", "--ignore-working-copy", "-r", change, "--message=" + message});
            described = true;
        });
        EXPECT_TRUE(waitUntil([&] { return described.load(); }, 30000));
        // The thread has to be joined before an ASSERT can leave the loop body, since it uses
        // variables of this round and may not be destroyed while joinable.
        outside.join();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return descriptionOf(session.lastSnapshot(), change) == message + "\n"; }, 5000))
            << round;
        // The wait above ends with the first snapshot that shows the message. Settling gives a
        // superfluous second read, or a late import, time to appear before they are counted.
        settle();
        // One read exactly, although the describe causes reports from git's files and from jj's
        // own.
        EXPECT_EQ(session.snapshotReadGeneration(), readsBefore + 1) << round;
        const std::vector<QStringList> runs = recorder.argumentLists();
        const auto firstRead = std::find_if(runs.begin(), runs.end(), reads);
        ASSERT_NE(firstRead, runs.end()) << round;
        // Looks only at the runs in front of the first read. An import after it is allowed, once,
        // by the next check.
        EXPECT_TRUE(std::none_of(runs.begin(), firstRead, imports)) << round;
        EXPECT_LE(std::count_if(runs.begin(), runs.end(), imports), 1) << round;
    }
}

// The refresh runs in the background, so its failure cannot reach a caller as an exception. It has
// to show as one line on standard error, with the board left as it was.
TEST(RepoSession, AFailedRefreshKeepsTheLastSnapshotAndWritesItsLine)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    RepoSession session(repo.root());
    const RepoSnapshotPtr before = session.bootstrap();
    QSignalSpy delivered(&session.snapshots(), &SnapshotStream::delivered);

    // jj refuses to start with a configuration it cannot parse.
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.toml");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is [ not toml\n");
    // Closed before jj runs, so that the broken text is on disk and not still in the file's
    // buffer.
    file.close();
    // The variable belongs to the whole test process and is inherited by each jj it starts, so the
    // old value is kept to be put back.
    const QByteArray saved = qgetenv("JJ_CONFIG");
    qputenv("JJ_CONFIG", broken.toUtf8());
    // Set up before the refresh is requested, so that its line cannot be written before anything
    // captures it.
    StderrCapture capture;
    session.requestRefresh();
    const bool failed = QTest::qWaitFor([&] { return capture.hasLine("[RepoSession]"); }, 10000);
    // Put back before the ASSERT, which could return and leave later tests in this process with a
    // configuration jj cannot parse.
    qputenv("JJ_CONFIG", saved);
    ASSERT_TRUE(failed);

    const QStringList lines = capture.lines("[RepoSession]");
    // One line for one request: the session does not try again by itself.
    ASSERT_EQ(lines.size(), 1) << capture.text().toStdString();
    EXPECT_TRUE(lines.first().startsWith("[RepoSession] refresh failed: jj ")) << lines.first().toStdString();
    // Compares the pointers, so even an equal snapshot made anew would fail.
    EXPECT_EQ(session.lastSnapshot(), before);
    EXPECT_EQ(delivered.size(), 0);
}

// When the directory is gone, the session reports the loss once, stops watching and keeps its last
// snapshot.
TEST(RepoSession, ARepositoryThatDisappearsEndsInOneClearError)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    RepoSession session(repo.root());
    const RepoSnapshotPtr before = session.bootstrap();
    session.startWatching();
    QSignalSpy lost(&session.notices(), &RepoSessionNotices::repositoryLost);
    StderrCapture capture;
    ASSERT_TRUE(QDir(repo.root()).removeRecursively());
    // Reported by hand, so the test does not depend on what the watcher says about a directory
    // that is being deleted.
    session.reportChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost.size() == 1; }, 3000));
    EXPECT_TRUE(lost.first().at(0).toString().contains("no longer exists")) << lost.first().at(0).toString().toStdString();
    EXPECT_FALSE(session.isWatching());

    // Further change reports start nothing: no loop of failing refreshes.
    session.reportChange();
    QTest::qWait(300);
    // The capture began before the removal, so this one line is the failure that found the
    // repository missing. The second report has added none.
    EXPECT_EQ(capture.lines("[RepoSession] refresh failed: ").size(), 1);
    EXPECT_EQ(session.lastSnapshot(), before);
    // A caller that asks for a read directly gets the error as an exception; the notice serves the
    // background refresh.
    EXPECT_THROW(session.refreshSnapshot(), JJError);
}

// x lies below y and y below the working copy. Moving a file into x rewrites y too, because it is
// a descendant, and so gives it a new commit ID. A second move aimed at y's old commit would leave
// two visible commits of one change, which is what divergent() finds.
TEST(RepoSession, RoutingIntoStackedBookmarksLeavesNoDivergentChange)
{
    TestRepo repo;
    repo.commit("x work", {{"x.txt", "x\n"}});
    // The commit command leaves a new empty change as the working copy, so the finished commit is
    // at "@-".
    repo.createBookmark("x", "@-");
    repo.commit("y work", {{"y.txt", "y\n"}});
    repo.createBookmark("y", "@-");
    RepoSession session(repo.root());
    session.settingsStore().setRoutingRules({rule("a.txt", "x"), rule("b.txt", "y")});
    repo.writeFile("a.txt", "A\n");
    repo.writeFile("b.txt", "B\n");
    // jj takes files from disk into the working-copy commit when it makes a snapshot; this does so
    // before the routing looks for them.
    repo.jj({"util", "snapshot"});

    const RepoSession::RoutingOutcome outcome = session.applyRouting();
    EXPECT_EQ(outcome.routedCount, 2);
    EXPECT_TRUE(outcome.skipped.empty());
    EXPECT_TRUE(repo.log("divergent()", "change_id").isEmpty());
    EXPECT_EQ(repo.jj({"file", "show", "-r", "x", "a.txt"}), "A\n");
    EXPECT_EQ(repo.jj({"file", "show", "-r", "y", "b.txt"}), "B\n");
    // Both files have left the working copy; the two checks above show where they went, so none
    // was merely dropped.
    EXPECT_EQ(repo.jj({"diff", "--summary", "-r", "@"}), "");
    // The second read after the moves is what the pass returns.
    const JJCommit* workingCopy = nullptr;
    // The pointer refers to a commit inside outcome.snapshot and is valid as long as outcome is.
    // With no commit marked as the working copy it stays null, which the ASSERT catches before it
    // is used.
    for (const auto& [id, commit] : outcome.snapshot->repoState.commits) {
        if (commit.workingCopy)
            workingCopy = &commit;
    }
    ASSERT_TRUE(workingCopy);
    // A snapshot read before the moves would still list a.txt and b.txt here.
    EXPECT_TRUE(workingCopy->changedFiles.isEmpty());
}

// Three targets, three outcomes: "here" is an ancestor and takes its file, "z" is a sibling and
// cannot, and "on-wc" is the working copy itself.
TEST(RepoSession, RoutingLeavesFilesForABookmarkBesideTheWorkingCopyAndSaysSoOnce)
{
    TestRepo repo;
    const QString base = repo.commit("base", {{"base.txt", "b\n"}});
    // With --no-edit the new change becomes a second child of base while the working copy stays
    // where it is.
    repo.jj({"new", "--no-edit", base, "--message=side"});
    // Base has two children by now, side and the working copy. Taking away "@" leaves side as the
    // one place for z.
    repo.jj({"bookmark", "create", "z", "-r", "children(" + base + ") ~ @"});
    repo.jj({"bookmark", "create", "here", "-r", base});
    // A bookmark on the working copy itself holds its files already: nothing moves, nothing is said.
    repo.jj({"bookmark", "create", "on-wc", "-r", "@"});
    RepoSession session(repo.root());
    session.settingsStore().setRoutingRules({rule("c.txt", "z"), rule("d.txt", "here"), rule("e.txt", "on-wc")});
    repo.writeFile("c.txt", "C\n");
    repo.writeFile("d.txt", "D\n");
    repo.writeFile("e.txt", "E\n");
    repo.jj({"util", "snapshot"});
    QSignalSpy skipped(&session.notices(), &RepoSessionNotices::routingSkipped);

    const RepoSession::RoutingOutcome first = session.applyRouting();
    // Only d.txt moves. c.txt is skipped with a reason, and e.txt is neither routed nor skipped.
    EXPECT_EQ(first.routedCount, 1);
    ASSERT_EQ(first.skipped.size(), 1u);
    EXPECT_EQ(first.skipped.front(),
              (RepoSession::SkippedFile{"c.txt", "z", RepoSession::SkippedFile::Reason::notMutableAncestor}));
    EXPECT_EQ(repo.jj({"file", "show", "-r", "here", "d.txt"}), "D\n");
    EXPECT_EQ(repo.jj({"file", "show", "-r", "@", "c.txt"}), "C\n");
    EXPECT_EQ(repo.jj({"file", "show", "-r", "on-wc", "e.txt"}), "E\n");

    // The second pass meets the same files again. An unchanged operation ID shows that it recorded
    // nothing in jj, not even an operation without effect.
    const QString operation = repo.operationId();
    const RepoSession::RoutingOutcome again = session.applyRouting();
    EXPECT_EQ(again.routedCount, 0);
    EXPECT_EQ(repo.operationId(), operation);
    // Lets notices that are still queued arrive, so that a repeated one would be counted by the
    // next check.
    QCoreApplication::processEvents();
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped.first().at(0).toString(),
              "File routing: c.txt stayed in the working copy instead of moving into z: it is not a mutable ancestor "
              "of the working copy.");
}

// left and right both start from base and change the same line of the same two files, so rebasing
// right onto left conflicts in both.
TEST(RepoSession, ConflictReviewReadsEachConflictedFile)
{
    TestRepo repo;
    const QString base = repo.commit("base", {{"f.txt", "one\n"}, {"dir/g.txt", "one\n"}});
    const QString left = repo.commit("left", {{"f.txt", "left\n"}, {"dir/g.txt", "left\n"}});
    // Goes back to base before the second commit. Without this right would be a child of left and
    // the rebase would find nothing to conflict.
    repo.jj({"new", base});
    const QString right = repo.commit("right", {{"f.txt", "right\n"}, {"dir/g.txt", "right\n"}});
    // The change IDs stay valid through the rewrite, so right still names the commit, now in
    // conflict, in the calls below.
    repo.jj({"rebase", "-r", right, "-d", left});
    RepoSession session(repo.root());

    const RebaseConflictReview review = session.loadRebaseConflict(right);
    EXPECT_TRUE(review.commit.conflict);
    EXPECT_FALSE(review.patch.isEmpty());
    ASSERT_EQ(review.files.size(), 2);
    // Sorted by path, not in the order in which the files were written.
    EXPECT_EQ(review.files[0].path, "dir/g.txt");
    EXPECT_EQ(review.files[1].path, "f.txt");
    for (const RebaseConflictReview::File& file : review.files)
        EXPECT_TRUE(file.contents.contains("<<<<<<<")) << file.path.toStdString();

    // A change without a conflict is not refused: it gives a review with no files.
    const RebaseConflictReview clean = session.loadRebaseConflict(left);
    EXPECT_FALSE(clean.commit.conflict);
    EXPECT_TRUE(clean.files.isEmpty());

    struct Refusal {
        QString changeID;
        const char* message;
    };
    const QString full = right;
    // A full change ID is 32 letters from k to z. The refused ones have 31 characters, 33
    // characters, a capital letter, and a letter outside that range. The last ID is well formed
    // but belongs to no change, so it passes the first check and fails at the lookup with the
    // other message.
    const Refusal refusals[] = {
        {full.left(31), "Conflict review requires a full change ID."},
        {full + "k", "Conflict review requires a full change ID."},
        {full.left(31) + "K", "Conflict review requires a full change ID."},
        {full.left(31) + "a", "Conflict review requires a full change ID."},
        {QString(32, u'k'), "This change is missing or divergent. Refresh the repository before reviewing it."},
    };
    for (const Refusal& r : refusals) {
        try {
            session.loadRebaseConflict(r.changeID);
            // Reached only if the call did not throw, which would otherwise pass without notice.
            ADD_FAILURE() << r.changeID.toStdString();
        } catch (const JJError& e) {
            EXPECT_EQ(e.message(), r.message) << r.changeID.toStdString();
        }
    }
}

// The shown text must be valid even when the file is not, and no longer than the limit plus a
// note. The limit is in bytes, so a cut can fall inside a character.
TEST(RepoSession, ConflictFileContentsAreDecodedLossilyAndCut)
{
    EXPECT_EQ(RepoSession::conflictFileContents("plain\n"), "plain\n");
    // The literal is split so that "b" is not read as a further hex digit of \xff. The byte that
    // is not UTF-8 becomes one replacement character, and the text around it is kept.
    EXPECT_EQ(RepoSession::conflictFileContents(QByteArray("a\xff" "b", 3)), QString::fromUtf8("a\xef\xbf\xbd" "b"));
    // "é" is two bytes: a cut after the first byte steps back to the character's start.
    const QString cut = RepoSession::conflictFileContents(QByteArray("ab\xc3\xa9zzzz"), 3);
    // The eight bytes are two for "ab", two for "é" and four for "zzzz". The limit of 3 falls
    // inside "é", so 2 are shown, and the note starts on a line of its own.
    EXPECT_TRUE(cut.startsWith("ab\n[Kelvo: the file is 8 bytes long; only the first 2 are shown.]")) << cut.toStdString();
    // Three times the limit of 1048576 bytes gives the 3145728 named in the last check.
    const QByteArray huge(3 * RepoSession::conflictFileLimit, 'x');
    // The 200 characters on top leave room for the note.
    EXPECT_LT(RepoSession::conflictFileContents(huge).size(), RepoSession::conflictFileLimit + 200);

    // A conflicted file is read only as far as it is shown; the note still gives its whole size.
    TestRepo repo;
    // By default jj does not take a new file this large into a snapshot, so the limit is raised
    // before the file is committed.
    repo.jj({"config", "set", "--repo", "snapshot.max-new-file-size", "16MiB"});
    repo.commit("big", {{"big.txt", huge}});
    const JJClient::FileHead head =
        JJClient(repo.root()).fileHead("@-", "big.txt", RepoSession::conflictFileLimit + 1, "test");
    EXPECT_EQ(head.head.size(), RepoSession::conflictFileLimit + 1);
    EXPECT_EQ(head.size, huge.size());
    // The whole size is passed along because the head has only 1048577 bytes, and the note must
    // name the file's length, not the head's.
    const QString shown = RepoSession::conflictFileContents(head.head, RepoSession::conflictFileLimit, head.size);
    EXPECT_TRUE(shown.endsWith("[Kelvo: the file is 3145728 bytes long; only the first 1048576 are shown.]\n"));
}

TEST(RepoSession, WorkspacesOfOneRepositoryShareOneSettingsStoreAndJournals)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    const QString second = repo.addWorkspace("second");
    RepoSession main(repo.root());
    RepoSession other(second);
    // The same object, not two that read one file, so what one window sets is seen by the other at
    // once.
    EXPECT_EQ(&main.settingsStore(), &other.settingsStore());
    main.settingsStore().setCompositionPoint(QString(32, u'k'), "default");
    EXPECT_EQ(other.settingsStore().compositionPointsByWorkspace().at("default"), QString(32, u'k'));

    // A repository where no update has run yet has no receipts, and that is not worth a warning.
    const auto none = main.loadUpdateReceipts();
    EXPECT_TRUE(none.records.isEmpty());
    EXPECT_TRUE(none.warnings.isEmpty());
    const QString store = JJRepoDetector::sharedRepositoryPath(repo.root());
    const auto journal = OperationJournal<LocalStackUpdatePlan>::inSharedStore(store);
    // The journal is opened here directly on the shared store, so this receipt comes from outside
    // both sessions.
    journal.save(OperationRecord<LocalStackUpdatePlan>::pending(LocalStackUpdatePlan{}));
    // Placed beside the good receipt: one that cannot be read must become a warning that names its
    // file, without hiding the others.
    QFile damaged(journal.directory() + "/0000.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{");
    damaged.close();
    // Loaded through the session of the second workspace, although the path was found from the
    // first.
    const auto loaded = other.loadUpdateReceipts();
    EXPECT_EQ(loaded.records.size(), 1);
    ASSERT_EQ(loaded.warnings.size(), 1);
    EXPECT_TRUE(loaded.warnings.first().startsWith("Could not read operation receipt 0000.json: "));

    // A routing record of another repository is refused by the inspection and the recovery planner alike.
    auto foreign = OperationRecord<CoordinatedFeatureRoutingPlan>::pending(CoordinatedFeatureRoutingPlan{});
    // Only the repository is changed in an otherwise empty plan. Both calls must refuse it with
    // the same words, through whichever workspace they are made.
    foreign.plan.repositoryID = "/elsewhere/.jj/repo";
    for (const auto& call : std::vector<std::function<void()>>{[&] { main.inspectCoordinatedRouting(foreign); },
                                                               [&] { other.planCoordinatedRecovery(foreign); }}) {
        try {
            call();
            ADD_FAILURE() << "no refusal";
        } catch (const JJError& e) {
            EXPECT_EQ(e.message(), "Receipt is unsupported or belongs to another repository.");
        }
    }
}

// Checks one bootstrap snapshot against what jj itself reports for trunk and the operation, and
// against the rule set before the read.
TEST(RepoSession, ASnapshotCarriesTheWorkingCopyDiffAndTheRulesAndLanes)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main", "@-");
    // Pushed so that the bookmark exists on the remote too, which is where jj looks for trunk.
    repo.push("main");
    repo.commit("feature", {{"f.txt", "f\n"}});
    repo.createBookmark("feat", "@-");
    repo.writeFile("wip.txt", "w\n");
    repo.jj({"util", "snapshot"});
    RepoSession session(repo.root());
    session.settingsStore().setRoutingRules({rule("*.md", "feat")});

    const RepoSnapshotPtr snapshot = session.bootstrap();
    EXPECT_EQ(snapshot->trunkBookmarkName, "main");
    EXPECT_EQ(snapshot->trunkCommitID, repo.commitId("main"));
    // The working copy stands on feat, which stands on main, so no commit of trunk is outside its
    // history.
    EXPECT_EQ(snapshot->upstreamCount, 0);
    EXPECT_EQ(snapshot->routingRules.size(), 1);
    // The same rule appears twice: in the list for the whole repository and in the lane of the
    // bookmark it names.
    EXPECT_EQ(snapshot->lanesByBookmark.at("feat").routingRules.size(), 1);
    EXPECT_TRUE(snapshot->lanesByBookmark.at("main").isTrunk);
    // A new session numbers its first read 1.
    EXPECT_EQ(snapshot->generation, 1u);
    EXPECT_EQ(snapshot->operationID, repo.operationId());
    EXPECT_EQ(session.lastSnapshot(), snapshot);
}

// Trunk's commits outside the working copy's history, after each outside change, are what jj counts,
// whether the read asked jj again or knew the answer from what it had.
TEST(RepoSession, TrunksCountOutsideTheWorkingCopyFollowsEveryMove)
{
    // One session lives through all the steps below, so a count it kept from an earlier read would
    // show as soon as a step makes it wrong.
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main", "@-");
    repo.push("main");
    repo.commit("side", {{"s.txt", "s\n"}});
    repo.createBookmark("side", "@-");
    repo.newChange({"main"});
    RepoSession session(repo.root());
    session.bootstrap();
    const auto jjCount = [&] {
        // Trunk's ancestors, itself included, without those that are also ancestors of the working
        // copy or the working copy itself.
        return repo.jj({"log", "--ignore-working-copy", "--count", "-r", "ancestors(trunk()) ~ ::@"}).trimmed().toLongLong();
    };
    // Each step starts from where the one before it ended, so their order is part of the test.
    // Some leave the count as it was and some change it, also where the working copy's parent
    // stays the same.
    const struct {
        const char* name;
        std::function<void()> change;
        qint64 expected;
    } steps[] = {
        {"reworded on trunk", [&] { repo.describe("wip"); }, 0},
        {"a merge on the working copy", [&] { repo.newChange({"@", "side"}); }, 0},
        {"trunk two ahead",
         [&] {
             // Builds up1 and up2 on the old main and moves main to up2. From there "main--" is
             // the old main, so a working copy on it lacks exactly up1 and up2, which gives 2.
             // Later, standing on up1 leaves only up2, which gives 1.
             repo.newChange({"main"});
             repo.commit("up1", {{"u1.txt", "1\n"}});
             repo.commit("up2", {{"u2.txt", "2\n"}});
             repo.setBookmark("main", "@-");
             repo.push("main");
             repo.newChange({"main--"});
         },
         2},
        {"reworded behind trunk", [&] { repo.describe("again"); }, 2},
        {"amended behind trunk", [&] { repo.writeFile("w.txt", "w\n"); repo.jj({"util", "snapshot"}); }, 2},
        // The same parent as before, but the working copy now is one of trunk's own commits.
        {"editing trunk's ancestor", [&] { repo.jj({"--ignore-immutable", "edit", "main-"}); }, 1},
        {"editing trunk", [&] { repo.jj({"--ignore-immutable", "edit", "main"}); }, 0},
        {"back behind", [&] { repo.newChange({"main--"}); }, 2},
        {"a merge on the working copy and trunk's parent", [&] { repo.newChange({"@", "main-"}); }, 1},
    };
    for (const auto& step : steps) {
        step.change();
        // Asks jj first, to make sure that the step built the history the table claims. Only then
        // does a difference on the next line speak about the session.
        ASSERT_EQ(jjCount(), step.expected) << step.name;
        EXPECT_EQ(session.refreshSnapshot()->upstreamCount, step.expected) << step.name;
    }
}
