// Operation restore, fetch and push against the real jj and a local bare remote.
#include "MutationTestSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"

#include <QMutex>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString reviewRefused = "Repository or working copy changed since the operation log was reviewed. Refresh and "
                              "confirm recovery again.";

// base (main, pushed: trunk) <- one, the working copy on one.
struct RemoteRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    JJClient client{repo.root()};

    RemoteRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("one", {{"one.txt", "1\n"}});
    }
    // The first line of the commit that a branch of the bare remote points at, or the error.
    QString remoteSubject(const QString& branch) const
    {
        const RunResult r = run("git", {"--git-dir", repo.remotePath(), "log", "-1", "--format=%s", "refs/heads/" + branch});
        return r.exitCode == 0 ? r.out.trimmed() : "(missing)";
    }
};

} // namespace

TEST(OpRestore, RestoresWhenNothingChangedSinceTheReview)
{
    RemoteRepo f;
    const QString earlier = f.repo.operationId();
    f.repo.describe("changed later", "@-");
    const QString reviewed = f.repo.operationId();
    RunRecorder runs;
    f.client.opRestore(earlier, reviewed);
    EXPECT_EQ(f.repo.log("@-", "description.first_line()"), QStringList{"one"});
    // One recording first; the restore itself leaves the disk to the carry's one update.
    EXPECT_EQ(runs.reasons().mid(0, 5), (QStringList{"opRestore/snapshot", "operationHistory limit=1000", "workspaces",
                                                     "opRestore/typed workspace=default", "opRestore op=" + earlier}));
    EXPECT_EQ(runs.runs().front().args, (QStringList{"util", "snapshot"}));
    EXPECT_EQ(runs.runs().at(4).args, (QStringList{"op", "restore", "--ignore-working-copy", earlier}));
    // Nothing after the first recording records the disk again, but the one update.
    const std::vector<JJRun> all = runs.runs();
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_TRUE(all[i].args.contains("--ignore-working-copy") || all[i].reason.endsWith("/update"))
            << all[i].reason.toStdString();
    }
    EXPECT_EQ(f.repo.jj({"workspace", "update-stale"}).trimmed(), "");
    EXPECT_EQ(f.repo.log("divergent()", "change_id"), QStringList{});
}

// Restoring an operation from before the user's edits keeps them: the typed file stays on disk as
// a change of the restored working copy, whose description is the restored one.
TEST(OpRestore, KeepsTheWorkingCopysEditsOnDisk)
{
    RemoteRepo f;
    f.repo.describe("wip before", "@");
    const QString earlier = f.repo.operationId();
    f.repo.describe("changed later", "@-");
    f.repo.describe("wip later", "@");
    // Recorded (a terminal's `jj st`, or an earlier refused restore) and reviewed since.
    f.repo.writeFile("typed.txt", "typed\n");
    f.repo.jj({"util", "snapshot"});
    f.client.opRestore(earlier, f.repo.operationId());
    EXPECT_EQ(f.repo.readFile("typed.txt"), "typed\n");
    EXPECT_EQ(f.repo.log("@-", "description.first_line()"), QStringList{"one"});
    EXPECT_EQ(f.repo.log("@", "description.first_line()"), QStringList{"wip before"});
    EXPECT_EQ(f.repo.log("@", "diff.files().map(|e| e.path()).join(\",\")"), QStringList{"typed.txt"});
    EXPECT_EQ(f.repo.log("divergent()", "change_id"), QStringList{});
}

// Refused only for a change someone made after the review; an edit typed before it, which the
// restore's own recording takes in, is carried instead.
TEST(OpRestore, RefusesWhenTheRepositoryMovedButNotForItsOwnRecording)
{
    struct Case {
        const char* name;
        bool pendingEdit; // an edit jj records only with the restore's own snapshot
    };
    for (const Case c : {Case{"another operation since the review", false}, Case{"an unrecorded edit", true}}) {
        SCOPED_TRACE(c.name);
        RemoteRepo f;
        const QString earlier = f.repo.operationId();
        f.repo.describe("changed later", "@-");
        QString reviewed = f.repo.operationId();
        if (c.pendingEdit)
            f.repo.writeFile("edit.txt", "edit\n");
        else
            f.repo.describe("changed again", "@-");
        const QString before = f.repo.operationId();
        RunRecorder runs;
        if (c.pendingEdit) {
            EXPECT_EQ(unsafeMessage([&] { f.client.opRestore(earlier, reviewed); }), "no error");
            EXPECT_EQ(f.repo.log("@-", "description.first_line()"), QStringList{"one"});
            EXPECT_EQ(f.repo.readFile("edit.txt"), "edit\n");
            continue;
        }
        EXPECT_EQ(unsafeMessage([&] { f.client.opRestore(earlier, reviewed); }), reviewRefused);
        EXPECT_EQ(runs.reasons(), (QStringList{"opRestore/snapshot", "operationHistory limit=1000"}));
        EXPECT_EQ(f.repo.operationId(), before);
        EXPECT_NE(f.repo.log("@-", "description.first_line()"), QStringList{"one"});
    }
}

TEST(OpRestore, CancellationStopsBeforeTheSnapshotOrBeforeTheRestore)
{
    RemoteRepo f;
    const QString earlier = f.repo.operationId();
    f.repo.describe("changed later", "@-");
    const QString reviewed = f.repo.operationId();

    std::stop_source cancelled;
    cancelled.request_stop();
    RunRecorder runs;
    EXPECT_THROW(f.client.opRestore(earlier, reviewed, cancelled.get_token()), CancellationError);
    EXPECT_TRUE(runs.runs().empty());

    std::stop_source meanwhile;
    runs.onStart([&](const QString& reason) {
        if (reason == "operationHistory limit=1000")
            meanwhile.request_stop();
    });
    EXPECT_THROW(f.client.opRestore(earlier, reviewed, meanwhile.get_token()), CancellationError);
    runs.onStart({});
    EXPECT_EQ(runs.reasons(), (QStringList{"opRestore/snapshot", "operationHistory limit=1000"}));
    EXPECT_EQ(f.repo.operationId(), reviewed);
}

TEST(OpRestore, AnOperationIDThatIsNotOneIsRefused)
{
    RemoteRepo f;
    RunRecorder runs;
    EXPECT_EQ(unsafeMessage([&] { f.client.opRestore("--help", f.repo.operationId()); }),
              "The operation to restore is not a jj operation ID. Refresh the operation log and try again.");
    EXPECT_TRUE(runs.runs().empty());
}

TEST(GitFetch, FetchesFromTheDefaultOrTheNamedRemoteAndReportsProgressLines)
{
    RemoteRepo f;
    TestRepo other;
    other.jj({"git", "remote", "add", "origin", f.repo.remotePath()});
    other.fetch();
    other.newChange({"main@origin"});
    other.commit("news", {{"news.txt", "news\n"}});
    other.createBookmark("news");
    other.push("news");

    RunRecorder runs;
    QMutex mutex;
    QStringList lines;
    f.client.gitFetch(std::nullopt, [&](const QString& line) {
        QMutexLocker lock(&mutex);
        lines << line;
    });
    EXPECT_EQ(f.repo.log("news@origin", "description.first_line()"), QStringList{"news"});
    EXPECT_FALSE(lines.filter("news@origin").isEmpty()) << lines.join("\n").toStdString();
    f.client.gitFetch(QString("origin"));
    EXPECT_EQ(runs.runs(), (std::vector<JJRun>{{{"git", "fetch"}, "gitFetch remote=default"},
                                               {{"git", "fetch", "--remote", "exact:\"origin\""}, "gitFetch remote=origin"}}));
}

TEST(GitPush, PushesANewBookmarkToTheDefaultOrTheNamedRemote)
{
    for (const QString& name : {QString("-lead"), QString("feat\"q")}) {
        SCOPED_TRACE(name.toStdString());
        RemoteRepo f;
        f.repo.createBookmark(name, "@-");
        f.repo.createBookmark("other", "@-");
        RunRecorder runs;
        f.client.gitPush(name, std::nullopt);
        EXPECT_EQ(f.remoteSubject(name), "one");
        EXPECT_EQ(f.remoteSubject("other"), "(missing)");
        EXPECT_EQ(runs.runs().back(), (JJRun{{"git", "push", "--bookmark", "exact:" + Revset::quoteLiteral(name)},
                                             "gitPush bookmark=" + name + " remote=default"}));
        // The check's own run records the working copy first.
        EXPECT_EQ(runs.reasons().mid(0, 2),
                  (QStringList{"gitPush/check bookmark=" + name, "gitPush bookmark=" + name + " remote=default"}));
    }
    RemoteRepo f;
    f.repo.createBookmark("named", "@-");
    RunRecorder runs;
    f.client.gitPush("named", QString("origin"));
    EXPECT_EQ(f.remoteSubject("named"), "one");
    EXPECT_EQ(runs.runs().back(), (JJRun{{"git", "push", "--bookmark", "exact:\"named\"", "--remote", "exact:\"origin\""},
                                         "gitPush bookmark=named remote=origin"}));
}

TEST(GitPush, ReplacingRemoteCommitsNeedsAnExplicitForce)
{
    struct Case {
        const char* name;
        std::function<void(RemoteRepo&)> moveAway; // feat no longer contains the remote's commit
        QString subjectAfter;
        std::optional<QString> remote;
    };
    const Case cases[] = {
        {"the commit was rewritten", [](RemoteRepo& f) { f.repo.describe("one, reworded", "feat"); }, "one, reworded",
         QString("origin")},
        {"the bookmark moved sideways while another keeps the old commit",
         [](RemoteRepo& f) {
             f.repo.createBookmark("keep", "feat");
             f.repo.jj({"new", "--no-edit", "--message=alt", "main"});
             f.repo.setBookmark("feat", "description(exact:\"alt\\n\")");
         },
         "alt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteRepo f;
        f.repo.createBookmark("feat", "@-");
        f.repo.push("feat");
        // jj's own push would replace the remote's commit without any flag.
        c.moveAway(f);
        const QString op = f.repo.operationId();
        RunRecorder runs;
        EXPECT_EQ(unsafeMessage([&] { f.client.gitPush("feat", c.remote); }),
                  "Pushing bookmark \"feat\" would replace commits on the remote that it does not contain. Confirm a "
                  "force push to go ahead.");
        EXPECT_EQ(f.remoteSubject("feat"), "one");
        EXPECT_EQ(f.repo.operationId(), op);
        EXPECT_TRUE(runs.reasons().filter("gitPush bookmark=").isEmpty());

        f.client.gitPush("feat", c.remote, true);
        EXPECT_EQ(f.remoteSubject("feat"), c.subjectAfter);
    }

    RemoteRepo f;
    f.repo.createBookmark("feat", "@-");
    f.repo.push("feat");

    // Moving forward needs no force.
    f.repo.newChange({"feat"});
    f.repo.commit("two", {{"two.txt", "2\n"}});
    f.repo.setBookmark("feat");
    f.client.gitPush("feat", std::nullopt);
    EXPECT_EQ(f.remoteSubject("feat"), "two");
}

TEST(GitPush, AMissingBookmarkIsRefused)
{
    RemoteRepo f;
    EXPECT_EQ(unsafeMessage([&] { f.client.gitPush("nope", std::nullopt); }),
              "Bookmark \"nope\" no longer exists. Refresh and try again.");
}
