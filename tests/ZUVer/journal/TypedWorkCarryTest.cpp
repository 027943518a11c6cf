// "Restore to here" through TypedWorkCarry against the real jj and a local bare remote: the one
// recording, the refusal, cancellation, and what jj runs.
#include "ZUVer/journal/TypedWorkCarry.h"

#include "../gateway/MutationTestSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"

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
    TypedWorkCarry carry{client};

    RemoteRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("one", {{"one.txt", "1\n"}});
    }
};

} // namespace

TEST(OpRestore, RestoresWhenNothingChangedSinceTheReview)
{
    struct Case {
        const char* name;
        bool typed; // a file typed (and recorded) before the review, which the restore carries
        const char* published; // how jj's log describes the restore's one operation
    };
    for (const Case c : {Case{"nothing typed: jj's own restore", false, "restore to operation "},
                         Case{"a file typed: the carry", true, "revert operation "}}) {
        SCOPED_TRACE(c.name);
        RemoteRepo f;
        const QString earlier = f.repo.operationId();
        f.repo.describe("changed later", "@-");
        if (c.typed) {
            f.repo.writeFile("typed.txt", "typed\n");
            f.repo.jj({"util", "snapshot"});
        }
        const QString reviewed = f.repo.operationId();
        RunRecorder runs;
        const TypedWorkCarry::Outcome outcome = f.carry.opRestore(earlier, reviewed);
        EXPECT_TRUE(outcome.published);
        EXPECT_EQ(outcome.restoredOnly, !c.typed);
        EXPECT_EQ(f.repo.log("@-", "description.first_line()"), QStringList{"one"});
        // One recording first; everything after it leaves the disk alone, and the whole restore
        // is published in one operation, which records nothing either. Where each working copy
        // stood is read from the store's files, not from a jj run.
        EXPECT_EQ(runs.reasons().mid(0, 2), (QStringList{"operationHistory limit=1000", "workspaces"}));
        EXPECT_FALSE(runs.reasons().contains("opRestore/working copies")) << runs.reasons().join(", ").toStdString();
        EXPECT_FALSE(runs.runs().front().args.contains("--ignore-working-copy"));
        const std::vector<JJRun> all = runs.runs();
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_TRUE(all[i].args.contains("--ignore-working-copy")) << all[i].reason.toStdString();
        // One operation in jj's log for the whole restore, its state the restored one.
        EXPECT_TRUE(f.repo.jj({"op", "log", "-n1", "--no-graph", "-T", "description"}).startsWith(c.published));
        EXPECT_EQ(f.repo.jj({"op", "log", "-n1", "--no-graph", "-T", "parents.map(|p| p.id()).join(\",\")"}).trimmed(),
                  reviewed);
        EXPECT_EQ(f.repo.jj({"workspace", "update-stale"}).trimmed(), "");
        EXPECT_EQ(f.repo.log("divergent()", "change_id"), QStringList{});
        if (c.typed) {
            EXPECT_EQ(f.repo.readFile("typed.txt"), "typed\n");
        }
    }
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
    f.carry.opRestore(earlier, f.repo.operationId());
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
            EXPECT_EQ(unsafeMessage([&] { f.carry.opRestore(earlier, reviewed); }), "no error");
            EXPECT_EQ(f.repo.log("@-", "description.first_line()"), QStringList{"one"});
            EXPECT_EQ(f.repo.readFile("edit.txt"), "edit\n");
            continue;
        }
        EXPECT_EQ(unsafeMessage([&] { f.carry.opRestore(earlier, reviewed); }), reviewRefused);
        EXPECT_EQ(runs.reasons(), (QStringList{"operationHistory limit=1000"}));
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
    EXPECT_THROW(f.carry.opRestore(earlier, reviewed, cancelled.get_token()), CancellationError);
    EXPECT_TRUE(runs.runs().empty());

    std::stop_source meanwhile;
    runs.onStart([&](const QString& reason) {
        if (reason == "operationHistory limit=1000")
            meanwhile.request_stop();
    });
    EXPECT_THROW(f.carry.opRestore(earlier, reviewed, meanwhile.get_token()), CancellationError);
    runs.onStart({});
    EXPECT_EQ(runs.reasons(), (QStringList{"operationHistory limit=1000"}));
    EXPECT_EQ(f.repo.operationId(), reviewed);
}

TEST(OpRestore, AnOperationIDThatIsNotOneIsRefused)
{
    RemoteRepo f;
    RunRecorder runs;
    EXPECT_EQ(unsafeMessage([&] { f.carry.opRestore("--help", f.repo.operationId()); }),
              "The operation to restore is not a jj operation ID. Refresh the operation log and try again.");
    EXPECT_TRUE(runs.runs().empty());
}

// Many paths to write: each jj run stays under the system's limit of a command line, and every
// file gets written.
TEST(OpRestore, PathListsStayUnderTheArgumentLimitWhateverTheirNumber)
{
    QStringList paths;
    for (int i = 0; i < 30000; ++i)
        paths << QString("a-rather-long-folder-name-%1/and-a-rather-long-file-name-to-go-with-it-%2.txt").arg(i % 50).arg(i);
    const std::vector<QStringList> groups = JJClient::pathArgumentGroups(paths);
    ASSERT_GT(groups.size(), 1u);
    QStringList joined;
    for (const QStringList& group : groups) {
        qsizetype bytes = 0;
        for (const QString& fileset : Revset::rootFilesets(group))
            bytes += fileset.toUtf8().size() + 1 + qsizetype(sizeof(char*));
        EXPECT_LE(bytes, 512 * 1024);
        joined << group;
    }
    EXPECT_EQ(joined, paths);
}
