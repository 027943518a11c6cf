// The hidden column of the window the application opens, on a repository whose history is older
// than this year: a search for a commit ID that the board never read (deep in trunk's history)
// finds the bookmark that holds it, as jj resolves it; rows of another year say the year; an
// author's name is cut only when there is no room for it. An ID search finds the lower commits of
// every kind of entry the column lists: a remote-only stack, a hidden bookmark ahead of its remote,
// and a one-off stack.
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

TEST(HiddenColumnHistory, AnIDSearchFindsTheLowerCommitsOfEveryEntryItLists)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("trunk", {{"trunk.txt", "t\n"}});
    repo.createBookmark("main");
    repo.push("main");
    // rb: three commits on the remote only, with no local bookmark.
    for (const char* name : {"rb 1", "rb 2", "rb 3"})
        repo.commit(name, {{"rb.txt", QByteArray(name) + "\n"}});
    repo.createBookmark("rb");
    repo.push("rb");
    repo.jj({"bookmark", "forget", "exact:rb"});
    // feat: two commits pushed, a third only here.
    repo.newChange({"main"});
    repo.commit("feat 1", {{"feat.txt", "1\n"}});
    repo.commit("feat 2", {{"feat.txt", "2\n"}});
    repo.createBookmark("feat");
    repo.push("feat");
    repo.commit("feat 3", {{"feat.txt", "3\n"}});
    repo.setBookmark("feat");
    // Two commits no bookmark owns.
    repo.newChange({"main"});
    repo.commit("loose 1", {{"loose.txt", "1\n"}});
    repo.commit("loose 2", {{"loose.txt", "2\n"}});
    repo.newChange({"main"});
    const auto commitOf = [&](const QString& message) {
        return repo.commitId("description(exact:\"" + message + "\\n\")");
    };

    RepoWindow window(repo.root());
    window.resize(1400, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); },
                                60'000));
    HiddenBookmarksColumn* column = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (column = window.findChild<HiddenBookmarksColumn*>()) != nullptr; },
                                10'000));
    QStringList listed;
    for (const Bookmark& entry : column->filtered())
        listed << entry.name;
    const QString looseLane = "one-off/" + repo.changeId(commitOf("loose 2")).left(8);
    ASSERT_EQ(listed, (QStringList{"feat", "rb@origin", looseLane}));
    // jj's own lookup, counted as it answers.
    int answers = 0;
    int asked = 0;
    column->setRevsetEvaluator([&, viewModel = window.viewModel()](const QString& revset) {
        return viewModel->bookmarkNames(revset).then(column, [&](std::optional<std::set<QString>> names) {
            ++answers;
            return names;
        });
    });

    const struct {
        const char* message;
        QString entry;
    } cases[] = {
        {"rb 1", "rb@origin"}, {"rb 2", "rb@origin"}, {"rb 3", "rb@origin"},
        {"feat 1", "feat"},    {"feat 3", "feat"},    {"loose 1", looseLane},
    };
    for (const auto& c : cases) {
        const QString commitID = commitOf(c.message);
        for (const QString& prefix : {commitID.left(9), repo.changeId(commitID).left(6)}) {
            SCOPED_TRACE(QString(c.message + QStringLiteral(" by ") + prefix).toStdString());
            column->searchField()->clear();
            QTest::keyClicks(column->searchField(), prefix);
            // The board's own reads may find an entry before jj answers: the answer is awaited.
            ASSERT_TRUE(QTest::qWaitFor([&] { return answers > asked; }, 30'000)) << "jj never answered";
            asked = answers;
            const auto names = [&] {
                QStringList found;
                for (const Bookmark& entry : column->filtered())
                    found << entry.name;
                return found;
            };
            (void)QTest::qWaitFor([&] { return names() == QStringList{c.entry}; }, 5'000);
            const QStringList found = names();
            EXPECT_EQ(found, QStringList{c.entry}) << column->emptyListLabel().toStdString();
        }
    }
}
