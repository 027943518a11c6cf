// The repository window following what happens outside it, against the real jj and git: git
// steps in a colocated repository reach its board, a jj warning that changes what the board
// means shows as its notice, a workspace another workspace left stale says so in plain words, and
// a repository folder that vanished is said until it comes back; a long log printed by two jj
// processes that print different commits follows a rewrite and an operation restored.
#include "app/window/RepoWindow.h"

#include "app/sheets/DescribeCommitSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"

#include "ZUVer/gateway/JJClient.h"

#include "support/JJRecorder.h"
#include "support/TestRepo.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvo;
using namespace kelvo::test;

namespace {

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor(
        [&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000);
}

// The description of the commit the window's working copy stands on.
QString workingCopyParentDescription(const RepoWindow& window)
{
    const std::shared_ptr<const RepoState>& state = window.viewModel()->repoState();
    if (!state || !state->workingCopy)
        return {};
    const auto workingCopy = state->commits.find(state->workingCopy->commitID);
    if (workingCopy == state->commits.end() || workingCopy->second.parents.size() != 1)
        return {};
    const auto parent = state->commits.find(workingCopy->second.parents.first());
    return parent == state->commits.end() ? QString() : parent->second.description;
}

bool holdsDescription(const RepoWindow& window, const QString& description)
{
    const std::shared_ptr<const RepoState>& state = window.viewModel()->repoState();
    return state && std::any_of(state->commits.begin(), state->commits.end(),
                                [&](const auto& entry) { return entry.second.description == description; });
}

} // namespace

TEST(RepoWindowOutside, AGitCommitFromATerminalReachesTheBoard)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    RepoWindow window(repo.root());
    window.resize(1200, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    EXPECT_EQ(workingCopyParentDescription(window), "base\n");

    const RunResult committed = run("git", {"-C", repo.root(), "commit", "-q", "--allow-empty", "-m", "from git"});
    ASSERT_EQ(committed.exitCode, 0) << committed.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return workingCopyParentDescription(window) == "from git\n"; }, 10'000));
}

TEST(RepoWindowOutside, ATrunkThatNamesNothingShowsItsNotice)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    QTemporaryDir dir;
    QFile config(dir.filePath("user.toml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[revset-aliases]\n'trunk()' = 'main@upstream'\n");
    config.close();
    const QByteArray saved = qgetenv("JJ_CONFIG");
    qputenv("JJ_CONFIG", saved + ":" + config.fileName().toUtf8());

    RepoWindow window(repo.root());
    window.resize(1200, 700);
    window.show();
    const bool loaded = waitForBoard(window);
    const bool noticed = QTest::qWaitFor(
        [&] {
            const std::optional<QString>& toast = window.viewModel()->toastMessage();
            return toast && toast->contains("revset-aliases.\"trunk()\"");
        },
        10'000);
    qputenv("JJ_CONFIG", saved);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(noticed);
    EXPECT_TRUE(window.activity()->mainText().contains("trunk()")) << window.activity()->mainText().toStdString();
}

// Another workspace rewrote the commit this window's workspace stands on: jj refuses every command
// here as "stale". The window says what happened and what to do, in its own words, and nothing
// changes.
TEST(RepoWindowOutside, AWorkspaceLeftStaleByAnotherSaysSoInPlainWords)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    const QString there = repo.addWorkspace("there", "main");
    RepoWindow window(there);
    window.resize(1200, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitForBoard(window));

    // A rewrite that changes its files: jj brings a workspace whose files stay the same up to date
    // by itself.
    const QString elsewhere = repo.commit("elsewhere", {{"e.txt", "e\n"}});
    repo.jj({"rebase", "-r", "there@", "-d", elsewhere});
    const RunResult stale = run("jj", {"status"}, there);
    ASSERT_NE(stale.exitCode, 0);
    ASSERT_TRUE(stale.err.contains("working copy is stale")) << stale.err.toStdString();
    const QString before = repo.operationId();

    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.viewModel()->undoError().has_value() && !window.viewModel()->undoInFlight(); }, 30'000));
    QApplication::processEvents();
    const QString notice = "The files of the workspace at " + there
                           + " are out of date: a command run in another workspace rewrote its commit. Nothing was "
                             "changed. Bring it up to date with Kelvo's Bring Up to Date, which keeps every file "
                             "typed there, then try again.";
    EXPECT_EQ(window.activity()->mainText(), notice);
    // The details under the error button say the same, and no more.
    QTest::mouseClick(window.activity()->errorButton(), Qt::LeftButton);
    EXPECT_TRUE(window.activity()->isErrorPopoverShown());
    EXPECT_EQ(window.activity()->errorDetails()->text(), notice);
    EXPECT_EQ(repo.operationId(), before);

    // The refusal has the window name the workspace; its Bring Up to Date writes what the rebase
    // changed there, and jj no longer calls it stale.
    ActivityStatusView* activity = window.activity();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity->staleLabel()->isVisibleTo(&window); }, 30'000));
    EXPECT_EQ(activity->staleLabel()->text(), "Workspace there is stale");
    QTest::mouseClick(activity->bringUpButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !activity->staleLabel()->isVisibleTo(&window) && !window.viewModel()->isMutating(); }, 60'000));
    EXPECT_EQ(run("jj", {"status"}, there).exitCode, 0);
    QFile written(there + "/e.txt");
    EXPECT_TRUE(written.open(QIODevice::ReadOnly) && written.readAll() == "e\n");
}

// Another process holding the lock of the action history (a Kelvo stopped in a terminal, say)
// holds up no action: each Undo ends within the lock's limit, says once why it was not recorded,
// and the next Undo goes back one operation at a time. A history file planted as a link to a file
// of the user's is said the same way, and the file it points at keeps its bytes.
TEST(RepoWindowOutside, AnActionHistoryHeldOrLinkedElsewhereHoldsNoUndoUpAndIsSaidOnce)
{
    struct Case {
        const char* name;
        bool holdLock; // else the history file is a link
    };
    for (const Case c : {Case{"lock held by another process", true}, Case{"history file is a link", false}}) {
        SCOPED_TRACE(c.name);
        TestRepo repo;
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.describe("one");
        repo.describe("two");
        const QString history = repo.path(".jj/repo/Kelvo-action-history.json");
        const QString lock = repo.path(".jj/repo/.Kelvo-action-history.json.lock");
        QTemporaryDir outside;
        const QString usersFile = outside.filePath("notes.txt");
        QProcess holder;
        if (c.holdLock) {
            // -o: the lock stays with flock itself, so ending it frees the lock.
            holder.start("flock", {"-o", lock, "sleep", "300"});
            ASSERT_TRUE(holder.waitForStarted());
            ASSERT_TRUE(QTest::qWaitFor([&] { return run("flock", {"-n", lock, "true"}).exitCode != 0; }, 10'000));
        } else {
            QFile notes(usersFile);
            ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
            notes.write("the user's notes\n");
            notes.close();
            ASSERT_TRUE(QFile::link(usersFile, history));
        }
        const QString named = c.holdLock ? lock : history;

        RepoWindow window(repo.root());
        window.resize(1200, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(waitForBoard(window));

        const QString notRecorded = "Kelvo could not add this action to its Undo history";
        const auto description = [&] {
            return repo.jj({"log", "--ignore-working-copy", "--no-graph", "-r", "@", "-T", "description"});
        };
        // Undo, a describe through the window's sheet, Undo: none waits for the history, and the
        // first that has something to record says why it could not, once. (An Undo with nothing
        // typed is one operation of jj's: it may have nothing to group.)
        const struct {
            const char* step;
            const char* expected;
        } steps[] = {{"undo", "one\n"}, {"describe", "three\n"}, {"undo", "one\n"}};
        int saidNotRecorded = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.step);
            QElapsedTimer acting;
            acting.start();
            if (QString(step.step) == "undo") {
                QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
            } else {
                QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
                QDialog* sheet = nullptr;
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return (sheet = window.modals()->dialog(RepoModals::Slot::describeCommit)) != nullptr; }, 10'000));
                auto* describe = qobject_cast<DescribeCommitSheet*>(sheet);
                ASSERT_TRUE(describe);
                describe->editor()->selectAll();
                QTest::keyClicks(describe->editor(), "three");
                QTest::mouseClick(describe->saveButton(), Qt::LeftButton);
            }
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !window.viewModel()->undoInFlight() && !window.viewModel()->isMutating()
                           && description() == step.expected;
                },
                // The lock is held for 300 s: a step that ends well before that did not wait for
                // its holder, only for the lock's limit and the command's own jj runs.
                150'000))
                << "still waits after " << acting.elapsed() << " ms";
            EXPECT_FALSE(window.viewModel()->undoError().has_value());
            EXPECT_FALSE(window.viewModel()->mutationError().has_value());
            QApplication::processEvents();
            const QString said = window.activity()->mainText();
            if (said.contains(notRecorded)) {
                ++saidNotRecorded;
                EXPECT_TRUE(said.contains(named)) << said.toStdString();
            }
        }
        EXPECT_EQ(saidNotRecorded, 1);
        if (c.holdLock) {
            holder.kill();
            holder.waitForFinished();
            EXPECT_FALSE(QFileInfo::exists(history));
        } else {
            EXPECT_TRUE(QFileInfo(history).isSymLink());
            QFile notes(usersFile);
            ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
            EXPECT_EQ(notes.readAll(), "the user's notes\n");
        }
    }
}

// A command of the window is read once, by the command itself: the watcher, woken by the
// command's operation while the command still runs, leaves the reading to it; a change from a
// terminal is still read at once.
TEST(RepoWindowOutside, AWindowsOwnCommandIsReadOnce)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.newChange({"main"}, "work");
    repo.createBookmark("work", "@");
    RepoWindow window(repo.root());
    window.resize(1200, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitForBoard(window));
    repo.describe("described outside", "work");
    ASSERT_TRUE(QTest::qWaitFor([&] { return holdsDescription(window, "described outside\n"); }, 20'000));
    QTest::qWait(300);

    JJRecorder recorder;
    const auto stateLogs = [&] {
        const std::vector<QStringList> runs = recorder.argumentLists();
        return std::count_if(runs.begin(), runs.end(), [](const QStringList& args) {
            return args.contains("log") && !args.filter("description(substring:").isEmpty();
        });
    };
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return holdsDescription(window, "work\n") && !window.viewModel()->undoInFlight(); }, 20'000));
    // Whatever the watcher would still read has come by now.
    QTest::qWait(500);
    EXPECT_EQ(stateLogs(), 1);
    EXPECT_FALSE(window.viewModel()->undoError().has_value());

    recorder.clear();
    repo.describe("again outside", "work");
    ASSERT_TRUE(QTest::qWaitFor([&] { return holdsDescription(window, "again outside\n"); }, 20'000));
    QTest::qWait(300);
    EXPECT_EQ(stateLogs(), 1);
}

// A vanished repository folder is said in the window until the folder comes back, not in a notice
// that passes; once back, the window reads it again.
TEST(RepoWindowOutside, AVanishedFolderIsSaidUntilItComesBack)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    RepoWindow window(repo.root());
    window.resize(1200, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    const QString away = repo.root() + "-away";
    ASSERT_TRUE(QDir().rename(repo.root(), away));
    const auto saysGone = [&] { return window.activity()->mainText().contains("no longer exists"); };
    const bool said = QTest::qWaitFor(saysGone, 30'000);
    const QString shown = window.activity()->mainText();
    QTest::qWait(ActivityStatusView::toastMilliseconds + 1000);
    const bool stayed = saysGone();
    ASSERT_TRUE(QDir().rename(away, repo.root()));
    ASSERT_TRUE(said) << shown.toStdString();
    EXPECT_EQ(shown, "The repository at " + repo.root() + " no longer exists: its folder was moved or removed.");
    EXPECT_TRUE(stayed) << window.activity()->mainText().toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return !saysGone(); }, 30'000));
    const RunResult committed = run("git", {"-C", repo.root(), "commit", "-q", "--allow-empty", "-m", "back again"});
    ASSERT_EQ(committed.exitCode, 0) << committed.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return workingCopyParentDescription(window) == "back again\n"; }, 30'000));
}

// A log as long as the split setting asks (here from one commit on) is printed, once the window's
// first read has kept its records, by two jj processes that print different commits: the one of the
// commits deep below the bookmarks, the other of the rest. The window follows a rewrite of a stack's
// root made from a terminal, and an operation restored that brings the old commits back (the read
// then prints the log again in two processes that share each record).
TEST(RepoWindowOutside, ALongLogSplitByCommitsFollowsARewriteAndARestore)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    QStringList roots;
    for (const QString name : {"a", "b", "c"}) {
        QString parent = "main";
        for (int i = 1; i <= 4; ++i) {
            parent = repo.newChange({parent}, name + QString::number(i));
            if (i == 1)
                roots << parent;
        }
        repo.createBookmark(name, "@");
    }
    repo.newChange({"main"});

    struct SplitSetting {
        std::optional<size_t> saved = JJClient::stateLogSplitFrom();
        ~SplitSetting() { JJClient::setStateLogSplitFrom(saved); }
    } restore;
    JJClient::setStateLogSplitFrom(1);
    RepoWindow window(repo.root());
    window.resize(1200, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    // The revsets of the state logs the window ran (they all search for the marker commits).
    JJRecorder recorder;
    const auto stateLogRevsets = [&] {
        QStringList revsets;
        for (const QStringList& args : recorder.argumentLists()) {
            if (args.contains("log") && !args.filter("description(substring:").isEmpty())
                revsets << args.value(args.indexOf("-r") + 1);
        }
        return revsets;
    };
    // The window's first read keeps its records; they are indexed just after it.
    QTest::qWait(500);
    const QString before = repo.operationId();

    repo.describe("a1 again", roots[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holdsDescription(window, "a1 again\n"); }, 20'000));
    EXPECT_FALSE(holdsDescription(window, "a1\n"));
    QStringList revsets = stateLogRevsets();
    EXPECT_EQ(revsets.filter(") ~ at_operation(").size(), 1) << revsets.join("\n").toStdString();
    EXPECT_EQ(revsets.filter(") & at_operation(").size(), 1);

    QTest::qWait(500);
    recorder.clear();
    repo.jj({"op", "restore", before});
    ASSERT_TRUE(QTest::qWaitFor([&] { return holdsDescription(window, "a1\n"); }, 20'000));
    EXPECT_FALSE(holdsDescription(window, "a1 again\n"));
    revsets = stateLogRevsets();
    // The old commits the restore brought back were placed by a short log of commit IDs, not by
    // printing the whole log again.
    EXPECT_EQ(revsets.filter(") ~ at_operation(").size(), 1) << revsets.join("\n").toStdString();
    EXPECT_EQ(revsets.filter(") & at_operation(").size(), 1);
    EXPECT_EQ(revsets.size(), 2) << revsets.join("\n").toStdString();
    const std::vector<QStringList> runs = recorder.argumentLists();
    const auto placements = std::count_if(runs.begin(), runs.end(), [](const QStringList& args) {
        return args.contains("log") && args.contains("--at-operation")
               && args.value(args.indexOf("-r") + 1).startsWith("commit_id(");
    });
    EXPECT_EQ(placements, 1);
}

// A refresh whose jj child is stopped (here `jj workspace list`, killed by SIGTERM as a loaded
// machine may do) reads again, so the outside change still reaches the board. A refresh that
// cannot read at all says so in the window until a later read comes through.
TEST(RepoWindowOutside, AStoppedRefreshReadsAgainAndSaysSoWhenItCannot)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    QTemporaryDir wrapper;
    const QString once = wrapper.filePath("stop-once");
    const QString always = wrapper.filePath("stop-always");
    QFile script(wrapper.filePath("jj"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\ncase \" $* \" in *\" workspace list \"*)\n"
                  "  if mv '" + once + "' '" + once + ".taken' 2>/dev/null || [ -e '" + always + "' ]; then kill -TERM $$; fi ;;\n"
                  "esac\nexec '" + realJJPath() + "' \"$@\"\n")
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const PathPrepend path(wrapper.path());
    const auto touch = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly);
    };

    RepoWindow window(repo.root());
    window.resize(1200, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    ASSERT_TRUE(touch(once));
    repo.describe("told once", "@");
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsDescription(window, "told once\n"); }, 20'000));
    EXPECT_TRUE(QFileInfo::exists(once + ".taken"));
    EXPECT_FALSE(window.viewModel()->errorMessage().has_value());

    ASSERT_TRUE(touch(always));
    repo.describe("told always", "@");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.viewModel()->errorMessage().has_value(); }, 20'000));
    EXPECT_FALSE(holdsDescription(window, "told always\n"));
    QApplication::processEvents();
    const QString said = window.activity()->mainText();
    EXPECT_TRUE(said.contains("could not be brought up to date")) << said.toStdString();
    EXPECT_TRUE(said.contains("killed by signal 15")) << said.toStdString();

    ASSERT_TRUE(QFile::remove(always));
    repo.describe("told again", "@");
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsDescription(window, "told again\n"); }, 20'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.viewModel()->errorMessage().has_value(); }, 5'000));
}
