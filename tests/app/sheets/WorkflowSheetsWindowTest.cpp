// The repository window opens its workflow sheets from its menus and toolbar, in its modal
// layer, and takes them away again when they close.
#include "app/window/RepoWindow.h"

#include "app/sheets/FeatureInsertionSheet.h"
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatus.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/RepoCommandsModel.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor(
        [&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000);
}

} // namespace

TEST(WorkflowSheetsWindow, WorkflowSheetsOpenFromTheToolbarAndTheMenus)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});

    RepoWindow window(repo.root());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitForBoard(window));
    RepoViewModel* vm = window.viewModel();

    for (QAction* action : {window.toolbarAction(ToolbarItem::rebaseLocalStacks),
                            window.menuAction(RepoMenuItem::rebaseLocalStacks)}) {
        ASSERT_TRUE(action);
        action->trigger();
        auto* sheet = qobject_cast<LocalStackUpdateSheet*>(window.modals()->dialog(RepoModals::Slot::localStackUpdate));
        ASSERT_TRUE(sheet) << action->text().toStdString();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, 60'000));
        EXPECT_EQ(sheet->selected(), std::set<QString>{"feat"});
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(vm->isSheetShown(RepoViewModel::Sheet::localStackUpdate));
        EXPECT_FALSE(window.modals()->dialog(RepoModals::Slot::localStackUpdate));
    }

    // "Move to Feature…" opens the routing sheet on its form; Escape closes it.
    window.menuAction(RepoMenuItem::moveToFeature)->trigger();
    auto* routing = qobject_cast<FeatureInsertionSheet*>(window.modals()->dialog(RepoModals::Slot::featureInsertion));
    ASSERT_TRUE(routing);
    EXPECT_TRUE(routing->isVisible());
    EXPECT_EQ(routing->windowModality(), Qt::WindowModal);
    EXPECT_EQ(routing->phase(), routing::Phase::form);
    QTest::keyClick(routing, Qt::Key_Escape);
    EXPECT_FALSE(vm->isSheetShown(RepoViewModel::Sheet::featureInsertion));
    EXPECT_FALSE(window.modals()->dialog(RepoModals::Slot::featureInsertion));
}

// A preview that expired before it ran: the sheet shows the refusal alone, offers "Preview Again"
// instead of the same run, and the fresh preview runs. The "older base" notice shows while a stack
// on the board that the sheet would move is behind trunk, and not once every such stack was
// rebased: a colleague's pinned stack on the old trunk, which the sheet leaves in place, does not
// keep it up.
TEST(WorkflowSheetsWindow, AnExpiredLocalStackPreviewIsPlannedAgainAndTheOlderBaseNoticeFollowsTheBoard)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    repo.commit("their work", {{"t.txt", "t\n"}});
    repo.jj({"metaedit", "--author", "Colleague <colleague@example.com>", "-r", "@-"});
    repo.createBookmark("theirs");
    const QString theirs = repo.commitId("theirs");
    repo.newChange({"main"});
    repo.commit("trunk moves", {{"c.txt", "c\n"}});
    repo.setBookmark("main", "@-");
    repo.push("main");
    repo.newChange({"main"});
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(repo.root()).set(pinned, "feat");
    BookmarkSettingsStore(repo.root()).set(pinned, "theirs");

    RepoWindow window(repo.root());
    window.resize(1300, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitForBoard(window));
    RepoViewModel* vm = window.viewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.activity()->line().text == ActivityTexts::olderBase; }, 10'000))
        << window.activity()->line().text.toStdString();

    window.toolbarAction(ToolbarItem::rebaseLocalStacks)->trigger();
    auto* sheet = qobject_cast<LocalStackUpdateSheet*>(window.modals()->dialog(RepoModals::Slot::localStackUpdate));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, 60'000));
    ASSERT_TRUE(sheet->executeButton()->isVisible());
    // The repository moves on outside the window: the preview has expired.
    repo.describe("feature work, reworded", "feat");
    sheet->executeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->mutationError().has_value() && !vm->isMutating(); }, 60'000));
    QApplication::processEvents();
    auto* refusal = sheet->findChild<QWidget*>("errorBlock");
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_FALSE(sheet->region() && sheet->region()->isVisible()) << "no preview beside the refusal";
    EXPECT_FALSE(sheet->executeButton()->isVisible());
    EXPECT_TRUE(sheet->previewAgainButton()->isVisible());
    EXPECT_TRUE(sheet->previewAgainButton()->isEnabled());
    EXPECT_TRUE(sheet->changeSelectionButton()->isVisible());
    kelvo::test::saveScreenshot(sheet, "local-stacks-expired-preview");

    sheet->previewAgainButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, 60'000));
    EXPECT_FALSE(sheet->findChild<QWidget*>("errorBlock"));
    EXPECT_FALSE(sheet->previewAgainButton()->isVisible());
    ASSERT_TRUE(sheet->executeButton()->isVisible());
    ASSERT_TRUE(sheet->executeButton()->isEnabled());
    sheet->executeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return repo.log("feat-", "description.first_line()") == QStringList{"trunk moves"}; }, 60'000))
        << repo.jj({"log"}).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isMutating(); }, 60'000));
    // Once the run's notice has gone, the area is quiet: no prompt comes back for their stack.
    window.activity()->setToastDuration(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.activity()->line().kind == ActivityLine::Kind::idle; }, 10'000))
        << window.activity()->line().text.toStdString();
    EXPECT_EQ(repo.commitId("theirs"), theirs) << "their work stays where it is";
    EXPECT_TRUE(vm->repoState()->behindTrunkCommitIDs.contains(theirs));
}

// A fresh clone holds no local work: whatever of the remote is behind trunk (a colleague's branch
// the clone tracks, a working copy jj put on the root because the remote's HEAD names no branch)
// is no stack of the user's, and the "older base" notice stays off until such a stack is on the
// board.
TEST(WorkflowSheetsWindow, AFreshCloneShowsTheOlderBaseNoticeOnlyForAStackOnTheBoard)
{
    TestRepo upstream(TestRepo::Remote::Origin);
    upstream.commit("base", {{"a.txt", "a\n"}});
    upstream.createBookmark("main");
    upstream.push("main");
    upstream.commit("their work", {{"t.txt", "t\n"}});
    upstream.createBookmark("theirs");
    upstream.push("theirs");
    upstream.newChange({"main"});
    upstream.commit("trunk moves", {{"c.txt", "c\n"}});
    upstream.setBookmark("main", "@-");
    upstream.push("main");

    const struct {
        const char* name;
        const char* remoteHead;
        bool pinTheirs;
        bool notice;
    } cases[] = {
        {"every remote branch tracked", "refs/heads/main", false, false},
        {"the remote's HEAD names no branch", "refs/heads/nothing", false, false},
        {"their branch pinned on the board", "refs/heads/main", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const RunResult head = run("git", {"-C", upstream.remotePath(), "symbolic-ref", "HEAD", c.remoteHead});
        ASSERT_EQ(head.exitCode, 0) << head.err.toStdString();
        const QString clone = upstream.scratchDir() + QStringLiteral("/clone%1").arg(n++);
        const RunResult cloned = run("jj", {"git", "clone", "--colocate", upstream.remotePath(), clone, "--config",
                                            "remotes.origin.auto-track-bookmarks=\"*\""});
        ASSERT_EQ(cloned.exitCode, 0) << cloned.err.toStdString();
        if (c.pinTheirs) {
            BookmarkSettings pinned;
            pinned.pinned = true;
            BookmarkSettingsStore(clone).set(pinned, "theirs");
        }

        RepoWindow window(clone);
        window.resize(1300, 800);
        window.show();
        ASSERT_TRUE(waitForBoard(window)) << c.name;
        // The state knows their work is behind trunk; the notice follows the board.
        ASSERT_FALSE(window.viewModel()->repoState()->behindTrunkCommitIDs.empty()) << c.name;
        const bool shown = QTest::qWaitFor(
            [&] { return window.activity()->line().text == ActivityTexts::olderBase; }, c.notice ? 10'000 : 1'000);
        EXPECT_EQ(shown, c.notice) << c.name << ": " << window.activity()->line().text.toStdString();
    }
}
