// The repository window opens its workflow sheets from its menus and toolbar, in its modal
// layer, and takes them away again when they close.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRowDelegate.h"
#include "app/board/ColumnRowsModel.h"
#include "app/sheets/FeatureInsertionSheet.h"
#include "app/sheets/LocalStackUpdateModel.h"
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatus.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"
#include "app/window/RepoCommandsModel.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "SheetShots.h"
#include "support/DarkPalette.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QListView>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

bool waitForBoard(const RepoWindow& window)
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

// A preview that expired before it ran: the sheet plans the selection again at once and shows the
// new plan with what changed, not the same run, and the fresh plan runs when pressed. The "older base" notice shows while a stack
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
    // The same selection is planned again at once: the new plan shows, saying what changed, with
    // no refusal beside it; it runs only when pressed again.
    const auto note = [&] { return sheet->findChild<QLabel*>("replannedNote"); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return note() && note()->isVisible() && !sheet->planning() && !vm->isMutating(); },
                                60'000))
        << vm->mutationError().value_or("").toStdString();
    EXPECT_TRUE(note()->text().startsWith("Planned again: the repository changed after your preview")) << note()->text().toStdString();
    EXPECT_FALSE(sheet->findChild<QWidget*>("errorBlock"));
    EXPECT_TRUE(sheet->region() && sheet->region()->isVisible());
    EXPECT_FALSE(sheet->previewAgainButton()->isVisible());
    EXPECT_TRUE(sheet->changeSelectionButton()->isVisible());
    kelvo::test::saveScreenshot(sheet, "local-stacks-expired-preview");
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

// A fresh clone: a colleague's branch the clone tracks is behind trunk, but it is not the user's, and
// Rebase Local Stacks leaves it where it is, on the board or not: the "older base" notice stays off.
// A working copy jj put on the root (the remote's HEAD names no branch) is the user's own, but it
// shares no history with trunk: it has no older base, the sheet does not offer it, and the notice
// stays off.
TEST(WorkflowSheetsWindow, AFreshCloneShowsTheOlderBaseNoticeOnlyForWorkTheSheetWouldMove)
{
    TestRepo upstream(TestRepo::Remote::Origin);
    upstream.commit("base", {{"a.txt", "a\n"}});
    upstream.createBookmark("main");
    upstream.push("main");
    upstream.commit("their work", {{"t.txt", "t\n"}});
    upstream.jj({"metaedit", "--author", "Colleague <colleague@example.com>", "-r", "@-"});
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
        {"their branch pinned on the board", "refs/heads/main", true, false},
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
        // The state knows their work is behind trunk; the notice follows what the sheet would move.
        ASSERT_FALSE(window.viewModel()->repoState()->behindTrunkCommitIDs.empty()) << c.name;
        const bool shown = QTest::qWaitFor(
            [&] { return window.activity()->line().text == ActivityTexts::olderBase; }, c.notice ? 10'000 : 1'000);
        EXPECT_EQ(shown, c.notice) << c.name << ": " << window.activity()->line().text.toStdString();
    }
}

// "Local stacks have an older base" is raised for exactly what Rebase Local Stacks, opened from the
// toolbar, would move off the old trunk, shown as a column or not: the user's hidden bookmark, the
// working copy's own unnamed stack, a workspace on a bookmark's middle commit. A working-copy column
// that the rebase takes along offers it with its own button. Where the sheet would move nothing (the
// user's work on the current trunk, a colleague's on the old one), the prompt stays off.
TEST(WorkflowSheetsWindow, TheOlderBasePromptIsAboutWhatRebaseLocalStacksWouldMove)
{
    struct Case {
        const char* name;
        std::function<void(const TestRepo&, const QString& oldTrunk)> shape;
        bool prompt;
        // The workspace whose column offers the rebase; none: the toolbar opens the sheet.
        QString buttonOn;
    };
    const Case cases[] = {
        {"the user's hidden bookmark",
         [](const TestRepo& repo, const QString& oldTrunk) {
             repo.newChange({oldTrunk});
             repo.commit("hidden work", {{"h.txt", "h\n"}});
             repo.createBookmark("hid");
             repo.newChange({"main"});
         },
         true, {}},
        {"the working copy's own unnamed stack",
         [](const TestRepo& repo, const QString& oldTrunk) {
             repo.newChange({oldTrunk});
             repo.commit("unnamed work", {{"u.txt", "u\n"}});
         },
         true, "default"},
        {"a workspace on a bookmark's middle commit",
         [](const TestRepo& repo, const QString& oldTrunk) {
             repo.newChange({oldTrunk});
             repo.commit("f1", {{"f1.txt", "1\n"}});
             const QString middle = repo.commit("f2", {{"f2.txt", "2\n"}});
             repo.commit("f3", {{"f3.txt", "3\n"}});
             repo.createBookmark("feat");
             repo.addWorkspace("side", middle);
             repo.newChange({"main"});
         },
         true, "side"},
        {"the user's work on the current trunk, a colleague's on the old one",
         [](const TestRepo& repo, const QString& oldTrunk) {
             repo.commit("fresh work", {{"f.txt", "f\n"}});
             repo.createBookmark("fresh");
             repo.newChange({oldTrunk});
             repo.commit("their work", {{"t.txt", "t\n"}});
             repo.jj({"metaedit", "--author", "Colleague <colleague@example.com>", "-r", "@-"});
             repo.createBookmark("theirs");
             repo.newChange({"main"});
         },
         false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo repo(TestRepo::Remote::Origin);
        const QString oldTrunk = repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("trunk moves", {{"c.txt", "c\n"}});
        repo.setBookmark("main");
        repo.push("main");
        c.shape(repo, oldTrunk);

        std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root()})));
        window->resize(1300, 800);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(waitForBoard(*window));
        RepoViewModel* vm = window->viewModel();
        const bool prompted = QTest::qWaitFor(
            [&] { return window->activity()->line().text == ActivityTexts::olderBase; }, c.prompt ? 10'000 : 1'000);
        EXPECT_EQ(prompted, c.prompt) << window->activity()->line().text.toStdString();

        if (!c.buttonOn.isEmpty()) {
            auto* column = qobject_cast<BookmarkColumn*>(window->board()->column("wcstack:" + c.buttonOn));
            if (!column) {
                ADD_FAILURE() << "no column for " << c.buttonOn.toStdString();
                continue;
            }
            EXPECT_TRUE(column->inputs().isBehindTrunk);
            QListView* list = column->commitList();
            const auto* model = static_cast<const ColumnRowsModel*>(list->model());
            auto* delegate = qobject_cast<ColumnRowDelegate*>(list->itemDelegate());
            std::optional<QPoint> button;
            for (int row = 0; row < model->rowCount() && !button; ++row) {
                if (model->row(row)->kind != ColumnRow::Kind::baseDivider)
                    continue;
                const QRect rect = list->visualRect(model->index(row));
                for (int x = rect.left(); x <= rect.right() && !button; ++x)
                    if (delegate->hitTest(*model->row(row), rect, QPoint(x, rect.center().y()), list->font()).kind
                        == ColumnRowDelegate::HitKind::rebase)
                        button = QPoint(x, rect.center().y());
            }
            if (!button) {
                ADD_FAILURE() << "no rebase button on " << c.buttonOn.toStdString() << "'s column";
                continue;
            }
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *button);
        } else {
            window->toolbarAction(ToolbarItem::rebaseLocalStacks)->trigger();
        }
        auto* sheet = qobject_cast<LocalStackUpdateSheet*>(window->modals()->dialog(RepoModals::Slot::localStackUpdate));
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, 60'000));
        EXPECT_FALSE(vm->mutationError()) << vm->mutationError().value_or(QString()).toStdString();
        const auto& plan = vm->journaledResults().localStackUpdatePlan;
        ASSERT_TRUE(plan);
        // The sheet's count and the prompt agree: it moves a stack exactly when the prompt is up.
        EXPECT_EQ(plan->hasChanges(), c.prompt) << localstack::planHeading(*plan).toStdString();
        QTest::keyClick(sheet, Qt::Key_Escape);
    }
}

// A colleague's bookmark stands on the old trunk, and something of the user's stands on it: the
// working copy, an own bookmark, a second workspace. Rebase Local Stacks cannot move that without
// rewriting the colleague's commit, so it does not offer it: the working copy's column carries no
// rebase button, the sheet plans and runs the user's own stack that can move, and says of the rest
// why it stays and when to rebase it. Once the movable stack is on trunk, the older-base prompt goes.
TEST(WorkflowSheetsWindow, StacksOnAColleaguesWorkStayInPlaceAndTheSheetSaysWhy)
{
    struct Case {
        const char* name;
        std::function<void(const TestRepo&)> shape;
        // The column of the user's work on the colleague's bookmark, if it has one of its own.
        QString column;
        QString line;
        // What stays where it was: a revision of the default workspace.
        QString kept;
    };
    const QString rest = QString::fromUtf8(
        " stays in place: it stands on olga, another author\u2019s work. Rebase it once olga stands on trunk.");
    const Case cases[] = {
        {"the working copy on the colleague's bookmark",
         [](const TestRepo& repo) { repo.newChange({"olga"}); },
         "wcstack:default", "The working copy of default" + rest, "@"},
        {"an own bookmark on the colleague's bookmark",
         [](const TestRepo& repo) {
             repo.newChange({"olga"});
             repo.commit("my work on theirs", {{"m.txt", "m\n"}});
             repo.createBookmark("feat");
             repo.newChange({"main"});
         },
         {}, "feat" + rest, "feat"},
        {"a second workspace on the colleague's bookmark",
         [](const TestRepo& repo) {
             repo.addWorkspace("side", "olga");
             repo.newChange({"main"});
         },
         "wcstack:side", "The working copy of side" + rest, "side@"},
        {"an own unnamed commit on the colleague's bookmark",
         [](const TestRepo& repo) {
             repo.newChange({"olga"});
             repo.commit("my loose work", {{"l.txt", "l\n"}});
             repo.newChange({"main"});
         },
         {}, "my loose work" + rest, "olga+"},
    };
    bool shot = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo repo(TestRepo::Remote::Origin);
        const QString oldTrunk = repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("trunk moves", {{"c.txt", "c\n"}});
        repo.setBookmark("main");
        repo.push("main");
        repo.newChange({oldTrunk});
        repo.commit("solo work", {{"s.txt", "s\n"}});
        repo.createBookmark("solo");
        repo.newChange({oldTrunk});
        repo.commit("colleague work", {{"o.txt", "o\n"}});
        repo.jj({"metaedit", "--author", "Olga <olga@example.com>", "-r", "@-"});
        repo.createBookmark("olga");
        c.shape(repo);
        const QString olga = repo.commitId("olga");
        const QString kept = repo.commitId(c.kept);
        const QString trunk = repo.commitId("main");

        std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root()})));
        window->resize(1300, 800);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(waitForBoard(*window));
        RepoViewModel* vm = window->viewModel();
        // The prompt is up for solo, which the sheet moves.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->activity()->line().text == ActivityTexts::olderBase; }, 10'000))
            << window->activity()->line().text.toStdString();
        if (!c.column.isEmpty()) {
            auto* column = qobject_cast<BookmarkColumn*>(window->board()->column(c.column));
            EXPECT_TRUE(column) << c.column.toStdString();
            if (column) {
                EXPECT_FALSE(column->inputs().isBehindTrunk) << "no rebase button on a stack the sheet would not move";
            }
        }

        window->toolbarAction(ToolbarItem::rebaseLocalStacks)->trigger();
        QPointer<LocalStackUpdateSheet> sheet =
            qobject_cast<LocalStackUpdateSheet*>(window->modals()->dialog(RepoModals::Slot::localStackUpdate));
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, 60'000));
        if (vm->mutationError()) {
            ADD_FAILURE() << vm->mutationError()->toStdString();
            continue;
        }
        EXPECT_FALSE(sheet->findChild<QWidget*>("errorBlock"));
        auto* heading = sheet->findChild<QLabel*>("planHeading");
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->text(), "1 Stack ready to rebase");
        EXPECT_EQ(sheet->executeButton()->text(), "Rebase 1 Stack");
        QStringList lines;
        for (const QLabel* line : sheet->findChildren<QLabel*>("heldBackLine"))
            if (line->isVisible())
                lines << line->text();
        EXPECT_EQ(lines, QStringList{c.line});
        if (!shot) {
            shot = true;
            const QPalette light = sheet->palette();
            for (const bool dark : {false, true}) {
                sheet->setPalette(dark ? darkPalette() : light);
                QApplication::processEvents();
                SCOPED_TRACE(dark ? "dark" : "light");
                expectWhollyShown(sheet, heading);
                expectWhollyShown(sheet, sheet->findChild<QWidget*>("heldBack"));
                expectWhollyShown(sheet, sheet->executeButton());
                saveScreenshot(sheet, QStringLiteral("local-stacks-left-in-place-") + (dark ? "dark" : "light"));
            }
            sheet->setPalette(light);
        }

        ASSERT_TRUE(sheet->executeButton()->isEnabled());
        sheet->executeButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return repo.commitId("solo-") == trunk; }, 60'000))
            << repo.jj({"log"}).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isMutating(); }, 60'000));
        EXPECT_EQ(repo.commitId("olga"), olga) << "the colleague's work stays where it is";
        EXPECT_EQ(repo.commitId(c.kept), kept) << "and so does the user's work on it";
        window->activity()->setToastDuration(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->activity()->line().kind == ActivityLine::Kind::idle; }, 10'000))
            << window->activity()->line().text.toStdString();
        if (sheet && sheet->isVisible())
            QTest::keyClick(sheet, Qt::Key_Escape);
    }
}
