// Commands sent through the window's view model to a stand-in session: the running marks and
// labels while a command runs, every kind of result applied with its notice, errors by kind with
// their diagnostic line, confirmations that keep their own command, links, fetch progress and
// plans for sheets that are gone.
#include "BoardFixture.h"
#include "FakeWindowSession.h"

#include "app/viewmodel/CommandMarks.h"
#include "app/viewmodel/RepoViewModel.h"

#include "feature/session/RepoSnapshot.h"

#include "support/StderrCapture.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

using namespace kelvo;
using namespace kelvo::test;

namespace {

using C = RepoCommand;
using R = RepoCommandResult;

// Three bookmarks cover the cases a command may meet: main with a remote, feat with the tip f1
// that a rebase marks as advancing, and empty with no commit to mark.
RepoState smallState()
{
    RepoState s;
    add(s, commit("T"));
    add(s, commit("f1", {"T"}));
    add(s, bookmark("main", {"T"}, QString("origin")));
    add(s, bookmark("feat", {"f1"}));
    add(s, bookmark("empty", {}));
    return s;
}

// A view model with a session and one applied snapshot. Tests that go through a table build a new
// one for each case, so that no mark, error or notice carries over.
struct Window {
    RepoViewModel vm;
    std::shared_ptr<FakeWindowSession> session = std::make_shared<FakeWindowSession>();

    Window()
    {
        vm.setWindowSession(session);
        RepoViewModel::SnapshotFields fields;
        fields.repoState = std::make_shared<RepoState>(smallState());
        // A snapshot sent by a test later must not have a lower generation than this, or it is
        // dropped as an older read.
        fields.generation = 1;
        vm.applySnapshotFields(fields);
    }
    // Every error property holds a message, so a test sees which of them a command clears.
    void setAllErrors()
    {
        vm.setMutationError(QString("old mutation"));
        vm.setFetchError(QString("old fetch"));
        vm.setPushError(QString("old push"));
        vm.setUndoError(QString("old undo"));
    }
};

// The commit is f1 whatever the name is; the tests that use this look only at the name.
Bookmark named(const QString& name)
{
    return bookmark(name, {"f1"});
}

// Whether a receipt succeeded is not stored directly: one verification warning is enough to make
// it fail. Conflicts are independent of that, so receipt(true, 1) is a success with the conflicted
// change c0, and receipt(false, 2) a failure with c0 and c1.
LocalStackUpdateReceipt receipt(bool succeeded, int conflicts)
{
    LocalStackUpdateReceipt r;
    if (!succeeded)
        r.verificationWarnings = {"moved"};
    for (int i = 0; i < conflicts; ++i)
        r.conflictedChangeIDs.append(QString("c%1").arg(i));
    return r;
}

// Passing {} gives a record without a receipt. The default ID is made anew on each call, so two
// records are different operations unless a test passes the same ID to both.
template <typename Plan>
OperationRecord<Plan> record(std::optional<LocalStackUpdateReceipt> r, QUuid id = QUuid::createUuid())
{
    OperationRecord<Plan> rec;
    rec.id = id;
    rec.receipt = std::move(r);
    return rec;
}

} // namespace

// Each row is checked twice: the marks that stand while its command is held, and that none of them
// is left once it has ended.
TEST(RepoViewModelCommands, RunningMarksLabelsAndErrorsPerKind)
{
    // The rows below fill these fields by position. A field added here needs a value in the same
    // place in each row, or the later values shift.
    struct Case {
        const char* name;
        RepoCommand command;
        bool mutating;
        std::optional<QString> label;
        bool fetching;
        std::set<QString> pushing;
        bool undoing;
        std::set<QString> advancing;
        // Which of mutation, fetch, push, undo errors the start clears.
        std::array<bool, 4> cleared;
    };
    // The labels end in the single ellipsis character, not in three dots.
    const QString e = QString(QChar(0x2026));
    // The marks do not go together by themselves. The pull request rows are mutating but have no
    // label and clear no error, while fetch, push and undo have flags of their own and are not
    // mutating. The reparent rows for "empty" and "gone" show that a missing tip leaves the
    // advancing set empty but still gives a label.
    const Case cases[] = {
        {"fetch", C::Fetch{}, false, {}, true, {}, false, {}, {false, true, false, false}},
        {"sync", C::Sync{}, false, {}, true, {}, false, {}, {false, true, false, false}},
        {"push", C::Push{named("feat")}, false, {}, false, {"feat"}, false, {}, {false, false, true, false}},
        {"performPush",
         C::PerformPush{named("x")},
         false,
         {},
         false,
         {"x"},
         false,
         {},
         {false, false, true, false}},
        {"undo", C::Undo{}, false, {}, false, {}, true, {}, {false, false, false, true}},
        {"restore clears the refusal it tries again",
         C::RestoreToOp{JJOp{"ab", "op", "now"}, "ab"},
         false,
         {},
         false,
         {},
         true,
         {},
         {false, false, false, true}},
        {"pull request refresh",
         C::RefreshPullRequestStatuses{},
         true,
         {},
         false,
         {},
         false,
         {},
         {false, false, false, false}},
        {"create pull request",
         C::CreatePullRequest{named("feat"), "t", "b", "main", false},
         true,
         {},
         false,
         {},
         false,
         {},
         {false, false, false, false}},
        {"refresh marks nothing",
         C::Refresh{},
         false,
         {},
         false,
         {},
         false,
         {},
         {false, false, false, false}},
        {"rename",
         C::RenameBookmark{"feat", "feature"},
         true,
         "Renaming feat" + e,
         false,
         {},
         false,
         {},
         {true, false, false, false}},
        {"reparent marks the tip",
         C::ReparentToTrunk{"feat"},
         true,
         "Rebasing feat onto current trunk" + e,
         false,
         {},
         false,
         {"f1"},
         {true, false, false, false}},
        {"reparent of a bookmark without commits",
         C::ReparentToTrunk{"empty"},
         true,
         "Rebasing empty onto current trunk" + e,
         false,
         {},
         false,
         {},
         {true, false, false, false}},
        {"reparent of an unknown name",
         C::ReparentToTrunk{"gone"},
         true,
         "Rebasing gone onto current trunk" + e,
         false,
         {},
         false,
         {},
         {true, false, false, false}},
        {"advance one",
         C::AdvanceAllOneOffs{{"a1"}},
         true,
         "Advancing 1 commit" + e,
         false,
         {},
         false,
         {"a1"},
         {true, false, false, false}},
        {"advance none",
         C::AdvanceAllOneOffs{{}},
         true,
         "Advancing 0 commits" + e,
         false,
         {},
         false,
         {},
         {true, false, false, false}},
        {"advance orphan",
         C::AdvanceOrphan{"o1"},
         true,
         "Advancing commit" + e,
         false,
         {},
         false,
         {"o1"},
         {true, false, false, false}},
        {"pin",
         C::TogglePinned{"feat"},
         true,
         "Working" + e,
         false,
         {},
         false,
         {},
         {true, false, false, false}},
    };
    // A new window for each row starts with all four errors set, so a cleared one can only come
    // from this command.
    for (const Case& c : cases) {
        Window w;
        w.setAllErrors();
        // Hold before sending; otherwise the command could end before its marks are read.
        w.session->hold();
        // The checks follow without running any events, so send() has to set the marks before it
        // returns.
        const QFuture<void> done = w.vm.send(c.command);
        EXPECT_EQ(w.vm.isMutating(), c.mutating) << c.name;
        EXPECT_EQ(w.vm.mutationLabel(), c.label) << c.name;
        EXPECT_EQ(w.vm.fetchInFlight(), c.fetching) << c.name;
        EXPECT_EQ(w.vm.pushInFlight(), c.pushing) << c.name;
        EXPECT_EQ(w.vm.undoInFlight(), c.undoing) << c.name;
        EXPECT_EQ(w.vm.advancingCommitIDs(), c.advancing) << c.name;
        // The expectation is turned round: true in the table means the property is empty now. For
        // push only the third entry is true, so the old push error is gone and the other three
        // messages remain.
        EXPECT_EQ(!w.vm.mutationError(), c.cleared[0]) << c.name;
        EXPECT_EQ(!w.vm.fetchError(), c.cleared[1]) << c.name;
        EXPECT_EQ(!w.vm.pushError(), c.cleared[2]) << c.name;
        EXPECT_EQ(!w.vm.undoError(), c.cleared[3]) << c.name;
        w.session->release();
        ASSERT_TRUE(finish(done)) << c.name;
        EXPECT_FALSE(w.vm.isMutating()) << c.name;
        EXPECT_FALSE(w.vm.mutationLabel()) << c.name;
        EXPECT_FALSE(w.vm.fetchInFlight()) << c.name;
        EXPECT_TRUE(w.vm.pushInFlight().empty()) << c.name;
        EXPECT_FALSE(w.vm.undoInFlight()) << c.name;
        EXPECT_TRUE(w.vm.advancingCommitIDs().empty()) << c.name;
        EXPECT_EQ(w.vm.toastMessage(), "done " + c.command.perfName()) << c.name;
    }
}

// The label is a plain function of the command and needs no window. It handles the plural, as in
// "1 commit" and "2 commits", and falls back to "Working" for kinds without words of their own.
// Undo gets that fallback here, though a window that sends Undo shows no label, as the table above
// has it.
TEST(RepoViewModelCommands, ProgressLabels)
{
    const QString e = QString(QChar(0x2026));
    const std::pair<RepoCommand, QString> cases[] = {
        {C::SyncWithTrunk{named("feat")}, "Syncing feat" + e},
        {C::PlanLocalStackUpdate{{"a"}}, "Planning local-stack rebase" + e},
        {C::ExecuteFeatureAppendRecovery{}, "Recovering feature bookmark" + e},
        {C::StageHunks{"f", {1}, "feat", "/h"}, "Moving files" + e},
        {C::RebaseCommits{{"a", "b"}, "d"}, "Moving 2 commits" + e},
        {C::RebaseCommitsIntoBookmark{{"a"}, "k", "d", "feat"}, "Moving 1 commit into feat" + e},
        {C::ComposeCommitsAsBookmark{"ws", {"a", "b", "c"}, "k", "base"}, "Composing 3 commits in ws" + e},
        {C::DuplicateCommits{{"a"}, "d"}, "Duplicating 1 commit" + e},
        {C::SetWorkspaceBookmarkAttachment{"ws", "feat", "c"}, "Moving composition point on feat" + e},
        {C::AdvanceWorkspaceOntoTrunk{"ws"}, "Advancing ws onto trunk" + e},
        {C::ReanchorApexOntoTrunk{}, "Re-anchoring apex" + e},
        {C::DeleteBookmark{"x"}, "Working" + e},
        {C::Undo{}, "Working" + e},
    };
    for (const auto& [command, label] : cases)
        EXPECT_EQ(CommandMarks::progressLabel(command), label) << command.perfName().toStdString();
}

// Two mutating commands and two pushes are under way together. The sets are joined while they run,
// but nothing counts how many commands stand behind a mark.
TEST(RepoViewModelCommands, OverlappingCommandsShareFlagsNotCounts)
{
    Window w;
    // Held from the start, so all four commands are marked before the first one can end.
    w.session->hold();
    const QFuture<void> first = w.vm.send(C::AdvanceOrphan{"o1"});
    const QFuture<void> second = w.vm.send(C::AdvanceAllOneOffs{{"o1", "o2"}});
    const QFuture<void> pushA = w.vm.send(C::Push{named("a")});
    const QFuture<void> pushB = w.vm.send(C::PerformPush{named("b")});
    EXPECT_EQ(w.vm.pushInFlight(), (std::set<QString>{"a", "b"}));
    EXPECT_EQ(w.vm.advancingCommitIDs(), (std::set<QString>{"o1", "o2"}));
    // The label belongs to the mutating command sent last. The pushes sent after it have no label
    // and leave it standing.
    EXPECT_EQ(w.vm.mutationLabel(), "Advancing 2 commits" + QString(QChar(0x2026)));

    // Commands reach the session in the order sent, one at a time; the first to end takes the
    // flag off while the second still runs.
    w.session->answer = [&](const RepoCommand& c) -> RepoCommandResult {
        // Holding again from within the first answer stops the session before it gets to the
        // second command. That gives a moment in which the first has ended and the second has not.
        if (c.is<C::AdvanceOrphan>())
            w.session->hold();
        return R::Toast{"ok"};
    };
    w.session->release();
    ASSERT_TRUE(finish(first));
    EXPECT_FALSE(w.vm.isMutating());
    EXPECT_FALSE(w.vm.mutationLabel());
    // The second command covers o1 too, yet the end of the first takes o1 out; only o2 is left.
    EXPECT_EQ(w.vm.advancingCommitIDs(), std::set<QString>{"o2"});
    w.session->release();
    // The session works in order, so once the fourth command is done the second and third must be
    // done as well.
    ASSERT_TRUE(finish(pushB));
    EXPECT_TRUE(second.isFinished() && pushA.isFinished());
    EXPECT_EQ(w.session->commandNames(),
              (QStringList{"advanceOrphan", "advanceAllOneOffs", "push", "performPush"}));
    EXPECT_TRUE(w.vm.pushInFlight().empty());
    EXPECT_TRUE(w.vm.advancingCommitIDs().empty());
}

// With nobody to run the command, send() returns a finished future, and the running flag is not
// even switched on and off again: the signal count stays zero.
TEST(RepoViewModelCommands, WithoutASessionNothingHappens)
{
    RepoViewModel vm;
    QSignalSpy mutating(&vm, &RepoViewModel::isMutatingChanged);
    const QFuture<void> done = vm.send(C::RenameBookmark{"a", "b"});
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(mutating.count(), 0);
    EXPECT_FALSE(vm.mutationError());

    // fetch() still keeps its own times.
    ASSERT_TRUE(finish(vm.fetch()));
    // The time of the last fetch is set although no command went out, while the start time and the
    // status line are cleared again.
    EXPECT_TRUE(vm.lastFetchAt());
    EXPECT_FALSE(vm.fetchStartedAt());
    EXPECT_FALSE(vm.fetchStatus());
}

// The notice depends on the result and its receipt, not on the command. That is why one and the
// same command is sent for each row.
TEST(RepoViewModelCommands, ResultsLandWithTheirNotices)
{
    const QString dash = QString::fromUtf8(" \u2014 ");
    const QString dot = QString::fromUtf8(" \u00b7 ");
    struct Case {
        const char* name;
        // An empty notice means that no toast is shown at all, as for a plan, which appears in its
        // sheet instead.
        RepoCommandResult result;
        std::optional<QString> notice;
    };
    // A failed check outranks the conflict count: the insertion with two conflicts and a warning
    // asks for inspection and names no number. A clean insertion does name its zero, while a clean
    // update does not. A record without a receipt reads the same as one that failed.
    const Case cases[] = {
        {"toast", R::Toast{"Tracking a@origin"}, "Tracking a@origin"},
        {"update, clean", R::LocalStackUpdateCompleted{receipt(true, 0)},
         "Local stacks rebased onto current trunk"},
        {"update, one conflict", R::LocalStackUpdateCompleted{receipt(true, 1)},
         "Rebased" + dash + "1 conflict needs attention"},
        {"update, unverified", R::LocalStackUpdateCompleted{receipt(false, 0)}, "Rebase needs inspection"},
        {"insertion, clean", R::FeatureInsertionCompleted{receipt(true, 0)},
         "Moved work into feature" + dot + "0 conflicted changes"},
        {"insertion, unverified", R::FeatureInsertionCompleted{receipt(false, 2)},
         "Routing needs inspection; see the operation receipt"},
        {"routing", R::CoordinatedRoutingCompleted{record<CoordinatedFeatureRoutingPlan>(receipt(true, 0))},
         "Coordinated routing verified"},
        {"routing without receipt", R::CoordinatedRoutingCompleted{record<CoordinatedFeatureRoutingPlan>({})},
         "Partial routing may need inspection; see its receipt"},
        {"coordinated recovery without receipt",
         R::CoordinatedRecoveryCompleted{record<CoordinatedRoutingRecoveryPlan>({})},
         "Recovery needs inspection; see its receipt"},
        {"attachment", R::CompositionAttachmentCompleted{record<CompositionAttachmentPlan>(receipt(true, 0))},
         "Composition attachment verified"},
        {"attachment without receipt",
         R::CompositionAttachmentCompleted{record<CompositionAttachmentPlan>({})},
         "Attachment needs inspection; see its receipt"},
        {"append", R::FeatureAppendCompleted{record<FeatureAppendPlan>(receipt(true, 0))},
         "Appended work to feature"},
        {"append unverified", R::FeatureAppendCompleted{record<FeatureAppendPlan>(receipt(false, 0))},
         "Append needs inspection; see its step receipt"},
        {"append recovery",
         R::FeatureAppendRecoveryCompleted{record<FeatureAppendRecoveryPlan>(receipt(true, 0))},
         "Recovered feature bookmark"},
        {"append recovery without receipt",
         R::FeatureAppendRecoveryCompleted{record<FeatureAppendRecoveryPlan>({})},
         "Recovery needs inspection; see its receipt"},
        {"plan", R::FeatureInsertionPlan{FeatureInsertionPlan{}}, std::nullopt},
    };
    for (const Case& c : cases) {
        Window w;
        // The reply ignores what was asked, so a result can be tested without its matching
        // command.
        w.session->answer = [&](const RepoCommand&) { return c.result; };
        ASSERT_TRUE(finish(w.vm.send(C::PlanFeatureAppend{{"k"}, "feat"}))) << c.name;
        if (c.notice)
            EXPECT_EQ(w.vm.toastMessage(), c.notice) << c.name;
        else
            EXPECT_EQ(w.vm.toastMessage(), std::nullopt) << c.name;
    }
}

// Plans and records of one kind replace each other in the window's state, with one exception for
// attachments, and finished recoveries are also listed in the operation log.
TEST(RepoViewModelCommands, PlansAndRecordsReplaceTheirKind)
{
    Window w;
    // A reference, not a copy: the checks below read the state as it stands after each answer.
    const RepoViewModel::JournaledResults& j = w.vm.journaledResults();
    auto answer = [&](RepoCommandResult result) {
        // The result is captured by value because the session keeps this function after the helper
        // has returned.
        w.session->answer = [result](const RepoCommand&) { return result; };
        return finish(w.vm.send(C::Refresh{}));
    };
    // A completed record first and a plan of the same kind after it; the append below goes through
    // the same two steps and ends differently.
    const auto attachment = record<CompositionAttachmentPlan>(receipt(true, 0));
    ASSERT_TRUE(answer(R::CompositionAttachmentCompleted{attachment}));
    ASSERT_TRUE(answer(R::CompositionAttachmentPlan{CompositionAttachmentPlan{}}));
    EXPECT_TRUE(j.compositionAttachmentPlan);
    EXPECT_TRUE(j.compositionAttachmentRecord) << "an attachment plan keeps the last record";

    // Here the plan that follows takes the finished record away, unlike the attachment above.
    ASSERT_TRUE(answer(R::FeatureAppendCompleted{record<FeatureAppendPlan>(receipt(true, 0))}));
    ASSERT_TRUE(answer(R::FeatureAppendPlan{FeatureAppendPlan{}}));
    EXPECT_TRUE(j.featureAppendPlan);
    EXPECT_FALSE(j.featureAppendRecord) << "every other plan clears the outcome of its kind";
    EXPECT_TRUE(w.vm.operationLog().appendRecords.isEmpty()) << "a completed append changes no list";

    // The same record completed twice stands once, first.
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(
        answer(R::FeatureAppendRecoveryCompleted{record<FeatureAppendRecoveryPlan>(receipt(true, 0), id)}));
    ASSERT_TRUE(
        answer(R::FeatureAppendRecoveryCompleted{record<FeatureAppendRecoveryPlan>(receipt(true, 0))}));
    ASSERT_TRUE(
        answer(R::FeatureAppendRecoveryCompleted{record<FeatureAppendRecoveryPlan>(receipt(false, 0), id)}));
    const auto& recoveries = w.vm.operationLog().recoveryRecords;
    ASSERT_EQ(recoveries.size(), 2);
    EXPECT_EQ(recoveries[0].id, id);
    EXPECT_FALSE(recoveries[0].receipt->succeeded());

    // A snapshot result is applied like any read.
    auto snapshot = std::make_shared<RepoSnapshot>();
    // The extra bookmark is the trace that shows the snapshot was taken over.
    snapshot->repoState = smallState();
    add(snapshot->repoState, bookmark("new", {"T"}));
    // Generation 5 is above the 1 set by Window, so the read is not refused as old.
    snapshot->generation = 5;
    ASSERT_TRUE(answer(R::Refreshed{snapshot}));
    EXPECT_TRUE(w.vm.repoState()->bookmarks.count("new"));
}

// A command can fail in two ways, with a Failure result or with an exception. Both must end in the
// error property that belongs to the command's kind and give one line on standard error.
TEST(RepoViewModelCommands, FailuresLandInTheErrorOfTheirKindAndOnStandardError)
{
    Window w;
    StderrCapture capture;
    w.session->answer = [](const RepoCommand& c) -> RepoCommandResult {
        // Push fails by a returned result; the other commands fail by the exception below.
        if (c.is<C::Push>())
            return R::Failure{RepoCommandError(c, "Push rejected.")};
        throw JJError::unsafeOperation("Refused: " + c.perfName());
    };
    ASSERT_TRUE(finish(w.vm.send(C::Push{named("feat")})));
    EXPECT_EQ(w.vm.pushError(), "Push rejected.");
    w.vm.setPushError(QString("Push rejected.")); // the same text again: no second line
    // Sending a push clears the old push error first, so the same text is a new message this time
    // and gets its second line. The plain setter call above changed nothing and got none.
    ASSERT_TRUE(finish(w.vm.send(C::Push{named("feat")})));
    ASSERT_TRUE(finish(w.vm.send(C::Fetch{})));
    ASSERT_TRUE(finish(w.vm.send(C::Undo{})));
    // Refresh has no error property of its own and lands in the mutation error, even though it
    // sets no running mark.
    ASSERT_TRUE(finish(w.vm.send(C::Refresh{})));
    // A restore shares the undo error, so its text replaces "Refused: undo"; both lines stay in
    // the log.
    ASSERT_TRUE(finish(w.vm.send(C::RestoreToOp{})));
    EXPECT_EQ(w.vm.fetchError(), "Refused: fetch");
    EXPECT_EQ(w.vm.mutationError(), "Refused: refresh");
    EXPECT_EQ(w.vm.undoError(), "Refused: restoreToOp");
    EXPECT_EQ(w.vm.toastMessage(), std::nullopt) << "a failure never reads as success";
    EXPECT_EQ(
        capture.lines("[Kelvo:error] "),
        (QStringList{"[Kelvo:error] pushError: Push rejected.", "[Kelvo:error] pushError: Push rejected.",
                     "[Kelvo:error] fetchError: Refused: fetch", "[Kelvo:error] undoError: Refused: undo",
                     "[Kelvo:error] mutationError: Refused: refresh",
                     "[Kelvo:error] undoError: Refused: restoreToOp"}));
    // An empty text gives no line, so the count stays at the six compared above.
    w.vm.setMutationError(QString(""));
    EXPECT_EQ(capture.lines("[Kelvo:error] ").size(), 6);
}

// A confirmation carries the command to be sent, so what is confirmed does not depend on what the
// window shows by then.
TEST(RepoViewModelCommands, AConfirmationKeepsItsOwnCommand)
{
    Window w;
    // The command asked about is an abandon and the one inside the request is a delete. The checks
    // can thus tell that confirming sends the request's own command and does not repeat the first.
    const auto ask = [&](const QString& bookmarkName) {
        w.session->answer = [bookmarkName](const RepoCommand&) -> RepoCommandResult {
            return R::RequiresConfirmation{
                ConfirmationRequestData("Delete?", "Really?", C::DeleteBookmark{bookmarkName})};
        };
        return finish(w.vm.send(C::AbandonBookmark{bookmarkName}));
    };
    ASSERT_TRUE(ask("one"));
    // Copied out, since the next question replaces the one the view model holds.
    const ConfirmationRequest first = *w.vm.confirmationRequest();
    ASSERT_TRUE(ask("one"));
    const ConfirmationRequest second = *w.vm.confirmationRequest();
    EXPECT_NE(first.id, second.id) << "equal questions are two alerts";

    // The older alert, confirmed late, sends its own command and leaves the newer request alone.
    w.session->answer = {};
    // Only the request with the same ID is taken down. Confirming the first sends its delete and
    // leaves the second on show.
    ASSERT_TRUE(finish(w.vm.confirm(first)));
    EXPECT_EQ(w.vm.confirmationRequest(), second);
    // Dismissing goes by ID as well, so an alert that closes late cannot take away the question
    // that came after it.
    w.vm.dismissConfirmation(first.id);
    EXPECT_EQ(w.vm.confirmationRequest(), second);
    ASSERT_TRUE(finish(w.vm.confirm(second)));
    EXPECT_FALSE(w.vm.confirmationRequest());
    const std::vector<RepoCommand> sent = w.session->commands();
    // Two abandons that raised the questions and two deletes from the confirmations.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].as<C::DeleteBookmark>()->name, "one");
    EXPECT_EQ(sent[3].as<C::DeleteBookmark>()->name, "one");

    // A force push is sent only from its own warning.
    w.session->answer = [](const RepoCommand& c) -> RepoCommandResult {
        if (const auto* push = c.as<C::Push>())
            return R::ForcePushRequired{ForcePushRequestData(push->bookmark, RemoteSyncState{})};
        return R::Toast{"pushed"};
    };
    ASSERT_TRUE(finish(w.vm.send(C::Push{named("feat")})));
    const ForcePushRequest warning = *w.vm.forcePushConfirmation();
    // The toast is still the one from the last delete: a push that needs confirmation does not
    // report success.
    EXPECT_EQ(w.vm.toastMessage(), "done deleteBookmark");
    ASSERT_TRUE(finish(w.vm.confirmForcePush(warning)));
    EXPECT_FALSE(w.vm.forcePushConfirmation());
    ASSERT_EQ(w.session->commands().back().as<C::PerformPush>()->bookmark.name, "feat");
}

// Only http and https links reach the opener. For the rest the window shows a mutation error and
// the opener is not called.
TEST(RepoViewModelCommands, OnlyWebLinksAreOpened)
{
    QList<QUrl> opened;
    // The opener is shared by all view models, so this function stays in use until it is replaced.
    // It only collects the links and reports success, and no browser starts.
    RepoViewModel::setUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return QtFuture::makeReadyFuture(true);
    });
    const char* links[] = {"https://github.com/o/r/pull/7", "http://example.com/x", "file:///etc/passwd",
                           "javascript:alert(1)",           "kelvo://open?x",       "not a url at all"};
    for (const char* link : links) {
        // A new window per link, so an error left by one link is not taken for the next one's.
        Window w;
        w.session->answer = [&](const RepoCommand&) { return R::OpenURL{QUrl(link)}; };
        ASSERT_TRUE(finish(w.vm.send(C::CreatePullRequest{named("feat"), "t", "b", "main", false})));
        // A prefix of "http" is enough for this list, as it covers both web schemes and none of
        // the other four links.
        const bool web = QByteArray(link).startsWith("http");
        EXPECT_EQ(w.vm.mutationError().has_value(), !web) << link;
    }
    // The collecting function refers to a local list, so it must be taken out before this test
    // ends.
    RepoViewModel::setUrlOpener({});
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://github.com/o/r/pull/7"), QUrl("http://example.com/x")}));
}

TEST(RepoViewModelCommands, FetchProgressReachesTheWindowOnItsThread)
{
    Window w;
    std::vector<bool> onGuiThread;
    // Atomic because it is written where the signal is handled and read by the answer while that
    // waits.
    std::atomic<bool> shown = false;
    QObject::connect(&w.vm, &RepoViewModel::fetchStatusChanged, &w.vm, [&] {
        onGuiThread.push_back(QThread::currentThread() == w.vm.thread());
        if (w.vm.fetchStatus() == "Fetching origin 2/2")
            shown = true;
    });
    // Kept outside the answer so that the test can call it once more after the fetch has ended.
    std::function<void(const QString&)> progress;
    w.session->answer = [&](const RepoCommand& c) -> RepoCommandResult {
        progress = c.as<C::Fetch>()->onProgress;
        // After the two lines the answer waits for the second to be shown, for at most 500 times
        // 10 ms, or 5 seconds. It can be shown meanwhile only because finish() below keeps the
        // window's events running.
        progress("Fetching origin 1/2");
        progress("Fetching origin 2/2");
        // The window shows the line while the fetch still runs.
        for (int i = 0; i < 500 && !shown; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The fetch ends in a failure on purpose: progress, error and cleanup are then all checked
        // on one run.
        throw JJError::unsafeOperation("remote gone");
    };
    const QFuture<void> done = w.vm.fetch();
    // The start time and the flag are there as soon as fetch() returns, before any event is
    // processed.
    EXPECT_TRUE(w.vm.fetchStartedAt());
    EXPECT_TRUE(w.vm.fetchInFlight());
    ASSERT_TRUE(finish(done));
    EXPECT_TRUE(shown);
    EXPECT_EQ(w.vm.fetchError(), "remote gone");
    // A failed fetch counts as a fetch for this time, while the start time, status and flag are
    // cleared as after a good one.
    EXPECT_TRUE(w.vm.lastFetchAt());
    EXPECT_FALSE(w.vm.fetchStartedAt());
    EXPECT_FALSE(w.vm.fetchStatus());
    EXPECT_FALSE(w.vm.fetchInFlight());
    EXPECT_FALSE(onGuiThread.empty());
    EXPECT_TRUE(std::all_of(onGuiThread.begin(), onGuiThread.end(), [](bool b) { return b; }));

    // A line that arrives after the fetch ended is dropped.
    std::thread late([&] { progress("Fetching origin late"); });
    late.join();
    // Events run for another 50 ms, so a line that was queued by mistake would have time to
    // appear.
    QTest::qWait(50);
    EXPECT_FALSE(w.vm.fetchStatus());
}

// Two calls leave one command: a source without commits has no tip to absorb, so its future
// finishes and nothing is sent. For the other source the tip is the first commit ID, s2 and not
// s1.
TEST(RepoViewModelCommands, AbsorbSendsTheSourceTipOrNothing)
{
    Window w;
    ASSERT_TRUE(finish(w.vm.absorbBookmark(bookmark("empty", {}), "feat")));
    ASSERT_TRUE(finish(w.vm.absorbBookmark(bookmark("src", {"s2", "s1"}), "feat")));
    const std::vector<RepoCommand> sent = w.session->commands();
    ASSERT_EQ(sent.size(), 1u);
    const auto* absorb = sent[0].as<C::AbsorbBookmark>();
    EXPECT_EQ(std::tie(absorb->source, absorb->target, absorb->tipCommitID),
              std::make_tuple(QString("src"), QString("feat"), QString("s2")));
}
