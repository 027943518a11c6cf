// The bookmark column as a user meets it: clicks and arrow keys select, header buttons report
// their actions, routing rules and names are edited in place without losing what was typed,
// "Load more" asks once, and the column only rebuilds for inputs that change what it shows.
#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRowDelegate.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnStyle.h"
#include "app/board/ColumnTexts.h"
#include "app/board/DragSessions.h"
#include "app/board/RoutingRulesStrip.h"
#include "app/viewmodel/SelectionStore.h"
#include "ZUVer/perf/Bench.h"
#include "DrawnTexts.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <QTemporaryDir>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QToolTip>
#include <QMenu>
#include <QMap>
#include <QTimer>
#include <QHelpEvent>
#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Makes IDs of the full length from a short one: "a2" becomes the commit ID "a2" followed by 38
// zeros. Tests that look up a card must therefore use the ID from the commit, not the short text.
JJCommit commit(const QString& id, const QString& summary, bool immutable = false)
{
    JJCommit c;
    c.commitID = id + QString(40 - id.size(), '0');
    // Digits turn into letters, 0 into p up to 9 into y, so the change ID holds none: "a2" becomes
    // "ar" followed by thirty z's. Commit and change ID thus differ, and a mix-up of the two fails
    // a test.
    QString change = id;
    for (QChar& ch : change)
        if (ch.isDigit())
            ch = QChar('p' + ch.digitValue());
    c.changeID = change + QString(32 - id.size(), 'z');
    c.description = summary;
    c.author.name = "Ada";
    c.immutable = immutable;
    return c;
}

// A tracked bookmark two commits ahead of origin, with the tip a2 over a1 on the immutable base
// m1. Most tests take this value and change the fields they are about.
BookmarkColumnInputs lane(SelectionStore* store, const QString& name = "feature/login")
{
    BookmarkColumnInputs in;
    in.selection = store;
    in.bookmark.name = name;
    in.bookmark.origin = BookmarkOrigin::upstream("origin");
    in.bookmark.remoteSyncState = RemoteSyncState::Ahead{"origin", 2};
    in.commits = {commit("a2", "Log in with a token"), commit("a1", "Add the login form")};
    // Taken from the commits themselves, so that both lists agree on the full IDs and on the
    // order.
    in.bookmark.commitIDs = {in.commits[0].commitID, in.commits[1].commitID};
    in.baseCommits = {commit("m1", "Release 1.4", true)};
    in.isActive = true;
    // These callbacks do nothing but must be set: the header shows different controls when onClose
    // or onToggle is missing.
    in.onClose = [] {};
    in.onToggle = [] {};
    return in;
}

// Finds a child by name and type among those visible within the parent, or returns null. Calling
// it can destroy widgets that were waiting for deletion, so a pointer from before a setInputs
// should be fetched again rather than kept.
template <typename T>
T* visibleChild(QWidget* parent, const QString& name)
{
    // Carries out pending deleteLater calls first. Otherwise a widget that has already been
    // replaced could still be found under the same name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (T* child : parent->findChildren<T*>(name))
        if (child->isVisibleTo(parent))
            return child;
    return nullptr;
}

// Gives the middle of a card in the coordinates of the list's viewport, which is where the clicks
// and drops are sent. Base cards need their "base:" prefix. An unknown identity gives the point
// (0, 0), which may lie on some other row.
QPoint cardCenter(BookmarkColumn& column, const QString& commitID)
{
    QListView* list = column.commitList();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(ColumnRowsModel::IdentityRole).toString() == commitID)
            return list->visualRect(index).center();
    }
    return {};
}

// Sizes the widget, shows it and handles the waiting events, so that rows have their places before
// a test asks for them. Tests that need another width resize after this call, since it sets 280.
void show(QWidget& w, int height = 420)
{
    w.resize(280, height);
    w.show();
    QCoreApplication::processEvents();
}

} // namespace

TEST(BookmarkColumn, ClicksAndArrowKeysSelectCommits)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store);
    in.stackedCommits = {commit("s1", "Stacked fix")};
    column.setInputs(in);
    show(column);
    QListView* list = column.commitList();

    // The list runs s1, a2, a1 and then the base m1, and the steps below walk along it from a1.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cardCenter(column, in.commits[1].commitID));
    EXPECT_EQ(store.selectedCommitIDs(), QStringList{in.commits[1].changeID});
    EXPECT_EQ(store.selectionColumn(), std::optional(ColumnID::bookmark("feature/login")));
    // Where the platform activates no window there is no focus widget at all, so that is accepted
    // as well.
    EXPECT_TRUE(list->hasFocus() || QApplication::focusWidget() == nullptr);

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(store.selectedCommitIDs(), QStringList{in.commits[0].changeID});
    // From a2 the first Up reaches s1. The second has nowhere to go and leaves s1 selected.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(store.selectedCommitIDs(), QStringList{in.stackedCommits[0].changeID});
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(store.selectedCommitIDs(), QStringList{in.commits[0].changeID});

    // Shift extends with the mouse, never with the keys.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, cardCenter(column, in.commits[1].commitID));
    // The range runs from a2, selected by the key before, to the clicked a1.
    EXPECT_EQ(store.selectedCommitIDs(), (QStringList{in.commits[0].changeID, in.commits[1].changeID}));
    // With two commits selected, Down starts from the first of them, a2, so it lands on a1 and the
    // selection is a single commit again.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(store.selectedCommitIDs(), QStringList{in.commits[1].changeID});

    // A base commit is selected by a click, and the keys walk on from it as from any card: it
    // follows the last own row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cardCenter(column, "base:" + in.baseCommits[0].commitID));
    EXPECT_EQ(store.selectedCommitIDs(), QStringList{in.baseCommits[0].changeID});
    list->setFocus();
    // The base card is the last stop, so Up leads to a1, the lane's lowest own commit, and Down
    // leads back.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(store.selectedCommitIDs(), QStringList{in.commits.last().changeID});
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(store.selectedCommitIDs(), QStringList{in.baseCommits[0].changeID});
}

// Clicks the header's controls and counts what reaches the callbacks. Push and sync come through
// onContextAction as named actions, while close and the checkbox have callbacks of their own.
TEST(BookmarkColumn, HeaderButtonsReportTheirActions)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store);
    QStringList actions;
    int closes = 0, toggles = 0;
    in.onContextAction = [&](const BookmarkAction& a) { actions << a.caseName(); };
    in.onClose = [&] { ++closes; };
    in.onToggle = [&] { ++toggles; };
    column.setInputs(in);
    show(column);

    auto* push = visibleChild<QToolButton>(&column, "push");
    auto* sync = visibleChild<QToolButton>(&column, "sync");
    ASSERT_TRUE(push && sync);
    // Two commits ahead and none behind: push is enabled and tells the count in its accessible
    // name, while sync has nothing to do and is disabled.
    EXPECT_EQ(push->accessibleName(), "Push 2 Commits");
    EXPECT_TRUE(push->isEnabled());
    EXPECT_FALSE(sync->isEnabled());
    QTest::mouseClick(push, Qt::LeftButton);

    // Now three behind and none ahead, which turns it round. The sync button is looked up again,
    // because new inputs may have replaced the one found before.
    in.bookmark.remoteSyncState = RemoteSyncState::Behind{"origin", 3};
    column.setInputs(in);
    sync = visibleChild<QToolButton>(&column, "sync");
    ASSERT_TRUE(sync);
    EXPECT_TRUE(sync->isEnabled());
    EXPECT_EQ(visibleChild<QLabel>(&column, "syncState")->text(), "3 behind");
    QTest::mouseClick(sync, Qt::LeftButton);
    QTest::mouseClick(visibleChild<QToolButton>(&column, "close"), Qt::LeftButton);
    auto* inclusion = visibleChild<QCheckBox>(&column, "inclusion");
    // A click on the checkbox only reports. Its mark follows the inputs, and as the test leaves
    // those as they are, the box must look the same afterwards.
    const bool before = inclusion->isChecked();
    QTest::mouseClick(inclusion, Qt::LeftButton);
    EXPECT_EQ(inclusion->isChecked(), before);
    // One entry for each button, in the order of the clicks. The checkbox and the close button add
    // nothing here.
    EXPECT_EQ(actions, (QStringList{"push", "sync"}));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(toggles, 1);

    // Level with the remote, push stays visible but is disabled.
    in.bookmark.remoteSyncState = RemoteSyncState::UpToDate{"origin"};
    column.setInputs(in);
    EXPECT_FALSE(visibleChild<QToolButton>(&column, "push")->isEnabled());

    // A working-copy lane has neither sync controls, nor a checkbox, nor a close button.
    BookmarkColumnInputs wc = lane(&store, "default");
    // The lane now stands for a workspace called "default", so its column ID is given explicitly
    // as that of a working copy. The callbacks for closing and toggling are still set, which shows
    // that the kind of lane hides these controls and not a missing callback.
    wc.isWorkingCopyLane = true;
    wc.selectionColumnID = ColumnID::workingCopyStack(QString("default"));
    column.setInputs(wc);
    EXPECT_EQ(visibleChild<QToolButton>(&column, "push"), nullptr);
    EXPECT_EQ(visibleChild<QCheckBox>(&column, "inclusion"), nullptr);
    EXPECT_EQ(visibleChild<QToolButton>(&column, "close"), nullptr);
}

// Goes through the states of a pull request on one column that stays on screen, so each badge must
// also replace or remove the one before it.
TEST(BookmarkColumn, PullRequestBadgePerState)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store);
    int views = 0;
    // The comparison yields 0 or 1, so views counts only the actions that ask to view the pull
    // request.
    in.onContextAction = [&](const BookmarkAction& a) { views += a.is(BookmarkAction::Simple::viewPR); };
    const auto pr = [](GitHubPR::State state, bool draft, std::optional<GitHubPR::ReviewDecision> review) {
        GitHubPR p;
        p.number = 42;
        p.state = state;
        p.isDraft = draft;
        p.reviewDecision = review;
        return std::optional(p);
    };
    // An empty label means that no badge may be shown: this holds without a pull request and for a
    // closed one. The draft case also has changes requested, and the label must mention only the
    // draft.
    const struct {
        const char* name;
        std::optional<GitHubPR> pr;
        QString label;
    } cases[] = {
        {"none", std::nullopt, {}},
        {"closed", pr(GitHubPR::State::closed, false, std::nullopt), {}},
        {"open", pr(GitHubPR::State::open, false, std::nullopt), "#42"},
        {"approved", pr(GitHubPR::State::open, false, GitHubPR::ReviewDecision::approved), "#42 \u2713"},
        {"draft", pr(GitHubPR::State::open, true, GitHubPR::ReviewDecision::changesRequested), "#42 draft"},
        {"merged", pr(GitHubPR::State::merged, false, std::nullopt), "#42 merged"},
    };
    show(column);
    for (const auto& c : cases) {
        in.pr = c.pr;
        column.setInputs(in);
        auto* badge = visibleChild<QToolButton>(&column, "prBadge");
        if (c.label.isEmpty()) {
            EXPECT_EQ(badge, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(badge, nullptr) << c.name;
        EXPECT_EQ(badge->text(), c.label) << c.name;
        QTest::mouseClick(badge, Qt::LeftButton);
    }
    // Open, approved, draft and merged each had a badge and got one click.
    EXPECT_EQ(views, 4);
    // Merged shows the banner too, with "Unpin" only on a pinned column.
    EXPECT_NE(visibleChild<QWidget>(&column, "mergedBanner"), nullptr);
    // The column still shows the last case, the merged one, and lane() does not pin it.
    EXPECT_EQ(visibleChild<QToolButton>(&column, "unpin"), nullptr);
}

// Follows one rule through an edit that is accepted, one that is refused and a switch of its
// checkbox. Reports carry the whole list of rules, and the test feeds the reported list back in as
// the next input.
TEST(BookmarkColumn, RoutingRuleIsEditedInPlace)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store);
    QList<QList<FileRoutingRule>> reports;
    in.onSetRoutingRules = [&](const QList<FileRoutingRule>& rules) { reports << rules; };
    const FileRoutingRule rule{QUuid::createUuid(), "src/login/**", "feature/login", true};
    in.routingRules = {rule};
    column.setInputs(in);
    show(column);

    auto* pattern = visibleChild<QLineEdit>(&column, "routePattern");
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(visibleChild<QToolButton>(&column, "routesToggle")->text(), "\u25be routes (1)");
    pattern->setFocus();
    pattern->selectAll();
    // Typing alone must report nothing. The edit is sent with Return, further down.
    QTest::keyClicks(pattern, "src/auth/**");
    EXPECT_TRUE(reports.isEmpty());
    // A refresh while typing waits; the typed text stays.
    auto refreshed = in;
    refreshed.tags = {"wip"};
    // The result false means that the inputs were not applied now; hasPendingInputs tells that
    // they are kept for later. Applying them at once would rebuild the strip and lose the typed
    // text.
    EXPECT_FALSE(column.setInputs(refreshed));
    EXPECT_TRUE(column.hasPendingInputs());
    EXPECT_EQ(pattern->text(), "src/auth/**");
    QTest::keyClick(pattern, Qt::Key_Return);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0][0].pattern, "src/auth/**");
    // The rule keeps its ID, so the report describes an edit of this rule and not a new one.
    EXPECT_EQ(reports[0][0].id, rule.id);

    // An emptied field is refused with a message; nothing is reported.
    in.routingRules = reports[0];
    // Moves the focus off the field first, so that the new inputs are not held back as they were
    // during the typing.
    column.setFocus();
    column.setInputs(in);
    // Fetched again, because the inputs just applied may have built a new field.
    pattern = visibleChild<QLineEdit>(&column, "routePattern");
    pattern->setFocus();
    pattern->selectAll();
    QTest::keyClick(pattern, Qt::Key_Backspace);
    QTest::keyClick(pattern, Qt::Key_Return);
    EXPECT_EQ(reports.size(), 1);
    EXPECT_EQ(visibleChild<QLabel>(&column, "routeError")->text(), RoutingRulesEditor::emptyPatternMessage());

    // The checkbox reports the list with only that rule switched.
    QTest::mouseClick(visibleChild<QCheckBox>(&column, "routeEnabled"), Qt::LeftButton);
    // The refused edit must leave no trace: this report carries the last accepted pattern, not the
    // emptied one.
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[1][0].enabled);
    EXPECT_EQ(reports[1][0].pattern, "src/auth/**");
}

// Drives one rename through a loss of focus, a refresh and Return, then a second one through
// Escape. The name may be reported exactly once, although each way of closing the field can also
// take the focus from it.
TEST(BookmarkColumn, RenameSurvivesFocusLossAndRefreshes)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store);
    QStringList renames;
    in.onRename = [&](const QString& name) { renames << name; };
    column.setInputs(in);
    show(column);
    column.activateWindow();

    QTest::mouseDClick(visibleChild<QLabel>(&column, "name"), Qt::LeftButton);
    auto* field = visibleChild<QLineEdit>(&column, "renameField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "feature/login");
    // Focus events are built and sent by hand, so the test does not depend on the platform giving
    // this window the focus.
    QFocusEvent in1(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(field, &in1);
    field->selectAll();
    QTest::keyClicks(field, "feature/sig");

    // Another window or a dialog takes focus: nothing is sent, the draft stays, marked unsaved.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(field, &away);
    QCoreApplication::processEvents();
    EXPECT_TRUE(renames.isEmpty());
    EXPECT_TRUE(column.isRenaming());
    // The tooltip is how the field tells that its text is not saved yet.
    EXPECT_FALSE(field->toolTip().isEmpty());

    // A snapshot arriving now does not rebuild the column under the field.
    auto refreshed = in;
    // One commit fewer than before, so that the end of the test can tell whether the waiting
    // inputs were applied.
    refreshed.commits.removeLast();
    EXPECT_FALSE(column.setInputs(refreshed));
    // The same widget, not just one with the same text: a new field would have lost its cursor and
    // undo history.
    EXPECT_EQ(visibleChild<QLineEdit>(&column, "renameField"), field);
    EXPECT_EQ(field->text(), "feature/sig");

    QApplication::sendEvent(field, &in1);
    // The text is now "feature/signin " with a space at its end. The report below must come
    // without it.
    QTest::keyClicks(field, "nin ");
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(renames, QStringList{"feature/signin"});
    EXPECT_FALSE(column.isRenaming());
    EXPECT_FALSE(column.hasPendingInputs());
    // Closing the field applied the inputs that had waited, so the column has the one remaining
    // commit.
    EXPECT_EQ(column.inputs().commits.size(), 1);

    // Escape reports nothing, and neither does the focus loss after it.
    column.beginRename();
    field = visibleChild<QLineEdit>(&column, "renameField");
    QApplication::sendEvent(field, &in1);
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Escape);
    QCoreApplication::processEvents();
    // Still the single report from the first rename, although a letter was typed before Escape.
    EXPECT_EQ(renames.size(), 1);
    EXPECT_FALSE(column.isRenaming());
}

// The row stays clickable while a page is on its way, so the column itself has to ignore a second
// click until new ancestors arrive.
TEST(BookmarkColumn, LoadMoreTwiceAsksForOnePage)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store);
    int loads = 0;
    in.onLoadMore = [&] { ++loads; };
    in.isExpanded = true;
    // One ancestor loaded of forty, with the history expanded: this is what makes the row appear.
    in.ancestorCommits = {commit("h1", "Older", true)};
    in.ancestorTotal = 40;
    column.setInputs(in);
    // Taller than usual, so that the row below the history lies within the view and can be
    // clicked.
    show(column, 600);
    QListView* list = column.commitList();
    const auto loadMoreCenter = [&] {
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data(ColumnRowsModel::IdentityRole).toString() == "loadMore")
                return list->visualRect(index).center();
        }
        return QPoint();
    };
    // A null point means that the row was not found, and a click there would land on another row.
    ASSERT_FALSE(loadMoreCenter().isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, loadMoreCenter());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, loadMoreCenter());
    EXPECT_EQ(loads, 1);
    // A longer history is the answer to the first request, so the row may ask again.
    in.ancestorCommits << commit("h2", "Oldest", true);
    column.setInputs(in);
    // The point is worked out anew, because the added card has pushed the row down.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, loadMoreCenter());
    EXPECT_EQ(loads, 2);
}

// setInputs returns whether the column is to be rebuilt. Equal inputs give false, but their
// callbacks must still replace the old ones, or a click would call into a state that is gone.
TEST(BookmarkColumn, EqualInputsDoNotRebuild)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store);
    int first = 0, second = 0;
    in.onContextAction = [&](const BookmarkAction&) { ++first; };
    EXPECT_TRUE(column.setInputs(in));
    const int rebuilds = column.rebuildCount();
    auto same = in;
    same.onContextAction = [&](const BookmarkAction&) { ++second; };
    // The commit ID stays the same, and it is the ID that tells a rewritten commit, so the new
    // text alone does not count as a change.
    same.commits[0].description = "only the text changed";
    EXPECT_FALSE(column.setInputs(same));
    EXPECT_EQ(column.rebuildCount(), rebuilds);
    // Widgets are made only once the column comes into view.
    EXPECT_FALSE(column.isMaterialized());
    // The newer callback is the one used.
    show(column);
    EXPECT_TRUE(column.isMaterialized());
    // The column was built from inputs that compare equal, yet the click has to reach the second
    // callback, the one handed over last.
    QTest::mouseClick(visibleChild<QToolButton>(&column, "push"), Qt::LeftButton);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// A read that rewrites one card of a greyed column draws that card again and nothing else of the
// column; what the screen then shows is what drawing the whole column anew shows, whichever way its
// rows change.
TEST(BookmarkColumn, ARewrittenCardIsDrawnAloneAndTheScreenShowsTheColumnAsDrawnAnew)
{
    // Compares two pictures after each change: the screen, which was updated piece by piece, and
    // the window drawn afresh. A difference means that a partial update left old pixels behind.
    SelectionStore store;
    // On a window of its own, as on the board: the column's rounded edges are drawn over it.
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(300, 440);
    auto* column = new BookmarkColumn(&window);
    column->setGeometry(10, 10, 280, 420);
    auto in = lane(&store);
    // Greyed from the start, because drawing a single card over a faded column is the harder case.
    in.isActive = false;
    column->setInputs(in);
    window.show();
    // The pixels are read back from the screen, so the window has to be really there first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto settle = [] {
        // Several rounds, since handling one event can post others, such as a layout that asks for
        // a repaint.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    const auto onScreen = [&] {
        // Takes what the screen holds, without asking the widgets to draw. The conversion to one
        // format, here and in drawnAnew, lets the images be compared directly.
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto drawnAnew = [&] { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // Both ways have to agree before anything changes; otherwise the comparisons below would say
    // nothing about partial drawing.
    ASSERT_EQ(onScreen(), drawnAnew());

    // Describing a commit rewrites it: a new commit ID, in the same place of the lane.
    const auto rewrite = [](BookmarkColumnInputs& in, int at, const QString& id, const std::function<void(JJCommit&)>& edit) {
        JJCommit& c = in.commits[at];
        // Kept because the commit gets its new ID first, and the bookmark's list still holds the
        // old one, which has to be found there and replaced.
        const QString old = c.commitID;
        c.commitID = id + QString(40 - id.size(), '0');
        edit(c);
        in.bookmark.commitIDs.replace(in.bookmark.commitIDs.indexOf(old), c.commitID);
    };
    const struct {
        const char* name;
        std::function<void(BookmarkColumnInputs&)> change;
        // Only the changed card is drawn again.
        bool alone;
    } turns[] = {
        {"a card's summary",
         [&](BookmarkColumnInputs& in) { rewrite(in, 0, "b2", [](JJCommit& c) { c.description = "Log in with a passkey"; }); },
         true},
        {"the other card's author",
         [&](BookmarkColumnInputs& in) { rewrite(in, 1, "b1", [](JJCommit& c) { c.author.name = "Grace"; }); }, true},
        {"a card labelled by bookmarks, so taller",
         [&](BookmarkColumnInputs& in) {
             // The bookmark label makes this card taller and moves the base card below it, so more
             // than one card has to be drawn.
             rewrite(in, 1, "c1", [](JJCommit& c) { c.localBookmarks = {JJCommitRef{"side", std::nullopt, {}, std::nullopt}}; });
         },
         false},
        {"a card comes",
         [](BookmarkColumnInputs& in) {
             // Added to both lists at the top. From here on index 0 is this new card, so the later
             // turns rewrite it and no longer the one that was first at the start.
             in.commits.prepend(commit("a3", "Remember the device"));
             in.bookmark.commitIDs.prepend(in.commits[0].commitID);
         },
         false},
        {"the column at full strength", [](BookmarkColumnInputs& in) { in.isActive = true; }, false},
        {"greyed again, a summary changed",
         [&](BookmarkColumnInputs& in) {
             // The change of strength touches the whole column, so the summary changed along with
             // it cannot be drawn alone.
             in.isActive = false;
             rewrite(in, 0, "b3", [](JJCommit& c) { c.description = "Remember the device for a month"; });
         },
         false},
        {"the same summary once more",
         [&](BookmarkColumnInputs& in) { rewrite(in, 0, "c3", [](JJCommit& c) { c.description = "Remember it"; }); }, true},
    };
    // The turns build on each other: the inputs are not set back, and each turn starts from what
    // the one before left.
    for (const auto& turn : turns) {
        turn.change(in);
        // The count covers all cards drawn so far, so only the difference belongs to this turn.
        const qint64 before = Bench::bodyCounts().value(QStringLiteral("CommitCard"));
        ASSERT_TRUE(column->setInputs(in)) << turn.name;
        settle();
        const qint64 drawn = Bench::bodyCounts().value(QStringLiteral("CommitCard")) - before;
        if (turn.alone)
            EXPECT_EQ(drawn, 1) << turn.name;
        else
            EXPECT_GE(drawn, 2) << turn.name;
        const QImage screen = onScreen();
        // Checked after the count, since grabbing the window draws the cards again and would add
        // to it.
        EXPECT_EQ(screen, drawnAnew()) << turn.name;
    }
}

namespace {

// What the column's header shows, widget by widget: kind, name, text, tooltip, state and colour.
std::string headerFace(BookmarkColumn& column)
{
    // Makes one line per visible widget, in the order of the header's children. Two headers with
    // the same text therefore show the same widgets in the same order, and a mismatch prints as
    // readable lines.
    QStringList face;
    auto* header = visibleChild<QWidget>(&column, "columnHeader");
    // Without a header the result is empty, and two empty results are equal. The test below
    // therefore asserts first that there is a header.
    if (!header)
        return {};
    for (QWidget* w : header->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(header))
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text() + (label->pixmap().isNull() ? "" : " [pixmap]");
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text() + (button->isChecked() ? " [checked]" : "");
        else if (auto* field = qobject_cast<QLineEdit*>(w))
            text = field->text();
        // Tooltip, enabled state and text colour belong to the face as well, since an input may
        // change just one of these. Pixmaps are only noted as present, so a different picture
        // would go unnoticed.
        face << QStringLiteral("%1 %2 \"%3\" tip \"%4\" %5 %6")
                    .arg(w->metaObject()->className(), w->objectName(), text, w->toolTip(),
                         w->isEnabled() ? "enabled" : "disabled",
                         w->palette().color(w->foregroundRole()).name(QColor::HexArgb));
    }
    return face.join(u'\n').toStdString();
}

} // namespace

// The header is kept while only the rows change, and built again whenever anything it shows does:
// after each change it shows what a new column given the same inputs shows.
TEST(BookmarkColumn, HeaderFollowsEveryInputItShowsWhileRowsChangeAlone)
{
    // Applies each change to a column on screen and compares its header with that of a new column
    // given the final inputs. A field that is shown but left out of the decision to rebuild the
    // header turns up here as a stale header.
    SelectionStore store;
    GitHubPR openPR;
    openPR.number = 7;
    openPR.state = GitHubPR::State::open;
    GitHubPR mergedPR = openPR;
    mergedPR.state = GitHubPR::State::merged;
    using Change = std::function<void(BookmarkColumnInputs&)>;
    // The starting points are functions, so each case gets fresh inputs and picks the kind of lane
    // it needs.
    const auto plain = [&] { return lane(&store); };
    // For the cases about the fetch time, the upstream commit and advancing, which belong to the
    // trunk column. It is pinned and cannot be closed.
    const auto trunk = [&] {
        auto in = lane(&store, "main");
        in.isTrunk = true;
        in.isPinned = true;
        in.onClose = nullptr;
        return in;
    };
    // For the pinning case: whether "Unpin" is offered depends on the column being merged as well
    // as pinned.
    const auto merged = [&] {
        auto in = lane(&store);
        in.isMergedIntoTrunk = true;
        return in;
    };
    const struct {
        const char* name;
        std::function<BookmarkColumnInputs()> base;
        Change change;
    } cases[] = {
        {"rows only", plain, [](auto&) {}},
        {"name", plain, [](auto& in) { in.bookmark.name = "feature/signup"; }},
        {"sync state", plain, [](auto& in) { in.bookmark.remoteSyncState = RemoteSyncState::Behind{"origin", 3}; }},
        {"origin of an untracked bookmark", [&] {
             // Starts untracked instead of two ahead, so that the following change touches the
             // origin alone.
             auto in = lane(&store);
             in.bookmark.remoteSyncState = RemoteSyncState::Untracked{};
             return in;
         }, [](auto& in) { in.bookmark.origin = BookmarkOrigin::local(); }},
        {"divergent", plain, [](auto& in) { in.bookmark.isDivergent = true; }},
        {"conflicted", plain, [](auto& in) { in.bookmark.hasConflict = true; }},
        {"parent bookmark", plain, [](auto& in) { in.bookmark.parentBookmarks = {"feature/base"}; }},
        {"immutable tip", plain, [](auto& in) { in.commits[0].immutable = true; }},
        {"conflict partners", plain, [](auto& in) { in.conflictPartners = {"feature/old-login"}; }},
        {"excluded", plain, [](auto& in) { in.isEnabled = false; }},
        {"inherited inclusion", plain, [](auto& in) { in.inclusionRole = BookmarkInclusionRole::Inherited{"feature/base"}; }},
        {"no toggle", plain, [](auto& in) { in.onToggle = nullptr; }},
        {"workspace placements", plain, [](auto& in) {
             in.workspacePlacements = {{"default", BookmarkInclusionRole::DirectParent{}}};
         }},
        {"no close", plain, [](auto& in) { in.onClose = nullptr; }},
        {"actions reported", plain, [](auto& in) { in.onContextAction = [](const BookmarkAction&) {}; }},
        {"open pull request", plain, [&](auto& in) { in.pr = openPR; }},
        {"merged pull request", plain, [&](auto& in) { in.pr = mergedPR; }},
        {"merged into trunk", plain, [](auto& in) { in.isMergedIntoTrunk = true; }},
        {"pinned when merged", merged, [](auto& in) { in.isPinned = true; }},
        {"routing rules", plain, [](auto& in) {
             in.routingRules = {FileRoutingRule{QUuid::createUuid(), "src/login/**", "feature/login", true}};
         }},
        {"one-off", plain, [](auto& in) { in.isSyntheticOneOff = true; }},
        {"working copy", plain, [](auto& in) { in.isWorkingCopyLane = true; }},
        {"becomes trunk", plain, [](auto& in) { in.isTrunk = true; }},
        {"trunk fetched", trunk, [](auto& in) { in.fetchRelativeTime = "2 min ago"; }},
        {"trunk upstream commit", trunk, [](auto& in) { in.upstreamShortCommitID = "m1000000"; }},
        {"trunk origin", trunk, [](auto& in) { in.bookmark.origin = BookmarkOrigin::local(); }},
        {"trunk advances", trunk, [](auto& in) { in.onAdvanceTrunk = [] {}; }},
    };
    for (const auto& c : cases) {
        BookmarkColumn column;
        const BookmarkColumnInputs before = c.base();
        column.setInputs(before);
        show(column);
        const std::string shownBefore = headerFace(column);
        // A QPointer turns null when its widget is deleted. A plain pointer could match a new
        // header that happens to get the same address.
        const QPointer<QWidget> headerBefore = visibleChild<QWidget>(&column, "columnHeader");
        ASSERT_NE(headerBefore, nullptr) << c.name;

        // Every case rewrites the tip as well, so the rows change with it.
        BookmarkColumnInputs after = before;
        c.change(after);
        // The new ID makes the inputs differ in each case, even in the one that changes nothing
        // else, so setInputs must return true throughout.
        after.commits[0].commitID = QString(40, 'f');
        after.commits[0].description = "Log in with a token, rewritten";
        // The bookmark's first ID names the tip as well and has to follow it.
        after.bookmark.commitIDs[0] = after.commits[0].commitID;
        ASSERT_TRUE(column.setInputs(after)) << c.name;
        const std::string shown = headerFace(column);

        // The reference: a column without a past, which cannot have kept anything from earlier
        // inputs.
        BookmarkColumn fresh;
        fresh.setInputs(after);
        show(fresh);
        EXPECT_EQ(shown, headerFace(fresh)) << c.name;
        // Only "rows only" demands that the very same header widget survives. In the other cases
        // the face has to differ from the one before, because a change that shows nothing would
        // pass without testing anything.
        if (QLatin1String(c.name) == QLatin1String("rows only"))
            EXPECT_TRUE(headerBefore && visibleChild<QWidget>(&column, "columnHeader") == headerBefore) << c.name;
        else
            EXPECT_NE(shown, shownBefore) << c.name << ": the case changes nothing the header shows";
    }
}

namespace {

// A board's worth of columns in every state worth seeing.
QList<BookmarkColumnInputs> gallery(SelectionStore* store)
{
    // The order matters to the screenshot test, which takes the second column by its index, and
    // the number of columns has to match the width and the count written there.
    QList<BookmarkColumnInputs> columns;

    auto trunk = lane(store, "main");
    trunk.isTrunk = true;
    trunk.isPinned = true;
    trunk.bookmark.remoteSyncState = RemoteSyncState::UpToDate{"origin"};
    trunk.commits = {commit("m1", "Release 1.4", true), commit("m0", "Release 1.3", true)};
    trunk.baseCommits.clear();
    trunk.fetchRelativeTime = "4 min ago";
    // The first eight characters of the commit ID that commit("m1", ...) makes for the tip.
    trunk.upstreamShortCommitID = "m1000000";
    trunk.onAdvanceTrunk = [] {};
    trunk.onClose = nullptr;
    columns << trunk;

    // The second column. The screenshot test selects its first card and compares that card with
    // the one below it, so it needs at least two commits.
    auto login = lane(store);
    GitHubPR pr;
    pr.number = 42;
    pr.state = GitHubPR::State::open;
    pr.reviewDecision = GitHubPR::ReviewDecision::approved;
    login.pr = pr;
    // One rule switched on and one switched off, to have both looks in the picture.
    login.routingRules = {FileRoutingRule{QUuid::createUuid(), "src/login/**", "feature/login", true},
                          FileRoutingRule{QUuid::createUuid(), "docs/login.md", "feature/login", false}};
    login.workspacePlacements = {{"default", BookmarkInclusionRole::DirectParent{}}, {"review", BookmarkInclusionRole::Absent{}}};
    login.inclusionRole = BookmarkInclusionRole::DirectParent{};
    columns << login;

    // This lane stands on feature/login: that is its parent bookmark, its inherited inclusion and
    // the name of its mutable base, whose commit a2 has the same ID as the tip of the column
    // before.
    auto api = lane(store, "feature/api");
    api.bookmark.parentBookmarks = {"feature/login"};
    api.bookmark.remoteSyncState = RemoteSyncState::Behind{"origin", 3};
    api.stackedCommits = {commit("s1", "Try a faster token check")};
    api.commits = {commit("b2", "Serve the session endpoint"), commit("b1", "Route /api/session")};
    // The fields are filled by position, with the commit ID between the flags, so this line
    // depends on the order in which InlineBookmarkTip declares them.
    api.inlineBookmarkTips[api.commits[1].commitID] = {InlineBookmarkTip{"api-draft", true, true, api.commits[1].commitID,
                                                                          false, true, false, false, false}};
    api.onRenameInlineBookmark = [](const QString&, const QString&) {};
    api.baseCommits = {commit("a2", "Log in with a token")};
    api.mutableBaseBookmarkNames = {"feature/login"};
    api.inclusionRole = BookmarkInclusionRole::Inherited{"feature/login"};
    columns << api;

    auto merged = lane(store, "fix/typo");
    merged.bookmark.remoteSyncState = RemoteSyncState::UpToDate{"origin"};
    merged.isMergedIntoTrunk = true;
    // Pinned as well as merged, which brings out the "Unpin" button that the badge test finds
    // missing.
    merged.isPinned = true;
    merged.commits = {commit("c1", "Fix a typo in the README", true)};
    columns << merged;

    // Puts the warnings together in one column: diverged from its remote, divergent, conflicted,
    // with a conflict partner, behind trunk and with a conflicted commit.
    auto diverged = lane(store, "spike/cache");
    diverged.bookmark.remoteSyncState = RemoteSyncState::Diverged{"origin", 1, 2};
    diverged.bookmark.isDivergent = true;
    diverged.bookmark.hasConflict = true;
    diverged.conflictPartners = {"spike/cache-old"};
    diverged.isBehindTrunk = true;
    diverged.isExpanded = true;
    // One of 120 ancestors is loaded, so the picture shows the history with its "load more" row.
    diverged.ancestorCommits = {commit("h1", "Release 1.2", true)};
    diverged.ancestorTotal = 120;
    JJCommit conflicted = commit("d1", "Cache the session lookups");
    conflicted.conflict = true;
    diverged.commits = {conflicted};
    columns << diverged;

    // The faint end of the range: inactive, excluded, without a remote, and with a commit that has
    // no description.
    auto local = lane(store, "wip/notes");
    local.bookmark.origin = BookmarkOrigin::local();
    local.bookmark.remoteSyncState = RemoteSyncState::Untracked{};
    local.isActive = false;
    local.isEnabled = false;
    local.inclusionRole = BookmarkInclusionRole::Absent{};
    local.commits = {commit("e1", "")};
    columns << local;

    // A working-copy lane with one named commit at work and one unnamed input. That input is also
    // behind trunk, so its banner can offer both naming and advancing.
    auto wc = lane(store, "default");
    wc.isWorkingCopyLane = true;
    wc.selectionColumnID = ColumnID::workingCopyStack(QString("default"));
    wc.onClose = nullptr;
    wc.commits = {commit("w2", "Working on the settings page"), commit("w1", "")};
    wc.commits[0].workingCopy = true;
    wc.unnamedInputIDs = {wc.commits[1].commitID};
    wc.unnamedInputsBehindTrunk = {wc.commits[1].commitID};
    wc.onNameUnnamedInput = [](const JJCommit&) {};
    wc.onAdvanceUnnamedInput = [](const JJCommit&) {};
    wc.compositionPoints = {{"default", wc.commits[0].commitID, true}};
    // An ID that none of the commits has, which gives the row for an input that cannot be shown.
    wc.unresolvedInputIDs = {"0f3c9a1b2d4e5f60718293a4b5c6d7e8f9012345"};
    wc.baseCommits.clear();
    columns << wc;
    return columns;
}

} // namespace

// Renders the gallery in a light and a dark palette and saves both pictures. It also checks a few
// things a glance at them would tell: columns within the board, rows for the commits, and a tint
// on the selected card alone.
TEST(BookmarkColumn, ScreenshotsOfEveryState)
{
    for (const bool dark : {false, true}) {
        SelectionStore store;
        QWidget board;
        // Set on the board before the columns are made, so that they inherit it from their parent.
        if (dark)
            board.setPalette(darkPalette());
        board.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&board);
        row->setSpacing(8);
        QList<BookmarkColumn*> columns;
        for (const auto& inputs : gallery(&store)) {
            auto* column = new BookmarkColumn(&board);
            column->setFixedWidth(BookmarkColumn::defaultWidth);
            column->setInputs(inputs);
            row->addWidget(column);
            columns << column;
        }
        // Wide enough for the seven columns of gallery(). Another column needs more room here, or
        // the check on the geometry below fails.
        board.resize(7 * 268 + 16, 520);
        board.show();
        // The gallery is built a second time just to read a change ID. That works because commit()
        // derives its IDs from the text. The selection is made after the board is shown, so the
        // column has to follow the store.
        store.selectCommit(gallery(&store)[1].commits[0].changeID, ColumnID::bookmark("feature/login"), {}, {});
        QCoreApplication::processEvents();
        const QImage shot(saveScreenshot(&board, dark ? "bookmark-columns-dark" : "bookmark-columns-light"));
        // Every column whole on the board, each with its rows; the selected card tinted, the card
        // under it on the column's own ground.
        for (BookmarkColumn* column : columns) {
            EXPECT_TRUE(board.rect().contains(column->geometry())) << column->inputs().bookmark.name.toStdString();
            EXPECT_GE(column->commitList()->model()->rowCount(), column->inputs().commits.size())
                << column->inputs().bookmark.name.toStdString();
        }
        QListView* login = columns[1]->commitList();
        // The cast is not checked, so it depends on the list using a ColumnRowsModel directly,
        // without a proxy in between.
        const auto* rows = static_cast<const ColumnRowsModel*>(login->model());
        const auto pixelOf = [&](const JJCommit& commit) {
            const QRect card = login->visualRect(rows->index(rows->indexOfIdentity(commit.commitID)));
            // Takes the pixel two below the card's top edge, halfway across, to meet its
            // background rather than its text. The position is mapped to the board, whose picture
            // this is.
            return shot.pixelColor(login->viewport()->mapTo(&board, card.topLeft() + QPoint(card.width() / 2, 2)));
        };
        const QColor selected = pixelOf(columns[1]->inputs().commits[0]);
        const QColor plain = pixelOf(columns[1]->inputs().commits[1]);
        EXPECT_NE(selected, plain);
        EXPECT_EQ(plain, board.palette().color(QPalette::Window)) << plain.name().toStdString();
        if (!dark) {
            // Renders the light board once more at twice the pixel density, where hairlines and
            // rounded corners are drawn differently.
            QPixmap twice(board.size() * 2);
            twice.setDevicePixelRatio(2);
            // A new QPixmap has undefined contents, so it is cleared before the board is drawn
            // onto it.
            twice.fill(Qt::transparent);
            board.render(&twice);
            twice.save(buildArtifactDir("screenshots") + "/bookmark-columns-scale2.png", "PNG");
        }
        EXPECT_EQ(columns.size(), 7);
    }
}

namespace {

// Drags one event sequence over `target` at `pos`; returns whether the drop was accepted.
bool dropAt(QWidget* target, const QPoint& pos, QMimeData* mime, Qt::KeyboardModifiers modifiers = {})
{
    // Takes over the payload and deletes it on return. Each drop therefore needs a new one, and
    // the tests below begin a new session for each call.
    const std::unique_ptr<QMimeData> owned(mime);
    // The enter event has to come first: QApplication passes the later move and drop to the widget
    // that accepted the enter, which can be a parent of the target. If none accepted it, the drop
    // stays unaccepted as well.
    QDragEnterEvent enter(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

TEST(BookmarkColumn, CommitsDroppedOnRowsAndTheFreeArea)
{
    SelectionStore store;
    BookmarkColumn column;
    // A drag names the repository it started in, and the column takes it only if that is the root
    // set here.
    column.setRepositoryRoot("/work/repo");
    auto in = lane(&store);
    // One record for each call of onDropCommit, comparable as a whole, so a single expectation
    // covers the commits, the target and the copy flag.
    struct Drop {
        QStringList commits;
        QString target;
        bool copy;
        bool operator==(const Drop&) const = default;
    };
    QList<Drop> drops;
    in.onDropCommit = [&](const CommitDragPayload& payload, const QString& target, bool copy) {
        drops << Drop{payload.commitIDs(), target, copy};
    };
    column.setInputs(in);
    show(column, 600);
    QWidget* viewport = column.commitList()->viewport();
    // A commit that is not in this lane, so that no rule about a commit's own place gets in the
    // way.
    const CommitDragPayload other{{{"kother", "f00d", false}}};
    const QPoint ownRow = cardCenter(column, in.commits[1].commitID);
    // Ten pixels above the lower edge, which is below the last row thanks to the height of 600.
    const QPoint freeArea(40, viewport->height() - 10);

    EXPECT_TRUE(dropAt(viewport, ownRow, CommitDragSession::begin(other, "/work/repo")));
    EXPECT_TRUE(dropAt(viewport, ownRow, CommitDragSession::begin(other, "/work/repo"), Qt::AltModifier));
    EXPECT_TRUE(dropAt(viewport, freeArea, CommitDragSession::begin(other, "/work/repo")));
    // A drop on a row targets that row, and Alt turns the move into a copy. A drop on the free
    // area targets commits[0], the top of the lane.
    EXPECT_EQ(drops, (QList<Drop>{{{"f00d"}, in.commits[1].commitID, false},
                                  {{"f00d"}, in.commits[1].commitID, true},
                                  {{"f00d"}, in.commits[0].commitID, false}}));

    // Refused: a drag from another repository, the lane's own top commit on the free area, and a
    // commit onto its own row.
    const CommitDragPayload top{{{in.commits[0].changeID, in.commits[0].commitID, false}}};
    EXPECT_FALSE(dropAt(viewport, ownRow, CommitDragSession::begin(other, "/elsewhere")));
    EXPECT_FALSE(dropAt(viewport, freeArea, CommitDragSession::begin(top, "/work/repo")));
    EXPECT_FALSE(dropAt(viewport, cardCenter(column, in.commits[0].commitID), CommitDragSession::begin(top, "/work/repo")));
    // Only listed rows take drops once the window names them; the free area then takes none.
    in.commitDropTargetIDs = QSet<QString>{in.commits[0].commitID};
    column.setInputs(in);
    EXPECT_FALSE(dropAt(viewport, cardCenter(column, in.commits[1].commitID), CommitDragSession::begin(other, "/work/repo")));
    EXPECT_FALSE(dropAt(viewport, freeArea, CommitDragSession::begin(other, "/work/repo")));
    EXPECT_TRUE(dropAt(viewport, cardCenter(column, in.commits[0].commitID), CommitDragSession::begin(other, "/work/repo")));
    // The three accepted drops from above and the one on the listed row. The refused ones must not
    // have called the callback.
    EXPECT_EQ(drops.size(), 4);

    // The lane's bookmark marker moves the bookmark when a stacked commit is above the lane.
    QList<std::pair<QString, bool>> moves;
    // Takes the restriction away again, so the rows are no longer limited to the listed one.
    in.commitDropTargetIDs.reset();
    in.stackedCommits = {commit("s1", "Stacked fix")};
    in.onMoveBookmarkTip = [&](const QString& target, bool backwards) { moves.append({target, backwards}); };
    column.setInputs(in);
    const LaneMarkerDragPayload marker{LaneMarkerDragPayload::Kind::bookmark, "feature/login", std::nullopt};
    EXPECT_TRUE(dropAt(viewport, cardCenter(column, in.stackedCommits[0].commitID), LaneMarkerDragSession::begin(marker, "/work/repo")));
    EXPECT_TRUE(dropAt(viewport, cardCenter(column, in.commits[1].commitID), LaneMarkerDragSession::begin(marker, "/work/repo")));
    EXPECT_FALSE(dropAt(viewport, cardCenter(column, in.commits[0].commitID), LaneMarkerDragSession::begin(marker, "/work/repo")));
    // The tip is a2. Going up to the stacked s1 is a forward move, and going down to a1 is
    // reported as backwards. Dropping the marker on a2 itself is refused, since the bookmark is
    // already there.
    EXPECT_EQ(moves, (QList<std::pair<QString, bool>>{{in.stackedCommits[0].commitID, false}, {in.commits[1].commitID, true}}));
}

TEST(BookmarkColumn, BookmarkAndTextDropsOnTheColumn)
{
    // Dropped paths are checked against a real workspace directory.
    QTemporaryDir workspace;
    // The temporary directory can be reached through a symbolic link on some systems. The
    // canonical path makes sure that the root and the dropped paths start alike.
    const QString root = QFileInfo(workspace.path()).canonicalFilePath();
    QDir(root).mkpath("src");
    for (const QString name : {"src/a.c", "src/b.c"})
        QFile(root + "/" + name).open(QIODevice::WriteOnly);
    QTemporaryDir elsewhere;
    QFile(elsewhere.path() + "/c.c").open(QIODevice::WriteOnly);

    SelectionStore store;
    BookmarkColumn column;
    column.setRepositoryRoot(root);
    auto in = lane(&store, "default");
    in.isWorkingCopyLane = true;
    in.selectionColumnID = ColumnID::workingCopyStack(QString("default"));
    QStringList included;
    QList<QStringList> files;
    in.onDropBookmark = [&](const QString& name) { included << name; };
    column.setInputs(in);
    show(column);
    // Sent to the column near its top, and not to the commit list, so that the column's own
    // handling is tested.
    EXPECT_TRUE(dropAt(&column, {40, 20}, BookmarkDragSession::begin("feature/x", root)));
    EXPECT_EQ(included, QStringList{"feature/x"});

    // Without a handler for texts, a text drop is refused.
    auto* unwanted = new QMimeData;
    unwanted->setText(root + "/src/a.c\n");
    EXPECT_FALSE(dropAt(&column, {40, 20}, unwanted));

    // A bookmark lane takes no bookmarks; files inside the workspace go to onDropFiles as paths
    // relative to its root, from a text of paths or from URLs. A relative text, a file outside the
    // workspace or an empty text refuses the whole drop.
    auto bookmarkLane = lane(&store);
    bookmarkLane.onDropFiles = [&](const QStringList& paths) { files << paths; };
    column.setInputs(bookmarkLane);
    EXPECT_FALSE(dropAt(&column, {40, 20}, BookmarkDragSession::begin("feature/y", root)));
    auto* text = new QMimeData;
    text->setText(root + "/src/a.c\n" + root + "/src/b.c\n");
    // The line break at the end of the text must not count as a further, empty path.
    EXPECT_TRUE(dropAt(&column, {40, 20}, text));
    auto* urls = new QMimeData;
    urls->setUrls({QUrl::fromLocalFile(root + "/src/b.c")});
    EXPECT_TRUE(dropAt(&column, {40, 20}, urls));
    auto* relative = new QMimeData;
    relative->setText("src/a.c\n");
    EXPECT_FALSE(dropAt(&column, {40, 20}, relative));
    auto* outside = new QMimeData;
    // One path inside and one outside: the good one must not be taken by itself.
    outside->setText(root + "/src/a.c\n" + elsewhere.path() + "/c.c\n");
    EXPECT_FALSE(dropAt(&column, {40, 20}, outside));
    auto* empty = new QMimeData;
    // A lone line break counts as empty, because no path is left when the lines are read.
    empty->setText("\n");
    EXPECT_FALSE(dropAt(&column, {40, 20}, empty));
    // Only the two accepted drops arrive, one call each, with "src/a.c" and "src/b.c" stripped of
    // the root. The list of included bookmarks has not grown either.
    EXPECT_EQ(files, (QList<QStringList>{{"src/a.c", "src/b.c"}, {"src/b.c"}}));
    EXPECT_EQ(included, QStringList{"feature/x"});
}

TEST(BookmarkColumn, FilesDroppedOnTheCommitListGoThroughTheColumnsWorkspaceCheck)
{
    QTemporaryDir workspace;
    const QString root = QFileInfo(workspace.path()).canonicalFilePath();
    QFile(root + "/a.c").open(QIODevice::WriteOnly);
    QTemporaryDir elsewhere;
    QFile(elsewhere.path() + "/b.c").open(QIODevice::WriteOnly);

    SelectionStore store;
    BookmarkColumn column;
    column.setRepositoryRoot(root);
    auto in = lane(&store);
    QList<QStringList> files;
    in.onDropFiles = [&](const QStringList& paths) { files << paths; };
    column.setInputs(in);
    show(column);
    // Over a card, where commits would land: the list leaves texts and files to the column.
    QWidget* viewport = column.commitList()->viewport();
    // The middle of a card, where a commit could be dropped. The list has to turn these payloads
    // down, so that the enter event travels on to its parent.
    const QPoint card = cardCenter(column, in.commits[0].commitID);
    auto* inside = new QMimeData;
    inside->setUrls({QUrl::fromLocalFile(root + "/a.c")});
    // Accepted by the column and not by the list: the event passes up from the viewport, and the
    // path is checked against the root set above.
    EXPECT_TRUE(dropAt(viewport, card, inside));
    auto* outside = new QMimeData;
    outside->setText(elsewhere.path() + "/b.c\n");
    EXPECT_FALSE(dropAt(viewport, card, outside));
    auto* raw = new QMimeData;
    raw->setText("not a path");
    EXPECT_FALSE(dropAt(viewport, card, raw));
    // Only the file within the workspace arrives, and as a relative path, just as with a drop on
    // the column itself.
    EXPECT_EQ(files, QList<QStringList>{{"a.c"}});
}

// Runs entries of the lane's menu directly, without opening it. Most of the wiring can be checked
// this way, since an entry carries the function it calls.
TEST(BookmarkColumn, LaneMenuRenamesInPlaceAndReportsTheRest)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store);
    QStringList actions;
    in.onContextAction = [&](const BookmarkAction& a) { actions << a.caseName(); };
    column.setInputs(in);
    show(column);
    const auto entries = column.laneMenuEntries();
    // Returns a pointer into the entries above, which stay unchanged to the end of the test. The
    // asserts come before the calls, because a missing title gives null.
    const auto find = [&](const QString& title) -> const ColumnMenuEntry* {
        for (const auto& e : entries)
            if (e.title == title)
                return &e;
        return nullptr;
    };
    ASSERT_NE(find("Working Copies"), nullptr);
    ASSERT_NE(find("Rename Bookmark"), nullptr);
    ASSERT_NE(find("Delete Bookmark"), nullptr);
    ASSERT_NE(find("Show Trunk History"), nullptr);
    find("Delete Bookmark")->run();
    // Renaming is not reported when it is chosen. It opens the field in the header, and the name
    // would be sent later through onRename.
    find("Rename Bookmark")->run();
    EXPECT_EQ(actions, QStringList{"delete"});
    EXPECT_TRUE(column.isRenaming());
    EXPECT_EQ(visibleChild<QLineEdit>(&column, "renameField")->text(), "feature/login");
}

// The chips are painted by the delegate and are not widgets, so the test finds their parts by
// asking hitTest, then clicks there. It covers the eye, the advance arrow, the name, the tooltip
// and the menu key.
TEST(BookmarkColumn, InlineTipChipTogglesAdvancesAndRenames)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store, "default");
    in.isWorkingCopyLane = true;
    in.selectionColumnID = ColumnID::workingCopyStack(QString("default"));
    InlineBookmarkTip tip;
    tip.name = "feature/old";
    tip.isLocal = true;
    // On the lower commit, so the marker row stands between the two cards. The same ID serves as
    // the key of the tip and in the identity of its row.
    tip.tipCommitID = in.commits[1].commitID;
    tip.isBehindTrunk = true;
    in.inlineBookmarkTips[tip.tipCommitID] = {tip};
    QStringList toggled, advanced;
    QList<std::pair<QString, QString>> renamed;
    in.onToggleInlineBookmarkVisibility = [&](const QString& name) { toggled << name; };
    in.onAdvanceInlineBookmark = [&](const InlineBookmarkTip& t) { advanced << t.name; };
    in.onRenameInlineBookmark = [&](const QString& from, const QString& to) { renamed.append({from, to}); };
    column.setInputs(in);
    show(column);
    QListView* list = column.commitList();
    auto* delegate = qobject_cast<ColumnRowDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto* model = static_cast<const ColumnRowsModel*>(list->model());
    const int row = model->indexOfIdentity("markers:" + tip.tipCommitID);
    ASSERT_GE(row, 0);
    const QRect rect = list->visualRect(model->index(row));
    // Walks along the middle of the row, pixel by pixel, to the first place that belongs to the
    // wanted part. If there is none, the point lies outside the list, and the expectation after
    // the click fails.
    const auto pointOf = [&](ColumnRowDelegate::HitKind kind) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QPoint p(x, rect.center().y());
            if (delegate->hitTest(*model->row(row), rect, p, list->font()).kind == kind)
                return p;
        }
        return QPoint(-1, -1);
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointOf(ColumnRowDelegate::HitKind::tipEye));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointOf(ColumnRowDelegate::HitKind::tipAdvance));
    EXPECT_EQ(toggled, QStringList{"feature/old"});
    EXPECT_EQ(advanced, QStringList{"feature/old"});

    // A single click on the name would not do. The field then opens inside the list's viewport,
    // over the painted chip.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, pointOf(ColumnRowDelegate::HitKind::tipName));
    auto* field = visibleChild<QLineEdit>(list->viewport(), "tipRenameField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "feature/old");
    QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(field, &focusIn);
    field->selectAll();
    // Blanks on both sides, which must be gone from the reported name.
    QTest::keyClicks(field, " feature/new ");
    QTest::keyClick(field, Qt::Key_Return);
    // Sent before the events are processed, while the field still exists. Losing the focus
    // normally ends the edit too, and must not report the name a second time.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &focusOut);
    QCoreApplication::processEvents();
    EXPECT_EQ(renamed, (QList<std::pair<QString, QString>>{{"feature/old", "feature/new"}}));

    // An older commit of a bookmark says so, in the label's own help; two chips on a row give the
    // menu key one submenu each, titled by the names as they are.
    InlineBookmarkTip older = tip;
    older.name = "R&D";
    older.isOlderAttachment = true;
    // Two tips under one commit share a single marker row. The list is replaced, so the row's
    // place and its chips are worked out again below.
    in.inlineBookmarkTips[tip.tipCommitID] = {older, tip};
    column.setInputs(in);
    QCoreApplication::processEvents();
    const QRect twoChips = list->visualRect(model->index(model->indexOfIdentity("markers:" + tip.tipCommitID)));
    QString help;
    for (int x = twoChips.left(); x <= twoChips.right() && help.isEmpty(); ++x) {
        const QPoint p(x, twoChips.center().y());
        const auto* markers = model->row(model->indexOfIdentity("markers:" + tip.tipCommitID));
        if (delegate->hitTest(*markers, twoChips, p, list->font()).kind == ColumnRowDelegate::HitKind::tipOlder) {
            // Sends the help event itself instead of waiting for the pointer to rest. It needs the
            // place both in the viewport and on the screen.
            QHelpEvent event(QEvent::ToolTip, p, list->viewport()->mapToGlobal(p));
            QApplication::sendEvent(list->viewport(), &event);
            help = QToolTip::text();
        }
    }
    // A name Qt would not read as markup is shown as it is. This workspace composes nothing: it
    // stands on that older commit.
    EXPECT_TRUE(help.contains("This workspace stands on an older commit of R&D, not its current tip."))
        << help.toStdString();
    // The menu key acts on the selected card, so the one below the marker row is selected first.
    store.selectCommit(in.commits[1].changeID, *in.selectionColumnID, in.visibleChangeOrder(), Qt::NoModifier);
    // The menu key opens the selected card's own menu, with each chip's menu below it as a submenu.
    QStringList titles, submenus;
    // Queued before the key is pressed, because an open menu can run its own event loop and keep
    // keyClick from returning. The timer then fires inside that loop, reads the titles and closes
    // the menu.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                titles << action->text();
                if (action->menu())
                    submenus << action->text();
            }
            menu->close();
        }
    });
    QTest::keyClick(list, Qt::Key_Menu);
    EXPECT_TRUE(titles.contains("Describe…")) << titles.join(", ").toStdString();
    // Qt takes a single ampersand in a menu title as the mark of a shortcut letter. Doubled, it
    // shows as one, so the name reads as R&D. Chips and submenus come in the same order.
    EXPECT_EQ(submenus, QStringList({"R&&D", "feature/old"}));
}

TEST(BookmarkColumn, ListButtonsReportTheirActions)
{
    SelectionStore store;
    BookmarkColumn column;
    auto in = lane(&store);
    // This is what puts the rebase button on the base divider.
    in.isBehindTrunk = true;
    QList<BookmarkAction> actions;
    in.onContextAction = [&](const BookmarkAction& a) { actions << a; };
    column.setInputs(in);
    show(column);
    QListView* list = column.commitList();
    auto* delegate = qobject_cast<ColumnRowDelegate*>(list->itemDelegate());
    const auto* model = static_cast<const ColumnRowsModel*>(list->model());
    const auto pointOf = [&](const QString& identity, ColumnRowDelegate::HitKind kind) {
        // An unknown identity gives a negative row. The loop checks for that, so the model is not
        // asked for such a row and the result is a point outside the list.
        const int row = model->indexOfIdentity(identity);
        const QRect rect = list->visualRect(model->index(row));
        for (int x = rect.left(); row >= 0 && x <= rect.right(); ++x)
            if (delegate->hitTest(*model->row(row), rect, {x, rect.center().y()}, list->font()).kind == kind)
                return QPoint(x, rect.center().y());
        return QPoint(-1, -1);
    };
    const QPoint rebase = pointOf("divider:base", ColumnRowDelegate::HitKind::rebase);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rebase);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::AltModifier, rebase);
    // A plain click asks for the move with false and Alt with true, and the button stays where it
    // is between the two clicks.
    EXPECT_EQ(actions, (QList<BookmarkAction>{BookmarkAction::reparentToTrunk(false), BookmarkAction::reparentToTrunk(true)}));

    // An unnamed input's banner names the branch and rebases its stack; an immutable one only names.
    auto wc = lane(&store, "default");
    wc.isWorkingCopyLane = true;
    wc.selectionColumnID = ColumnID::workingCopyStack(QString("default"));
    // The lower commit is both an unnamed input and immutable, the upper one mutable, so both
    // kinds of banner are in one list.
    wc.commits[1].immutable = true;
    wc.unnamedInputIDs = {wc.commits[0].commitID, wc.commits[1].commitID};
    QStringList named, advanced;
    wc.onNameUnnamedInput = [&](const JJCommit& c) { named << c.commitID; };
    wc.onAdvanceUnnamedInput = [&](const JJCommit& c) { advanced << c.commitID; };
    column.setInputs(wc);
    for (const auto& c : wc.commits) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointOf("unnamed:" + c.commitID, ColumnRowDelegate::HitKind::nameUnnamed));
        // The immutable commit's banner has no such part, so this click falls outside the list and
        // reports nothing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointOf("unnamed:" + c.commitID, ColumnRowDelegate::HitKind::advanceUnnamed));
    }
    EXPECT_EQ(named, (QStringList{wc.commits[0].commitID, wc.commits[1].commitID}));
    EXPECT_EQ(advanced, QStringList{wc.commits[0].commitID});
}

// A composition point takes dropped commits only if the window has listed them as composable. The
// two payloads here differ in nothing else that matters: neither commit is in the lane.
TEST(BookmarkColumn, CompositionPointTakesOnlyComposableCommits)
{
    SelectionStore store;
    BookmarkColumn column;
    column.setRepositoryRoot("/work/repo");
    auto wc = lane(&store, "default");
    wc.isWorkingCopyLane = true;
    wc.selectionColumnID = ColumnID::workingCopyStack(QString("default"));
    wc.compositionPoints = {{"default", wc.commits[0].commitID, false}};
    // The one commit that may be composed. The drop on the chip is checked against this list and
    // not against the lane's rows.
    wc.composableCommitIDs = {"c0ffee"};
    QList<QStringList> composed;
    wc.onDropCommitsAtCompositionPoint = [&](const CommitDragPayload& p) { composed << p.commitIDs(); };
    column.setInputs(wc);
    show(column);
    QListView* list = column.commitList();
    auto* delegate = qobject_cast<ColumnRowDelegate*>(list->itemDelegate());
    const auto* model = static_cast<const ColumnRowsModel*>(list->model());
    const int row = model->indexOfIdentity("markers:" + wc.commits[0].commitID);
    ASSERT_GE(row, 0);
    const QRect rect = list->visualRect(model->index(row));
    QPoint chip(-1, -1);
    // Stops at the first pixel of the chip and goes four further in, to be clear of its edge.
    for (int x = rect.left(); x <= rect.right() && chip.x() < 0; ++x)
        if (delegate->hitTest(*model->row(row), rect, {x, rect.center().y()}, list->font()).kind
            == ColumnRowDelegate::HitKind::compositionChip)
            chip = {x + 4, rect.center().y()};
    ASSERT_GE(chip.x(), 0);
    const CommitDragPayload composable{{{"kc", "c0ffee", false}}};
    const CommitDragPayload other{{{"ko", "0ther", false}}};
    EXPECT_TRUE(dropAt(list->viewport(), chip, CommitDragSession::begin(composable, "/work/repo")));
    EXPECT_FALSE(dropAt(list->viewport(), chip, CommitDragSession::begin(other, "/work/repo")));
    // The accepted drop calls the callback of the composition point once, and the refused one does
    // not reach it.
    EXPECT_EQ(composed, QList<QStringList>{{"c0ffee"}});
}

TEST(BookmarkColumn, MarkerChipsShowWholeNamesWhereTheyFitAndOnlyLongOnesGiveWay)
{
    // A marker row holds a composition point and other bookmarks' tips: chips with room show their
    // names whole; when the row is short, the longest name gives way, never a short one beside it.
    struct Case {
        const char* what;
        QStringList tips;
        bool withPoint;
        int width;
        QStringList whole;
        // With advance arrows and no point the tips draw their own lines and span the row.
        bool withArrows = false;
    };
    const Case cases[] = {
        {"one short tip", {"feat-a"}, false, 280, {"feat-a"}},
        {"a point beside a short tip", {"feat-a"}, true, 360, {"point", "feat-a"}},
        // The rules beside the chips give way before a name is cut.
        {"a point beside a short tip, no room for rules", {"feat-a"}, true, 250, {"point", "feat-a"}},
        {"a short tip beside a long one", {"f", "feature/reconciliation-ledger-normalization"}, false, 280, {"f"}},
        {"three short tips between rules", {"feat-a", "main", "fix-1"}, false, 260, {"feat-a", "main", "fix-1"}},
        {"three short tips with arrows", {"feat-a", "main", "fix-1"}, false, 260, {"feat-a", "main", "fix-1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelectionStore store;
        BookmarkColumn column;
        BookmarkColumnInputs in = lane(&store);
        // The lower commit of the lane, so that the lane's own tip adds no chip to the row.
        const QString at = in.commits[1].commitID;
        if (c.withPoint)
            in.compositionPoints = {WorkspaceCompositionPoint{"default", at, true}};
        for (const QString& name : c.tips) {
            InlineBookmarkTip tip;
            tip.name = name;
            tip.isLocal = true;
            tip.tipCommitID = at;
            in.inlineBookmarkTips[at].append(tip);
        }
        // Without the advance arrows the chips sit between rules, in a row they must share.
        in.onToggleInlineBookmarkVisibility = [](const QString&) {};
        in.onMoveCompositionPoint = [](const QString&, const QString&) {};
        if (c.withArrows)
            in.onAdvanceInlineBookmark = [](const InlineBookmarkTip&) {};
        column.setInputs(in);
        show(column);
        // After show(), which would set the width back to 280.
        column.resize(c.width, 420);
        QCoreApplication::processEvents();
        QListView* list = column.commitList();
        auto* delegate = qobject_cast<ColumnRowDelegate*>(list->itemDelegate());
        const auto* model = static_cast<const ColumnRowsModel*>(list->model());
        const int row = model->indexOfIdentity("markers:" + at);
        ASSERT_GE(row, 0);
        const QRect rect = list->visualRect(model->index(row));
        // Names on chips are measured in the small caption font and not in the list's own, which
        // would ask for more room than they need.
        const QFontMetrics small(ColumnStyle::caption2(list->font()));
        // The room each name has: the name rect of a tip, the chip less its dot of a point.
        QMap<QString, int> room;
        // Records the width for each chip found along the middle of the row. hit.item is the place
        // of the tip in the list, which is how the name is found. For the point, 21 pixels (4 + 10
        // + 3 + 4) are taken off the chip's width.
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const auto hit = delegate->hitTest(*model->row(row), rect, QPoint(x, rect.center().y()), list->font());
            if (hit.kind == ColumnRowDelegate::HitKind::tipName)
                room[c.tips[hit.item]] = hit.rect.width();
            else if (hit.kind == ColumnRowDelegate::HitKind::compositionChip)
                room["point"] = hit.rect.width() - (4 + 10 + 3 + 4);
        }
        for (const QString& name : c.whole) {
            // The chip shows the text made for the composition point, so this text has to fit and
            // not the word "point".
            const QString text = name == "point" ? ColumnTexts::compositionLabel(in, in.compositionPoints[0]) : name;
            // Asserted first, because a chip that was not found would read as a room of 0 and be
            // reported as cut.
            ASSERT_TRUE(room.contains(name)) << name.toStdString();
            EXPECT_GE(room[name], small.horizontalAdvance(text)) << name.toStdString() << " is cut";
        }
        // One picture per case, named after it with hyphens for the blanks, so a cut name can be
        // looked at.
        saveScreenshot(&column, QStringLiteral("marker-chips-") + QString(c.what).replace(' ', '-'));
    }
}

TEST(BookmarkColumn, ALongNameIsCutInItsMiddleAtAPartWithTheWholeNameInItsTooltip)
{
    // Has slashes, dots and hyphens, so there are several places where a cut can fall between
    // parts.
    const QString name = QStringLiteral("release/v0.27-backport-conflict-materialization");
    SelectionStore store;
    BookmarkColumn column;
    column.setInputs(lane(&store, name));
    show(column);
    column.resize(260, 420);
    QCoreApplication::processEvents();
    auto* label = column.findChild<QLabel*>(QStringLiteral("name"));
    ASSERT_TRUE(label);
    // The label keeps the whole name as its text. The cut is made only when it paints, so the
    // drawn words have to be caught separately.
    EXPECT_EQ(label->text(), name);
    EXPECT_TRUE(label->toolTip().contains(name));
    // Renders the label onto a device that collects the strings drawn on it, which gives the
    // shortened text without reading pixels.
    test::DrawnTexts device(label->size());
    label->render(&device);
    ASSERT_EQ(device.texts.size(), 1);
    const QString shown = device.texts.first();
    // Cut, not clipped: the words drawn fit the label and end in a part of the name on each side.
    ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    // Splits at the first ellipsis: the head is what stands before it, the tail everything after.
    const QString head = shown.section(QChar(0x2026), 0, 0);
    const QString tail = shown.section(QChar(0x2026), 1);
    EXPECT_TRUE(name.startsWith(head) && name.endsWith(tail)) << shown.toStdString();
    // The head has to end at a part: either its last character is a separator, or the name goes on
    // with a hyphen. With "release/" as the head, the slash satisfies this.
    EXPECT_TRUE(QStringLiteral("/-.").contains(head.back()) || name.at(head.size()) == u'-') << shown.toStdString();
    // Looks at the character of the name just before the tail. If the tail is "materialization",
    // that is the hyphen in front of it. An empty tail is accepted, as nothing is left there to
    // check.
    EXPECT_TRUE(tail.isEmpty() || QStringLiteral("/-.").contains(name.at(name.size() - tail.size() - 1)))
        << shown.toStdString();
}
