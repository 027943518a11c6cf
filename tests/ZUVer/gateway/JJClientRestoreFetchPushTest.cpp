// Fetch and push against the real jj and a local bare remote.
#include "MutationTestSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"

#include <QMutex>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// base (main, pushed: trunk) <- one, the working copy on one.
struct RemoteRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    JJClient client{repo.root()};

    // commit() leaves the working copy on top of the new commit, which is why the tests call one
    // "@-".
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
        // Asks git about the bare repository directly, so the answer does not rest on what jj
        // believes the remote holds. A branch that does not exist makes git fail, which becomes
        // "(missing)".
        const RunResult r = run("git", {"--git-dir", repo.remotePath(), "log", "-1", "--format=%s", "refs/heads/" + branch});
        return r.exitCode == 0 ? r.out.trimmed() : "(missing)";
    }
};

} // namespace

TEST(GitFetch, FetchesFromTheDefaultOrTheNamedRemoteAndReportsProgressLines)
{
    RemoteRepo f;
    // A second repository that shares the bare remote. It pushes news there, so that the first one
    // has something to fetch.
    TestRepo other;
    other.jj({"git", "remote", "add", "origin", f.repo.remotePath()});
    other.fetch();
    other.newChange({"main@origin"});
    other.commit("news", {{"news.txt", "news\n"}});
    other.createBookmark("news");
    other.push("news");

    RunRecorder runs;
    // Guards lines, so that the callback may append from whatever thread it is called on.
    QMutex mutex;
    QStringList lines;
    f.client.gitFetch(std::nullopt, [&](const QString& line) {
        QMutexLocker lock(&mutex);
        lines << line;
    });
    EXPECT_EQ(f.repo.log("news@origin", "description.first_line()"), QStringList{"news"});
    EXPECT_FALSE(lines.filter("news@origin").isEmpty()) << lines.join("\n").toStdString();
    // Without a callback the fetch still works. The named remote goes to jj as an exact pattern,
    // while the default one adds no argument at all.
    f.client.gitFetch(QString("origin"));
    EXPECT_EQ(runs.runs(), (std::vector<JJRun>{{{"git", "fetch"}, "gitFetch remote=default"},
                                               {{"git", "fetch", "--remote", "exact:\"origin\""}, "gitFetch remote=origin"}}));
}

TEST(GitPush, PushesANewBookmarkToTheDefaultOrTheNamedRemote)
{
    // Both names need care on a command line. As exact:"-lead" the first no longer starts with a
    // dash, and the quote in the second must not end the pattern early.
    for (const QString& name : {QString("-lead"), QString("feat\"q")}) {
        SCOPED_TRACE(name.toStdString());
        RemoteRepo f;
        f.repo.createBookmark(name, "@-");
        // A second bookmark on the same commit; it must stay missing on the remote, which shows
        // that just the named one is pushed.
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

// A push counts as a replacement when the bookmark no longer contains the commit the remote has.
// The client refuses it unless the third argument is true.
TEST(GitPush, ReplacingRemoteCommitsNeedsAnExplicitForce)
{
    struct Case {
        const char* name;
        std::function<void(RemoteRepo&)> moveAway; // feat no longer contains the remote's commit
        QString subjectAfter;
        // One case names the remote and the other leaves it empty, so the check is covered on both
        // paths.
        std::optional<QString> remote;
    };
    const Case cases[] = {
        {"the commit was rewritten", [](RemoteRepo& f) { f.repo.describe("one, reworded", "feat"); }, "one, reworded",
         QString("origin")},
        {"the bookmark moved sideways while another keeps the old commit",
         [](RemoteRepo& f) {
             // keep holds the old commit visible, so the refusal cannot depend on that commit
             // being hidden. What counts is that feat, now at alt, does not contain it.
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
        // Read after the bookmark was moved away, so an equal ID later means that the refused push
        // recorded no operation.
        const QString op = f.repo.operationId();
        RunRecorder runs;
        EXPECT_EQ(unsafeMessage([&] { f.client.gitPush("feat", c.remote); }),
                  "Pushing bookmark \"feat\" would replace commits on the remote that it does not contain. Confirm a "
                  "force push to go ahead.");
        EXPECT_EQ(f.remoteSubject("feat"), "one");
        EXPECT_EQ(f.repo.operationId(), op);
        // The check's own run may be there; the label of the actual push must not.
        EXPECT_TRUE(runs.reasons().filter("gitPush bookmark=").isEmpty());

        // The same call with force set goes through, so the refusal hung on that argument alone.
        f.client.gitPush("feat", c.remote, true);
        EXPECT_EQ(f.remoteSubject("feat"), c.subjectAfter);
    }

    RemoteRepo f;
    f.repo.createBookmark("feat", "@-");
    f.repo.push("feat");

    // Moving forward needs no force.
    f.repo.newChange({"feat"});
    // two is a child of one, the commit on the remote. feat still contains it after moving, so
    // nothing would be replaced.
    f.repo.commit("two", {{"two.txt", "2\n"}});
    f.repo.setBookmark("feat");
    f.client.gitPush("feat", std::nullopt);
    EXPECT_EQ(f.remoteSubject("feat"), "two");
}

// The name is looked up before the push, so the caller gets a message about the bookmark and not
// jj's own output.
TEST(GitPush, AMissingBookmarkIsRefused)
{
    RemoteRepo f;
    EXPECT_EQ(unsafeMessage([&] { f.client.gitPush("nope", std::nullopt); }),
              "Bookmark \"nope\" no longer exists. Refresh and try again.");
}
