// The window's modal layer: what asks for a dialog opens, replaces and closes it; the confirmation
// alert answers only its own request; the restore, tag and carve answers built from tables.
#include "app/sheets/RepoModals.h"
#include "feature/session/RepoSession.h"

#include "app/sheets/ConfirmationAlert.h"
#include "app/sheets/ModalSubmissions.h"
#include "app/sheets/HunkList.h"
#include "app/sheets/SplitCommitSheet.h"
#include "app/sheets/CreateBookmarkSheet.h"
#include "app/sheets/DescribeCommitSheet.h"
#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/sheets/RenameBookmarkSheet.h"
#include "app/viewmodel/RepoViewModel.h"

#include "app/viewmodel/FakeWindowSession.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

// Tests a window's dialogs without a real backend: a harness holds the window, its state and a
// view model, and records what the sheets submit. A test sets a target in that state and calls
// sync(), or asks the view model for a confirmation, then looks up the dialog by its slot and
// clicks through it. Submitted commands arrive on a later turn of the event loop, so tests wait
// with qWaitFor before reading the record. Building commands, merging tags and wording a restore
// are also checked directly, from plain values. The QString printer sits in the global namespace
// beside QString, where GoogleTest's argument-dependent lookup finds it, so a failed comparison
// prints readable text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace kelvo;

namespace {

// A window with a state and a view model, whose sent commands are recorded and answered by hand.
struct Harness {
    QMainWindow window;
    RepoViewModel viewModel;
    RepoWindowState state;
    // The host given to this object points at the window, view model and state above. Members are
    // destroyed in reverse order, so it has to stay declared after them to go away while they
    // still exist.
    std::unique_ptr<RepoModals> modals;
    std::vector<RepoCommand> sent;
    // Unanswered commands in the order they were sent; answerNext() takes them from the front.
    // Filled only while answerAtOnce is false.
    std::vector<std::shared_ptr<QPromise<bool>>> pending;
    // Answer commands at once (true) or when the test says.
    bool answerAtOnce = true;
    // Runs after a command is recorded and before its future exists, so a test can play the
    // backend's side effects ahead of the answer.
    std::function<void(const RepoCommand&)> onSend;

    // Each callback that reads or changes the harness captures this, so a harness must stay where
    // it was built.
    Harness()
    {
        RepoModals::Host host;
        host.viewModel = &viewModel;
        host.window = &window;
        host.state = [this]() -> const RepoWindowState& { return state; };
        // Syncs right after the change, so a sheet that clears its own target is followed at once.
        // It goes through modals, which is still null while RepoModals is being constructed, so it
        // must not be called from that constructor.
        host.updateState = [this](const std::function<void(RepoWindowState&)>& change) {
            change(state);
            modals->sync();
        };
        host.defaultPRTitle = [](const Bookmark& b) { return "Title of " + b.name; };
        modals = std::make_unique<RepoModals>(std::move(host));
        modals->setSender([this](const RepoCommand& command) {
            sent.push_back(command);
            if (onSend)
                onSend(command);
            // QPromise can't be copied, so it is shared between this call and the pending list.
            // One destroyed before finish() cancels its future; that is why an unanswered promise
            // has to be kept, while one answered at once may die here and leave its result in the
            // future.
            auto promise = std::make_shared<QPromise<bool>>();
            promise->start();
            if (answerAtOnce) {
                promise->addResult(true);
                promise->finish();
            } else {
                pending.push_back(promise);
            }
            return promise->future();
        });
        window.resize(600, 400);
        window.show();
    }

    // The assertion returns from this helper, not from the calling test: with nothing pending the
    // failure is recorded and the test carries on.
    void answerNext(bool succeeded)
    {
        ASSERT_FALSE(pending.empty());
        auto promise = pending.front();
        // Removed before it is finished, so a command sent in reaction to the answer joins a queue
        // that no longer holds this one. The local pointer keeps the promise alive until then.
        pending.erase(pending.begin());
        promise->addResult(succeeded);
        promise->finish();
    }

    // Publishes a fresh snapshot: the current settings are copied, one bookmark's tags are
    // replaced (its entry is created if missing), and the other bookmarks keep theirs. Each call
    // uses a higher generation than the one before, starting at 1.
    void setTags(const QString& bookmark, const QStringList& tags)
    {
        RepoViewModel::SnapshotFields fields;
        SettingsByName settings = viewModel.settingsByName();
        settings[bookmark].tags = tags;
        fields.settingsByName = std::make_shared<const SettingsByName>(std::move(settings));
        fields.generation = ++generation;
        viewModel.applySnapshotFields(fields);
    }
    // A bookmark without stored settings counts as having no tags.
    QStringList tags(const QString& bookmark) const
    {
        const auto found = viewModel.settingsByName().find(bookmark);
        return found == viewModel.settingsByName().end() ? QStringList{} : found->second.tags;
    }
    quint64 generation = 0;
};

// A modal shown while the state holds a rename target, keyed by the bookmark's name.
RepoModals::Modal renameProbe(Harness& h, int* closedCount)
{
    RepoModals::Modal modal;
    // An empty key means nothing asks for the dialog. A different name is a different key, which
    // is what makes the layer replace an open dialog instead of keeping it.
    modal.key = [&h]() -> std::optional<QString> {
        if (h.state.renameTarget)
            return h.state.renameTarget->name;
        return std::nullopt;
    };
    // Dereferences the target, so it depends on being called while key gives a value. The object
    // name records which target the dialog was built for, so a test can tell two dialogs apart.
    modal.build = [&h](QWidget* parent) {
        auto* dialog = new QDialog(parent);
        dialog->setObjectName(h.state.renameTarget->name);
        return dialog;
    };
    modal.closed = [&h, closedCount] {
        ++*closedCount;
        h.state.renameTarget.reset();
    };
    return modal;
}

Bookmark bookmark(const QString& name)
{
    Bookmark b;
    b.name = name;
    return b;
}

// The fixed description and time make two operations with the same id compare equal, which the
// restore checks rely on.
JJOp op(const QString& id)
{
    return JJOp{id, "describe", "2026-01-01"};
}

} // namespace

// The closed count tells the ways a dialog can go away apart: it stays 0 through a replacement,
// becomes 1 when the dialog is rejected, and is still 1 after the target is cleared from outside.
TEST(RepoModals, ADialogFollowsWhatAsksForIt)
{
    Harness h;
    int closed = 0;
    h.modals->attach(RepoModals::Slot::renameBookmark, renameProbe(h, &closed));

    h.state.renameTarget = bookmark("one");
    h.modals->sync();
    // Held through a QPointer because a replacement may delete the dialog. The later check accepts
    // either outcome, deleted or merely hidden.
    QPointer<QDialog> first = h.modals->dialog(RepoModals::Slot::renameBookmark);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), "one");
    EXPECT_TRUE(first->isVisible());
    // The probe sets no modality when it builds its dialog, so this value comes from the modal
    // layer.
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->parentWidget(), &h.window);

    // Another bookmark while it is up replaces it; the target is not cleared by the replacement.
    h.state.renameTarget = bookmark("two");
    h.modals->sync();
    QDialog* second = h.modals->dialog(RepoModals::Slot::renameBookmark);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->objectName(), "two");
    EXPECT_FALSE(first && first->isVisible());
    EXPECT_EQ(closed, 0);

    // Closing itself clears its target once.
    second->reject();
    // There is no sync() after reject(): the dialog's own closing has to run the callback and
    // empty the slot.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(h.state.renameTarget);
    EXPECT_FALSE(h.modals->dialog(RepoModals::Slot::renameBookmark));

    // A target cleared elsewhere closes the dialog without calling back.
    h.state.renameTarget = bookmark("three");
    h.modals->sync();
    ASSERT_TRUE(h.modals->dialog(RepoModals::Slot::renameBookmark));
    h.state.renameTarget.reset();
    h.modals->sync();
    EXPECT_FALSE(h.modals->dialog(RepoModals::Slot::renameBookmark));
    EXPECT_EQ(closed, 1);
}

TEST(RepoModals, ConfirmationSitsOnTheTopmostDialogAndRunsOnlyItsOwnRequest)
{
    Harness h;
    int closed = 0;
    h.modals->attach(RepoModals::Slot::renameBookmark, renameProbe(h, &closed));
    attachConfirmationModal(*h.modals);
    h.state.renameTarget = bookmark("one");
    h.modals->sync();
    QDialog* sheet = h.modals->dialog(RepoModals::Slot::renameBookmark);

    // The digit at the end lies beyond the twelve characters a title shows, so it is missing from
    // the title, while the command sent later must still carry the whole id. The expected
    // operation differs from the id, so a request does come back and can be dereferenced.
    const std::optional<ConfirmationRequest> first = modals::restoreRequest(op("aaaaaaaaaaaaaaaa1"), "current");
    h.viewModel.requestConfirmation(*first);
    // The alert is up without a sync() from the test: requesting a confirmation on the view model
    // is enough to open it.
    auto* alert = qobject_cast<ConfirmationAlert*>(h.modals->dialog(RepoModals::Slot::confirmation));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->parentWidget(), sheet);
    EXPECT_EQ(alert->title(), "Restore to aaaaaaaaaaaa?");
    // Cancel comes first, then Confirm, whatever the desktop's button order.
    EXPECT_LT(alert->cancelButton()->mapTo(alert, QPoint()).x(), alert->confirmButton()->mapTo(alert, QPoint()).x());
    // With Cancel as the default button, pressing Return on a fresh alert does not restore
    // anything.
    EXPECT_TRUE(alert->cancelButton()->isDefault());
    test::saveScreenshot(alert, "ConfirmationAlert");

    // A newer request replaces the alert; confirming it sends its own follow-up only.
    const std::optional<ConfirmationRequest> second = modals::restoreRequest(op("bbbbbbbbbbbbbbbb2"), "current");
    h.viewModel.requestConfirmation(*second);
    QPointer<ConfirmationAlert> replaced = alert;
    alert = qobject_cast<ConfirmationAlert*>(h.modals->dialog(RepoModals::Slot::confirmation));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->request().id, second->id);
    EXPECT_FALSE(replaced && replaced->isVisible());

    // A confirmed follow-up goes through the view model to its window session, not to the
    // harness's sender, so it is looked for here. The session is installed just before the click,
    // which leaves the confirmed command as the first one it can record.
    auto session = std::make_shared<test::FakeWindowSession>();
    h.viewModel.setWindowSession(session);
    alert->confirmButton()->click();
    EXPECT_FALSE(h.viewModel.confirmationRequest());
    EXPECT_FALSE(h.modals->dialog(RepoModals::Slot::confirmation));
    ASSERT_TRUE(session->waitForCommands(1));
    EXPECT_EQ(session->commands()[0].as<RepoCommand::RestoreToOp>()->op.opID, "bbbbbbbbbbbbbbbb2");

    // Escape, like Cancel, clears the request without running it.
    h.viewModel.requestConfirmation(*first);
    alert = qobject_cast<ConfirmationAlert*>(h.modals->dialog(RepoModals::Slot::confirmation));
    ASSERT_TRUE(alert);
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(h.viewModel.confirmationRequest());
    EXPECT_FALSE(h.modals->dialog(RepoModals::Slot::confirmation));
    // Leaves time for a wrongly sent command to arrive. The count of 1 is the restore confirmed
    // earlier.
    QTest::qWait(20);
    EXPECT_EQ(session->commands().size(), 1u);
}

TEST(RepoModals, RestoreAsksFirstUnlessTheOperationIsCurrent)
{
    struct Case {
        const char* name;
        QString opID;
        QString expected;
        std::optional<QString> title;
    };
    const Case cases[] = {
        {"current operation", "0123456789abcdef", "0123456789abcdef", std::nullopt},
        {"long id is cut to twelve", "0123456789abcdef", "ffff", "Restore to 0123456789ab?"},
        {"short id whole", "abc", "ffff", "Restore to abc?"},
    };
    for (const Case& c : cases) {
        const std::optional<ConfirmationRequest> request = modals::restoreRequest(op(c.opID), c.expected);
        // Stops the test when just one side has a value, so past the next check both the request
        // and the expected title can be dereferenced.
        ASSERT_EQ(request.has_value(), c.title.has_value()) << c.name;
        if (!request)
            continue;
        EXPECT_EQ(request->title, *c.title) << c.name;
        EXPECT_EQ(request->message, modals::restoreMessage()) << c.name;
        const auto* restore = request->followup.as<RepoCommand::RestoreToOp>();
        ASSERT_TRUE(restore) << c.name;
        // The title may be shortened, but the command is not: for 0123456789abcdef the title ends
        // in 0123456789ab and the operation keeps all sixteen characters.
        EXPECT_EQ(restore->op, op(c.opID)) << c.name;
        EXPECT_EQ(restore->expectedOperationID, c.expected) << c.name;
    }

    Harness h;
    // The same rule through the modal layer: restoring to the current operation leaves no request
    // behind, while any other id leaves one waiting on the view model.
    h.modals->restore(op("same"), "same");
    EXPECT_FALSE(h.viewModel.confirmationRequest());
    h.modals->restore(op("older"), "same");
    ASSERT_TRUE(h.viewModel.confirmationRequest());
    EXPECT_EQ(h.viewModel.confirmationRequest()->title, "Restore to older?");
}

TEST(RepoModals, AddedTagsAreMergedAndSortedByCodePoint)
{
    // Both spell the same word, but the first holds é as one code unit and the second as e plus a
    // combining accent. QString's == calls them different, so recognising the duplicate takes a
    // comparison by canonical equivalence.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    struct Case {
        const char* name;
        QStringList current;
        QString tag;
        std::optional<QStringList> sent;
    };
    // An empty result means there is nothing to store. The emoji case separates code point order
    // from QString's own order: U+1F600 is stored as the surrogates D83D DE00, and D83D is below
    // FF5E, so comparing code units would put the emoji first. By code point, FF5E comes before
    // 1F600.
    const Case cases[] = {
        {"sorted in", {"gamma", "alpha"}, "beta", QStringList{"alpha", "beta", "gamma"}},
        {"upper case first", {"beta"}, "Beta", QStringList{"Beta", "beta"}},
        {"no tags yet", {}, "solo", QStringList{"solo"}},
        {"already there", {"beta", "alpha"}, "beta", std::nullopt},
        {"canonically equal", {composed}, decomposed, std::nullopt},
        {"beyond the BMP after inside it", {QStringLiteral("\U0001F600")}, QStringLiteral("\uFF5E"),
         QStringList{QStringLiteral("\uFF5E"), QStringLiteral("\U0001F600")}},
        {"leading dash kept", {"x"}, "-rf", QStringList{"-rf", "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RepoSession::tagsAfterAdding(c.current, c.tag), c.sent) << c.name;
}

TEST(RepoModals, TwoQuickTagAdditionsBothStay)
{
    Harness h;
    h.setTags("feat", {"old"});
    // Each stored tag list comes back as the new settings once its command is answered.
    h.answerAtOnce = false;
    // Plays the backend: the new tag list arrives as a snapshot on the next turn of the event
    // loop, while the command itself is still unanswered. Tag and name are copied because the
    // command reference is not valid that long. The dereference needs a tag the bookmark lacks,
    // which holds for b and a.
    h.onSend = [&h](const RepoCommand& command) {
        if (const auto* add = command.as<RepoCommand::AddTag>())
            QTimer::singleShot(0, [&h, tag = add->tag, name = add->bookmark] {
                h.setTags(name, *RepoSession::tagsAfterAdding(h.tags(name), tag));
            });
    };
    h.modals->addTag("feat", "b");
    h.modals->addTag("feat", "a");
    h.modals->addTag("feat", "old");
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.sent.size() == 1; }));
    ASSERT_TRUE(h.sent[0].as<RepoCommand::AddTag>());
    EXPECT_EQ(h.sent[0].as<RepoCommand::AddTag>()->tag, "b");
    // Nothing has been answered yet, so this wait gives the second addition a chance to go out too
    // early.
    QTest::qWait(20);
    EXPECT_EQ(h.sent.size(), 1u) << "the second addition waits for the first";
    h.answerNext(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.sent.size() == 2; }));
    ASSERT_TRUE(h.sent[1].as<RepoCommand::AddTag>());
    EXPECT_EQ(h.sent[1].as<RepoCommand::AddTag>()->tag, "a");
    EXPECT_EQ(h.sent[1].as<RepoCommand::AddTag>()->bookmark, "feat");
    h.answerNext(true);
    QTest::qWait(20);
    EXPECT_EQ(h.sent.size(), 2u) << "a tag the bookmark already carries sends nothing";
    // Starting from old, adding b gives b, old, and adding a to that gives a, b, old. Had the
    // second addition worked from the list as it was before the first, b would be lost.
    EXPECT_EQ(h.tags("feat"), QStringList({"a", "b", "old"}));
}

TEST(RepoModals, ARefusedPullRequestKeepsItsTextUntilOneSucceeds)
{
    Harness h;
    h.answerAtOnce = false;
    h.modals->createPullRequest(bookmark("feat"), "-title", "body", "main", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.sent.size() == 1; }));
    // Points into the recorded command, so it has to be read before another one is sent: a growing
    // vector may move its elements.
    const auto* pr = h.sent[0].as<RepoCommand::CreatePullRequest>();
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->title, "-title");
    EXPECT_EQ(pr->bookmark.name, "feat");
    EXPECT_TRUE(pr->draft);
    h.answerNext(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.modals->drafts().draft(SheetDrafts::Kind::pullRequest, "feat").has_value(); }));
    // A refused request stores title and body under the sheet's kind and the bookmark's name. The
    // extra parentheses keep the macro from splitting the braced value at its comma.
    EXPECT_EQ(h.modals->drafts().draft(SheetDrafts::Kind::pullRequest, "feat"),
              (SheetDrafts::Draft{"-title", "body"}));

    // A success for the same bookmark removes the stored text, even though the title sent this
    // time is not the one that was kept.
    h.modals->createPullRequest(bookmark("feat"), "fixed", "body", "main", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.sent.size() == 2; }));
    h.answerNext(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.modals->drafts().draft(SheetDrafts::Kind::pullRequest, "feat"); }));
}

TEST(RepoModals, CarvedCreateCarriesTheShownHunksAndNeedsTheCompanion)
{
    UnifiedDiff shown;
    DiffFile file;
    file.path = "a.txt";
    file.status = "M";
    DiffHunk hunk;
    hunk.oldStart = 1;
    hunk.oldCount = 1;
    hunk.newStart = 1;
    hunk.newCount = 1;
    hunk.header = "@@ -1 +1 @@";
    hunk.lines = {{DiffLine::Kind::removed, "a"}, {DiffLine::Kind::added, "b"}};
    file.hunks = {hunk};
    shown.files = {file};
    DiffEditorProtocol::HunkSelection selection;
    // Picks the file's hunk by its index, 0, in the diff that was shown. The index means nothing
    // without that diff, so the carved answer below carries both.
    selection.files = {{"a.txt", {0}, std::nullopt, std::nullopt, std::nullopt}};

    modals::CreateBookmarkAnswer plain;
    plain.name = "-dash";
    plain.parent = QString("base");
    plain.startingPoint = BookmarkStartingPoint::SpecificRevision{"  @-  "};
    plain.enableAfterCreating = true;
    plain.trackUpstream = true;
    modals::CreateBookmarkAnswer carved = plain;
    carved.hunks = selection;
    carved.shown = shown;

    // A plain answer needs no helper, and its text passes through as typed: the leading dash in
    // the name and the spaces around @- are kept.
    const std::optional<CreateBookmarkInput> asTyped = modals::createBookmarkInput(plain, std::nullopt);
    ASSERT_TRUE(asTyped);
    EXPECT_EQ(*asTyped, (CreateBookmarkInput{"-dash", QString("base"), BookmarkStartingPoint::SpecificRevision{"  @-  "},
                                             true, true}));

    // Without a helper path a carve gives no input at all; it does not fall back to the typed
    // revision.
    EXPECT_FALSE(modals::createBookmarkInput(carved, std::nullopt));

    const std::optional<CreateBookmarkInput> carvedInput = modals::createBookmarkInput(carved, QString("/bin/helper"));
    ASSERT_TRUE(carvedInput);
    // The plain answer asked for enabling and the carved one was copied from it, so it is the
    // carve that turns this off. Upstream tracking and the parent come through unchanged, and the
    // carve takes the place of the typed revision.
    EXPECT_FALSE(carvedInput->enableAfterCreating);
    EXPECT_TRUE(carvedInput->trackUpstream);
    EXPECT_EQ(carvedInput->parent, QString("base"));
    const auto* carve = carvedInput->startingPoint.as<BookmarkStartingPoint::WorkingCopyCarveHunks>();
    ASSERT_TRUE(carve);
    EXPECT_EQ(carve->helperPath, "/bin/helper");
    ASSERT_EQ(carve->selection.files.size(), 1u);
    ASSERT_TRUE(carve->selection.files[0].hunks);
    // The selection now holds the hunk's text instead of just its index: the removed a and the
    // added b become -a and +b.
    EXPECT_EQ(carve->selection.files[0].hunks->at(0).lines, QStringList({"-a", "+b"}));
}

TEST(RepoModals, ASheetShowsOnlyTheDiffItsOwnOpeningAskedFor)
{
    // The first opening's read is slow and answers with what the commit was then.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Atomic because the diff is read on another thread while the test thread polls the count.
    std::atomic<int> reads{0};
    Harness h;
    // However the test ends, the held read is let go before the view model waits for its reads:
    // declared after the harness, so it is destroyed first.
    struct Release {
        std::promise<void>& gate;
        bool done = false;
        void operator()()
        {
            // A promise's value can be set once and a second try throws, yet this runs both from
            // the explicit call and from the destructor. The exchange lets just the first one
            // through.
            if (!std::exchange(done, true))
                gate.set_value();
        }
        ~Release() { (*this)(); }
    } release{gate};
    auto session = std::make_shared<test::FakeWindowSession>();
    h.viewModel.setWindowSession(session);
    const auto patch = [](const QString& path) {
        return QStringLiteral("diff --git a/%1 b/%1\nindex 1111111..2222222 100644\n--- a/%1\n+++ b/%1\n"
                              "@@ -1 +1 @@\n-a\n+b\n")
            .arg(path);
    };
    // Answers by order of arrival: the first read blocks until released and then names old.txt,
    // while later reads return new.txt at once.
    session->diff = [&](const QString&) {
        if (++reads == 1) {
            opened.wait();
            return patch("old.txt");
        }
        return patch("new.txt");
    };
    attachSplitCommitModal(*h.modals);
    JJCommit commit;
    commit.changeID = "kkkkkkkkkkkkkkkk";
    commit.commitID = "0123456789abcdef0123456789abcdef01234567";
    commit.changedFiles = {{"new.txt", "M", {}, {}}};

    h.state.splitTarget = commit;
    h.modals->sync();
    auto* first = qobject_cast<SplitCommitSheet*>(h.modals->dialog(RepoModals::Slot::splitCommit));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->hunksSwitch()->isVisible()) << "no hunks to choose before the diff is read";
    // Waits until the first opening's read has really begun. If the sheet were closed sooner, the
    // second opening's read might be counted as the first and be the one held back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads == 1; }));
    first->reject();
    EXPECT_FALSE(h.state.splitTarget);

    h.state.splitTarget = commit;
    h.modals->sync();
    auto* second = qobject_cast<SplitCommitSheet*>(h.modals->dialog(RepoModals::Slot::splitCommit));
    ASSERT_TRUE(second);
    // The first read is still blocked here, so hunks can appear only from the second opening's own
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->hunksSwitch()->isVisible(); }, 20'000)) << reads;
    release();
    // Gives the late answer time to be delivered, so the checks below would notice if it overwrote
    // the newer diff.
    QTest::qWait(50);
    EXPECT_TRUE(second->hunkList()->hunkBox("new.txt", 0));
    EXPECT_FALSE(second->hunkList()->hunkBox("old.txt", 0)) << "the earlier opening's answer was dropped";
}

TEST(RepoModals, EachSheetSendsOneCommandWithItsExactFields)
{
    Harness h;
    h.modals->attachAll();
    Bookmark feat = bookmark("feat");
    feat.commitIDs = {"c1", "c2"};
    JJCommit commit;
    commit.changeID = "kkkkkkkkkkkkkkkkkkkk";
    commit.commitID = "0123456789abcdef0123456789abcdef01234567";
    commit.description = "old\n";
    commit.changedFiles = {{"a.txt", "M", {}, {}}, {"b.txt", "A", {}, {}}};
    // Waits for an exact running total, so each step builds on the count left by the one before.
    const auto waitSent = [&](size_t n) { return QTest::qWaitFor([&] { return h.sent.size() == n; }); };

    h.state.renameTarget = feat;
    h.modals->sync();
    auto* rename = qobject_cast<RenameBookmarkSheet*>(h.modals->dialog(RepoModals::Slot::renameBookmark));
    ASSERT_TRUE(rename);
    rename->nameField()->setText(" -new ");
    rename->renameButton()->click();
    EXPECT_FALSE(h.state.renameTarget);
    EXPECT_TRUE(h.sent.empty()) << "sent after the sheet has closed, not from inside its click";
    ASSERT_TRUE(waitSent(1));
    ASSERT_TRUE(h.sent[0].as<RepoCommand::RenameBookmark>());
    EXPECT_EQ(h.sent[0].as<RepoCommand::RenameBookmark>()->oldName, "feat");
    EXPECT_EQ(h.sent[0].as<RepoCommand::RenameBookmark>()->newName, " -new ");

    // Runs both ways to show that the commit's immutable mark decides whether the describe sheet
    // has its flag and whether both commands ask to ignore immutability.
    for (const bool immutable : {true, false}) {
        commit.immutable = immutable;
        h.state.describeTarget = commit;
        h.modals->sync();
        auto* describe = qobject_cast<DescribeCommitSheet*>(h.modals->dialog(RepoModals::Slot::describeCommit));
        ASSERT_TRUE(describe);
        EXPECT_EQ(describe->immutableFlag() != nullptr, immutable);
        describe->editor()->setPlainText("-m new\n");
        describe->saveButton()->click();
        // Counted after the click, which works because a click does not send at once. The rename
        // left 1 command, so the first pass waits for 2 and 3 and the second for 4 and 5.
        const size_t n = h.sent.size() + 1;
        ASSERT_TRUE(waitSent(n));
        const auto* sent = h.sent.back().as<RepoCommand::DescribeCommit>();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->changeID, commit.changeID);
        EXPECT_EQ(sent->message, "-m new\n");
        EXPECT_EQ(sent->ignoreImmutable, immutable);

        h.state.splitTarget = commit;
        h.modals->sync();
        auto* split = qobject_cast<SplitCommitSheet*>(h.modals->dialog(RepoModals::Slot::splitCommit));
        ASSERT_TRUE(split);
        split->fileList()->fileBox("b.txt")->click();
        split->splitButton()->click();
        ASSERT_TRUE(waitSent(n + 1));
        const auto* splitSent = h.sent.back().as<RepoCommand::SplitCommit>();
        ASSERT_TRUE(splitSent);
        EXPECT_EQ(splitSent->changeID, commit.changeID);
        EXPECT_EQ(splitSent->stayingPaths, QStringList{"b.txt"});
        EXPECT_EQ(splitSent->ignoreImmutable, immutable);
    }

    h.state.rebaseTarget = feat;
    h.modals->sync();
    auto* rebase = qobject_cast<RebaseBookmarkSheet*>(h.modals->dialog(RepoModals::Slot::rebaseBookmark));
    ASSERT_TRUE(rebase);
    EXPECT_EQ(rebase->currentRowTarget(), QString("trunk()")) << "no parent bookmark: trunk";
    // The stand-in session refuses every rebase check: the window's own count and children stay.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return rebase->previewText() == "2 commits will be rebased\nfeat's children: none"; }, 10'000))
        << rebase->previewText().toStdString();
    rebase->reject();

    // Creating: the plain answer as the sheet passed it; a carve without the companion sends
    // nothing and says why.
    h.state.showCreateSheet = true;
    h.modals->sync();
    auto* create = qobject_cast<CreateBookmarkSheet*>(h.modals->dialog(RepoModals::Slot::createBookmark));
    ASSERT_TRUE(create);
    EXPECT_EQ(create->parentPicker()->itemText(0), "trunk") << "no trunk bookmark known";
    QTest::keyClicks(create->nameField(), "made");
    create->option(CreateBookmarkForm::StartingPoint::specificRevision)->click();
    QTest::keyClicks(create->revisionField(), " @- ");
    const size_t beforeCreate = h.sent.size();
    create->createButton()->click();
    ASSERT_TRUE(waitSent(beforeCreate + 1));
    const auto* made = h.sent.back().as<RepoCommand::CreateBookmark>();
    ASSERT_TRUE(made);
    // The picker shows trunk, but the command carries the revset trunk(). The spaces typed around
    // @- reach the command untouched.
    EXPECT_EQ(made->input, (CreateBookmarkInput{"made", QString("trunk()"),
                                                BookmarkStartingPoint::SpecificRevision{" @- "}, true, false}));

    // Makes the companion lookup come back empty, whatever is installed on the machine running the
    // test.
    h.modals->setHelperLookup([] { return std::nullopt; });
    h.state.showCreateSheet = true;
    h.modals->sync();
    create = qobject_cast<CreateBookmarkSheet*>(h.modals->dialog(RepoModals::Slot::createBookmark));
    ASSERT_TRUE(create);
    UnifiedDiff diff;
    DiffHunk one;
    one.newStart = 1;
    one.lines = {{DiffLine::Kind::added, "x"}};
    diff.files = {{"a.txt", "M", false, {one, one}}};
    // Hands the sheet its diff directly, since the hunk box clicked below exists only once there
    // are hunks to list.
    create->setWorkingCopyDiff(diff);
    QTest::keyClicks(create->nameField(), "carved");
    create->option(CreateBookmarkForm::StartingPoint::carveWorkingCopy)->click();
    create->hunkList()->hunkBox("a.txt", 0)->click();
    create->createButton()->click();
    // The sheet closes even though nothing can be sent; the reason is left on the view model as
    // its mutation error.
    EXPECT_FALSE(h.state.showCreateSheet);
    EXPECT_EQ(h.viewModel.mutationError(), QString("KelvoDiffApply helper binary not found. Try rebuilding."));
    QTest::qWait(20);
    // The one command beyond the earlier count is the plain creation, so the carve added none.
    EXPECT_EQ(h.sent.size(), beforeCreate + 1);
}
