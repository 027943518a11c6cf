// The board of a repository window against the real jj: the hidden column and the diff column in
// their placed and acting on the repository, and the board keeping its place across new reads.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/diff/DiffColumn.h"
#include "app/diff/WebDiffView.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/BoardView.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace kelvo;
using namespace kelvo::test;

namespace {

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b2b2b));
    dark.setColor(QPalette::WindowText, QColor(0xe6e6e6));
    dark.setColor(QPalette::Base, QColor(0x1e1e1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x333333));
    dark.setColor(QPalette::Text, QColor(0xe6e6e6));
    dark.setColor(QPalette::Button, QColor(0x353535));
    dark.setColor(QPalette::ButtonText, QColor(0xe6e6e6));
    dark.setColor(QPalette::Mid, QColor(0x4a4a4a));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a9a9a));
    dark.setColor(QPalette::Highlight, QColor(0x3d8fd6));
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        dark.setColor(QPalette::Disabled, role, QColor(0x7a7a7a));
    return dark;
}

// A pinned bookmark on the board, a bookmark of two commits that nothing shows, and the working copy.
struct HiddenRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    HiddenRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("shown work", {{"shown.txt", "shown\n"}});
        repo.createBookmark("shown");
        repo.newChange({"main"});
        repo.commit("tucked first", {{"t1.txt", "one\n"}});
        repo.commit("tucked second", {{"t2.txt", "two\n"}});
        repo.createBookmark("tucked");
        repo.newChange({"main"});
        BookmarkSettings pinned;
        pinned.pinned = true;
        BookmarkSettingsStore(repo.root()).set(pinned, "shown");
    }
};

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor(
        [&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000);
}

} // namespace

TEST(BoardView, HiddenColumnPinPutsTheBookmarkOnTheBoard)
{
    HiddenRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    const QStringList placed = window.board()->slotIDs();
    ASSERT_TRUE(placed.contains("hidden")) << placed.join(",").toStdString();
    EXPECT_EQ(placed.indexOf("hidden") + 1, placed.indexOf("new"));
    EXPECT_FALSE(placed.contains("bm:tucked"));
    auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window.board()->column("hidden"));
    ASSERT_TRUE(hidden);
    QStringList names;
    for (const Bookmark& entry : hidden->entries())
        names.append(entry.name);
    EXPECT_TRUE(names.contains("tucked")) << names.join(",").toStdString();

    // The row's pin button pins it, without moving the selection.
    QListWidget* list = hidden->list();
    QListWidgetItem* row = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains("tucked"))
            row = list->item(i);
    ASSERT_TRUE(row);
    const QRect pin = HiddenRowDelegate::pinRect(list->visualItemRect(row), list->font());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, pin.center());
    EXPECT_FALSE(window.selection()->selectionColumn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.board()->slotIDs().contains("bm:tucked"); }, 30'000))
        << window.board()->slotIDs().join(",").toStdString();
    EXPECT_TRUE(window.viewModel()->isPinned("tucked"));
}

TEST(BoardView, DiffColumnShowsTheSelectionsPatchAndReloadsAfterARewrite)
{
    HiddenRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    const QString change = fixture.repo.changeId("shown");
    window.selection()->setSelection({change}, ColumnID::bookmark("shown"), change);
    window.selection()->showDiff();
    const QStringList placed = window.board()->slotIDs();
    ASSERT_EQ(placed.indexOf("bm:shown") + 1, placed.indexOf("diff")) << placed.join(",").toStdString();
    auto* diff = qobject_cast<DiffColumn*>(window.board()->column("diff"));
    ASSERT_TRUE(diff);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.viewModel()->diffText().value_or(QString()).contains("shown.txt"); }, 30'000));
    EXPECT_EQ(diff->headerTexts(), QStringList({change.left(12), "shown work"}));
    EXPECT_FALSE(diff->isShowingError());

    // A rewrite keeps the change ID and changes the commit ID: the column loads again.
    const QString key = diff->selectionKey();
    fixture.repo.describe("shown work, described", "shown");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return diff->selectionKey() != key && diff->headerTexts().value(1) == "shown work, described"
                   && !window.viewModel()->isDiffLoading()
                   && window.viewModel()->diffText().value_or(QString()).contains("shown.txt");
        },
        30'000))
        << diff->headerTexts().join(" | ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return diff->webView()->isPageReady(); }, 60'000));
    QTest::qWait(300);
    saveScreenshot(&window, QStringLiteral("board-diff-light"));
    window.setPalette(darkPalette());
    QTest::qWait(300);
    saveScreenshot(&window, QStringLiteral("board-diff-dark"));
}
