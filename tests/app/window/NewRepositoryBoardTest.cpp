// The board of a repository just made or just cloned, on real jj: a working copy that jj left on the
// root commit, or that stands on commits no bookmark holds, has its column with its typed files; the
// root commit reads as jj shows it, "root()", never as an unknown author's commit of 1970; a fresh
// clone whose remote HEAD names a missing branch lists the remote bookmarks in the hidden column and
// raises no "older base" prompt for a working copy that has nothing below it to rebase.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRows.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnTexts.h"
#include "app/board/CommitCardContent.h"
#include "app/board/CommitCardDelegate.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatus.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"

#include "support/DarkPalette.h"
#include "support/QtPrinters.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root})));
    window->resize(1300, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, 60'000))
        << "the first read never ended";
    return window;
}

BookmarkColumn* column(RepoWindow& window, const QString& slot)
{
    return qobject_cast<BookmarkColumn*>(window.board()->revealColumn(slot));
}

CommitCardContent contentAt(const ColumnRowsModel* model, int row)
{
    const CommitCardItem item = model->index(row).data(CommitCardDelegate::ItemRole).value<CommitCardItem>();
    return CommitCardContent::make(item, QDateTime::currentDateTime());
}

// What a column's list shows, row by row: a card by its summary, a divider by its words ("— ").
QStringList shownRows(BookmarkColumn* column)
{
    const auto* model = static_cast<const ColumnRowsModel*>(column->commitList()->model());
    const BookmarkColumnInputs& in = column->inputs();
    QStringList rows;
    for (int i = 0; i < model->rowCount(); ++i) {
        const ColumnRow* row = model->row(i);
        switch (row->kind) {
        case ColumnRow::Kind::card: {
            rows << contentAt(model, i).summary;
            break;
        }
        case ColumnRow::Kind::standsOnDivider: rows << QStringLiteral("— ") + row->text; break;
        case ColumnRow::Kind::baseDivider: rows << QStringLiteral("— ") + ColumnTexts::baseDivider(in).text; break;
        case ColumnRow::Kind::markerDivider: rows << QStringLiteral("[marker]"); break;
        default: rows << row->identity; break;
        }
    }
    return rows;
}

// Every text a column's cards draw (summaries, IDs, author and date lines).
QStringList cardTexts(BookmarkColumn* column)
{
    const auto* model = static_cast<const ColumnRowsModel*>(column->commitList()->model());
    QStringList texts;
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->row(i)->kind != ColumnRow::Kind::card)
            continue;
        const CommitCardContent content = contentAt(model, i);
        texts << content.summary << content.shortChangeID << content.author.text
              << (content.timestamp ? content.timestamp->text : QString());
    }
    return texts;
}

QStringList filesOf(BookmarkColumn* column, const QString& commitID)
{
    QAbstractItemModel* model = column->commitList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(ColumnRowsModel::IdentityRole).toString() != commitID)
            continue;
        QStringList paths;
        const CommitCardItem item = index.data(CommitCardDelegate::ItemRole).value<CommitCardItem>();
        for (const ChangedFile& file : item.files.value_or(QList<ChangedFile>{}))
            paths << file.path;
        return paths;
    }
    return {};
}

// The working copy's column lists `typed` among the files of the workspace's working-copy commit,
// once the column's file lists are on.
void expectTypedFiles(RepoWindow& window, const TestRepo& repo, const QString& slot, const QString& workingCopyID,
                      const QString& typed)
{
    BookmarkColumn* stack = column(window, slot);
    ASSERT_TRUE(stack) << slot.toStdString() << " not on the board: "
                       << window.board()->slotIDs().join(",").toStdString();
    QToolButton* files = nullptr;
    for (QToolButton* button : stack->findChildren<QToolButton*>(QStringLiteral("files")))
        if (button->isVisibleTo(stack))
            files = button;
    ASSERT_TRUE(files) << slot.toStdString();
    files->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            stack = column(window, slot);
            return stack && filesOf(stack, workingCopyID).contains(typed);
        },
        30'000))
        << slot.toStdString() << " never listed " << typed.toStdString() << " under " << workingCopyID.toStdString()
        << " of " << repo.root().toStdString();
}

} // namespace

// A working copy jj left on the root (a repository just made, a second workspace made there), or one on
// commits no bookmark holds: the board shows its column with the typed files, the root commit reads
// "root()" and is no card of an unknown author.
TEST(NewRepositoryBoard, AWorkingCopyOnTheRootOrOnUnnamedCommitsHasItsColumn)
{
    struct Case {
        const char* name;
        std::function<void(TestRepo&)> shape;
        QStringList workspaces;
        QStringList defaultRows;
    };
    const Case cases[] = {
        {"a repository just made", [](TestRepo&) {}, {"default"}, {"(no description set)", "— root()"}},
        {"two workspaces on the root",
         [](TestRepo& repo) { repo.addWorkspace("second", "root()"); },
         {"default", "second"},
         {"(no description set)", "— root()"}},
        {"commits no bookmark holds",
         [](TestRepo& repo) {
             repo.commit("first", {{"one.txt", "1\n"}});
             repo.commit("second", {{"two.txt", "2\n"}});
         },
         {"default"},
         {"(no description set)", "second", "first", "— root()"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo repo;
        c.shape(repo);
        repo.writeFile("typed.txt", "typed\n");

        auto window = openWindow(repo.root());
        EXPECT_EQ(window->board()->content(), BoardContent::board);
        for (QLabel* label : window->board()->findChildren<QLabel*>())
            EXPECT_FALSE(label->isVisible() && label->text() == BoardView::emptyText) << "the board says it is empty";
        for (const QString& workspace : c.workspaces)
            ASSERT_TRUE(QTest::qWaitFor([&] { return column(*window, "wcstack:" + workspace) != nullptr; }, 30'000))
                << workspace.toStdString() << ": " << window->board()->slotIDs().join(",").toStdString();
        // The read snapshots what was typed: the working copy's commit is the one that holds it.
        const QString workingCopy = repo.commitId("@");
        BookmarkColumn* stack = column(*window, "wcstack:default");
        EXPECT_EQ(shownRows(stack), c.defaultRows);
        for (const QString& workspace : c.workspaces) {
            BookmarkColumn* each = column(*window, "wcstack:" + workspace);
            if (workspace != "default") {
                EXPECT_EQ(shownRows(each), QStringList({"(no description set)", "— root()"}))
                    << workspace.toStdString();
            }
            const QStringList texts = cardTexts(each);
            for (const QString& text : texts) {
                EXPECT_FALSE(text.contains("Unknown author")) << workspace.toStdString() << ": " << text.toStdString();
                EXPECT_FALSE(text.contains("1970")) << workspace.toStdString() << ": " << text.toStdString();
                EXPECT_FALSE(text.startsWith("zzzzzzzz")) << workspace.toStdString() << ": " << text.toStdString();
            }
        }
        expectTypedFiles(*window, repo, "wcstack:default", workingCopy, "typed.txt");
        EXPECT_EQ(repo.readFile("typed.txt"), "typed\n");

        if (n++ == 0) {
            const QString light = saveScreenshot(window.get(), "new-repository-light");
            window->setPalette(darkPalette());
            const QString dark = saveScreenshot(window.get(), "new-repository-dark");
            EXPECT_FALSE(QImage(light).isNull());
            EXPECT_FALSE(QImage(dark).isNull());
        }
    }
}

// A clone of a bare repository whose HEAD names a branch that was never pushed: jj leaves the working
// copy on the root. The board shows it, the remote bookmarks wait in the hidden column, and nothing
// says local stacks have an older base: nothing of the user's stands on an older trunk.
TEST(NewRepositoryBoard, ACloneWhoseRemoteHeadNamesAMissingBranchShowsItsWorkingCopyAndRemoteBookmarks)
{
    TestRepo upstream(TestRepo::Remote::Origin);
    upstream.commit("base", {{"a.txt", "a\n"}});
    upstream.createBookmark("main");
    upstream.commit("feature", {{"f.txt", "f\n"}});
    upstream.createBookmark("feat-a");
    upstream.push("main");
    upstream.push("feat-a");
    const RunResult head = run("git", {"-C", upstream.remotePath(), "symbolic-ref", "HEAD", "refs/heads/master"});
    ASSERT_EQ(head.exitCode, 0) << head.err.toStdString();
    const QString clone = upstream.scratchDir() + "/clone";
    const RunResult cloned = run(realJJPath(), {"git", "clone", upstream.remotePath(), clone}, upstream.scratchDir());
    ASSERT_EQ(cloned.exitCode, 0) << cloned.err.toStdString();
    const RunResult parent = run(realJJPath(), {"log", "--no-graph", "-r", "@-", "-T", "commit_id"}, clone);
    ASSERT_EQ(parent.out.trimmed(), QString(40, u'0')) << "the working copy is not on the root";

    auto window = openWindow(clone);
    EXPECT_EQ(window->board()->content(), BoardContent::board);
    BookmarkColumn* stack = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (stack = column(*window, "wcstack:default")) != nullptr; }, 30'000))
        << window->board()->slotIDs().join(",").toStdString();
    EXPECT_EQ(shownRows(stack), QStringList({"(no description set)", "— root()"}));
    HiddenBookmarksColumn* hidden = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            hidden = qobject_cast<HiddenBookmarksColumn*>(window->board()->revealColumn("hidden"));
            return hidden != nullptr;
        },
        30'000))
        << window->board()->slotIDs().join(",").toStdString();
    QStringList rows;
    for (int i = 0; i < hidden->list()->model()->rowCount(); ++i)
        rows << hidden->list()->model()->index(i, 0).data().toString();
    for (const QString name : {"main@origin", "feat-a@origin"})
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QString& row) { return row.contains(name); }))
            << name.toStdString() << " not in " << rows.join(" | ").toStdString();
    // The prompt would be up by now when the state had raised it: the window took that state in.
    QTest::qWait(200);
    EXPECT_NE(window->activity()->line().text, ActivityTexts::olderBase);
    EXPECT_FALSE(stack->inputs().isBehindTrunk) << "a rebase button for a working copy on the root";
}
