/*
 * Checks what JJClient's read calls return and which jj commands they run, against a real jj on
 * repositories built here and against shell scripts in its place where a failure is needed. The
 * JJClientReads tests share one Rich repository, built before the first of them and deleted after
 * the last, so a test must leave its history, bookmarks and operation log as it found them. Rich
 * records change IDs, which tests pass to a client and look up again in the answer with find and
 * remoteRef. A test that counts jj runs works out its expected values before it starts or clears
 * the recorder.
 */
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/records/JJTemplateBuilder.h"
#include "ZUVer/repository/RepoStateRead.h"

#include "GatewayTestSupport.h"
#include "support/JJRecorder.h"
#include "support/TestRepo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvo;
using kelvo::test::JJRecorder;
using kelvo::test::LogCapture;
using kelvo::test::StderrCapture;
using kelvo::test::TestRepo;

namespace {

// One repository with every shape the reads must decode, built once for the suite:
//   main (pushed, then moved on to `trunk2`), `ahead` one commit ahead of ahead@origin,
//   `behind` one commit behind behind@origin, `div` diverged from div@origin, `ut@origin`
//   untracked, a conflicted merge as the working copy, a divergent change `dv`, a second
//   workspace, and the colocated git remote of every bookmark.
struct Rich {
    TestRepo repo{TestRepo::Remote::Origin};
    // These are change IDs, except `second`, the path of the second workspace, and
    // `opBeforeDivergence`, an operation ID. A change ID survives a rewrite of its commit, so
    // commitID() looks up the current commit where a test needs one.
    QString base, x1, x2, y1, y2, z2, z3, u, c1, c2, merge, dv, trunk2, second, opBeforeDivergence;

    // The order of the steps matters. The bookmark branches fork from `main` while it is still on
    // base, and `main` moves on only afterwards, which leaves them behind trunk. The parents of
    // the merge are made last and stand on the new trunk. Each return to `main` with newChange
    // keeps the next commit from stacking on the branch before it.
    Rich()
    {
        base = repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        repo.push("main");
        x1 = repo.commit("x1", {{"x.txt", "1\n"}});
        repo.createBookmark("ahead");
        repo.push("ahead");
        x2 = repo.commit("x2", {{"x.txt", "2\n"}});
        // The push above left ahead@origin on x1, so moving only the local bookmark to x2 puts it
        // one commit ahead.
        repo.setBookmark("ahead");

        repo.newChange({"main"});
        y1 = repo.commit("y1", {{"y.txt", "1\n"}});
        y2 = repo.commit("y2", {{"y.txt", "2\n"}});
        repo.createBookmark("behind");
        repo.push("behind");
        // y2 was pushed, so setting the local bookmark back to y1 leaves it one commit behind its
        // remote.
        repo.setBookmark("behind", y1);

        repo.newChange({"main"});
        // z1 is the common parent: z2 is pushed and z3 stays local, so `div` has one commit on
        // each side that the other lacks.
        const QString z1 = repo.commit("z1", {{"z.txt", "1\n"}});
        z2 = repo.commit("z2", {{"z.txt", "2\n"}});
        repo.createBookmark("div");
        repo.push("div");
        repo.newChange({z1});
        z3 = repo.commit("z3", {{"z.txt", "3\n"}});
        repo.setBookmark("div");

        repo.newChange({"main"});
        u = repo.commit("ut", {{"u.txt", "u\n"}});
        repo.createBookmark("ut");
        repo.push("ut");
        repo.jj({"bookmark", "untrack", "ut", "--remote", "origin"});

        repo.jj({"new", "main", "--no-edit", "--message=dv"});
        // jj ends a stored description with a newline, so an exact match has to include it.
        dv = repo.changeId("description(exact:\"dv\\n\")");
        // Taken while `dv` is still one commit and there is one workspace. The divergence below
        // starts from this operation, and ReadsAtAnEarlierOperation reads the repository as it was
        // here.
        opBeforeDivergence = repo.operationId();
        repo.jj({"describe", "-r", dv, "--message=dv one"});
        // Running at the earlier operation hides the first describe from this one. Both rewrite
        // the same commit, and when jj merges the two operations it keeps both results under one
        // change ID.
        repo.jj({"--at-op", opBeforeDivergence, "describe", "-r", dv, "--message=dv two"});

        // With --no-edit the working copy stays where it is, so the new commit is found by its
        // description instead of through `@`.
        repo.jj({"new", "main", "--no-edit", "--message=trunk2"});
        trunk2 = repo.changeId("description(exact:\"trunk2\\n\")");
        repo.setBookmark("main", trunk2);
        repo.push("main");

        repo.newChange({"main"});
        // c1 and c2 add the same file with different contents on the same parent, so merging them
        // must conflict.
        c1 = repo.commit("c1", {{"c.txt", "left\n"}});
        repo.newChange({"main"});
        c2 = repo.commit("c2", {{"c.txt", "right\n"}});
        merge = repo.newChange({c1, c2}, "merge");
        // This workspace stands on `main`, away from the merge, which gives the tests a working
        // copy without conflicts in the same repository.
        second = repo.addWorkspace("second", "main");
    }

    QString commitID(const QString& change) const { return repo.commitId(change); }
};

// Holds the shared Rich by pointer so that it is built in SetUpTestSuite, when the first test of
// the suite needs it, and not during static initialization. Tests that need other contents make
// their own TestRepo.
class JJClientReads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rich_ = new Rich; }
    static void TearDownTestSuite()
    {
        delete rich_;
        rich_ = nullptr;
    }
    static Rich& rich() { return *rich_; }
    // Returns a new client on the default workspace at each call, so nothing a test sees depends
    // on a client object kept from an earlier one.
    static JJClient client() { return JJClient(rich_->repo.root()); }

private:
    static Rich* rich_;
};

Rich* JJClientReads::rich_ = nullptr;

// Returns the first commit with this change ID, or nullptr. The pointer leads into `commits`, so
// the container must outlive it: keep the log result in a variable. For a divergent change there
// are more matches than the one returned.
template <typename Commits> const JJCommit* find(const Commits& commits, const QString& changeID)
{
    for (const JJCommit& c : commits)
        if (c.changeID == changeID)
            return &c;
    return nullptr;
}

// Needs both name and remote to match, since a bookmark can be present for `origin` and for the
// colocated `git` remote on one commit. Returns nullptr if there is none; the pointer is valid as
// long as `commit` is.
const JJCommitRef* remoteRef(const JJCommit& commit, const QString& name, const QString& remote)
{
    for (const JJCommitRef& r : commit.remoteBookmarks)
        if (r.name == name && r.remote == remote)
            return &r;
    return nullptr;
}

} // namespace

TEST_F(JJClientReads, LogDecodesBookmarksAndRemoteTrackingOfEveryShape)
{
    const std::vector<JJCommit> commits = client().log(JJClient::defaultRevset);
    const JJCommit* x1 = find(commits, rich().x1);
    const JJCommit* x2 = find(commits, rich().x2);
    const JJCommit* y2 = find(commits, rich().y2);
    const JJCommit* z2 = find(commits, rich().z2);
    const JJCommit* u = find(commits, rich().u);
    // The checks below dereference these pointers, so a missing commit has to end the test here.
    ASSERT_TRUE(x1 && x2 && y2 && z2 && u);

    // ahead: the local bookmark moved on, its tracked remote stays behind it.
    ASSERT_EQ(x2->localBookmarks.size(), 1);
    EXPECT_EQ(x2->localBookmarks[0].name, "ahead");
    const JJCommitRef* aheadRemote = remoteRef(*x1, "ahead", "origin");
    ASSERT_TRUE(aheadRemote);
    // The tracking target is where the local bookmark stands, not the remote: ahead@origin is on
    // x1 and its target is x2's commit ID.
    EXPECT_EQ(aheadRemote->trackingTarget, std::optional<QStringList>(QStringList{x2->commitID}));
    // behind and diverged: the remote is where the local bookmark is not.
    EXPECT_EQ(remoteRef(*y2, "behind", "origin")->trackingTarget,
              std::optional<QStringList>(QStringList{rich().commitID(rich().y1)}));
    EXPECT_EQ(remoteRef(*z2, "div", "origin")->trackingTarget,
              std::optional<QStringList>(QStringList{rich().commitID(rich().z3)}));
    // untracked: no tracking target; the colocated git remote is there and filtered from labels.
    const JJCommitRef* untracked = remoteRef(*u, "ut", "origin");
    ASSERT_TRUE(untracked);
    // Either form counts as untracked, a missing target or an empty list.
    EXPECT_FALSE(untracked->trackingTarget.has_value() && !untracked->trackingTarget->isEmpty());
    EXPECT_TRUE(remoteRef(*u, "ut", "git"));
    EXPECT_EQ(u->bookmarkLabels(), QStringList({"ut"}));
    // x1 carries no local `ahead`, so its label names the remote. On `u` the local and the remote
    // bookmark share a commit, and the plain name stands for both.
    EXPECT_EQ(x1->bookmarkLabels(), QStringList({"ahead@origin"}));

    // The conflicted merge is the working copy, with its changed files.
    const JJCommit* merge = find(commits, rich().merge);
    ASSERT_TRUE(merge);
    EXPECT_TRUE(merge->conflict);
    EXPECT_TRUE(merge->workingCopy);
    EXPECT_EQ(merge->parents.size(), 2);

    // The divergent change: two commits, one change ID.
    int dvCommits = 0;
    // Each match adds one. The log has to keep a row per commit and must not fold rows that share
    // a change ID.
    for (const JJCommit& c : commits)
        dvCommits += c.changeID == rich().dv;
    EXPECT_EQ(dvCommits, 2);
}

TEST_F(JJClientReads, FileAndDiffReads)
{
    const JJClient c = client();
    // The default workspace has the conflicted merge as its working copy, and c.txt is the file
    // both parents added.
    EXPECT_EQ(c.conflictedFiles(), QStringList({"c.txt"}));
    const QString diff = c.diff(rich().x2);
    EXPECT_TRUE(diff.startsWith("diff --git a/x.txt b/x.txt\n")) << diff.toStdString();
    // x2 turns the single line "1" of x.txt into "2": one line removed and one added, which is
    // also the M, 1, 1 expected from changedFiles below.
    EXPECT_TRUE(diff.endsWith("-1\n+2\n")) << diff.toStdString();
    // This diff runs from trunk to the working copy, so it takes in c1 and c2 as well as the merge
    // itself.
    EXPECT_TRUE(c.combinedDiff().contains("c.txt"));
    EXPECT_EQ(c.changedFiles(rich().x2), std::vector<ChangedFile>({ChangedFile{"x.txt", "M", 1, 1}}));
    EXPECT_TRUE(c.changedFiles(rich().merge + "-").empty()); // two commits: no single answer
    EXPECT_TRUE(c.log("none()").empty());

    // In a workspace without conflicts jj ends with status 2: no entries and no error block.
    const JJClient second(rich().second);
    StderrCapture capture;
    EXPECT_TRUE(second.conflictedFiles().isEmpty());
    EXPECT_EQ(capture.diagnostics(), QString());
}

// Exit status 2 alone does not mean "no conflicts"; the message has to say so too. Reading any
// status 2, or a killed jj, as an empty list would show a conflicted working copy as resolved.
TEST(JJClientConflictedFiles, OnlyJJsOwnNoConflictsAnswerReadsAsClean)
{
    QTemporaryDir root;
    const JJClient client(root.path());
    struct Case {
        const char* name;
        QByteArray script;
        QString error; // empty: an empty list
    };
    // The expected messages name the command without the global options and without -R and its
    // path, although the real run has them.
    const Case cases[] = {
        {"no conflicts", "echo 'Error: No conflicts found at this revision' >&2; exit 2", ""},
        {"another error with status 2", "echo 'Error: something else' >&2; exit 2",
         "jj resolve --list --ignore-working-copy failed (2): Error: something else"},
        {"killed by SIGINT", "kill -INT $$",
         "jj was killed by signal 2 (Interrupt) while running: jj resolve --list --ignore-working-copy"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each case runs with its own script.
        kelvo::test::ScriptedJJ fake(c.script);
        StderrCapture capture;
        // Both outcomes are checked. Without an exception the case must expect no error; with one,
        // the message must equal the expected text, so an error in the first case fails against
        // its empty string.
        try {
            EXPECT_TRUE(client.conflictedFiles().isEmpty()) << c.name;
            EXPECT_TRUE(c.error.isEmpty()) << c.name << ": no error";
        } catch (const JJError& e) {
            EXPECT_EQ(e.message().trimmed(), c.error) << c.name;
        }
    }
}

TEST_F(JJClientReads, DiffOfNonUtf8FileIsDecodedLossily)
{
    TestRepo repo;
    // The byte e9 is é in Latin-1 but not valid UTF-8 before a newline. It must come out as
    // U+FFFD, and the other file in the same diff must still be readable.
    repo.commit("latin1", {{"latin1.txt", "caf\xe9\n"}, {"plain.txt", "ok\n"}});
    const QString diff = JJClient(repo.root()).diff(repo.changeId("@-"));
    EXPECT_TRUE(diff.contains("+ok\n"));
    EXPECT_TRUE(diff.contains(QString("caf") + QChar(0xfffd)));
}

TEST_F(JJClientReads, AShownDiffLeavesOutOnlyTheChangesOfAFileTooLongToShow)
{
    TestRepo repo;
    // Each line has 26 fixed bytes and the digits of its number, in all 520,000 + 88,890 = 608,890
    // bytes. That is more than nine times the 65,536 passed to shownDiff below.
    QByteArray big;
    for (int i = 0; i < 20'000; ++i) // under jj's limit for new files
        big += "line " + QByteArray::number(i) + " of a generated file\n";
    repo.commit("big and small", {{"big.txt", big}, {"small.txt", "small\n"}});
    const JJClient client(repo.root());
    const QString whole = client.diff(repo.changeId("@-"));
    const QString shown = client.shownDiff(repo.changeId("@-"), 64 * 1024);
    // Every added line gets a "+", so the full diff must be longer than the file. This makes sure
    // that diff() itself has cut nothing before the two are compared.
    ASSERT_GT(whole.size(), big.size());
    // The small file whole, the big one by its header and the length of its changes.
    EXPECT_LT(shown.size(), 1024);
    EXPECT_TRUE(shown.contains("diff --git a/small.txt b/small.txt\nnew file mode 100644\n"));
    EXPECT_TRUE(shown.contains("+small\n"));
    const qsizetype bigAt = shown.indexOf("diff --git a/big.txt b/big.txt\n");
    ASSERT_GE(bigAt, 0) << shown.toStdString();
    // Measures the omitted part in the full diff: from the first "@@" after the header of big.txt
    // to the next file's header, or to the end if no file follows. With 608,890 bytes of text and
    // 20,000 plus signs this is a little over 628,890. The text is ASCII, so QString positions
    // equal byte counts.
    const qsizetype hunkAt = whole.indexOf("@@", whole.indexOf("diff --git a/big.txt"));
    const qsizetype nextFile = whole.indexOf("diff --git", hunkAt);
    const qsizetype hunkBytes = (nextFile < 0 ? whole.size() : nextFile) - hunkAt;
    // The marker goes directly after the "diff --git" line and before the mode line, so the rest
    // of the file's header is still there to read.
    EXPECT_TRUE(shown.mid(bigAt).contains(QStringLiteral("b/big.txt\nkelvo-omitted-bytes: %1\nnew file mode").arg(hunkBytes)))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains("+line 0 of"));
    // Under the limit, the shown diff is the diff.
    EXPECT_EQ(client.shownDiff(repo.changeId("@-"), whole.size()), whole);
}

// The line of history here is x2, x1, base, root. base is also an ancestor of trunk, which makes
// it the fork point of the branch.
TEST_F(JJClientReads, HistoryQueries)
{
    const JJClient c = client();
    const QString x2 = rich().x2;
    // The tip is not part of its ancestors. A limit of 2 and a skip of 0 take three generations,
    // x2, x1 and base, and remove the first. Skipping one in the last call passes over x1 and
    // leaves base.
    const std::vector<JJCommit> page = c.loadAncestors(x2, 2, 0);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].changeID, rich().x1);
    EXPECT_EQ(page[1].changeID, rich().base);
    EXPECT_TRUE(c.loadAncestors(x2, 0, 0).empty());
    EXPECT_EQ(c.loadAncestors(x2, 1, 1)[0].changeID, rich().base);

    const std::vector<JJCommit> history = c.loadBranchHistory(x2);
    ASSERT_EQ(history.size(), 2u); // x1 and the fork point, not the tip
    EXPECT_EQ(history[0].changeID, rich().x1);
    EXPECT_EQ(history[1].changeID, rich().base);
    // The second argument takes out commits the caller names: without x1 only the fork point
    // remains.
    EXPECT_EQ(c.loadBranchHistory(x2, {rich().x1}).size(), 1u);

    // Each name comes once, even where the local bookmark and its remote stand on different
    // commits.
    EXPECT_EQ(c.bookmarkNames("all()"), (std::set<QString>{"ahead", "behind", "div", "main", "ut"}));
    EXPECT_EQ(c.ancestorCount(x2), 3); // x1, base, root
    // Counts the commits of trunk that the working copy does not have. The merge and the second
    // workspace both build on the current `main`, so neither lacks one.
    EXPECT_EQ(c.upstreamCommitCount(), 0);
    EXPECT_EQ(JJClient(rich().second).upstreamCommitCount(), 0);
    EXPECT_EQ(c.resolveCommitID(x2), rich().commitID(x2));
    EXPECT_TRUE(c.isRevMutable(x2));
    // base is in trunk's history, which jj treats as immutable. An unknown revision must throw, as
    // a plain false would read as "exists but immutable".
    EXPECT_FALSE(c.isRevMutable(rich().base));
    EXPECT_THROW(c.isRevMutable("nosuchbookmark"), JJError);
}

// A divergent change ID makes the first query fail. The client then reports that one failure and
// asks again for the latest commit with this change ID, so two runs are expected.
TEST_F(JJClientReads, DivergentChangeResolvesToItsNewestCommitAfterOneErrorBlock)
{
    // Asked through the test repository before the recorder starts, so this run is not counted
    // below.
    const QString newest = rich().repo.log("latest(change_id(" + rich().dv + "))", "commit_id").value(0);
    JJRecorder recorder;
    StderrCapture capture;
    const QString resolved = client().resolveCommitID(rich().dv);
    const QString written = capture.diagnostics();
    EXPECT_EQ(resolved, newest);
    EXPECT_TRUE(written.startsWith("[jj:error] log --no-graph --ignore-working-copy -r " + rich().dv
                                   + " -T self.commit_id() ++ \"\\n\" exit=1\n"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("is divergent"));
    const auto runs = recorder.argumentLists();
    ASSERT_EQ(runs.size(), 2u);
    // Drops the global options, then "-R" and the repository path, which are the two extra
    // entries.
    EXPECT_EQ(runs[1].mid(JJClient::globalOptions().size() + 2), QStringList({"log", "--no-graph", "--ignore-working-copy", "-r",
                                           "latest(change_id(" + rich().dv + "))", "-T", "self.commit_id()"}));
}

TEST_F(JJClientReads, ReadsAtAnEarlierOperation)
{
    const JJClient c = client();
    // At the current operation `dv` has two commits. At the earlier one it has a single commit,
    // still with its first description.
    const std::vector<JJCommit> then = c.log(rich().dv, "then", rich().opBeforeDivergence);
    ASSERT_EQ(then.size(), 1u);
    EXPECT_EQ(then[0].description, "dv\n");
    EXPECT_EQ(c.workspaces(rich().opBeforeDivergence).size(), 1u); // before the second workspace
    try {
        c.log("all()", "bad", "ffffffffffff");
        FAIL() << "no error";
    } catch (const JJError& e) {
        ASSERT_TRUE(e.is<JJError::CommandFailed>());
        // The first seven entries are log, --no-graph, --ignore-working-copy, -T, the template, -r
        // and the revset, so the operation arguments start at index 7.
        EXPECT_EQ(e.as<JJError::CommandFailed>()->command.mid(7), QStringList({"--at-operation", "ffffffffffff"}));
    }
}

TEST_F(JJClientReads, OperationLogReads)
{
    const JJClient c = client();
    const QString current = c.currentOperationID();
    EXPECT_EQ(current, rich().repo.operationId());
    // The newest operation comes first, so the first entry is the current one.
    const std::vector<JJOp> ops = c.opLog(2);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].opID, current);
    EXPECT_FALSE(ops[0].description.isEmpty());
    EXPECT_NE(ops[1].opID, current);
    EXPECT_EQ(c.currentOperationID(), current); // reading creates no operation
}

TEST_F(JJClientReads, StateQueriesAndWorkspaceSelection)
{
    const JJClient c = client();
    EXPECT_EQ(c.trunkCommitID(), rich().commitID(rich().trunk2));
    const std::vector<JJWorkspace> ws = c.workspaces();
    ASSERT_EQ(ws.size(), 2u);
    EXPECT_EQ(ws[0].name, "default");
    EXPECT_EQ(ws[1].name, "second");
    EXPECT_EQ(ws[0].commitID, rich().commitID(rich().merge));

    // A commit is behind if it descends from a branch that left trunk's history before its newest
    // commit. x1 is a child of base, which trunk2 has since followed, so x1 and x2 count. c1 and
    // c2 are children of trunk2 itself, so the merge does not.
    const std::set<QString> behind = c.behindTrunkCommitIDs(JJClient::defaultRevset);
    EXPECT_TRUE(behind.count(rich().commitID(rich().x2)));
    EXPECT_FALSE(behind.count(rich().commitID(rich().merge))); // stands on the current trunk
    EXPECT_TRUE(c.mineChangeIDs(JJClient::defaultRevset).contains(rich().x2));
    EXPECT_TRUE(c.findAllApexChangeIDs().isEmpty());
    EXPECT_EQ(c.findApexChangeID(), std::nullopt);

    const JJClient::RepoStateInputs inputs = c.readRepoStateInputs(JJClient::defaultRevset);
    EXPECT_EQ(inputs.selectedWorkspaceName, std::optional<QString>("default"));
    EXPECT_EQ(inputs.trunkCommitID, c.trunkCommitID());
    EXPECT_EQ(inputs.workspaces.size(), 2u);
    EXPECT_TRUE(find(inputs.commits, rich().x2));

    // The second workspace opened through a symbolic link and a ".." segment.
    QTemporaryDir links;
    // The path opened differs as text from the workspace root that jj lists, so the selection
    // works only if both are resolved to the same directory first. `sub` must exist for ".." to
    // lead back through it.
    QFile::link(rich().second, links.path() + "/ws");
    QDir().mkpath(rich().second + "/sub");
    const JJClient viaLink(links.path() + "/ws/sub/..");
    EXPECT_EQ(viaLink.readRepoStateInputs(JJClient::defaultRevset).selectedWorkspaceName,
              std::optional<QString>("second"));
}

TEST_F(JJClientReads, RepoStateReadsParentsOutsideTheLogOnce)
{
    JJRecorder recorder;
    LogCapture log;
    const JJClient::RepoStateInputs inputs = client().readRepoStateInputs(rich().x2);
    ASSERT_EQ(inputs.commits.size(), 2u);
    // The revset names x2 alone; its parent x1 is added after the commits of the log.
    EXPECT_EQ(inputs.commits[1].changeID, rich().x1);
    // The log, the log of its outside parents (asked beside it by a revset) and the workspace
    // list; trunk (moved on to trunk2) is in neither log, so it is asked on its own.
    EXPECT_EQ(recorder.argumentLists().size(), 4u);
    EXPECT_EQ(log.linesContaining("START").filter("| repoState/parentsOfLog").size(), 1);
    EXPECT_EQ(log.linesContaining("START").filter("| repoState/compositionInputs").size(), 0);
    EXPECT_EQ(log.linesContaining("START").filter("| trunkCommitID").size(), 1);

    // A second read of a revset without parents outside it asks for none.
    client().readRepoStateInputs("::" + rich().x2);
    // Drops the runs of the first read. The three that remain are the log, the workspace list and
    // trunk, which is asked on its own because trunk2 is not an ancestor of x2. The two reads use
    // separate client objects.
    recorder.clear();
    client().readRepoStateInputs("::" + rich().x2);
    EXPECT_EQ(recorder.argumentLists().size(), 3u);
}

TEST_F(JJClientReads, RepoStateFailsOnWorkspacesAndDegradesTrunk)
{
    // A stand-in jj that fails every query but the commit logs (and the workspace list when
    // KELVO_WS_OK is set). The user's changes and the work behind trunk come with the log.
    const QString x2Commit = rich().commitID(rich().x2);
    QTemporaryDir dir;
    QFile script(dir.path() + "/jj");
    script.open(QIODevice::WriteOnly);
    // Looks through the arguments for a template naming commit_id, change_id and parents in that
    // order, which the commit logs have, and hands those to the real jj by its full path. The
    // trunk query asks for commit_id alone, so it falls through to the failure at the end.
    script.write("#!/bin/sh\n"
                 "for a in \"$@\"; do case \"$a\" in\n"
                 "  *commit_id*change_id*parents*) exec " + kelvo::test::realJJPath().toUtf8() + " \"$@\";;\n"
                 "  workspace) [ -n \"$KELVO_WS_OK\" ] && exec " + kelvo::test::realJJPath().toUtf8() + " \"$@\";;\n"
                 "esac; done\necho failing >&2; exit 1\n");
    // The script must be closed before it runs: closing writes out buffered text, and Linux
    // refuses to execute a file that is open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    kelvo::test::PathPrepend path(dir.path());
    StderrCapture capture;
    try {
        client().readRepoStateInputs(rich().x2);
        ADD_FAILURE() << "no error";
    } catch (const JJError& e) {
        ASSERT_TRUE(e.is<JJError::CommandFailed>());
        EXPECT_EQ(e.as<JJError::CommandFailed>()->command.mid(0, 2), QStringList({"workspace", "list"}));
    }
    // The script inherits this variable from the test process. It is unset after the read so that
    // later tests in the process do not see it.
    qputenv("KELVO_WS_OK", "1");
    const JJClient::RepoStateInputs inputs = client().readRepoStateInputs(rich().x2);
    qunsetenv("KELVO_WS_OK");
    // x1 also comes with the read as an outside parent, but these two sets cover only the commits
    // of the requested revset.
    EXPECT_EQ(inputs.mineChangeIDs, std::set<QString>{rich().x2});
    EXPECT_EQ(inputs.behindTrunkCommitIDs, std::set<QString>{x2Commit});
    // A failed trunk query leaves the value empty and the read goes on, whereas a failed workspace
    // list ends it with the error above.
    EXPECT_EQ(inputs.trunkCommitID, std::nullopt);
    EXPECT_EQ(inputs.workspaces.size(), 2u);
}

// Pins the full command line, working directory and log label of each read. A changed revset or
// template shows up here even if the shared repository happens to give the same answer.
TEST_F(JJClientReads, ExactArgumentsAndReasonLabels)
{
    const JJClient c = client();
    const QString x2 = rich().x2;
    const QString op = rich().opBeforeDivergence;
    // A backslash and an n, two characters: jj's template language turns them into the newline,
    // not C++.
    const QString nl = "\\n";
    struct Case {
        const char* name;
        std::function<void()> call;
        QStringList args;
        QString reason;
    };
    const QStringList diffConfig = JJClient::pinnedDiffConfig;
    // The caller's revset goes in parentheses, so an operator inside it, such as "|", cannot
    // regroup the query around it. loadAncestors with limit 30 and skip 0 asks for 31 generations
    // and takes off 1, the tip. The two exclusions given to loadBranchHistory are joined into
    // (root()|none()).
    const std::vector<Case> cases = {
        {"trunkCommitID", [&] { c.trunkCommitID(); },
         {"log", "--no-graph", "--ignore-working-copy", "-r", "trunk()", "-T", "self.commit_id()"}, "trunkCommitID"},
        {"workspaces", [&] { c.workspaces(op); },
         {"workspace", "list", "--ignore-working-copy", "-T", JJClient::workspaceTemplate, "--at-operation", op},
         "workspaces"},
        {"behindTrunkCommitIDs", [&] { c.behindTrunkCommitIDs("all()"); },
         {"log", "--no-graph", "--ignore-working-copy", "-r",
          "mutable() & descendants(mutable() & (children(::trunk() ~ trunk()) ~ ::trunk())) & (all())", "-T",
          "self.commit_id() ++ \"" + nl + "\""},
         "behindTrunkCommitIDs"},
        {"mineChangeIDs", [&] { c.mineChangeIDs("all()"); },
         {"log", "--no-graph", "--ignore-working-copy", "-r", "mine() & (all())", "-T", "self.change_id() ++ \"" + nl + "\""},
         "mineChangeIDs"},
        {"findAllApexChangeIDs", [&] { c.findAllApexChangeIDs(); },
         {"log", "--no-graph", "--ignore-working-copy", "-r",
          "mutable() & description(substring:\"wip: Kelvo apex commit\")", "-T",
          "self.change_id() ++ \"\\t\" ++ self.committer().timestamp() ++ \"" + nl + "\""},
         "findAllApexChangeIDs"},
        {"diff", [&] { c.diff(x2); },
         QStringList{"diff", "--git"} + diffConfig + QStringList{"--ignore-working-copy", "-r", x2}, "diff rev=" + x2},
        {"combinedDiff", [&] { c.combinedDiff(); },
         QStringList{"diff", "--git"} + diffConfig + QStringList{"--ignore-working-copy", "-r", "trunk()..@"},
         "combinedDiff"},
        {"changedFiles", [&] { c.changedFiles(x2); },
         {"log", "--no-graph", "--ignore-working-copy", "-T", JJTemplateBuilder::changedFilesTemplate, "-r", x2},
         "changedFiles rev=" + x2},
        {"log", [&] { c.log(x2, "because", op); },
         {"log", "--no-graph", "--ignore-working-copy", "-T", JJTemplateBuilder::commitTemplate, "-r", x2,
          "--at-operation", op},
         "because"},
        {"loadAncestors", [&] { c.loadAncestors(x2, 30, 0); },
         {"log", "--no-graph", "--ignore-working-copy", "-T", JJTemplateBuilder::commitTemplate, "-r",
          "ancestors(" + x2 + ", 31) ~ ancestors(" + x2 + ", 1)"},
         "loadAncestors tip=" + x2 + " limit=30 skip=0"},
        {"loadBranchHistory", [&] { c.loadBranchHistory(x2, {"root()", "none()"}); },
         {"log", "--no-graph", "--ignore-working-copy", "-T", JJTemplateBuilder::commitTemplate, "-r",
          "(((::" + x2 + ") ~ ::trunk()) | latest(heads(::trunk() & ::" + x2 + "))) ~ " + x2 + " ~ (root()|none())"},
         "loadBranchHistory tip=" + x2},
        {"bookmarkNames", [&] { c.bookmarkNames("all()"); },
         {"log", "--ignore-working-copy", "--no-graph", "-r",
          "(all()) & (bookmarks() | remote_bookmarks()) | bookmarks()", "-T",
          "local_bookmarks.map(|b| json(b.name()) ++ \",0" + nl + "\").join(\"\") ++ "
          "if(self.contained_in(\"(all()) & (bookmarks() | remote_bookmarks())\"), "
          "local_bookmarks.map(|b| json(b.name()) ++ \"" + nl + "\").join(\"\") ++ "
          "remote_bookmarks.filter(|b| b.remote() != \"git\")"
          ".map(|b| json(b.name()) ++ \",\" ++ json(b.remote()) ++ \"" + nl + "\").join(\"\"))"},
         "bookmarkNames revset=all()"},
        {"ancestorCount", [&] { c.ancestorCount(x2); },
         {"log", "--ignore-working-copy", "--count", "-r", "ancestors(" + x2 + ") ~ " + x2}, "ancestorCount tip=" + x2},
        {"upstreamCommitCount", [&] { c.upstreamCommitCount(); },
         {"log", "--ignore-working-copy", "--count", "-r", "ancestors(trunk()) ~ ::@"}, "upstreamCommitCount"},
        {"resolveCommitID", [&] { c.resolveCommitID(x2); },
         {"log", "--no-graph", "--ignore-working-copy", "-r", x2, "-T", "self.commit_id() ++ \"" + nl + "\""},
         "resolveCommitID rev=" + x2},
        {"isRevMutable", [&] { c.isRevMutable(x2); },
         {"log", "--no-graph", "--ignore-working-copy", "-r", "mutable() & (" + x2 + ")", "-T",
          "self.change_id() ++ \"" + nl + "\""},
         "isRevMutable rev=" + x2},
        {"currentOperationID", [&] { c.currentOperationID(); },
         {"op", "log", "--ignore-working-copy", "--no-graph", "--limit", "1", "-T", "self.id()"}, "currentOperationID"},
        {"opLog", [&] { c.opLog(3); },
         {"op", "log", "--no-graph", "--ignore-working-copy", "--limit", "3", "-T", JJTemplateBuilder::opTemplate},
         "opLog limit=3"},
    };
    JJRecorder recorder;
    const QString prefix = "[jj-exec] START " + QFileInfo(rich().repo.root()).fileName() + " | ";
    for (const Case& k : cases) {
        recorder.clear();
        // A new capture for each case, so the comparison with a single START line also shows that
        // nothing else was logged as started.
        LogCapture log;
        k.call();
        const auto runs = recorder.invocations();
        ASSERT_EQ(runs.size(), 1u) << k.name;
        EXPECT_EQ(runs[0].args, JJClient::globalOptions() + QStringList({"-R", rich().repo.root()}) + k.args)
            << k.name;
        EXPECT_EQ(runs[0].workingDirectory, rich().repo.root()) << k.name;
        EXPECT_EQ(log.linesContaining("START"), QStringList({prefix + k.reason})) << k.name;
    }
    // Conflicted files: the listing, then (as there is a conflict) the exact paths.
    recorder.clear();
    c.conflictedFiles();
    EXPECT_EQ(recorder.argumentLists(),
              std::vector<QStringList>(
                  {JJClient::globalOptions() + QStringList{"-R", rich().repo.root(), "resolve", "--list", "--ignore-working-copy"},
                   JJClient::globalOptions() + QStringList{"-R", rich().repo.root(), "file", "list", "--ignore-working-copy", "-T",
                    "if(self.conflict(), json(self.path()) ++ \"" + nl + "\")"}}));
    recorder.clear();
    // Asking for the version needs no repository, so there is no -R.
    c.version();
    EXPECT_EQ(recorder.argumentLists(), std::vector<QStringList>({JJClient::globalOptions() + QStringList{"version"}}));
}

TEST(JJClientParsing, WorkspaceLinesWithRenderErrorsAndLineLists)
{
    // jj puts a failed template value into the line as <Error: ...>, which is not JSON. For the
    // root this is accepted and gives no value; the blank line after the entry is skipped.
    const auto ws = JJClient::parseWorkspaceList(
        "{\"name\":\"a\",\"root\":<Error: No root>,\"commit_id\":\"c\",\"change_id\":\"k\"}\n\n");
    ASSERT_EQ(ws.size(), 1u);
    EXPECT_EQ(ws[0].root, std::nullopt);
    try {
        // A workspace without a readable name cannot be used, so the same marker here is an error,
        // and its context quotes the whole line.
        JJClient::parseWorkspaceList("{\"name\":<Error: x>}\n");
        FAIL() << "no error";
    } catch (const JJError& e) {
        EXPECT_EQ(e.as<JJError::ParseError>()->context, "workspaces line={\"name\":<Error: x>}");
    }
}

TEST_F(JJClientReads, RepoStateBuildsTheBookmarkGraphFromTheParallelReads)
{
    const RepoState state = readRepoState(client(), JJClient::defaultRevset, std::nullopt, {});
    EXPECT_EQ(state.selectedWorkspaceName, std::optional<QString>("default"));
    EXPECT_EQ(state.workspaces.size(), 2u);
    // at() throws for a missing name, so the test stops here first if one is absent.
    ASSERT_TRUE(state.bookmarks.count("ahead") && state.bookmarks.count("behind") && state.bookmarks.count("div"));
    // The counts follow from the branches: x2 is only local, y2 only on the remote, and for `div`
    // z3 is only local while z2 is only on the remote. Their common parents are not counted.
    EXPECT_EQ(state.bookmarks.at("ahead").remoteSyncState, RemoteSyncState(RemoteSyncState::Ahead{"origin", 1}));
    EXPECT_EQ(state.bookmarks.at("behind").remoteSyncState, RemoteSyncState(RemoteSyncState::Behind{"origin", 1}));
    EXPECT_EQ(state.bookmarks.at("div").remoteSyncState, RemoteSyncState(RemoteSyncState::Diverged{"origin", 1, 1}));
    EXPECT_TRUE(state.behindTrunkCommitIDs.count(rich().commitID(rich().x2)));
    ASSERT_TRUE(state.workingCopy.has_value());
}

TEST(JJClientParsing, ApexChangeIDsNewestFirstByInstant)
{
    // A line without a tab is dropped. b and c have the same time and keep their input order,
    // ahead of the older a.
    EXPECT_EQ(JJClient::apexChangeIDsNewestFirst("a\t2024-01-01 10:00:00\nb\t2024-03-01 09:00:00\n"
                                                 "nolinetab\nc\t2024-03-01 09:00:00\n"),
              QStringList({"b", "c", "a"}));
    // 09:00 at +05:00 is earlier than 06:00 at +00:00, although its text sorts later.
    EXPECT_EQ(JJClient::apexChangeIDsNewestFirst("east\t2024-03-01 09:00:00.000 +05:00\n"
                                                 "west\t2024-03-01 06:00:00.000 +00:00\n"),
              QStringList({"west", "east"}));
    EXPECT_TRUE(JJClient::apexChangeIDsNewestFirst("").isEmpty());
}

TEST(JJClientApex, FindsMutableApexCommitsNewestFirst)
{
    TestRepo repo;
    const auto at = [&](const char* when, const QString& message) {
        // Sets the commit time for this one command and clears it again, so that other commands
        // use the real clock.
        qputenv("JJ_TIMESTAMP", when);
        repo.jj({"new", "root()", "--no-edit", "--message=" + message});
        qunsetenv("JJ_TIMESTAMP");
        return repo.changeId("description(exact:\"" + message + "\\n\")");
    };
    // In UTC the three commits are at 04:00, 06:00 and 07:00. Newest first, the one that merely
    // mentions the text leads, west is at index 1 and east is last, although east has the latest
    // hour as written.
    const QString east = at("2024-03-01T09:00:00+05:00", "wip: Kelvo apex commit");
    const QString west = at("2024-03-01T06:00:00+00:00", "wip: Kelvo apex commit\n\nsecond");
    at("2024-03-01T07:00:00+00:00", "mentions wip: Kelvo apex commit too");
    const JJClient client(repo.root());
    const QStringList all = client.findAllApexChangeIDs();
    ASSERT_EQ(all.size(), 3); // a substring match, as the search is
    EXPECT_EQ(all.last(), east);
    EXPECT_EQ(all.indexOf(west), 1);
}

TEST(JJClientParsing, RefusesArgumentsWithNul)
{
    const JJInvocation client("/nonexistent");
    try {
        // A process argument ends at its first NUL, so jj would get "x" instead of the revision
        // asked for. The path does not exist, and the expected error type shows that the refusal
        // is about the argument and not about a failed run.
        client.run({"log", "-r", QString("x") + QChar(0) + "y"}, "t");
        FAIL() << "no error";
    } catch (const JJError& e) {
        EXPECT_TRUE(e.is<JJError::UnsafeOperation>());
    }
}
