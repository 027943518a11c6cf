// An editor that keeps saving files while the user works in the window: a previewed rebase, move
// to feature, routing with repairs or attachment still runs when jj only recorded those saves
// since the preview, every saved byte stays on disk, and a file replaced while jj reads the
// working copy never surfaces as jj's raw system error.
#include "app/window/RepoWindow.h"

#include "app/receipts/OrderedAlert.h"
#include "app/receipts/ReceiptItemsView.h"
#include "app/sheets/CompositionAttachmentSheet.h"
#include "app/sheets/FeatureInsertionSheet.h"
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/RepoCommandsModel.h"

#include "support/FileSaver.h"
#include "support/QtPrinters.h"
#include "support/TestRepo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace kelvo;
using namespace kelvo::test;
using namespace std::chrono_literals;

namespace {

constexpr int slow = 120'000;

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root})));
    window->resize(1300, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, slow));
    return window;
}

QStringList labelTexts(const QWidget* root)
{
    QStringList texts;
    if (root)
        for (const QLabel* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root->window()))
                texts << label->text();
    return texts;
}

// Every file the saver wrote is in `folder` with the bytes it wrote.
void expectEverySaveKept(const FileSaver& saver, int saved, const QString& folder)
{
    SCOPED_TRACE(folder.toStdString());
    ASSERT_GT(saved, 0);
    for (int n = 0; n < saved; ++n) {
        QFile file(saver.path(n));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << saver.path(n).toStdString() << " is gone";
        EXPECT_EQ(file.readAll(), FileSaver::content(n)) << saver.path(n).toStdString();
    }
}

// main pushed and moved on since feat was made; both workspaces' working copies stand on feat and
// move with the stack.
struct StackFixture {
    TestRepo repo{TestRepo::Remote::Origin};
    QString second;

    StackFixture()
    {
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.newChange({"main"}, "feat work");
        repo.writeFile("f.txt", "f\n");
        repo.createBookmark("feat", "@");
        repo.newChange({"main"}, "trunk moves");
        repo.writeFile("t.txt", "t\n");
        repo.setBookmark("main", "@");
        repo.push("main");
        repo.newChange({"feat"});
        second = repo.addWorkspace("second", "feat");
        QDir().mkpath(second + "/notes");
        QDir().mkpath(repo.path("notes"));
    }
    QString parentsOfFeat() const
    {
        return repo.jj({"log", "--ignore-working-copy", "--no-graph", "-r", "feat", "-T", "parents.map(|p| p.commit_id()).join(\",\")"});
    }
};

QString revision(const QString& description)
{
    return "description(exact:\"" + description + "\n\")";
}

// feat holds f1 - f2 on main, which was pushed. The second workspace's working copy stands on
// `secondOn` and moves with what the run rewrites; the default one is wherever the caller left it.
struct RoutingFixture {
    TestRepo repo{TestRepo::Remote::Origin};
    QString second;

    RoutingFixture()
    {
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("f1", {{"f1.txt", "1\n"}});
        repo.commit("f2", {{"f2.txt", "2\n"}});
        repo.createBookmark("feat");
    }
    void addSecond(const QString& secondOn)
    {
        second = repo.addWorkspace("second", secondOn);
        QDir().mkpath(second + "/notes");
        QDir().mkpath(repo.path("notes"));
    }
    QString change(const QString& description) const { return repo.changeId(revision(description)); }
    QString parentsOf(const QString& description) const
    {
        return repo.jj({"log", "--ignore-working-copy", "--no-graph", "-r", revision(description), "-T",
                        "parents.map(|p| p.description().first_line()).join(\",\")"});
    }
};

// From the preview to the run an editor saves a file every 50 ms in each workspace, and jj runs
// in the second workspace now and then, which records its saves: the operation moves on by
// recordings only. Then `pressRun` runs the preview; once the window shows the outcome (`shown`)
// and Kelvo settled the workspaces, every save is on disk in both. (A run of several steps stops
// between them when files change meanwhile, so the editors rest once the run is pressed.)
void runWhileEditorsSave(RepoWindow& window, const RoutingFixture& f, const std::function<void()>& pressRun,
                         const std::function<bool()>& shown)
{
    FileSaver secondEditor(f.second + "/notes", 50ms);
    FileSaver defaultEditor(f.repo.path("notes"), 50ms);
    const QString before = f.repo.operationId();
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(150);
        f.repo.jj({"status"}, f.second);
    }
    ASSERT_NE(f.repo.operationId(), before);

    const int savedSecond = secondEditor.stop();
    const int savedDefault = defaultEditor.stop();
    pressRun();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !window.viewModel()->isMutating() && (shown() || window.viewModel()->mutationError()); }, slow))
        << "the run never ended";
    const std::optional<QString> refusal = window.viewModel()->mutationError();
    EXPECT_FALSE(refusal) << refusal.value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.viewModel()->isMutating() && !window.viewModel()->isLoading(); }, slow));
    expectEverySaveKept(secondEditor, savedSecond, f.second + "/notes");
    expectEverySaveKept(defaultEditor, savedDefault, f.repo.path("notes"));
}

FeatureInsertionSheet* openMoveToFeature(RepoWindow& window)
{
    window.menuAction(RepoMenuItem::moveToFeature)->trigger();
    auto* sheet = qobject_cast<FeatureInsertionSheet*>(window.modals()->dialog(RepoModals::Slot::featureInsertion));
    EXPECT_TRUE(sheet);
    return sheet;
}

LocalStackUpdateSheet* openLocalStacks(RepoWindow& window)
{
    window.menuAction(RepoMenuItem::rebaseLocalStacks)->trigger();
    auto* sheet = qobject_cast<LocalStackUpdateSheet*>(window.modals()->dialog(RepoModals::Slot::localStackUpdate));
    EXPECT_TRUE(sheet);
    EXPECT_TRUE(sheet && QTest::qWaitFor([&] { return !sheet->planning() && !window.viewModel()->isMutating(); }, slow))
        << "the preview never finished";
    return sheet;
}

} // namespace

// Between the preview and the run, jj records what the editor saved in the second workspace (and
// in the default one): the run plans again, finds the same stacks, and rebases; nothing saved in
// either workspace is lost.
TEST(EditorSavesWindow, RebaseLocalStacksRunsWhileAnEditorSavesInBothWorkspaces)
{
    StackFixture f;
    const QString mainCommit = f.repo.commitId("main");
    auto window = openWindow(f.repo.root());
    LocalStackUpdateSheet* sheet = openLocalStacks(*window);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->executeButton()->isVisible());
    ASSERT_TRUE(sheet->executeButton()->isEnabled()) << sheet->executeButton()->text().toStdString();

    FileSaver secondEditor(f.second + "/notes", 50ms);
    FileSaver defaultEditor(f.repo.path("notes"), 50ms);
    // Something runs jj in the second workspace while the editor saves there: each run records it.
    const QString before = f.repo.operationId();
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(150);
        f.repo.jj({"status"}, f.second);
    }
    ASSERT_NE(f.repo.operationId(), before);

    sheet->executeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->isMutating(); }, slow)) << "the run never ended";
    const std::optional<QString> refusal = window->viewModel()->mutationError();
    EXPECT_FALSE(refusal) << refusal.value_or(QString()).toStdString();
    ASSERT_TRUE(window->viewModel()->journaledResults().localStackUpdateReceipt);
    EXPECT_TRUE(window->viewModel()->journaledResults().localStackUpdateReceipt->succeeded());
    EXPECT_EQ(f.parentsOfFeat(), mainCommit);

    const int savedSecond = secondEditor.stop();
    const int savedDefault = defaultEditor.stop();
    // Kelvo settles the workspaces the run rewrote; what the editors saved is still there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->isMutating() && !window->viewModel()->isLoading(); }, slow));
    expectEverySaveKept(secondEditor, savedSecond, f.second + "/notes");
    expectEverySaveKept(defaultEditor, savedDefault, f.repo.path("notes"));
}

// Another operation than a recording came in: the run does not go ahead with the approved plan.
// The sheet plans the same selection again at once, shows the new plan with what it does
// differently (never that the selection cannot be rebased), and that plan runs when pressed.
TEST(EditorSavesWindow, AnOutOfDatePreviewIsPlannedAgainAndSaysWhatChanged)
{
    const struct {
        const char* name;
        std::function<void(const StackFixture&)> meanwhile;
        std::function<QString(const StackFixture&)> said;
    } cases[] = {
        {"another operation elsewhere",
         [](const StackFixture& f) { f.repo.jj({"bookmark", "create", "elsewhere", "-r", "main"}, f.second); },
         [](const StackFixture&) {
             return QString("Planned again: another jj operation came in after your preview. This plan moves the same "
                            "stacks the same way.");
         }},
        // Rewording feat rewrites the two working copies on it too.
        {"the stack reworded", [](const StackFixture& f) { f.repo.describe("feat work, reworded", "feat"); },
         [](const StackFixture&) {
             return QString("Planned again: the repository changed after your preview, and 3 changes it rebases "
                            "were rewritten. Review this plan before you rebase.");
         }},
        {"trunk moved",
         [](const StackFixture& f) {
             f.repo.jj({"new", "--no-edit", "main", "-m", "trunk moves again"});
             f.repo.setBookmark("main", "description(exact:\"trunk moves again\n\")");
             f.repo.push("main");
         },
         [](const StackFixture& f) {
             return QString::fromUtf8("Planned again: the repository changed after your preview, and trunk is now %1 "
                                      "\u00b7 trunk moves again. Review this plan before you rebase.")
                 .arg(f.repo.commitId("main").left(12));
         }},
        {"work added to the stack", [](const StackFixture& f) { f.repo.jj({"new", "--no-edit", "feat", "-m", "more work"}); },
         [](const StackFixture&) {
             return QString("Planned again: the repository changed after your preview, and it now rebases 4 changes "
                            "instead of 3. Review this plan before you rebase.");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StackFixture f;
        auto window = openWindow(f.repo.root());
        LocalStackUpdateSheet* sheet = openLocalStacks(*window);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheet->executeButton()->isEnabled());

        c.meanwhile(f);
        sheet->executeButton()->click();
        const auto note = [&] { return sheet->findChild<QLabel*>("replannedNote"); };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !window->viewModel()->isMutating() && !sheet->planning() && note() && note()->isVisible()
                       && sheet->executeButton()->isVisible();
            },
            slow))
            << window->viewModel()->mutationError().value_or("").toStdString();
        EXPECT_EQ(note()->text(), c.said(f));
        const QStringList shown = labelTexts(sheet);
        EXPECT_FALSE(shown.join(' ').contains("can\u2019t be rebased")) << shown.join(" | ").toStdString();
        EXPECT_FALSE(sheet->findChild<QWidget*>("errorBlock"));
        EXPECT_NE(f.parentsOfFeat(), f.repo.commitId("main"));

        sheet->executeButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->journaledResults().localStackUpdateReceipt.has_value(); }, slow))
            << window->viewModel()->mutationError().value_or("").toStdString();
        EXPECT_EQ(f.parentsOfFeat(), f.repo.commitId("main"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->isMutating(); }, slow));
    }
}

// Without repairs: w, on main, goes into feat after f1; the default working copy composes feat
// with w, and so keeps w through feat. With repairs: s1 - s2 (on y) goes there, and the composition
// m, which consumed s2 beside x and holds the second working copy, keeps it through feat.
struct MoveFixture : RoutingFixture {
    QStringList moved;
    QString composition;

    explicit MoveFixture(bool repairing)
    {
        if (repairing) {
            repo.newChange({"main"});
            repo.commit("y", {{"y.txt", "y\n"}});
            repo.commit("s1", {{"s1.txt", "1\n"}});
            repo.commit("s2", {{"s2.txt", "2\n"}});
            repo.newChange({"main"});
            repo.commit("x", {{"x.txt", "x\n"}});
            repo.newChange({revision("x"), revision("s2")}, "m");
            repo.newChange({"main"});
            moved = {change("s1"), change("s2")};
            composition = change("m");
            addSecond(composition);
        } else {
            repo.newChange({"main"});
            repo.commit("w", {{"w.txt", "w\n"}});
            repo.newChange({"feat", revision("w")});
            moved = {change("w")};
            addSecond("feat");
        }
    }
};

// Chooses the fixture's move (after f1, with its composition when there is one) in the sheet and
// previews it.
void previewMove(FeatureInsertionSheet& sheet, RepoViewModel& vm, const MoveFixture& f)
{
    ASSERT_FALSE(sheet.form().appending);
    for (const QString& change : f.moved) {
        ASSERT_TRUE(sheet.commitToggle(change)) << change.toStdString();
        sheet.commitToggle(change)->click();
    }
    sheet.featurePicker()->setCurrentIndex(sheet.featurePicker()->findData("feat"));
    sheet.anchorPicker()->setCurrentIndex(sheet.anchorPicker()->findData(f.change("f1")));
    if (!f.composition.isEmpty()) {
        sheet.repairToggle()->click();
        ASSERT_TRUE(sheet.commitToggle(f.composition));
        sheet.commitToggle(f.composition)->click();
    }
    ASSERT_TRUE(sheet.previewButton()->isEnabled());
    sheet.previewButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.pending().isFinished() && !vm.isMutating(); }, slow));
    ASSERT_EQ(sheet.phase(), f.composition.isEmpty() ? routing::Phase::insertionPreview : routing::Phase::coordinatedPreview)
        << vm.mutationError().value_or("").toStdString();
}

// Presses the sheet's run and confirms it.
void runMove(FeatureInsertionSheet& sheet)
{
    sheet.executeButton()->click();
    ASSERT_TRUE(sheet.confirmation());
    sheet.confirmation()->button(1)->click();
}

// Move to Feature, both with and without composition repairs, previewed in the window's sheet: jj
// records an editor's saves in the second workspace (whose working copy the move rewrites) until
// the run is pressed; the run plans again, finds the same move, and runs.
TEST(EditorSavesWindow, MoveToFeatureRunsWhileAnEditorSavesInBothWorkspaces)
{
    const struct {
        const char* name;
        bool repairing;
    } cases[] = {{"insertion", false}, {"routing with a repaired composition", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveFixture f(c.repairing);
        auto window = openWindow(f.repo.root());
        RepoViewModel* vm = window->viewModel();
        FeatureInsertionSheet* sheet = openMoveToFeature(*window);
        ASSERT_TRUE(sheet);
        const auto idle = [&] { return QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, slow); };
        previewMove(*sheet, *vm, f);
        if (HasFatalFailure())
            return;

        runWhileEditorsSave(*window, f, [&] { runMove(*sheet); }, [&] { return routing::isOutcome(sheet->phase()); });
        ASSERT_TRUE(idle());
        if (c.repairing) {
            ASSERT_EQ(sheet->phase(), routing::Phase::coordinatedOutcome);
            const auto& record = vm->journaledResults().coordinatedRoutingRecord;
            ASSERT_TRUE(record && record->receipt);
            EXPECT_TRUE(record->receipt->succeeded()) << record->receipt->commandError.value_or("").toStdString();
            const QStringList shown = qobject_cast<ReceiptItemsView*>(sheet->region())
                                          ? qobject_cast<ReceiptItemsView*>(sheet->region())->shownTexts()
                                          : labelTexts(sheet->region());
            EXPECT_FALSE(shown.join('\n').contains("expired")) << shown.join('\n').toStdString();
            EXPECT_EQ(f.parentsOf("s1"), "f1");
            EXPECT_EQ(f.parentsOf("f2"), "s2");
            EXPECT_EQ(f.parentsOf("m"), "x,y,f2");
        } else {
            ASSERT_EQ(sheet->phase(), routing::Phase::insertionOutcome);
            const QStringList shown = labelTexts(sheet->region());
            EXPECT_TRUE(shown.contains("Insertion verified")) << shown.join('\n').toStdString();
            EXPECT_EQ(f.parentsOf("w"), "f1");
            EXPECT_EQ(f.parentsOf("f2"), "w");
        }
    }
}

// The same for Move to Feature: a preview that another operation left out of date is planned again
// at once, in place of a refusal, with what the new plan does differently; the new plan runs.
TEST(EditorSavesWindow, AnOutOfDateMoveToFeaturePreviewIsPlannedAgainAndSaysWhatChanged)
{
    const struct {
        const char* name;
        bool repairing;
        std::function<void(const MoveFixture&)> meanwhile;
        QString said;
        QString belowFeatureTip; // f2's parent once the new plan ran
    } cases[] = {
        {"routing with repairs, another operation elsewhere", true,
         [](const MoveFixture& f) { f.repo.jj({"bookmark", "create", "elsewhere", "-r", "main"}, f.second); },
         "Planned again: another jj operation came in after your preview. This plan moves the same work the same way.",
         "s2"},
        // Rewording w rewrites the default working copy on it too.
        {"insertion, the work reworded", false,
         [](const MoveFixture& f) { f.repo.describe("w, reworded", revision("w")); },
         "Planned again: the repository changed after your preview, and 2 changes it rewrites are other commits now. "
         "Review this plan before you move work.",
         "w, reworded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveFixture f(c.repairing);
        auto window = openWindow(f.repo.root());
        RepoViewModel* vm = window->viewModel();
        FeatureInsertionSheet* sheet = openMoveToFeature(*window);
        ASSERT_TRUE(sheet);
        previewMove(*sheet, *vm, f);
        if (HasFatalFailure())
            return;

        c.meanwhile(f);
        runMove(*sheet);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return sheet->replannedNote()->isVisible() && sheet->pending().isFinished() && !vm->isMutating()
                       && routing::isPreview(sheet->phase());
            },
            slow))
            << vm->mutationError().value_or("").toStdString();
        EXPECT_EQ(sheet->replannedNote()->text(), c.said);
        EXPECT_FALSE(vm->mutationError()) << vm->mutationError().value_or("").toStdString();
        EXPECT_FALSE(sheet->errorLabel()->isVisible());
        EXPECT_TRUE(sheet->executeButton()->isVisible());
        EXPECT_EQ(f.parentsOf("f2"), "f1");

        runMove(*sheet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return routing::isOutcome(sheet->phase()) && !vm->isMutating(); }, slow))
            << vm->mutationError().value_or("").toStdString();
        EXPECT_FALSE(sheet->replannedNote()->isVisible());
        EXPECT_EQ(f.parentsOf("f2"), c.belowFeatureTip);
    }
}

// Attach Feature to Composition previewed in the window's sheet: the composition m holds the
// second workspace's working copy, where an editor saves until the run is pressed; the attachment
// plans again, finds the same one, and adds feat to m.
TEST(EditorSavesWindow, AttachRunsWhileAnEditorSavesInBothWorkspaces)
{
    RoutingFixture f;
    f.repo.newChange({"main"});
    f.repo.commit("x", {{"x.txt", "x\n"}});
    f.repo.newChange({"main"});
    f.repo.commit("y", {{"y.txt", "y\n"}});
    f.repo.newChange({revision("x"), revision("y")}, "m");
    f.repo.newChange({"main"});
    const QString composition = f.change("m");
    f.addSecond(composition);

    auto window = openWindow(f.repo.root());
    RepoViewModel* vm = window->viewModel();
    window->menuAction(RepoMenuItem::attachFeature)->trigger();
    auto* sheet = qobject_cast<CompositionAttachmentSheet*>(window->modals()->dialog(RepoModals::Slot::compositionAttachment));
    ASSERT_TRUE(sheet);
    sheet->compositionPicker()->setCurrentIndex(sheet->compositionPicker()->findData(composition));
    sheet->featurePicker()->setCurrentIndex(sheet->featurePicker()->findData("feat"));
    ASSERT_TRUE(sheet->previewButton()->isEnabled());
    sheet->previewButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isMutating() && sheet->region() != CompositionAttachmentSheet::Region::form; }, slow))
        << vm->mutationError().value_or("").toStdString();
    ASSERT_EQ(sheet->region(), CompositionAttachmentSheet::Region::review);

    runWhileEditorsSave(*window, f, [&] {
        sheet->attachButton()->click();
        ASSERT_TRUE(sheet->alert());
        sheet->alert()->button(1)->click();
    }, [&] { return sheet->region() == CompositionAttachmentSheet::Region::receipt; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->region() == CompositionAttachmentSheet::Region::receipt; }, slow));
    EXPECT_EQ(sheet->regionTexts().value(0), "Attachment verified") << sheet->regionTexts().join('\n').toStdString();
    EXPECT_EQ(f.parentsOf("m"), "x,y,f2");
}

// An editor that saves by replacing files (the old one removed, a new one written) while files
// are moved between commits: jj may find a listed file gone; the window never shows jj's system
// error, and every file stays on disk.
TEST(EditorSavesWindow, FilesReplacedWhileJJReadsThemNeverShowASystemError)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.newChange({"@"}, "target");
    const QString target = repo.changeId("@");
    repo.newChange();
    QDir().mkpath(repo.path("churn"));
    constexpr int churned = 60;
    for (int i = 0; i < churned; ++i)
        repo.writeFile("churn/f" + QString::number(i) + ".txt", "0\n");
    std::atomic<bool> replacing{true};
    std::atomic<int> round{0};
    std::thread editor([&] {
        while (replacing) {
            const QByteArray bytes = QByteArray::number(++round) + '\n';
            for (int i = 0; i < churned; ++i) {
                const QString path = repo.path("churn/f" + QString::number(i) + ".txt");
                QFile::remove(path);
                QFile file(path);
                if (file.open(QIODevice::WriteOnly))
                    file.write(bytes);
            }
        }
    });

    auto window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    QStringList shown;
    for (int k = 0; k < 12; ++k) {
        const QString name = "staged-" + QString::number(k) + ".txt";
        repo.writeFile(name, "staged\n");
        vm->send(RepoCommand::StageFiles{{name}, target});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isMutating(); }, slow)) << "staging never ended";
        if (const std::optional<QString> error = vm->mutationError())
            shown << *error;
        shown << labelTexts(window.get());
    }
    replacing = false;
    editor.join();
    for (const QString& text : shown) {
        EXPECT_FALSE(text.contains("os error")) << text.toStdString();
        EXPECT_FALSE(text.contains("No such file or directory")) << text.toStdString();
    }
    const QByteArray last = QByteArray::number(round.load()) + '\n';
    for (int i = 0; i < churned; ++i)
        EXPECT_EQ(repo.readFile("churn/f" + QString::number(i) + ".txt"), last);
}
