// The repository window against the real jj: the board's columns in order, menus, keys and toolbar
// buttons reaching their commands, two windows apart, and the activity area's notice timer.
#include "app/sheets/RepoModals.h"
#include "app/window/RepoWindow.h"

#include "app/sheets/ConfirmationAlert.h"
#include "app/sheets/RepoModals.h"

#include "app/viewmodel/EarlyLoads.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"
#include "app/board/BookmarkColumn.h"
#include "app/board/ReadableDimEffect.h"
#include "app/window/RepoChromeViews.h"

#include "feature/session/RepoSession.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/TestRepo.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Two workspaces, a bookmark stacked on another, a bookmark on its own and a piece of one-off work.
struct BoardRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    QString oneOffCommit;

    BoardRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("zeta work", {{"z.txt", "z\n"}});
        repo.createBookmark("zeta");
        repo.commit("stacked on zeta", {{"a.txt", "a\n"}});
        repo.createBookmark("stacked");
        repo.newChange({"main"});
        repo.commit("solo work", {{"s.txt", "s\n"}});
        repo.createBookmark("solo");
        repo.newChange({"main"}, "one-off idea");
        repo.writeFile("idea.txt", "idea\n");
        oneOffCommit = repo.commitId("@");
        repo.newChange({"main"});
        repo.addWorkspace("second", "main");
        BookmarkSettingsStore store(repo.root());
        for (const QString name : {"zeta", "stacked", "solo"}) {
            BookmarkSettings pinned;
            pinned.pinned = true;
            store.set(pinned, name);
        }
    }
};

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor(
        [&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000);
}

struct Recorder {
    QStringList sent;
    QList<RepoCommand> commands;
    int fetches = 0;
    int opLoads = 0;

    RepoWindow::Operations operations()
    {
        RepoWindow::Operations ops;
        ops.send = [this](const RepoCommand& command) {
            sent.append(command.perfName());
            commands.append(command);
        };
        ops.fetch = [this] { ++fetches; };
        ops.loadRecentOps = [this] { ++opLoads; };
        return ops;
    }
};

// Answers the next popup menu: records its items and chooses `choice` (nothing when empty).
struct PopupAnswer {
    QStringList items;
    bool shown = false;
    QTimer timer;

    explicit PopupAnswer(const QString& choice)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, choice] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            timer.stop();
            shown = true;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                items.append(action->text());
                if (!choice.isEmpty() && action->text() == choice && action->isEnabled())
                    chosen = action;
            }
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        timer.start();
    }
};

bool hasBookmark(TestRepo& repo, const QString& name)
{
    return repo.log("bookmarks()", "local_bookmarks.map(|b| b.name()).join(\" \")").join(" ").split(' ').contains(name);
}

} // namespace

TEST(RepoWindow, ShowsTheBoardOfARealRepositoryInSlotOrder)
{
    BoardRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    // The one-off work joins the board once expanded.
    std::optional<QString> laneID;
    for (const OneOffLane& lane : window.viewModel()->board().availableOneOffLanes)
        if (lane.tip.commitID == fixture.oneOffCommit)
            laneID = lane.id();
    ASSERT_TRUE(laneID);
    window.viewModel()->toggleOneOffLaneExpanded(*laneID);

    EXPECT_EQ(window.board()->content(), BoardContent::board);
    EXPECT_EQ(window.board()->slotIDs(),
              QStringList({"wcstack:default", "wcstack:second", "oneoff:" + fixture.oneOffCommit, "bm:solo",
                           "bm:stacked", "bm:zeta", "hidden", "new"}))
        << "nothing is hidden, and the hidden column's search stays";
    auto* stacked = qobject_cast<BookmarkColumn*>(window.board()->column("bm:stacked"));
    ASSERT_TRUE(stacked);
    ASSERT_EQ(stacked->inputs().commits.size(), 1);
    EXPECT_EQ(stacked->inputs().commits[0].summary(), "stacked on zeta");
    // The workspace menu lists every workspace in name order.
    ASSERT_EQ(stacked->inputs().workspacePlacements.size(), 2);
    EXPECT_EQ(stacked->inputs().workspacePlacements[0].workspaceName, "default");
    EXPECT_EQ(stacked->inputs().workspacePlacements[1].workspaceName, "second");
    EXPECT_EQ(window.identityLabel()->repositoryName(), QFileInfo(fixture.repo.root()).fileName());

    // A column keeps its widget across a new read, and clicking a commit selects it by change ID.
    QWidget* before = window.board()->column("bm:zeta");
    window.selection()->setSelection({fixture.repo.changeId("zeta")}, ColumnID::bookmark("zeta"),
                                     fixture.repo.changeId("zeta"));
    fixture.repo.describe("described outside", "solo");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* solo = qobject_cast<BookmarkColumn*>(window.board()->column("bm:solo"));
            return solo && !solo->inputs().commits.isEmpty()
                   && solo->inputs().commits[0].summary() == "described outside";
        },
        30'000));
    EXPECT_EQ(window.board()->column("bm:zeta"), before);
    EXPECT_EQ(window.selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("zeta")});

    saveScreenshot(&window, QStringLiteral("repo-window-light"));
    window.setPalette(darkPalette());
    saveScreenshot(&window, QStringLiteral("repo-window-dark"));

    // Escape clears the selection; with nothing selected it goes on unhandled.
    QTest::keyClick(window.board(), Qt::Key_Escape);
    EXPECT_FALSE(window.selection()->selectionColumn());
    EXPECT_TRUE(window.selection()->selectedCommitIDs().isEmpty());
}

TEST(RepoWindow, MenusKeysAndToolbarSendTheirCommands)
{
    BoardRepo fixture;
    RepoWindow window(fixture.repo.root());
    Recorder recorder;
    window.setOperations(recorder.operations());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitForBoard(window));

    // Bookmark actions act on the selected bookmark as the current state holds it.
    window.selection()->selectBookmark(QString("stacked"), ColumnID::bookmark("stacked"), {});
    window.toolbarAction(ToolbarItem::push)->trigger();
    ASSERT_EQ(recorder.sent, QStringList{"push"});
    EXPECT_EQ(recorder.commands[0].as<RepoCommand::Push>()->bookmark.name, "stacked");
    EXPECT_EQ(window.toolbarAction(ToolbarItem::push)->toolTip(), "Publish this bookmark to the remote");

    QTest::keyClick(&window, Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(window.confirmationAlert());
    EXPECT_EQ(window.confirmationAlert()->title(), "Abandon stacked?");
    window.confirmationAlert()->cancelButton()->click();
    EXPECT_EQ(recorder.sent, QStringList{"push"});
    EXPECT_FALSE(window.viewModel()->confirmationRequest());

    for (QAction* action : window.bookmarkMenuActions())
        if (action->text() == "Delete Bookmark")
            action->trigger();
    EXPECT_EQ(recorder.sent, QStringList({"push", "deleteBookmark"}));
    // No gh here: the pull-request items stay in the menu, disabled, and say why.
    ASSERT_FALSE(window.viewModel()->githubAvailable());
    QStringList pullRequestItems;
    for (QAction* action : window.bookmarkMenuActions())
        if (action->text().contains("Pull Request") || action->text().contains("PR Status")) {
            pullRequestItems << action->text();
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
            EXPECT_EQ(action->toolTip(), "GitHub's command-line tool `gh` was not found");
        }
    EXPECT_TRUE(pullRequestItems.contains(QStringLiteral("Create Pull Request\u2026"))) << pullRequestItems.join(", ").toStdString();

    window.menuAction(RepoMenuItem::undo)->trigger();
    window.menuAction(RepoMenuItem::fetch)->trigger();
    window.toolbarAction(ToolbarItem::fetch)->trigger();
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(recorder.sent, QStringList({"push", "deleteBookmark", "undo", "undo"}));
    EXPECT_EQ(recorder.fetches, 2);
    QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(window.viewModel()->showOpLogInspector());
    EXPECT_EQ(recorder.opLoads, 1);
    EXPECT_EQ(recorder.sent.size(), 4);
    // The log is a window-modal sheet: closed again, so that the keys below reach the window.
    ASSERT_TRUE(window.modals()->dialog(RepoModals::Slot::operationLog));
    window.modals()->dialog(RepoModals::Slot::operationLog)->reject();
    EXPECT_FALSE(window.viewModel()->showOpLogInspector());

    // Describe and split act on the commit of the first selected change; the selection holds
    // change IDs, the state is keyed by commit ID.
    const QString zetaChange = fixture.repo.changeId("zeta");
    window.selection()->setSelection({zetaChange, fixture.repo.changeId("stacked")}, ColumnID::bookmark("zeta"),
                                     zetaChange);
    for (QAction* action : window.bookmarkMenuActions())
        if (action->text() == QStringLiteral("Describe Commit\u2026"))
            action->trigger();
    window.repoTarget()->actions().commitAction(CommitAction::split, *window.repoTarget()->selectedCommit());
    ASSERT_TRUE(window.windowState().describeTarget);
    EXPECT_EQ(window.windowState().describeTarget->commitID, fixture.repo.commitId("zeta"));
    ASSERT_TRUE(window.windowState().splitTarget);
    EXPECT_EQ(window.windowState().splitTarget->changeID, zetaChange);
    // The sheets are up and take the keys; closing them clears their targets.
    const auto closeSheet = [&](RepoModals::Slot slot) {
        ASSERT_TRUE(window.modals()->dialog(slot));
        window.modals()->dialog(slot)->reject();
        QApplication::setActiveWindow(&window);
    };
    closeSheet(RepoModals::Slot::describeCommit);
    closeSheet(RepoModals::Slot::splitCommit);
    EXPECT_FALSE(window.windowState().describeTarget);
    EXPECT_FALSE(window.windowState().splitTarget);

    // "Commit…" describes the working copy; "New Bookmark…" opens its sheet.
    QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(window.windowState().describeTarget);
    EXPECT_EQ(window.windowState().describeTarget->commitID, fixture.repo.commitId("@"));
    closeSheet(RepoModals::Slot::describeCommit);
    window.toolbarAction(ToolbarItem::newBookmark)->trigger();
    EXPECT_TRUE(window.windowState().showCreateSheet);
    closeSheet(RepoModals::Slot::createBookmark);

    // The filter: Ctrl+F focuses it, typing filters, Escape there leaves the selection alone, and
    // Clear Filters empties it.
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.filterField()->hasFocus());
    QTest::keyClicks(window.filterField(), "sol");
    EXPECT_EQ(window.viewModel()->filterText(), "sol");
    QTest::keyClick(window.filterField(), Qt::Key_Escape);
    EXPECT_TRUE(window.selection()->selectionColumn());
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window.viewModel()->filterText(), "");
    EXPECT_EQ(window.filterField()->text(), "");
}

TEST(RepoWindow, TheKeyboardWalksTheBoardAndOpensMenusOnTheFocusedColumnOrCard)
{
    BoardRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitForBoard(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.board()->hasFocus(); }, 5000));
    const auto focused = [&] { return QApplication::focusWidget(); };
    const auto walkTo = [&](const ColumnID& column) {
        for (int i = 0; i < 10 && window.selection()->selectionColumn() != column; ++i)
            QTest::keyClick(focused(), Qt::Key_Right);
        return window.selection()->selectionColumn() == column;
    };

    // Right from the board enters the first column; Left and Right then walk the columns, each
    // selected as a whole with its commit list holding the keyboard.
    QTest::keyClick(focused(), Qt::Key_Right);
    EXPECT_EQ(window.selection()->selectionColumn(), ColumnID::workingCopyStack(QString("default")));
    ASSERT_TRUE(walkTo(ColumnID::bookmark("solo")));
    auto* solo = qobject_cast<BookmarkColumn*>(window.board()->column("bm:solo"));
    ASSERT_TRUE(solo);
    EXPECT_EQ(focused(), solo->commitList());
    EXPECT_EQ(window.selection()->selectedBookmarkName(), QString("solo"));
    QTest::keyClick(focused(), Qt::Key_Left);
    EXPECT_EQ(window.selection()->selectionColumn(), ColumnID::workingCopyStack(QString("second")));
    // A click on the board's empty space (between two columns) clears the selection and gives the
    // board the keyboard, wherever it was: Right then enters the first column again.
    {
        QWidget* first = window.board()->frame(ColumnID::workingCopyStack(QString("default")).storageKey());
        ASSERT_TRUE(first);
        QTest::mouseClick(first->parentWidget(), Qt::LeftButton, {},
                          QPoint(first->geometry().right() + BoardView::padding / 2, first->geometry().center().y()));
        EXPECT_EQ(window.selection()->selectionColumn(), std::nullopt);
        EXPECT_EQ(focused(), window.board());
        QTest::keyClick(focused(), Qt::Key_Right);
        EXPECT_EQ(window.selection()->selectionColumn(), ColumnID::workingCopyStack(QString("default")));
    }
    ASSERT_TRUE(walkTo(ColumnID::bookmark("solo")));

    // Down selects the column's first card; the menu key opens that card's menu.
    QTest::keyClick(focused(), Qt::Key_Down);
    ASSERT_EQ(window.selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("solo")});
    {
        PopupAnswer answer(QStringLiteral("Describe\u2026"));
        QTest::keyClick(focused(), Qt::Key_Menu);
        ASSERT_TRUE(answer.shown);
        EXPECT_TRUE(answer.items.contains(QStringLiteral("Split\u2026"))) << answer.items.join(", ").toStdString();
    }
    ASSERT_TRUE(window.windowState().describeTarget);
    EXPECT_EQ(window.windowState().describeTarget->commitID, fixture.repo.commitId("solo"));
    window.modals()->dialog(RepoModals::Slot::describeCommit)->reject();
    QApplication::setActiveWindow(&window);
    solo->focusCommitList();

    // With that card selected the Bookmark menu acts on its column's bookmark.
    QAction* remove = nullptr;
    for (QAction* action : window.bookmarkMenuActions())
        if (action->text() == "Delete Bookmark")
            remove = action;
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isEnabled());
    remove->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hasBookmark(fixture.repo, "solo"); }, 30'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.board()->column("bm:solo"); }, 30'000));

    // A click on a column's header is no click on the board's background: it selects that column
    // as a whole and gives it the keyboard, so Shift+F10 opens the lane's own menu.
    QWidget* stackedWidget = window.board()->column("bm:stacked");
    if (!stackedWidget)
        stackedWidget = window.board()->revealColumn("bm:stacked");
    auto* stacked = qobject_cast<BookmarkColumn*>(stackedWidget);
    ASSERT_TRUE(stacked);
    auto* stackedName = stacked->findChild<QLabel*>("name");
    ASSERT_TRUE(stackedName);
    QTest::mouseClick(stackedName, Qt::LeftButton);
    EXPECT_EQ(window.selection()->selectionColumn(), ColumnID::bookmark("stacked"));
    EXPECT_EQ(focused(), stacked->commitList());
    {
        PopupAnswer answer(QStringLiteral("Delete Bookmark"));
        QTest::keyClick(focused(), Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_TRUE(answer.shown);
        EXPECT_TRUE(answer.items.contains(QStringLiteral("Hide Column"))) << answer.items.join(", ").toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hasBookmark(fixture.repo, "stacked"); }, 30'000));
    EXPECT_TRUE(hasBookmark(fixture.repo, "zeta"));
}

TEST(RepoWindow, DarkGreyedColumnsKeepTextReadableAndDisabledIconsDim)
{
    BoardRepo fixture;
    // "solo" is pushed and then rewritten: it has diverged from its remote. It is not part of the
    // working copy, so its column is greyed.
    fixture.repo.push("solo");
    fixture.repo.describe("solo work, reworded", "solo");
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.setPalette(darkPalette());
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    auto* solo = qobject_cast<BookmarkColumn*>(window.board()->column("bm:solo"));
    ASSERT_TRUE(solo);
    QLabel* state = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            state = solo->findChild<QLabel*>("syncState");
            return state && state->text() == "diverged";
        },
        30'000));
    ASSERT_FALSE(solo->inputs().isFullStrength());
    const QImage shot(saveScreenshot(&window, QStringLiteral("repo-window-greyed-dark")));

    // The word's strongest pixel against the column's own background.
    const QRect rect(state->mapTo(&window, QPoint(0, 0)) * shot.devicePixelRatio(), state->size() * shot.devicePixelRatio());
    const QColor background = darkPalette().color(QPalette::Window);
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, ReadableDimEffect::contrast(shot.pixelColor(x, y), background));
    EXPECT_GE(best, 4.5);

    // Disabled icons are drawn in the palette's disabled colour, dimmer than enabled ones.
    const auto brightest = [](const QPixmap& pixmap) {
        const QImage image = pixmap.toImage();
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    most = std::max(most, QColor(image.pixel(x, y)).lightness());
        return most;
    };
    const int disabled = darkPalette().color(QPalette::Disabled, QPalette::WindowText).lightness();
    // "zeta" never left this machine: nothing to bring in.
    auto* zeta = qobject_cast<BookmarkColumn*>(window.board()->column("bm:zeta"));
    ASSERT_TRUE(zeta);
    auto* sync = zeta->findChild<QToolButton*>("sync");
    ASSERT_TRUE(sync);
    EXPECT_FALSE(sync->isEnabled());
    EXPECT_LE(brightest(sync->icon().pixmap(QSize(14, 14), QIcon::Disabled)), disabled + 2);
    EXPECT_LT(brightest(sync->icon().pixmap(QSize(14, 14), QIcon::Disabled)),
              brightest(sync->icon().pixmap(QSize(14, 14), QIcon::Normal)));
    QAction* push = window.toolbarAction(ToolbarItem::push);
    EXPECT_FALSE(push->isEnabled());
    EXPECT_LE(brightest(push->icon().pixmap(QSize(16, 16), QIcon::Disabled)), disabled + 2);
}

TEST(RepoWindow, DroppingACommitOnAnotherBookmarksColumnRebasesIt)
{
    BoardRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    auto* target = qobject_cast<BookmarkColumn*>(window.board()->column("bm:solo"));
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->inputs().onDropCommit);

    // "stacked" sits on zeta; dropped on solo's tip it moves there, its bookmark with it.
    const QString soloTip = fixture.repo.commitId("solo");
    CommitDragPayload payload;
    payload.commits.append({fixture.repo.changeId("stacked"), fixture.repo.commitId("stacked"), false});
    target->inputs().onDropCommit(payload, soloTip, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.repo.log("stacked-", "commit_id").value(0) == soloTip; }, 30'000))
        << fixture.repo.log("stacked-", "commit_id").join(",").toStdString();
    EXPECT_FALSE(window.viewModel()->mutationError()) << window.viewModel()->mutationError()->toStdString();
    // The board follows: the stacked bookmark's commit now stands on solo's tip.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto* stacked = qobject_cast<BookmarkColumn*>(window.board()->column("bm:stacked"));
            return stacked && !stacked->inputs().commits.isEmpty()
                   && stacked->inputs().commits[0].parents == QStringList{soloTip};
        },
        30'000));
}

TEST(RepoWindow, MenusActOnTheFocusedWindowOnly)
{
    TestRepo repo;
    repo.commit("first");
    RepoWindow first(repo.root());
    RepoWindow second(repo.root());
    first.show();
    second.show();
    QApplication::setActiveWindow(&second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &second; }, 5000));
    EXPECT_EQ(RepoCommandTarget::focused(), second.repoTarget());
    EXPECT_NE(first.repoTarget(), second.repoTarget());

    QTest::keyClick(&second, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(second.windowState().showCreateSheet);
    EXPECT_FALSE(first.windowState().showCreateSheet);

    // A key sent to the window behind reaches nothing there.
    QTest::keyClick(&first, Qt::Key_N, Qt::ControlModifier);
    EXPECT_FALSE(first.windowState().showCreateSheet);

    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(RepoCommandTarget::focused(), nullptr);
}

TEST(RepoWindow, ANewNoticeGetsItsFullTimeAndWorkCancelsIt)
{
    QStringList expired;
    ActivityStatusView::Callbacks callbacks;
    callbacks.expireToast = [&](const QString& text) { expired.append(text); };
    ActivityStatusView view(callbacks);
    view.setToastDuration(400);
    ActivityInputs inputs;
    inputs.toastMessage = "Pushed a";
    view.setInputs(inputs);
    QTest::qWait(250);
    inputs.toastMessage = "Pushed b";
    view.setInputs(inputs);
    QTest::qWait(250);
    EXPECT_TRUE(expired.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !expired.isEmpty(); }, 2000));
    EXPECT_EQ(expired, QStringList{"Pushed b"});

    // Work in progress takes the line: the notice goes at once and does not come back after.
    expired.clear();
    inputs.toastMessage = "Fetched";
    view.setInputs(inputs);
    inputs.isMutating = true;
    view.setInputs(inputs);
    EXPECT_EQ(expired, QStringList{"Fetched"});
    EXPECT_EQ(view.mainText(), "Working\u2026");
}

TEST(RepoWindow, PlaceholderAndRepositoryLabel)
{
    int taps = 0;
    NewBookmarkPlaceholderColumn placeholder([&] { ++taps; });
    placeholder.resize(NewBookmarkPlaceholderColumn::columnWidth, 400);
    placeholder.show();
    QTest::mouseClick(&placeholder, Qt::LeftButton, {}, QPoint(130, 60));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(placeholder.toolTip(), "Create a new bookmark");

    RepositoryIdentityLabel label;
    QApplication::clipboard()->setText("before");
    label.nameButton()->click();
    EXPECT_EQ(label.repositoryName(), "Repository");
    EXPECT_FALSE(label.nameButton()->isEnabled());
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    label.setPath(QString("/home/me/R&D"));
    EXPECT_EQ(label.repositoryName(), "R&D");
    EXPECT_EQ(label.nameButton()->text(), "R&&D");
    label.nameButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "/home/me/R&D");
}

// A window on a folder that holds no repository offers nothing to do there: every repository action
// is off and says why, and neither the keys nor the board's "+ bookmark" open a sheet.
TEST(RepoWindow, AWindowWithoutARepositoryOffersNoRepositoryActions)
{
    QTemporaryDir folder;
    const QString path = QFileInfo(folder.path()).canonicalFilePath();
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({path})));
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->errorMessage() && !window->viewModel()->isLoading(); },
                                30'000));
    const QString reason = "No jj repository found at " + path;
    EXPECT_EQ(*window->viewModel()->errorMessage(), reason);
    QCoreApplication::processEvents();

    for (const ToolbarItem item : {ToolbarItem::newBookmark, ToolbarItem::fetch, ToolbarItem::rebaseLocalStacks,
                                   ToolbarItem::commit, ToolbarItem::push, ToolbarItem::bookmarkMenu, ToolbarItem::undo,
                                   ToolbarItem::opLog}) {
        QAction* action = window->toolbarAction(item);
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(action->toolTip(), reason);
    }
    for (const RepoMenuItem item : {RepoMenuItem::fetch, RepoMenuItem::rebaseLocalStacks, RepoMenuItem::moveToFeature,
                                    RepoMenuItem::attachFeature, RepoMenuItem::newBookmark, RepoMenuItem::commit,
                                    RepoMenuItem::undo, RepoMenuItem::opLog})
        EXPECT_FALSE(window->menuAction(item)->isEnabled()) << window->menuAction(item)->text().toStdString();

    // New Bookmark by its key, by the toolbar and by the board's placeholder: no sheet.
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    window->toolbarAction(ToolbarItem::newBookmark)->trigger();
    auto* placeholder = window->findChild<NewBookmarkPlaceholderColumn*>();
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(placeholder->isEnabled());
    EXPECT_EQ(placeholder->toolTip(), reason);
    // It looks as off as it is: its words stand out from the ground less than a working one's do.
    const auto ink = [&] {
        const QImage image = placeholder->grab().toImage();
        const QColor ground = image.pixelColor(image.width() / 2, image.height() - 4);
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, ReadableDimEffect::contrast(image.pixelColor(x, y), ground));
        return best;
    };
    const double off = ink();
    placeholder->setEnabled(true);
    const double on = ink();
    placeholder->setEnabled(false);
    EXPECT_LT(off - 1, (on - 1) * 0.6) << "drawn at " << off << ":1, a working one at " << on << ":1";
    QTest::mouseClick(placeholder, Qt::LeftButton, {}, QPoint(130, 60));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->windowState().showCreateSheet);
    EXPECT_FALSE(window->modals()->dialog(RepoModals::Slot::createBookmark));
    // The status area says it too.
    auto* status = window->findChild<ActivityStatusView*>();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->mainText().contains("No jj repository found") || status->errorDetailsText().contains(reason))
        << status->mainText().toStdString();
    saveScreenshot(window.get(), QStringLiteral("window-without-repository"));
}

// Started where jj is not on the search path: the window says so, and what to do, in Kelvo's words
// rather than the line the system's env printed.
TEST(RepoWindow, AWindowWithoutJJOnTheSearchPathSaysWhatToDo)
{
    TestRepo repo;
    QTemporaryDir empty;
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root()})));
    window->show();
    const bool failed = QTest::qWaitFor(
        [&] { return window->viewModel()->errorMessage() && !window->viewModel()->isLoading(); }, 30'000);
    qputenv("PATH", saved);
    ASSERT_TRUE(failed);
    const QString said = *window->viewModel()->errorMessage();
    EXPECT_TRUE(said.startsWith("jj not found in PATH: Kelvo runs jj ")) << said.toStdString();
    EXPECT_FALSE(said.contains("/usr/bin/env")) << said.toStdString();
    QCoreApplication::processEvents();
    auto* status = window->findChild<ActivityStatusView*>();
    ASSERT_TRUE(status);
    EXPECT_FALSE((status->mainText() + status->errorDetailsText()).contains("/usr/bin/env"))
        << status->mainText().toStdString();
    EXPECT_TRUE((status->mainText() + status->errorDetailsText()).contains("jj not found in PATH"))
        << status->mainText().toStdString();
}

// A cold start as `kelvo <path>` makes it: the repository's first read starts before the window
// exists and is the window's read; Kelvo becoming active while it loads reads nothing more, and
// only coming back to Kelvo later reads again.
TEST(RepoWindow, AColdStartShowsTheBoardAfterOneReadAndAReturnReadsAgain)
{
    TestRepo repo;
    repo.commit("first", {{"a.txt", "a\n"}});
    repo.createBookmark("feat");
    EarlyLoads::start(repo.root());
    std::unique_ptr<QMainWindow> made(RepoWindow::make(RepoWindowRequest{repo.root(), true}));
    auto* window = qobject_cast<RepoWindow*>(made.get());
    ASSERT_TRUE(window);
    window->show();
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitForBoard(*window));
    EXPECT_FALSE(EarlyLoads::take(repo.root())) << "the early read was handed to the window";
    RepoSession* session = window->viewModel()->session();
    ASSERT_TRUE(session);
    // Past the refresh debounce: no second read.
    QTest::qWait(1'000);
    EXPECT_EQ(session->snapshotReadGeneration(), 1u);

    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(QTest::qWaitFor([&] { return session->snapshotReadGeneration() == 2u; }, 10'000));
}
