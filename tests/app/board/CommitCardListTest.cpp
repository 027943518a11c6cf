// A column's commit list driven with real events: clicks select cards, a card dragged onto another
// list's card delivers its payload, drops from another window or of plain text are refused, and the
// card menu's choice reaches the view model as a command.
#include "app/board/CommitCardList.h"
#include "app/board/DragSessions.h"
#include "app/viewmodel/SelectionStore.h"

#include "feature/commands/RepoCommand.h"

#include "ZUVer/persistence/Preferences.h"

#include "BoardTestSupport.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvo;

namespace {

// The default root for every Column and the root the drag sessions are begun with. A list takes a
// drag when the two agree, so a test of refusal needs a Column with another root.
const QString repoRoot = "/work/repo";

// Stands in for the window: turns what the list reports into commands for the view model.
struct FakeViewModel {
    // Commands are kept in the order sent, so tests can index them and count what one action
    // produced.
    QList<RepoCommand> sent;
    void send(RepoCommand command) { sent << std::move(command); }
};

// A list with its own selection store, shown on screen and wired to record clicks. Member order
// matters: the list is built with a pointer to the store, so the store must be constructed before
// it and outlive it, which declaration order gives.
struct Column {
    SelectionStore selection;
    ColumnID column;
    CommitCardList list;
    QList<std::pair<QString, Qt::KeyboardModifiers>> clicks;

    Column(const QString& name, const QStringList& changes, const QString& root = repoRoot)
        : column(ColumnID::bookmark(name)), list(&selection, column, root)
    {
        QList<CommitCardItem> items;
        for (const QString& change : changes) {
            CommitCardItem item;
            item.commit = test::commit(change, "Commit " + change);
            items << item;
        }
        list.cardModel()->setItems(items);
        // A fixed size keeps positions predictable: the click at y 390 relies on a viewport that
        // tall with empty space under the cards.
        list.resize(280, 400);
        list.show();
        CommitCardList::Callbacks callbacks;
        // The callback captures this and writes to both clicks and selection, so it is valid just
        // as long as this Column stays where it is.
        callbacks.onSelect = [this](const CommitCardItem& item, Qt::KeyboardModifiers modifiers) {
            // Two characters identify a card, because the tests name their changes k1, m2 and so
            // on.
            clicks << std::pair(item.commit.changeID.left(2), modifiers);
            // The store needs the visible order to work out a Shift range, since it knows IDs and
            // not rows.
            selection.selectCommit(item.commit.changeID, column, visibleOrder(), modifiers);
        };
        list.setCallbacks(callbacks);
    }

    QStringList visibleOrder() const
    {
        QStringList order;
        for (const auto& item : list.cardModel()->items())
            order << item.commit.changeID;
        return order;
    }
    const JJCommit& commitAt(int row) const { return list.cardModel()->items()[row].commit; }
    QPoint centre(int row) const { return list.visualRect(list.cardModel()->index(row)).center(); }
    QStringList selected() const
    {
        QStringList out;
        for (const QString& id : selection.selectedCommitIDs())
            out << id.left(2);
        return out;
    }
};

// Sends one mouse event straight to the viewport and returns after it has been handled. On release
// the held buttons are empty, because Qt describes the state after the event, while press, move
// and double-click still have the left button down.
void press(QWidget* viewport, QEvent::Type type, const QPoint& at, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &event);
}

// The defaults describe a drag that was turned away on entry, so an early return from deliver
// needs to fill in nothing further.
struct DropResult {
    bool enterAccepted = false;
    bool moveAccepted = false;
    Qt::DropAction moveAction = Qt::IgnoreAction;
    std::optional<QString> targetedWhileHovering;
    bool dropAccepted = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

// Carries a drag item over a list's card and releases it there, as the window system would.
DropResult deliver(QMimeData* mime, CommitCardList& target, const QPoint& at, Qt::KeyboardModifiers modifiers = {})
{
    DropResult result;
    QWidget* viewport = target.viewport();
    // Both actions are offered every time, which leaves the choice between move and copy to the
    // list and the modifiers.
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(at, actions, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &enter);
    result.enterAccepted = enter.isAccepted();
    // A widget that refuses the enter event gets no move or drop from Qt, so the sequence ends
    // here. A refused move does not end it: the drop is still sent, which shows that the list
    // checks again on release.
    if (!result.enterAccepted)
        return result;
    QDragMoveEvent move(at, actions, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &move);
    result.moveAccepted = move.isAccepted();
    result.moveAction = move.dropAction();
    // The target has to be read between move and drop, because the drop clears it.
    result.targetedWhileHovering = target.targetedCommitID();
    QDropEvent drop(at, actions, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &drop);
    result.dropAccepted = drop.isAccepted();
    result.dropAction = drop.dropAction();
    return result;
}

} // namespace

// Follows one column through plain, Shift and Ctrl clicks, each building on the selection the last
// one left.
TEST(CommitCardList, ClicksSelectCardsAndADoubleClickShowsTheDiff)
{
    Column c("feat", {"k1", "k2", "k3", "k4"});
    QWidget* viewport = c.list.viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, c.centre(1));
    EXPECT_EQ(c.selected(), QStringList({"k2"}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, c.centre(3));
    // The plain click on row 1 is the anchor, so Shift on row 3 selects rows 1 to 3.
    EXPECT_EQ(c.selected(), QStringList({"k2", "k3", "k4"}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, c.centre(2));
    // Ctrl on a selected card takes it out: k2, k3, k4 without k3 leaves k2 and k4.
    EXPECT_EQ(c.selected(), QStringList({"k2", "k4"}));
    // Meta is never reported; Ctrl, Shift and Alt are.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::MetaModifier | Qt::ControlModifier | Qt::ShiftModifier, c.centre(0));
    EXPECT_EQ(c.clicks.back().second, Qt::ControlModifier | Qt::ShiftModifier);
    // Below the last card there is nothing to click.
    const int before = static_cast<int>(c.clicks.size());
    // Four cards end above y 390 in a list 400 high, so this lands on empty space and must neither
    // report nor fail.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, 390));
    EXPECT_EQ(c.clicks.size(), before);

    c.clicks.clear();
    EXPECT_FALSE(c.selection.isDiffVisible());
    // Written out event by event, as Qt delivers a double click: the second press arrives as
    // MouseButtonDblClick and not as another press.
    press(viewport, QEvent::MouseButtonPress, c.centre(2));
    press(viewport, QEvent::MouseButtonRelease, c.centre(2));
    press(viewport, QEvent::MouseButtonDblClick, c.centre(2));
    press(viewport, QEvent::MouseButtonRelease, c.centre(2));
    // Each half of the double click counts as a click on the card, and the second leaves k3
    // selected instead of toggling it off.
    EXPECT_EQ(c.clicks.size(), 2);
    EXPECT_EQ(c.selected(), QStringList({"k3"}));
    // The callback in Column does no more than call selectCommit, so the test itself never asks
    // for the diff to be shown.
    EXPECT_TRUE(c.selection.isDiffVisible());
}

// Runs a whole drag between two lists: the press and move start it, the drag runner carries the
// payload over, and the target's drop callback turns it into a command for the fake view model.
TEST(CommitCardList, DraggedCardLandsOnAnotherColumnsCardAsACommand)
{
    Column source("feat", {"k1", "k2", "k3"});
    Column target("main", {"m1", "m2"});
    FakeViewModel viewModel;
    std::optional<DropResult> result;

    CommitCardList::Callbacks sourceCallbacks;
    // A selected card drags the column's selection in visible order; any other card drags itself.
    sourceCallbacks.dragPayload = [&](const CommitCardItem& item) {
        CommitDragPayload payload;
        // Walking the model's rows, not the selection, fixes the order of the payload: k1 comes
        // before k3 even though k3 is the card being dragged.
        for (const auto& row : source.list.cardModel()->items()) {
            if (source.selection.selectedCommitIDs().contains(row.commit.changeID) ||
                (row.commit.changeID == item.commit.changeID))
                payload.commits << CommitDragPayload::Item{row.commit.changeID, row.commit.commitID, row.commit.immutable};
        }
        return payload;
    };
    sourceCallbacks.onSelect = [&](const CommitCardItem& item, Qt::KeyboardModifiers modifiers) {
        source.selection.selectCommit(item.commit.changeID, source.column, source.visibleOrder(), modifiers);
    };
    source.list.setCallbacks(sourceCallbacks);
    // Replaces the real drag, which would block in an event loop waiting for the mouse. The runner
    // owns the item it is given, and delivers it at once, so result is filled before the simulated
    // mouse move returns.
    source.list.setDragRunner([&](QMimeData* mime) {
        std::unique_ptr<QMimeData> owned(mime);
        result = deliver(mime, target.list, target.centre(1));
    });
    CommitCardList::Callbacks targetCallbacks;
    targetCallbacks.onDropCommit = [&](const CommitDragPayload& payload, const QString& onto, bool isCopy) {
        if (isCopy)
            viewModel.send(RepoCommand::DuplicateCommits{payload.commitIDs(), onto});
        else
            viewModel.send(RepoCommand::RebaseCommits{payload.commitIDs(), onto});
    };
    target.list.setCallbacks(targetCallbacks);

    QWidget* viewport = source.list.viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, source.centre(0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, source.centre(2));
    // The rest of the test depends on these two cards being selected, so it stops here if they are
    // not.
    ASSERT_EQ(source.selected(), QStringList({"k1", "k3"}));

    // Pressing on a selected card and moving drags the whole selection, in visible order.
    press(viewport, QEvent::MouseButtonPress, source.centre(2));
    // Forty pixels is well past the distance Qt normally asks for before a press becomes a drag.
    press(viewport, QEvent::MouseMove, source.centre(2) + QPoint(40, 0));
    press(viewport, QEvent::MouseButtonRelease, source.centre(2) + QPoint(40, 0));
    // Neither the press nor the release may shrink the selection to k3, or the payload would lose
    // k1.
    EXPECT_EQ(source.selected(), QStringList({"k1", "k3"}));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->enterAccepted);
    EXPECT_TRUE(result->moveAccepted);
    EXPECT_EQ(result->moveAction, Qt::MoveAction);
    // The hovered card is identified by its commit ID, the same ID that becomes the rebase
    // destination.
    EXPECT_EQ(result->targetedWhileHovering, target.commitAt(1).commitID);
    EXPECT_TRUE(result->dropAccepted);
    // The highlight goes away with the drop; otherwise the card would look targeted after the drag
    // ended.
    EXPECT_FALSE(target.list.targetedCommitID().has_value());
    ASSERT_EQ(viewModel.sent.size(), 1);
    const auto* rebase = viewModel.sent[0].as<RepoCommand::RebaseCommits>();
    ASSERT_NE(rebase, nullptr);
    // Rows 0 and 2 in visible order, and by commit ID, although the selection itself is kept by
    // change ID.
    EXPECT_EQ(rebase->commitIDs, QStringList({source.commitAt(0).commitID, source.commitAt(2).commitID}));
    EXPECT_EQ(rebase->destination, target.commitAt(1).commitID);
    // A finished drag leaves no session behind for a later drop to pick up.
    EXPECT_FALSE(CommitDragSession::current().has_value());

    // With the copy modifier held the same drop duplicates.
    std::unique_ptr<QMimeData> again(CommitDragSession::begin({{{"kx", source.commitAt(1).commitID, true}}}, repoRoot));
    // Alt asks for a copy, so the move event reports CopyAction and the callback sends
    // DuplicateCommits in place of a rebase.
    const DropResult copy = deliver(again.get(), target.list, target.centre(0), Qt::AltModifier);
    EXPECT_EQ(copy.moveAction, Qt::CopyAction);
    EXPECT_TRUE(copy.dropAccepted);
    ASSERT_EQ(viewModel.sent.size(), 2);
    EXPECT_NE(viewModel.sent[1].as<RepoCommand::DuplicateCommits>(), nullptr);
}

// Refusal comes at different stages: a foreign repository or plain text is turned away on entry,
// while a card's own commit is refused once the drag is over it.
TEST(CommitCardList, DropsFromAnotherWindowOrOfPlainTextAreRefused)
{
    Column here("feat", {"k1", "k2"});
    // Column and change names match the first list on purpose, so the repository root is what sets
    // the two apart.
    Column elsewhere("feat", {"k1", "k2"}, "/work/other-repo");
    int drops = 0;
    CommitCardList::Callbacks callbacks;
    callbacks.onDropCommit = [&](const CommitDragPayload&, const QString&, bool) { ++drops; };
    here.list.setCallbacks(callbacks);
    elsewhere.list.setCallbacks(callbacks);

    // A drag from this repository's window, released over another repository's window.
    std::unique_ptr<QMimeData> mime(CommitDragSession::begin({{{"kz", "zzzz", false}}}, repoRoot));
    const DropResult foreign = deliver(mime.get(), elsewhere.list, elsewhere.centre(0));
    EXPECT_FALSE(foreign.enterAccepted);
    EXPECT_EQ(drops, 0);
    // Being refused by one list does not end the drag, which may still be released somewhere that
    // takes it.
    EXPECT_TRUE(CommitDragSession::current().has_value());

    // The same item dropped on its own card is refused; on another card it lands.
    std::unique_ptr<QMimeData> own(CommitDragSession::begin({{{"k1", here.commitAt(0).commitID, false}}}, repoRoot));
    const DropResult onItself = deliver(own.get(), here.list, here.centre(0));
    // The list accepts the drag as such, since its other card is a valid target. Over the dragged
    // card itself the move and the drop are both refused, and no card is marked as targeted.
    EXPECT_TRUE(onItself.enterAccepted);
    EXPECT_FALSE(onItself.moveAccepted);
    EXPECT_FALSE(onItself.dropAccepted);
    EXPECT_FALSE(onItself.targetedWhileHovering.has_value());
    EXPECT_EQ(drops, 0);
    // The same item is delivered again, so the refused drop before it must not have used up the
    // session.
    EXPECT_TRUE(deliver(own.get(), here.list, here.centre(1)).dropAccepted);
    EXPECT_EQ(drops, 1);

    // Plain text naming a commit is nobody's drop here.
    QMimeData text;
    // The text is the real ID of a commit in this list, so the refusal cannot be put down to an
    // unknown commit.
    text.setText(here.commitAt(1).commitID);
    EXPECT_FALSE(deliver(&text, here.list, here.centre(0)).enterAccepted);
    EXPECT_EQ(drops, 1);
}

// Opens the real context menu for a mutable and an immutable card, compares its titles, and
// triggers entries to see which command results.
TEST(CommitCardList, CardMenuSendsTheChosenCommandForItsCard)
{
    Column c("feat", {"k1", "k2"});
    // Row 1 is replaced by an immutable copy, and the edited items are set on the model again, so
    // the two cards differ in what the menu may offer.
    JJCommit immutable = c.commitAt(1);
    immutable.immutable = true;
    auto items = c.list.cardModel()->items();
    items[1].commit = immutable;
    c.list.cardModel()->setItems(items);
    FakeViewModel viewModel;
    CommitCardList::Callbacks callbacks;
    callbacks.menu = {.describe = true, .split = true, .abandon = true};
    callbacks.onMenuCommand = [&](const CommitCardItem& item, CommitCardCommand command) {
        if (command == CommitCardCommand::abandon)
            viewModel.send(RepoCommand::AbandonOneOff{item.commit.changeID});
        // The commit's own immutable flag is sent on as ignoreImmutable, so a describe chosen
        // through the override carries the permission it needs.
        if (command == CommitCardCommand::describe)
            viewModel.send(RepoCommand::DescribeCommit{item.commit.changeID, "new", item.commit.immutable});
    };
    c.list.setCallbacks(callbacks);

    // Sends the context menu event directly and then asks the list for the menu it opened. Each
    // separator becomes a dash, so its position is compared along with the titles.
    auto openMenu = [&](int row, Qt::KeyboardModifiers modifiers) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, c.centre(row), c.list.viewport()->mapToGlobal(c.centre(row)),
                                modifiers);
        QApplication::sendEvent(c.list.viewport(), &event);
        QMenu* menu = c.list.openMenu();
        QStringList titles;
        for (QAction* action : menu->actions())
            titles << (action->isSeparator() ? QString("—") : action->text());
        return std::pair(menu, titles);
    };
    auto choose = [](QMenu* menu, const QString& title) {
        // Matches the full title; if none fits, nothing is triggered, and the count of sent
        // commands shows it.
        for (QAction* action : menu->actions()) {
            if (action->text() == title)
                action->trigger();
        }
        menu->close();
    };

    auto [first, firstTitles] = openMenu(0, {});
    EXPECT_EQ(firstTitles, QStringList({"Describe…", "Split…", "—", "Abandon Commit"}));
    choose(first, "Abandon Commit");
    ASSERT_EQ(viewModel.sent.size(), 1);
    EXPECT_EQ(viewModel.sent[0].as<RepoCommand::AbandonOneOff>()->changeID, c.commitAt(0).changeID);

    auto [guarded, guardedTitles] = openMenu(1, {});
    // Without a modifier an immutable card loses Describe and Split, but still offers Abandon.
    EXPECT_EQ(guardedTitles, QStringList({"—", "Abandon Commit"}));
    guarded->close();
    // Ctrl opens the override just as Alt does, for window managers that take Alt-clicks.
    for (const Qt::KeyboardModifiers held : {Qt::AltModifier, Qt::ControlModifier}) {
        auto [overridden, titles] = openMenu(1, held);
        EXPECT_EQ(titles, QStringList({"Describe… (override immutable)", "Split… (override immutable)", "—",
                                       "Abandon Commit"}));
        choose(overridden, "Describe… (override immutable)");
    }
    // One abandon and one describe for each of the two modifiers make three, so index 2 is the
    // describe sent with Ctrl held.
    ASSERT_EQ(viewModel.sent.size(), 3);
    const auto* describe = viewModel.sent[2].as<RepoCommand::DescribeCommit>();
    ASSERT_NE(describe, nullptr);
    EXPECT_EQ(describe->changeID, c.commitAt(1).changeID);
    EXPECT_TRUE(describe->ignoreImmutable);
}

TEST(CommitCardList, HoveredCardShowsTheDropOutline)
{
    // Both palettes are tried because each saves a picture of its own.
    for (const bool dark : {false, true}) {
        Column c("feat", {"k1", "k2", "k3"});
        if (dark)
            c.list.setPalette(test::darkPalette());
        CommitCardList::Callbacks callbacks;
        callbacks.onDropCommit = [](const CommitDragPayload&, const QString&, bool) {};
        c.list.setCallbacks(callbacks);
        // The commit "zzzz" is on no card here, so hovering is not refused as a drop onto itself.
        std::unique_ptr<QMimeData> mime(CommitDragSession::begin({{{"kz", "zzzz", false}}}, repoRoot));
        QDragEnterEvent enter(c.centre(1), Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(c.list.viewport(), &enter);
        // Entering is enough to mark the card under the pointer; no move event has been sent yet.
        EXPECT_EQ(c.list.targetedCommitID(), c.commitAt(1).commitID);
        // Taken between enter and leave, the span in which the outline is visible.
        test::saveScreenshot(&c.list, dark ? "board-card-drop-target-dark" : "board-card-drop-target-light");
        QDragLeaveEvent leave;
        QApplication::sendEvent(c.list.viewport(), &leave);
        // Leaving without a drop has to clear the target too.
        EXPECT_FALSE(c.list.targetedCommitID().has_value());
    }
}

// A link in the summary and the card around it share the same clicks: on the link the opener is
// called and nothing is selected, beside it the card is selected and nothing opens.
TEST(CommitCardList, SummaryLinksOpenOnClickWhileTheRestOfTheCardSelects)
{
    Column c("feat", {"k1", "k2"});
    QTemporaryDir dir;
    // Preferences live in a temporary folder, so the test does not depend on or change the user's
    // own file.
    Preferences preferences(dir.path() + "/preferences.json");
    c.list.cardDelegate()->setPreferences(&preferences);
    auto items = c.list.cardModel()->items();
    // The reference sits between literal tags and next to an ampersand, and the summary is
    // followed by a body. The tooltip must start with team/project#42 alone, without the tags.
    items[0].commit.description = "Fix <b>team/project#42</b> & more\n\nbody";
    c.list.cardModel()->setItems(items);
    QList<QUrl> opened;
    // Records the address instead of opening a browser.
    c.list.setLinkOpener([&](const CommitLinkMatch& link) { opened << link.webURL; });
    // Grabbing the list makes it paint its cards, which comes before waiting for the links so that
    // the delegate has seen the summary.
    c.list.grab();
    ASSERT_TRUE(c.list.cardDelegate()->waitForLinks());

    QStyleOptionViewItem option;
    option.initFrom(c.list.viewport());
    option.rect = c.list.visualRect(c.list.cardModel()->index(0));
    std::optional<QPoint> onLink;
    // Where the link lands depends on fonts and style, so the card is scanned pixel by pixel,
    // column by column from the left, until linkAt answers. The result is the topmost hit in the
    // first column that has one.
    for (int x = option.rect.left(); x < option.rect.right() && !onLink; ++x) {
        for (int y = option.rect.top(); y < option.rect.bottom() && !onLink; ++y) {
            if (c.list.cardDelegate()->linkAt(option, c.list.cardModel()->index(0), QPoint(x, y)))
                onLink = QPoint(x, y);
        }
    }
    ASSERT_TRUE(onLink.has_value());
    const QString tip = c.list.cardDelegate()->tooltipAt(option, c.list.cardModel()->index(0), *onLink);
    // The check covers the address up to the project and leaves out how the path ends.
    EXPECT_TRUE(tip.startsWith("team/project#42 \u2192 https://github.com/team/project/")) << tip.toStdString();
    test::saveScreenshot(&c.list, "board-card-summary-link");

    QTest::mouseClick(c.list.viewport(), Qt::LeftButton, {}, *onLink);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toString().startsWith("https://github.com/team/project/"));
    // A click on the link must not also report a click on the card.
    EXPECT_TRUE(c.clicks.isEmpty());
    // Thirty pixels in from the right edge and 16 below the found point is still on the card but
    // off the link, so it selects and the opener's count stays at 1.
    QTest::mouseClick(c.list.viewport(), Qt::LeftButton, {}, QPoint(option.rect.right() - 30, onLink->y() + 16));
    EXPECT_EQ(c.clicks.size(), 1);
    EXPECT_EQ(opened.size(), 1);
}
