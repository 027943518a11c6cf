// The window's view model over a real session and the real jj: a push to a bare remote, a fetch
// whose progress lines reach the window on its thread, undo, and a journaled operation planned,
// executed and found in the operation log with its receipt.
#include "app/viewmodel/RepoViewModel.h"

#include "feature/session/RepoSession.h"

#include "support/FakeGh.h"
#include "support/TestRepo.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

bool waitFor(const QFuture<void>& future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, 120'000);
}

bool loaded(RepoViewModel& vm, const QString& root)
{
    QSignalSpy finished(&vm, &RepoViewModel::loadFinished);
    vm.load(root);
    return QTest::qWaitFor([&] { return finished.count() > 0; }, 60'000) && vm.repoState();
}

std::optional<Bookmark> bookmarkNamed(const RepoViewModel& vm, const QString& name)
{
    const auto it = vm.repoState()->bookmarks.find(name);
    if (it == vm.repoState()->bookmarks.end())
        return std::nullopt;
    return it->second;
}

// Someone else pushes a new branch to the bare remote.
void pushFromElsewhere(const TestRepo& repo, const QString& branch)
{
    const QString other = repo.scratchDir() + "/other";
    ASSERT_EQ(run("git", {"clone", "--quiet", repo.remotePath(), other}, repo.scratchDir()).exitCode, 0);
    QFile file(other + "/up.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("upstream\n");
    file.close();
    ASSERT_EQ(run("git", {"add", "up.txt"}, other).exitCode, 0);
    ASSERT_EQ(run("git",
                  {"-c", "user.name=Other", "-c", "user.email=other@kelvo.invalid", "commit", "--quiet", "-m",
                   "upstream work"},
                  other)
                  .exitCode,
              0);
    ASSERT_EQ(run("git", {"push", "--quiet", "origin", "HEAD:refs/heads/" + branch}, other).exitCode, 0);
}

} // namespace

TEST(RepoViewModelSession, PushFetchAndUndo)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");

    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));

    // Push: the bookmark is marked while it runs and reaches the remote.
    const std::optional<Bookmark> feat = bookmarkNamed(vm, "feat");
    ASSERT_TRUE(feat);
    const QFuture<void> push = vm.send(RepoCommand::Push{*feat});
    EXPECT_EQ(vm.pushInFlight(), std::set<QString>{"feat"});
    ASSERT_TRUE(waitFor(push));
    EXPECT_TRUE(vm.pushInFlight().empty());
    EXPECT_FALSE(vm.pushError()) << vm.pushError()->toStdString();
    EXPECT_EQ(run("git", {"--git-dir", repo.remotePath(), "rev-parse", "refs/heads/feat"}, repo.root())
                  .out.trimmed(),
              feat->commitIDs.first());

    // Fetch: jj's progress lines reach the window on its own thread while the fetch runs.
    pushFromElsewhere(repo, "upstream-new");
    QStringList lines;
    bool offThread = false;
    QObject::connect(&vm, &RepoViewModel::fetchStatusChanged, &vm, [&] {
        offThread |= QThread::currentThread() != vm.thread();
        if (vm.fetchStatus())
            lines.append(*vm.fetchStatus());
    });
    const QFuture<void> fetch = vm.fetch();
    EXPECT_TRUE(vm.fetchInFlight());
    ASSERT_TRUE(waitFor(fetch));
    EXPECT_FALSE(vm.fetchError()) << vm.fetchError()->toStdString();
    EXPECT_FALSE(offThread);
    EXPECT_TRUE(lines.join("\n").contains("upstream-new@origin")) << lines.join("\n").toStdString();
    EXPECT_TRUE(vm.lastFetchAt());
    EXPECT_FALSE(vm.fetchStatus());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.board().untrackedRemoteBookmarks.isEmpty(); }, 30'000));

    // Undo: a rename, then its undo, through the pipeline.
    ASSERT_TRUE(waitFor(vm.send(RepoCommand::RenameBookmark{"feat", "renamed"})));
    EXPECT_FALSE(vm.mutationError()) << vm.mutationError()->toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bookmarkNamed(vm, "renamed").has_value(); }, 30'000));
    // Undo reverts the operation the session read last; a read the rename set off may still be
    // under way, so the test lets it finish first.
    const QString renameOp = repo.operationId();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const RepoSnapshotPtr last = vm.session()->lastSnapshot();
            return last && last->operationID == renameOp;
        },
        30'000));
    const QFuture<void> undo = vm.send(RepoCommand::Undo{});
    EXPECT_TRUE(vm.undoInFlight());
    ASSERT_TRUE(waitFor(undo));
    EXPECT_FALSE(vm.undoError()) << vm.undoError()->toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bookmarkNamed(vm, "feat").has_value(); }, 30'000));
    EXPECT_FALSE(bookmarkNamed(vm, "renamed"));
}

TEST(RepoViewModelSession, AJournaledUpdatePlannedExecutedAndInTheLog)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    // Trunk moves on: feat is behind.
    repo.newChange({"main"}, "trunk moves");
    repo.writeFile("c.txt", "c\n");
    repo.setBookmark("main", "@");
    repo.push("main");
    repo.newChange({"feat"});

    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));
    vm.presentLocalStackRebase(QStringList{"feat"}, std::nullopt);
    ASSERT_TRUE(vm.isSheetShown(RepoViewModel::Sheet::localStackUpdate));

    ASSERT_TRUE(waitFor(vm.send(RepoCommand::PlanLocalStackUpdate{{"feat"}})));
    ASSERT_FALSE(vm.mutationError()) << vm.mutationError()->toStdString();
    ASSERT_TRUE(vm.journaledResults().localStackUpdatePlan);
    const LocalStackUpdatePlan plan = *vm.journaledResults().localStackUpdatePlan;

    const QFuture<void> execute = vm.send(RepoCommand::ExecuteLocalStackUpdate{plan});
    EXPECT_EQ(vm.mutationLabel(), QString::fromUtf8("Rebasing local stacks\u2026"));
    ASSERT_TRUE(waitFor(execute));
    ASSERT_FALSE(vm.mutationError()) << vm.mutationError()->toStdString();
    ASSERT_TRUE(vm.journaledResults().localStackUpdateReceipt);
    EXPECT_FALSE(vm.journaledResults().localStackUpdatePlan);
    EXPECT_EQ(vm.toastMessage(), "Local stacks rebased onto current trunk");
    EXPECT_EQ(repo.commitId("feat-"), repo.commitId("main")) << "feat now stands on the new trunk";

    ASSERT_TRUE(waitFor(vm.loadRecentOps()));
    const RepoViewModel::OperationLog& log = vm.operationLog();
    EXPECT_TRUE(log.warnings.isEmpty()) << log.warnings.join("\n").toStdString();
    EXPECT_FALSE(log.recentOps.empty());
    EXPECT_LE(log.recentOps.size(), 30u);
    ASSERT_EQ(log.updateRecords.size(), 1);
    ASSERT_TRUE(log.updateRecords[0].receipt);
    EXPECT_TRUE(log.updateRecords[0].receipt->succeeded());
}

TEST(RepoViewModelSession, WhatTheSessionNoticesOnItsOwnIsShownAsANotice)
{
    // The automatic routing pass of the load leaves a file whose rule names a bookmark beside the
    // working copy.
    TestRepo repo;
    const QString base = repo.commit("base", {{"base.txt", "b\n"}});
    repo.jj({"new", "--no-edit", base, "--message=side"});
    repo.jj({"bookmark", "create", "side", "-r", "children(" + base + ") ~ @"});
    {
        RepoSession session(repo.root());
        session.settingsStore().setRoutingRules({FileRoutingRule{QUuid::createUuid(), "c.txt", "side", true}});
    }
    repo.writeFile("c.txt", "C\n");
    repo.jj({"util", "snapshot"});

    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm.toastMessage().has_value(); }, 60'000));
    EXPECT_EQ(vm.toastMessage(), "File routing: c.txt stayed in the working copy instead of moving into side: it is "
                                 "not a mutable ancestor of the working copy.");
}

// The receipt views' reads reach the repository's own planners: each refuses a record of another
// repository in the planner's words.
TEST(RepoViewModelSession, ReceiptReadsReachThePlannersOfTheOpenRepository)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));

    auto append = OperationRecord<FeatureAppendPlan>::pending(FeatureAppendPlan{});
    append.plan.topology.repositoryID = "/elsewhere/.jj/repo";
    auto routing = OperationRecord<CoordinatedFeatureRoutingPlan>::pending(CoordinatedFeatureRoutingPlan{});
    routing.plan.repositoryID = "/elsewhere/.jj/repo";
    const auto refusal = [](auto future) -> QString {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60'000));
        try {
            future.result();
        } catch (const JJError& e) {
            return e.message();
        }
        return "no refusal";
    };
    const QString appendForeign = "This receipt is unsupported or belongs to another repository.";
    const QString routingForeign = "Receipt is unsupported or belongs to another repository.";
    EXPECT_EQ(refusal(vm.inspectFeatureAppend(append)), appendForeign);
    EXPECT_EQ(refusal(vm.planFeatureAppendRecovery(append)), appendForeign);
    EXPECT_EQ(refusal(vm.inspectCoordinatedRouting(routing)), routingForeign);
    EXPECT_EQ(refusal(vm.planCoordinatedRecovery(routing)), routingForeign);
}

TEST(RepoViewModelSession, PullRequestsFromGhShowCachedFirstAndKeepAnswersThroughFailures)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    repo.push("feat");
    const QByteArray answer =
        R"([{"number":7,"url":"https://github.com/o/r/pull/7","state":"OPEN","isDraft":false,)"
        R"("title":"Feature","reviewDecision":"","comments":[]}])";

    RepoViewModel vm;
    std::vector<std::map<QString, GitHubPR>> shown;
    QObject::connect(&vm, &RepoViewModel::prStatusesChanged, [&] { shown.push_back(vm.prStatuses()); });
    {
        FakeGh gh;
        gh.respond({"--version"}, "gh version 2.0.0\n");
        gh.respond({"pr", "list", "--head", "feat"}, answer);
        gh.respond({"pr", "list"}, "[]");
        ASSERT_TRUE(loaded(vm, repo.root()));
        // With gh there, the window asks about its bookmarks once it has loaded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.prStatuses().count("feat") > 0; }, 60'000));
        EXPECT_TRUE(vm.githubAvailable());
        EXPECT_EQ(vm.prStatuses().at("feat").number, 7);
    }
    shown.clear();
    {
        // gh fails now: the cached answer shows first and the failure keeps it.
        FakeGh gh;
        gh.respond({"pr", "list"}, {}, 1, "HTTP 502\n");
        ASSERT_TRUE(waitFor(vm.refreshPRStatuses(false, {"feat"})));
        bool asked = false;
        for (const QStringList& call : gh.invocations())
            asked |= call.mid(0, 4) == QStringList({"pr", "list", "--head", "feat"});
        EXPECT_TRUE(asked);
    }
    ASSERT_EQ(vm.prStatuses().count("feat"), 1u);
    EXPECT_EQ(vm.prStatuses().at("feat").number, 7);
    for (const auto& statuses : shown)
        EXPECT_EQ(statuses.count("feat"), 1u) << "the status never vanished on the way";
}

// A repository folder that vanishes is said until it comes back, not in a passing notice; once it
// is back, the window reads and watches it again.
TEST(RepoViewModelSession, AVanishedFolderIsShownUntilItComesBack)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));
    const QString away = repo.root() + "-away";
    ASSERT_TRUE(QDir().rename(repo.root(), away));
    vm.session()->requestRefresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.errorMessage().has_value(); }, 30'000));
    EXPECT_TRUE(vm.errorMessage()->contains("no longer exists")) << vm.errorMessage()->toStdString();
    QTest::qWait(4000); // longer than a notice stays
    EXPECT_TRUE(vm.errorMessage().has_value());

    ASSERT_TRUE(QDir().rename(away, repo.root()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.errorMessage().has_value(); }, 30'000));
    repo.commit("after", {{"b.txt", "b\n"}});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(vm.repoState()->commits.begin(), vm.repoState()->commits.end(),
                               [](const auto& entry) { return entry.second.description.startsWith("after"); });
        },
        30'000));
}

// A refused restore and a failed push each put an error in the status line; once a later command
// of the window succeeds, neither error stays: the success notice shows.
TEST(RepoViewModelSession, ASuccessReplacesTheWindowsEarlierErrors)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    const QString earlier = repo.operationId();
    repo.describe("later", "@");

    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));
    JJOp op;
    op.opID = earlier;
    ASSERT_TRUE(waitFor(vm.send(RepoCommand::RestoreToOp{op, earlier})));
    ASSERT_TRUE(vm.undoError());
    EXPECT_TRUE(vm.undoError()->contains("changed since")) << vm.undoError()->toStdString();

    const QString away = repo.remotePath() + "-away";
    ASSERT_TRUE(QDir().rename(repo.remotePath(), away));
    const std::optional<Bookmark> feat = bookmarkNamed(vm, "feat");
    ASSERT_TRUE(feat);
    ASSERT_TRUE(waitFor(vm.send(RepoCommand::Push{*feat})));
    ASSERT_TRUE(vm.pushError());
    ASSERT_TRUE(QDir().rename(away, repo.remotePath()));

    ASSERT_TRUE(waitFor(vm.send(RepoCommand::RestoreToOp{op, repo.operationId()})));
    EXPECT_FALSE(vm.undoError()) << vm.undoError()->toStdString();
    EXPECT_FALSE(vm.pushError()) << vm.pushError()->toStdString();
    EXPECT_EQ(vm.toastMessage(), "Restored to " + earlier.left(12));
    EXPECT_EQ(repo.log("@", "description").join("").trimmed(), "");
}
