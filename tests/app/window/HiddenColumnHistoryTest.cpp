// The hidden column of the window the application opens, on a repository whose history is older
// than this year: a search for a commit ID that the board never read (deep in trunk's history)
// finds the bookmark that holds it, as jj resolves it; rows of another year say the year; an
// author's name is cut only when there is no room for it.
#include "app/window/RepoWindow.h"

#include "app/board/HiddenBookmarksColumn.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/BoardView.h"

#include "support/DarkPalette.h"
#include "support/QtPrinters.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// A commit made at `when` by `author`, as jj records it then.
void commitAt(const TestRepo& repo, const QString& message, const QString& file, const QString& when,
              const QString& author = QStringLiteral("Kelvo Test"))
{
    repo.writeFile(file, message.toUtf8() + "\n");
    const QStringList at{"--config", "debug.commit-timestamp=" + when};
    repo.jj(at + QStringList{"metaedit", "--author", author + " <test@kelvo.invalid>", "--author-timestamp", when,
                             "--message=" + message});
    repo.jj(at + QStringList{"new"});
}

} // namespace

TEST(HiddenColumnHistory, AnIDFromOlderHistoryIsFoundAndOldRowsSayTheirYear)
{
    TestRepo repo{TestRepo::Remote::Origin};
    for (int i = 1; i <= 6; ++i)
        commitAt(repo, "trunk " + QString::number(i), "trunk.txt", QStringLiteral("2024-03-0%1T10:00:00+00:00").arg(i));
    repo.createBookmark("main");
    repo.push("main");
    commitAt(repo, "old topic", "topic.txt", "2024-12-16T02:40:00+00:00", "Martin von Zweigbergk");
    repo.createBookmark("old-topic");
    repo.newChange({"main"});
    // Deep in trunk's history: the board reads none of it.
    const QString deep = repo.commitId("description(exact:\"trunk 2\\n\")");

    RepoWindow window(repo.root());
    window.resize(1400, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); },
                                60'000));
    ASSERT_FALSE(window.viewModel()->repoState()->commits.count(deep));
    HiddenBookmarksColumn* column = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (column = window.findChild<HiddenBookmarksColumn*>()) != nullptr; },
                                10'000));
    QTest::qWait(50);

    // The row of old-topic, made in December 2024: its date says the year, and its author, with
    // room to spare, is whole.
    QListView* list = column->list();
    ASSERT_EQ(list->model()->rowCount(), 1);
    const QModelIndex index = list->model()->index(0, 0);
    const auto look = index.data(HiddenRowDelegate::lookRole).value<HiddenRowLook>();
    EXPECT_EQ(look.name, "old-topic");
    EXPECT_EQ(look.time.left(11), "Dec 16 2024") << look.time.toStdString();
    EXPECT_EQ(look.author, "Martin von Zweigbergk");
    const QRect row = list->visualRect(index);
    const HiddenMetadataLayout meta = HiddenRowDelegate::metadataLayout(row, list->font(), look);
    const QFontMetrics small(HiddenRowDelegate::caption2Font(list->font()));
    EXPECT_TRUE(meta.intrinsic);
    EXPECT_GE(row.right() - meta.chip.right(), 50) << "room to spare";
    EXPECT_EQ(small.elidedText(look.author, Qt::ElideRight, meta.author.width()), look.author);
    const QString light = saveScreenshot(column, "hidden-history-light");
    window.setPalette(darkPalette());
    saveScreenshot(column, "hidden-history-dark");
    window.setPalette(QApplication::style()->standardPalette());
    EXPECT_FALSE(QImage(light).isNull());

    // A commit ID prefix from trunk's history: jj resolves it, and main's entry holds it.
    for (const QString& prefix : {deep.left(9), repo.changeId(deep).left(9)}) {
        SCOPED_TRACE(prefix.toStdString());
        column->searchField()->clear();
        QTest::keyClicks(column->searchField(), prefix);
        EXPECT_EQ(column->emptyListLabel(), "Looking up " + prefix + "\u2026");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !column->filtered().isEmpty(); }, 30'000))
            << column->emptyListLabel().toStdString();
        QStringList found;
        for (const Bookmark& entry : column->filtered())
            found << entry.name;
        EXPECT_EQ(found, QStringList{"main"});
        EXPECT_EQ(column->boardStatus("main"), std::optional<QString>("trunk"));
    }
    // An ID jj does not know finds nothing, and says so once jj has answered.
    column->searchField()->clear();
    QTest::keyClicks(column->searchField(), "0123456789");
    EXPECT_TRUE(QTest::qWaitFor([&] { return column->emptyListLabel() == "No matches"; }, 30'000))
        << column->emptyListLabel().toStdString();
}
