// The attachment sheet and the operation log in a real repository window, against the real jj:
// attach a feature to a composition and read the receipt, list the operations and the receipts
// (a damaged receipt file among them), restore after confirming, a stale restore refused, the
// window's status line giving up an earlier error once something succeeds, and a recovery run
// from the log judged against the operation it made.
#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRowsModel.h"
#include "app/receipts/CoordinatedRoutingReceiptView.h"
#include "app/receipts/FeatureAppendReceiptView.h"
#include "app/sheets/CompositionAttachmentSheet.h"
#include "app/receipts/ReceiptItemsView.h"
#include "app/receipts/RecoveryActionsPanel.h"
#include "app/sheets/ConfirmationAlert.h"
#include "app/sheets/DescribeCommitSheet.h"
#include "app/sheets/OpLogSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"
#include "app/window/RepoWindow.h"

#include "../receipts/ReceiptFixtures.h"
#include "support/DarkPalette.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/OperationJournal.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/FeatureAppendExecution.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::TestRepo;

namespace {

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); },
                           60'000);
}

template <typename Sheet> Sheet* waitForSheet(RepoWindow& window, RepoModals::Slot slot)
{
    Sheet* sheet = nullptr;
    if (!QTest::qWaitFor([&] { return (sheet = qobject_cast<Sheet*>(window.modals()->dialog(slot))) != nullptr; },
                         10'000))
        return nullptr;
    return sheet;
}

OpLogSheet* openOperationLog(RepoWindow& window)
{
    // The window's key for the log.
    QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
    auto* sheet = waitForSheet<OpLogSheet>(window, RepoModals::Slot::operationLog);
    if (!sheet || !QTest::qWaitFor([&] { return !sheet->inputs().isLoading && !sheet->inputs().ops.empty(); }, 30'000))
        return nullptr;
    return sheet;
}

// Clicks a button of the log where it is on screen (clicks land there): scrolled into the list's
// view first.
void clickInLog(OpLogSheet* log, QWidget* button)
{
    log->findChild<QScrollArea*>()->ensureWidgetVisible(button);
    QApplication::processEvents();
    QTest::mouseClick(button, Qt::LeftButton);
}

// Presses "Restore to here" on a row once the window is idle (a background command of the window
// turns the buttons off for a moment).
bool pressRestore(OpLogSheet* log, int row)
{
    if (!QTest::qWaitFor([&] { return log->operationTrailers().size() > row && log->operationTrailers()[row]->isEnabled(); },
                         30'000))
        return false;
    clickInLog(log, log->operationTrailers()[row]);
    return true;
}

QAction* menuAction(RepoWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

TEST(JournalSheets, AttachAFeatureToACompositionAndFindItsReceiptInTheOperationLog)
{
    TestRepo repo;
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    for (const QString name : {"a", "b", "feat"}) {
        repo.newChange({"main"});
        repo.commit(name + " work", {{name + ".txt", name.toUtf8() + "\n"}});
        repo.createBookmark(name);
    }
    // The composition is a colleague's commit: the preview says the attachment rewrites it.
    repo.jj({"--config", "user.name=\"Olga Other\"", "--config", "user.email=\"olga@example.com\"", "new", "a", "b",
             "-m", "composition"});
    repo.newChange({"@"});
    const QString composition = repo.changeId("@-");

    RepoWindow window(repo.root());
    window.resize(1200, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    // Repo → "Attach Feature to Composition…" opens the sheet at its form.
    QAction* attachItem = menuAction(window, QString::fromUtf8("Attach Feature to Composition\u2026"));
    ASSERT_TRUE(attachItem);
    attachItem->trigger();
    auto* sheet = waitForSheet<CompositionAttachmentSheet>(window, RepoModals::Slot::compositionAttachment);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->region(), CompositionAttachmentSheet::Region::form);
    EXPECT_FALSE(sheet->previewButton()->isEnabled());
    // The merge is offered by its change; every bookmark but none divergent.
    const int mergeIndex = sheet->compositionPicker()->findData(composition);
    ASSERT_GT(mergeIndex, 0);
    EXPECT_EQ(sheet->compositionPicker()->count(), 2);
    EXPECT_EQ(sheet->featurePicker()->count(), 5);
    sheet->compositionPicker()->setCurrentIndex(mergeIndex);
    sheet->featurePicker()->setCurrentIndex(sheet->featurePicker()->findData("feat"));
    ASSERT_TRUE(sheet->previewButton()->isEnabled());
    QTest::mouseClick(sheet->previewButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->region() == CompositionAttachmentSheet::Region::review; }, 60'000))
        << window.viewModel()->mutationError().value_or("").toStdString();
    const QStringList review = sheet->regionTexts();
    EXPECT_EQ(review.first(), "Add feat to " + composition.left(12));
    EXPECT_TRUE(review.contains("Retained parents (in order):"));
    const qsizetype others = review.indexOf("Rewrites 1 commit by another author:");
    ASSERT_GE(others, 0) << review.join('\n').toStdString();
    EXPECT_EQ(review.value(others + 1), composition.left(12) + " · Olga Other <olga@example.com> · composition");
    QTest::qWait(100);
    kelvo::test::saveScreenshot(sheet, "composition-attachment-review");

    // The plan runs only from the alert, whose buttons keep their order.
    QTest::mouseClick(sheet->attachButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->alert());
    EXPECT_EQ(sheet->alert()->title(), "Confirm composition attachment?");
    EXPECT_TRUE(sheet->alert()->message().startsWith("Attach exact feature revision " + repo.commitId("feat").left(12)));
    EXPECT_EQ(sheet->alert()->button(0)->text(), "Cancel");
    EXPECT_EQ(sheet->alert()->button(1)->text(), "Confirm");
    QTest::mouseClick(sheet->alert()->button(1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->region() == CompositionAttachmentSheet::Region::receipt; }, 60'000))
        << window.viewModel()->mutationError().value_or("").toStdString();
    const QStringList receipt = sheet->regionTexts();
    EXPECT_EQ(receipt.first(), "Attachment verified");
    EXPECT_TRUE(receipt.contains("Composition: " + composition.left(12)));
    // Judged against the operation the repository is at, which the run made: the receipt agrees
    // with its own headline, and names operations as the rest of the window does. A repository of
    // one workspace has no other working directory to refresh.
    const QString attachedAt = repo.operationId();
    EXPECT_TRUE(receipt.contains("After: " + attachedAt.left(12))) << receipt.join('\n').toStdString();
    EXPECT_TRUE(receipt.contains("The observed operation matches the verified result. Inspect any reported conflicts; "
                                 "no automatic recovery is needed."))
        << receipt.join('\n').toStdString();
    EXPECT_FALSE(receipt.join('\n').contains("unavailable")) << receipt.join('\n').toStdString();
    EXPECT_FALSE(receipt.join('\n').contains(attachedAt)) << "the whole 128-digit operation ID";
    EXPECT_FALSE(receipt.join('\n').contains("update-stale")) << receipt.join('\n').toStdString();
    EXPECT_FALSE(sheet->previewButton()->isVisible());
    EXPECT_FALSE(sheet->attachButton()->isVisible());
    EXPECT_EQ(repo.jj({"log", "--no-graph", "-r", composition, "-T", "parents.len()"}).trimmed(), "3");
    QTest::qWait(100);
    kelvo::test::saveScreenshot(sheet, "composition-attachment-receipt");
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.modals()->dialog(RepoModals::Slot::compositionAttachment); }, 5000));

    // A damaged file in the attachment journal: its warning shows and the good record still lists.
    const QString journal = repo.root() + "/.jj/repo/" + JournalDirectory::compositionAttachment;
    ASSERT_TRUE(QDir(journal).exists());
    QFile damaged(journal + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ not a record");
    damaged.close();

    OpLogSheet* log = openOperationLog(window);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->inputs().warnings.size(), 1) << log->inputs().warnings.join('\n').toStdString();
    EXPECT_EQ(log->warningTexts(), log->inputs().warnings);
    const QStringList listed = log->listTexts();
    ASSERT_EQ(log->inputs().attachmentRecords.size(), 1);
    EXPECT_EQ(listed.value(0), "Composition attachment receipts");
    EXPECT_TRUE(listed.value(1).endsWith(" · Verified"));
    // Then jj's operations, the newest first, as jj lists them.
    const QString newest = repo.operationId();
    EXPECT_TRUE(listed.value(2).startsWith(newest.left(12))) << listed.join('\n').toStdString();
    EXPECT_TRUE(listed.value(2).endsWith("latest loaded"));
    EXPECT_TRUE(listed.value(3).endsWith("Restore to here"));
    DisclosureGroup* row = log->recordRow(log->inputs().attachmentRecords[0].id);
    ASSERT_TRUE(row);
    row->setExpanded(true);
    auto* shown = qobject_cast<ReceiptItemsView*>(row->content());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->shownTexts().first(), "Attachment verified");
    QTest::qWait(100);
    kelvo::test::saveScreenshot(log, "oplog-real-repository");
}

TEST(JournalSheets, RestoreRunsOnlyAfterConfirmingAndAStaleOneIsRefusedAndReloads)
{
    TestRepo repo;
    repo.commit("first", {{"a.txt", "1\n"}});
    repo.createBookmark("keep");
    repo.commit("second", {{"b.txt", "2\n"}});
    repo.createBookmark("later");

    RepoWindow window(repo.root());
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    OpLogSheet* log = openOperationLog(window);
    ASSERT_TRUE(log);
    const std::vector<JJOp> ops = log->inputs().ops;
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[0].opID, repo.operationId());

    // "Restore to here" on the second row asks first; Cancel runs nothing.
    ASSERT_TRUE(pressRestore(log, 1));
    ConfirmationAlert* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = window.confirmationAlert()) != nullptr; }, 5000));
    QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(repo.operationId(), ops[0].opID);

    // Confirmed: the repository goes back to the state before the bookmark "later", and the log
    // is read again with the restore as its newest operation.
    ASSERT_TRUE(pressRestore(log, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = window.confirmationAlert()) != nullptr; }, 5000));
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return repo.operationId() != ops[0].opID; }, 30'000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log->inputs().isLoading && !log->inputs().ops.empty() && log->inputs().ops[0].opID == repo.operationId(); },
        30'000));
    EXPECT_FALSE(repo.jj({"bookmark", "list", "-T", "name ++ \"\\n\""}).contains("later"));
    EXPECT_TRUE(log->inputs().warnings.isEmpty()) << log->inputs().warnings.join('\n').toStdString();

    // jj names the restore by the whole operation ID, one long word: at any width the row shows it
    // elided, whole in its tooltip, and every "Restore to here" stays in sight.
    ASSERT_TRUE(log->inputs().ops[0].description.contains(ops[1].opID)) << log->inputs().ops[0].description.toStdString();
    auto* scroll = log->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    for (const int width : {900, 560}) {
        log->resize(width, 700);
        QTest::qWait(50);
        ASSERT_GE(log->operationTrailers().size(), 2);
        for (QWidget* trailer : log->operationTrailers()) {
            const int right = trailer->mapTo(scroll->viewport(), QPoint(trailer->width(), 0)).x();
            EXPECT_LE(right, scroll->viewport()->width()) << "at width " << width;
            EXPECT_GE(trailer->width(), trailer->sizeHint().width()) << "at width " << width;
        }
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "at width " << width;
        kelvo::test::saveScreenshot(log, QStringLiteral("oplog-after-restore-%1-light").arg(width));
        log->setPalette(kelvo::test::darkPalette());
        QTest::qWait(30);
        kelvo::test::saveScreenshot(log, QStringLiteral("oplog-after-restore-%1-dark").arg(width));
        log->setPalette(QPalette());
    }
    auto* newestDescription = log->findChildren<QLabel*>("operationDescription").value(0);
    ASSERT_TRUE(newestDescription);
    EXPECT_TRUE(newestDescription->toolTip().contains(ops[1].opID));
    // A row's context menu offers the same restore as its button, and it asks first as well.
    EXPECT_TRUE(log->operationMenu(0)->isEmpty()) << "the newest operation has nothing to restore";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->inputs().isLoading && !log->inputs().isMutating; }, 30'000));
    std::unique_ptr<QMenu> menu = log->operationMenu(1);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Restore to here");
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = window.confirmationAlert()) != nullptr; }, 5000));
    QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
    QApplication::processEvents();

    // The repository moves on outside the window; a restore chosen from the old list is refused,
    // the refusal shows in the log, and the log is read again.
    const std::vector<JJOp> before = log->inputs().ops;
    repo.createBookmark("outside", "@-");
    ASSERT_TRUE(pressRestore(log, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = window.confirmationAlert()) != nullptr; }, 5000));
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->warningTexts().isEmpty(); }, 30'000));
    EXPECT_EQ(log->warningTexts(),
              QStringList{"Repository or working copy changed since the operation log was reviewed. Refresh and confirm "
                          "recovery again."});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log->inputs().isLoading && !log->inputs().ops.empty() && log->inputs().ops[0].opID == repo.operationId(); },
        30'000));
    EXPECT_NE(log->inputs().ops[0].opID, before[0].opID);
    EXPECT_TRUE(repo.jj({"bookmark", "list", "-T", "name ++ \"\\n\""}).contains("outside"));
    QTest::qWait(100);
    kelvo::test::saveScreenshot(log, "oplog-stale-restore-refused");
}

// A restore to an operation from before a second workspace was added: jj forgets that workspace.
// The confirmation says so first, and the notice afterwards names the workspace, its folder and
// the commit that holds what was typed there, which no jj run had recorded before the restore.
TEST(JournalSheets, ARestoreThatDropsAWorkspaceNamesItsFolderAndTheCommitOfItsWork)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    const QString beforeWorkspace = repo.operationId();
    const QString second = repo.addWorkspace("ws2");
    QFile typed(second + "/typed.txt");
    ASSERT_TRUE(typed.open(QIODevice::WriteOnly));
    typed.write("typed in ws2\n");
    typed.close();

    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root()})));
    window->resize(1200, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(waitForBoard(*window));
    RepoViewModel* vm = window->viewModel();
    OpLogSheet* log = openOperationLog(*window);
    ASSERT_TRUE(log);
    int row = -1;
    for (size_t i = 0; i < log->inputs().ops.size(); ++i)
        if (log->inputs().ops[i].opID == beforeWorkspace)
            row = int(i);
    ASSERT_GT(row, 0);

    ConfirmationAlert* alert = nullptr;
    ASSERT_TRUE(pressRestore(log, row));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = window->confirmationAlert()) != nullptr; }, 10'000));
    // It names no commit: the one jj holds for ws2 now lacks what was typed there.
    EXPECT_TRUE(alert->message().endsWith(" Workspace \"ws2\" (" + second
                                          + ") did not exist then: jj forgets it. Its folder stays as it is, and Kelvo "
                                            "names the commit that keeps its work once the restore is done."))
        << alert->message().toStdString();
    const QString beforeRestore = repo.operationId();
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return repo.operationId() != beforeRestore && !vm->isMutating() && !vm->undoInFlight() && !vm->isLoading(); },
        60'000));
    QApplication::processEvents();

    const QString notice = window->activity()->line().text;
    EXPECT_TRUE(notice.startsWith("Restored to " + beforeWorkspace.left(12))) << notice.toStdString();
    const QRegularExpression named("Workspace \"ws2\" \\(" + QRegularExpression::escape(second)
                                   + "\\) did not exist at that operation, so jj no longer knows it: its work is in "
                                     "commit ([0-9a-f]{12}), and its folder is left as it was\\.");
    const QRegularExpressionMatch match = named.match(notice);
    ASSERT_TRUE(match.hasMatch()) << notice.toStdString();
    // That commit holds what was typed there, and the folder still does.
    EXPECT_EQ(repo.jj({"file", "show", "-r", match.captured(1), "typed.txt"}), "typed in ws2\n");
    ASSERT_TRUE(typed.open(QIODevice::ReadOnly));
    EXPECT_EQ(typed.readAll(), "typed in ws2\n");
    EXPECT_FALSE(repo.jj({"workspace", "list"}).contains("ws2"));
}

TEST(JournalSheets, AReceiptShowsOnlyTheErrorOfItsOwnRecovery)
{
    using namespace kelvo::test::receipts;
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    // A routing and an append that stopped partway, each with its receipt in the journal.
    const auto stopped = steps({{"Route selected work", true}, {"Repair composition " + changeID('n'), false}});
    const auto routing = routingRecord(receipt(std::nullopt, {}, {"Composition parents differ"}), stopped);
    const auto append = appendRecord(receipt(opRoute, {}, {"Bookmark did not move"}), stopped);
    OperationJournal<CoordinatedFeatureRoutingPlan>(repo.root()).save(routing);
    OperationJournal<FeatureAppendPlan>(repo.root()).save(append);

    RepoWindow window(repo.root());
    window.resize(1200, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitForBoard(window));
    RepoViewModel* vm = window.viewModel();
    OpLogSheet* log = openOperationLog(window);
    ASSERT_TRUE(log);
    DisclosureGroup* routingRow = log->recordRow(routing.id);
    DisclosureGroup* appendRow = log->recordRow(append.id);
    ASSERT_TRUE(routingRow && appendRow);
    routingRow->setExpanded(true);
    appendRow->setExpanded(true);
    auto* routingView = qobject_cast<CoordinatedRoutingReceiptView*>(routingRow->content());
    auto* appendView = qobject_cast<FeatureAppendReceiptView*>(appendRow->content());
    ASSERT_TRUE(routingView && appendView);

    // A rename jj refuses, unrelated to either record: the window shows it, the receipts do not.
    vm->send(RepoCommand::RenameBookmark{"feat", "main"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->mutationError().has_value() && !vm->isMutating(); }, 60'000));
    // A command that ends while the log is open has the log read again; its rows are made anew.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isLoadingOps() && !log->inputs().isLoading; }, 60'000));
    QApplication::processEvents();
    log->recordRow(routing.id)->setExpanded(true);
    log->recordRow(append.id)->setExpanded(true);
    routingView = qobject_cast<CoordinatedRoutingReceiptView*>(log->recordRow(routing.id)->content());
    appendView = qobject_cast<FeatureAppendReceiptView*>(log->recordRow(append.id)->content());
    ASSERT_TRUE(routingView && appendView);
    EXPECT_FALSE(routingView->mutationErrorLabel()->isVisible());
    EXPECT_FALSE(appendView->mutationErrorLabel()->isVisible());
    EXPECT_TRUE(routingView->isVisible());
    EXPECT_EQ(repo.log("bookmarks(exact:\"feat\")", "description.first_line()"), QStringList{"feature work"});
    log->findChild<QScrollArea*>()->ensureWidgetVisible(routingView->mutationErrorLabel());
    QTest::qWait(50);
    kelvo::test::saveScreenshot(log, "receipt-beside-unrelated-refusal-light");
    log->setPalette(kelvo::test::darkPalette());
    QTest::qWait(50);
    kelvo::test::saveScreenshot(log, "receipt-beside-unrelated-refusal-dark");
}

// An error in the window's status line stays only until the window's next success: a push the
// remote refused gives way to a describe made in the window, and a refused restore gives way to
// the restore that then goes through, in the line and in the operation log alike, with the
// restore's own notice in its place.
TEST(JournalSheets, ASuccessTakesTheWindowsEarlierErrorAway)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(repo.root()).set(pinned, "feat");

    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root()})));
    window->resize(1200, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(waitForBoard(*window));
    RepoViewModel* vm = window->viewModel();
    ActivityStatusView* line = window->activity();
    const auto idle = [&] {
        return !vm->isMutating() && !vm->undoInFlight() && vm->pushInFlight().empty() && !vm->isLoading();
    };

    // feat's card selected by a click, then the toolbar's Push, with the remote gone.
    auto* feat = qobject_cast<BookmarkColumn*>(window->board()->column("bm:feat"));
    ASSERT_TRUE(feat);
    QListView* list = feat->commitList();
    const auto* rows = qobject_cast<ColumnRowsModel*>(list->model());
    ASSERT_TRUE(rows);
    const QRect card = list->visualRect(rows->index(rows->indexOfIdentity(repo.commitId("feat"))));
    ASSERT_TRUE(card.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.center());
    QAction* push = window->toolbarAction(ToolbarItem::push);
    auto* pushButton = qobject_cast<QToolButton*>(window->findChild<QToolBar*>()->widgetForAction(push));
    ASSERT_TRUE(pushButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return push->isEnabled(); }, 5000));
    const QString away = repo.remotePath() + "-away";
    ASSERT_TRUE(QDir().rename(repo.remotePath(), away));
    QTest::mouseClick(pushButton, Qt::LeftButton);
    const bool refused = QTest::qWaitFor([&] { return vm->pushError().has_value() && idle(); }, 60'000);
    ASSERT_TRUE(QDir().rename(away, repo.remotePath()));
    ASSERT_TRUE(refused);
    QApplication::processEvents();
    EXPECT_EQ(line->line().kind, ActivityLine::Kind::error);
    EXPECT_EQ(line->line().error, std::optional(ActivityError::push));

    // The working copy described through its sheet (the window's Commit key): the push's error goes.
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    auto* describe = waitForSheet<DescribeCommitSheet>(*window, RepoModals::Slot::describeCommit);
    ASSERT_TRUE(describe);
    describe->editor()->setFocus();
    QTest::keyClicks(describe->editor(), "typed in the window");
    QTest::mouseClick(describe->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return repo.log("@", "description").join("").trimmed() == "typed in the window" && idle(); }, 60'000));
    QApplication::processEvents();
    EXPECT_FALSE(vm->pushError()) << vm->pushError().value_or("").toStdString();
    EXPECT_NE(line->line().kind, ActivityLine::Kind::error) << line->mainText().toStdString();

    // A restore chosen from a list the repository has moved past is refused, in the log and the line.
    OpLogSheet* log = openOperationLog(*window);
    ASSERT_TRUE(log);
    const QString target = log->inputs().ops.at(2).opID;
    repo.createBookmark("outside", "@-");
    ConfirmationAlert* alert = nullptr;
    ASSERT_TRUE(pressRestore(log, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = window->confirmationAlert()) != nullptr; }, 5000));
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->warningTexts().isEmpty() && idle(); }, 30'000));
    const QString refusal = "Repository or working copy changed since the operation log was reviewed. Refresh and "
                            "confirm recovery again.";
    EXPECT_EQ(log->warningTexts(), QStringList{refusal});
    EXPECT_EQ(line->line().error, std::optional(ActivityError::undo));
    EXPECT_EQ(line->line().text, refusal);

    // Confirmed again on the list read since: it goes through, and the refusal is gone from both.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log->inputs().isLoading && !log->inputs().ops.empty() && log->inputs().ops[0].opID == repo.operationId(); },
        30'000));
    int row = -1;
    for (size_t i = 0; i < log->inputs().ops.size(); ++i)
        if (log->inputs().ops[i].opID == target)
            row = int(i);
    ASSERT_GT(row, 0);
    const QString beforeRestore = repo.operationId();
    ASSERT_TRUE(pressRestore(log, row));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = window->confirmationAlert()) != nullptr; }, 5000));
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return repo.operationId() != beforeRestore && idle(); }, 30'000));
    QApplication::processEvents();
    EXPECT_EQ(log->warningTexts(), QStringList{});
    EXPECT_FALSE(vm->undoError()) << vm->undoError().value_or("").toStdString();
    EXPECT_EQ(line->line().kind, ActivityLine::Kind::toast) << line->mainText().toStdString();
    EXPECT_EQ(line->mainText(), "Restored to " + target.left(12));
    EXPECT_FALSE(repo.jj({"bookmark", "list", "-T", "name ++ \"\\n\""}).contains("outside"));
}

// An append stopped before its bookmark moved, recovered from the operation log: the nested
// receipt of the recovery is judged against the operation the recovery made, right away, not
// against the operation the log had read before it ran.
TEST(JournalSheets, ARecoveryJustRunIsJudgedAgainstItsOwnOperation)
{
    // The feature, a composition merging it with other work, and two finished commits typed on the
    // composition, which the append moves after the feature's tip.
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"f.txt", "f\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    repo.commit("other work", {{"x.txt", "x\n"}});
    repo.newChange({"feat", "@-"}, "composition");
    repo.newChange({"@"});
    const QString first = repo.commit("finished helper", {{"w1.txt", "1\n"}});
    const QString second = repo.commit("finished test", {{"w2.txt", "2\n"}});
    // The append moves the work onto the feature, then stops: something else happened in the
    // repository between its two steps.
    const JJClient client(repo.root());
    const OperationRecord<FeatureAppendPlan> append = executeFeatureAppend(
        client, planFeatureAppend(client, {first, second}, "feat"), journalRecordStore<FeatureAppendPlan>(client),
        [&] { repo.jj({"bookmark", "create", "elsewhere", "-r", "main"}); });
    ASSERT_TRUE(append.receipt);
    ASSERT_FALSE(append.receipt->succeeded());
    ASSERT_EQ(repo.log("feat", "description.first_line()"), QStringList{"feature work"});

    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root()})));
    window->resize(1200, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(waitForBoard(*window));
    RepoViewModel* vm = window->viewModel();
    OpLogSheet* log = openOperationLog(*window);
    ASSERT_TRUE(log);
    const auto appendView = [&]() -> FeatureAppendReceiptView* {
        DisclosureGroup* row = log->recordRow(append.id);
        if (!row)
            return nullptr;
        row->setExpanded(true);
        return qobject_cast<FeatureAppendReceiptView*>(row->content());
    };
    ASSERT_TRUE(appendView());
    RecoveryActionsPanel* panel = appendView()->actionsPanel();
    ASSERT_TRUE(panel->previewButton()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->previewButton()->isEnabled(); }, 60'000));
    clickInLog(log, panel->previewButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->recoverButton()->isVisible(); }, 60'000))
        << panel->errorLabel()->text().toStdString();
    clickInLog(log, panel->recoverButton());
    ASSERT_TRUE(panel->alert());
    QTest::mouseClick(panel->alert()->button(1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            FeatureAppendReceiptView* view = appendView();
            return !vm->isMutating() && !vm->isLoadingOps() && !log->inputs().isLoading && view && view->recoveryView();
        },
        60'000));
    EXPECT_EQ(repo.log("feat", "description.first_line()"), QStringList{"finished test"});
    const QStringList shown = appendView()->recoveryView()->shownTexts();
    EXPECT_EQ(shown.value(0), "Bookmark recovery verified") << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.contains("The observed operation matches the verified result. Inspect any reported conflicts; no "
                               "automatic recovery is needed."))
        << shown.join('\n').toStdString();
    EXPECT_EQ(log->inputs().ops.front().opID.toStdString(), repo.operationId().toStdString());
    kelvo::test::saveScreenshot(log, "oplog-recovery-just-run");
}
