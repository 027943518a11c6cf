// The window's chrome around the board, on a real session and real jj: the toolbar's buttons chosen
// by the user and the spinners of running commands, the Preferences window, the pull request in the
// Bookmark menus, and the keys that Linux desktops reserve.
#include "app/window/RepoWindow.h"

#include "app/board/BoardColors.h"
#include "app/board/ReadableDimEffect.h"
#include "app/links/CommitLinksSettings.h"
#include "app/sheets/ConfirmationAlert.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/PreferencesWindow.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/Preferences.h"

#include "support/DarkPalette.h"
#include "support/FakeGh.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root})));
    window->show();
    // Qt delivers window shortcuts only to the active window, and offscreen nothing else activates
    // it; the tests that press keys depend on this.
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, 60'000));
    return window;
}

// The text must match exactly, ellipsis included. The first match wins, and null means that the
// menu does not offer the action.
QAction* findAction(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* action : actions)
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

// The test goes from the stored choice of buttons, through a second window that reads it, to three
// real commands run one after another, and ends by resetting the choice.
TEST(WindowChrome, ToolbarButtonsAreChosenByTheUserAndRunningCommandsSpin)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    // "feat" is created after main was pushed and is not pushed itself, so the push below has
    // something to send.
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(repo.root()).set(pinned, "feat");
    // The preferences are shared by the whole process, so a choice left by an earlier run or test
    // would break the check that Undo starts hidden. The key goes before the window reads it.
    Preferences::shared().remove("kelvo.toolbar.repo.items");
    auto window = openWindow(repo.root());

    // Undo and Operations start hidden; the toolbar's menu shows them, and the choice holds for
    // the next window.
    QAction* undo = window->toolbarAction(ToolbarItem::undo);
    EXPECT_FALSE(undo->isVisible());
    QMenu menu;
    window->fillToolbarMenu(&menu);
    // Menu entries are found by object name, which does not depend on the text shown.
    QAction* showUndo = menu.findChild<QAction*>("show-undo");
    ASSERT_TRUE(showUndo);
    EXPECT_FALSE(showUndo->isChecked());
    showUndo->trigger();
    EXPECT_TRUE(undo->isVisible());
    {
        // The second window lives only in this block and is gone before the commands start.
        // Operations still hidden and Fetch still visible show that only the Undo choice was
        // changed.
        auto second = openWindow(repo.root());
        EXPECT_TRUE(second->toolbarAction(ToolbarItem::undo)->isVisible());
        EXPECT_FALSE(second->toolbarAction(ToolbarItem::opLog)->isVisible());
        EXPECT_TRUE(second->toolbarAction(ToolbarItem::fetch)->isVisible());
    }

    // A running fetch, push of the selected bookmark or undo turns its button into a spinner until
    // it ends.
    window->selection()->selectBookmark(QString("feat"), ColumnID::bookmark("feat"), {});
    // Each entry pairs a button with the view model's own flag for its command. Push is tracked
    // per bookmark, so its flag looks for "feat". Undo comes last, when the push is there to be
    // undone.
    const struct {
        ToolbarItem item;
        std::function<bool()> running;
    } commands[] = {
        {ToolbarItem::fetch, [&] { return window->viewModel()->fetchInFlight(); }},
        {ToolbarItem::push, [&] { return window->viewModel()->pushInFlight().count("feat") > 0; }},
        {ToolbarItem::undo, [&] { return window->viewModel()->undoInFlight(); }},
    };
    for (const auto& command : commands) {
        QAction* action = window->toolbarAction(command.item);
        SCOPED_TRACE(action->text().toStdString());
        ASSERT_TRUE(action->isEnabled());
        // The cache key identifies an icon's contents: a different key shows that the spinner
        // replaced the icon, and the same key afterwards that the idle icon itself came back.
        const qint64 idleIcon = action->icon().cacheKey();
        action->trigger();
        // No events are processed between the trigger and these checks, so the flag, the property
        // and the icon must all change within the trigger itself.
        EXPECT_TRUE(command.running());
        EXPECT_TRUE(action->property("kelvoBusy").toBool());
        EXPECT_NE(action->icon().cacheKey(), idleIcon);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !command.running(); }, 30'000));
        EXPECT_FALSE(action->property("kelvoBusy").toBool());
        EXPECT_EQ(action->icon().cacheKey(), idleIcon);
        // The command's own flag is not enough to go on: the next pass asserts that its button is
        // enabled, so it starts only when no mutation is under way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->isMutating(); }, 30'000));
    }
    // The push reached the remote.
    EXPECT_FALSE(window->viewModel()->pushError());
    // The remote repository is asked directly, as rev-parse --verify exits with 0 only if the ref
    // exists. The undo that followed the push has therefore left the remote branch in place.
    EXPECT_EQ(run("git", {"--git-dir", repo.remotePath(), "rev-parse", "--verify", "-q", "refs/heads/feat"}).exitCode, 0);

    QMenu again;
    window->fillToolbarMenu(&again);
    again.findChild<QAction*>("reset-toolbar")->trigger();
    EXPECT_FALSE(undo->isVisible());
    // Reset removes the stored key instead of writing the default set, so later windows find no
    // choice at all.
    EXPECT_FALSE(Preferences::shared().contains("kelvo.toolbar.repo.items"));
}

// Two bookmarks are compared: "feat", reworded after its push, needs a force push, while "solo"
// has never been pushed and needs a plain one. Both are drawn in the light and the dark palette.
TEST(WindowChrome, APushThatRewritesTheRemoteIsDrawnInOrange)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    repo.push("feat");
    // Reworded after the push: the local bookmark and its remote have diverged.
    repo.describe("feature work, reworded", "feat");
    repo.commit("solo work", {{"s.txt", "s\n"}});
    repo.createBookmark("solo");
    // Both bookmarks are pinned before the window opens, so that each has a column to be selected
    // in.
    for (const QString name : {"feat", "solo"}) {
        BookmarkSettings pinned;
        pinned.pinned = true;
        BookmarkSettingsStore(repo.root()).set(pinned, name);
    }
    auto window = openWindow(repo.root());
    QAction* push = window->toolbarAction(ToolbarItem::push);
    // The toolbar creates the button for the action itself, so it has to be asked for. The cast
    // gives null if the action is shown by another kind of widget.
    auto* button = qobject_cast<QToolButton*>(window->findChild<QToolBar*>()->widgetForAction(push));
    ASSERT_TRUE(button);
    // The reference orange is taken from the window's palette at each call, so it follows the
    // switch to dark. With a reference hue of 30, hues 19 to 41 pass; the saturation bound keeps
    // greys and pale tints out.
    const auto isOrange = [&](const QColor& colour) {
        const QColor orange = boardColors::orange(window->palette());
        return colour.hsvSaturation() > 128 && std::abs(colour.hsvHue() - orange.hsvHue()) < 12;
    };
    // The alpha bound leaves out transparent and faint edge pixels, which would otherwise count as
    // light by their colour alone.
    const auto isLight = [](const QColor& colour) { return colour.alpha() > 200 && colour.lightnessF() > 0.85; };
    // What the button paints in `area`: the colour that stands out most from its ground, and the share
    // of its coloured pixels that are orange.
    const auto painted = [&](const QRect& area) {
        const QImage image = button->grab().toImage();
        const QColor ground = image.pixelColor(1, 1);
        // The ink starts as the ground colour and gives way only to a pixel of strictly higher
        // contrast, so an empty area returns the ground itself.
        QColor ink = ground;
        int coloured = 0;
        int orangeOnes = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (ReadableDimEffect::contrast(pixel, ground) > ReadableDimEffect::contrast(ink, ground))
                    ink = pixel;
                if (pixel.hsvSaturation() > 128) {
                    ++coloured;
                    orangeOnes += isOrange(pixel);
                }
            }
        // With 38 orange pixels among 40 coloured ones the share is 0.95. With no coloured pixel
        // it is 0, which passes for a plain push and fails for a force push.
        return std::pair{ink, coloured ? double(orangeOnes) / coloured : 0.0};
    };
    const auto iconImage = [&] {
        // The icon is drawn at the toolbar's icon size on every call, so a point noted in one
        // image means the same place in a later one.
        return push->icon().pixmap(window->findChild<QToolBar*>()->iconSize()).toImage().convertToFormat(
            QImage::Format_ARGB32);
    };
    // The push icon as it rests (this window draws the style's own arrow on a disc): its light drawing
    // must outlive the orange, or the button shows a blot instead of an arrow.
    window->selection()->selectBookmark(QString("solo"), ColumnID::bookmark("solo"), {});
    QCoreApplication::processEvents();
    // The resting icon is taken while "solo" is selected, because selecting "feat" would already
    // tint it. The positions of its light pixels are what the tinted icon is held against.
    const QImage resting = iconImage();
    QList<QPoint> drawing;
    for (int y = 0; y < resting.height(); ++y)
        for (int x = 0; x < resting.width(); ++x)
            if (isLight(resting.pixelColor(x, y)))
                drawing << QPoint(x, y);
    // An empty list would leave nothing to compare, and its size is the divisor of the share
    // computed below.
    ASSERT_FALSE(drawing.isEmpty());

    // "feat" comes again after "solo" to show that the orange is put back after it was taken off,
    // not just that it appears once.
    const struct {
        const char* bookmark;
        QString title;
        bool orange;
    } cases[] = {
        {"feat", QStringLiteral("Force Push\u2026"), true},
        {"solo", "Push", false},
        {"feat", QStringLiteral("Force Push\u2026"), true},
    };
    // The application palette belongs to the whole process, so it is kept here and put back at the
    // end. The loop uses only EXPECT checks, so a failed one does not skip the restoring.
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        QCoreApplication::processEvents();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.bookmark) + (dark ? " dark" : " light"));
            window->selection()->selectBookmark(QString(c.bookmark), ColumnID::bookmark(c.bookmark), {});
            QCoreApplication::processEvents();
            EXPECT_EQ(push->text(), c.title);
            EXPECT_EQ(button->text(), c.title);
            EXPECT_TRUE(push->isEnabled());
            // The button is split into an icon part and a label part. With icons 24 pixels wide,
            // columns 0 to 29 count as the icon and the label starts at column 30.
            const int iconRight = button->iconSize().width() + 6;
            const auto [label, labelShare] = painted(QRect(iconRight, 0, button->width() - iconRight, button->height()));
            const auto [iconInk, iconShare] = painted(QRect(0, 0, iconRight, button->height()));
            EXPECT_EQ(isOrange(label), c.orange) << "the label is drawn in " << label.name().toStdString();
            // The colour must also be readable, not merely orange: the label has to reach the
            // required contrast against the button's own window colour in both palettes.
            EXPECT_GE(ReadableDimEffect::contrast(label, button->palette().color(QPalette::Window)),
                      ReadableDimEffect::readable);
            if (c.orange) {
                EXPECT_GT(iconShare, 0.9);
                const QImage tinted = iconImage();
                // Counts the light points of the resting icon that are still light once tinted. Of
                // 50 such points at least 41 must remain, since 40 gives exactly 0.8 and fails.
                const auto kept = std::count_if(drawing.begin(), drawing.end(),
                                                [&](const QPoint& point) { return isLight(tinted.pixelColor(point)); });
                EXPECT_GT(double(kept) / drawing.size(), 0.8) << kept << " of " << drawing.size() << " light pixels kept";
            } else {
                EXPECT_LT(iconShare, 0.1);
            }
            test::saveScreenshot(button, QStringLiteral("toolbar-push-%1-%2").arg(c.bookmark, dark ? "dark" : "light"));
        }
    }
    QApplication::setPalette(light);
}

TEST(WindowChrome, PreferencesOpenTheCommitLinkSettingsOnce)
{
    TestRepo repo;
    repo.commit("first");
    auto window = openWindow(repo.root());
    QAction* preferences = window->preferencesAction();
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->text(), "Preferences\u2026");
    EXPECT_EQ(preferences->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    preferences->trigger();
    PreferencesWindow* shown = PreferencesWindow::current();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    ASSERT_TRUE(shown->commitLinks());
    EXPECT_TRUE(shown->commitLinks()->isVisible());
    // Asked again, the same window comes forward.
    preferences->trigger();
    EXPECT_EQ(PreferencesWindow::current(), shown);
    // Closing only schedules the deletion. Without a running event loop that event has to be
    // delivered by hand before current() can be expected to return null.
    shown->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(PreferencesWindow::current());
}

TEST(WindowChrome, BookmarkMenusOfferTheReportedPullRequestAndRefreshIt)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    repo.push("feat");
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(repo.root()).set(pinned, "feat");
    // The fake is declared and given its answers before the window, so it is in place for the
    // first status request and, being destroyed in reverse order, outlives the window.
    FakeGh gh;
    gh.respond({"--version"}, "gh version 2.0.0\n");
    gh.respond({"pr", "list", "--head", "feat"},
               R"([{"number":7,"url":"https://github.com/o/r/pull/7","state":"OPEN","isDraft":false,)"
               R"("title":"Feature","reviewDecision":"","comments":[]}])");
    gh.respond({"pr", "list"}, "[]");
    auto window = openWindow(repo.root());
    // The menu entries depend on the reported status, so the test waits until one for "feat" has
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->prStatuses().count("feat") > 0; }, 60'000));

    window->selection()->selectBookmark(QString("feat"), ColumnID::bookmark("feat"), {});
    QAction* view = findAction(window->bookmarkMenuActions(), "View Pull Request");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isEnabled());
    // The menu offers to create a pull request only while none is reported, so the two entries
    // must not appear together.
    EXPECT_FALSE(findAction(window->bookmarkMenuActions(), QStringLiteral("Create Pull Request\u2026")));

    // "Refresh PR Status" asks gh again about this bookmark.
    const auto asked = [&] {
        // Only the first four arguments are compared, so whatever options follow them do not
        // matter, and requests about other bookmarks are not counted.
        int count = 0;
        for (const QStringList& call : gh.invocations())
            if (call.mid(0, 4) == QStringList({"pr", "list", "--head", "feat"}))
                ++count;
        return count;
    };
    // Loading the window has already asked about "feat", so the refresh is proved by a count above
    // this one, not by a count above zero.
    const int before = asked();
    QAction* refresh = findAction(window->bookmarkMenuActions(), "Refresh PR Status");
    ASSERT_TRUE(refresh);
    refresh->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked() > before; }, 30'000));
}

// Undo after a push takes back only this repository's record of it: the notice that says what
// stayed is read whole, and stays on screen until the user dismisses it or acts again.
TEST(WindowChrome, ANoticeOfAnActionDoneInPartStaysWholeUntilDismissedOrTheUserActsAgain)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    auto window = openWindow(repo.root());
    window->resize(900, 600);
    ActivityStatusView* activity = window->activity();
    // A notice that would go goes at once.
    activity->setToastDuration(1);
    window->viewModel()->send(RepoCommand::Push{window->viewModel()->repoState()->bookmarks.at("feat")});
    // The push must have ended and its remote bookmark must be recorded, or the undo would have no
    // push to take back. present() makes the query return nothing, not fail, while feat@origin
    // does not exist yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->viewModel()->pushInFlight().empty() && !repo.log("present(feat@origin)", "commit_id").isEmpty(); },
        60'000));

    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->partialNotice().has_value(); }, 60'000));
    // A copy is kept because dismissing clears the notice in the view model, while the text is
    // still compared and set again further down.
    const QString notice = *window->viewModel()->partialNotice();
    EXPECT_TRUE(notice.startsWith("Undo could not take everything back: the remote keeps what was pushed."))
        << notice.toStdString();
    // The notice can be set while the undo is still in flight, so its end is awaited separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->undoInFlight(); }, 30'000));
    QApplication::processEvents();
    // A hundred milliseconds is far beyond the toast duration of 1 set above, so a notice that
    // expires like a toast would be gone by now.
    QTest::qWait(100);
    EXPECT_EQ(activity->line().kind, ActivityLine::Kind::partial) << "the notice is still there";
    QPushButton* shown = activity->partialButton();
    ASSERT_TRUE(shown->isVisible());
    // Whole sentences on the line, all of it in the tooltip and the details.
    const QString onLine = shown->text().replace('\n', ' ');
    EXPECT_TRUE(notice.startsWith(onLine.chopped(onLine.endsWith(QChar(0x2026)) ? 2 : 0))) << onLine.toStdString();
    // Here the window has the room for all of it.
    EXPECT_EQ(onLine, notice.simplified());
    EXPECT_EQ(shown->toolTip(), notice);
    EXPECT_LE(shown->width(), activity->width());
    saveScreenshot(window.get(), QStringLiteral("chrome-partial-notice"));
    QTest::mouseClick(shown, Qt::LeftButton);
    ASSERT_TRUE(activity->isErrorPopoverShown());
    EXPECT_EQ(activity->errorDetailsText(), notice);
    EXPECT_TRUE(activity->errorDetails()->wordWrap());
    QTest::mouseClick(activity->dismissButton(), Qt::LeftButton);
    // Dismissing must clear the notice in the view model, not just hide the button, or the status
    // line would show it again.
    EXPECT_FALSE(window->viewModel()->partialNotice());
    EXPECT_NE(activity->line().kind, ActivityLine::Kind::partial);

    // The next action the user starts answers it too.
    window->viewModel()->setPartialNotice(notice);
    window->viewModel()->send(RepoCommand::Fetch{});
    // The notice goes as soon as the command is sent: no events are processed in between, and the
    // fetch need not have finished.
    EXPECT_FALSE(window->viewModel()->partialNotice());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->fetchInFlight(); }, 60'000));
}

// Undo of the push that put a new bookmark on the remote takes back only this repository's record
// of it, and says that a fetch brings it back: the fetch then does, as the same tracked bookmark.
// The user's commits stay theirs to rewrite, the working copy stays where it was, and the column
// shows the bookmark in step with its remote copy.
TEST(WindowChrome, AFetchAfterUndoingAPushBringsTheRemoteCopyBackTracked)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    // A change ID survives rewriting of the commit, so comparing it later tells whether the
    // working copy is still on the same change.
    const QString workingCopy = repo.changeId("@");
    auto window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    vm->send(RepoCommand::Push{vm->repoState()->bookmarks.at("feat")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return vm->pushInFlight().empty() && !repo.log("present(feat@origin)", "commit_id").isEmpty(); }, 60'000));

    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    // Both conditions are needed before fetching: the notice shows that the undo was partial, and
    // the flag that it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->partialNotice().has_value() && !vm->undoInFlight(); }, 60'000));
    EXPECT_TRUE(vm->partialNotice()->endsWith("a fetch brings that back too.")) << vm->partialNotice()->toStdString();

    window->toolbarAction(ToolbarItem::fetch)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->fetchInFlight() && !vm->isLoading(); }, 60'000));
    // The template prints nothing for local bookmarks and one line for each remote one, such as
    // "feat@origin true". Matching the whole line makes an untracked bookmark, which ends in
    // "false", fail.
    const QString remotes = repo.jj({"bookmark", "list", "--all-remotes", "-T",
                                     "if(self.remote(), self.name() ++ \"@\" ++ self.remote() ++ \" \" ++ self.tracked() ++ \"\\n\")"});
    EXPECT_TRUE(remotes.split('\n').contains("feat@origin true")) << remotes.toStdString();
    // By jj's default rules an untracked remote bookmark makes its commits immutable. An empty
    // result therefore shows that the returned bookmark did not lock the user's commit.
    EXPECT_TRUE(repo.log("feat & immutable()", "commit_id").isEmpty()) << "the user's commit is still theirs to rewrite";
    EXPECT_EQ(repo.changeId("@"), workingCopy);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll reads the state afresh, and find() copes with a state that does not list
            // "feat", where at() would throw.
            const auto& bookmarks = vm->repoState()->bookmarks;
            const auto feat = bookmarks.find("feat");
            return feat != bookmarks.end() && feat->second.remoteSyncState.as<RemoteSyncState::UpToDate>();
        },
        30'000));
}

TEST(WindowChrome, TextFieldsKeepTheirEditingKeys)
{
    TestRepo repo;
    repo.commit("first");
    repo.createBookmark("feat");
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(repo.root()).set(pinned, "feat");
    auto window = openWindow(repo.root());
    window->selection()->selectBookmark(QString("feat"), ColumnID::bookmark("feat"), {});

    // Ctrl+Backspace deletes a word in the filter; outside it, it asks to abandon the bookmark.
    window->filterField()->setFocus();
    // From "fe at" the key removes only the last word and leaves "fe " with its space. The missing
    // alert shows that the field used the key and the window's shortcut did not fire.
    QTest::keyClicks(window->filterField(), "fe at");
    QTest::keyClick(window->filterField(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(window->filterField()->text(), "fe ");
    EXPECT_FALSE(window->confirmationAlert());
    window->filterField()->clear();
    window->selection()->selectBookmark(QString("feat"), ColumnID::bookmark("feat"), {});
    // The same key now goes to the window itself with "feat" selected, so it reaches the abandon
    // shortcut.
    QTest::keyClick(window.get(), Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(window->confirmationAlert());
    // Cancelling keeps the bookmark and closes the alert, so it does not stand in the way of the
    // keys that follow.
    window->confirmationAlert()->cancelButton()->click();

    // Ctrl+Shift+Z is Redo elsewhere: here it opens nothing; Ctrl+H opens the operation log.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // This has to be checked before Ctrl+H is pressed, since that key opens the very log that must
    // still be closed here.
    EXPECT_FALSE(window->viewModel()->showOpLogInspector());
    QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(window->viewModel()->showOpLogInspector());
}
