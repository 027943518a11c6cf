// An editor that keeps saving files while the user works in the window: a previewed rebase still
// runs when jj only recorded those saves since the preview, every saved byte stays on disk, and a
// file replaced while jj reads the working copy never surfaces as jj's raw system error.
#include "app/window/RepoWindow.h"

#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/RepoCommandsModel.h"

#include "support/FileSaver.h"
#include "support/QtPrinters.h"
#include "support/TestRepo.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// Another operation than a recording came in: the run is refused, and the sheet says the preview
// is out of date (not that the selection cannot be rebased) and offers to preview again, which
// then runs.
TEST(EditorSavesWindow, AnotherOperationLeavesThePreviewOutOfDateAndPreviewAgainRuns)
{
    StackFixture f;
    const QString mainCommit = f.repo.commitId("main");
    auto window = openWindow(f.repo.root());
    LocalStackUpdateSheet* sheet = openLocalStacks(*window);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->executeButton()->isEnabled());

    f.repo.jj({"bookmark", "create", "elsewhere", "-r", "main"}, f.second);
    sheet->executeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->isMutating() && sheet->previewAgainButton()->isVisible(); }, slow));
    const QStringList error = labelTexts(sheet->findChild<QWidget*>("errorBlock"));
    EXPECT_TRUE(error.contains("This preview is out of date")) << error.join(" | ").toStdString();
    EXPECT_FALSE(error.join(' ').contains("can\u2019t be rebased")) << error.join(" | ").toStdString();
    EXPECT_NE(f.parentsOfFeat(), mainCommit);

    sheet->previewAgainButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && sheet->executeButton()->isVisible(); }, slow));
    sheet->executeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->journaledResults().localStackUpdateReceipt.has_value(); }, slow));
    EXPECT_EQ(f.parentsOfFeat(), mainCommit);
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
