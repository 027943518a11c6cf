// A rebase dragged in the window that moves the working copies of two workspaces, both with typed
// files, killed before each of its jj runs in turn; then a fresh start, then jj's own hint. The
// action's own workspace is brought up to date by jj; the other one by Kelvo's update after it.
// Whatever the cut, every byte typed in either workspace is on disk, nothing is divergent or
// conflicted, and the rebase is whole or not done.
#include "feature/session/RepoSession.h"

#include "support/TypedWorkFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString sessionCommand = QStringLiteral(KELVO_TEST_SESSION_COMMAND);

// main; side on main; feat on main; both working copies on feat, and typed in, nothing recorded.
struct TypedBeforeARebase {
    TestRepo repo;
    QString ws2;
    TypedBeforeARebase()
    {
        repo.commit("main", {{"main.txt", "main\n"}});
        repo.createBookmark("main");
        repo.newChange({"main"});
        repo.commit("side", {{"side.txt", "side\n"}});
        repo.createBookmark("side");
        repo.newChange({"main"});
        repo.commit("feat", {{"feat.txt", "feat\n"}, {"run.sh", "#!/bin/sh\n"}, {"old.txt", "old\n"}, {"gone.txt", "gone\n"}});
        repo.createBookmark("feat");
        ws2 = repo.addWorkspace("ws2", "feat");
        RebasedAndTyped::type(repo.root(), "default");
        RebasedAndTyped::type(ws2, "ws2");
    }
};

QStringList rebaseOf(const CopiedWorkspaces& c)
{
    // The commits as the board shows them: its read records the window's own workspace, not the
    // other one, whose typing the action records first.
    const QString atDefault = c.repo.jj({"log", "--no-graph", "-r", "default@", "-T", "commit_id"}).trimmed();
    const auto id = [&c](const QString& revision) {
        return c.repo.jj({"--ignore-working-copy", "log", "--no-graph", "-r", revision, "-T", "commit_id"}).trimmed();
    };
    return {"rebase", id("side"), id("feat"), atDefault, id("ws2@")};
}

bool rebased(const CopiedWorkspaces& c)
{
    return !c.repo.log("side & ::feat & ::default@ & ::ws2@", "commit_id").isEmpty();
}

} // namespace

TEST(InterruptedAction, ARebaseKilledAtAnyStepKeepsEveryTypedFileInBothWorkspaces)
{
    const TypedBeforeARebase base;
    const auto copyOf = [&base] { return std::make_unique<CopiedWorkspaces>(base.repo); };

    int runs = 0;
    QStringList wholeDefault;
    QStringList wholeWs2;
    {
        const auto whole = copyOf();
        const KillingJJ counting(0);
        QString said;
        ASSERT_TRUE(runSessionCommand(sessionCommand, whole->repo.root(), rebaseOf(*whole), counting, &said));
        ASSERT_TRUE(rebased(*whole)) << said.toStdString();
        runs = counting.runs();
        wholeDefault = diskListing(whole->repo.root());
        wholeWs2 = diskListing(whole->ws2);
        EXPECT_FALSE(whole->stale(whole->ws2)) << said.toStdString();
        // Everything typed stayed, and side.txt came into both.
        EXPECT_TRUE(wholeDefault.join('\n').contains("side.txt"));
        EXPECT_TRUE(wholeWs2.join('\n').contains("side.txt"));
    }
    ASSERT_GT(runs, 2);
    for (int cut = 1; cut <= runs; ++cut) {
        const std::string label = "rebase cut before run " + std::to_string(cut);
        const auto c = copyOf();
        const QStringList beforeDefault = diskListing(c->repo.root());
        const QStringList beforeWs2 = diskListing(c->ws2);
        const QStringList command = rebaseOf(*c);
        bool ended = false;
        {
            const KillingJJ killing(cut);
            ended = runSessionCommand(sessionCommand, c->repo.root(), command, killing);
        }
        {
            RepoSession next(c->repo.root());
            next.bootstrap();
            for (const TypedWorkCarry::Interrupted& left : next.interruptedRewrites())
                ADD_FAILURE() << label << ": left for the user: " << left.text.toStdString();
        }
        // The window's own workspace is never stale: jj moves it in the rewrite's own run. A cut
        // between the rewrite and the other workspace's update leaves that one stale until jj's
        // hint: Kelvo recorded its disk just before, so the hint loses nothing.
        EXPECT_FALSE(c->stale(c->repo.root())) << label;
        c->followJJsHint(c->repo.root());
        c->followJJsHint(c->ws2);
        EXPECT_FALSE(c->stale(c->ws2)) << label;

        const bool whole = rebased(*c);
        EXPECT_TRUE(whole || !ended) << label << ": ended without being cut, yet not done";
        EXPECT_EQ(diskListing(c->repo.root()), whole ? wholeDefault : beforeDefault) << label << (whole ? " (whole)" : " (not done)");
        EXPECT_EQ(diskListing(c->ws2), whole ? wholeWs2 : beforeWs2) << label << (whole ? " (whole)" : " (not done)");
        EXPECT_EQ(c->repo.log("divergent()", "change_id"), QStringList{}) << label;
        EXPECT_EQ(c->repo.log("conflicts()", "change_id"), QStringList{}) << label;
    }
}
