// Push, force push and sync against a local bare remote, through the session's commands and the
// real jj, with no editor configured and standard input closed.
#include "feature/session/RepoSession.h"

#include "ZUVer/records/JJError.h"

#include "support/JJRecorder.h"
#include "support/TestRepo.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// No workflow may wait for an editor or a prompt: none is configured and nothing can be typed.
class NoEditorNoInput : public ::testing::Environment {
public:
    void SetUp() override
    {
        qunsetenv("EDITOR");
        qunsetenv("VISUAL");
        ::close(STDIN_FILENO);
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new NoEditorNoInput);

// main on the remote; `feat` on top of it, pushed and tracked.
struct RemoteFixture {
    TestRepo repo{TestRepo::Remote::Origin};
    RemoteFixture()
    {
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("feature one", {{"f.txt", "1\n"}});
        repo.createBookmark("feat");
        repo.push("feat");
    }
    QString remoteCommit(const QString& bookmark) const
    {
        return repo.jj({"log", "--no-graph", "-r", bookmark + "@origin", "-T", "commit_id"}).trimmed();
    }
};

Bookmark bookmarkIn(RepoSession& session, const QString& name)
{
    return session.refreshSnapshot()->repoState.bookmarks.at(name);
}

} // namespace

TEST(RepoSessionPush, PushesByTheRemoteStateOfTheBookmarkTheWindowHolds)
{
    RemoteFixture f;
    RepoSession session(f.repo.root());
    session.bootstrap();

    // Up to date: nothing runs, nothing is read.
    {
        JJRecorder recorder;
        const quint64 before = session.snapshots().yieldCount();
        const RepoCommandResult result = session.execute(RepoCommand::Push{bookmarkIn(session, "feat")});
        recorder.clear();
        const RepoCommandResult again = session.execute(RepoCommand::PerformPush{bookmarkIn(session, "feat")});
        ASSERT_TRUE(result.is<RepoCommandResult::Toast>());
        EXPECT_EQ(result.as<RepoCommandResult::Toast>()->text, "feat is already up to date");
        EXPECT_TRUE(again.is<RepoCommandResult::Toast>());
        // The only jj runs are the test's own reads of the bookmark.
        for (const QStringList& args : recorder.argumentLists())
            EXPECT_FALSE(args.contains("push")) << args.join(' ').toStdString();
        EXPECT_EQ(session.snapshots().yieldCount(), before);
    }

    // Ahead: pushed, the pushed commit noted, one snapshot yielded.
    f.repo.commit("feature two", {{"f.txt", "2\n"}});
    f.repo.setBookmark("feat");
    const Bookmark ahead = bookmarkIn(session, "feat");
    ASSERT_TRUE(ahead.remoteSyncState.as<RemoteSyncState::Ahead>());
    const quint64 before = session.snapshots().yieldCount();
    const RepoCommandResult pushed = session.execute(RepoCommand::Push{ahead});
    ASSERT_TRUE(pushed.is<RepoCommandResult::Refreshed>()) << pushed.caseName().toStdString();
    EXPECT_EQ(session.snapshots().yieldCount(), before + 1);
    EXPECT_EQ(f.remoteCommit("feat"), ahead.commitIDs.first());
    EXPECT_EQ(session.settingsStore().settings("feat")->lastPushedCommitID, ahead.commitIDs.first());
    EXPECT_TRUE(pushed.as<RepoCommandResult::Refreshed>()
                    ->snapshot->repoState.bookmarks.at("feat")
                    .remoteSyncState.as<RemoteSyncState::UpToDate>());
}

TEST(RepoSessionPush, ARewrittenBookmarkIsForcePushedOnlyAfterConfirmation)
{
    RemoteFixture f;
    RepoSession session(f.repo.root());
    session.bootstrap();
    const QString remoteBefore = f.remoteCommit("feat");

    // Rewriting the pushed commit leaves the bookmark diverged from its remote.
    f.repo.describe("feature one, reworded", "feat");
    const Bookmark diverged = bookmarkIn(session, "feat");
    ASSERT_TRUE(diverged.remoteSyncState.as<RemoteSyncState::Diverged>()) << diverged.remoteSyncState.caseName().toStdString();

    const RepoCommandResult first = session.execute(RepoCommand::Push{diverged});
    const RepoCommandResult second = session.execute(RepoCommand::Push{diverged});
    ASSERT_TRUE(first.is<RepoCommandResult::ForcePushRequired>());
    const ForcePushRequestData& request = first.as<RepoCommandResult::ForcePushRequired>()->data;
    EXPECT_EQ(request.bookmark, diverged);
    EXPECT_EQ(request.syncState, diverged.remoteSyncState);
    EXPECT_NE(request.id, second.as<RepoCommandResult::ForcePushRequired>()->data.id);
    EXPECT_EQ(f.remoteCommit("feat"), remoteBefore);

    // A window that still shows the bookmark ahead of a remote that moved is asked as well.
    Bookmark stale = diverged;
    stale.remoteSyncState = RemoteSyncState::Ahead{"origin", 1};
    const RepoCommandResult asked = session.execute(RepoCommand::Push{stale});
    ASSERT_TRUE(asked.is<RepoCommandResult::ForcePushRequired>()) << asked.caseName().toStdString();
    // With jj's own counts, not invented ones.
    EXPECT_EQ(asked.as<RepoCommandResult::ForcePushRequired>()->data.syncState, diverged.remoteSyncState);
    const auto* counts = asked.as<RepoCommandResult::ForcePushRequired>()->data.syncState.as<RemoteSyncState::Diverged>();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->ahead + counts->behind, 2);
    EXPECT_EQ(f.remoteCommit("feat"), remoteBefore);

    const RepoCommandResult confirmed = session.execute(RepoCommand::PerformPush{diverged});
    ASSERT_TRUE(confirmed.is<RepoCommandResult::Refreshed>());
    EXPECT_EQ(f.remoteCommit("feat"), diverged.commitIDs.first());
}

// The warning counts what the force push replaces as jj counts it, over the whole repository, also
// where the board's read logged only part of it (trunk's new commits are immutable).
TEST(RepoSessionPush, TheForcePushWarningCountsAsJJCounts)
{
    RemoteFixture f;
    f.repo.commit("feature two", {{"f.txt", "2\n"}});
    f.repo.commit("feature three", {{"f.txt", "3\n"}});
    f.repo.setBookmark("feat");
    f.repo.push("feat");
    // Trunk moves on by five commits; feat is rebased onto it and grows by two more.
    f.repo.newChange({"main"});
    for (int i = 1; i <= 5; ++i)
        f.repo.commit(QStringLiteral("trunk %1").arg(i), {{QStringLiteral("t%1.txt").arg(i), "t\n"}});
    f.repo.setBookmark("main");
    f.repo.push("main");
    f.repo.jj({"rebase", "-b", "feat", "-d", "main"});
    f.repo.newChange({"feat"});
    f.repo.commit("feature four", {{"f.txt", "4\n"}});
    f.repo.commit("feature five", {{"f.txt", "5\n"}});
    f.repo.setBookmark("feat");
    const auto jjCount = [&](const QString& revset) {
        return f.repo.jj({"log", "--count", "-r", revset}).trimmed().toLongLong();
    };
    ASSERT_EQ(jjCount("feat@origin..feat"), 10);
    ASSERT_EQ(jjCount("feat..feat@origin"), 3);

    RepoSession session(f.repo.root());
    session.bootstrap();
    const Bookmark feat = bookmarkIn(session, "feat");
    ASSERT_TRUE(feat.remoteSyncState.as<RemoteSyncState::Diverged>()) << feat.remoteSyncState.caseName().toStdString();
    const RepoCommandResult asked = session.execute(RepoCommand::Push{feat});
    ASSERT_TRUE(asked.is<RepoCommandResult::ForcePushRequired>()) << asked.caseName().toStdString();
    EXPECT_EQ(asked.as<RepoCommandResult::ForcePushRequired>()->data.syncState,
              RemoteSyncState(RemoteSyncState::Diverged{"origin", 10, 3}));
}

TEST(RepoSessionSync, FetchesThenPushesTheEnabledBookmarksThatAreAheadInNameOrder)
{
    RemoteFixture f;
    // b and a, both ahead, are the working copy's parents (enabled on the board); c is ahead too
    // but not enabled.
    for (const QString& name : {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}) {
        f.repo.newChange({"main"}, name);
        f.repo.writeFile(name + ".txt", "x\n");
        f.repo.createBookmark(name, "@");
        f.repo.push(name);
        f.repo.newChange({"@"}, name + " more");
        f.repo.writeFile(name + ".txt", "y\n");
        f.repo.setBookmark(name, "@");
    }
    const QString composition = f.repo.newChange({"a", "b"});
    const QString cBefore = f.remoteCommit("c");
    RepoSession session(f.repo.root());
    session.settingsStore().setCompositionPoint(composition, "default");
    const RepoSnapshotPtr first = session.bootstrap();
    ASSERT_EQ(first->repoState.boardEnabledBookmarkNames(), (std::set<QString>{"a", "b", "main"}));
    ASSERT_TRUE(first->repoState.bookmarks.at("c").remoteSyncState.as<RemoteSyncState::Ahead>());

    JJRecorder recorder;
    const quint64 before = session.snapshots().yieldCount();
    const RepoCommandResult result = session.execute(RepoCommand::Sync{});
    ASSERT_TRUE(result.is<RepoCommandResult::Toast>());
    EXPECT_EQ(result.as<RepoCommandResult::Toast>()->text, "Pushed 2 bookmarks");
    EXPECT_EQ(session.snapshots().yieldCount(), before + 3);
    QStringList pushes;
    for (const QStringList& args : recorder.argumentLists()) {
        if (args.contains("push"))
            pushes << args.mid(args.indexOf("--bookmark") + 1, 1);
    }
    EXPECT_EQ(pushes, QStringList({"exact:\"a\"", "exact:\"b\""}));
    EXPECT_EQ(f.remoteCommit("c"), cBefore);

    // Nothing left to push: one snapshot, the notice of a fetch.
    const quint64 beforeSecond = session.snapshots().yieldCount();
    const RepoCommandResult nothing = session.execute(RepoCommand::Sync{});
    EXPECT_EQ(nothing.as<RepoCommandResult::Toast>()->text, "Fetch complete · nothing to push");
    EXPECT_EQ(session.snapshots().yieldCount(), beforeSecond + 1);
}
