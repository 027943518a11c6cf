// Loading a repository into the window's view model against the real jj: the root above a folder,
// the two timing lines, following outside changes, failed loads and closing.
#include "app/viewmodel/RepoViewModel.h"

#include "support/StderrCapture.h"
#include "support/TestRepo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

bool waitForLoad(RepoViewModel& vm, QSignalSpy& finished, int count = 1)
{
    return QTest::qWaitFor([&] { return finished.count() >= count; }, 60'000) && !vm.isLoading();
}

std::optional<QString> descriptionOf(const RepoViewModel& vm, const QString& changeID)
{
    if (!vm.repoState())
        return std::nullopt;
    for (const auto& [id, commit] : vm.repoState()->commits) {
        if (commit.changeID == changeID)
            return commit.description;
    }
    return std::nullopt;
}

} // namespace

TEST(RepoViewModelLoad, LoadsTheRootAboveAFolderAndFollowsOutsideChanges)
{
    TestRepo repo;
    const QString change = repo.commit("first", {{"a.txt", "a\n"}});
    repo.createBookmark("feat");
    QDir().mkpath(repo.path("sub/dir"));

    RepoViewModel vm;
    QSignalSpy finished(&vm, &RepoViewModel::loadFinished);
    StderrCapture capture;
    vm.load(repo.path("sub/dir"));
    ASSERT_TRUE(waitForLoad(vm, finished));
    const QStringList lines = capture.lines("[Kelvo] ");
    ASSERT_EQ(lines.size(), 2) << lines.join("\n").toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^\[Kelvo\] load critical path: \d+ms$)").match(lines[0]).hasMatch());
    EXPECT_TRUE(QRegularExpression(R"(^\[Kelvo\] UI visible after \d+ms$)").match(lines[1]).hasMatch());
    EXPECT_EQ(vm.repoRoot(), repo.root());
    EXPECT_FALSE(vm.errorMessage());
    EXPECT_TRUE(vm.board().bookmark("feat"));

    // jj run from outside: the watching session reads again and the window follows.
    QElapsedTimer clock;
    clock.start();
    repo.describe("described outside", change);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return descriptionOf(vm, change) == QStringLiteral("described outside\n"); }, 30'000));
    std::fprintf(stderr, "outside change shown after %lld ms\n", static_cast<long long>(clock.elapsed()));

    // Closed: the session is gone and nothing more is applied.
    vm.close();
    EXPECT_EQ(vm.session(), nullptr);
    repo.describe("after closing", change);
    QTest::qWait(1500);
    EXPECT_EQ(descriptionOf(vm, change), QStringLiteral("described outside\n"));
}

TEST(RepoViewModelLoad, FailedLoadsSayWhyAndKeepNothingStale)
{
    TestRepo repo;
    repo.commit("first");
    repo.createBookmark("feat");
    RepoViewModel vm;
    QSignalSpy finished(&vm, &RepoViewModel::loadFinished);
    vm.load(repo.root());
    ASSERT_TRUE(waitForLoad(vm, finished, 1));
    vm.toggleOneOffLaneExpanded("some-lane");

    // No repository above the folder: the one shown stays.
    QTemporaryDir outside;
    StderrCapture capture;
    vm.load(outside.path());
    vm.load(outside.path());
    ASSERT_TRUE(waitForLoad(vm, finished, 3));
    const QString message = QStringLiteral("No jj repository found at ") + outside.path();
    EXPECT_EQ(vm.errorMessage(), message);
    EXPECT_EQ(capture.lines("[Kelvo:error] "), QStringList{"[Kelvo:error] errorMessage: " + message})
        << "the same message is logged once";
    EXPECT_EQ(vm.repoRoot(), repo.root());
    EXPECT_TRUE(vm.board().bookmark("feat"));
    EXPECT_TRUE(vm.expandedOneOffLaneIDs().isEmpty()) << "every load empties the expanded lanes";

    // A folder that looks like a repository but is none: the first read fails, and the
    // repository shown before must not stay on the board as if it were this one.
    QTemporaryDir broken;
    QDir(broken.path()).mkpath(".jj");
    vm.load(broken.path());
    ASSERT_TRUE(waitForLoad(vm, finished, 4));
    EXPECT_TRUE(vm.errorMessage());
    EXPECT_EQ(vm.repoRoot(), broken.path());
    EXPECT_FALSE(vm.repoState());
    EXPECT_TRUE(vm.board().mutableBookmarks.isEmpty());
}
