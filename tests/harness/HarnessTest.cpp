// The harness itself, end to end against the real jj: these are the fixtures every other test
// builds on, so a broken jj install or harness shows up here first and plainly.
#include "support/FakeGh.h"
#include "support/JJRecorder.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QFileInfo>
#include <QLabel>

#include <gtest/gtest.h>

using namespace kelvo::test;

TEST(Harness, JJIsNewEnough)
{
    // The jj checked is whichever comes first on PATH, the same one the fixtures use.
    const RunResult r = run(realJJPath(), {"--version"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // For output such as "jj 0.39.0", section drops the leading word and the split gives "0",
    // "39", "0". A suffix after the patch number lands in the third part or later, so the two
    // numbers compared below stay clean.
    const QStringList parts = r.out.section(' ', 1).trimmed().split('.');
    ASSERT_GE(parts.size(), 2) << r.out.toStdString();
    // Any major version above 0 passes whatever its minor; below that the minor decides, so 0.38
    // fails and 0.39 passes.
    EXPECT_TRUE(parts[0].toInt() > 0 || parts[1].toInt() >= 39) << r.out.toStdString();
}

TEST(Harness, CommitBookmarkPushAndFetchBack)
{
    TestRepo repo(TestRepo::Remote::Origin);
    const QString change = repo.commit("first", {{"a.txt", "hello\n"}});
    repo.createBookmark("main");
    repo.push("main");

    // The bare remote really has the commit.
    const RunResult remote = run("git", {"--git-dir", repo.remotePath(), "log", "--format=%s", "main"});
    ASSERT_EQ(remote.exitCode, 0) << remote.err.toStdString();
    EXPECT_EQ(remote.out.trimmed(), "first");

    // A second clone pushes on top; fetching brings it back into the first repository.
    TestRepo other;
    other.jj({"git", "remote", "add", "origin", repo.remotePath()});
    other.fetch();
    other.trackBookmark("main");
    // Starting from main@origin makes "second" a child of the commit already on the remote, so the
    // later push moves main forward instead of sideways.
    other.newChange({"main@origin"});
    other.commit("second", {{"b.txt", "more\n"}});
    other.setBookmark("main");
    other.push("main");

    // Until this fetch the first repository knows nothing of the other clone's push, and its
    // main@origin still names "first".
    repo.fetch();
    EXPECT_EQ(repo.log("main@origin", "description.first_line()"), QStringList{"second"});
    // The trailing "-" is jj's parent operator: the parent of the fetched commit must carry the
    // change id recorded at the start, which proves "second" was stacked on it.
    EXPECT_EQ(repo.log("main@origin-", "change_id"), QStringList{change});
}

TEST(Harness, IdentityComesFromTheTestConfig)
{
    TestRepo repo;
    repo.describe("mine");
    // mine() matches commits whose author is the configured user, so the result depends on jj
    // reading the test config both when writing and when querying.
    EXPECT_EQ(repo.log("mine()", "description.first_line()"), QStringList{"mine"});
    EXPECT_EQ(repo.log("@", "author.email()"), QStringList{"test@kelvo.invalid"});
}

TEST(Harness, SecondWorkspaceSharesTheStore)
{
    TestRepo repo;
    repo.commit("base", {{"f", "1\n"}});
    const QString ws = repo.addWorkspace("second", "@-");
    // A file on disk shows that the new workspace was really checked out, not merely registered.
    EXPECT_TRUE(QFileInfo(ws + "/f").exists());
    const QString list = repo.jj({"workspace", "list", "-T", "name ++ \"\\n\""});
    EXPECT_TRUE(list.contains("second")) << list.toStdString();
}

TEST(Harness, RecorderLogsExactArgumentsAndRunsTheRealJJ)
{
    TestRepo repo;
    // Created after the repository, so that jj runs made while setting the repository up stay out
    // of the log and exactly one call is counted below.
    JJRecorder recorder;
    const RunResult r = run("jj", {"log", "--no-graph", "-r", "@", "-T", "change_id"}, repo.root());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A full jj change id has 32 letters; trimming removes any line end around it.
    EXPECT_EQ(r.out.trimmed().size(), 32);
    const auto calls = recorder.invocations();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (QStringList{"log", "--no-graph", "-r", "@", "-T", "change_id"}));
    EXPECT_EQ(calls[0].workingDirectory, repo.root());
}

TEST(Harness, FakeGhAnswersFromItsFixtureAndRecords)
{
    FakeGh gh;
    gh.respond({"pr", "list"}, "[{\"number\": 7}]");
    // The call has two arguments more than the fixture's prefix and still matches.
    const RunResult hit = run("gh", {"pr", "list", "--head", "feat"});
    EXPECT_EQ(hit.exitCode, 0);
    EXPECT_EQ(hit.out, "[{\"number\": 7}]");
    const RunResult miss = run("gh", {"auth", "status"});
    EXPECT_EQ(miss.exitCode, 1);
    EXPECT_TRUE(miss.err.contains("no fixture for: auth status"));
    // The unmatched call counts too: recording does not depend on finding a response.
    ASSERT_EQ(gh.invocations().size(), 2u);
    EXPECT_EQ(gh.invocations()[0], (QStringList{"pr", "list", "--head", "feat"}));
}
