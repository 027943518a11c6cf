/*
 * Drives the application shell from outside: start arguments, paths forwarded by a second start,
 * clicks, keys and window closes go in, and the tests read back the open windows, the launcher's
 * state, the stored recents, the saved frames and the lines written to stderr. Each test works on
 * a Shell, a scratch folder that holds the preferences file and the repositories. The app and the
 * Shell's own recents store sit on one Preferences object, so what the test records the app finds,
 * and what the app records the test can read. Windows come from a factory, mostly a plain one,
 * with real ones where their content or state matters.
 */
#include "app/shell/KelvoApp.h"

#include "app/shell/LauncherView.h"
#include "app/shell/LauncherWindowController.h"
#include "app/shell/PendingRepoOpens.h"
#include "app/shell/PlaceholderRepoWindow.h"
#include "app/shell/RepoWindowTracker.h"
#include "app/shell/WindowFrameSaver.h"
#include "app/links/CommitLinksSettings.h"
#include "app/window/PreferencesWindow.h"
#include "app/window/RepoWindow.h"

#include "ZUVer/persistence/Preferences.h"
#include "ZUVer/persistence/RecentReposStore.h"
#include "ZUVer/persistence/WindowFramesStore.h"

#include "support/StderrCapture.h"
#include "support/TestRepo.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QContextMenuEvent>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace kelvo;
using test::StderrCapture;

namespace {

// A window that only names its folder, so that these tests need no jj.
QMainWindow* plainWindow(const RepoWindowRequest& request)
{
    // Nothing here makes the window delete itself on close, yet closeAndSettle waits for its
    // destruction, so that is left to whoever receives it.
    auto* window = new QMainWindow;
    window->setWindowTitle(RecentRepo{request.path, {}}.displayName());
    window->setCentralWidget(new QLabel(request.path));
    window->resize(500, 300);
    return window;
}

// A scratch folder with its own preferences file and a shell over them.
struct Shell {
    // The order of these members matters: root is read from dir, preferences from root and store
    // from preferences, and members are initialized in the order they are declared.
    QTemporaryDir dir;
    // Canonical, because the tests compare paths as text, and a temporary folder reached through a
    // symbolic link would otherwise differ from the resolved path.
    QString root = QFileInfo(dir.path()).canonicalFilePath();
    Preferences preferences{root + "/config/preferences.json"};
    RecentReposStore store{preferences, RecentReposStore::defaultKey(), RecentReposStore::defaultMaxEntries};
    std::unique_ptr<KelvoApp> app;

    explicit Shell(RepoWindowFactory factory = &plainWindow) { makeApp(std::move(factory)); }
    // The app was given a reference to preferences, so it has to be gone before they are.
    ~Shell() { app.reset(); }

    void makeApp(RepoWindowFactory factory = &plainWindow)
    {
        // The old app is destroyed before the new one is built. Assigning the new one directly
        // would construct it first, and for a moment two shells would work on the same
        // preferences.
        app.reset();
        app = std::make_unique<KelvoApp>(preferences, std::move(factory));
    }

    // A folder that holds a repository, as far as the shell can tell (a ".jj" entry).
    QString repo(const QString& name) const
    {
        // mkpath creates missing parents too, so a name may be nested, as "projects/x/y", and
        // calling this again for an existing folder does no harm.
        QDir(root).mkpath(name + "/.jj");
        return root + "/" + name;
    }
    QString folder(const QString& name) const
    {
        QDir(root).mkpath(name);
        return root + "/" + name;
    }

    QStringList recentPaths() const
    {
        QStringList paths;
        // The order is the store's own, newest first, and the tests rely on it.
        for (const RecentRepo& repo : store.all())
            paths << repo.path;
        return paths;
    }
    QStringList windowTitles() const
    {
        QStringList titles;
        for (QWidget* window : app->windows().windows())
            titles << window->windowTitle();
        return titles;
    }
    // Controller and widget have to agree. Where the controller already says no, launcher() is not
    // called at all.
    bool launcherShown() const { return app->launcherController().isVisible() && app->launcher().isVisible(); }
};

void closeAndSettle(QWidget* window)
{
    // The guard turns null when the window is destroyed, not when it is merely hidden. The wait
    // runs the event loop, which a deferred deletion needs, and gives up after two seconds with a
    // failure that lets the test go on.
    QPointer<QWidget> guard(window);
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
}

} // namespace

TEST(KelvoApp, AStartWithNothingToOpenShowsTheEmptyLauncher)
{
    Shell s;
    StderrCapture capture;
    s.app->start({"kelvo"}, s.root);
    // The capture exists before the start, so nothing the start writes is missed. The filter keeps
    // the lines with this prefix, and the comparison below holds them to their exact text and
    // order.
    const QStringList lines = capture.lines("[launcher] LauncherView.task");
    EXPECT_TRUE(s.launcherShown());
    EXPECT_TRUE(s.app->launcher().showsEmptyState());
    EXPECT_TRUE(s.app->windows().isEmpty());
    EXPECT_EQ(lines, (QStringList{"[launcher] LauncherView.task fired didRoute=false",
                                  "[launcher] LauncherView.task recents count=0 top=nil",
                                  "[launcher] LauncherView.task no valid recent \u2192 controller.show()"}));
}

TEST(KelvoApp, TheLauncherOpensThePreferencesByButtonAndKey)
{
    Shell s;
    s.app->start({"kelvo"}, s.root);
    LauncherView& launcher = s.app->launcher();
    ASSERT_TRUE(s.launcherShown());
    // A key shortcut acts in the active window, so the launcher is made active, and the wait
    // covers activation that arrives later as an event.
    QApplication::setActiveWindow(&launcher);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&launcher));
    QPushButton* button = launcher.preferencesButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Preferences\u2026"));

    const auto closeSettings = [] {
        PreferencesWindow::current()->close();
        // Closing may only post the deletion. Delivering the posted deletions here makes current()
        // null at once, so the next round starts without a settings window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // An ASSERT leaves only this lambda, not the test; a window that stayed is caught again by
        // the check that opens each round.
        ASSERT_FALSE(PreferencesWindow::current());
    };
    // A click, then the key a repository window gives the settings.
    const std::pair<const char*, std::function<void()>> asks[] = {
        {"the button", [&] { QTest::mouseClick(button, Qt::LeftButton); }},
        {"Ctrl+,",
         [&] {
             // The settings window of the round before may have taken the activation, so the
             // launcher gets it back before the key is sent.
             QApplication::setActiveWindow(&launcher);
             QTest::keyClick(&launcher, Qt::Key_Comma, Qt::ControlModifier);
         }},
    };
    for (const auto& [how, ask] : asks) {
        SCOPED_TRACE(how);
        ASSERT_FALSE(PreferencesWindow::current());
        ask();
        PreferencesWindow* shown = PreferencesWindow::current();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->isVisible());
        ASSERT_TRUE(shown->commitLinks());
        EXPECT_TRUE(shown->commitLinks()->isVisible());
        EXPECT_TRUE(s.launcherShown()) << "the launcher stays where it is";
        closeSettings();
    }
}

TEST(KelvoApp, AStartReopensTheNewestRecentRepositoryOnlyWhileItStillHoldsOne)
{
    struct Case {
        const char* name;
        std::function<void(Shell&)> damageNewest;
        bool reopens;
    };
    const Case cases[] = {
        {"newest still there", [](Shell&) {}, true},
        {"newest folder deleted", [](Shell& s) { QDir(s.root + "/new").removeRecursively(); }, false},
        {"newest folder no longer a repository", [](Shell& s) { QDir(s.root + "/new/.jj").removeRecursively(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell s;
        // Recorded in this order, "new" is the newest entry. "old" keeps its repository in all
        // three cases, so falling back to it would show up as a window title.
        s.store.record(s.repo("old"));
        s.store.record(s.repo("new"));
        c.damageNewest(s);
        // Taken after the damage, so the comparison at the end shows that a start leaves a missing
        // entry in the list and does not reorder it.
        const QStringList before = s.recentPaths();
        // The read of the repository a start reopens begins before the windowing, as a named one's does.
        EXPECT_EQ(KelvoApp::firstOpens(s.app->pendingOpens(), s.store.all()),
                  c.reopens ? QStringList{s.root + "/new"} : QStringList{});
        s.app->start({"kelvo"}, s.root);
        EXPECT_EQ(s.windowTitles(), c.reopens ? QStringList{"new"} : QStringList{});
        // The launcher's widgets are made only when it is to be shown, not ahead of a first window.
        const QWidgetList tops = QApplication::topLevelWidgets();
        // The top-level widgets are searched instead of calling launcher(), so that the question
        // itself cannot bring the launcher into being.
        EXPECT_EQ(std::any_of(tops.begin(), tops.end(), [](QWidget* w) { return qobject_cast<LauncherView*>(w); }),
                  !c.reopens);
        EXPECT_EQ(s.launcherShown(), !c.reopens) << "an older entry is never tried instead";
        EXPECT_EQ(s.recentPaths(), before);
    }
}

TEST(KelvoApp, OpensResolveToOneWindowPerRepository)
{
    Shell s;
    const QString r = s.repo("r");
    s.folder("r/sub");
    const QString plain = s.folder("plain");
    QFile::link(r + "/sub", s.root + "/link");
    QStringList made;
    // The factory notes each request, so made counts the windows really built, while the log lines
    // below count the opens asked for.
    s.makeApp([&](const RepoWindowRequest& request) {
        made << request.path + (request.isRepositoryRoot ? " (repository)" : " (folder)");
        return plainWindow(request);
    });
    StderrCapture capture;
    // Four of the five names lead to r: itself, a folder inside it, a link to that folder and a
    // path with dots. The first builds the window and the other three raise it; "plain" builds the
    // second. That gives five opens, three raises and two windows.
    s.app->start({"kelvo", "r", "r/sub", "link", "plain", "r/./sub/.."}, s.root);
    EXPECT_EQ(made, (QStringList{r + " (repository)", plain + " (folder)"}));
    EXPECT_EQ(s.app->windows().windows().size(), 2);
    EXPECT_EQ(s.recentPaths(), QStringList{r}) << "only repository roots are remembered";
    EXPECT_FALSE(s.app->launcherController().isVisible());
    const QStringList lines = capture.lines("[launcher] ");
    EXPECT_EQ(lines.filter("PendingOpenRouter.open").size(), 5);
    EXPECT_EQ(lines.filter("RepoWindowTracker.raise").size(), 3);
    EXPECT_TRUE(lines.contains("[launcher] LauncherView.task fired didRoute=true"));

    // Later opens of the same repository, however named, raise the same window.
    QWidget* window = s.app->windows().window(r);
    // openRepository hands back the window that already stands for the repository, so equal
    // pointers prove that none was built; the count of made confirms it.
    EXPECT_EQ(s.app->openRepository(s.root + "/link"), window);
    EXPECT_EQ(s.app->openRepository(r + "/"), window);
    EXPECT_EQ(made.size(), 2);
}

TEST(KelvoApp, AStartWhoseFoldersWereAllRefusedShowsTheLauncherInsteadOfAnotherRepository)
{
    Shell s;
    // A valid recent repository is on record, so the empty window list below shows that the start
    // chose not to open it, not that it had nothing to open.
    s.store.record(s.repo("last"));
    StderrCapture capture;
    s.app->start({"kelvo", "nowhere"}, s.root);
    EXPECT_EQ(capture.lines("kelvo: "), QStringList{"kelvo: cannot open " + s.root + "/nowhere: no such directory"});
    EXPECT_TRUE(s.launcherShown());
    EXPECT_TRUE(s.app->windows().isEmpty());
    EXPECT_EQ(KelvoApp::firstOpens(s.app->pendingOpens(), s.store.all()), QStringList{})
        << "nor is the recent repository read early";
    const QString other = s.repo("other");
    // A separate set of opens, fed directly, shows the other branch: with a usable folder named,
    // the answer is that folder although the store still lists "last".
    PendingRepoOpens named;
    named.ingestCommandLineArguments({"kelvo", "other"}, s.root);
    EXPECT_EQ(KelvoApp::firstOpens(named, s.store.all()), QStringList{other}) << "a named folder is, not the recent one";
}

TEST(KelvoApp, TheLauncherLeavesWhileARepositoryWindowIsOpenAndReturnsAfterTheLast)
{
    Shell s;
    s.app->start({"kelvo"}, s.root);
    ASSERT_TRUE(s.launcherShown());
    QWidget* a = s.app->openRepository(s.repo("a"));
    QWidget* b = s.app->openRepository(s.repo("b"));
    EXPECT_FALSE(s.launcherShown());
    // One of two windows goes first: the launcher may return only when the count of open windows
    // reaches zero, not at every close.
    closeAndSettle(a);
    EXPECT_FALSE(s.launcherShown());
    EXPECT_EQ(s.windowTitles(), QStringList{"b"});
    closeAndSettle(b);
    EXPECT_TRUE(s.launcherShown());
    EXPECT_FALSE(s.app->isQuitting()) << "closing the last repository window is not quitting";

    // The spy is attached after both repository windows are gone, so it counts only what closing
    // the launcher causes. The signal has to come within close(), as no event loop runs before the
    // check.
    QSignalSpy finished(s.app.get(), &KelvoApp::finished);
    s.app->launcher().close();
    EXPECT_EQ(finished.size(), 1) << "closing the launcher with no repository open ends Kelvo";
}

// The launcher opens in the middle of its screen's free area, and comes back whole after a
// repository window even when it was left reaching past the screen's bottom edge.
TEST(KelvoApp, TheLauncherOpensWholeOnItsScreenAndComesBackThere)
{
    Shell s;
    s.app->start({"kelvo"}, s.root);
    ASSERT_TRUE(s.launcherShown());
    QWidget& launcher = s.app->launcher();
    ASSERT_TRUE(launcher.screen());
    // The available geometry leaves out panels and docks, so being inside it means being fully
    // visible.
    const QRect available = launcher.screen()->availableGeometry();
    const auto report = [&] {
        const QRect f = launcher.frameGeometry();
        return QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
            .arg(f.x())
            .arg(f.y())
            .arg(f.width())
            .arg(f.height())
            .arg(available.width())
            .arg(available.height())
            .toStdString();
    };
    EXPECT_TRUE(available.contains(launcher.frameGeometry())) << report();
    // This compares the middle of the inner area, without the title bar, and allows two pixels in
    // all for halves lost when odd sizes are divided.
    EXPECT_LE((launcher.geometry().center() - available.center()).manhattanLength(), 2) << report();

    // With its top 120 pixels above the lower edge, any launcher taller than that hangs over it;
    // the next line makes sure this one does.
    launcher.move(available.left() + 40, available.bottom() - 120);
    ASSERT_GT(launcher.frameGeometry().bottom(), available.bottom()) << "the fixture reaches past the edge";
    // Opening a repository hides the launcher, and closing its only window brings it back, which
    // is the moment its place is corrected.
    closeAndSettle(s.app->openRepository(s.repo("a")));
    ASSERT_TRUE(s.launcherShown());
    EXPECT_TRUE(available.contains(launcher.frameGeometry())) << report();
    EXPECT_EQ(launcher.frameGeometry().left(), available.left() + 40) << "moved up only, not across";
}

TEST(KelvoApp, ASecondStartRaisesTheMostRecentWindowOrShowsTheLauncherOrOpensItsPaths)
{
    Shell s;
    // No start() came before, so a forwarded start has to manage on its own; an empty list means
    // that no path was named.
    s.app->openForwarded({});
    EXPECT_TRUE(s.launcherShown()) << "with no window open, a second start brings the launcher";

    QWidget* a = s.app->openRepository(s.repo("a"));
    QWidget* b = s.app->openRepository(s.repo("b"));
    // Activation is confirmed by an event, so each switch is waited for before the next; otherwise
    // the order in which the windows were last active would be left to chance.
    ASSERT_TRUE(QTest::qWaitForWindowActive(b));
    a->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(a));
    b->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(b));
    a->showMinimized();
    // Lets the events of the minimizing arrive, so that a wrong change of the most recent window
    // would be seen by the next check.
    QTest::qWait(20);
    EXPECT_EQ(s.app->windows().mostRecentlyActive(), b);

    b->close();
    // The tracker may drop a closed window only once the event loop runs. Forwarding before that
    // could still find b, and a would stay minimized.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.app->windows().windows().size() == 1; }));
    s.app->openForwarded({});
    EXPECT_TRUE(QTest::qWaitForWindowActive(a)) << "the minimized window comes back";
    EXPECT_FALSE(a->isMinimized());

    const QString c = s.repo("c");
    // The folder that does not exist stands next to one that does, and must not keep it from
    // opening. The trailing slash is gone from the key by which the window is found.
    s.app->openForwarded({c + "/", "/nowhere"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.app->windows().window(c) != nullptr; }, 2000));
    EXPECT_EQ(s.recentPaths().first(), c);
}

TEST(KelvoApp, RecentRepositoriesKeepTheTenNewestAndAReopenMovesToTheFront)
{
    Shell s;
    QStringList opened;
    for (int i = 0; i < 11; ++i)
        opened << s.repo(QString("r%1").arg(i));
    // Eleven opens for ten places: the list ends as r10 down to r1, and r0, the oldest, drops out.
    for (const QString& path : opened)
        s.app->openRepository(path);
    QStringList newestFirst = opened;
    std::reverse(newestFirst.begin(), newestFirst.end());
    EXPECT_EQ(s.recentPaths(), newestFirst.mid(0, 10));

    // The window of r5 is still open, so this open only raises it, yet it counts as a use: r5
    // moves from the middle to the front without a second entry, and the size stays at ten.
    s.app->openRepository(opened[5] + "/.");
    EXPECT_EQ(s.recentPaths().first(), opened[5]);
    EXPECT_EQ(s.recentPaths().size(), 10);
    EXPECT_EQ(s.recentPaths().count(opened[5]), 1);
}

TEST(KelvoApp, LauncherRowsOpenOrForgetTheirRepository)
{
    Shell s;
    const QString kept = s.repo("kept");
    const QString gone = s.repo("gone");
    s.store.record(kept);
    s.store.record(gone);
    // "gone" was recorded last and is therefore row 0. As the newest entry is missing, the start
    // shows the launcher and does not open "kept".
    QDir(gone).removeRecursively();
    s.app->start({"kelvo"}, s.root);
    LauncherView& launcher = s.app->launcher();
    ASSERT_TRUE(s.launcherShown());
    ASSERT_EQ(launcher.rows().size(), 2u);
    EXPECT_TRUE(launcher.rows()[0].missing);

    QMenu menu;
    const QList<QAction*> actions = launcher.contextActions(0, &menu);
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Open");
    EXPECT_FALSE(actions[0]->isEnabled());

    QListView* list = launcher.recentsList();
    // The click goes to the viewport, which receives a list's mouse events, and visualRect gives
    // the row in the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(s.recentPaths(), QStringList{kept}) << "clicking a missing row forgets it";
    EXPECT_TRUE(s.app->windows().isEmpty());
    ASSERT_EQ(launcher.rows().size(), 1u);

    // With the missing entry forgotten, "kept" has moved up to row 0, so the same click now opens
    // a repository.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(s.windowTitles(), QStringList{"kept"});
    EXPECT_FALSE(s.launcherShown());
}

// The launcher by keys alone: Tab reaches the recent list, whose current row wears the accent
// frame; the menu key (as a desktop delivers it: the platform's request for a context menu, at
// the list's input cursor) opens that row's menu with its first item active, and Return opens it.
TEST(KelvoApp, TheLauncherListShowsTheKeyboardAndItsMenuOpensFromTheKeys)
{
    Shell s;
    const QString older = s.repo("older");
    const QString newer = s.repo("newer");
    const QString gone = s.repo("gone");
    // Recorded in this order, the rows read gone, newer, older. The missing newest entry keeps the
    // launcher up, and one step down from row 0 lands on newer.
    for (const QString& path : {older, newer, gone})
        s.store.record(path);
    QDir(gone).removeRecursively();
    s.app->start({"kelvo"}, s.root);
    LauncherView& launcher = s.app->launcher();
    ASSERT_TRUE(s.launcherShown());
    QApplication::setActiveWindow(launcher.window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(launcher.window()));
    QListView* list = launcher.recentsList();
    QColor accent = list->palette().color(QPalette::Highlight);
    // Sums the differences of the three channels and accepts less than 60, as smoothing blends the
    // frame with its background. The accent is captured by reference, so the value set later for
    // the dark scheme is the one compared.
    const auto nearAccent = [&](const QColor& seen) {
        return std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green())
                   + std::abs(seen.blue() - accent.blue()) < 60;
    };
    // Tab walks the buttons, each in the accent frame, to the list.
    QStringList framed;
    // The limit of ten steps ends the loop if Tab never reaches the list; the ASSERT after it then
    // reports that.
    for (int i = 0; i < 10 && QApplication::focusWidget() != list; ++i) {
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
            const QImage shot = launcher.window()->grab().toImage();
            // Two pixels left of the button at half its height, because the focus frame is drawn
            // outside the button's own rectangle.
            const QPoint beside = button->mapTo(launcher.window(), QPoint(-2, button->height() / 2));
            // Widget positions are in logical pixels and the image is in device pixels, so at a
            // ratio of 2 the point (10, 20) is read at (20, 40).
            if (nearAccent(shot.pixelColor(beside * shot.devicePixelRatio())))
                framed.append(button->text());
        }
        // Before anything has the focus, the key goes to the window, which gives the first widget
        // its turn.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : launcher.window(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_TRUE(framed.contains(LauncherView::openRepoTitle)) << framed.join(" | ").toStdString();
    EXPECT_TRUE(framed.contains(LauncherView::preferencesTitle)) << framed.join(" | ").toStdString();
    QTest::keyClick(list, Qt::Key_Down);
    const QModelIndex current = list->currentIndex();
    ASSERT_EQ(current.row(), 1) << "Down moves to the second row";
    ASSERT_EQ(launcher.rows()[1].path, newer);

    for (const bool dark : {false, true}) {
        launcher.window()->setPalette(dark ? test::darkPalette() : QApplication::palette());
        // The frame is the accent of the scheme the window is drawn in.
        accent = list->palette().color(QPalette::Highlight);
        const QImage shot(test::saveScreenshot(launcher.window(), dark ? "launcher-keys-dark" : "launcher-keys-light"));
        const QRect row = list->visualRect(current);
        // One pixel inside the row's left edge at half its height, where the frame runs and no
        // text is drawn, carried from the viewport's to the window's coordinates.
        const QPoint edge = list->viewport()->mapTo(launcher.window(), QPoint(row.left() + 1, row.center().y()));
        const QColor seen = shot.pixelColor(edge * shot.devicePixelRatio());
        EXPECT_TRUE(nearAccent(seen)) << (dark ? "dark" : "light") << ": the current row wears no frame, "
                                      << seen.name().toStdString();
    }
    launcher.window()->setPalette(QApplication::palette());

    QString active;
    int menus = 0;
    // Queued before the menu is asked for: a menu that runs its own event loop holds up the call
    // that opened it, and then only a timer firing inside that loop can answer it.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Waits for an active item too, not just for the menu, since Return triggers the
            // active item and would do nothing without one.
            return menu && menu->activeAction();
        }, 2000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        ++menus;
        active = menu->activeAction() ? menu->activeAction()->text() : QString();
        // Return may close and even delete the menu, so it is touched again only through the
        // guard. One still showing is closed, or it could block the test.
        QPointer<QMenu> shown(menu);
        QTest::keyClick(menu, Qt::Key_Return);
        if (shown && shown->isVisible())
            shown->close();
    });
    // The request carries the place a platform would give it, the list's input cursor, so the list
    // has to report its current row there for the right menu to open.
    const QPoint at = list->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
    QApplication::sendEvent(list, &request);
    // Where the request opened no menu, the plain key is tried; the count after it accepts exactly
    // one menu from either way.
    if (menus == 0)
        QTest::keyClick(list, Qt::Key_Menu);
    ASSERT_EQ(menus, 1) << "no menu opened";
    EXPECT_EQ(active, "Open");
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.windowTitles() == QStringList{"newer"}; }, 5000))
        << s.windowTitles().join(", ").toStdString();
}

TEST(KelvoApp, FramesAreSavedAfterAPauseAndOnCloseAndComeBackOnScreen)
{
    Shell s;
    const QString r = s.repo("r");
    QWidget* window = s.app->openRepository(r);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    window->setGeometry(40, 30, 420, 260);
    // Only a quarter of the pause passes between the two moves, so the first frame is not due yet
    // when the second one replaces it. What is stored later is the second, 50, 40, 430 x 270.
    QTest::qWait(WindowFrameSaver::savePauseMs / 4);
    window->setGeometry(50, 40, 430, 270);
    EXPECT_EQ(WindowFramesStore::frame(r, s.preferences), std::nullopt) << "nothing written while the user is still moving";
    EXPECT_TRUE(QTest::qWaitFor([&] { return WindowFramesStore::frame(r, s.preferences).has_value(); }, 3000));
    EXPECT_EQ(WindowFramesStore::frame(r, s.preferences), QRectF(50, 40, 430, 270));

    // A frame that is now off every screen, as after unplugging a monitor.
    window->setGeometry(screen.right() + 500, 60, 400, 250);
    closeAndSettle(window);
    EXPECT_EQ(WindowFramesStore::frame(r, s.preferences), QRectF(screen.right() + 500, 60, 400, 250)) << "saved on close";

    // The stored place lies 500 pixels beyond the screen's right edge. Reopening moves the window
    // in but keeps its 400 x 250 size, which fits.
    QWidget* again = s.app->openRepository(r);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    EXPECT_TRUE(screen.contains(again->geometry())) << again->geometry().x();
    EXPECT_EQ(again->geometry().size(), QSize(400, 250));

    // Another repository's entry stays as it was.
    WindowFramesStore::save(QRectF(1, 2, 300, 200), s.root + "/other", s.preferences);
    again->setGeometry(70, 80, 410, 240);
    QSignalSpy finished(s.app.get(), &KelvoApp::finished);
    // Called straight after the move, without running the event loop, so the pause cannot have
    // ended and the new frame can only have been written by quitting itself.
    s.app->quit();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(WindowFramesStore::frame(r, s.preferences), QRectF(70, 80, 410, 240)) << "quitting saves every frame";
    EXPECT_EQ(WindowFramesStore::frame(s.root + "/other", s.preferences), QRectF(1, 2, 300, 200));
}

TEST(KelvoApp, AMaximizedWindowReopensMaximizedOverItsSavedFrame)
{
    test::TestRepo repo;
    // This test uses the real window factory and therefore a real repository, unlike the tests
    // with a plain window and an empty ".jj" folder.
    Shell s(&RepoWindow::make);
    QWidget* window = s.app->openRepository(repo.root());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect frame(60, 50, 720, 480);
    window->setGeometry(frame);
    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }, 2000));
    closeAndSettle(window);
    // What is stored is the frame from before maximizing, not the screen-filling one; otherwise
    // leaving the maximized state after a reopen would have no smaller frame to return to.
    EXPECT_EQ(WindowFramesStore::frame(repo.root(), s.preferences), QRectF(frame)) << "the frame it returns to";

    QWidget* again = s.app->openRepository(repo.root());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    EXPECT_TRUE(again->isMaximized());
    // normalGeometry() is the frame a maximized window goes back to, so this shows that both the
    // state and the frame beneath it were restored.
    EXPECT_EQ(again->normalGeometry(), frame);

    // Closed while no longer maximized, it reopens as it was left.
    again->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again->isMaximized(); }, 2000));
    closeAndSettle(again);
    QWidget* third = s.app->openRepository(repo.root());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(third));
    EXPECT_FALSE(third->isMaximized());
}

TEST(KelvoApp, RepositoryWindowsCarryTheFileMenuFirstAndNoUpdateCheck)
{
    Shell s;
    const QString a = s.repo("a");
    s.store.record(s.repo("gone"));
    QDir(s.root + "/gone").removeRecursively();
    auto* window = qobject_cast<QMainWindow*>(s.app->openRepository(a));
    ASSERT_TRUE(window);
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    QMenu* file = menus.first()->menu();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->title(), "&File");
    QStringList titles;
    for (QAction* action : file->actions())
        titles << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(titles, (QStringList{"Open Repo\u2026", "Open Recent", "-", "Close Window", "Quit"}));
    EXPECT_EQ(file->actions()[0]->shortcut(), QKeySequence(QKeySequence::Open));

    QMenu* recent = file->actions()[1]->menu();
    // The entries are filled in when the menu is about to show, so emitting the signal stands for
    // opening it. It is emitted again after the clearing, as the menu otherwise keeps its old
    // entries.
    emit recent->aboutToShow();
    QStringList entries;
    for (QAction* action : recent->actions())
        entries << (action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "" : " (disabled)"));
    // "a" comes first because opening its window recorded it after "gone"; the deleted one stays
    // listed but cannot be chosen.
    EXPECT_EQ(entries, (QStringList{"a", "gone (disabled)", "-", "Clear Menu"}));
    recent->actions().last()->trigger();
    EXPECT_TRUE(s.store.all().isEmpty());
    emit recent->aboutToShow();
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->text(), "No Recent Repos");

    // findChildren searches the whole tree below the window, so actions in nested menus are
    // covered as well.
    for (QAction* action : window->findChildren<QAction*>())
        EXPECT_FALSE(action->text().contains("Update")) << "Linux packages update Kelvo; there is no update check";
}

TEST(KelvoApp, LauncherAndRepositoryWindowLookRightInLightAndDark)
{
    test::TestRepo repo;
    repo.commit("first", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.commit("login form", {{"b.txt", "b\n"}});
    repo.createBookmark("feat/login");
    // An ampersand marks a shortcut letter in Qt's labels. This name shows whether the window
    // keeps it as plain text.
    repo.createBookmark("fix&typo");

    Shell s(&PlaceholderRepoWindow::make);
    s.app->start({"kelvo"}, s.root);
    LauncherView& launcher = s.app->launcher();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
    EXPECT_TRUE(launcher.showsEmptyState());
    test::saveScreenshot(&launcher, "launcher-empty-light");
    launcher.setPalette(kelvo::test::darkPalette());
    test::saveScreenshot(&launcher, "launcher-empty-dark");
    launcher.setPalette(QPalette());

    // These are recorded while the launcher is already showing, so its rows have to follow the
    // store without a new start.
    s.store.record(s.repo("gone-away"));
    s.store.record(s.repo("kelvo-website"));
    s.store.record(s.repo("projects/a-repository-with-a-rather-long-name/and-deeper"));
    s.store.record(repo.root());
    QDir(s.root + "/gone-away").removeRecursively();
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.rows().size() == 4; }, 2000))
        << "the launcher follows the stored list while it is shown";
    test::saveScreenshot(&launcher, "launcher-recents-light");
    launcher.setPalette(kelvo::test::darkPalette());
    test::saveScreenshot(&launcher, "launcher-recents-dark");

    // The repository's window, opened as `kelvo <path>` would open it.
    s.makeApp(&PlaceholderRepoWindow::make);
    // makeApp has replaced the app, so the launcher reference taken from the earlier one is not
    // used from here on. The spy has to be in place before start(), which opens the window within
    // the call.
    QSignalSpy opened(s.app.get(), &KelvoApp::repoWindowOpened);
    s.app->start({"kelvo", repo.root() + "/"}, s.root);
    ASSERT_EQ(opened.size(), 1);
    auto* window = qobject_cast<PlaceholderRepoWindow*>(opened[0][0].value<QWidget*>());
    ASSERT_TRUE(window);
    // Attaching the spy after start() returns is early enough only because the bookmarks are
    // delivered later, through the event loop that wait() runs.
    QSignalSpy loaded(window, &PlaceholderRepoWindow::bookmarksLoaded);
    ASSERT_TRUE(loaded.wait(20000));
    // The names come sorted, not in the order they were created, which was main, feat/login,
    // fix&typo.
    EXPECT_EQ(window->bookmarkNames(), (QStringList{"feat/login", "fix&typo", "main"}));
    EXPECT_EQ(window->windowTitle(), QFileInfo(repo.root()).fileName());
    test::saveScreenshot(window, "placeholder-window-light");
    window->setPalette(kelvo::test::darkPalette());
    test::saveScreenshot(window, "placeholder-window-dark");
}
