// What the workflow sheets of the window the application opens say before and after a run, in the
// shapes real repositories have: a colocated repository whose working copy is a composition with
// typed changes in the files of the work that "Move to Feature" routes, and stacks or compositions
// that held a conflict before the run.
#include "app/window/RepoWindow.h"

#include "app/receipts/CoordinatedRoutingReceiptView.h"
#include "app/receipts/OrderedAlert.h"
#include "app/receipts/ReceiptItemsView.h"
#include "app/sheets/CompositionAttachmentSheet.h"
#include "app/sheets/FeatureInsertionSheet.h"
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatus.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/RepoCommandsModel.h"

#include "support/QtPrinters.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root})));
    window->resize(1300, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    const bool loaded = QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, 60'000);
    EXPECT_TRUE(loaded);
    return window;
}

QString labelsOf(const QWidget* widget)
{
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisibleTo(widget->window()))
            texts << label->text();
    return texts.join('\n');
}

// Every text the widget's labels hold, shown or folded away in a disclosure group, opened first.
QStringList everyLabel(QWidget* widget)
{
    for (DisclosureGroup* group : widget->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// The labels that name a change by its whole 32-letter ID, where the window shows 12 letters.
QStringList withFullChangeIDs(const QStringList& texts)
{
    static const QRegularExpression full(QStringLiteral("\\b[k-z]{32}\\b"));
    QStringList found;
    for (const QString& text : texts)
        if (full.match(text).hasMatch())
            found << text;
    return found;
}

} // namespace

// The working copy composes other work with an unbookmarked input; the user has deleted the
// input's README.md, taken a line out of its notes.txt and renamed its old.txt there. Appending the
// input after feat's tip and repairing the composition: the preview says what the run writes into
// the working copy (the feature's file, and none of the typed ones), and the run leaves every typed
// change on disk as it was, advancing feat to the moved input.
TEST(WorkflowOutcomesWindow, RoutingAnInputOutOfATypedCompositionKeepsTheTypedFilesAndSaysSoFirst)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"README.md", "readme v0\n"}, {"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"f.txt", "f\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    repo.commit("other work", {{"o.txt", "o\n"}});
    repo.createBookmark("other");
    repo.newChange({"main"});
    const QString input =
        repo.commit("input", {{"README.md", "readme v1\n"}, {"notes.txt", "l1\nl2\nl3\n"}, {"old.txt", "old\n"}});
    const QString composition = repo.newChange({"other", input});
    repo.removeFile("README.md");
    repo.writeFile("notes.txt", "l1\nl3\n");
    repo.removeFile("old.txt");
    repo.writeFile("new.txt", "old\n");
    ASSERT_FALSE(repo.jj({"diff", "--summary"}).isEmpty());

    std::unique_ptr<RepoWindow> window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    window->menuAction(RepoMenuItem::moveToFeature)->trigger();
    auto* sheet = qobject_cast<FeatureInsertionSheet*>(window->modals()->dialog(RepoModals::Slot::featureInsertion));
    ASSERT_TRUE(sheet);
    sheet->modePicker()->setCurrentIndex(sheet->modePicker()->findText("Append after tip"));
    ASSERT_TRUE(sheet->commitToggle(input));
    sheet->commitToggle(input)->click();
    sheet->featurePicker()->setCurrentIndex(sheet->featurePicker()->findData("feat"));
    sheet->repairToggle()->click();
    ASSERT_TRUE(sheet->commitToggle(composition));
    sheet->commitToggle(composition)->click();
    sheet->previewButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, 120'000));
    ASSERT_EQ(sheet->phase(), routing::Phase::coordinatedPreview) << vm->mutationError().value_or("").toStdString();
    auto* preview = qobject_cast<ReceiptItemsView*>(sheet->region());
    ASSERT_TRUE(preview);
    const QString said = preview->shownTexts().join('\n');
    EXPECT_FALSE(said.contains("Conflicts are not predicted")) << said.toStdString();
    EXPECT_TRUE(said.contains("Working copy default: the run writes f.txt. Its typed changes stay as they are."))
        << said.toStdString();
    EXPECT_TRUE(said.contains("the run makes no conflict")) << said.toStdString();
    saveScreenshot(sheet, "routing-typed-composition-preview");

    sheet->executeButton()->click();
    ASSERT_TRUE(sheet->confirmation());
    sheet->confirmation()->button(1)->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sheet->phase() == routing::Phase::coordinatedOutcome || vm->mutationError().has_value(); },
        120'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, 120'000));
    auto* receipt = qobject_cast<CoordinatedRoutingReceiptView*>(sheet->region());
    ASSERT_TRUE(receipt) << vm->mutationError().value_or("").toStdString();
    EXPECT_TRUE(labelsOf(receipt).contains("Coordinated routing verified")) << labelsOf(receipt).toStdString();
    // A verified receipt does not go on to say that a part of it may be missing.
    EXPECT_FALSE(labelsOf(receipt).contains("may have completed without")) << labelsOf(receipt).toStdString();
    EXPECT_TRUE(labelsOf(receipt).contains("Inspect current topology and operations before further action."))
        << labelsOf(receipt).toStdString();

    // Every typed change is on disk as the user left it; the feature's own file came in.
    EXPECT_FALSE(QFileInfo::exists(repo.path("README.md")));
    EXPECT_EQ(QString::fromUtf8(repo.readFile("notes.txt")), "l1\nl3\n");
    EXPECT_FALSE(QFileInfo::exists(repo.path("old.txt")));
    EXPECT_EQ(QString::fromUtf8(repo.readFile("new.txt")), "old\n");
    EXPECT_TRUE(QFileInfo::exists(repo.path("f.txt")));
    EXPECT_EQ(repo.log("@", "conflict").value(0), "false");
    EXPECT_EQ(repo.changeId("@"), composition);
    EXPECT_EQ(repo.changeId("feat"), input) << "feat advanced to the moved input";
    EXPECT_EQ(repo.log("parents(@)", "change_id").size(), 3);
    EXPECT_TRUE(repo.log("parents(@)", "change_id").contains(input));
    saveScreenshot(sheet, "routing-typed-composition-receipt");
}

// The same typed composition, its input inserted into feat between its two commits: the
// composition takes the feature first and gives the input up only once feat carries it, so no
// step writes over a typed change; the preview says so before the run, and the run keeps every
// typed change on disk as the user left it.
TEST(WorkflowOutcomesWindow, InsertingAnInputOfATypedCompositionKeepsTheTypedFilesAndSaysSoFirst)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"README.md", "readme v0\n"}, {"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const QString firstFeature = repo.commit("feature start", {{"f1.txt", "f1\n"}});
    repo.commit("feature end", {{"f2.txt", "f2\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    repo.commit("other work", {{"o.txt", "o\n"}});
    repo.createBookmark("other");
    repo.newChange({"main"});
    const QString input =
        repo.commit("input", {{"README.md", "readme v1\n"}, {"notes.txt", "l1\nl2\nl3\n"}, {"old.txt", "old\n"}});
    const QString composition = repo.newChange({"other", input});
    repo.removeFile("README.md");
    repo.writeFile("notes.txt", "l1\nl3\n");
    repo.removeFile("old.txt");
    repo.writeFile("new.txt", "old\n");
    ASSERT_FALSE(repo.jj({"diff", "--summary"}).isEmpty());

    std::unique_ptr<RepoWindow> window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    window->menuAction(RepoMenuItem::moveToFeature)->trigger();
    auto* sheet = qobject_cast<FeatureInsertionSheet*>(window->modals()->dialog(RepoModals::Slot::featureInsertion));
    ASSERT_TRUE(sheet);
    sheet->modePicker()->setCurrentIndex(sheet->modePicker()->findText("Insert before existing tip"));
    ASSERT_TRUE(sheet->commitToggle(input));
    sheet->commitToggle(input)->click();
    sheet->featurePicker()->setCurrentIndex(sheet->featurePicker()->findData("feat"));
    ASSERT_GE(sheet->anchorPicker()->findData(firstFeature), 0);
    sheet->anchorPicker()->setCurrentIndex(sheet->anchorPicker()->findData(firstFeature));
    sheet->repairToggle()->click();
    ASSERT_TRUE(sheet->commitToggle(composition));
    sheet->commitToggle(composition)->click();
    sheet->previewButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, 120'000));
    ASSERT_EQ(sheet->phase(), routing::Phase::coordinatedPreview) << vm->mutationError().value_or("").toStdString();
    auto* preview = qobject_cast<ReceiptItemsView*>(sheet->region());
    ASSERT_TRUE(preview);
    const QString said = preview->shownTexts().join('\n');
    EXPECT_FALSE(said.contains("Conflicts are not predicted")) << said.toStdString();
    EXPECT_TRUE(said.contains("Working copy default: the run writes f1.txt, f2.txt. Its typed changes stay as they are."))
        << said.toStdString();
    EXPECT_TRUE(said.contains("the run makes no conflict")) << said.toStdString();
    saveScreenshot(sheet, "routing-typed-composition-insert-preview");

    sheet->executeButton()->click();
    ASSERT_TRUE(sheet->confirmation());
    sheet->confirmation()->button(1)->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sheet->phase() == routing::Phase::coordinatedOutcome || vm->mutationError().has_value(); },
        120'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, 120'000));
    auto* receipt = qobject_cast<CoordinatedRoutingReceiptView*>(sheet->region());
    ASSERT_TRUE(receipt) << vm->mutationError().value_or("").toStdString();
    EXPECT_TRUE(labelsOf(receipt).contains("Coordinated routing verified")) << labelsOf(receipt).toStdString();

    // Every typed change is on disk as the user left it; the feature's files came in.
    EXPECT_FALSE(QFileInfo::exists(repo.path("README.md")));
    EXPECT_EQ(QString::fromUtf8(repo.readFile("notes.txt")), "l1\nl3\n");
    EXPECT_FALSE(QFileInfo::exists(repo.path("old.txt")));
    EXPECT_EQ(QString::fromUtf8(repo.readFile("new.txt")), "old\n");
    EXPECT_TRUE(QFileInfo::exists(repo.path("f1.txt")));
    EXPECT_TRUE(QFileInfo::exists(repo.path("f2.txt")));
    EXPECT_EQ(repo.log("@", "conflict").value(0), "false");
    EXPECT_EQ(repo.changeId("@"), composition);
    EXPECT_EQ(repo.changeId("feat-"), input) << "the input sits under feat's last commit";
    EXPECT_EQ(repo.changeId("feat--"), firstFeature);
    EXPECT_EQ(repo.log("parents(@)", "change_id").size(), 3);
    EXPECT_TRUE(repo.log("parents(@)", "change_id").contains(repo.changeId("feat")));
    saveScreenshot(sheet, "routing-typed-composition-insert-receipt");
}

// The same shape with a line typed into notes.md, which the feature's first commit changes too:
// the preview warns that the working copy may conflict there, and the run leaves it conflicted. The
// receipt says so in the words the board uses after a drop (the workspace, the file, what to do),
// names the conflicted change by its description and 12-letter change ID, and no label of the
// receipt, the approved plan folded in it included, spells out a whole change ID.
TEST(WorkflowOutcomesWindow, ARoutingThatLeavesTheWorkingCopyConflictedNamesItAndItsFiles)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"notes.md", "first\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const QString firstFeature = repo.commit("feature start", {{"notes.md", "first\nfeature\n"}});
    repo.commit("feature end", {{"f2.txt", "f2\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    repo.commit("other work", {{"o.txt", "o\n"}});
    repo.createBookmark("other");
    repo.newChange({"main"});
    const QString input = repo.commit("input", {{"i.txt", "i\n"}});
    const QString composition = repo.newChange({"other", input});
    repo.writeFile("notes.md", "first\ntyped\n");

    std::unique_ptr<RepoWindow> window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    window->menuAction(RepoMenuItem::moveToFeature)->trigger();
    auto* sheet = qobject_cast<FeatureInsertionSheet*>(window->modals()->dialog(RepoModals::Slot::featureInsertion));
    ASSERT_TRUE(sheet);
    sheet->modePicker()->setCurrentIndex(sheet->modePicker()->findText("Insert before existing tip"));
    ASSERT_TRUE(sheet->commitToggle(input));
    sheet->commitToggle(input)->click();
    sheet->featurePicker()->setCurrentIndex(sheet->featurePicker()->findData("feat"));
    ASSERT_GE(sheet->anchorPicker()->findData(firstFeature), 0);
    sheet->anchorPicker()->setCurrentIndex(sheet->anchorPicker()->findData(firstFeature));
    sheet->repairToggle()->click();
    ASSERT_TRUE(sheet->commitToggle(composition));
    sheet->commitToggle(composition)->click();
    sheet->previewButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, 120'000));
    ASSERT_EQ(sheet->phase(), routing::Phase::coordinatedPreview) << vm->mutationError().value_or("").toStdString();
    auto* preview = qobject_cast<ReceiptItemsView*>(sheet->region());
    ASSERT_TRUE(preview);
    const QString warned = preview->shownTexts().join('\n');
    EXPECT_TRUE(warned.contains("Its typed changes to notes.md meet incoming ones and may conflict."))
        << warned.toStdString();

    sheet->executeButton()->click();
    ASSERT_TRUE(sheet->confirmation());
    sheet->confirmation()->button(1)->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sheet->phase() == routing::Phase::coordinatedOutcome || vm->mutationError().has_value(); },
        120'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, 120'000));
    auto* receipt = qobject_cast<CoordinatedRoutingReceiptView*>(sheet->region());
    ASSERT_TRUE(receipt) << vm->mutationError().value_or("").toStdString();
    ASSERT_EQ(repo.log("@", "conflict").value(0), "true");
    ASSERT_EQ(repo.changeId("@"), composition);

    const QString said = labelsOf(receipt);
    EXPECT_TRUE(said.contains("The working copy of workspace default is conflicted now, in notes.md. Resolve the "
                              "conflicts there, or Undo."))
        << said.toStdString();
    EXPECT_TRUE(said.contains("Conflicted changes: (no description set) \u00b7 " + composition.left(12)))
        << said.toStdString();
    saveScreenshot(sheet, "routing-conflicted-working-copy-receipt");
    EXPECT_EQ(withFullChangeIDs(everyLabel(receipt)), QStringList());
}

// Six bookmarked stacks of the user's own on trunk, and the empty working copy beside them: the
// sheet says they are up to date, moves none of them and offers no rebase. Once trunk moves and all but "conflicted" are brought onto it from the
// command line, the heading, the topology and the button name that one stack, the others say they
// are up to date; its commit was in conflict before the run and still is after it, and the run
// does not count that conflict as its own.
TEST(WorkflowOutcomesWindow, RebaseLocalStacksNamesOnlyTheStacksItMovesAndNotAConflictFromBefore)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    // "conflicted": two commits that change a.txt each their own way, the upper one in conflict.
    repo.newChange({"main"}, "one way");
    repo.writeFile("a.txt", "1\n");
    const QString oneWay = repo.changeId("@");
    repo.newChange({"main"}, "other way");
    repo.writeFile("a.txt", "2\n");
    const QString otherWay = repo.changeId("@");
    repo.jj({"rebase", "-r", otherWay, "-d", oneWay});
    repo.createBookmark("conflicted", otherWay);
    ASSERT_EQ(repo.log(otherWay, "conflict").value(0), "true");
    QStringList others;
    for (int i = 1; i <= 5; ++i) {
        const QString name = QString("stack-%1").arg(i);
        repo.newChange({"main"}, name + " work");
        repo.writeFile(name + ".txt", "s\n");
        repo.createBookmark(name, "@");
        others << name;
    }
    repo.newChange({"main"});

    std::unique_ptr<RepoWindow> window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    const auto openSheet = [&] {
        window->menuAction(RepoMenuItem::rebaseLocalStacks)->trigger();
        auto* sheet = qobject_cast<LocalStackUpdateSheet*>(window->modals()->dialog(RepoModals::Slot::localStackUpdate));
        EXPECT_TRUE(sheet);
        EXPECT_TRUE(sheet && QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, 120'000));
        return sheet;
    };
    const auto headingOf = [](QWidget* sheet) { return sheet->findChild<QLabel*>("planHeading")->text(); };
    const auto topologyOf = [](QWidget* sheet) { return labelsOf(sheet->findChild<QWidget*>("topology")); };
    const auto upToDateRows = [](QWidget* sheet) {
        QStringList titles;
        for (QWidget* row : sheet->findChildren<QWidget*>("stackRow")) {
            QStringList texts;
            for (const QLabel* label : row->findChildren<QLabel*>())
                texts << label->text();
            if (texts.contains("Up to date"))
                titles << row->findChild<QLabel*>("stackTitle")->text();
        }
        titles.sort();
        return titles;
    };

    LocalStackUpdateSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->selected().size(), 6u);
    EXPECT_EQ(headingOf(sheet), "These stacks are already up to date");
    EXPECT_TRUE(topologyOf(sheet).contains("MOVES")) << topologyOf(sheet).toStdString();
    EXPECT_TRUE(topologyOf(sheet).contains("0 local stacks")) << topologyOf(sheet).toStdString();
    // The working copy, empty on trunk, is an unnamed stack of the user's too, named by its change ID.
    const auto workingCopyRow = [&] { return repo.changeId("@").left(12) + " · (no description set)"; };
    const auto sorted = [](QStringList titles) {
        titles.sort();
        return titles;
    };
    EXPECT_EQ(upToDateRows(sheet), sorted(QStringList({workingCopyRow(), "conflicted"}) << others));
    EXPECT_FALSE(sheet->executeButton()->isEnabled());
    EXPECT_EQ(sheet->executeButton()->text(), "Rebase 0 Stacks");
    saveScreenshot(sheet, "local-stacks-all-up-to-date");
    QTest::keyClick(sheet, Qt::Key_Escape);

    // Trunk moves; the command line brings the five other stacks onto it.
    repo.newChange({"main"}, "trunk moves");
    repo.writeFile("t.txt", "t\n");
    repo.setBookmark("main", "@");
    repo.push("main");
    for (const QString& name : others)
        repo.jj({"rebase", "-b", name, "-d", "main"});
    repo.newChange({"main"});
    const QString workingCopy = repo.commitId("@");
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->repoState() && vm->repoState()->commits.count(workingCopy); }, 60'000));

    sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(headingOf(sheet), "1 Stack ready to rebase");
    EXPECT_TRUE(topologyOf(sheet).contains("1 local stack")) << topologyOf(sheet).toStdString();
    EXPECT_TRUE(topologyOf(sheet).contains("2 unique commits")) << topologyOf(sheet).toStdString();
    EXPECT_EQ(upToDateRows(sheet), sorted(QStringList({workingCopyRow()}) << others));
    ASSERT_TRUE(sheet->executeButton()->isEnabled());
    EXPECT_EQ(sheet->executeButton()->text(), "Rebase 1 Stack");
    saveScreenshot(sheet, "local-stacks-one-behind");
    sheet->executeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->journaledResults().localStackUpdateReceipt.has_value(); }, 120'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isMutating(); }, 60'000));
    const LocalStackUpdateReceipt receipt = *vm->journaledResults().localStackUpdateReceipt;
    EXPECT_TRUE(receipt.succeeded()) << receipt.commandError.value_or("").toStdString();
    EXPECT_TRUE(receipt.conflictedChangeIDs.isEmpty()) << receipt.conflictedChangeIDs.join(", ").toStdString();
    EXPECT_EQ(repo.changeId("conflicted--"), repo.changeId("main"));
    EXPECT_EQ(repo.log("conflicted", "conflict").value(0), "true") << "the conflict from before is still there";
    EXPECT_EQ(window->activity()->line().text, "Local stacks rebased onto current trunk");
}

// A composition that was in conflict before the run: attaching a feature that touches none of its
// files leaves that conflict as it was, and the receipt calls the attachment verified.
TEST(WorkflowOutcomesWindow, AttachingAFeatureToACompositionInConflictBeforeIsVerified)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.newChange({"main"}, "one way");
    repo.writeFile("a.txt", "1\n");
    repo.createBookmark("one", "@");
    repo.newChange({"main"}, "other way");
    repo.writeFile("a.txt", "2\n");
    repo.createBookmark("other", "@");
    repo.newChange({"main"}, "feature work");
    repo.writeFile("f.txt", "f\n");
    repo.createBookmark("feat", "@");
    const QString composition = repo.newChange({"one", "other"});
    ASSERT_EQ(repo.log("@", "conflict").value(0), "true");

    std::unique_ptr<RepoWindow> window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    window->menuAction(RepoMenuItem::attachFeature)->trigger();
    auto* sheet = qobject_cast<CompositionAttachmentSheet*>(
        window->modals()->dialog(RepoModals::Slot::compositionAttachment));
    ASSERT_TRUE(sheet);
    sheet->compositionPicker()->setCurrentIndex(sheet->compositionPicker()->findData(composition));
    sheet->featurePicker()->setCurrentIndex(sheet->featurePicker()->findData("feat"));
    ASSERT_TRUE(sheet->previewButton()->isEnabled());
    sheet->previewButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sheet->region() == CompositionAttachmentSheet::Region::review || vm->mutationError(); }, 120'000));
    ASSERT_EQ(sheet->region(), CompositionAttachmentSheet::Region::review) << vm->mutationError().value_or("").toStdString();
    sheet->attachButton()->click();
    ASSERT_TRUE(sheet->alert());
    sheet->alert()->button(1)->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sheet->region() == CompositionAttachmentSheet::Region::receipt || vm->mutationError(); }, 120'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isMutating(); }, 60'000));
    const QStringList said = sheet->regionTexts();
    EXPECT_EQ(said.value(0), "Attachment verified") << said.join('\n').toStdString();
    EXPECT_FALSE(said.join('\n').contains("Attachment contains conflicts")) << said.join('\n').toStdString();
    EXPECT_EQ(repo.log("parents(@)", "change_id").size(), 3);
    EXPECT_EQ(repo.log("@", "conflict").value(0), "true") << "the conflict from before is still there";
    saveScreenshot(sheet, "attachment-conflict-from-before");
}

// Attaching a feature that is itself in conflict to a composition whose other input was never
// described: the preview names that input the way the board does, and says that the feature's
// conflicts come along instead of that conflicts are not predicted. The run then leaves the
// composition in conflict, as said.
TEST(WorkflowOutcomesWindow, AttachingAFeatureInConflictSaysSoBeforeTheRun)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.newChange({"main"}, "one way");
    repo.writeFile("f.txt", "1\n");
    repo.createBookmark("one", "@");
    repo.newChange({"main"}, "other way");
    repo.writeFile("f.txt", "2\n");
    repo.createBookmark("other", "@");
    // The feature merges the two ways: it is in conflict in f.txt.
    repo.newChange({"one", "other"}, "feature work");
    repo.createBookmark("feat", "@");
    ASSERT_EQ(repo.log("feat", "conflict").value(0), "true");
    repo.newChange({"main"});
    repo.writeFile("u.txt", "u\n");
    const QString undescribed = repo.commitId("@");
    repo.newChange({"main"}, "docs");
    repo.writeFile("d.txt", "d\n");
    const QString composition = repo.newChange({undescribed, "@"});

    std::unique_ptr<RepoWindow> window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    window->menuAction(RepoMenuItem::attachFeature)->trigger();
    auto* sheet = qobject_cast<CompositionAttachmentSheet*>(
        window->modals()->dialog(RepoModals::Slot::compositionAttachment));
    ASSERT_TRUE(sheet);
    sheet->compositionPicker()->setCurrentIndex(sheet->compositionPicker()->findData(composition));
    sheet->featurePicker()->setCurrentIndex(sheet->featurePicker()->findData("feat"));
    ASSERT_TRUE(sheet->previewButton()->isEnabled());
    sheet->previewButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sheet->region() == CompositionAttachmentSheet::Region::review || vm->mutationError(); }, 120'000));
    ASSERT_EQ(sheet->region(), CompositionAttachmentSheet::Region::review) << vm->mutationError().value_or("").toStdString();
    const QStringList said = sheet->regionTexts();
    const QString all = said.join('\n');
    EXPECT_TRUE(said.contains(undescribed.left(12) + " · (no description set)")) << all.toStdString();
    EXPECT_FALSE(all.contains(" · \n") || all.endsWith(" · ")) << all.toStdString();
    EXPECT_TRUE(said.contains("feat is in conflict at " + repo.commitId("feat").left(12) + ": attaching it brings its "
                              "conflicts into " + composition.left(12) + " and every working copy on it. Resolve them "
                              "in feat first, or after attaching."))
        << all.toStdString();
    EXPECT_FALSE(all.contains("Conflicts are not predicted")) << all.toStdString();
    saveScreenshot(sheet, "attachment-feature-in-conflict");
    EXPECT_TRUE(labelsOf(sheet).contains("feat is in conflict")) << labelsOf(sheet).toStdString();
}

// A finished commit beside feat's two commits, the working copy composing both, moved into feat
// without repairs, once inserted under its last commit and once appended after its tip: "Move
// Selected Work…" and "Append Selected Work…" ask first, naming the moved change, the feature,
// where it lands and the operation the preview read. Cancel leaves the repository at that
// operation and the preview on screen; the confirming button runs the previewed plan.
TEST(WorkflowOutcomesWindow, MovingWorkIntoAFeatureWithoutRepairsAsksFirst)
{
    struct Case {
        const char* what;
        bool appending;
        const char* executeTitle;
        const char* confirmTitle;
        const char* confirmButton;
        routing::Phase preview;
        routing::Phase outcome;
        const char* headline;
    };
    const Case cases[] = {
        {"insert after the feature's first commit", false, "Move Selected Work…", "Move selected work into feat?",
         "Move Selected Work", routing::Phase::insertionPreview, routing::Phase::insertionOutcome,
         "Insertion verified"},
        {"append after the feature's tip", true, "Append Selected Work…", "Append selected work to feat?",
         "Append Selected Work", routing::Phase::appendPreview, routing::Phase::appendOutcome, "Append verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRepo repo(TestRepo::Remote::Origin);
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        repo.push("main");
        const QString start = repo.commit("feature start", {{"f1.txt", "f1\n"}});
        const QString end = repo.commit("feature end", {{"f2.txt", "f2\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"});
        const QString work = repo.commit("finished work", {{"w.txt", "w\n"}});
        // The working copy consumes both the feature and the work, as an environment does.
        repo.newChange({"feat", work});

        std::unique_ptr<RepoWindow> window = openWindow(repo.root());
        RepoViewModel* vm = window->viewModel();
        window->menuAction(RepoMenuItem::moveToFeature)->trigger();
        auto* sheet =
            qobject_cast<FeatureInsertionSheet*>(window->modals()->dialog(RepoModals::Slot::featureInsertion));
        ASSERT_TRUE(sheet);
        sheet->modePicker()->setCurrentIndex(c.appending ? 1 : 0);
        ASSERT_TRUE(sheet->commitToggle(work));
        sheet->commitToggle(work)->click();
        sheet->featurePicker()->setCurrentIndex(sheet->featurePicker()->findData("feat"));
        if (!c.appending) {
            ASSERT_GE(sheet->anchorPicker()->findData(start), 0);
            sheet->anchorPicker()->setCurrentIndex(sheet->anchorPicker()->findData(start));
        }
        sheet->previewButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, 120'000));
        ASSERT_EQ(sheet->phase(), c.preview) << vm->mutationError().value_or("").toStdString();
        EXPECT_EQ(sheet->executeButton()->text(), c.executeTitle);

        const QString before = repo.operationId();
        const QString featBefore = repo.commitId("feat");
        sheet->executeButton()->click();
        OrderedAlert* alert = sheet->confirmation();
        ASSERT_TRUE(alert) << "the run waits for an answer";
        ASSERT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->title(), c.confirmTitle);
        const QString moved = "Move 1 change (" + work.left(12) + ") into feat after ";
        const QString based = ", based on operation " + before.left(12) + ".";
        EXPECT_EQ(alert->message(),
                  c.appending ? moved + "its tip " + end.left(12) + based + " The feature bookmark then advances to "
                                    + work.left(12) + "; an interruption between the two steps can leave it on its "
                                                      "old tip."
                              : moved + start.left(12) + based + " The feature bookmark stays on its tip.");
        ASSERT_EQ(alert->buttons().size(), 2);
        EXPECT_EQ(alert->button(0)->text(), "Cancel");
        EXPECT_EQ(alert->button(1)->text(), c.confirmButton);
        alert->button(0)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->confirmation(); }, 5000));
        EXPECT_FALSE(vm->isMutating());
        EXPECT_EQ(sheet->phase(), c.preview) << "the preview stays for another look";
        EXPECT_EQ(repo.operationId(), before) << "Cancel runs nothing";
        EXPECT_EQ(repo.commitId("feat"), featBefore);

        sheet->executeButton()->click();
        ASSERT_TRUE(sheet->confirmation());
        sheet->confirmation()->button(1)->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sheet->phase() == c.outcome || (!vm->isMutating() && vm->mutationError()); }, 120'000));
        ASSERT_EQ(sheet->phase(), c.outcome) << vm->mutationError().value_or("").toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, 120'000));
        EXPECT_TRUE(labelsOf(sheet->region()).contains(c.headline)) << labelsOf(sheet->region()).toStdString();
        EXPECT_EQ(withFullChangeIDs(everyLabel(sheet->region())), QStringList());
        EXPECT_NE(repo.operationId(), before);
        if (c.appending) {
            EXPECT_EQ(repo.changeId("feat"), work) << "feat advanced to the appended work";
            EXPECT_EQ(repo.changeId("feat-"), repo.changeId(end));
        } else {
            EXPECT_EQ(repo.changeId("feat"), repo.changeId(end)) << "feat stays on its tip";
            EXPECT_EQ(repo.changeId("feat-"), work);
            EXPECT_EQ(repo.changeId("feat--"), start);
        }
        saveScreenshot(sheet, QString("routing-confirmed-") + (c.appending ? "append" : "insert"));
    }
}
