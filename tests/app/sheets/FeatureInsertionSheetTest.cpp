// The "Move to Feature" sheet over a real repository: a finished commit and a feature chosen, a
// refresh that leaves the choice alone, a preview, an outside change that makes the executor
// refuse the preview as expired (nothing changes, and a fresh preview is offered instead of the
// stale one), then the fresh preview executed and its receipt. The sheet cannot be dismissed while
// a command runs. Screenshots of every phase, light and dark.
#include "app/sheets/FeatureInsertionSheet.h"
#include "app/viewmodel/RepoViewModel.h"

#include "app/receipts/OrderedAlert.h"
#include "app/receipts/CoordinatedRoutingReceiptView.h"
#include "app/receipts/FeatureAppendReceiptView.h"
#include "app/receipts/ReceiptItemsView.h"
#include "app/receipts/RecoveryActionsPanel.h"

#include "../board/BoardTestSupport.h"

#include "support/QtPrinters.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QRegularExpression>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ranges>

using namespace kelvo;
using namespace kelvo::test;
using Phase = routing::Phase;

namespace {

bool loaded(RepoViewModel& vm, const QString& root)
{
    QSignalSpy finished(&vm, &RepoViewModel::loadFinished);
    vm.load(root);
    return QTest::qWaitFor([&] { return finished.count() > 0; }, 60'000) && vm.repoState();
}

bool idle(const FeatureInsertionSheet& sheet, const RepoViewModel& vm)
{
    return QTest::qWaitFor([&] { return sheet.pending().isFinished() && !vm.isMutating(); }, 120'000);
}

void shots(QWidget* widget, const QString& name)
{
    const QPalette light = widget->palette();
    saveScreenshot(widget, name + "-light");
    widget->setPalette(darkPalette());
    saveScreenshot(widget, name + "-dark");
    widget->setPalette(light);
}

bool hasBookmark(const RepoViewModel& vm, const QString& name)
{
    return vm.repoState() && vm.repoState()->bookmarks.count(name) > 0;
}

} // namespace

// An expired preview is not run: the sheet plans the move again at once, says so over the new
// plan, and the new plan runs when pressed.
TEST(FeatureInsertionSheet, AnExpiredPreviewIsPlannedAgainAndTheFreshOneRuns)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.newChange({"main"}, "Feature start");
    repo.writeFile("f.txt", "1\n");
    // The feature's tip is a colleague's commit: moving work below it rewrites it.
    repo.jj({"--config", "user.name=\"Olga Other\"", "--config", "user.email=\"olga@example.com\"", "new", "@", "-m",
             "Feature end"});
    repo.writeFile("f.txt", "2\n");
    repo.createBookmark("feat", "@");
    repo.newChange({"main"}, "Finished helper");
    repo.writeFile("w.txt", "w\n");
    const QString work = repo.changeId("@");
    // The working copy consumes both the feature and the work, as an environment does.
    repo.newChange({"feat", work});
    const QString anchor = repo.changeId("feat-");

    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));
    vm.beginWorkspaceRouting({}, "", "");
    FeatureInsertionSheet sheet(&vm);
    sheet.open();
    EXPECT_EQ(sheet.phase(), Phase::form);
    EXPECT_FALSE(sheet.form().appending) << "no seeds: insert mode";
    EXPECT_FALSE(sheet.previewButton()->isEnabled());
    shots(&sheet, "routing-empty");

    ASSERT_TRUE(sheet.commitToggle(work));
    sheet.commitToggle(work)->click();
    sheet.featurePicker()->setCurrentIndex(sheet.featurePicker()->findData("feat"));
    ASSERT_GE(sheet.anchorPicker()->findData(anchor), 0);
    sheet.anchorPicker()->setCurrentIndex(sheet.anchorPicker()->findData(anchor));
    EXPECT_EQ(sheet.form().selected, std::set<QString>{work});
    EXPECT_EQ(sheet.form().bookmark, "feat");
    EXPECT_EQ(sheet.form().after, anchor);
    EXPECT_TRUE(sheet.previewButton()->isEnabled());
    EXPECT_TRUE(sheet.previewButton()->isDefault());

    // A new read of the repository refills the lists without touching the choice.
    repo.jj({"bookmark", "create", "elsewhere", "-r", "main"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasBookmark(vm, "elsewhere"); }, 30'000));
    EXPECT_EQ(sheet.form().bookmark, "feat");
    EXPECT_EQ(sheet.form().after, anchor);
    EXPECT_EQ(sheet.featurePicker()->currentData().toString(), "feat");
    EXPECT_EQ(sheet.anchorPicker()->currentData().toString(), anchor);
    EXPECT_TRUE(sheet.commitToggle(work)->isChecked());
    shots(&sheet, "routing-ready");

    sheet.previewButton()->click();
    ASSERT_TRUE(idle(sheet, vm));
    ASSERT_EQ(sheet.phase(), Phase::insertionPreview) << vm.mutationError().value_or("").toStdString();
    EXPECT_EQ(sheet.executeButton()->text(), "Move Selected Work…");
    EXPECT_TRUE(sheet.executeButton()->isVisible());
    auto* command = sheet.region()->findChild<QLabel*>("commandLine");
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->text().startsWith("jj ")) << command->text().toStdString();
    ASSERT_TRUE(vm.journaledResults().featureInsertionPlan);
    QStringList affectedAuthors;
    for (const JJCommit& c : vm.journaledResults().featureInsertionPlan->affected)
        affectedAuthors << c.summary() + " by " + c.author.email;
    auto* others = sheet.region()->findChild<QWidget*>("otherAuthors");
    ASSERT_TRUE(others) << vm.journaledResults().featureInsertionPlan->otherAuthorsCommits.size() << " other; affected "
                        << affectedAuthors.join(", ").toStdString();
    QStringList otherRows;
    for (QLabel* label : others->findChildren<QLabel*>())
        otherRows << label->text();
    ASSERT_EQ(otherRows.size(), 2) << otherRows.join('\n').toStdString();
    EXPECT_EQ(otherRows[0], "Rewrites 1 commit by another author:");
    EXPECT_EQ(otherRows[1], repo.changeId("feat").left(12) + " · Olga Other <olga@example.com> · Feature end");
    shots(&sheet, "routing-preview");

    // Someone changes the repository between the preview and the run.
    const QString featBefore = repo.commitId("feat");
    repo.jj({"bookmark", "create", "outside", "-r", "main"});
    sheet.executeButton()->click();
    ASSERT_TRUE(sheet.confirmation());
    sheet.confirmation()->button(1)->click();
    EXPECT_TRUE(vm.isMutating());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.close());
    EXPECT_TRUE(sheet.isVisible()) << "a running command keeps its sheet";
    EXPECT_FALSE(sheet.closeButton()->isEnabled());
    shots(&sheet, "routing-running");
    // The stale preview is not run: the sheet plans the same move again at once and shows the new
    // plan, saying what it does differently, in place of the refusal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.replannedNote()->isVisible() && sheet.pending().isFinished() && !vm.isMutating(); },
                                120'000))
        << vm.mutationError().value_or("").toStdString();
    EXPECT_EQ(sheet.replannedNote()->text(), "Planned again: another jj operation came in after your preview. This plan "
                                             "moves the same work the same way.");
    EXPECT_FALSE(vm.mutationError());
    EXPECT_EQ(sheet.phase(), Phase::insertionPreview);
    EXPECT_FALSE(sheet.previewRefused());
    EXPECT_FALSE(sheet.previewAgainButton()->isVisible());
    EXPECT_EQ(repo.commitId("feat"), featBefore) << "the refusal changed nothing";
    EXPECT_EQ(repo.changeId("feat-"), anchor);
    shots(&sheet, "routing-replanned");
    ASSERT_TRUE(sheet.executeButton()->isVisible());
    sheet.executeButton()->click();
    ASSERT_TRUE(sheet.confirmation());
    sheet.confirmation()->button(1)->click();
    ASSERT_TRUE(idle(sheet, vm));
    ASSERT_EQ(sheet.phase(), Phase::insertionOutcome) << vm.mutationError().value_or("").toStdString();
    auto* headline = sheet.region()->findChild<QLabel*>("headline");
    ASSERT_TRUE(headline);
    EXPECT_EQ(headline->text(), "Insertion verified");
    EXPECT_FALSE(sheet.executeButton()->isVisible());
    EXPECT_FALSE(sheet.changeSelectionButton()->isVisible());
    EXPECT_EQ(repo.changeId("feat-"), work) << "the work now sits below the feature's tip";
    EXPECT_EQ(repo.changeId("feat--"), anchor);
    shots(&sheet, "routing-receipt");

    sheet.closeButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(vm.isSheetShown(RepoViewModel::Sheet::featureInsertion));
}

TEST(FeatureInsertionSheet, SeedsOpenInAppendModeAndServeOnce)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("Feature work", {{"f.txt", "f\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"}, "Finished helper");
    repo.writeFile("w.txt", "w\n");
    const QString work = repo.changeId("@");
    repo.newChange({"feat", work});

    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));
    vm.setMutationError(QString("an earlier failure"));
    vm.beginWorkspaceRouting({work}, "feat", "");
    FeatureInsertionSheet sheet(&vm);
    sheet.open();
    EXPECT_TRUE(sheet.form().appending);
    EXPECT_EQ(sheet.form().bookmark, "feat");
    EXPECT_TRUE(vm.routingSeedChangeIDs().empty());
    EXPECT_TRUE(vm.routingSeedBookmark().isEmpty());
    EXPECT_FALSE(vm.mutationError());
    EXPECT_FALSE(sheet.anchorPicker()->isVisibleTo(&sheet)) << "no anchor while appending";
    EXPECT_TRUE(sheet.previewButton()->isEnabled());

    // Switching the mode empties the feature and the anchor; the selection stays.
    sheet.modePicker()->setCurrentIndex(0);
    EXPECT_FALSE(sheet.form().appending);
    EXPECT_TRUE(sheet.form().bookmark.isEmpty());
    EXPECT_EQ(sheet.form().selected, std::set<QString>{work});
    EXPECT_TRUE(sheet.anchorPicker()->isVisibleTo(&sheet));
    // Repairs: the toggle shows the compositions (the working copy's merge) and, with none chosen,
    // blocks the preview; switching it off keeps what was chosen.
    sheet.repairToggle()->click();
    EXPECT_TRUE(sheet.form().repairing);
    EXPECT_FALSE(sheet.previewButton()->isEnabled());
    const QString merge = repo.changeId("@");
    ASSERT_TRUE(sheet.commitToggle(merge));
    EXPECT_TRUE(sheet.commitToggle(merge)->isVisibleTo(&sheet));
    sheet.commitToggle(merge)->click();
    EXPECT_EQ(sheet.form().repairs, std::set<QString>{merge});
    sheet.repairToggle()->click();
    EXPECT_FALSE(sheet.commitToggle(merge)->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.form().repairs, std::set<QString>{merge});

    // Append the work after the feature's tip: the record comes back through the receipt view.
    sheet.modePicker()->setCurrentIndex(1);
    sheet.featurePicker()->setCurrentIndex(sheet.featurePicker()->findData("feat"));
    sheet.previewButton()->click();
    ASSERT_TRUE(idle(sheet, vm));
    ASSERT_EQ(sheet.phase(), Phase::appendPreview) << vm.mutationError().value_or("").toStdString();
    EXPECT_EQ(sheet.executeButton()->text(), "Append Selected Work…");
    shots(&sheet, "routing-append-preview");
    sheet.executeButton()->click();
    ASSERT_TRUE(sheet.confirmation());
    sheet.confirmation()->button(1)->click();
    ASSERT_TRUE(idle(sheet, vm));
    ASSERT_EQ(sheet.phase(), Phase::appendOutcome) << vm.mutationError().value_or("").toStdString();
    EXPECT_TRUE(sheet.region()->objectName() == "appendReceipt");
    EXPECT_EQ(repo.changeId("feat"), work) << "the bookmark advanced to the appended work";

    // The receipt of a verified run agrees with itself: guided by the operation the window shows,
    // nothing to recover, no advice for other workspaces, its IDs whole within its rows and its
    // operations as short as the rest of the window names them.
    auto* receipt = qobject_cast<FeatureAppendReceiptView*>(sheet.region());
    ASSERT_TRUE(receipt);
    const auto shown = [&] { return receipt->recordView()->shownTexts().join('\n'); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().contains("The observed operation matches the verified result"); },
                                30'000))
        << shown().toStdString();
    EXPECT_TRUE(shown().startsWith("Append verified")) << shown().toStdString();
    EXPECT_FALSE(shown().contains("unavailable")) << shown().toStdString();
    EXPECT_FALSE(shown().contains("update-stale")) << shown().toStdString();
    EXPECT_TRUE(receipt->actionsPanel()->inspectButton()->isVisibleTo(receipt));
    EXPECT_FALSE(receipt->actionsPanel()->previewButton()->isVisibleTo(receipt));
    EXPECT_FALSE(receipt->closingNoteLabel()->isVisibleTo(receipt));
    QCoreApplication::processEvents();
    QLabel* before = nullptr;
    for (QLabel* label : receipt->recordView()->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QRect needed = QFontMetrics(label->font())
                                 .boundingRect(QRect(0, 0, label->width(), 100'000), Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), label->width()) << "cut at the edge: " << label->text().toStdString();
        if (label->text().startsWith("Before: "))
            before = label;
    }
    // The operation is copied as it is shown, without break chances.
    ASSERT_TRUE(before);
    before->setSelection(0, int(before->text().size()));
    QTest::keyClick(before, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(QApplication::clipboard()->text().contains(QChar(0x200B)));
    EXPECT_TRUE(QRegularExpression("^Before: [0-9a-f]{12}$").match(QApplication::clipboard()->text()).hasMatch())
        << QApplication::clipboard()->text().toStdString();
    shots(&sheet, "routing-append-receipt");
}

// Route and repair against the real jj: the preview names the colleague's commit the routing
// rewrites; the question shows the feature's name as it is, with "Cancel" before "Route and
// Repair" whatever the style; "Cancel" runs nothing, and only the confirmed plan runs.
TEST(FeatureInsertionSheet, RouteAndRepairNamesAColleaguesCommitAndRunsOnlyAfterTheOrderedAlert)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const QString feature = "<i>feat</i>";
    repo.newChange({"main"}, "Feature start");
    repo.writeFile("f.txt", "1\n");
    const QString anchor = repo.changeId("@");
    repo.jj({"--config", "user.name=\"Olga Other\"", "--config", "user.email=\"olga@example.com\"", "new", "@", "-m",
             "Feature end"});
    repo.writeFile("f.txt", "2\n");
    const QString tip = repo.changeId("@");
    repo.createBookmark(feature, "@");
    repo.newChange({"main"}, "Finished helper");
    repo.writeFile("w.txt", "w\n");
    const QString work = repo.changeId("@");
    repo.newChange({"main"}, "Other work");
    repo.writeFile("o.txt", "o\n");
    const QString other = repo.changeId("@");
    repo.createBookmark("other", "@");
    // The working copy composes the work with other work but not the feature: once the work moves
    // into the feature, this merge needs the feature as a parent.
    repo.newChange({other, work});
    const QString merge = repo.changeId("@");

    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));
    vm.beginWorkspaceRouting({}, "", "");
    FeatureInsertionSheet sheet(&vm);
    sheet.open();
    ASSERT_TRUE(sheet.commitToggle(work));
    sheet.commitToggle(work)->click();
    sheet.featurePicker()->setCurrentIndex(sheet.featurePicker()->findData(feature));
    sheet.anchorPicker()->setCurrentIndex(sheet.anchorPicker()->findData(anchor));
    sheet.repairToggle()->click();
    ASSERT_TRUE(sheet.commitToggle(merge));
    sheet.commitToggle(merge)->click();
    ASSERT_TRUE(sheet.previewButton()->isEnabled());
    sheet.previewButton()->click();
    ASSERT_TRUE(idle(sheet, vm));
    ASSERT_EQ(sheet.phase(), Phase::coordinatedPreview) << vm.mutationError().value_or("").toStdString();
    auto* preview = qobject_cast<ReceiptItemsView*>(sheet.region());
    ASSERT_TRUE(preview);
    const QStringList shown = preview->shownTexts();
    const qsizetype others = shown.indexOf("Rewrites 1 commit by another author:");
    ASSERT_GE(others, 0) << shown.join('\n').toStdString();
    EXPECT_EQ(shown.value(others + 1), tip.left(12) + " · Olga Other <olga@example.com> · Feature end");

    const QString before = repo.operationId();
    sheet.executeButton()->click();
    OrderedAlert* alert = sheet.confirmation();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->message().contains(feature)) << alert->message().toStdString();
    for (QLabel* label : alert->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->button(0)->text(), "Cancel");
    EXPECT_EQ(alert->button(1)->text(), "Route and Repair");
    EXPECT_LT(alert->button(0)->mapTo(alert, QPoint()).x(), alert->button(1)->mapTo(alert, QPoint()).x());
    alert->button(0)->click();
    QTest::qWait(100);
    EXPECT_EQ(sheet.phase(), Phase::coordinatedPreview);
    EXPECT_EQ(repo.operationId(), before) << "Cancel runs nothing";

    sheet.executeButton()->click();
    ASSERT_TRUE(sheet.confirmation());
    sheet.confirmation()->button(1)->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sheet.phase() == Phase::coordinatedOutcome || vm.mutationError().has_value(); }, 120'000));
    ASSERT_EQ(sheet.phase(), Phase::coordinatedOutcome) << vm.mutationError().value_or("").toStdString();
    ASSERT_TRUE(idle(sheet, vm));
    EXPECT_EQ(repo.changeId(tip + "-"), work) << "the work now sits below the colleague's tip";
    EXPECT_EQ(repo.changeId(work + "-"), anchor);
    // The merge now takes the work through the feature.
    const QStringList parents = repo.log("parents(" + merge + ")", "change_id");
    EXPECT_TRUE(parents.contains(other) && parents.contains(tip) && !parents.contains(work))
        << parents.join(", ").toStdString();

    // The receipt agrees with itself: judged against the operation the run made, operations named
    // as the rest of the window names them, and no working directory to refresh in a repository
    // of one workspace.
    auto* receipt = qobject_cast<CoordinatedRoutingReceiptView*>(sheet.region());
    ASSERT_TRUE(receipt);
    const QString routedAt = repo.operationId();
    const auto said = [&] {
        QStringList texts;
        for (QLabel* label : receipt->findChildren<QLabel*>())
            texts << label->text();
        return texts.join('\n');
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return said().contains("The observed operation matches the verified result"); },
                                30'000))
        << said().toStdString();
    EXPECT_TRUE(said().contains("After: " + routedAt.left(12))) << said().toStdString();
    EXPECT_FALSE(said().contains("unavailable")) << said().toStdString();
    EXPECT_FALSE(said().contains(routedAt)) << "the whole 128-digit operation ID";
    EXPECT_FALSE(said().contains("update-stale")) << said().toStdString();
}

// The sheet offers only what its plan accepts. Among the finished commits: no workspace's working
// copy, and none of the chosen feature's own commits. In Insert mode: every anchor under the feature's
// tip is put to the planner, and the picker lists exactly those it accepted (after a one-commit
// feature's base, where other work stands too, nothing can go).
TEST(FeatureInsertionSheet, ListsOfferOnlyWhatThePlanAccepts)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const QString first = repo.commit("two, first", {{"t1.txt", "1\n"}});
    repo.commit("two, second", {{"t2.txt", "2\n"}});
    repo.createBookmark("two");
    repo.newChange({"main"});
    repo.commit("one", {{"o.txt", "o\n"}});
    repo.createBookmark("one");
    repo.newChange({"main"});
    const QString work = repo.commit("finished work", {{"w.txt", "w\n"}});
    repo.addWorkspace("side", "main");
    repo.addWorkspace("third", "main");
    // The working copy consumes the feature and the work, as an environment does.
    repo.newChange({"two", work});

    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));
    const auto accepted = [&](const QString& bookmark) {
        QStringList ids;
        const RepoState state = *vm.repoState();
        for (const JJCommit& anchor : routing::anchors(&state, routing::features(&state, vm.board().mutableBookmarks, false), bookmark)) {
            QFuture<void> planned = vm.send(RepoCommand::PlanFeatureInsertion{{work}, anchor.changeID, bookmark});
            EXPECT_TRUE(QTest::qWaitFor([&] { return planned.isFinished() && !vm.isMutating(); }, 120'000));
            if (!vm.mutationError())
                ids << anchor.changeID;
        }
        return ids;
    };
    const QStringList intoTwo = accepted("two");
    const QStringList intoOne = accepted("one");
    EXPECT_EQ(intoTwo, QStringList{first});
    EXPECT_EQ(intoOne, QStringList{});

    vm.beginWorkspaceRouting({}, "", "");
    FeatureInsertionSheet sheet(&vm);
    sheet.open();
    ASSERT_EQ(sheet.phase(), Phase::form);
    const auto offered = [&] {
        std::set<QString> ids;
        for (const JJCommit& c : vm.repoState()->commits | std::views::values)
            if (sheet.commitToggle(c.changeID) && sheet.commitToggle(c.changeID)->isVisible())
                ids.insert(c.changeID);
        return ids;
    };
    const auto anchorsShown = [&] {
        QStringList ids;
        for (int i = 1; i < sheet.anchorPicker()->count(); ++i)
            ids << sheet.anchorPicker()->itemData(i).toString();
        return ids;
    };
    EXPECT_EQ(offered(), (std::set<QString>{first, work})) << "no workspace's working copy";
    sheet.featurePicker()->setCurrentIndex(sheet.featurePicker()->findData("two"));
    EXPECT_EQ(offered(), std::set<QString>{work}) << "not the feature's own first commit";
    sheet.commitToggle(work)->click();
    EXPECT_EQ(anchorsShown(), intoTwo);
    sheet.featurePicker()->setCurrentIndex(sheet.featurePicker()->findData("one"));
    EXPECT_EQ(anchorsShown(), intoOne);

    // What the picker offers runs.
    sheet.featurePicker()->setCurrentIndex(sheet.featurePicker()->findData("two"));
    sheet.anchorPicker()->setCurrentIndex(sheet.anchorPicker()->findData(first));
    ASSERT_TRUE(sheet.previewButton()->isEnabled());
    sheet.previewButton()->click();
    ASSERT_TRUE(idle(sheet, vm));
    EXPECT_EQ(sheet.phase(), Phase::insertionPreview) << vm.mutationError().value_or("").toStdString();
}
