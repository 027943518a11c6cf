// The journaled operations' window state against a stand-in session: sheets opened with seeds on
// fresh results, plans dropped when their sheet is gone, clicks ignored while a command runs said
// so, and the operation log with a warning per failed read and only the newest load shown.
#include "BoardFixture.h"
#include "FakeWindowSession.h"

#include "app/viewmodel/RepoViewModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

using C = RepoCommand;
using R = RepoCommandResult;
using Sheet = RepoViewModel::Sheet;

// A view model with a repository loaded (through the real loading path's root) and a stand-in
// session.
struct Window {
    RepoViewModel vm;
    std::shared_ptr<FakeWindowSession> session = std::make_shared<FakeWindowSession>();

    Window()
    {
        vm.setWindowSession(session);
        RepoViewModel::SnapshotFields fields;
        // An empty state will do here, since the tests with this window look at the operation log
        // and at direct reads, not at the board.
        fields.repoState = std::make_shared<RepoState>();
        fields.generation = 1;
        vm.applySnapshotFields(fields);
    }
};

// Sets the repository root from a derived class, so that the sheet tests have one without applying
// a snapshot.
class LoadedViewModel : public RepoViewModel {
public:
    LoadedViewModel() { setRepoRoot(QString("/repo")); }
};

} // namespace

// A plan belongs to one opening of its sheet. The same planning command is sent each time, and
// what happens to the sheet while it runs decides whether the answer is kept.
TEST(RepoViewModelJournal, PlansApplyOnlyToTheOpeningThatAskedForThem)
{
    LoadedViewModel vm;
    auto session = std::make_shared<FakeWindowSession>();
    vm.setWindowSession(session);
    session->answer = [](const RepoCommand&) -> RepoCommandResult { return R::FeatureInsertionPlan{{}}; };

    struct Case {
        const char* name;
        // Runs between sending and answering, while the session is held.
        std::function<void()> between;
        bool applied;
    };
    // In the third case the sheet is shown when the plan arrives, so a check that it is open would
    // not be enough: it is a later opening, with other seeds.
    const Case cases[] = {
        {"still open", [] {}, true},
        {"closed", [&] { vm.closeSheet(Sheet::featureInsertion); }, false},
        {"opened again for other commits", [&] { vm.beginWorkspaceRouting({"kz"}, "other", "ky"); }, false},
    };
    for (const Case& c : cases) {
        // The change ID given twice counts once, as the seeds are kept as a set.
        vm.beginWorkspaceRouting({"ka", "kb", "ka"}, "feat", "k0");
        EXPECT_EQ(vm.routingSeedChangeIDs(), (std::set<QString>{"ka", "kb"}));
        // Opening clears the plan of the time before. The first case leaves one behind, so this
        // matters from the second case on.
        EXPECT_FALSE(vm.journaledResults().featureInsertionPlan) << c.name;
        session->hold();
        const QFuture<void> done = vm.send(C::PlanFeatureInsertion{{"ka", "kb"}, "k0", "feat"});
        c.between();
        session->release();
        ASSERT_TRUE(finish(done)) << c.name;
        EXPECT_EQ(vm.journaledResults().featureInsertionPlan.has_value(), c.applied) << c.name;
        // Dropping the plan does not keep the command from ending in the usual way.
        EXPECT_FALSE(vm.isMutating()) << c.name;
    }
}

TEST(RepoViewModelJournal, OpenersResetTheirKindAndIgnoredClicksSaySo)
{
    LoadedViewModel vm;
    auto session = std::make_shared<FakeWindowSession>();
    vm.setWindowSession(session);
    // One planning command gets a plan and the rest get a finished recovery, which is enough to
    // fill both results that the openers below may or may not reset.
    session->answer = [](const RepoCommand& c) -> RepoCommandResult {
        if (c.is<C::PlanLocalStackUpdate>())
            return R::LocalStackUpdatePlan{{}};
        return R::FeatureAppendRecoveryCompleted{{}};
    };
    ASSERT_TRUE(finish(vm.send(C::ExecuteFeatureAppendRecovery{})));
    ASSERT_TRUE(vm.journaledResults().featureAppendRecoveryRecord);
    // The sheet has to be open before its plan is asked for, or the plan would be dropped on
    // arrival.
    vm.presentLocalStackRebase(std::nullopt, std::nullopt);
    ASSERT_TRUE(finish(vm.send(C::PlanLocalStackUpdate{{"feat"}})));
    ASSERT_TRUE(vm.journaledResults().localStackUpdatePlan);

    // While a command runs: nothing opens, nothing is sent, and a notice says why.
    session->hold();
    const QFuture<void> running = vm.send(C::RenameBookmark{"a", "b"});
    // Closing works while a command runs. It comes first so that the sheet is not still shown from
    // the opening above when the check reads false.
    vm.closeSheet(Sheet::localStackUpdate);
    vm.presentLocalStackRebase(QStringList{"feat"}, std::nullopt);
    EXPECT_FALSE(vm.isSheetShown(Sheet::localStackUpdate));
    EXPECT_EQ(vm.toastMessage(), RepoViewModel::busyNotice());
    // Taken away so that the notice checked next must come from the second ignored click.
    vm.setToastMessage(std::nullopt);
    const QFuture<void> ignored = vm.executeApprovedAppendRecovery({}, {});
    EXPECT_TRUE(ignored.isFinished());
    EXPECT_EQ(vm.toastMessage(), RepoViewModel::busyNotice());
    EXPECT_TRUE(vm.journaledResults().featureAppendRecoveryRecord) << "the last recovery stays";
    // The routing sheet opens anyway and leaves the recoveries alone.
    vm.beginWorkspaceRouting({"ka"}, "feat", "k0");
    EXPECT_TRUE(vm.isSheetShown(Sheet::featureInsertion));
    EXPECT_TRUE(vm.journaledResults().featureAppendRecoveryRecord);
    session->release();
    ASSERT_TRUE(finish(running));

    // With the session free again the same call opens the sheet, removes the plan made earlier and
    // stores both seeds.
    vm.presentLocalStackRebase(QStringList{"feat"}, QString("kq"));
    EXPECT_TRUE(vm.isSheetShown(Sheet::localStackUpdate));
    EXPECT_FALSE(vm.journaledResults().localStackUpdatePlan);
    EXPECT_EQ(vm.localStackUpdateSeedBookmarks(), QStringList{"feat"});
    EXPECT_EQ(vm.localStackUpdateSeedChangeID(), "kq");
    vm.clearLocalStackUpdateSeeds();
    EXPECT_FALSE(vm.localStackUpdateSeedBookmarks());

    // An old error is set to show that an approval which is accepted clears it.
    vm.setMutationError(QString("old"));
    ASSERT_TRUE(finish(vm.executeApprovedAppendRecovery({}, {})));
    EXPECT_FALSE(vm.mutationError());
    // One was sent at the start and one just now; the click made while the rename was running did
    // not reach the session.
    EXPECT_EQ(session->commandNames().count("executeFeatureAppendRecovery"), 2);
}

// Eight reads fail and each leaves its own warning, so one failure does not stop the reads after
// it. The order of the warnings is fixed, with the operations in fourth place between the
// attachment and update receipts.
TEST(RepoViewModelJournal, OperationLogWarnsPerFailedReadInOrder)
{
    Window w;
    w.session->failingJournals = {
        "coordinatedRecovery", "coordinatedRouting", "attachment", "update", "routing", "append", "recovery"};
    // The list of operations fails by an exception with its own text, which the warning passes on
    // in place of the store message.
    w.session->recentOps = [](qint64) -> std::vector<JJOp> { throw JJError::unsafeOperation("jj failed."); };
    ASSERT_TRUE(finish(w.vm.loadRecentOps()));
    const QString store = "Cannot locate the shared jj repository store.";
    EXPECT_EQ(w.vm.operationLog().warnings,
              (QStringList{
                  "Could not load coordinated recovery receipts: " + store,
                  "Could not load coordinated routing receipts: " + store,
                  "Could not load attachment receipts: " + store, "Could not load operations: jj failed.",
                  "Could not load update receipts: " + store, "Could not load routing receipts: " + store,
                  "Could not load append receipts: " + store, "Could not load recovery receipts: " + store}));
    EXPECT_FALSE(w.vm.isLoadingOps());

    // A good load drops the old warnings and keeps at most 30 operations.
    w.session->failingJournals.clear();
    w.session->recentOps = [](qint64 limit) {
        EXPECT_EQ(limit, 30);
        return std::vector<JJOp>(40, JJOp{"ab", "op", "now"});
    };
    ASSERT_TRUE(finish(w.vm.loadRecentOps()));
    EXPECT_TRUE(w.vm.operationLog().warnings.isEmpty());
    EXPECT_EQ(w.vm.operationLog().recentOps.size(), 30u);
}

// The first load is started first and ends last. What it brings must not replace the list of the
// second.
TEST(RepoViewModelJournal, OnlyTheNewestOperationLogLoadIsShown)
{
    Window w;
    std::atomic<int> calls = 0;
    // Locked by the test before any load starts, it stops the first load inside its read until it
    // is unlocked further down.
    std::mutex gate;
    gate.lock();
    w.session->recentOps = [&](qint64) {
        // The first load is held until the second has been shown.
        if (calls++ == 0) {
            std::lock_guard wait(gate);
            return std::vector<JJOp>{JJOp{"old", "first load", "t"}};
        }
        return std::vector<JJOp>{JJOp{"new", "second load", "t"}};
    };
    const QFuture<void> first = w.vm.loadRecentOps();
    // Wait until the first load has made its call. Otherwise the second could be the one to get
    // call 0 and wait at the gate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }));
    const QFuture<void> second = w.vm.loadRecentOps();
    ASSERT_TRUE(finish(second));
    // The flag follows the newest load: it is already off although the first is still held.
    EXPECT_FALSE(w.vm.isLoadingOps());
    gate.unlock();
    // The late load finishes normally, but its operation "old" is not shown.
    ASSERT_TRUE(finish(first));
    ASSERT_EQ(w.vm.operationLog().recentOps.size(), 1u);
    EXPECT_EQ(w.vm.operationLog().recentOps[0].opID, "new");
}

// A command that ends while the operation log loads puts its record in the log; the load may have
// read the journal before that record was saved, or while it was still pending, and must neither
// drop it nor put the pending copy back in its place.
TEST(RepoViewModelJournal, ARecordAddedWhileTheLogLoadsStaysAsTheCommandLeftIt)
{
    using Record = OperationRecord<CoordinatedFeatureRoutingPlan>;
    // A pending record has no steps yet, and this one stands for an operation from before the
    // load.
    const Record older = Record::pending({});
    Record pending = Record::pending({});
    // A copy, so it has the same ID as the pending one; the view model can recognise both as one
    // operation.
    Record done = pending;
    // An empty list is enough. Having steps at all is what marks the record as done here, not how
    // many there are.
    done.steps = QList<OperationStep>{};

    const struct {
        const char* name;
        QList<Record> journal;
    } cases[] = {
        {"read before the record was saved", {older}},
        {"read while the record was pending", {pending, older}},
    };
    // Each record as its id and whether its steps were written.
    const auto shown = [](const QList<Record>& records) {
        QStringList lines;
        for (const Record& r : records)
            lines << r.id.toString() + (r.steps ? " done" : " pending");
        return lines;
    };
    // The same outcome for both journals: the finished record first and the older one after it. In
    // the second case the pending copy must give way, so there are two entries and not three.
    const QStringList expected{shown({done, older})};
    for (const auto& c : cases) {
        Window w;
        w.session->coordinatedRoutingRecords = c.journal;
        w.session->answer = [&](const RepoCommand&) -> RepoCommandResult { return R::CoordinatedRoutingCompleted{done}; };
        std::atomic<bool> reading = false;
        std::mutex gate;
        gate.lock();
        // The operations are read after the routing journal: the load is held there.
        w.session->recentOps = [&](qint64) {
            // Set before waiting at the gate, so the test knows that the routing journal has been
            // read and that the load now stands still.
            reading = true;
            std::lock_guard wait(gate);
            return std::vector<JJOp>{};
        };
        const QFuture<void> load = w.vm.loadRecentOps();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(reading); })) << c.name;
        // The command runs to its end while the load is held, which puts its record in the log
        // before the load can deliver what it read.
        ASSERT_TRUE(finish(w.vm.send(C::ExecuteCoordinatedRouting{}))) << c.name;
        // Only the new record is there so far; the older one comes from the journal and has not
        // arrived yet.
        ASSERT_EQ(shown(w.vm.operationLog().coordinatedRoutingRecords), shown({done})) << c.name;
        gate.unlock();
        ASSERT_TRUE(finish(load)) << c.name;
        EXPECT_EQ(shown(w.vm.operationLog().coordinatedRoutingRecords), expected) << c.name;
        EXPECT_FALSE(w.vm.isLoadingOps()) << c.name;
    }
}

// The call returns a finished future and announces nothing, so a window without a repository does
// not flash a loading state.
TEST(RepoViewModelJournal, WithoutASessionTheLogLoadsNothing)
{
    RepoViewModel vm;
    QSignalSpy changed(&vm, &RepoViewModel::operationLogChanged);
    EXPECT_TRUE(vm.loadRecentOps().isFinished());
    EXPECT_FALSE(vm.isLoadingOps());
    EXPECT_EQ(changed.count(), 0);
}

// These four calls give their answer only to the caller, through the future. They set no running
// mark and leave the journaled results as they are.
TEST(RepoViewModelJournal, InspectionAndRecoveryPlanningAreDirectReadsThatChangeNothing)
{
    // Waits for the future and returns the message of the JJError it holds; result() throws that
    // error again in this thread. A read that succeeds gives "no error", which none of the checks
    // expects.
    const auto failure = [](auto future) -> QString {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }));
        try {
            future.result();
        } catch (const JJError& e) {
            return e.message();
        }
        return "no error";
    };
    Window w;
    QSignalSpy journaled(&w.vm, &RepoViewModel::journaledResultsChanged);
    QSignalSpy mutating(&w.vm, &RepoViewModel::isMutatingChanged);
    // They pass no gate: a running command does not hold them back.
    w.session->hold();
    const QFuture<void> running = w.vm.send(C::RenameBookmark{"a", "b"});
    // Four different messages show that each call gets to its own read while the rename is still
    // held.
    EXPECT_EQ(failure(w.vm.inspectFeatureAppend({})), "The repository moved while it was inspected.");
    EXPECT_EQ(failure(w.vm.planFeatureAppendRecovery({})), "Nothing to recover.");
    EXPECT_EQ(failure(w.vm.inspectCoordinatedRouting({})), "Receipt is unsupported or belongs to another repository.");
    EXPECT_EQ(failure(w.vm.planCoordinatedRecovery({})),
              "No remaining repairs or bookmark advancement; this action is already complete.");
    w.session->release();
    ASSERT_TRUE(finish(running));
    EXPECT_EQ(journaled.count(), 0);
    // The two changes are the rename going on and off. A read that set the flag would add to them.
    EXPECT_EQ(mutating.count(), 2);

    // Without a session the calls still return a future, and it carries the error; the caller has
    // one way to handle both cases.
    RepoViewModel closed;
    EXPECT_EQ(failure(closed.inspectFeatureAppend({})), "No repository is open.");
    EXPECT_EQ(failure(closed.planFeatureAppendRecovery({})), "No repository is open.");
    EXPECT_EQ(failure(closed.inspectCoordinatedRouting({})), "No repository is open.");
    EXPECT_EQ(failure(closed.planCoordinatedRecovery({})), "No repository is open.");
}
