// Rebase Onto in the window, over the real jj, in a repository whose main was pushed and in one
// whose main never was (jj's trunk() is then the root and main an ordinary local bookmark): the
// same plans run, the preview names what moves along, and a refusal's way out is one that works.
#include "app/window/RepoWindow.h"

#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

#include "support/QtPrinters.h"
#include "support/TestRepo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

constexpr int slow = 120'000;

struct Shape {
    const char* name;
    bool mainPushed;
};
const Shape shapes[] = {{"main never pushed", false}, {"main pushed", true}};

// base (main), pushed or not, with the working copy left where the fixture puts it.
std::unique_ptr<TestRepo> baseRepo(const Shape& shape)
{
    auto repo = std::make_unique<TestRepo>(shape.mainPushed ? TestRepo::Remote::Origin : TestRepo::Remote::None);
    repo->commit("base", {{"base.txt", "base\n"}});
    repo->createBookmark("main");
    if (shape.mainPushed)
        repo->push("main");
    return repo;
}

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root})));
    window->resize(1300, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, slow));
    return window;
}

RebaseBookmarkSheet* openRebase(RepoWindow& window, const QString& bookmark)
{
    const auto& bookmarks = window.viewModel()->repoState()->bookmarks;
    const auto found = bookmarks.find(bookmark);
    if (found == bookmarks.end())
        return nullptr;
    window.handleBookmarkAction(BookmarkAction::Simple::rebase, found->second);
    return qobject_cast<RebaseBookmarkSheet*>(window.modals()->dialog(RepoModals::Slot::rebaseBookmark));
}

// Read without recording the working copy, so that polling never races the window's own commands.
QStringList parentsOf(const TestRepo& repo, const QString& revision)
{
    return repo
        .jj({"log", "--ignore-working-copy", "--no-graph", "-r", "parents(" + revision + ")", "-T",
             "description.first_line() ++ \"\\n\""})
        .split('\n', Qt::SkipEmptyParts);
}

// Chooses `target` (a bookmark on a commit described by its name) and presses "Rebase" once the
// checks allow it; then waits until jj shows `bookmark` on it, or the window shows an error.
void rebaseOnto(RepoWindow& window, const TestRepo& repo, RebaseBookmarkSheet* sheet, const QString& bookmark,
                const QString& target, const QString& preview)
{
    ASSERT_TRUE(sheet->targetRow(target)) << sheet->targets().join(", ").toStdString();
    sheet->targetRow(target)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->rebaseButton()->isEnabled(); }, slow))
        << "never runnable: " << sheet->refusalText().toStdString();
    EXPECT_TRUE(sheet->refusalText().isEmpty()) << sheet->refusalText().toStdString();
    EXPECT_EQ(sheet->previewText(), preview);
    sheet->rebaseButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window.viewModel()->mutationError() || parentsOf(repo, bookmark) == QStringList{target};
        },
        slow))
        << "the rebase never ended";
    EXPECT_FALSE(window.viewModel()->mutationError()) << window.viewModel()->mutationError()->toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.viewModel()->isMutating(); }, slow));
}

} // namespace

// One single-commit bookmark onto its sibling, with two workspaces' working copies on it: the
// preview names both before and after the choice, and the rebase runs and takes them along.
TEST(RebaseOntoWindow, SiblingRebaseRunsAndNamesTheWorkingCopiesOnTheBookmark)
{
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto repo = baseRepo(shape);
        repo->commit("feat", {{"feat.txt", "feat\n"}});
        repo->createBookmark("feat");
        repo->newChange({"main"});
        repo->commit("sib", {{"sib.txt", "sib\n"}});
        repo->createBookmark("sib");
        repo->newChange({"feat"});
        repo->addWorkspace("ws2", "feat");

        auto window = openWindow(repo->root());
        RebaseBookmarkSheet* sheet = openRebase(*window, "feat");
        ASSERT_TRUE(sheet);
        // feat and the two working copies.
        const QString moving = "3 commits will be rebased\n"
                               "feat's children: the working copy of default, the working copy of ws2";
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->previewText() == moving; }, slow))
            << sheet->previewText().toStdString();
        rebaseOnto(*window, *repo, sheet, "feat", "sib", moving);
        EXPECT_EQ(parentsOf(*repo, "feat"), QStringList{"sib"});
        EXPECT_EQ(parentsOf(*repo, "sib"), QStringList{"base"});
        EXPECT_EQ(parentsOf(*repo, "@"), QStringList{"feat"});
    }
}

// feat-b stacked on feat-a, the working copy on feat-b: rebasing feat-b alone is refused, the
// preview still names the working copy that stands on it, and the advice (rebase feat-a) works.
TEST(RebaseOntoWindow, StackedBookmarkIsRefusedWithAWayOutThatRuns)
{
    const QString refusal = "This bookmark crosses another stack or a merge. Update its base stack separately; a "
                            "coordinated rebase is required. feat-b stands on feat-a: rebase feat-a instead, and "
                            "feat-b moves with it.";
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto repo = baseRepo(shape);
        repo->commit("feat-a", {{"a.txt", "a\n"}});
        repo->createBookmark("feat-a");
        repo->commit("feat-b", {{"b.txt", "b\n"}});
        repo->createBookmark("feat-b");
        repo->newChange({"main"});
        repo->commit("fix-x", {{"x.txt", "x\n"}});
        repo->createBookmark("fix-x");
        repo->newChange({"feat-b"});

        auto window = openWindow(repo->root());
        RebaseBookmarkSheet* sheet = openRebase(*window, "feat-b");
        ASSERT_TRUE(sheet);
        const QString children = "feat-b's children: the working copy of default";
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->previewText() == "1 commit will be rebased\n" + children; },
                                    slow))
            << sheet->previewText().toStdString();
        for (const char* const name : {"fix-x", "trunk()"}) {
            const QString target = QString::fromLatin1(name);
            SCOPED_TRACE(target.toStdString());
            ASSERT_TRUE(sheet->targetRow(target));
            sheet->targetRow(target)->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->refusalText().isEmpty(); }, slow))
                << sheet->previewText().toStdString();
            EXPECT_EQ(sheet->refusalText(), refusal);
            // One verdict: the refusal, without a count of what would be rebased; what stands on
            // the bookmark is named all the same.
            EXPECT_TRUE(sheet->previewText().endsWith("\n" + children)) << sheet->previewText().toStdString();
            EXPECT_FALSE(sheet->rebaseButton()->isEnabled());
        }
        sheet->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->modals()->dialog(RepoModals::Slot::rebaseBookmark); }, slow));

        // The way out the refusal names runs, and feat-b with its working copy moves along.
        sheet = openRebase(*window, "feat-a");
        ASSERT_TRUE(sheet);
        rebaseOnto(*window, *repo, sheet, "feat-a", "fix-x",
                   "3 commits will be rebased\nfeat-a's children: feat-b, the working copy of default");
        EXPECT_EQ(parentsOf(*repo, "feat-a"), QStringList{"fix-x"});
        EXPECT_EQ(parentsOf(*repo, "feat-b"), QStringList{"feat-a"});
        EXPECT_EQ(parentsOf(*repo, "@"), QStringList{"feat-b"});
    }
}
