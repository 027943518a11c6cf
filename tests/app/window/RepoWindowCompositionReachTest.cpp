// The window the application builds, on a repository whose working copy stands on a stack
// (feat-b on feat-a, two commits, on trunk) and then becomes a composition, as Kelvo makes one on an
// inclusion: every bookmark of `jj bookmark list` stays a column, a chip on a card the board shows,
// or a row of the hidden column; the keys reach every card a click reaches; pinning and renaming
// keep a bookmark's column. Effects are read back from jj or the view model.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnSelectionChrome.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/BoardView.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/Preferences.h"

#include "support/TestEnvironment.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString compositionDescription = QStringLiteral("wip: Kelvo composition default");

// main (pushed) ← feat-a (two commits) ← feat-b ← @; beside them "loose" on main, and "aside" on
// main, which no workspace includes; "old-release" further down trunk, which every workspace
// inherits and none shows.
struct StackRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    StackRepo()
    {
        repo.commit("trunk 1", {{"base.txt", "1\n"}});
        repo.commit("trunk 2", {{"base.txt", "1\n2\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.createBookmark("old-release", "main-");
        repo.commit("feat-a first", {{"a.txt", "a\n"}});
        repo.commit("feat-a second", {{"a.txt", "a\na\n"}});
        repo.createBookmark("feat-a");
        repo.commit("feat-b work", {{"b.txt", "b\n"}});
        repo.createBookmark("feat-b");
        repo.newChange({"main"}, "loose work");
        repo.writeFile("loose.txt", "l\n");
        repo.createBookmark("loose", "@");
        repo.newChange({"main"}, "aside work");
        repo.writeFile("aside.txt", "s\n");
        repo.createBookmark("aside", "@");
        repo.newChange({"feat-b"});
    }

    QStringList bookmarkNames() const
    {
        return repo.jj({"bookmark", "list", "-T", "name ++ \"\\n\""}).split('\n', Qt::SkipEmptyParts);
    }
};

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root})));
    window->resize(1500, 800);
    window->show();
    return window;
}

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); },
                           60'000);
}

BookmarkColumn* column(RepoWindow& window, const QString& slotID)
{
    return qobject_cast<BookmarkColumn*>(window.board()->column(slotID));
}

// The rows a column shows, each commit once per section it is listed in.
QList<JJCommit> shownRows(const BookmarkColumnInputs& in)
{
    QList<JJCommit> rows = in.listCommits();
    rows += in.baseCommits;
    return rows;
}

// Every bookmark the board reaches in one step: its column, a chip on a row of a column, or a row
// of the hidden column (as it lists without a search).
QSet<QString> reachedBookmarks(RepoWindow& window)
{
    QSet<QString> reached;
    for (const QString& id : window.board()->slotIDs()) {
        if (id.startsWith("bm:"))
            reached.insert(id.mid(3));
        QWidget* widget = window.board()->revealColumn(id);
        if (auto* lane = qobject_cast<BookmarkColumn*>(widget)) {
            QSet<QString> rows;
            for (const JJCommit& commit : shownRows(lane->inputs()))
                rows.insert(commit.commitID);
            for (const auto& [commitID, tips] : lane->inputs().inlineBookmarkTips)
                if (rows.contains(commitID))
                    for (const InlineBookmarkTip& tip : tips)
                        reached.insert(tip.name);
        } else if (auto* hidden = qobject_cast<HiddenBookmarksColumn*>(widget)) {
            if (hidden->searchField()->text().isEmpty())
                for (const Bookmark& entry : hidden->filtered())
                    reached.insert(entry.name);
        }
    }
    return reached;
}

QStringList unreached(RepoWindow& window, const StackRepo& fixture)
{
    const QSet<QString> reached = reachedBookmarks(window);
    QStringList missing;
    for (const QString& name : fixture.bookmarkNames())
        if (!reached.contains(name))
            missing << name;
    return missing;
}

// The working copy's column, once it shows the commit `@` is now.
BookmarkColumn* waitForStack(RepoWindow& window, const QString& workingCopyID)
{
    BookmarkColumn* stack = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            stack = column(window, "wcstack:default");
            return stack && !stack->inputs().commits.isEmpty()
                && stack->inputs().commits.first().commitID == workingCopyID;
        },
        30'000);
    return stack;
}

// The list row of a base card (below "on ...") that shows `summary`.
QModelIndex stackCard(BookmarkColumn* column, const QString& summary)
{
    QAbstractItemModel* model = column->commitList()->model();
    const QList<JJCommit> drawn = column->inputs().commits + column->inputs().baseCommits;
    const auto commit = std::find_if(drawn.begin(), drawn.end(), [&](const JJCommit& c) { return c.summary() == summary; });
    if (commit == drawn.end())
        return {};
    // The card's row is the last that names the commit: its marker row (with the chips) comes before.
    QModelIndex found;
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i, 0);
        if (index.data(Qt::AccessibleTextRole).toString().contains(summary)
            || index.data(Qt::DisplayRole).toString().contains(summary))
            found = index;
    }
    return found;
}

// The next popup menu that opens: its items (a submenu's as "title/item") and its active item once
// it has shown, then closed unchosen.
struct MenuSeen {
    QStringList items;
    QString active;
    bool shown = false;
    QTimer timer;

    MenuSeen()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || shown)
                return;
            shown = true;
            std::function<void(QMenu*, const QString&)> collect = [&](QMenu* m, const QString& under) {
                for (QAction* action : m->actions()) {
                    items.append(under + action->text());
                    if (action->menu())
                        collect(action->menu(), under + action->text() + "/");
                }
            };
            collect(menu, QString());
            active = menu->activeAction() ? menu->activeAction()->text() : QString();
            menu->close();
        });
        timer.start();
    }
};

} // namespace

TEST(RepoWindowCompositionReach, EveryBookmarkStaysReachableWhenTheWorkingCopyBecomesAComposition)
{
    struct Case {
        const char* name;
        RepoCommand command;
    };
    CreateBookmarkInput fresh;
    fresh.name = "fresh";
    fresh.startingPoint = BookmarkStartingPoint::TipOfParent{};
    fresh.enableAfterCreating = true;
    const Case cases[] = {
        {"including loose", RepoCommand::SetWorkspaceBookmarkInclusion{"default", "loose", true}},
        {"a new bookmark at the tip of its parent, included", RepoCommand::CreateBookmark{fresh}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StackRepo fixture;
        const QString oldWorkingCopy = fixture.repo.commitId("@");
        std::unique_ptr<RepoWindow> window = openWindow(fixture.repo.root());
        ASSERT_TRUE(waitForBoard(*window));
        ASSERT_TRUE(waitForStack(*window, oldWorkingCopy));
        EXPECT_EQ(unreached(*window, fixture), QStringList()) << "before the composition";

        window->operations().send(c.command);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return fixture.repo.log("@", "description.first_line()") == QStringList{compositionDescription}; },
            30'000))
            << (window->viewModel()->mutationError() ? window->viewModel()->mutationError()->toStdString() : "");
        const QString composition = fixture.repo.commitId("@");
        ASSERT_EQ(fixture.repo.log("@", "parents.map(|p| p.commit_id())").value(0).split(' ').value(0),
                  oldWorkingCopy);
        BookmarkColumn* stack = waitForStack(*window, composition);
        ASSERT_TRUE(stack);
        QTest::qWait(100);

        EXPECT_EQ(unreached(*window, fixture), QStringList());
        // The old working copy is an unnamed input, and its stack shows below it as it did below
        // the working copy: feat-b, both commits of feat-a, then trunk.
        EXPECT_TRUE(stack->inputs().unnamedInputIDs.contains(oldWorkingCopy));
        QStringList summaries;
        for (const JJCommit& commit : shownRows(stack->inputs()))
            summaries << commit.summary();
        const auto at = [&](const QString& summary) { return summaries.indexOf(summary); };
        EXPECT_LT(at("feat-b work"), at("feat-a second")) << summaries.join(", ").toStdString();
        EXPECT_LT(at("feat-a second"), at("feat-a first")) << summaries.join(", ").toStdString();
        EXPECT_GE(at("feat-b work"), 0) << summaries.join(", ").toStdString();
        EXPECT_GE(at("trunk 2"), 0) << summaries.join(", ").toStdString();
        saveScreenshot(window.get(), QStringLiteral("composition-reach-%1").arg(&c - cases));

        if (&c == cases) {
            // After a restart the new window shows the same.
            window.reset();
            window = openWindow(fixture.repo.root());
            ASSERT_TRUE(waitForBoard(*window));
            ASSERT_TRUE(waitForStack(*window, composition));
            EXPECT_EQ(unreached(*window, fixture), QStringList()) << "after a restart";
        }
    }
}

TEST(RepoWindowCompositionReach, TheKeysReachEveryCardOfTheWorkingCopyColumn)
{
    StackRepo fixture;
    const QString workingCopy = fixture.repo.commitId("@");
    std::unique_ptr<RepoWindow> window = openWindow(fixture.repo.root());
    ASSERT_TRUE(waitForBoard(*window));
    BookmarkColumn* stack = waitForStack(*window, workingCopy);
    ASSERT_TRUE(stack);

    // Every commit of the stack down to trunk is a card: feat-a's first commit too.
    QStringList cards;
    for (const JJCommit& commit : shownRows(stack->inputs()))
        cards << commit.changeID;
    EXPECT_TRUE(cards.contains(fixture.repo.changeId("feat-a-"))) << "feat-a's first commit is listed";

    // Down from the first card walks every card in order, the base's too, and stops at the last.
    stack->focusCommitList();
    QStringList walked;
    for (int i = 0; i < cards.size() + 2; ++i) {
        QTest::keyClick(stack->commitList(), Qt::Key_Down);
        const QStringList selected = window->selection()->selectedCommitIDs();
        ASSERT_EQ(selected.size(), 1);
        if (walked.isEmpty() || walked.last() != selected.first())
            walked << selected.first();
    }
    EXPECT_EQ(walked, cards);
    EXPECT_EQ(window->selection()->selectionColumn(), ColumnID::workingCopyStack("default"));
    // And Up walks back to the first.
    for (int i = 0; i < cards.size(); ++i)
        QTest::keyClick(stack->commitList(), Qt::Key_Up);
    EXPECT_EQ(window->selection()->selectedCommitIDs(), QStringList{cards.first()});
}

TEST(RepoWindowCompositionReach, APinnedIncludedBookmarkHasAColumnThatFollowsItsRename)
{
    StackRepo fixture;
    const QString workingCopy = fixture.repo.commitId("@");
    Preferences::shared().setValue("kelvo.columnWidth.bm:feat-b", 410);
    std::unique_ptr<RepoWindow> window = openWindow(fixture.repo.root());
    ASSERT_TRUE(waitForBoard(*window));
    ASSERT_TRUE(waitForStack(*window, workingCopy));
    ASSERT_FALSE(column(*window, "bm:feat-b")) << "included: a chip of the working copy's column";

    // Found by the hidden column's search, where it says it is included; "Pin to Board" gives it a
    // column.
    auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window->board()->revealColumn("hidden"));
    ASSERT_TRUE(hidden) << "the hidden column and its search stay on the board";
    QTest::keyClicks(hidden->searchField(), "feat-b");
    ASSERT_EQ(hidden->filtered().size(), 1);
    EXPECT_EQ(hidden->boardStatus("feat-b"), std::optional<QString>("included"));
    hidden->triggerMenuItem("feat-b", "Pin to Board");
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(*window, "bm:feat-b") != nullptr; }, 30'000));
    EXPECT_TRUE(column(*window, "bm:feat-b")->inputs().isPinned);
    hidden->searchField()->clear();

    // Renamed from its own column: the column stays, pinned, as wide as it was.
    ASSERT_TRUE(column(*window, "bm:feat-b")->inputs().onRename);
    column(*window, "bm:feat-b")->inputs().onRename("feat-b2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(*window, "bm:feat-b2") != nullptr; }, 30'000))
        << window->board()->slotIDs().join(",").toStdString();
    EXPECT_FALSE(column(*window, "bm:feat-b"));
    EXPECT_TRUE(column(*window, "bm:feat-b2")->inputs().isPinned);
    EXPECT_TRUE(BookmarkSettingsStore(fixture.repo.root()).settings("feat-b2").value_or(BookmarkSettings()).pinned);
    EXPECT_FALSE(BookmarkSettingsStore(fixture.repo.root()).settings("feat-b").has_value());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Preferences::shared().value("kelvo.columnWidth.bm:feat-b2").toDouble() == 410; }, 10'000));
    EXPECT_FALSE(Preferences::shared().contains("kelvo.columnWidth.bm:feat-b"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->board()->frame("bm:feat-b2")->width() >= 410; }, 10'000))
        << window->board()->frame("bm:feat-b2")->width();
    EXPECT_EQ(unreached(*window, fixture), QStringList());

    // The search finds a commit by its commit ID or its change ID: feat-a's first commit, below its
    // tip.
    hidden = qobject_cast<HiddenBookmarksColumn*>(window->board()->revealColumn("hidden"));
    ASSERT_TRUE(hidden);
    for (const QString& id : {fixture.repo.commitId("feat-a-").left(9), fixture.repo.changeId("feat-a-").left(9)}) {
        hidden->searchField()->clear();
        QTest::keyClicks(hidden->searchField(), id);
        QStringList found;
        for (const Bookmark& entry : hidden->filtered())
            found << entry.name;
        EXPECT_EQ(found, QStringList{"feat-a"}) << id.toStdString();
    }
}

TEST(RepoWindowCompositionReach, ADiffOpenedBesideTheLastColumnScrollsIntoView)
{
    StackRepo fixture;
    {
        BookmarkSettingsStore store(fixture.repo.root());
        for (const QString name : {"aside", "feat-a", "feat-b", "loose"}) {
            BookmarkSettings shown;
            shown.columnVisible = true;
            store.set(shown, name);
        }
    }
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({fixture.repo.root()})));
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(waitForBoard(*window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->slotIDs().size() >= 6; }, 30'000));

    // The last bookmark column, at the right edge once scrolled to.
    QStringList ids = window->board()->slotIDs();
    QString last;
    for (const QString& id : ids)
        if (id.startsWith("bm:"))
            last = id;
    auto* lane = qobject_cast<BookmarkColumn*>(window->board()->revealColumn(last));
    ASSERT_TRUE(lane) << ids.join(",").toStdString();
    QScrollArea* scroll = window->board()->scrollArea();
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    QTest::qWait(50);
    auto* diffButton = lane->findChild<ColumnDiffButton*>();
    ASSERT_TRUE(diffButton);
    diffButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->slotIDs().contains("diff"); }, 10'000));
    ids = window->board()->slotIDs();
    EXPECT_EQ(ids.indexOf("diff"), ids.indexOf(last) + 1) << ids.join(",").toStdString();
    QTest::qWait(50);

    // All of the diff column lies in the board's view.
    const QRect diff = window->board()->columnRect("diff");
    const int left = diff.left() - scroll->horizontalScrollBar()->value();
    EXPECT_GE(left, 0);
    EXPECT_LE(left + diff.width(), scroll->viewport()->width())
        << "left " << left << " width " << diff.width() << " view " << scroll->viewport()->width();
    saveScreenshot(window.get(), QStringLiteral("composition-reach-diff-in-view"));
}

// Under a composition the stack's bookmarks show below the dividers that name them ("feat-b on
// feat-a"): a right click, Shift+F10 and the menu key open their commit's menu there, with the
// bookmark's own items (its column's eye, rename, delete) under its name, as the commit's own column
// has them.
TEST(RepoWindowCompositionReach, AStackedBookmarksCardUnderACompositionOpensItsCommitsMenuFromMouseAndKeys)
{
    StackRepo fixture;
    std::unique_ptr<RepoWindow> window = openWindow(fixture.repo.root());
    ASSERT_TRUE(waitForBoard(*window));
    ASSERT_TRUE(waitForStack(*window, fixture.repo.commitId("@")));
    window->operations().send(RepoCommand::SetWorkspaceBookmarkInclusion{"default", "loose", true});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.repo.log("@", "description.first_line()") == QStringList{compositionDescription}; },
        30'000));
    BookmarkColumn* stack = waitForStack(*window, fixture.repo.commitId("@"));
    ASSERT_TRUE(stack);
    QModelIndex card;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = stackCard(stack, "feat-a second")).isValid(); }, 10'000))
        << "feat-a's tip is drawn in the column";
    QListView* list = stack->commitList();
    list->scrollTo(card);
    QTest::qWait(50);
    const QPoint at = list->visualRect(card).center();
    QWidget* viewport = list->viewport();

    const auto expectCommitMenu = [&](const MenuSeen& menu) {
        ASSERT_TRUE(menu.shown);
        const QString items = menu.items.join(" | ");
        EXPECT_TRUE(menu.items.contains("Describe\u2026")) << items.toStdString();
        EXPECT_TRUE(menu.items.contains("feat-a/Delete Bookmark")) << items.toStdString();
        EXPECT_TRUE(menu.items.contains("feat-a/Show Column") || menu.items.contains("feat-a/Hide Column"))
            << items.toStdString();
    };
    {
        SCOPED_TRACE("right click");
        MenuSeen menu;
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        expectCommitMenu(menu);
        EXPECT_EQ(window->selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("feat-a")});
    }
    // The keys, once the card is the selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    ASSERT_EQ(window->selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("feat-a")});
    stack->focusCommitList();
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
        SCOPED_TRACE(key == Qt::Key_Menu ? "menu key" : "Shift+F10");
        MenuSeen menu;
        QTest::keyClick(list, key, modifiers);
        expectCommitMenu(menu);
        // Opened by keys, its first item is active: Return chooses it.
        EXPECT_EQ(menu.active, menu.items.value(0));
    }
}

namespace {

// The window on the stack with a column of its own for each bookmark.
std::unique_ptr<RepoWindow> openWithColumns(const StackRepo& fixture)
{
    BookmarkSettingsStore store(fixture.repo.root());
    for (const QString name : {"aside", "feat-a", "feat-b", "loose"}) {
        BookmarkSettings shown;
        shown.columnVisible = true;
        store.set(shown, name);
    }
    std::unique_ptr<RepoWindow> window = openWindow(fixture.repo.root());
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(waitForBoard(*window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return column(*window, "bm:feat-a") && column(*window, "bm:feat-b"); }, 30'000));
    return window;
}

// The centre of the first card of a column's list.
QPoint firstCard(BookmarkColumn* lane)
{
    QListView* list = lane->commitList();
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        const QModelIndex index = list->model()->index(i, 0);
        if (index.data(Qt::DisplayRole).toString() == lane->inputs().listCommits().value(0).summary())
            return list->visualRect(index).center();
    }
    return {};
}

} // namespace

// feat-b's header arrow ("→ feat-a") selects feat-a's column, and the keys go with it: Down then
// selects feat-a's first commit, not one in feat-b.
TEST(RepoWindowCompositionReach, TheParentArrowTakesTheKeysToTheColumnItSelects)
{
    StackRepo fixture;
    std::unique_ptr<RepoWindow> window = openWithColumns(fixture);
    BookmarkColumn* featB = column(*window, "bm:feat-b");
    BookmarkColumn* featA = column(*window, "bm:feat-a");
    ASSERT_TRUE(featA && featB);
    // The keys in feat-b, as a click on its header leaves them.
    featB->inputs().onSelect();
    featB->focusCommitList();
    ASSERT_EQ(window->selection()->selectionColumn(), ColumnID::bookmark("feat-b"));
    ASSERT_EQ(QApplication::focusWidget(), featB->commitList());

    // The header is built again as the selection changes: the arrow on screen, laid out, is the one
    // to click.
    QToolButton* arrow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QToolButton* button : featB->findChildren<QToolButton*>("parentArrow"))
                if (button->isVisible() && button->height() > 0)
                    arrow = button;
            return arrow != nullptr;
        },
        5000));
    EXPECT_EQ(arrow->text(), "\u2192 feat-a");
    QSignalSpy clicks(arrow, &QToolButton::clicked);
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->selection()->selectionColumn() == ColumnID::bookmark("feat-a"); },
                                10'000));
    featA = column(*window, "bm:feat-a");
    ASSERT_TRUE(featA);
    EXPECT_EQ(QApplication::focusWidget(), featA->commitList());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(window->selection()->selectionColumn(), ColumnID::bookmark("feat-a"));
    EXPECT_EQ(window->selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("feat-a")});
}

// With the diff column open beside one column, pressing a card of another column selects it, but
// nothing on the board moves until the button comes up: the card stays under the pointer (and a drag
// from it starts where it was pressed). On the release the diff column follows the selection.
TEST(RepoWindowCompositionReach, NothingOnTheBoardMovesBetweenAPressAndItsRelease)
{
    StackRepo fixture;
    std::unique_ptr<RepoWindow> window = openWithColumns(fixture);
    BookmarkColumn* featA = column(*window, "bm:feat-a");
    ASSERT_TRUE(featA);
    auto* diffButton = featA->findChild<ColumnDiffButton*>();
    ASSERT_TRUE(diffButton);
    diffButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->slotIDs().contains("diff"); }, 10'000));
    QStringList ids = window->board()->slotIDs();
    ASSERT_EQ(ids.indexOf("diff"), ids.indexOf("bm:feat-a") + 1) << ids.join(",").toStdString();

    // A column to the right of the diff: opening the diff pushed it along.
    const QString other = ids.indexOf("bm:loose") > ids.indexOf("diff") ? "bm:loose" : "bm:feat-b";
    auto* lane = qobject_cast<BookmarkColumn*>(window->board()->revealColumn(other));
    ASSERT_TRUE(lane);
    QTest::qWait(50);
    const QPoint at = firstCard(lane);
    ASSERT_FALSE(at.isNull());
    QWidget* viewport = lane->commitList()->viewport();
    const QPoint before = viewport->mapTo(window.get(), at);
    const QRect diffBefore = window->board()->columnRect("diff");

    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->selection()->selectionColumn(), lane->columnID()) << "the press selects";
    EXPECT_EQ(window->board()->slotIDs(), ids) << "the diff column stays while the button is down";
    EXPECT_EQ(window->board()->columnRect("diff"), diffBefore);
    EXPECT_EQ(viewport->mapTo(window.get(), at), before) << "the pressed card stays under the pointer";

    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList now = window->board()->slotIDs();
            return now.indexOf("diff") == now.indexOf(other) + 1;
        },
        10'000))
        << window->board()->slotIDs().join(",").toStdString();
}
