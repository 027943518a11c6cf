// The repository window's keyboard and focus against the real jj: Tab and Escape go round a column
// and back to its commits, every kind of control that takes the keyboard shows a frame, a right
// click selects the card its menu acts on, the sheets give the keys back, and the menus show the
// keys the window answers.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnMenus.h"
#include "app/board/ColumnSelectionChrome.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/BoardView.h"
#include "app/window/RepoChromeViews.h"

#include "feature/session/BoardBookmarks.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/DarkPalette.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// "feat" holds two commits: the first changes two files, the second one file and also carries the
// "alias" bookmark, whose chip sits on its card. The working copy is a new change on trunk.
struct KeyRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    KeyRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("feat one", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
        repo.commit("feat two", {{"c.txt", "c\n"}});
        repo.createBookmark("feat");
        repo.createBookmark("alias");
        repo.newChange({"main"});
        BookmarkSettings pinned;
        pinned.pinned = true;
        BookmarkSettingsStore(repo.root()).set(pinned, "feat");
    }
};

// The window as Kelvo opens it, shown and in front, once its board is read.
std::unique_ptr<RepoWindow> openWindow(const KeyRepo& fixture)
{
    std::unique_ptr<RepoWindow> window(
        static_cast<RepoWindow*>(RepoWindow::make(RepoWindowRequest{fixture.repo.root(), true})));
    window->resize(1400, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    const bool loaded = QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, 60'000);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->board()->column("bm:feat"); }, 10'000));
    return window;
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

BookmarkColumn* featColumn(RepoWindow& window)
{
    return qobject_cast<BookmarkColumn*>(window.board()->column("bm:feat"));
}

// Right from the board walks the columns until "feat" has the keyboard.
bool walkToFeat(RepoWindow& window)
{
    for (int i = 0; i < 10 && window.selection()->selectionColumn() != ColumnID::bookmark("feat"); ++i)
        QTest::keyClick(focused(), Qt::Key_Right);
    BookmarkColumn* feat = featColumn(window);
    return feat && focused() == feat->commitList();
}

// The list row that shows a commit's card.
QRect cardRect(BookmarkColumn* column, const QString& summary)
{
    QListView* list = column->commitList();
    QAbstractItemModel* model = list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i, 0);
        if (index.data(Qt::DisplayRole).toString().contains(summary)
            || index.data(Qt::AccessibleTextRole).toString().contains(summary))
            return list->visualRect(index);
    }
    return {};
}

// Answers every popup menu that opens: records the first one's items (a submenu's as "title/item")
// and chooses `choice` there.
struct MenuAnswer {
    QStringList items;
    int shown = 0;
    QTimer timer;

    explicit MenuAnswer(const QString& choice)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, choice] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction* chosen = nullptr;
            if (shown++ == 0) {
                std::function<void(QMenu*, const QString&)> collect = [&](QMenu* m, const QString& under) {
                    for (QAction* action : m->actions()) {
                        const QString item = under + action->text();
                        items.append(item);
                        if (item == choice && action->isEnabled())
                            chosen = action;
                        if (action->menu())
                            collect(action->menu(), item + "/");
                    }
                };
                collect(menu, QString());
            }
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        timer.start();
    }
};

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

} // namespace

TEST(RepoWindowKeyboard, TabGoesRoundAColumnAndEscapeGivesTheKeysBackToItsCommits)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->hasFocus(); }, 5000));

    // Tab from the board enters the columns, as the arrow keys do.
    QTest::keyClick(focused(), Qt::Key_Tab);
    ASSERT_TRUE(window->board()->isAncestorOf(focused()));

    // A bookmark column goes round its commits and its header; the hidden column ("alias" is
    // hidden) its list, its diff button and its search field.
    auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window->board()->column("hidden"));
    ASSERT_TRUE(hidden);
    struct Round {
        const char* what;
        QWidget* column;
        QWidget* list;
        QWidget* escapeFrom; // a header stop Escape is pressed in; null: the first one Tab reaches
    };
    ASSERT_TRUE(walkToFeat(*window));
    BookmarkColumn* feat = featColumn(*window);
    const Round rounds[] = {
        {"bookmark column", feat, feat->commitList(), nullptr},
        {"hidden column", hidden, hidden->list(), hidden->searchField()},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        // Right from the column before walks on into this one.
        for (int i = 0; i < 10 && !round.column->isAncestorOf(focused()); ++i)
            QTest::keyClick(focused(), Qt::Key_Right);
        ASSERT_EQ(focused(), round.list);

        // Tab and Shift+Tab each go through the header's controls and come back to the list,
        // never leaving the column.
        for (const bool forward : {true, false}) {
            QList<QWidget*> visited;
            for (int i = 0; i < 40; ++i) {
                QTest::keyClick(focused(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
                if (focused() == round.list)
                    break;
                visited.append(focused());
            }
            EXPECT_EQ(focused(), round.list) << (forward ? "Tab" : "Shift+Tab") << " never came back to the list";
            EXPECT_FALSE(visited.isEmpty());
            if (round.escapeFrom) {
                EXPECT_TRUE(visited.contains(round.escapeFrom));
            }
            for (QWidget* stop : visited)
                EXPECT_TRUE(round.column->isAncestorOf(stop)) << stop->metaObject()->className() << " "
                                                              << stop->objectName().toStdString();
        }

        // Escape in the header hands the keyboard back to the list and keeps the selection.
        const std::optional<ColumnID> selected = window->selection()->selectionColumn();
        for (int i = 0; i < 10 && (focused() == round.list || (round.escapeFrom && focused() != round.escapeFrom)); ++i)
            QTest::keyClick(focused(), Qt::Key_Tab);
        ASSERT_NE(focused(), round.list);
        QTest::keyClick(focused(), Qt::Key_Escape);
        EXPECT_EQ(focused(), round.list);
        EXPECT_EQ(window->selection()->selectionColumn(), selected);
        if (round.column == feat) {
            // Down then selects the first card.
            QTest::keyClick(focused(), Qt::Key_Down);
            EXPECT_EQ(window->selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("feat")});
        }
    }

    // Tab from the filter goes back to the selected column's list.
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(focused(), static_cast<QWidget*>(window->filterField()));
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), hidden->list());

    // A search that lists nothing: Escape in the field gives the keys to the board.
    hidden->searchField()->setFocus();
    QTest::keyClicks(hidden->searchField(), "nothing-is-named-so");
    ASSERT_TRUE(hidden->filtered().isEmpty());
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_EQ(focused(), window->board());
}

TEST(RepoWindowKeyboard, EveryKindThatTakesTheKeyboardWearsAFrameInLightAndDark)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    for (const bool dark : {false, true}) {
        const QString scheme = dark ? "dark" : "light";
        window->setPalette(dark ? darkPalette() : QApplication::palette());
        window->selection()->selectBookmark(std::nullopt, std::nullopt, {});
        // The board itself (after a load, a click on its background, Escape in the filter): a
        // frame along its edge, outside every column, and none once a column has the keyboard.
        window->board()->setFocus();
        ASSERT_EQ(focused(), window->board());
        const QColor boardAccent = window->board()->palette().color(QPalette::Highlight);
        const QPoint boardEdge(1, window->board()->height() / 2);
        {
            const QImage shot(saveScreenshot(window->board(), "focus-frame-board-" + scheme));
            EXPECT_TRUE(near(shot.pixelColor(boardEdge), boardAccent))
                << scheme.toStdString() << " board " << shot.pixelColor(boardEdge).name().toStdString();
        }
        // Right from the board enters the working copy's column, at full strength (a greyed
        // column greys its frames too).
        QTest::keyClick(focused(), Qt::Key_Right);
        EXPECT_FALSE(near(window->board()->grab().toImage().pixelColor(boardEdge), boardAccent)) << scheme.toStdString();
        auto* column = qobject_cast<BookmarkColumn*>(window->board()->column("wcstack:default"));
        ASSERT_TRUE(column);
        QListView* list = column->commitList();
        ASSERT_EQ(focused(), list) << scheme.toStdString();
        ASSERT_TRUE(column->inputs().isFullStrength());
        const QColor accent = column->palette().color(QPalette::Highlight);
        const auto shotOf = [&](const QString& kind) {
            return QImage(saveScreenshot(column, "focus-frame-" + kind + "-" + scheme));
        };
        const auto at = [&](QWidget* from, QPoint point) { return from->mapTo(column, point); };

        // The column, selected as a whole: a frame around its commits.
        {
            const QImage shot = shotOf("column");
            const QPoint top = at(list->viewport(), QPoint(list->viewport()->width() / 2, 1));
            EXPECT_TRUE(near(shot.pixelColor(top), accent)) << scheme.toStdString() << " column "
                                                             << shot.pixelColor(top).name().toStdString();
        }
        // A card: its own frame over its tint, and none around the list meanwhile.
        QTest::keyClick(focused(), Qt::Key_Down);
        ASSERT_EQ(window->selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("@")});
        {
            const QImage shot = shotOf("card");
            const QRect card = list->visualRect(list->model()->index(0, 0));
            const QPoint edge = at(list->viewport(), QPoint(card.left() + 2, card.center().y()));
            EXPECT_TRUE(near(shot.pixelColor(edge), accent)) << scheme.toStdString() << " card "
                                                              << shot.pixelColor(edge).name().toStdString();
            const QPoint bottom = at(list->viewport(), QPoint(list->viewport()->width() / 2, list->viewport()->height() - 2));
            EXPECT_FALSE(near(shot.pixelColor(bottom), accent)) << scheme.toStdString();
        }
        // A header control: a frame around it.
        QTest::keyClick(focused(), Qt::Key_Tab);
        QWidget* control = focused();
        ASSERT_TRUE(control && column->isAncestorOf(control) && control != list);
        {
            const QImage shot = shotOf("header");
            const QPoint beside = at(control, QPoint(-2, control->height() / 2));
            EXPECT_TRUE(near(shot.pixelColor(beside), accent))
                << scheme.toStdString() << " " << control->objectName().toStdString() << " "
                << shot.pixelColor(beside).name().toStdString();
        }
        QTest::keyClick(focused(), Qt::Key_Escape);

        // The hidden column: the row its cursor is on, and its diff button, reached by Tab.
        auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window->board()->column("hidden"));
        ASSERT_TRUE(hidden);
        for (int i = 0; i < 10 && focused() != hidden->list(); ++i)
            QTest::keyClick(focused(), Qt::Key_Right);
        ASSERT_EQ(focused(), hidden->list());
        {
            const QImage shot(saveScreenshot(hidden, "focus-frame-hidden-row-" + scheme));
            const QRect row = hidden->list()->visualRect(hidden->list()->model()->index(0, 0));
            const QPoint edge = hidden->list()->viewport()->mapTo(hidden, QPoint(row.left() + 2, row.center().y()));
            EXPECT_TRUE(near(shot.pixelColor(edge), accent))
                << scheme.toStdString() << " hidden row " << shot.pixelColor(edge).name().toStdString();
        }
        QTest::keyClick(focused(), Qt::Key_Tab);
        ASSERT_EQ(focused(), static_cast<QWidget*>(hidden->diffButton())) << scheme.toStdString();
        {
            const QImage shot(saveScreenshot(hidden, "focus-frame-hidden-header-" + scheme));
            const QPoint beside = hidden->diffButton()->mapTo(hidden, QPoint(-2, hidden->diffButton()->height() / 2));
            EXPECT_TRUE(near(shot.pixelColor(beside), accent))
                << scheme.toStdString() << " hidden header " << shot.pixelColor(beside).name().toStdString();
        }
        QTest::keyClick(focused(), Qt::Key_Escape);
    }
}

TEST(RepoWindowKeyboard, ARightClickSelectsTheCardAndItsMenuCarriesTheChipsButtons)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    BookmarkColumn* feat = featColumn(*window);
    ASSERT_TRUE(feat);
    QTest::qWait(50);
    const QRect card = cardRect(feat, "feat two");
    ASSERT_TRUE(card.isValid());
    QWidget* viewport = feat->commitList()->viewport();

    const bool aliasShown = BoardBookmarks::isColumnVisible(window->viewModel()->settingsByName(), "alias");
    const QString eye = aliasShown ? "alias/Hide Column" : "alias/Show Column";
    {
        MenuAnswer answer(eye);
        QTest::mousePress(viewport, Qt::RightButton, {}, card.center());
        EXPECT_EQ(window->selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("feat")});
        EXPECT_EQ(window->selection()->selectionColumn(), ColumnID::bookmark("feat"));
        QContextMenuEvent menu(QContextMenuEvent::Mouse, card.center(), viewport->mapToGlobal(card.center()));
        QApplication::sendEvent(viewport, &menu);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, card.center());
        ASSERT_EQ(answer.shown, 1);
        EXPECT_TRUE(answer.items.contains("Split\u2026")) << answer.items.join(" | ").toStdString();
        EXPECT_TRUE(answer.items.contains(eye)) << answer.items.join(" | ").toStdString();
        EXPECT_TRUE(answer.items.contains("alias/Delete Bookmark")) << answer.items.join(" | ").toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return BoardBookmarks::isColumnVisible(window->viewModel()->settingsByName(), "alias") != aliasShown; },
        10'000));

    // Where a chip has an advance arrow (the trunk's chip in the working copy's column), its card's
    // menu has the arrow's item too.
    auto* workingCopy = qobject_cast<BookmarkColumn*>(window->board()->column("wcstack:default"));
    ASSERT_TRUE(workingCopy);
    window->selection()->selectCommit(fixture.repo.changeId("main"), workingCopy->columnID(),
                                      workingCopy->inputs().visibleChangeOrder(), Qt::NoModifier);
    QStringList titles;
    for (const ColumnMenuEntry& entry : workingCopy->keyboardChipMenuEntries())
        titles.append(entry.title);
    EXPECT_TRUE(titles.contains("Rebase onto Current Trunk")) << titles.join(" | ").toStdString();
    EXPECT_TRUE(titles.contains("Hide Column") || titles.contains("Show Column")) << titles.join(" | ").toStdString();
}

TEST(RepoWindowKeyboard, SplitCommitIsOfferedForASelectedCommitOfTwoFiles)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    const auto splitEnabled = [&] {
        for (QAction* action : window->bookmarkMenuActions())
            if (action->text() == QStringLiteral("Split Commit\u2026"))
                return action->isEnabled();
        return false;
    };
    const auto select = [&](const QString& revision) {
        window->selection()->selectCommit(fixture.repo.changeId(revision), ColumnID::bookmark("feat"),
                                          featColumn(*window)->inputs().visibleChangeOrder(), Qt::NoModifier);
    };
    EXPECT_FALSE(splitEnabled());
    select("feat-");
    EXPECT_TRUE(QTest::qWaitFor(splitEnabled, 20'000)) << "two files";
    select("feat");
    QTest::qWait(500);
    EXPECT_FALSE(splitEnabled()) << "one file";
}

TEST(RepoWindowKeyboard, ThePlaceholderOpensItsSheetFromItsCardAndTheSheetGivesTheKeysBack)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    ASSERT_TRUE(walkToFeat(*window));
    QListView* list = featColumn(*window)->commitList();
    auto* placeholder = qobject_cast<NewBookmarkPlaceholderColumn*>(window->board()->column("new"));
    if (!placeholder)
        placeholder = qobject_cast<NewBookmarkPlaceholderColumn*>(window->board()->revealColumn("new"));
    ASSERT_TRUE(placeholder);
    ASSERT_GT(placeholder->height(), NewBookmarkPlaceholderColumn::cardHeight + 100);

    // Below its card the placeholder is only the board's last place.
    QTest::mouseClick(placeholder, Qt::LeftButton, {}, QPoint(placeholder->width() / 2, placeholder->height() - 40));
    EXPECT_FALSE(window->windowState().showCreateSheet);
    EXPECT_FALSE(window->modals()->dialog(RepoModals::Slot::createBookmark));

    window->selection()->selectBookmark(QString("feat"), ColumnID::bookmark("feat"), {});
    featColumn(*window)->focusCommitList();
    ASSERT_EQ(focused(), list);
    QTest::mouseClick(placeholder, Qt::LeftButton, {}, placeholder->cardRect().center());
    ASSERT_TRUE(window->windowState().showCreateSheet);
    QDialog* sheet = window->modals()->dialog(RepoModals::Slot::createBookmark);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() && focused()->window() == sheet; }, 5000))
        << (focused() ? focused()->metaObject()->className() : "nothing") << " has the keyboard";

    // Escape closes it, and the keys are back where they were: Down selects in "feat".
    QTest::keyClick(focused() ? focused() : sheet, Qt::Key_Escape);
    EXPECT_FALSE(window->windowState().showCreateSheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(focused(), list);
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(window->selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("feat")});
}

TEST(RepoWindowKeyboard, MenusShowTheKeysTheWindowAnswersOnce)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    QStringList undoSent;
    RepoWindow::Operations ops;
    ops.send = [&](const RepoCommand& command) { undoSent.append(command.perfName()); };
    window->setOperations(ops);

    EXPECT_EQ(window->menuAction(RepoMenuItem::undo)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(window->menuAction(RepoMenuItem::opLog)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    QMenu* edit = nullptr;
    QStringList keys;
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (!action->shortcut().isEmpty() && !keys.contains(action->shortcut().toString() + " " + action->text()))
                keys.append(action->shortcut().toString() + " " + action->text());
            if (action->menu())
                collect(action->menu());
        }
    };
    for (QAction* top : window->menuBar()->actions()) {
        if (top->text() == "&Edit")
            edit = top->menu();
        if (top->menu())
            collect(top->menu());
    }
    ASSERT_TRUE(edit);
    ASSERT_FALSE(edit->actions().isEmpty());
    EXPECT_EQ(edit->actions().first()->text(), "Undo Last jj Operation");
    EXPECT_EQ(edit->actions().first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Every key stands for one item (the Edit menu's Undo is the Repo menu's item).
    QStringList shortcuts;
    for (const QString& key : keys)
        shortcuts.append(key.section(' ', 0, 0));
    EXPECT_EQ(QSet<QString>(shortcuts.begin(), shortcuts.end()).size(), shortcuts.size()) << keys.join(" | ").toStdString();
    EXPECT_TRUE(keys.contains("Ctrl+Z Undo Last jj Operation")) << keys.join(" | ").toStdString();
    EXPECT_TRUE(keys.contains(QStringLiteral("Ctrl+H Operation Log\u2026"))) << keys.join(" | ").toStdString();

    // And the window answers them.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undoSent, QStringList{"undo"});
}

// A menu opened by keys opens with its first enabled item active, as a menu bar's menu does, so
// that the first Return chooses it: the card's menu and the column's own (nothing selected in it).
TEST(RepoWindowKeyboard, AMenuOpenedByKeysHasItsFirstItemActive)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    ASSERT_TRUE(walkToFeat(*window));
    BookmarkColumn* feat = featColumn(*window);

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool cardSelected;
    };
    const Case cases[] = {
        {"lane menu, menu key", Qt::Key_Menu, Qt::NoModifier, false},
        {"card menu, Shift+F10", Qt::Key_F10, Qt::ShiftModifier, true},
        {"card menu, menu key", Qt::Key_Menu, Qt::NoModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cardSelected && window->selection()->selectedCommitIDs().isEmpty())
            QTest::keyClick(feat->commitList(), Qt::Key_Down);
        ASSERT_EQ(window->selection()->selectedCommitIDs().isEmpty(), !c.cardSelected);
        QString active;
        QString firstEnabled;
        QTimer::singleShot(0, [&] {
            (void)QTest::qWaitFor([&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->activeAction();
            }, 2000);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                if (firstEnabled.isEmpty() && action->isEnabled() && !action->isSeparator())
                    firstEnabled = action->text();
            active = menu->activeAction() ? menu->activeAction()->text() : QString();
            menu->close();
        });
        QTest::keyClick(focused(), c.key, c.modifiers);
        ASSERT_FALSE(firstEnabled.isEmpty()) << "no menu opened";
        EXPECT_EQ(active, firstEnabled);
    }
}
