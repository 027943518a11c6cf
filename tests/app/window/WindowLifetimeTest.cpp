// Repository windows against the real jj while their work is in flight: the local stack sheet
// opened and closed before fetches and a diff, an expired preview cancelled and opened again,
// closing a window while its commands run or while the read started before it runs, a revset
// search typed just before closing, and many windows opened and closed with reads, a fetch and a
// journaled command in flight. The sanitizer build (`make test-asan`) runs these to find what
// outlives its owner.
#include "app/window/RepoWindow.h"

#include "app/board/ColumnSelectionChrome.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/diff/DiffColumn.h"
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/BackgroundJoiner.h"
#include "app/viewmodel/EarlyLoads.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/viewmodel/WindowSession.h"
#include "app/window/BoardView.h"

#include "support/JJRecorder.h"
#include "support/QtPrinters.h"
#include "support/TestRepo.h"
#include "tests/app/diff/WebDiffPageSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>


using namespace kelvo;
using namespace kelvo::test;

namespace {

// Trunk (main, pushed to a bare remote) with a bookmarked stack "feat" started from it, a bookmark
// "parked" that no workspace includes (so the hidden column shows), and unrecorded work in the
// working copy (so its column has a diff).
struct TrunkRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    TrunkRepo()
    {
        repo.commit("base", {{"a.txt", "one\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("feature work", {{"f.txt", "f\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"}, "parked idea");
        repo.writeFile("p.txt", "p\n");
        repo.createBookmark("parked", "@");
        repo.newChange({"main"});
        repo.writeFile("wip.txt", "unrecorded\n");
    }

    // Moves main on in the local repository and on the remote: "feat" falls behind trunk.
    void moveTrunkHere(const QString& file)
    {
        repo.newChange({"main"}, "trunk moves: " + file);
        repo.writeFile(file, "t\n");
        repo.setBookmark("main", "@");
        repo.push("main");
        repo.newChange({"main"});
    }

    // Someone else pushes a commit onto main of the bare remote; returns the new commit's ID.
    QString advanceRemoteTrunk(const QString& file)
    {
        const QString clone = repo.scratchDir() + "/pusher";
        const auto git = [&](const QStringList& args) {
            const RunResult r = kelvo::test::run("git", QStringList{"-C", clone, "-c", "user.name=Other",
                                                                    "-c", "user.email=other@example.com"} +
                                                            args);
            if (r.exitCode != 0)
                throw JJCommandFailed(("git " + args.join(' ') + ": " + r.err).toStdString());
            return r.out.trimmed();
        };
        if (!QFileInfo::exists(clone)) {
            const RunResult r =
                kelvo::test::run("git", {"clone", "--quiet", "--branch", "main", repo.remotePath(), clone});
            if (r.exitCode != 0)
                throw JJCommandFailed(("git clone: " + r.err).toStdString());
        }
        QFile out(clone + "/" + file);
        if (!out.open(QIODevice::WriteOnly) || out.write("remote\n") != 7)
            throw JJCommandFailed("cannot write in the pushing clone");
        out.close();
        git({"add", file});
        git({"commit", "--quiet", "-m", "remote " + file});
        git({"push", "--quiet", "origin", "HEAD:main"});
        return git({"rev-parse", "HEAD"});
    }
};

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor(
        [&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000);
}

RepoWindow* openWindow(const QString& root)
{
    auto* window = new RepoWindow(root);
    window->resize(1500, 800);
    window->show();
    QApplication::setActiveWindow(window);
    return window;
}

LocalStackUpdateSheet* localStackSheet(RepoWindow& window)
{
    return qobject_cast<LocalStackUpdateSheet*>(window.modals()->dialog(RepoModals::Slot::localStackUpdate));
}

// Opens the local stack sheet with its key and waits until its first plan is shown.
LocalStackUpdateSheet* openLocalStackSheet(RepoWindow& window)
{
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    LocalStackUpdateSheet* sheet = localStackSheet(window);
    if (!sheet ||
        !QTest::qWaitFor([&] { return !sheet->planning() && !window.viewModel()->isMutating(); }, 60'000))
        return nullptr;
    return sheet;
}

// Fetches with the window's key and waits until the fetch has ended and trunk is `trunk`.
bool fetchUntilTrunkIs(RepoWindow& window, const QString& trunk)
{
    RepoViewModel* vm = window.viewModel();
    // A sheet that closed leaves no window active offscreen; a window manager gives it back.
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    return QTest::qWaitFor(
        [&] { return !vm->fetchInFlight() && vm->trunkCommitID() == std::optional<QString>(trunk); }, 60'000);
}

} // namespace

TEST(WindowLifetime, LocalStackSheetClosedThenFetchesAndTheWorkingCopyDiff)
{
    TrunkRepo fixture;
    std::unique_ptr<RepoWindow> window(openWindow(fixture.repo.root()));
    ASSERT_TRUE(waitForBoard(*window));
    RepoViewModel* vm = window->viewModel();

    LocalStackUpdateSheet* sheet = openLocalStackSheet(*window);
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_FALSE(localStackSheet(*window));

    ASSERT_TRUE(fetchUntilTrunkIs(*window, fixture.advanceRemoteTrunk("t1.txt")));

    // "Show Diff" of the working copy's column.
    QWidget* workingCopy = window->board()->column("wcstack:default");
    ASSERT_TRUE(workingCopy);
    auto* showDiff = workingCopy->findChild<ColumnDiffButton*>();
    ASSERT_TRUE(showDiff);
    QTest::mouseClick(showDiff, Qt::LeftButton);
    ASSERT_TRUE(window->selection()->isDiffVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* diff = window->findChild<DiffColumn*>();
            return diff && !vm->isDiffLoading() && vm->diffText() && vm->diffText()->contains("wip.txt");
        },
        60'000));

    // The fetch's refresh rebuilds the board with the diff column beside it.
    const QString second = fixture.advanceRemoteTrunk("t2.txt");
    ASSERT_TRUE(fetchUntilTrunkIs(*window, second));
    QTest::qWait(300);
    EXPECT_FALSE(vm->fetchError()) << vm->fetchError()->toStdString();
    EXPECT_TRUE(window->selection()->isDiffVisible());
    EXPECT_TRUE(window->findChild<DiffColumn*>());
    EXPECT_EQ(fixture.repo.commitId("main@origin"), second);
}

// The sheet's disclosure groups answer accessibility questions for their own headers; the web
// engine's objects asked about when the page takes the keyboard are not theirs to answer.
TEST(WindowLifetime, LocalStackSheetClosedThenTheWorkingCopyDiffPageTakesTheKeyboard)
{
    TrunkRepo fixture;
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({fixture.repo.root(), true})));
    window->resize(1500, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(waitForBoard(*window));
    RepoViewModel* vm = window->viewModel();

    LocalStackUpdateSheet* sheet = openLocalStackSheet(*window);
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_FALSE(localStackSheet(*window));
    QApplication::setActiveWindow(window.get());

    QWidget* workingCopy = window->board()->column("wcstack:default");
    ASSERT_TRUE(workingCopy);
    auto* showDiff = workingCopy->findChild<ColumnDiffButton*>();
    ASSERT_TRUE(showDiff);
    QTest::mouseClick(showDiff, Qt::LeftButton);
    DiffColumn* diff = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            diff = window->findChild<DiffColumn*>();
            return diff && diff->webView() && !vm->isDiffLoading() && vm->diffText() &&
                   vm->diffText()->contains("wip.txt");
        },
        60'000));
    WebDiffView* page = webDiffView(diff->webView());
    ASSERT_TRUE(waitForPage(page));
    ASSERT_TRUE(waitForRows(page));

    // A click into the page, then the keyboard given to it outright.
    QWidget* surface = page->focusProxy() ? page->focusProxy() : page;
    QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
    page->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->isAncestorOf(QApplication::focusWidget()) ||
                                             QApplication::focusWidget() == page; }, 5000));
    QTest::qWait(300);

    // Still alive: a key goes to the page and the window stays up.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(page->isPageReady());
}

TEST(WindowLifetime, ExpiredPreviewPlannedAgainCancelledAndOpenedAgain)
{
    TrunkRepo fixture;
    fixture.moveTrunkHere("t.txt");
    std::unique_ptr<RepoWindow> window(openWindow(fixture.repo.root()));
    ASSERT_TRUE(waitForBoard(*window));
    RepoViewModel* vm = window->viewModel();

    LocalStackUpdateSheet* sheet = openLocalStackSheet(*window);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(vm->journaledResults().localStackUpdatePlan);
    const QString featBefore = fixture.repo.commitId("feat");

    // The repository changes outside Kelvo after the preview: the run does not go ahead, nothing
    // moves, and the sheet shows the plan made again for the user to look at first.
    fixture.repo.describe("described outside", "feat");
    const QString featDescribed = fixture.repo.commitId("feat");
    ASSERT_NE(featDescribed, featBefore);
    sheet->executeButton()->click();
    const auto note = [&] { return sheet->findChild<QLabel*>("replannedNote"); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !vm->isMutating() && !sheet->planning() && note() && note()->isVisible(); }, 60'000))
        << vm->mutationError().value_or("").toStdString();
    EXPECT_EQ(fixture.repo.commitId("feat"), featDescribed);

    sheet->closeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !localStackSheet(*window); }, 5000));
    QApplication::setActiveWindow(window.get());

    LocalStackUpdateSheet* again = openLocalStackSheet(*window);
    ASSERT_TRUE(again);
    ASSERT_TRUE(vm->journaledResults().localStackUpdatePlan);
    QTest::qWait(200);
    QTest::keyClick(again, Qt::Key_Escape);
    EXPECT_FALSE(localStackSheet(*window));
}

TEST(WindowLifetime, ClosingAWindowLeavesItsRunningCommandToTheBackgroundAndDropsTheQueuedOne)
{
    TrunkRepo fixture;
    JJRecorder slowJJ;
    RepoWindow* window = openWindow(fixture.repo.root());
    ASSERT_TRUE(waitForBoard(*window));
    const QString feat = fixture.repo.changeId("feat");
    const QString parked = fixture.repo.changeId("parked");

    const auto featDescription = [&] {
        return fixture.repo.jj({"--ignore-working-copy", "log", "--no-graph", "-r", "feat", "-T", "description.first_line()"})
            .trimmed();
    };
    const QString before = featDescription();
    // Long enough that the describe is still held when closing has returned, however loaded the machine.
    slowJJ.delay("describe", 10'000);
    window->viewModel()->send(RepoCommand::DescribeCommit{feat, "described while closing"});
    window->viewModel()->send(RepoCommand::DescribeCommit{parked, "queued behind it"});
    const auto describing = [&] {
        for (const QStringList& args : slowJJ.argumentLists())
            if (args.contains("describe"))
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(describing, 30'000));

    delete window;
    // jj has not run the describe yet: closing came back without waiting for it.
    EXPECT_EQ(featDescription(), before) << "closing waited for the running command";
    EXPECT_GT(BackgroundJoiner::shared().pending(), 0);

    // The running command ends in the background; the queued one never reaches jj.
    BackgroundJoiner::shared().joinAll();
    EXPECT_EQ(BackgroundJoiner::shared().pending(), 0);
    EXPECT_EQ(fixture.repo.log("feat", "description.first_line()"), QStringList{"described while closing"});
    EXPECT_EQ(fixture.repo.log("parked", "description.first_line()"), QStringList{"parked idea"});
}

TEST(WindowLifetime, AWindowClosedWhileTheReadStartedBeforeItRuns)
{
    TrunkRepo fixture;
    JJRecorder slowJJ;
    // The first read waits for jj's version check, long enough that it still waits when closing
    // has returned, however loaded the machine.
    slowJJ.delay("version", 10'000);
    EarlyLoads::start(fixture.repo.root());
    RepoWindow* window = openWindow(fixture.repo.root());
    ASSERT_FALSE(EarlyLoads::take(fixture.repo.root())) << "the window took the early read";
    const std::weak_ptr<WindowSession> session = window->viewModel()->windowSession();
    ASSERT_TRUE(window->viewModel()->isLoading());

    QElapsedTimer closing;
    closing.start();
    delete window;
    // Not a speed measure: far below the version check's hold, which a closing that waited would take.
    EXPECT_LT(closing.elapsed(), 8'000) << "closing waited for the early read";
    BackgroundJoiner::shared().joinAll();
    EXPECT_EQ(BackgroundJoiner::shared().pending(), 0);
    EXPECT_TRUE(session.expired());
}

TEST(WindowLifetime, ARevsetSearchTypedJustBeforeClosingDiesWithItsWindow)
{
    TrunkRepo fixture;
    RepoWindow* window = openWindow(fixture.repo.root());
    ASSERT_TRUE(waitForBoard(*window));
    auto* hidden = window->findChild<HiddenBookmarksColumn*>();
    ASSERT_TRUE(hidden);

    // A search answers through the window's own reads: parked and what lies below it, not feat.
    const auto listed = [&] {
        QStringList names;
        for (const Bookmark& bookmark : hidden->filtered())
            names.append(bookmark.name);
        return names;
    };
    QTest::keyClicks(hidden->searchField(), "::parked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed().contains("parked"); }, 30'000));
    EXPECT_FALSE(listed().contains("feat")) << listed().join(',').toStdString();

    // A search started just before closing belongs to the window: closing does not wait for it,
    // and it never runs against the closed window's session. (Qt paints with the global pool, so
    // the search must never have gone there.)
    hidden->searchField()->clear();
    QTest::keyClicks(hidden->searchField(), "::feat");
    QTest::qWait(HiddenBookmarksColumn::revsetDelayMs + 50);
    QElapsedTimer closing;
    closing.start();
    delete window;
    // A cap for a loaded machine, not a speed measure: closing must not hang on the search.
    EXPECT_LT(closing.elapsed(), 30'000);
    BackgroundJoiner::shared().joinAll();
    EXPECT_EQ(BackgroundJoiner::shared().pending(), 0);
}

TEST(WindowLifetime, WindowsOpenedAndClosedWithWorkInFlight)
{
    TrunkRepo fixture;
    fixture.moveTrunkHere("t.txt");
    JJRecorder slowJJ;
    std::vector<std::weak_ptr<WindowSession>> sessions;

    // Each round opens a window, starts what a user starts, and closes the window mid-way.
    for (int round = 0; round < 3; ++round) {
        slowJJ.delay("fetch", 0);
        RepoWindow* window = openWindow(fixture.repo.root());
        ASSERT_TRUE(waitForBoard(*window)) << round;
        RepoViewModel* vm = window->viewModel();
        sessions.push_back(vm->windowSession());

        // Sheets open: the local stack sheet with its plan (rounds 0 and 2), the operation log
        // (round 1), and a revset search in the hidden column.
        LocalStackUpdateSheet* sheet = nullptr;
        if (round != 1) {
            sheet = openLocalStackSheet(*window);
            ASSERT_TRUE(sheet) << round;
        } else {
            QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier);
            EXPECT_TRUE(window->modals()->dialog(RepoModals::Slot::operationLog));
        }
        if (auto* hidden = window->findChild<HiddenBookmarksColumn*>())
            QTest::keyClicks(hidden->searchField(), "::main");

        // In the last round the journaled rebase runs first; then reads and a fetch that takes its
        // time, the fetch queued behind the rebase.
        if (round == 2)
            sheet->executeButton()->click();
        fixture.advanceRemoteTrunk(QString("r%1.txt").arg(round));
        // Held far longer than closing may take on a loaded machine.
        slowJJ.delay("fetch", 10'000);
        vm->fetch();
        vm->loadRecentOps();
        vm->loadDiff(QStringList{fixture.repo.changeId("feat")});
        QTest::qWait(round * 150);

        QElapsedTimer closing;
        closing.start();
        delete window;
        // Not a speed measure: far below the fetch's hold, which a closing that waited would take.
        EXPECT_LT(closing.elapsed(), 8'000) << round;
    }

    BackgroundJoiner::shared().joinAll();
    EXPECT_EQ(BackgroundJoiner::shared().pending(), 0);
    // Every window's session went once its work had ended, and what ran to its end left the
    // repository whole.
    for (const std::weak_ptr<WindowSession>& session : sessions)
        EXPECT_TRUE(session.expired());
    EXPECT_EQ(fixture.repo.tryJJ({"status"}).exitCode, 0);
    EXPECT_EQ(fixture.repo.log("conflicts()", "change_id"), QStringList{});
}
