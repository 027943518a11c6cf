// The "Rebase Local Stacks" sheet over a real repository: two stacks chosen, planned, rebased onto
// a trunk that moved, one of them into a conflict, whose review then lists the conflicted file;
// a clean run of a seeded stack closes the sheet by itself; and the sheet cannot be dismissed
// while its plan is prepared. Screenshots of each condition, light and dark.
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RebaseConflictReviewSheet.h"
#include "app/viewmodel/RepoViewModel.h"

#include "../board/BoardTestSupport.h"

#include "support/QtPrinters.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;
using Condition = localstack::Condition;

namespace {

bool loaded(RepoViewModel& vm, const QString& root)
{
    QSignalSpy finished(&vm, &RepoViewModel::loadFinished);
    vm.load(root);
    return QTest::qWaitFor([&] { return finished.count() > 0; }, 60'000) && vm.repoState();
}

bool settled(const LocalStackUpdateSheet& sheet, const RepoViewModel& vm)
{
    return QTest::qWaitFor([&] { return !sheet.planning() && !vm.isMutating(); }, 120'000);
}

// Saves the widget's picture in the light palette and in the dark one; `now` takes each without
// running the event loop, for a state that the sheet's own work may end at any moment.
void shots(QWidget* widget, const QString& name, bool now = false)
{
    const auto save = now ? saveScreenshotNow : saveScreenshot;
    const QPalette light = widget->palette();
    save(widget, name + "-light");
    widget->setPalette(darkPalette());
    save(widget, name + "-dark");
    widget->setPalette(light);
}

// Trunk (main, pushed) moves on after two stacks were started from it: "clean" adds its own file,
// "clash" edits the line that trunk changed too, so rebasing it leaves a conflict.
void twoStacksBehindTrunk(TestRepo& repo)
{
    repo.commit("base", {{"a.txt", "one\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.newChange({"main"}, "Add the clean file");
    repo.writeFile("b.txt", "b\n");
    repo.createBookmark("clean", "@");
    repo.newChange({"main"}, "Change the shared line");
    repo.writeFile("a.txt", "mine\n");
    repo.createBookmark("clash", "@");
    repo.newChange({"main"}, "trunk moves");
    repo.writeFile("a.txt", "theirs\n");
    repo.setBookmark("main", "@");
    repo.push("main");
    repo.newChange({"main"});
}

} // namespace

TEST(LocalStackUpdateSheet, TwoStacksPlannedRebasedAndTheirConflictReviewed)
{
    TestRepo repo(TestRepo::Remote::Origin);
    twoStacksBehindTrunk(repo);
    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));

    vm.presentLocalStackRebase(std::nullopt, std::nullopt);
    LocalStackUpdateSheet sheet(&vm);
    EXPECT_EQ(sheet.condition(), Condition::planning);
    EXPECT_EQ(sheet.titleLabel()->text(), "Rebase Local Stacks");
    EXPECT_FALSE(sheet.subtitleLabel()->isVisibleTo(&sheet));
    sheet.open();
    // The plan is prepared on a worker and its end reaches the sheet through the event loop, which
    // nothing runs until the first wait below: the sheet is still planning here, however fast jj is.
    // While the plan is prepared, neither Escape nor the window manager's close button dismisses it.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.close());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(sheet.closeButton()->isEnabled());
    ASSERT_EQ(sheet.condition(), Condition::planning);
    shots(&sheet, "local-stack-planning", true);

    ASSERT_TRUE(settled(sheet, vm));
    ASSERT_FALSE(vm.mutationError()) << vm.mutationError()->toStdString();
    // Everything eligible was chosen: both bookmarks.
    EXPECT_EQ(sheet.selected(), (std::set<QString>{"clash", "clean"}));
    EXPECT_EQ(sheet.condition(), Condition::reviewing);

    // Change the selection to exactly the two bookmarked stacks.
    sheet.changeSelectionButton()->click();
    EXPECT_EQ(sheet.condition(), Condition::choosing);
    EXPECT_EQ(sheet.titleLabel()->text(), "Choose Local Stacks");
    QPushButton* none = nullptr;
    for (QPushButton* b : sheet.region()->findChildren<QPushButton*>())
        if (b->text() == "None")
            none = b;
    ASSERT_TRUE(none);
    none->click();
    EXPECT_EQ(sheet.countLabel()->text(), "0 selected");
    EXPECT_FALSE(sheet.reviewButton()->isEnabled());
    ASSERT_TRUE(sheet.checkBox("clean") && sheet.checkBox("clash"));
    sheet.checkBox("clean")->click();
    sheet.checkBox("clash")->click();
    EXPECT_EQ(sheet.countLabel()->text(), "2 selected");
    shots(&sheet, "local-stack-choosing");

    sheet.reviewButton()->click();
    ASSERT_TRUE(settled(sheet, vm));
    ASSERT_TRUE(vm.journaledResults().localStackUpdatePlan) << vm.mutationError().value_or("").toStdString();
    EXPECT_EQ(vm.journaledResults().localStackUpdatePlan->bookmarkNames, (QStringList{"clash", "clean"}));
    EXPECT_EQ(sheet.condition(), Condition::reviewing);
    EXPECT_EQ(sheet.subtitleLabel()->text(), "Onto main");
    EXPECT_EQ(sheet.executeButton()->text(), "Rebase 2 Stacks");
    EXPECT_TRUE(sheet.executeButton()->isDefault());
    auto* heading = sheet.region()->findChild<QLabel*>("planHeading");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), "2 Stacks ready to rebase");
    QStringList rows;
    for (QWidget* row : sheet.region()->findChildren<QWidget*>("stackRow"))
        rows << row->property("stackID").toString();
    EXPECT_EQ(rows, (QStringList{"bookmark:clash", "bookmark:clean"}));
    auto* command = sheet.region()->findChild<QLabel*>("commandLine");
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->text().startsWith("jj rebase -s 'commit_id(")) << command->text().toStdString();
    shots(&sheet, "local-stack-reviewing");

    sheet.executeButton()->click();
    EXPECT_EQ(sheet.condition(), Condition::executing);
    EXPECT_FALSE(sheet.close()) << "a running rebase keeps its sheet";
    ASSERT_TRUE(settled(sheet, vm));
    ASSERT_TRUE(vm.journaledResults().localStackUpdateReceipt) << vm.mutationError().value_or("").toStdString();
    const LocalStackUpdateReceipt receipt = *vm.journaledResults().localStackUpdateReceipt;
    ASSERT_EQ(receipt.conflictedChangeIDs.size(), 1);
    EXPECT_TRUE(sheet.isVisible()) << "conflicts keep the sheet open";
    EXPECT_EQ(sheet.condition(), Condition::finished);
    EXPECT_EQ(sheet.closeButton()->text(), "Done");
    EXPECT_TRUE(sheet.reviewConflictsButton()->isVisible());
    EXPECT_TRUE(sheet.reviewConflictsButton()->isDefault());
    EXPECT_FALSE(sheet.changeSelectionButton()->isVisible());
    QStringList headline;
    for (QLabel* l : sheet.region()->findChild<QWidget*>("headline")->findChildren<QLabel*>())
        headline << l->text();
    EXPECT_TRUE(headline.contains(QString::fromUtf8("Rebased \u2014 conflicts need attention")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* name = sheet.region()->findChild<QLabel*>("conflictedChange");
            return name && name->text() == "Change the shared line";
        },
        30'000));
    shots(&sheet, "local-stack-finished");

    sheet.reviewConflictsButton()->click();
    ASSERT_TRUE(sheet.conflictReview());
    RebaseConflictReviewSheet* review = sheet.conflictReview();
    EXPECT_TRUE(sheet.reviewingConflicts());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !review->isLoading(); }, 60'000));
    ASSERT_FALSE(review->error()) << review->error()->toStdString();
    EXPECT_EQ(review->positionText(), "1 of 1");
    ASSERT_EQ(review->files().size(), 1);
    EXPECT_EQ(review->files()[0].path, "a.txt");
    EXPECT_TRUE(review->files()[0].contents.contains("theirs")) << review->files()[0].contents.toStdString();
    EXPECT_EQ(review->contentKind(), "files");
    ASSERT_TRUE(review->commit());
    EXPECT_EQ(review->commit()->changeID, receipt.conflictedChangeIDs[0]);
    shots(review, "conflict-review-files");
    review->doneButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.reviewingConflicts(); }, 5'000));

    sheet.closeButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(vm.isSheetShown(RepoViewModel::Sheet::localStackUpdate));
}

TEST(LocalStackUpdateSheet, ASeededCleanRunClosesTheSheetByItself)
{
    TestRepo repo(TestRepo::Remote::Origin);
    twoStacksBehindTrunk(repo);
    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));

    vm.presentLocalStackRebase(QStringList{"clean", "not-a-candidate"}, QString("kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"));
    LocalStackUpdateSheet sheet(&vm);
    sheet.open();
    // The seed bookmarks win, unchecked against the candidates, and the seeds serve once.
    EXPECT_EQ(sheet.selected(), (std::set<QString>{"clean", "not-a-candidate"}));
    EXPECT_TRUE(sheet.selectedOneOffs().empty());
    EXPECT_FALSE(vm.localStackUpdateSeedBookmarks());
    EXPECT_FALSE(vm.localStackUpdateSeedChangeID());
    ASSERT_TRUE(settled(sheet, vm));
    // The planner refuses the unknown name: back to the list, with the reason under "Why?".
    ASSERT_TRUE(vm.mutationError());
    EXPECT_EQ(sheet.condition(), Condition::choosing);
    ASSERT_TRUE(sheet.errorBlock());
    EXPECT_TRUE(sheet.errorBlock()->isVisibleTo(&sheet));
    shots(&sheet, "local-stack-refused");

    // Only the clean stack: its run leaves nothing to look at, so the sheet closes.
    QPushButton* allButton = nullptr;
    QPushButton* noneButton = nullptr;
    for (QPushButton* b : sheet.region()->findChildren<QPushButton*>()) {
        if (b->text() == "All")
            allButton = b;
        if (b->text() == "None")
            noneButton = b;
    }
    ASSERT_TRUE(allButton && noneButton);
    allButton->click();
    EXPECT_EQ(sheet.selected(), (std::set<QString>{"clash", "clean"})) << "All drops seeds that are not candidates";
    EXPECT_TRUE(sheet.checkBox("clash")->isChecked());
    noneButton->click();
    EXPECT_FALSE(sheet.checkBox("clash")->isChecked());
    sheet.checkBox("clean")->click();
    EXPECT_EQ(sheet.selected(), std::set<QString>{"clean"});
    EXPECT_TRUE(sheet.selectedOneOffs().empty());
    sheet.reviewButton()->click();
    ASSERT_TRUE(settled(sheet, vm));
    ASSERT_TRUE(vm.journaledResults().localStackUpdatePlan) << vm.mutationError().value_or("").toStdString();
    EXPECT_FALSE(sheet.errorBlock()) << "planning clears the error";
    EXPECT_EQ(sheet.executeButton()->text(), "Rebase 1 Stack");
    sheet.executeButton()->click();
    ASSERT_TRUE(settled(sheet, vm));
    ASSERT_TRUE(vm.journaledResults().localStackUpdateReceipt);
    EXPECT_TRUE(vm.journaledResults().localStackUpdateReceipt->succeeded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 5'000));
    EXPECT_FALSE(vm.isSheetShown(RepoViewModel::Sheet::localStackUpdate));
    EXPECT_EQ(repo.commitId("clean-"), repo.commitId("main"));
}

// The run rewrites the working copies of two other workspaces: "second", which Kelvo brings up to
// date itself, and "third", which another workspace had already left stale. The receipt asks the
// user to refresh only the one jj still calls stale.
TEST(LocalStackUpdateSheet, TheReceiptAsksToRefreshOnlyAWorkspaceLeftStale)
{
    TestRepo repo(TestRepo::Remote::Origin);
    twoStacksBehindTrunk(repo);
    const QString second = repo.addWorkspace("second", "clean");
    const QString third = repo.addWorkspace("third", "clean");
    // A rewrite from here that changes third's files leaves it stale.
    repo.jj({"rebase", "-r", "third@", "-d", "clash"});
    ASSERT_TRUE(run("jj", {"status"}, third).err.contains("working copy is stale"));
    RepoViewModel vm;
    ASSERT_TRUE(loaded(vm, repo.root()));

    vm.presentLocalStackRebase(QStringList{"clean", "clash"}, std::nullopt);
    LocalStackUpdateSheet sheet(&vm);
    sheet.open();
    ASSERT_TRUE(settled(sheet, vm));
    ASSERT_TRUE(vm.journaledResults().localStackUpdatePlan) << vm.mutationError().value_or("").toStdString();
    sheet.executeButton()->click();
    ASSERT_TRUE(settled(sheet, vm));
    ASSERT_TRUE(vm.journaledResults().localStackUpdateReceipt) << vm.mutationError().value_or("").toStdString();
    const QStringList affected = vm.journaledResults().localStackUpdateReceipt->affectedWorkspaceNames;
    ASSERT_TRUE(affected.contains("second") && affected.contains("third")) << affected.join(", ").toStdString();
    EXPECT_EQ(run("jj", {"status"}, second).exitCode, 0) << "Kelvo brought second up to date";
    EXPECT_TRUE(run("jj", {"status"}, third).err.contains("working copy is stale"));

    ASSERT_TRUE(sheet.isVisible());
    QStringList shown;
    for (QLabel* label : sheet.region()->findChildren<QLabel*>())
        shown << label->text();
    EXPECT_TRUE(shown.contains("Other working directories need refreshing")) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.contains("Bring them up to date with Bring Up to Date under the status line, which keeps every file typed there: third.")) << shown.join('\n').toStdString();
    shots(&sheet, "local-stack-stale-workspace");
}
