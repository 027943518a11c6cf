// Undo pressed in the window the application opens, against the real jj: quitting right after it
// lets it finish before Kelvo ends its jj children, files an editor saves meanwhile stay, and a
// window killed in the middle of it says at its next start what it did. So does a window killed
// between an action's rewrite and the update of the other workspaces.
#include "app/shell/KelvoApp.h"
#include "app/shell/LauncherView.h"
#include "app/sheets/ConfirmationAlert.h"
#include "app/sheets/DescribeCommitSheet.h"
#include "app/sheets/OpLogSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/RepoWindow.h"

#include "feature/session/ProcessEnd.h"

#include "ZUVer/journal/CarryJournal.h"
#include "ZUVer/persistence/Preferences.h"

#include "support/FileSaver.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/TestRepo.h"
#include "support/TypedWorkFixtures.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Whether the window's first read is on screen (within a minute).
bool firstReadShown(RepoWindow& window)
{
    return QTest::qWaitFor([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000);
}

// A jj first on PATH in `dir` that runs `before` (shell lines) and then the real jj.
bool writeJJWrapper(const QTemporaryDir& dir, const QString& before)
{
    QFile script(dir.filePath("jj"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(("#!/bin/sh\n" + before + "exec '" + realJJPath() + "' \"$@\"\n").toUtf8());
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The question a quit asks when its wait for an Undo runs out, while it is on screen.
QMessageBox* openQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QAbstractButton* buttonOf(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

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
        ASSERT_TRUE(firstReadShown(*window));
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
    ASSERT_TRUE(writeJJWrapper(slow, "sleep 0.4\n"));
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
        quit->trigger();
        // The window says at once why it stays.
        auto* status = f.window->findChild<ActivityStatusView*>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->line().text, QStringLiteral("Finishing Undo before quitting\u2026"));
        // A machine so loaded that the Undo outlasts the quit's wait asks whether to wait on: the
        // user does, and the Undo still finishes before Kelvo ends.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (QMessageBox* box = openQuestion())
                    buttonOf(box, "Keep Waiting")->click();
                return f.finished;
            },
            300'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 60'000));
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

// Quit while the Undo's revert does not end (a jj run held): the window says at once why it stays;
// when the quit's wait runs out it asks instead of cutting the Undo off. Keep Waiting waits once more
// as long, and asks again; Quit Now ends Kelvo with the Undo cut off before its revert, nothing
// taken back and the typed file on disk.
TEST(UndoInTheWindow, AQuitWhoseWaitRunsOutAsksBeforeCuttingTheUndoOff)
{
    DescribedInTheWindow f;
    f.describe();
    TestRepo& repo = f.repo;
    repo.writeFile("typed.txt", "typed after the describe\n");

    QTemporaryDir held;
    const QString hold = held.filePath("hold");
    QFile(hold).open(QIODevice::WriteOnly);
    // The revert waits while the hold file is there (five minutes at most).
    ASSERT_TRUE(writeJJWrapper(held, "for a in \"$@\"; do\n  if [ \"$a\" = revert ]; then\n    n=0\n"
                                     "    while [ -e '" + hold + "' ] && [ $n -lt 3000 ]; do sleep 0.1; n=$((n+1)); done\n"
                                     "  fi\ndone\n"));
    {
        const PathPrepend path(held.path());
        f.undoByKey();
        QAction* quit = nullptr;
        for (QAction* action : f.window->findChildren<QAction*>())
            if (action->menuRole() == QAction::QuitRole)
                quit = action;
        ASSERT_TRUE(quit);
        quit->trigger();
        auto* status = f.window->findChild<ActivityStatusView*>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->line().text, QStringLiteral("Finishing Undo before quitting\u2026"));

        ASSERT_TRUE(QTest::qWaitFor([&] { return openQuestion() != nullptr; }, 180'000)) << "no question came";
        EXPECT_FALSE(f.finished);
        EXPECT_EQ(openQuestion()->text(), "The Undo has not finished after 30 seconds.");
        EXPECT_EQ(openQuestion()->informativeText(),
                  "Keep waiting for it, or quit now and leave it cut off for the next start of Kelvo.");
        ASSERT_TRUE(buttonOf(openQuestion(), "Keep Waiting"));
        buttonOf(openQuestion(), "Keep Waiting")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return openQuestion() == nullptr; }, 10'000));
        EXPECT_FALSE(f.finished);
        EXPECT_TRUE(f.window->isVisible());

        // Still held: it asks again, and this time the user quits.
        ASSERT_TRUE(QTest::qWaitFor([&] { return openQuestion() != nullptr; }, 180'000)) << "no second question came";
        EXPECT_FALSE(f.finished);
        ASSERT_TRUE(buttonOf(openQuestion(), "Quit Now"));
        buttonOf(openQuestion(), "Quit Now")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.finished; }, 60'000));
        f.app.reset();
        ProcessEnd::endRemainingChildren();
    }
    QFile::remove(hold);
    // The revert never ran: nothing was taken back, and the typed file is on disk.
    EXPECT_EQ(f.description(), "described\n");
    EXPECT_EQ(repo.readFile("typed.txt"), "typed after the describe\n");
}

// Ctrl+Z, then a quit whose wait runs out because one jj run of the Undo does not end, answered
// "Quit Now" (in a process of its own, which ends as the application does). The window opened
// again says how far the Undo came, and the repository and files are as it says. A file typed
// after the action makes the Undo carry it (its one visible run is the publish); without one, the
// Undo is jj's own revert. The run held is that run, or (for the revert, whose window reads the
// repository after it) the first one after it.
TEST(UndoInTheWindow, AnUndoCutOffByQuitNowIsToldTrulyAtTheNextStart)
{
    const QString cutBefore = "The Undo was cut off before it changed anything: nothing was taken back, and every typed "
                              "file is on disk as it was.";
    const QString doneBefore = "The Undo was done before Kelvo was cut off: every workspace's files are up to date, and "
                               "every typed file is on disk.";
    struct Case {
        const char* name;
        bool typed;
        // Held: the run that makes the Undo visible, or every run after it.
        bool heldAfter;
        QString said;
        bool takenBack;
    };
    const Case cases[] = {
        {"jj's own revert held", false, false, cutBefore, false},
        {"the publish of a carry held", true, false, cutBefore, false},
        {"the read after jj's own revert held", false, true, doneBefore, true},
    };
    for (const Case& c : cases) {
        TestRepo repo;
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.writeFile("work.txt", "work\n");
        repo.jj({"describe", "-m", "described"});
        if (c.typed)
            repo.writeFile("typed.txt", "typed after the describe\n");
        const auto description = [&repo] {
            return repo.jj({"log", "--ignore-working-copy", "--no-graph", "-r", "@", "-T", "description"});
        };

        QTemporaryDir held;
        const QString hold = held.filePath("hold");
        const QString ran = held.filePath("reverted");
        QFile(hold).open(QIODevice::WriteOnly);
        // A run waits while the hold file is there (five minutes at most).
        const QString wait = "  n=0\n  while [ -e '" + hold + "' ] && [ $n -lt 3000 ]; do sleep 0.1; n=$((n+1)); done\n";
        const QString before =
            c.heldAfter ? "if [ -e '" + ran + "' ]; then\n" + wait + "fi\n"
                              "case \" $* \" in *' revert '*) '" + realJJPath() + "' \"$@\"; s=$?; touch '" + ran
                              + "'; exit $s ;; esac\n"
                        : "case \" $* \" in *' revert '*)\n" + wait + ";; esac\n";
        ASSERT_TRUE(writeJJWrapper(held, before)) << c.name;
        {
            QProcess quitting;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("PATH", held.path() + ":" + environment.value("PATH"));
            environment.insert("KELVO_DIFF_PAGE_AHEAD", "0");
            quitting.setProcessEnvironment(environment);
            quitting.setStandardInputFile(QProcess::nullDevice());
            quitting.start(QStringLiteral(KELVO_TEST_WINDOW_UNDO), {repo.root(), "--quit-now"});
            ASSERT_TRUE(quitting.waitForFinished(400'000)) << c.name;
            QFile::remove(hold);
            ASSERT_EQ(quitting.exitStatus(), QProcess::NormalExit) << c.name;
            ASSERT_EQ(quitting.exitCode(), 0) << c.name << ": " << quitting.readAllStandardError().toStdString();
            ASSERT_EQ(quitting.readAllStandardOutput().trimmed(), "quit") << c.name;
        }

        {
            std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root()})));
            window->show();
            ASSERT_TRUE(firstReadShown(*window)) << c.name;
            QApplication::processEvents();
            EXPECT_EQ(window->activity()->line().kind, ActivityLine::Kind::partial) << c.name;
            EXPECT_EQ(window->activity()->line().text.toStdString(), c.said.toStdString()) << c.name;
            EXPECT_FALSE(window->viewModel()->interruptedRewrite().has_value()) << c.name;
        }
        EXPECT_EQ(description(), c.takenBack ? "" : "described\n") << c.name;
        EXPECT_EQ(repo.readFile("work.txt"), "work\n") << c.name;
        if (c.typed) {
            EXPECT_EQ(repo.readFile("typed.txt"), "typed after the describe\n") << c.name;
        }
        EXPECT_TRUE(CarryJournals(repo.root()).load().journals.empty()) << c.name;
        EXPECT_EQ(repo.jj({"log", "--no-graph", "-r", "divergent() | conflicts()", "-T", "change_id"}), "") << c.name;
    }
}

// Closing the window (Alt+F4, the title bar's button) right after Ctrl+Z: the window stays on screen
// saying that the Undo is being finished, the launcher does not take its place meanwhile, and the
// window goes once the Undo is done, with the Undo whole.
TEST(UndoInTheWindow, ClosingTheWindowDuringAnUndoSaysSoUntilItEnds)
{
    DescribedInTheWindow f;
    f.describe();
    TestRepo& repo = f.repo;
    repo.writeFile("typed.txt", "typed after the describe\n");

    QTemporaryDir slow;
    ASSERT_TRUE(writeJJWrapper(slow, "sleep 0.4\n"));
    {
        const PathPrepend path(slow.path());
        QPointer<RepoWindow> guard(f.window);
        f.undoByKey();
        EXPECT_FALSE(f.window->close()) << "the close waits for the Undo";
        EXPECT_TRUE(f.window->isVisible());
        auto* status = f.window->findChild<ActivityStatusView*>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->line().text, QStringLiteral("Finishing Undo before closing\u2026"));
        EXPECT_TRUE(status->isVisible());
        EXPECT_FALSE(f.app->launcher().isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 120'000)) << "the window never closed";
    }
    EXPECT_EQ(f.description(), "");
    EXPECT_EQ(repo.readFile("typed.txt"), "typed after the describe\n");
    // The last window gone, the launcher comes back as after any close.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.app->launcher().isVisible(); }, 10'000));
    f.app.reset();
}

// Ctrl+Z in the window right after the repository or a workspace was made: `jj git init` with a
// file typed, a colocated `jj git clone` of a small remote (its four operations), and `jj workspace
// add` (its two), pressed in either workspace's window. Nothing is taken back, and the window says
// why: every working copy stays where it was, with its checked-out and typed files on disk.
TEST(UndoInTheWindow, CtrlZRightAfterTheMakingOfTheRepositoryOrAWorkspaceTakesNothingBack)
{
    const QString repositoryMade =
        "Nothing to undo. Before this comes the making of the repository, which Undo does not take back.";
    const QString workspaceMade =
        "Nothing to undo. Before this comes the making of workspace \"ws2\", which Undo does not take back.";
    enum class Shape { init, clone, workspaceAdd };
    struct Case {
        const char* label;
        Shape shape;
        bool fromSecondWorkspace;
        QString said;
    };
    const Case cases[] = {
        {"jj git init, a file typed", Shape::init, false, repositoryMade},
        {"a colocated clone, a file typed", Shape::clone, false, repositoryMade},
        {"jj workspace add, in the first workspace's window", Shape::workspaceAdd, false, workspaceMade},
        {"jj workspace add, in the added workspace's window", Shape::workspaceAdd, true, workspaceMade},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestRepo repo;
        // The workspaces to look at, each with the files that must stay on its disk.
        std::map<QString, QString> roots{{"default", repo.root()}};
        std::map<QString, QMap<QString, QByteArray>> files;
        QString opened = repo.root();
        if (c.shape == Shape::init) {
            repo.writeFile("typed.txt", "typed\n");
            files["default"] = {{"typed.txt", "typed\n"}};
        } else if (c.shape == Shape::clone) {
            repo.commit("base", {{"a.txt", "a\n"}, {"sub/b.txt", "b\n"}});
            repo.createBookmark("main");
            repo.addRemote();
            repo.push("main");
            ASSERT_EQ(run("git", {"--git-dir", repo.remotePath(), "symbolic-ref", "HEAD", "refs/heads/main"}).exitCode, 0);
            const QString clone = repo.scratchDir() + "/clone";
            const RunResult cloned = run(realJJPath(), {"git", "clone", "--colocate", repo.remotePath(), clone});
            ASSERT_EQ(cloned.exitCode, 0) << cloned.err.toStdString();
            ASSERT_TRUE(QFileInfo::exists(clone + "/a.txt")) << cloned.err.toStdString();
            QFile typed(clone + "/typed.txt");
            ASSERT_TRUE(typed.open(QIODevice::WriteOnly));
            typed.write("typed\n");
            typed.close();
            roots = {{"default", QFileInfo(clone).canonicalFilePath()}};
            files["default"] = {{"a.txt", "a\n"}, {"sub/b.txt", "b\n"}, {"typed.txt", "typed\n"}};
            opened = roots["default"];
        } else {
            repo.commit("base", {{"a.txt", "a\n"}});
            roots["ws2"] = QFileInfo(repo.addWorkspace("ws2")).canonicalFilePath();
            files["default"] = {{"a.txt", "a\n"}};
            files["ws2"] = {{"a.txt", "a\n"}};
            if (c.fromSecondWorkspace)
                opened = roots["ws2"];
        }
        const QString at = roots["default"];
        const auto workingCopies = [&] {
            return run(realJJPath(), {"--ignore-working-copy", "workspace", "list", "-T", "name ++ \" \" ++ target.change_id() ++ \"\\n\""}, at).out;
        };
        // The operations that did something, as jj lists them (recordings of typed files aside).
        const auto actions = [&] {
            return run(realJJPath(), {"--ignore-working-copy", "op", "log", "--no-graph", "-T", "if(!snapshot, id ++ \"\\n\")"}, at).out;
        };
        const QString copiesBefore = workingCopies();
        const QString actionsBefore = actions();

        QTemporaryDir config;
        Preferences preferences(config.filePath("preferences.json"));
        KelvoApp app(preferences, &RepoWindow::make);
        auto* window = qobject_cast<RepoWindow*>(app.openRepository(opened));
        ASSERT_TRUE(window);
        ASSERT_TRUE(firstReadShown(*window));
        QApplication::setActiveWindow(window);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        auto* status = window->findChild<ActivityStatusView*>();
        ASSERT_TRUE(status);
        EXPECT_TRUE(QTest::qWaitFor([&] { return status->line().text == c.said; }, 30'000))
            << status->line().text.toStdString();
        EXPECT_FALSE(window->viewModel()->undoError().has_value());

        EXPECT_EQ(actions(), actionsBefore);
        EXPECT_EQ(workingCopies(), copiesBefore);
        for (const auto& [name, root] : roots) {
            const RunResult st = run(realJJPath(), {"st"}, root);
            EXPECT_EQ(st.exitCode, 0) << name.toStdString() << ": " << st.err.toStdString();
            EXPECT_FALSE(st.out.contains("No working copy")) << st.out.toStdString();
            for (auto file = files[name].begin(); file != files[name].end(); ++file) {
                QFile onDisk(root + "/" + file.key());
                EXPECT_TRUE(onDisk.open(QIODevice::ReadOnly)) << name.toStdString() << ": " << file.key().toStdString();
                EXPECT_EQ(onDisk.readAll(), file.value()) << name.toStdString() << ": " << file.key().toStdString();
            }
        }
        if (c.shape == Shape::clone) {
            EXPECT_EQ(run("git", {"rev-parse", "--verify", "HEAD"}, roots["default"]).exitCode, 0);
        }
    }
}

// A terminal's describe whose message reads like the arguments Kelvo gives its own publishes: Undo
// still takes back what the log holds, newest first (the terminal's describe, then the window's),
// and the operation log's rows keep jj's own words.
TEST(UndoInTheWindow, CtrlZTakesBackATerminalsDescribeWhateverItsMessageSays)
{
    DescribedInTheWindow f;
    f.describe();
    TestRepo& repo = f.repo;
    RepoViewModel* vm = f.window->viewModel();
    const QString kelvos = repo.operationId();
    const QString crafted = "kelvo.shows=\"revert operation " + kelvos + "\"";
    repo.jj({"describe", "-r", "@", "-m", crafted});
    const QString rewritten = repo.log("@", "commit_id").join("");
    const auto workingCopy = [&]() -> QString {
        const auto& state = vm->repoState();
        const auto it = state ? state->workspaces.find("default") : decltype(state->workspaces.end()){};
        return state && it != state->workspaces.end() ? it->second.workspace.commitID : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return workingCopy() == rewritten && !vm->isLoading(); }, 30'000));
    const QFuture<void> loading = vm->loadRecentOps();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loading.isFinished() && !vm->isLoadingOps(); }, 30'000));
    ASSERT_FALSE(vm->operationLog().recentOps.empty());
    EXPECT_TRUE(vm->operationLog().recentOps.front().description.startsWith("describe commit "))
        << vm->operationLog().recentOps.front().description.toStdString();

    for (const QString expected : {"described\n", ""}) {
        f.undoByKey();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->undoInFlight() && !vm->isMutating() && !vm->isLoading(); }, 60'000));
        QApplication::processEvents();
        EXPECT_FALSE(vm->undoError().has_value()) << vm->undoError().value_or("").toStdString();
        EXPECT_EQ(f.window->activity()->line().text, "Undid last operation");
        EXPECT_EQ(f.description(), expected);
        EXPECT_EQ(repo.readFile("work.txt"), "work\n");
    }
}

// A terminal's `jj edit` of an older commit, then Ctrl+Z in the window: the working copy goes home
// with the file typed there, and the commit it had edited stays, files and all.
TEST(UndoInTheWindow, CtrlZAfterATerminalsEditOfAnOlderCommitKeepsThatCommit)
{
    TestRepo repo;
    repo.commit("x", {{"x.txt", "x\n"}});
    const QString y = repo.commit("y", {{"y.txt", "y\n"}});
    repo.jj({"new", "root()"});
    repo.writeFile("w.txt", "w\n");
    repo.jj({"st"});
    const QString home = repo.changeId("@");
    QTemporaryDir config;
    Preferences preferences(config.filePath("preferences.json"));
    KelvoApp app(preferences, &RepoWindow::make);
    auto* window = qobject_cast<RepoWindow*>(app.openRepository(repo.root()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(firstReadShown(*window));
    repo.jj({"edit", y});
    const QString edited = repo.log("@", "commit_id").join("");
    const auto workingCopy = [&]() -> QString {
        const auto& state = window->viewModel()->repoState();
        const auto it = state ? state->workspaces.find("default") : decltype(state->workspaces.end()){};
        return state && it != state->workspaces.end() ? it->second.workspace.commitID : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return workingCopy() == edited; }, 30'000)) << workingCopy().toStdString();
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->undoInFlight() && workingCopy() != edited; }, 30'000));
    EXPECT_FALSE(window->viewModel()->undoError().has_value());
    EXPECT_EQ(repo.changeId("@"), home);
    EXPECT_EQ(repo.readFile("w.txt"), "w\n");
    EXPECT_EQ(repo.log("description(exact:\"y\\n\")", "diff.files().map(|e| e.path()).join(\",\")"), QStringList{"y.txt"});
    EXPECT_EQ(repo.log("divergent()", "change_id"), QStringList{});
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

// "Restore to here" from the window's operation log (Ctrl+H), back to before the describe, with a
// file typed since: the restore carries it. Ctrl+Z right after takes the restore back, so the
// describe is there again, and the next Ctrl+Z takes back the describe; the typed file stays on
// disk throughout.
TEST(UndoInTheWindow, CtrlZAfterARestoreThatCarriedTypedFilesTakesTheRestoreBack)
{
    DescribedInTheWindow f;
    const QString beforeDescribe = f.repo.operationId();
    f.describe();
    f.repo.writeFile("typed.txt", "typed after the describe\n");
    RepoWindow* window = f.window;
    RepoViewModel* vm = window->viewModel();
    const auto idle = [&] { return !vm->isMutating() && !vm->undoInFlight() && !vm->isLoading(); };

    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier);
    OpLogSheet* log = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            log = qobject_cast<OpLogSheet*>(window->modals()->dialog(RepoModals::Slot::operationLog));
            return log && !log->inputs().isLoading && !log->inputs().ops.empty();
        },
        30'000));
    int row = -1;
    for (size_t i = 0; i < log->inputs().ops.size(); ++i)
        if (log->inputs().ops[i].opID == beforeDescribe)
            row = int(i);
    ASSERT_GT(row, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log->operationTrailers().size() > row && log->operationTrailers()[row]->isEnabled(); }, 30'000));
    QWidget* restore = log->operationTrailers()[row];
    log->findChild<QScrollArea*>()->ensureWidgetVisible(restore);
    QApplication::processEvents();
    QTest::mouseClick(restore, Qt::LeftButton);
    ConfirmationAlert* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = window->confirmationAlert()) != nullptr; }, 10'000));
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.description().isEmpty() && idle(); }, 60'000));
    QApplication::processEvents();
    EXPECT_EQ(window->activity()->line().text, "Restored to " + beforeDescribe.left(12));
    ASSERT_TRUE(f.repo.jj({"--ignore-working-copy", "op", "log", "--no-graph", "-n1", "-T", "description"})
                    .startsWith("revert operation "))
        << "the restore did not carry";
    // The operation log names the restore by what Kelvo recorded of it.
    const QFuture<void> reloading = vm->loadRecentOps();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloading.isFinished() && !vm->isLoadingOps(); }, 30'000));
    const std::vector<JJOp>& rows = vm->operationLog().recentOps;
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const JJOp& op) {
        return op.description == "restore to operation " + beforeDescribe;
    })) << (rows.empty() ? std::string("no rows") : rows.front().description.toStdString());
    EXPECT_EQ(f.repo.readFile("typed.txt"), "typed after the describe\n");
    QTest::mouseClick(log->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->modals()->dialog(RepoModals::Slot::operationLog); }, 5000));

    for (const QString expected : {"described\n", ""}) {
        f.undoByKey();
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 60'000));
        QApplication::processEvents();
        EXPECT_FALSE(vm->undoError().has_value()) << vm->undoError().value_or("").toStdString();
        EXPECT_EQ(window->activity()->line().text, "Undid last operation");
        EXPECT_EQ(f.description(), expected);
        EXPECT_EQ(f.repo.readFile("typed.txt"), "typed after the describe\n");
        EXPECT_EQ(f.repo.readFile("work.txt"), "work\n");
        EXPECT_EQ(f.repo.jj({"log", "--no-graph", "-r", "divergent() | conflicts()", "-T", "change_id"}), "");
    }
}

namespace {

// A jj in front of the real one that kills the process which started it (SIGKILL) just before
// its `nth` run whose arguments hold `marker`; or, with `passing` of zero or more, lets that run
// and `passing` runs after it go through, and kills it before the next one.
class KillingBefore {
public:
    KillingBefore(const QString& marker, int nth, int passing = -1)
    {
        QFile script(dir_.path() + "/jj");
        if (!script.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the jj wrapper");
        const QString count = "$( (flock 9; n=$(( $(cat \"$d/$1\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$d/$1\"; echo $n) 9>\"$d/lock\")";
        const QString atIt = passing < 0 ? QString("kill -9 $PPID; exit 1")
                                         : "'" + realJJPath() + "' \"$@\"; s=$?; touch \"$d/seen\"; exit $s";
        script.write(("#!/bin/sh\n"
                      "d='" + dir_.path() + "'\n"
                      "counted() { echo " + count + "; }\n"
                      "if [ -e \"$d/seen\" ] && [ \"$(counted after)\" -gt " + QString::number(passing) + " ]; then kill -9 $PPID; exit 1; fi\n"
                      "case \" $* \" in\n"
                      "  *'" + marker + "'*)\n"
                      "    if [ \"$(counted count)\" -ge " + QString::number(nth) + " ]; then " + atIt + "; fi ;;\n"
                      "esac\n"
                      "exec '" + realJJPath() + "' \"$@\"\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

QStringList withoutEntry(QStringList listing, const QString& prefix)
{
    listing.erase(std::remove_if(listing.begin(), listing.end(), [&](const QString& e) { return e.startsWith(prefix); }),
                  listing.end());
    return listing;
}

} // namespace

// Ctrl+Z in the window after a rebase that moved the working copies of two workspaces, both with
// typed files; the window's process is killed before one of the Undo's jj runs, and the window
// is opened again. Its start finishes the Undo, finds it not begun, or finds it done before the
// window could say so, and says which; every typed byte is on disk in both workspaces, and
// nothing is divergent, conflicted or stale.
TEST(UndoInTheWindow, AWindowKilledInTheMiddleOfAnUndoSaysAtItsNextStartWhatItDid)
{
    const RebasedAndTyped base;
    struct Cut {
        const char* name;
        // The kill comes before the `nth` jj run whose arguments hold `marker`, or (`passing` of
        // zero or more) before the run that many runs after it.
        QString marker;
        int nth;
        int passing;
        bool whole;
        QString said;
    };
    const Cut cuts[] = {
        {"before the one operation that publishes it", "--config=kelvo.shows=", 1, -1, false,
         "The Undo was cut off before it changed anything: nothing was taken back, and every typed file is on disk "
         "as it was."},
        {"right after the publish, before the first workspace's files", "--config=kelvo.shows=", 1, 0, true,
         "Kelvo finished the Undo that was cut off: every workspace's files are up to date."},
        {"after the first workspace's files, before the second's", "--config=kelvo.step=", 2, -1, true,
         "Kelvo finished the Undo that was cut off: every workspace's files are up to date."},
        // The last workspace's file run, then its two reads of what that run recorded.
        {"after the last workspace's files, before the window said what the Undo did", "--config=kelvo.step=", 2, 2,
         true,
         "The Undo was done before Kelvo was cut off: every workspace's files are up to date, and every typed file is "
         "on disk."},
    };
    for (const Cut& cut : cuts) {
        const CopiedWorkspaces c(base);
        const QStringList beforeDefault = diskListing(c.repo.root());
        const QStringList beforeWs2 = diskListing(c.ws2);
        {
            const KillingBefore killing(cut.marker, cut.nth, cut.passing);
            QProcess killed;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("PATH", killing.folder() + ":" + environment.value("PATH"));
            environment.insert("KELVO_DIFF_PAGE_AHEAD", "0");
            killed.setProcessEnvironment(environment);
            killed.setStandardInputFile(QProcess::nullDevice());
            killed.start(QStringLiteral(KELVO_TEST_WINDOW_UNDO), {c.repo.root()});
            ASSERT_TRUE(killed.waitForFinished(180'000)) << cut.name;
            ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit)
                << cut.name << ": not killed; it said " << killed.readAllStandardOutput().toStdString()
                << killed.readAllStandardError().toStdString();
        }

        {
            std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({c.repo.root()})));
            window->show();
            ASSERT_TRUE(firstReadShown(*window)) << cut.name;
            QApplication::processEvents();
            EXPECT_EQ(window->activity()->line().kind, ActivityLine::Kind::partial) << cut.name;
            EXPECT_EQ(window->activity()->line().text.toStdString(), cut.said.toStdString()) << cut.name;
            EXPECT_FALSE(window->viewModel()->interruptedRewrite().has_value()) << cut.name;
        }

        EXPECT_FALSE(c.stale(c.repo.root())) << cut.name;
        EXPECT_FALSE(c.stale(c.ws2)) << cut.name;
        c.followJJsHint(c.repo.root());
        c.followJJsHint(c.ws2);
        EXPECT_EQ(c.rebaseTakenBack(), cut.whole) << cut.name;
        // Taken back whole, the disks lose only side.txt, which only the rebase brought.
        EXPECT_EQ(diskListing(c.repo.root()), cut.whole ? withoutEntry(beforeDefault, "side.txt") : beforeDefault)
            << cut.name;
        EXPECT_EQ(diskListing(c.ws2), cut.whole ? withoutEntry(beforeWs2, "side.txt") : beforeWs2) << cut.name;
        EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{}) << cut.name;
        EXPECT_EQ(c.repo.log("conflicts()", "change_id"), QStringList{}) << cut.name;
        EXPECT_TRUE(CarryJournals(c.repo.root()).load().journals.empty()) << cut.name;
    }
}

// jj refuses the one run that would make the Undo visible: the window says nothing was taken back,
// both workspaces keep what was typed, no journal is left behind, and the next start finds nothing
// to finish.
TEST(UndoInTheWindow, AnUndoJJRefusesToPublishChangesNothingAndTheNextStartFindsNothingToFinish)
{
    const RebasedAndTyped base;
    const CopiedWorkspaces c(base);
    const QStringList beforeDefault = diskListing(c.repo.root());
    const QStringList beforeWs2 = diskListing(c.ws2);
    {
        QTemporaryDir refusing;
        QFile script(refusing.filePath("jj"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\n"
                      "case \" $* \" in\n"
                      "  *' --config=kelvo.shows='*) echo 'Error: Concurrent modification detected' >&2; exit 1 ;;\n"
                      "esac\n"
                      "exec '" + realJJPath() + "' \"$@\"\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const PathPrepend path(refusing.path());
        std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({c.repo.root()})));
        window->show();
        ASSERT_TRUE(firstReadShown(*window));
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->undoInFlight(); }, 10'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->undoInFlight(); }, 60'000));
        ASSERT_TRUE(window->viewModel()->undoError().has_value());
        EXPECT_EQ(window->viewModel()->undoError()->toStdString(),
                  "Undo could not be done: jj refused one of its steps, so nothing was changed and every typed file is "
                  "on disk as it was.");
    }
    EXPECT_TRUE(CarryJournals(c.repo.root()).load().journals.empty());
    EXPECT_FALSE(c.rebaseTakenBack());

    {
        std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({c.repo.root()})));
        window->show();
        ASSERT_TRUE(firstReadShown(*window));
        QApplication::processEvents();
        EXPECT_NE(window->activity()->line().kind, ActivityLine::Kind::partial) << window->activity()->line().text.toStdString();
        EXPECT_FALSE(window->viewModel()->interruptedRewrite().has_value());
    }
    EXPECT_FALSE(c.stale(c.repo.root()));
    EXPECT_FALSE(c.stale(c.ws2));
    c.followJJsHint(c.repo.root());
    c.followJJsHint(c.ws2);
    EXPECT_FALSE(c.rebaseTakenBack());
    EXPECT_EQ(diskListing(c.repo.root()), beforeDefault);
    EXPECT_EQ(diskListing(c.ws2), beforeWs2);
    EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{});
    EXPECT_EQ(c.repo.log("conflicts()", "change_id"), QStringList{});
}

// A rebase that moves the working copies of two workspaces, ws2 with a typed file, killed once the
// rebase is in and before Kelvo brought ws2 onto its rebased commit; the user saves a file in ws2
// meanwhile. The window opened again says that its start brought ws2 up to date, and ws2 is not
// stale: jj's hint, had it run, would have taken the saved file off the disk.
TEST(UndoInTheWindow, AWindowKilledBeforeTheOtherWorkspacesUpdateBringsThemUpToDateAtItsNextStart)
{
    TestRepo base;
    base.commit("main", {{"main.txt", "main\n"}});
    base.createBookmark("main");
    base.newChange({"main"});
    base.commit("side", {{"side.txt", "side\n"}});
    base.createBookmark("side");
    base.newChange({"main"});
    base.commit("feat", {{"feat.txt", "feat\n"}});
    base.createBookmark("feat");
    base.addWorkspace("ws2", "feat");
    const CopiedWorkspaces c(base);
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(c.ws2 + "/typed.txt", "typed before the rebase\n");
    const auto id = [&c](const QString& revision) {
        return c.repo.jj({"--ignore-working-copy", "log", "--no-graph", "-r", revision, "-T", "commit_id"}).trimmed();
    };
    {
        // The first run after the rebase reads how ws2's working copy came about.
        const KillingBefore killing(" evolog ", 1);
        QProcess killed;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", killing.folder() + ":" + environment.value("PATH"));
        killed.setProcessEnvironment(environment);
        killed.setStandardInputFile(QProcess::nullDevice());
        killed.start(QStringLiteral(KELVO_TEST_SESSION_COMMAND),
                     {c.repo.root(), "rebase", id("side"), id("feat"), id("default@"), id("ws2@")});
        ASSERT_TRUE(killed.waitForFinished(180'000));
        ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit) << killed.readAllStandardError().toStdString();
    }
    ASSERT_FALSE(c.repo.log("side & ::ws2@", "commit_id").isEmpty()) << "the rebase is not in";
    write(c.ws2 + "/saved-after-cut.txt", "saved after the cut\n");

    {
        std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({c.repo.root()})));
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); },
                                    60'000));
        QApplication::processEvents();
        const QString said = window->activity()->line().text;
        EXPECT_TRUE(said.startsWith("An earlier action did not bring the other workspaces onto the commits it rewrote"))
            << said.toStdString();
        EXPECT_TRUE(said.contains("Kelvo did that now for workspace \"ws2\"")) << said.toStdString();
        EXPECT_FALSE(window->viewModel()->interruptedRewrite().has_value());
    }

    EXPECT_FALSE(c.stale(c.ws2));
    c.followJJsHint(c.ws2);
    for (const auto& [path, bytes] : {std::pair<QString, QByteArray>{"typed.txt", "typed before the rebase\n"},
                                      {"saved-after-cut.txt", "saved after the cut\n"},
                                      {"side.txt", "side\n"}}) {
        QFile file(c.ws2 + "/" + path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == bytes) << path.toStdString();
    }
    EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{});
    EXPECT_TRUE(CarryJournals(c.repo.root()).load().journals.empty());
}
