// Undo pressed in the window the application opens, against the real jj: quitting right after it
// lets it finish before Kelvo ends its jj children, and files an editor saves meanwhile stay.
#include "app/shell/KelvoApp.h"
#include "app/sheets/DescribeCommitSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/RepoWindow.h"

#include "feature/session/ProcessEnd.h"

#include "ZUVer/journal/CarryJournal.h"
#include "ZUVer/persistence/Preferences.h"

#include "support/FileSaver.h"
#include "support/TestEnvironment.h"
#include "support/TestRepo.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// The application with one repository window on a working copy that the window's Describe sheet
// has just described: the action an Undo takes back.
struct DescribedInTheWindow {
    TestRepo repo;
    QTemporaryDir config;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<KelvoApp> app;
    RepoWindow* window = nullptr;
    bool finished = false;

    DescribedInTheWindow()
    {
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.writeFile("work.txt", "work\n");
        repo.jj({"st"});
        preferences = std::make_unique<Preferences>(config.filePath("preferences.json"));
        app = std::make_unique<KelvoApp>(*preferences, &RepoWindow::make);
        QObject::connect(app.get(), &KelvoApp::finished, [this] {
            // As the application's main does once its windows are closed.
            ProcessEnd::beginQuitting();
            finished = true;
        });
        window = qobject_cast<RepoWindow*>(app->openRepository(repo.root()));
    }

    QString description() const
    {
        return repo.jj({"log", "--ignore-working-copy", "--no-graph", "-r", "@", "-T", "description"});
    }

    void describe()
    {
        ASSERT_TRUE(window);
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, 60'000));
        QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
        QDialog* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (sheet = window->modals()->dialog(RepoModals::Slot::describeCommit)) != nullptr; }, 10'000));
        auto* describe = qobject_cast<DescribeCommitSheet*>(sheet);
        ASSERT_TRUE(describe);
        describe->editor()->selectAll();
        QTest::keyClicks(describe->editor(), "described");
        QTest::mouseClick(describe->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !window->viewModel()->isMutating() && description() == "described\n"; }, 30'000));
    }

    void undoByKey()
    {
        QApplication::setActiveWindow(window);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->undoInFlight(); }, 10'000));
    }
};

} // namespace

TEST(UndoInTheWindow, CtrlQRightAfterCtrlZLetsTheUndoFinishWithTypedFilesOnDisk)
{
    DescribedInTheWindow f;
    f.describe();
    TestRepo& repo = f.repo;
    repo.writeFile("typed.txt", "typed after the describe\n");
    QFile::rename(repo.path("work.txt"), repo.path("renamed.txt"));

    // Every jj run of the Undo takes a while, so that the quit lands in the middle of it, past the
    // second that a quit gives running jj children.
    QTemporaryDir slow;
    QFile script(slow.filePath("jj"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\nsleep 0.4\nexec '" + realJJPath() + "' \"$@\"\n").toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        const PathPrepend path(slow.path());
        QPointer<RepoWindow> guard(f.window);
        f.undoByKey();
        // File → Quit, as the window's menu bar offers it (Ctrl+Q under X; the offscreen
        // platform binds no key to it).
        QAction* quit = nullptr;
        for (QAction* action : f.window->findChildren<QAction*>())
            if (action->menuRole() == QAction::QuitRole)
                quit = action;
        ASSERT_TRUE(quit);
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        quit->trigger();
        // The window says at once why it stays.
        auto* status = f.window->findChild<ActivityStatusView*>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->line().text, QStringLiteral("Finishing Undo before quitting\u2026"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.finished; }, 30'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 30'000));
        // One wait, within its bound.
        EXPECT_LT(sinceQuit.elapsed(), 30'000);
        f.app.reset();
    }
    EXPECT_FALSE(ProcessEnd::criticalWorkRunning());

    // Taken back whole, nothing left for a next start to finish, and jj's own advice changes
    // nothing on disk.
    EXPECT_EQ(f.description(), "");
    EXPECT_TRUE(CarryJournals(repo.root()).load().journals.empty());
    repo.tryJJ({"workspace", "update-stale"});
    EXPECT_EQ(repo.readFile("typed.txt"), "typed after the describe\n");
    EXPECT_EQ(repo.readFile("renamed.txt"), "work\n");
    EXPECT_FALSE(QFileInfo::exists(repo.path("work.txt")));
    EXPECT_EQ(repo.jj({"log", "--no-graph", "-r", "divergent()", "-T", "change_id"}), "");
}

// An editor saving a new file every 20 ms through a whole Undo pressed in the window: every file it
// saved is on disk afterwards, with its bytes.
TEST(UndoInTheWindow, CtrlZWithAnEditorSavingMeanwhileKeepsEverySave)
{
    DescribedInTheWindow f;
    f.describe();
    FileSaver saver(f.repo.root(), std::chrono::milliseconds(20));
    f.undoByKey();
    const bool done = QTest::qWaitFor([&] { return !f.window->viewModel()->undoInFlight(); }, 30'000);
    const int saved = saver.stop();
    ASSERT_TRUE(done);
    EXPECT_FALSE(f.window->viewModel()->undoError().has_value());
    EXPECT_EQ(f.description(), "");
    ASSERT_GT(saved, 2);
    for (int n = 0; n < saved; ++n)
        EXPECT_EQ(f.repo.readFile("saved-" + QString::number(n) + ".txt"), FileSaver::content(n)) << "save " << n;
}
