// The repository window's keyboard and focus against the real jj: Tab and Escape go round a column
// and back to its commits, every kind of control that takes the keyboard shows a frame, a right
// click selects the card its menu acts on, the sheets give the keys back, and the menus show the
// keys the window answers.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnMenus.h"
#include "app/board/ColumnSelectionChrome.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/sheets/ConflictResolveSheet.h"
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RenameBookmarkSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/ActivityStatusView.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QScrollArea>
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
std::unique_ptr<RepoWindow> openWindow(const TestRepo& repo, const QString& column = "bm:feat")
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make(RepoWindowRequest{repo.root(), true})));
    window->resize(1400, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    const bool loaded = QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, 60'000);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->board()->column(column); }, 10'000));
    return window;
}

std::unique_ptr<RepoWindow> openWindow(const KeyRepo& fixture)
{
    return openWindow(fixture.repo);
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
// that the first Return chooses it: the card's menu, the column's own (nothing selected in it) and
// a hidden row's. The menu key reaches a widget in two ways: as a key (offscreen, some platforms)
// and, on an X11 desktop, first as the platform's request for a context menu at the widget's
// input cursor, the key itself then going to the menu that request opened.
TEST(RepoWindowKeyboard, AMenuOpenedByKeysHasItsFirstItemActive)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    ASSERT_TRUE(walkToFeat(*window));
    BookmarkColumn* feat = featColumn(*window);
    auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window->board()->column("hidden"));
    ASSERT_TRUE(hidden);

    enum class Place { lane, header, card, hiddenRow, toolbarButton };
    struct Case {
        const char* name;
        Place place;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool desktop;
    };
    const Case cases[] = {
        {"lane menu, menu key", Place::lane, Qt::Key_Menu, Qt::NoModifier, false},
        {"lane menu, menu key on a desktop, in the header", Place::header, Qt::Key_Menu, Qt::NoModifier, true},
        {"card menu, Shift+F10", Place::card, Qt::Key_F10, Qt::ShiftModifier, false},
        {"card menu, menu key", Place::card, Qt::Key_Menu, Qt::NoModifier, false},
        {"card menu, menu key on a desktop", Place::card, Qt::Key_Menu, Qt::NoModifier, true},
        {"hidden row, menu key", Place::hiddenRow, Qt::Key_Menu, Qt::NoModifier, false},
        {"hidden row, menu key on a desktop", Place::hiddenRow, Qt::Key_Menu, Qt::NoModifier, true},
        {"toolbar button, menu key", Place::toolbarButton, Qt::Key_Menu, Qt::NoModifier, false},
        {"toolbar button, Shift+F10", Place::toolbarButton, Qt::Key_F10, Qt::ShiftModifier, false},
        {"toolbar button, menu key on a desktop", Place::toolbarButton, Qt::Key_Menu, Qt::NoModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.place == Place::toolbarButton) {
            // The toolbar's cases come last: they start from wherever Escape left the keys.
            QTest::keyClick(focused(), Qt::Key_F6);
            for (int i = 0; i < 10 && !qobject_cast<QToolButton*>(focused()); ++i)
                QTest::keyClick(focused(), Qt::Key_Tab);
            ASSERT_TRUE(qobject_cast<QToolButton*>(focused())) << "F6 and Tab reach a toolbar button";
        } else if (c.place == Place::hiddenRow) {
            for (int i = 0; i < 10 && focused() != hidden->list(); ++i)
                QTest::keyClick(focused(), Qt::Key_Right);
            ASSERT_EQ(focused(), hidden->list());
            ASSERT_TRUE(window->viewModel()->hiddenPanelCursor().has_value());
        } else {
            ASSERT_TRUE(feat->isAncestorOf(focused()));
            if (c.place == Place::card && window->selection()->selectedCommitIDs().isEmpty())
                QTest::keyClick(focused(), Qt::Key_Down);
            ASSERT_EQ(window->selection()->selectedCommitIDs().isEmpty(), c.place != Place::card);
            if (c.place == Place::header)
                QTest::keyClick(focused(), Qt::Key_Tab);
            ASSERT_EQ(focused() == feat->commitList(), c.place != Place::header);
        }
        QString active;
        QString firstEnabled;
        QStringList items;
        // Items drawn as the menu's default: bold ones, or the one set so.
        QStringList defaults;
        int menus = 0;
        QTimer::singleShot(0, [&] {
            (void)QTest::qWaitFor([&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->activeAction();
            }, 2000);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            ++menus;
            for (QAction* action : menu->actions()) {
                if (firstEnabled.isEmpty() && action->isEnabled() && !action->isSeparator())
                    firstEnabled = action->text();
                items << action->text();
            }
            active = menu->activeAction() ? menu->activeAction()->text() : QString();
            for (QAction* action : menu->actions())
                if (action->font().bold() || action == menu->defaultAction())
                    defaults << action->text();
            menu->close();
        });
        QWidget* receiver = focused();
        if (c.desktop) {
            const QPoint at = receiver->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
            QContextMenuEvent request(QContextMenuEvent::Keyboard, at, receiver->mapToGlobal(at));
            QApplication::sendEvent(receiver, &request);
        }
        // On a desktop the key goes to the menu the request opened, when it opened one.
        if (menus == 0)
            QTest::keyClick(receiver, c.key, c.modifiers);
        ASSERT_FALSE(firstEnabled.isEmpty()) << "no menu opened";
        EXPECT_EQ(active, firstEnabled);
        EXPECT_TRUE(defaults.isEmpty()) << "drawn as the menu's default: " << defaults.join(", ").toStdString();
        if (c.place == Place::header)
            QTest::keyClick(focused(), Qt::Key_Escape);
        if (c.place == Place::toolbarButton) {
            EXPECT_TRUE(items.contains("Reset Toolbar")) << "the toolbar's own menu: " << items.join(", ").toStdString();
            ASSERT_TRUE(qobject_cast<QToolButton*>(focused())) << "the keys stay on the button";
            QTest::keyClick(focused(), Qt::Key_Escape);
            ASSERT_FALSE(window->toolbar()->isAncestorOf(focused())) << "Escape leaves the toolbar";
        }
        if (c.place == Place::hiddenRow) {
            EXPECT_EQ(firstEnabled, "Rename Bookmark") << "the menu of the row under the cursor, alias";
            // Back to feat for the cases that follow.
            for (int i = 0; i < 10 && !feat->isAncestorOf(focused()); ++i)
                QTest::keyClick(focused(), Qt::Key_Left);
        }
    }
}

namespace {

// Presses Tab until `reached` holds for the widget with the keyboard; false when it never does.
bool tabUntil(const std::function<bool(QWidget*)>& reached, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    for (int i = 0; i < 30; ++i) {
        if (focused() && reached(focused()))
            return true;
        QTest::keyClick(focused(), Qt::Key_Tab, modifiers);
    }
    return focused() && reached(focused());
}

// The window's sheet that has the keyboard, once it has it.
QDialog* sheetWithTheKeys(RepoWindow& window)
{
    QDialog* sheet = nullptr;
    (void)QTest::qWaitFor([&] {
        sheet = focused() ? qobject_cast<QDialog*>(focused()->window()) : nullptr;
        return sheet && sheet->parentWidget() == &window;
    }, 10'000);
    return sheet;
}

QString textOf(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        return field->accessibleName();
    return widget ? widget->accessibleName() : QString();
}

} // namespace

// The keys stay where the user left them across a sheet. From "feat", F6 and Tab reach the status
// area's "Rebase Local Stacks…"; the run takes that button away, and once the sheet has gone (by
// itself or by Done) the keys are back in feat's column, built anew by the run, where Ctrl+Z then
// undoes the rebase.
TEST(RepoWindowKeyboard, AfterASheetTheKeysAreBackInTheBoardAndUndoAnswers)
{
    // "feat" stands on an older trunk.
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feat one", {{"a.txt", "a\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    repo.commit("trunk moves", {{"t.txt", "t\n"}});
    repo.setBookmark("main");
    repo.push("main");
    repo.newChange({"main"});
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(repo.root()).set(pinned, "feat");
    const QString oldBase = repo.commitId("feat-");

    auto window = openWindow(repo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->hasFocus(); }, 5000));
    ASSERT_TRUE(walkToFeat(*window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activity()->rebaseButton()->isVisible(); }, 10'000));

    QTest::keyClick(focused(), Qt::Key_F6);
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == window->activity()->rebaseButton(); }))
        << "the status area's Rebase Local Stacks was not reached";
    QTest::keyClick(focused(), Qt::Key_Space);
    auto* sheet = qobject_cast<LocalStackUpdateSheet*>(sheetWithTheKeys(*window));
    ASSERT_TRUE(sheet) << "Rebase Local Stacks took the keyboard";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning(); }, 60'000));
    // The frame that shows the keys in the stacks' list stands around it, not over its first words.
    auto* list = sheet->findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    list->setFocus(Qt::TabFocusReason);
    QWidget* listFrame = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* frame : sheet->findChildren<QWidget*>(QStringLiteral("focusFrame")))
            if (frame->isVisible())
                listFrame = frame;
        return listFrame != nullptr;
    }, 5000));
    EXPECT_TRUE(listFrame->geometry().contains(
        QRect(list->mapTo(sheet, QPoint()), list->size()).adjusted(-2, -2, 2, 2)))
        << "frame " << listFrame->geometry().x() << "," << listFrame->geometry().y() << " over the list at "
        << list->mapTo(sheet, QPoint()).x() << "," << list->mapTo(sheet, QPoint()).y();
    if (sheet->reviewButton()->isVisible()) {
        ASSERT_TRUE(sheet->reviewButton()->isEnabled());
        QTest::keyClick(focused(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning(); }, 60'000));
    }
    ASSERT_TRUE(sheet->executeButton()->isVisible());
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return repo.commitId("feat-") == repo.commitId("main"); }, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->isMutating(); }, 60'000));
    if (window->modals()->dialog(RepoModals::Slot::localStackUpdate)) {
        ASSERT_EQ(sheet->closeButton()->text(), "Done");
        ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == sheet->closeButton(); }));
        QTest::keyClick(focused(), Qt::Key_Space);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->modals()->dialog(RepoModals::Slot::localStackUpdate); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() && focused()->window() == window.get(); }, 5000));
    QTest::qWait(200);
    EXPECT_FALSE(window->activity()->rebaseButton()->isVisible());
    EXPECT_NE(focused(), static_cast<QWidget*>(window->filterField()));
    ASSERT_TRUE(featColumn(*window));
    EXPECT_EQ(focused(), featColumn(*window)->commitList())
        << (focused() ? focused()->metaObject()->className() : "nothing") << " has the keyboard";

    QTest::keyClick(focused(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return repo.commitId("feat-") == oldBase; }, 60'000))
        << "Ctrl+Z did not undo the rebase";
}

namespace {

// Whether the widget with the keys shows it: pixels of the accent's hue, strongly coloured, along
// its edge (up to four pixels outside it), in a grab of its window.
bool wearsFrame(QWidget* widget)
{
    QWidget* window = widget->window();
    const QImage shot = window->grab().toImage();
    const QColor accent = widget->palette().color(QPalette::Highlight);
    const QRect inner(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QRect outer = inner.adjusted(-4, -4, 4, 4) & QRect(QPoint(0, 0), shot.deviceIndependentSize().toSize());
    const double scale = shot.devicePixelRatio();
    int tinted = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inner.adjusted(4, 4, -4, -4).contains(x, y))
                continue;
            const QColor c = shot.pixelColor(int(x * scale), int(y * scale));
            if (c.hsvSaturation() > 90 && std::abs(c.hsvHue() - accent.hsvHue()) < 25)
                ++tinted;
        }
    return tinted >= inner.width() / 2;
}

} // namespace

// A run that also moved another workspace's working copy ends on its receipt: Tab walks only to
// places that show they have the keys, and Return presses Done.
TEST(RepoWindowKeyboard, AFinishedRebaseOfLocalStacksTakesReturnForDoneAndTabShowsWhereItIs)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feat one", {{"a.txt", "a\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    repo.commit("trunk moves", {{"t.txt", "t\n"}});
    repo.setBookmark("main");
    repo.push("main");
    repo.newChange({"main"});
    repo.addWorkspace("second", "feat");
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(repo.root()).set(pinned, "feat");

    auto window = openWindow(repo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activity()->rebaseButton()->isVisible(); }, 10'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->hasFocus(); }, 5000));
    ASSERT_TRUE(walkToFeat(*window));
    QTest::keyClick(focused(), Qt::Key_F6);
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == window->activity()->rebaseButton(); }));
    QTest::keyClick(focused(), Qt::Key_Space);
    auto* sheet = qobject_cast<LocalStackUpdateSheet*>(sheetWithTheKeys(*window));
    ASSERT_TRUE(sheet) << "Rebase Local Stacks took the keyboard";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning(); }, 60'000));
    // The frame that shows the keys in the stacks' list stands around it, not over its first words.
    auto* list = sheet->findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    list->setFocus(Qt::TabFocusReason);
    QWidget* listFrame = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* frame : sheet->findChildren<QWidget*>(QStringLiteral("focusFrame")))
            if (frame->isVisible())
                listFrame = frame;
        return listFrame != nullptr;
    }, 5000));
    EXPECT_TRUE(listFrame->geometry().contains(
        QRect(list->mapTo(sheet, QPoint()), list->size()).adjusted(-2, -2, 2, 2)))
        << "frame " << listFrame->geometry().x() << "," << listFrame->geometry().y() << " over the list at "
        << list->mapTo(sheet, QPoint()).x() << "," << list->mapTo(sheet, QPoint()).y();
    if (sheet->reviewButton()->isVisible()) {
        QTest::keyClick(focused(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning(); }, 60'000));
    }
    ASSERT_TRUE(sheet->executeButton()->isVisible());
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return repo.commitId("feat-") == repo.commitId("main"); }, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->isMutating(); }, 60'000));
    QTest::qWait(100);
    ASSERT_TRUE(window->modals()->dialog(RepoModals::Slot::localStackUpdate)) << "the receipt stays";
    ASSERT_EQ(sheet->closeButton()->text(), "Done");

    QStringList walked;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        QWidget* now = focused();
        ASSERT_TRUE(now && now->window() == sheet) << "Tab " << i + 1 << " left the sheet";
        walked << QString::fromLatin1(now->metaObject()->className()) + " " + now->objectName();
        EXPECT_TRUE(wearsFrame(now)) << "Tab " << i + 1 << ": " << walked.last().toStdString();
    }
    saveScreenshot(sheet, "local-stacks-receipt-keys");
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->modals()->dialog(RepoModals::Slot::localStackUpdate); }, 5000))
        << "Return did not press Done after " << walked.join(", ").toStdString();
}

// A window key pressed in one of the window's fields acts unless the field has a use for it,
// also while the window has the keyboard back without being the active window (as after a sheet,
// before the window manager makes it active again).
TEST(RepoWindowKeyboard, WindowKeysActFromAFieldThatHasNoUseForThem)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    const QString operation = fixture.repo.operationId();
    QLineEdit* filter = window->filterField();
    QTest::keyClick(focused(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(focused(), static_cast<QWidget*>(filter));
    QTest::keyClicks(filter, "fe");

    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isActiveWindow(); }, 2000));

    // The field undoes its own typing; jj's operation stays.
    QTest::keyClick(filter, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(filter->text(), "");
    // A key the field has no use for: New Bookmark.
    QTest::keyClick(filter, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(window->windowState().showCreateSheet);
    QTest::qWait(300);
    EXPECT_EQ(fixture.repo.operationId(), operation);
}

// The toolbar and the status area are reached by keys: F6 goes between the board and the toolbar,
// Tab and Shift+Tab walk the toolbar's controls (each wears a frame), Space presses one, Escape
// goes back to the board. A sheet opened from the toolbar gives the keys back to its button.
TEST(RepoWindowKeyboard, TheToolbarAndTheStatusAreaAreReachedByKeys)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->hasFocus(); }, 5000));
    QToolBar* toolbar = window->toolbar();

    QTest::keyClick(focused(), Qt::Key_F6);
    ASSERT_TRUE(focused() && toolbar->isAncestorOf(focused())) << "F6 reached no toolbar control";
    QStringList walked;
    for (int i = 0; i < 30 && toolbar->isAncestorOf(focused()); ++i) {
        QWidget* control = focused();
        walked.append(textOf(control));
        if (control != window->filterField()) {
            const QImage shot = toolbar->grab().toImage();
            const QPoint beside = control->mapTo(toolbar, QPoint(-2, control->height() / 2));
            EXPECT_TRUE(near(shot.pixelColor(beside), toolbar->palette().color(QPalette::Highlight)))
                << textOf(control).toStdString() << " wears no frame";
        }
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    EXPECT_TRUE(walked.contains("New Bookmark")) << walked.join(" | ").toStdString();
    EXPECT_TRUE(walked.contains("Filter bookmarks")) << walked.join(" | ").toStdString();
    EXPECT_TRUE(window->board()->isAncestorOf(focused()))
        << "Tab from the toolbar's last control enters the board, not "
        << (focused() ? focused()->metaObject()->className() : "nothing") << " " << walked.join(" | ").toStdString();

    // Space on New Bookmark opens its sheet; closing it gives the keys back to the button.
    QTest::keyClick(focused(), Qt::Key_F6);
    ASSERT_TRUE(tabUntil([](QWidget* w) { return textOf(w) == "New Bookmark"; }));
    QWidget* newBookmark = focused();
    QTest::keyClick(focused(), Qt::Key_Space);
    EXPECT_TRUE(window->windowState().showCreateSheet);
    ASSERT_TRUE(sheetWithTheKeys(*window));
    QTest::keyClick(focused(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == newBookmark; }, 5000));
    EXPECT_FALSE(window->windowState().showCreateSheet);
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_TRUE(window->board()->isAncestorOf(focused()) || focused() == window->board());

    // The status area: an error's details open from its button and Dismiss clears the error.
    window->viewModel()->setMutationError(QStringLiteral("jj refused: the bookmark moved meanwhile"));
    QTest::keyClick(focused(), Qt::Key_F6);
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == window->activity()->errorButton(); }))
        << "Tab never reached the error";
    QTest::keyClick(focused(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activity()->isErrorPopoverShown(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == window->activity()->dismissButton(); }, 2000))
        << (focused() ? focused()->metaObject()->className() : "nothing") << " has the keyboard";
    QTest::keyClick(focused(), Qt::Key_Space);
    EXPECT_FALSE(window->viewModel()->mutationError().has_value());
}

// Alt+B, the Bookmark menu's key, pressed in the Rename Bookmark sheet types nothing into the name:
// the window's keys never type into a sheet's fields, and the sheet's own mnemonics are none of them.
TEST(RepoWindowKeyboard, WindowKeysTypeNothingIntoASheet)
{
    KeyRepo fixture;
    auto window = openWindow(fixture);
    ASSERT_TRUE(walkToFeat(*window));
    QTest::keyClick(focused(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    auto* sheet = qobject_cast<RenameBookmarkSheet*>(sheetWithTheKeys(*window));
    ASSERT_TRUE(sheet) << "Rename Bookmark took the keyboard";
    ASSERT_EQ(focused(), static_cast<QWidget*>(sheet->nameField()));
    ASSERT_EQ(sheet->nameField()->selectedText(), "feat");

    QList<QKeySequence> windowKeys;
    for (QAction* top : window->menuBar()->actions())
        windowKeys.append(QKeySequence::mnemonic(top->text()));
    for (QAction* action : window->findChildren<QAction*>())
        windowKeys.append(action->shortcuts());
    for (const QKeySequence& key : windowKeys)
        if (key.count() == 1 && (key[0].keyboardModifiers() & Qt::AltModifier)) {
            SCOPED_TRACE(key.toString().toStdString());
            QTest::keyClick(focused(), key[0].key(), key[0].keyboardModifiers());
            ASSERT_TRUE(window->modals()->dialog(RepoModals::Slot::renameBookmark));
            EXPECT_EQ(sheet->nameField()->text(), "feat");
        }
    ASSERT_TRUE(windowKeys.contains(QKeySequence(Qt::ALT | Qt::Key_B)));
    for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>())
        EXPECT_FALSE(windowKeys.contains(QKeySequence::mnemonic(button->text()))) << button->text().toStdString();

    // Return: the name is unchanged, so nothing is renamed.
    QTest::keyClick(focused(), Qt::Key_Return);
    if (window->modals()->dialog(RepoModals::Slot::renameBookmark))
        QTest::keyClick(focused(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->modals()->dialog(RepoModals::Slot::renameBookmark); }, 5000));
    QTest::qWait(300);
    QStringList names = fixture.repo.jj({"bookmark", "list", "-T", "name ++ \"\\n\""}).split('\n', Qt::SkipEmptyParts);
    names.sort();
    EXPECT_EQ(names, (QStringList{"alias", "feat", "main"}));
}

// "Open merge tool" with no merge editor configured says why in the sheet, which is where the
// user is: the status area stands behind it.
TEST(RepoWindowKeyboard, AMergeToolThatCannotRunSaysSoInTheSheet)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"clash.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("left", {{"clash.txt", "left\n"}});
    repo.createBookmark("left");
    repo.newChange({"main"});
    repo.commit("right", {{"clash.txt", "right\n"}});
    repo.createBookmark("right");
    repo.newChange({"left", "right"});
    ASSERT_EQ(repo.log("@", "conflict"), QStringList{"true"});

    auto window = openWindow(repo, "wcstack:default");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activity()->conflictsButton()->isVisible(); }, 10'000));
    QTest::keyClick(focused(), Qt::Key_F6);
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == window->activity()->conflictsButton(); }));
    QTest::keyClick(focused(), Qt::Key_Space);
    auto* sheet = qobject_cast<ConflictResolveSheet*>(sheetWithTheKeys(*window));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resolveButton("clash.txt"); }, 10'000));
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == sheet->resolveButton("clash.txt"); }));
    QTest::keyClick(focused(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->mutationError().has_value(); }, 30'000));
    QTest::qWait(100);
    const QString error = *window->viewModel()->mutationError();
    QLabel* said = nullptr;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(error))
            said = label;
    EXPECT_TRUE(said) << "the sheet does not say: " << error.toStdString();
    EXPECT_TRUE(error.contains("merge")) << error.toStdString();
    EXPECT_EQ(repo.log("@", "conflict"), QStringList{"true"});
    saveScreenshot(sheet, "conflict-sheet-merge-tool-refused");
}
