// Trunk, apex and abandonment workflows against the real jj, with a bare remote standing in for
// origin. Each run has no editor to fall back on.
#include "feature/session/AbandonmentWorkflows.h"
#include "feature/session/TrunkWorkflows.h"

#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;
using namespace kelvo::workflow;

namespace {

// main on origin at "base"; feat-a and feat-b each one commit on it; the apex merges both; the
// working copy stands on the apex. `moveTrunkOnRemote` puts one more commit on main@origin and
// leaves the local main behind it.
struct ApexRepo {
    // Built with an origin remote because both the constructor and `moveTrunkOnRemote` push
    // `main`.
    TestRepo repo{TestRepo::Remote::Origin};
    // Where `main` stood at its first push. `moveTrunkOnRemote` puts the local bookmark back here,
    // and a test compares against it to show that `main` did not move.
    QString baseCommit;
    // A change ID rather than a commit ID: a rewrite of the apex gives it a new commit ID, while
    // the change ID still finds it afterwards.
    QString apexChange;

    ApexRepo()
    {
        forbidEditors();
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        baseCommit = repo.commitId("main");
        repo.newChange({"main"});
        repo.commit("a", {{"a.txt", "a\n"}});
        repo.createBookmark("feat-a");
        repo.newChange({"main"});
        repo.commit("b", {{"b.txt", "b\n"}});
        repo.createBookmark("feat-b");
        apexChange = repo.newChange({"feat-a", "feat-b"}, "wip: Kelvo apex commit");
        // An empty child of the apex becomes the working copy, so files written by a test land in
        // that child and not in the apex itself.
        repo.newChange({"@"});
    }

    // Returns the commit ID of the new trunk commit. Afterwards `main@origin` is at that commit,
    // the local `main` is at `baseCommit`, and the working copy is a new change on the apex.
    QString moveTrunkOnRemote()
    {
        repo.newChange({"main"});
        repo.commit("upstream", {{"up.txt", "up\n"}});
        // `commit` leaves an empty change on top of what it recorded, so the new trunk commit is
        // `@-`, not `@`.
        repo.setBookmark("main", "@-");
        repo.push("main");
        // Read before the next step, after which `main` names the base commit again.
        const QString upstream = repo.commitId("main");
        // jj refuses to move a bookmark to an ancestor without `--allow-backwards`. Only the local
        // bookmark moves; nothing is pushed.
        repo.jj({"bookmark", "move", "main", "--to", baseCommit, "--allow-backwards"});
        repo.newChange({apexChange});
        return upstream;
    }

    // Asks jj directly instead of reading a session snapshot, so the checks hold for the
    // repository itself. The order of the parents counts in the comparisons.
    QStringList apexParents() const { return parentIDs(repo, apexChange); }
};

} // namespace

TEST(TrunkAndApexWorkflows, TrunkAdvancesOnceAndTheApexTakesItInThenResetsOntoIt)
{
    ApexRepo fx;
    const QString upstream = fx.moveTrunkOnRemote();
    const QStringList featureTips{fx.repo.commitId("feat-a"), fx.repo.commitId("feat-b")};
    ASSERT_EQ(fx.apexParents(), featureTips);
    RepoSession session(fx.repo.root());
    session.bootstrap();

    EXPECT_EQ(toastOf(performAdvanceTrunk(session)), "Advanced main");
    EXPECT_EQ(fx.repo.commitId("main"), upstream);
    // Taking the pending snapshot also clears it. Without this step the check after the second,
    // idle advance could not tell a leftover snapshot from a new one.
    ASSERT_TRUE(session.snapshots().takePending());
    EXPECT_EQ(toastOf(performAdvanceTrunk(session)), "main already up to date");
    EXPECT_FALSE(session.snapshots().takePending());

    EXPECT_EQ(toastOf(performReanchorApexOntoTrunk(session)),
              "Included current trunk in apex; existing parents preserved");
    // Trunk is added as a third parent behind the two feature tips, whose commit IDs are
    // unchanged: the apex was rewritten, the features were not.
    EXPECT_EQ(fx.apexParents(), QStringList(featureTips) << upstream);
    ASSERT_TRUE(session.snapshots().takePending());
    EXPECT_EQ(toastOf(performReanchorApexOntoTrunk(session)), "Apex already includes current trunk");
    EXPECT_FALSE(session.snapshots().takePending());

    const RepoSnapshotPtr reset = refreshedOf(performResetApex(session));
    ASSERT_TRUE(reset);
    // The snapshot handed back and the one left pending are the same object, not two separate
    // reads.
    EXPECT_EQ(session.snapshots().takePending(), reset);
    EXPECT_EQ(fx.apexParents(), QStringList{upstream});
    ASSERT_TRUE(reset->repoState.apex);
    EXPECT_EQ(reset->repoState.apex->parents, QList<ApexParent>{ApexParent::trunk()});
}

TEST(TrunkAndApexWorkflows, WithoutTrunkBookmarkOrApexNothingRuns)
{
    forbidEditors();
    TestRepo repo;
    repo.commit("base", {{"base.txt", "base\n"}});
    RepoSession session(repo.root());
    session.bootstrap();
    // Read after `bootstrap`, so that only the three refused commands lie between this ID and the
    // one compared at the end.
    const QString operation = repo.operationId();
    // Through the session's command path, as a window sends them.
    EXPECT_EQ(toastOf(session.execute(RepoCommand::AdvanceTrunk{})), "No trunk bookmark resolved");
    EXPECT_EQ(toastOf(session.execute(RepoCommand::ReanchorApexOntoTrunk{})), "No apex or trunk; nothing to re-anchor");
    EXPECT_EQ(toastOf(session.execute(RepoCommand::ResetApex{})), "No apex or resolved trunk to reset");
    EXPECT_FALSE(session.snapshots().takePending());
    EXPECT_EQ(repo.operationId(), operation);
}

TEST(TrunkAndApexWorkflows, SyncFollowsTheStoredStrategyOrTheOrigin)
{
    struct Case {
        const char* name;
        // With `nullopt` nothing is written to the settings store, and the sync has to choose by
        // the bookmark's origin.
        std::optional<UpdateStrategy> stored;
        bool merges;
    };
    const Case cases[] = {
        {"local bookmark without settings rebases", std::nullopt, false},
        {"a stored merge strategy wins over the local origin", UpdateStrategy::mergeIn, true},
    };
    for (const Case& c : cases) {
        ApexRepo fx;
        const QString upstream = fx.moveTrunkOnRemote();
        // Moves the local `main` forward again, so trunk is the upstream commit while `feat-a`
        // still stands on the base.
        fx.repo.jj({"bookmark", "move", "main", "--to", upstream});
        RepoSession session(fx.repo.root());
        const RepoSnapshotPtr before = session.bootstrap();
        const Bookmark featA = before->repoState.bookmarks.at("feat-a");
        if (c.stored) {
            // Starts from the defaults for this origin, so the update strategy is the one setting
            // the case chooses itself.
            BookmarkSettings settings = BookmarkSettings::defaultFor(featA.origin);
            settings.updateStrategy = *c.stored;
            session.settingsStore().set(settings, "feat-a");
        }
        const RepoSnapshotPtr after = refreshedOf(performSyncWithTrunk(session, featA));
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(session.snapshots().takePending(), after) << c.name;
        const QStringList parents = parentIDs(fx.repo, "feat-a");
        // After a merge `feat-a` names a commit with two parents, one of them the new trunk. After
        // a rebase it has trunk as its single parent.
        if (c.merges) {
            EXPECT_EQ(parents.size(), 2) << c.name;
            EXPECT_TRUE(parents.contains(upstream)) << c.name;
        } else {
            EXPECT_EQ(parents, QStringList{upstream}) << c.name;
        }
    }
}

TEST(TrunkAndApexWorkflows, AbandoningBookmarksDetachesThemAndKeepsTypedWork)
{
    ApexRepo fx;
    RepoSession session(fx.repo.root());
    session.bootstrap();
    const QString featB = fx.repo.commitId("feat-b");
    const QString workingChange = fx.repo.changeId("@");
    // Typed, not yet recorded by jj.
    fx.repo.writeFile("typed.txt", "typed\n");

    EXPECT_TRUE(refreshedOf(performAbandonBookmark(session, "feat-a")));
    EXPECT_EQ(fx.apexParents(), QStringList{featB});
    EXPECT_TRUE(fx.repo.log("bookmarks(exact:\"feat-a\")", "commit_id").isEmpty());
    // jj ends a description with a line feed, hence `a\n`. An empty result shows that the commit
    // went too, not just its bookmark.
    EXPECT_TRUE(fx.repo.log("description(exact:\"a\\n\")", "commit_id").isEmpty());
    EXPECT_EQ(fx.repo.readFile("typed.txt"), "typed\n");
    EXPECT_EQ(fx.repo.changeId("@"), workingChange);

    // The last parent cannot go: nothing changes.
    const QString operation = fx.repo.operationId();
    EXPECT_EQ(refusalOf([&] { performAbandonBookmark(session, "feat-b"); }),
              "Cannot remove the last apex parent. Choose an explicit replacement base.");
    EXPECT_EQ(fx.repo.operationId(), operation);
    EXPECT_EQ(fx.repo.commitId("feat-b"), featB);

    // A bookmark on trunk's history is only deleted: its commit is immutable.
    fx.repo.createBookmark("landed", "main");
    EXPECT_TRUE(refreshedOf(performAbandonBookmark(session, "landed")));
    EXPECT_TRUE(fx.repo.log("bookmarks(exact:\"landed\")", "commit_id").isEmpty());
    EXPECT_EQ(fx.repo.commitId("main"), fx.baseCommit);
}

TEST(TrunkAndApexWorkflows, AbandoningAnEnabledBookmarkMovesTheWorkingCopyWithItsEdits)
{
    forbidEditors();
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.newChange({"main"});
    repo.commit("a", {{"a.txt", "a\n"}});
    repo.createBookmark("feat-a");
    repo.newChange({"main"});
    repo.commit("b", {{"b.txt", "b\n"}});
    repo.createBookmark("feat-b");
    // No separate apex here: the working copy itself merges both bookmarks.
    const QString working = repo.newChange({"feat-a", "feat-b"});
    repo.writeFile("typed.txt", "recorded\n");
    // Records the first text, so the later write leaves the disk ahead of jj's commit. Checking
    // out the recorded copy would bring back "recorded".
    repo.jj({"util", "snapshot"});
    RepoSession session(repo.root());
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    ASSERT_EQ(session.bootstrap()->repoState.workingCopy->enabledBookmarks, (QStringList{"feat-a", "feat-b"}));
    repo.writeFile("typed.txt", "typed since\n");

    EXPECT_TRUE(refreshedOf(performAbandonBookmark(session, "feat-a")));
    EXPECT_EQ(repo.changeId("@"), working);
    EXPECT_EQ(parentIDs(repo, "@"), QStringList{repo.commitId("feat-b")});
    EXPECT_EQ(repo.readFile("typed.txt"), "typed since\n");
    // `a.txt` came from `feat-a` alone, so it leaves the disk once that parent is gone.
    EXPECT_FALSE(QFile::exists(repo.path("a.txt")));
    EXPECT_TRUE(repo.log("bookmarks(exact:\"feat-a\")", "commit_id").isEmpty());

    // The last enabled bookmark: the working copy lands on trunk, still itself.
    EXPECT_TRUE(refreshedOf(performAbandonBookmark(session, "feat-b")));
    EXPECT_EQ(repo.changeId("@"), working);
    EXPECT_EQ(parentIDs(repo, "@"), QStringList{repo.commitId("main")});
    EXPECT_EQ(repo.readFile("typed.txt"), "typed since\n");
}

TEST(TrunkAndApexWorkflows, AbandoningAOneOffTakesItOutOfTheApexFirst)
{
    ApexRepo fx;
    // A one-off change of the user's own on main, merged into the apex by change.
    fx.repo.newChange({"main"});
    // Read before `commit`, which keeps this change ID for the recorded commit and opens a new
    // change above it.
    const QString oneOff = fx.repo.changeId("@");
    fx.repo.commit("one-off", {{"o.txt", "o\n"}});
    // `-s` takes the apex's descendants along, and each `-d` adds one parent in the order given,
    // which puts the one-off at index 2.
    fx.repo.jj({"rebase", "-s", fx.apexChange, "-d", "feat-a", "-d", "feat-b", "-d", oneOff});
    fx.repo.newChange({fx.apexChange});
    RepoSession session(fx.repo.root());
    const RepoSnapshotPtr before = session.bootstrap();
    ASSERT_TRUE(before->repoState.apex);
    ASSERT_EQ(before->repoState.apex->parents.size(), 3);
    // The one-off has no bookmark, so the apex lists it by its change ID.
    ASSERT_EQ(before->repoState.apex->parents.at(2), ApexParent::changeID(oneOff));

    const RepoSnapshotPtr after = refreshedOf(performAbandonOneOff(session, oneOff));
    ASSERT_TRUE(after);
    EXPECT_EQ(fx.apexParents(), (QStringList{fx.repo.commitId("feat-a"), fx.repo.commitId("feat-b")}));
    EXPECT_TRUE(fx.repo.log("change_id(" + oneOff + ")", "commit_id").isEmpty());
}
