// Commands through the session against the real jj: the result case and the snapshots yielded
// for the gateway commands, the gate, undo that keeps typed work, other workspaces recorded
// before a rewrite, and working-copy commits named by an earlier read.
#include "feature/session/RepoSession.h"

#include "ZUVer/gate/RepositoryCommandGate.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/records/JJError.h"

#include "support/JJRecorder.h"
#include "support/TestRepo.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <atomic>
#include <future>
#include <thread>

using namespace kelvo;
using namespace kelvo::test;

namespace {

class NoEditor : public ::testing::Environment {
public:
    void SetUp() override
    {
        qunsetenv("EDITOR");
        qunsetenv("VISUAL");
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new NoEditor);

struct Outcome {
    QString caseName;
    quint64 yields = 0;
    QString toast;
};

Outcome run(RepoSession& session, const RepoCommand& command)
{
    const quint64 before = session.snapshots().yieldCount();
    const RepoCommandResult result = session.execute(command);
    Outcome outcome{result.caseName(), session.snapshots().yieldCount() - before, {}};
    if (const auto* toast = result.as<RepoCommandResult::Toast>())
        outcome.toast = toast->text;
    return outcome;
}

QString messageOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const JJError& error) {
        return error.message();
    }
    return {};
}

// The session's own reads of the real repository; before each repository-state read (numbered
// from 1) the test's script runs, and may block or throw.
class ScriptedReadsGateway : public JJSnapshotGateway {
public:
    using JJSnapshotGateway::JJSnapshotGateway;
    std::function<void(int call)> beforeState;
    std::atomic<int> stateReads{0};

    StateRead repoState(const std::optional<QString>& apexChangeID,
                        const std::map<QString, QString>& compositionChangeIDs) override
    {
        const int call = ++stateReads;
        if (beforeState)
            beforeState(call);
        return JJSnapshotGateway::repoState(apexChangeID, compositionChangeIDs);
    }
};

struct ScriptedSession {
    JJClient client;
    ScriptedReadsGateway* gateway = nullptr;
    std::unique_ptr<RepoSession> session;

    explicit ScriptedSession(const QString& root) : client(root)
    {
        auto scripted = std::make_unique<ScriptedReadsGateway>(client);
        gateway = scripted.get();
        RepoSession::Parts parts;
        parts.snapshotGateway = std::move(scripted);
        session = std::make_unique<RepoSession>(root, std::move(parts));
    }
};

} // namespace

TEST(RepoSessionCommands, GatewayCommandsEndWithTheirTails)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const QString one = repo.commit("one", {{"one.txt", "1\n"}});
    repo.createBookmark("feat");
    const QString two = repo.commit("two", {{"two.txt", "2\n"}});
    repo.createBookmark("other");
    RepoSession session(repo.root());
    session.bootstrap();
    const QString twoCommit = repo.commitId(two);

    struct Row {
        const char* label;
        RepoCommand command;
        QString caseName;
        quint64 yields;
        QString toast = {};
    };
    // In order: each row works on the repository the rows before it left.
    const std::vector<Row> rows = {
        {"fetch", RepoCommand::Fetch{}, "refreshed", 1},
        {"refresh", RepoCommand::Refresh{}, "refreshed", 1},
        {"rename", RepoCommand::RenameBookmark{"other", "second"}, "refreshed", 1},
        {"absorb", RepoCommand::AbsorbBookmark{"second", "feat", twoCommit}, "toast", 1, "Absorbed second into feat"},
        {"track", RepoCommand::TrackRemoteBookmark{"main", "origin", repo.commitId("main"), true}, "toast", 1,
         "Tracking main@origin (jj warned: Remote bookmark already tracked: main@origin)"},
        {"describe", RepoCommand::DescribeCommit{one, "one, described"}, "refreshed", 1},
        {"stage nothing", RepoCommand::StageFiles{{}, one}, "toast", 0, "No files selected"},
        {"split nothing", RepoCommand::SplitCommit{one, {}}, "toast", 0, "No files selected"},
        {"advance one-offs", RepoCommand::AdvanceAllOneOffs{{}}, "toast", 1, "Advanced 0 one-offs onto trunk"},
        // Not on the remote: jj tracks nothing, so the local bookmark follows the given tip instead.
        {"track refused", RepoCommand::TrackRemoteBookmark{"feat", "origin", repo.commitId("main"), false}, "toast", 1,
         "Tracking feat@origin"},
        {"pin", RepoCommand::TogglePinned{"feat"}, "refreshed", 1},
        {"delete", RepoCommand::DeleteBookmark{"feat"}, "refreshed", 1},
    };
    for (const Row& row : rows) {
        const Outcome outcome = run(session, row.command);
        EXPECT_EQ(outcome.caseName, row.caseName) << row.label;
        EXPECT_EQ(outcome.yields, row.yields) << row.label;
        EXPECT_EQ(outcome.toast, row.toast) << row.label;
    }
    EXPECT_EQ(repo.log("description(substring:\"described\")", "description").join("").trimmed(), "one, described");
    EXPECT_TRUE(session.lastSnapshot()->repoState.bookmarks.count("feat") == 0);
    EXPECT_TRUE(session.lastSnapshot()->repoState.bookmarks.count("second") == 0);
    EXPECT_TRUE(session.settingsStore().settings("main")->pinned);
}

TEST(RepoSessionCommands, RebasesPlansAndRestoresEndWithTheirTails)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const QString first = repo.commit("first", {{"f.txt", "1\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    const QString lone = repo.commit("lone", {{"l.txt", "l\n"}});
    repo.jj({"new", "main"});
    repo.commit("trunk moves", {{"t.txt", "t\n"}});
    repo.setBookmark("main");
    repo.push("main");
    RepoSession session(repo.root());
    session.bootstrap();
    const QString before = repo.operationId();

    const Outcome planned = run(session, RepoCommand::PlanLocalStackUpdate{{"feat"}});
    EXPECT_EQ(planned.caseName, "localStackUpdatePlan");
    EXPECT_EQ(planned.yields, 0u);

    struct Row {
        const char* label;
        std::function<RepoCommand()> command;
        QString caseName;
        QString toast = {};
    };
    const std::vector<Row> rows = {
        {"fold a single commit", [&] { return RepoCommand::SquashBookmarkToSingle{"feat"}; }, "toast",
         "Nothing was folded: feat has no commits to fold into its tip"},
        {"advance orphan", [&] { return RepoCommand::AdvanceOrphan{repo.commitId(lone)}; }, "refreshed"},
        {"reparent", [&] { return RepoCommand::ReparentToTrunk{"feat"}; }, "refreshed"},
        {"duplicate", [&] { return RepoCommand::DuplicateCommits{{repo.commitId(lone)}, "main"}; }, "refreshed"},
        {"rebase commits",
         [&] { return RepoCommand::RebaseCommitsIntoBookmark{{repo.commitId(lone)}, lone, "feat", "feat"}; }, "toast",
         "Moved 1 commit into feat"},
        {"restore",
         [&] {
             JJOp op;
             op.opID = before;
             return RepoCommand::RestoreToOp{op, repo.operationId()};
         },
         "toast", "Restored to " + before.left(12)},
    };
    for (const Row& row : rows) {
        const Outcome outcome = run(session, row.command());
        EXPECT_EQ(outcome.caseName, row.caseName) << row.label;
        EXPECT_EQ(outcome.yields, 1u) << row.label;
        EXPECT_EQ(outcome.toast, row.toast) << row.label;
    }
    EXPECT_EQ(repo.commitId("feat"), repo.commitId(first));
}

TEST(RepoSessionCommands, AnEmptySelectionRunsNoJJ)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    RepoSession session(repo.root());
    session.bootstrap();
    JJRecorder recorder;
    const Outcome outcome = run(session, RepoCommand::UnstageFiles{{}, "@-"});
    EXPECT_EQ(outcome.toast, "No files selected");
    EXPECT_TRUE(recorder.argumentLists().empty());
}

TEST(RepoSessionCommands, ACommandWaitingForTheGateCanBeCancelledAndRunsNothing)
{
    TestRepo repo;
    RepoSession session(repo.root());
    const QString store = JJRepoDetector::sharedRepositoryPath(repo.root());
    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&] {
        RepositoryCommandGate::shared().withAccess(store, [&] {
            holding.set_value();
            release.get_future().wait();
        });
    });
    holding.get_future().wait();
    JJRecorder recorder;
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { return session.execute(RepoCommand::Refresh{}, stop.get_token()); });
    while (RepositoryCommandGate::shared().waiterCount(store) == 0)
        std::this_thread::yield();
    stop.request_stop();
    EXPECT_THROW(waiting.get(), CancellationError);
    release.set_value();
    holder.join();
    EXPECT_TRUE(recorder.argumentLists().empty());
}

TEST(RepoSessionCommands, UndoKeepsTypedWorkAndRefusesWhenTheLogMoved)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    const QString feature = repo.commit("feature", {{"f.txt", "f\n"}});
    RepoSession session(repo.root());
    session.bootstrap();
    EXPECT_EQ(run(session, RepoCommand::DescribeCommit{feature, "feature, renamed"}).caseName, "refreshed");

    // The user types after the window read the repository; undo must revert the describe only.
    repo.writeFile("typed.txt", "typed\n");
    const Outcome undone = run(session, RepoCommand::Undo{});
    EXPECT_EQ(undone.toast, "Undid last operation");
    EXPECT_EQ(undone.yields, 1u);
    EXPECT_EQ(repo.readFile("typed.txt"), "typed\n");
    EXPECT_EQ(repo.log("change_id(" + feature + ")", "description").join("").trimmed(), "feature");

    // Something outside the window moved the log: nothing is undone.
    repo.jj({"describe", "--ignore-working-copy", "-r", feature, "--message=outside"});
    const QString refusal = messageOf([&] { session.execute(RepoCommand::Undo{}); });
    EXPECT_TRUE(refusal.contains("changed since this window last read it")) << refusal.toStdString();
    EXPECT_EQ(repo.log("change_id(" + feature + ")", "description").join("").trimmed(), "outside");
}

TEST(RepoSessionCommands, UndoComparesWithTheCommandsReadWhileALaterRefreshStillReads)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    const QString feature = repo.commit("feature", {{"f.txt", "f\n"}});
    ScriptedSession scripted(repo.root());
    RepoSession& session = *scripted.session;
    session.bootstrap();

    // The describe's own read (2) ends only once a refresh (3) has started, and that refresh goes
    // on reading until after the undo.
    std::promise<void> refreshStarted;
    const std::shared_future<void> started = refreshStarted.get_future().share();
    std::promise<void> refreshMayEnd;
    const std::shared_future<void> mayEnd = refreshMayEnd.get_future().share();
    scripted.gateway->beforeState = [&](int call) {
        if (call == 2)
            started.wait();
        if (call == 3) {
            refreshStarted.set_value();
            mayEnd.wait();
        }
    };
    auto describe = std::async(std::launch::async, [&] {
        return run(session, RepoCommand::DescribeCommit{feature, "feature, renamed"});
    });
    while (scripted.gateway->stateReads.load() < 2)
        std::this_thread::yield();
    QFuture<RepoSnapshotPtr> refresh = session.async([](RepoSession& s) { return s.refreshSnapshot(); });
    EXPECT_EQ(describe.get().caseName, "refreshed");

    QString undone;
    const QString refusal = messageOf([&] { undone = run(session, RepoCommand::Undo{}).toast; });
    refreshMayEnd.set_value();
    refresh.waitForFinished();
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(undone, "Undid last operation");
    EXPECT_EQ(repo.log("change_id(" + feature + ")", "description").join("").trimmed(), "feature");
    // The refresh ended last but started before the undo's read: the undo's read stays.
    EXPECT_EQ(session.lastSnapshot()->generation, 4u);
}

TEST(RepoSessionCommands, AJournaledCommandWhoseFollowUpReadFailsStillReportsItsReceipt)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const QString first = repo.commit("first", {{"f.txt", "1\n"}});
    repo.createBookmark("feat");
    repo.jj({"new", "main"});
    repo.commit("trunk moves", {{"t.txt", "t\n"}});
    repo.setBookmark("main");
    repo.push("main");
    ScriptedSession scripted(repo.root());
    RepoSession& session = *scripted.session;
    session.bootstrap();
    const RepoCommandResult planned = session.execute(RepoCommand::PlanLocalStackUpdate{{"feat"}});
    const auto* plan = planned.as<RepoCommandResult::LocalStackUpdatePlan>();
    ASSERT_TRUE(plan);

    scripted.gateway->beforeState = [](int) { throw JJError::commandFailed({"log"}, 1, "read failed"); };
    const quint64 yields = session.snapshots().yieldCount();
    const RepoCommandResult result = session.execute(RepoCommand::ExecuteLocalStackUpdate{plan->plan});
    const auto* completed = result.as<RepoCommandResult::LocalStackUpdateCompleted>();
    ASSERT_TRUE(completed) << result.caseName().toStdString();
    EXPECT_TRUE(completed->receipt.succeeded()) << completed->receipt.commandError.value_or("").toStdString();
    EXPECT_EQ(session.snapshots().yieldCount(), yields) << "nothing read, nothing yielded";
    EXPECT_EQ(repo.commitId("feat-"), repo.commitId("main"));
    const auto stored = session.loadUpdateReceipts();
    ASSERT_EQ(stored.records.size(), 1);
    EXPECT_EQ(stored.records[0].receipt, completed->receipt);
}

TEST(RepoSessionCommands, ARewriteBelowAnotherWorkspaceKeepsItsTypedEditsOnItsDisk)
{
    TestRepo repo;
    const QString base = repo.commit("base", {{"a.txt", "a\n"}});
    const QString second = repo.addWorkspace("second", base);
    RepoSession session(repo.root());
    session.bootstrap();

    // Typed in the second workspace, never recorded there; then the window rewrites its parent.
    QFile typed(second + "/typed.txt");
    ASSERT_TRUE(typed.open(QIODevice::WriteOnly));
    typed.write("second's work\n");
    typed.close();
    EXPECT_EQ(run(session, RepoCommand::DescribeCommit{base, "base, described"}).caseName, "refreshed");

    repo.jj({"workspace", "update-stale"}, second);
    QFile back(second + "/typed.txt");
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), "second's work\n");
    EXPECT_TRUE(repo.log("divergent()", "change_id").isEmpty());
}

TEST(RepoSessionCommands, AWorkingCopyCommitFromTheLastReadIsTheCurrentOneOnceTyped)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.writeFile("w.txt", "first\n");
    const QString seenCommit = repo.commitId("@");
    const QString workingChange = repo.changeId("@");
    RepoSession session(repo.root());
    session.bootstrap();

    repo.writeFile("w.txt", "typed later\n");
    EXPECT_EQ(run(session, RepoCommand::MoveBookmark{"main", seenCommit, false}).caseName, "refreshed");
    EXPECT_EQ(repo.commitId("main"), repo.commitId("@"));
    EXPECT_EQ(repo.changeId("main"), workingChange);
    EXPECT_TRUE(repo.log("divergent()", "change_id").isEmpty());
}

// The common actions through one session, as a window sends them: each runs the jj processes its
// own steps need and one read after (no read twice, the repository as the last read found it when
// nothing moved since, checks in the runs that record the working copy), and does what it says.
TEST(RepoSessionCommands, CommonActionsRunOnlyTheJJProcessesTheyNeed)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.trackBookmark("main");
    for (const QString name : {"feat-a", "feat-b", "feat-c"}) {
        repo.newChange({"main"});
        repo.commit(name + " work", {{name + ".txt", "work\n"}});
        repo.createBookmark(name);
    }
    repo.newChange({"main"});
    RepoSession session(repo.root());
    session.bootstrap();
    JJRecorder recorder;

    const auto tip = [&](const QString& bookmark) {
        return session.lastSnapshot()->repoState.bookmarks.at(bookmark).commitIDs.first();
    };
    QString beforeDescribe;
    QString describedBefore;
    QString describedAgain;
    struct Case {
        const char* name;
        std::function<RepoCommand()> command;
        size_t mostProcesses;
        const char* result;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"create bookmark on the tip of its parent, included",
         [&] {
             return RepoCommand::CreateBookmark{
                 CreateBookmarkInput{"feat-new", QString("feat-a"), BookmarkStartingPoint::TipOfParent{}, true, false}};
         },
         8, "toast",
         [&] { return session.lastSnapshot()->repoState.bookmarks.contains("feat-new"); }},
        {"describe",
         [&] { return RepoCommand::DescribeCommit{repo.changeId("feat-b"), "described", false}; }, 5, "refreshed",
         [&] { return repo.log("feat-b", "description").value(0) == "described"; }},
        // The operation log, the revert and the read: where the revert left this workspace, which
        // Undo looks at before it brings the disk up to date, is read from jj's store.
        {"undo", [&] { return RepoCommand::Undo{}; }, 5, "toast",
         [&] { return repo.log("feat-b", "description").value(0) == "feat-b work"; }},
        {"drag rebase",
         [&] { return RepoCommand::RebaseCommits{{tip("feat-b")}, tip("feat-a")}; }, 5, "refreshed",
         [&] { return repo.log("feat-b-", "commit_id").value(0) == repo.commitId("feat-a"); }},
        {"include", [&] { return RepoCommand::SetWorkspaceBookmarkInclusion{"default", "feat-c", true}; }, 5, "toast",
         [&] { return !repo.log("feat-c & ::@", "commit_id").isEmpty(); }},
        {"fetch", [&] { return RepoCommand::Fetch{}; }, 4, "refreshed", [] { return true; }},
        {"describe the working copy",
         [&] {
             beforeDescribe = repo.operationId();
             describedBefore = repo.log("@", "description").value(0);
             return RepoCommand::DescribeCommit{repo.changeId("@"), "working", false};
         },
         5, "refreshed", [&] { return repo.log("@", "description").value(0) == "working"; }},
        // Nothing typed, and the working copy given back has the disk's files: jj's own restore,
        // one operation in its log, is all there is to do. The recording with the operation log it
        // is checked against, the files of the working copies then and now compared, the restore
        // and the read. Where the working copies stood, and whether the restore went onto nobody
        // else's operation, are read from jj's store.
        {"restore to here, before the describe of the working copy",
         [&] {
             JJOp op;
             op.opID = beforeDescribe;
             return RepoCommand::RestoreToOp{op, repo.operationId()};
         },
         6, "toast",
         [&] {
             return repo.log("@", "description").value(0) == describedBefore
                    && repo.jj({"op", "log", "-n1", "--no-graph", "-T", "description"}).trimmed()
                           == "restore to operation " + beforeDescribe;
         }},
        // The restore is one action of its own: Undo takes it back, not the describe before it.
        {"undo of that restore", [&] { return RepoCommand::Undo{}; }, 6, "toast",
         [&] { return repo.log("@", "description").value(0) == "working"; }},
        {"describe the working copy again",
         [&] { return RepoCommand::DescribeCommit{repo.changeId("@"), "working again", false}; }, 5, "refreshed",
         [&] {
             describedAgain = repo.operationId();
             return repo.log("@", "description").value(0) == "working again";
         }},
        // The commonest Undo, with nothing typed since: one revert, the only operation it adds to
        // jj's log.
        {"undo of the describe of the working copy", [&] { return RepoCommand::Undo{}; }, 6, "toast",
         [&] {
             const QStringList ops =
                 repo.jj({"op", "log", "--ignore-working-copy", "--no-graph", "-n", "2", "-T", "id ++ \"\\n\""})
                     .split('\n', Qt::SkipEmptyParts);
             return repo.log("@", "description").value(0) == "working" && ops.value(1) == describedAgain;
         }},
        {"describe the working copy once more",
         [&] { return RepoCommand::DescribeCommit{repo.changeId("@"), "working, then typed", false}; }, 5, "refreshed",
         [&] { return repo.log("@", "description").value(0) == "working, then typed"; }},
        // A file typed after it: the log's recording, the typed files and the files changed, the
        // state given back, the typed files carried into it, its inverse, the publish, and the
        // read. Where the working copies stood, and the check that the publish went onto nobody
        // else's operation (which also names what the Undo made), are read from jj's store.
        {"undo of that describe, with a file typed since",
         [&] {
             repo.writeFile("typed.txt", "typed after the describe\n");
             return RepoCommand::Undo{};
         },
         10, "toast",
         [&] {
             // Its board was read at the state the Undo built before publishing it: a read of
             // the repository now finds the same.
             RepoSession fresh(repo.root());
             fresh.bootstrap();
             return repo.log("@", "description").value(0) == "working"
                    && repo.readFile("typed.txt") == "typed after the describe\n"
                    && repo.log("divergent() | conflicts()", "commit_id").isEmpty()
                    && fresh.lastSnapshot()->repoState == session.lastSnapshot()->repoState;
         }},
        {"exclude feat-c", [&] { return RepoCommand::SetWorkspaceBookmarkInclusion{"default", "feat-c", false}; }, 6,
         "toast", [&] { return !QFileInfo::exists(repo.root() + "/feat-c.txt"); }},
        // Its Undo puts feat-c's file back on the disk, in a jj run of its own after the publish,
        // and looks whether a save came in meanwhile: the board is read once, after those runs.
        {"undo of that exclude, with a file typed since",
         [&] {
             repo.writeFile("typed-again.txt", "typed after the exclude\n");
             return RepoCommand::Undo{};
         },
         12, "toast",
         [&] {
             return repo.readFile("feat-c.txt") == "work\n"
                    && repo.readFile("typed-again.txt") == "typed after the exclude\n"
                    && !repo.log("feat-c & ::@", "commit_id").isEmpty()
                    && repo.log("divergent() | conflicts()", "commit_id").isEmpty();
         }},
    };
    for (const Case& c : cases) {
        const RepoCommand command = c.command();
        recorder.clear();
        const Outcome outcome = run(session, command);
        const std::vector<QStringList> runs = recorder.argumentLists();
        QStringList listed;
        for (const QStringList& args : runs) {
            // Without the options every run carries.
            QStringList own;
            for (const QString& arg : args) {
                if (arg != "--no-pager" && !arg.startsWith("--color") && !arg.startsWith("--config="))
                    own << arg;
            }
            listed << own.mid(0, 8).join(' ').left(160);
        }
        EXPECT_EQ(outcome.caseName, c.result) << c.name << ": " << outcome.toast.toStdString();
        EXPECT_LE(runs.size(), c.mostProcesses) << c.name << ":\n" << listed.join('\n').toStdString();
        EXPECT_TRUE(c.done()) << c.name;
        EXPECT_EQ(outcome.yields, 1u) << c.name << ": " << outcome.toast.toStdString();
        // What the action yielded is the repository as the action left it.
        EXPECT_EQ(session.lastSnapshot()->operationID.value_or(QString()), repo.operationId()) << c.name;
    }
}
