// What a working-copy column lists, read from real jj repositories: each input of the workspace
// with the stacks it stands on, each bookmark's commits once and under the bookmark that owns them,
// and only immutable commits in the base (an input on trunk stays the lane's input).
#include "app/window/ColumnWiring.h"

#include "support/QtPrinters.h"
#include "support/TestRepo.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/repository/RepoStateRead.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// The stacks of the default workspace as words: a commit by its description ("@" for the working
// copy without one), a divider above a bookmark's stack as "<who> on <bookmarks>", then "— base" and
// the base commits, each marked "(mutable)" where jj does not report it immutable.
QStringList drawnStacks(const TestRepo& repo)
{
    const RepoState state = readRepoState(JJClient(repo.root()), JJClient::defaultRevset, std::nullopt, {});
    const WorkspaceState& workspace = state.workspaces.at("default");
    const WorkspaceLaneProjection lane =
        WorkspaceLaneProjection::build(workspace, state, WorkspaceLaneProjection::Parts::laneOnly);
    const WorkspaceStacks stacks = workspaceStacks(state, workspace, lane);
    const auto words = [](const JJCommit& c) {
        return c.summary().isEmpty() && c.workingCopy ? QStringLiteral("@") : c.summary();
    };
    QStringList drawn;
    for (const JJCommit& c : stacks.commits) {
        if (const auto on = stacks.standsOn.find(c.commitID); on != stacks.standsOn.end()) {
            const auto stander = stacks.standers.find(c.commitID);
            drawn << (stander == stacks.standers.end() ? QStringLiteral("@default") : stander->second) + " on "
                    + on->second.join(", ");
        }
        drawn << words(c);
    }
    drawn << QStringLiteral("— base");
    for (const JJCommit& c : stacks.base)
        drawn << words(c) + (c.immutable ? QString() : QStringLiteral(" (mutable)"));
    return drawn;
}

} // namespace

TEST(WorkspaceStacks, EachInputWithWhatItStandsOnAndOnlyImmutableCommitsInTheBase)
{
    struct Case {
        const char* name;
        // Builds on: "trunk" (main, pushed), with @ on a new change on it.
        std::function<void(TestRepo&)> shape;
        QStringList drawn;
    };
    const Case cases[] = {
        {"a composition of an unnamed change on a stacked bookmark, a bookmark and a new one on trunk",
         [](TestRepo& repo) {
             repo.commit("a1", {{"a.txt", "1\n"}});
             repo.createBookmark("feat-a");
             repo.commit("b1", {{"b.txt", "1\n"}});
             repo.createBookmark("feat-b");
             repo.commit("typed", {{"t.txt", "1\n"}});
             repo.newChange({"main"});
             repo.commit("c1", {{"c.txt", "1\n"}});
             repo.createBookmark("feat-c");
             repo.newChange({"main"});
             repo.commit("docs-readme");
             repo.createBookmark("docs-readme");
             repo.newChange({"description(exact:\"typed\\n\")", "feat-c", "docs-readme"}, "composition");
         },
         {"composition", "typed", "@default on feat-b", "b1", "feat-b on feat-a", "a1", "@default on feat-c", "c1",
          "@default on docs-readme", "docs-readme", "— base", "trunk"}},
        {"a stack on a stack, trunk moved on",
         [](TestRepo& repo) {
             repo.commit("a1", {{"a.txt", "1\n"}});
             repo.createBookmark("feat-a");
             repo.commit("b1", {{"b.txt", "1\n"}});
             repo.createBookmark("feat-b");
             repo.newChange({"main"});
             repo.commit("trunk moves", {{"m.txt", "1\n"}});
             repo.setBookmark("main");
             repo.push("main");
             repo.newChange({"feat-b"});
         },
         {"@", "@default on feat-b", "b1", "feat-b on feat-a", "a1", "— base", "trunk"}},
        {"two inputs on one shared stack: drawn once, under the first",
         [](TestRepo& repo) {
             repo.commit("s1", {{"s.txt", "1\n"}});
             repo.createBookmark("shared");
             repo.commit("x1", {{"x.txt", "1\n"}});
             repo.createBookmark("feat-x");
             repo.newChange({"shared"});
             repo.commit("y1", {{"y.txt", "1\n"}});
             repo.createBookmark("feat-y");
             repo.newChange({"feat-x", "feat-y"}, "composition");
         },
         {"composition", "@default on feat-x", "x1", "feat-x on shared", "s1", "@default on feat-y", "y1", "— base",
          "trunk"}},
        {"right on trunk: trunk is the one input", [](TestRepo&) {}, {"@", "trunk", "— base"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo repo{TestRepo::Remote::Origin};
        repo.commit("trunk", {{"base.txt", "1\n"}});
        repo.createBookmark("main");
        repo.push("main");
        c.shape(repo);
        EXPECT_EQ(drawnStacks(repo), c.drawn);
    }
}
