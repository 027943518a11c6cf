// The repository window following what happens outside it, against the real jj and git: git
// steps in a colocated repository reach its board, and a jj warning that changes what the board
// means shows as its notice.
#include "app/window/RepoWindow.h"

#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"

#include "support/TestRepo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor(
        [&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000);
}

// The description of the commit the window's working copy stands on.
QString workingCopyParentDescription(const RepoWindow& window)
{
    const std::shared_ptr<const RepoState>& state = window.viewModel()->repoState();
    if (!state || !state->workingCopy)
        return {};
    const auto workingCopy = state->commits.find(state->workingCopy->commitID);
    if (workingCopy == state->commits.end() || workingCopy->second.parents.size() != 1)
        return {};
    const auto parent = state->commits.find(workingCopy->second.parents.first());
    return parent == state->commits.end() ? QString() : parent->second.description;
}

} // namespace

TEST(RepoWindowOutside, AGitCommitFromATerminalReachesTheBoard)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    RepoWindow window(repo.root());
    window.resize(1200, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    EXPECT_EQ(workingCopyParentDescription(window), "base\n");

    const RunResult committed = run("git", {"-C", repo.root(), "commit", "-q", "--allow-empty", "-m", "from git"});
    ASSERT_EQ(committed.exitCode, 0) << committed.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return workingCopyParentDescription(window) == "from git\n"; }, 10'000));
}

TEST(RepoWindowOutside, ATrunkThatNamesNothingShowsItsNotice)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    QTemporaryDir dir;
    QFile config(dir.filePath("user.toml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[revset-aliases]\n'trunk()' = 'main@upstream'\n");
    config.close();
    const QByteArray saved = qgetenv("JJ_CONFIG");
    qputenv("JJ_CONFIG", saved + ":" + config.fileName().toUtf8());

    RepoWindow window(repo.root());
    window.resize(1200, 700);
    window.show();
    const bool loaded = waitForBoard(window);
    const bool noticed = QTest::qWaitFor(
        [&] {
            const std::optional<QString>& toast = window.viewModel()->toastMessage();
            return toast && toast->contains("revset-aliases.\"trunk()\"");
        },
        10'000);
    qputenv("JJ_CONFIG", saved);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(noticed);
    EXPECT_TRUE(window.activity()->mainText().contains("trunk()")) << window.activity()->mainText().toStdString();
}
