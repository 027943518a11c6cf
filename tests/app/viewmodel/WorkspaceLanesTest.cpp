// Workspaces on the board: which one shows, where it composes a bookmark, and which bookmark a drop
// would absorb.
#include "BoardFixture.h"

#include "app/viewmodel/WorkspaceLanes.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Builds small repository states in memory and compares what the static queries of WorkspaceLanes
// answer about them. Workspaces come from the helper here, which fills in the name alone; tests
// add bookmark roles or supply commits through a callback. Tables that vary the state build or
// copy a fresh one per row. A null state is a legal argument to the queries tried with it, and
// gives a false or empty answer.
WorkspaceState workspace(const QString& name)
{
    WorkspaceState w;
    w.workspace.name = name;
    return w;
}

} // namespace

TEST(WorkspaceLanes, WorkspaceShownAfterASnapshot)
{
    // The rows follow the order of preference: the workspace shown before if it still exists, then
    // the one the state selects, then the first by name, then none. In the third row "b" is
    // inserted before "a", yet "a" is the answer.
    const struct {
        const char* name;
        QStringList workspaces;
        std::optional<QString> stateSelects;
        std::optional<QString> shownBefore;
        std::optional<QString> expected;
    } cases[] = {
        {"shown one still exists", {"a", "b"}, QString("a"), QString("b"), QString("b")},
        {"gone: the state's choice", {"a", "c"}, QString("c"), QString("b"), QString("c")},
        {"gone and no choice: first name", {"b", "a"}, std::nullopt, QString("x"), QString("a")},
        {"no workspaces", {}, std::nullopt, QString("x"), std::nullopt},
    };
    for (const auto& c : cases) {
        RepoState state;
        for (const QString& n : c.workspaces)
            state.workspaces[n] = workspace(n);
        state.selectedWorkspaceName = c.stateSelects;
        EXPECT_EQ(WorkspaceLanes::workspaceToShow(state, c.shownBefore), c.expected) << c.name;
    }
    RepoState state;
    state.workspaces["a"] = workspace("a");
    EXPECT_TRUE(WorkspaceLanes::selectedWorkspace(&state, QString("a")));
    EXPECT_FALSE(WorkspaceLanes::selectedWorkspace(&state, QString("b")));
    EXPECT_FALSE(WorkspaceLanes::selectedWorkspace(&state, std::nullopt));
    EXPECT_FALSE(WorkspaceLanes::selectedWorkspace(nullptr, QString("a")));
}

TEST(WorkspaceLanes, LocalSelectionLiesInOneWorkspace)
{
    RepoState state;
    state.workspaces = {{"one", workspace("one")}, {"two", workspace("two")}};
    // Supplies the commits of a workspace, so the test decides what counts: -a and -b are
    // ordinary, -wc is the working copy and -frozen is immutable.
    const auto localCommits = [](const WorkspaceState& w, const RepoState&) {
        JJCommit wc = commit(w.workspace.name + "-wc");
        wc.workingCopy = true;
        JJCommit frozen = commit(w.workspace.name + "-frozen");
        frozen.immutable = true;
        return QList<JJCommit>{wc, commit(w.workspace.name + "-a"), commit(w.workspace.name + "-b"), frozen};
    };
    // One ID that does not fit spoils the whole selection: "one-a" with "two-b" spans two
    // workspaces, and "one-a" with "one-wc" includes the working copy. An empty selection is not
    // local either.
    const struct {
        QStringList ids;
        bool expected;
    } cases[] = {
        {{"one-a", "one-b"}, true}, {{"one-a", "two-b"}, false}, {{"one-a", "one-wc"}, false},
        {{"two-frozen"}, false},    {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkspaceLanes::isWorkspaceLocalSelection(&state, c.ids, localCommits), c.expected)
            << c.ids.join(",").toStdString();
    EXPECT_FALSE(WorkspaceLanes::isWorkspaceLocalSelection(nullptr, {"one-a"}, localCommits));
}

TEST(WorkspaceLanes, CompositionPointsByWorkspaceName)
{
    RepoState state;
    WorkspaceState beta = workspace("beta");
    // A partial role names its own change, so beta's point is C and not the bookmark's tip.
    beta.bookmarkRoles["feat"] = BookmarkInclusionRole::Partial{"C"};
    WorkspaceState alpha = workspace("alpha");
    alpha.bookmarkRoles["feat"] = BookmarkInclusionRole::DirectParent{};
    WorkspaceState gamma = workspace("gamma");
    gamma.bookmarkRoles["feat"] = BookmarkInclusionRole::Inherited{};
    state.workspaces = {{"beta", beta}, {"alpha", alpha}, {"gamma", gamma}};

    const QList<WorkspaceCompositionPoint> expected = {{"alpha", "tip", true}, {"beta", "C", true}};
    EXPECT_EQ(WorkspaceLanes::compositionPoints(&state, bookmark("feat", {"tip", "C"})), expected);
    // Without changes the bookmark has no tip for alpha's direct parent role to point at; beta
    // still answers, since C comes from the role.
    EXPECT_EQ(WorkspaceLanes::compositionPoints(&state, bookmark("feat", {})),
              (QList<WorkspaceCompositionPoint>{{"beta", "C", true}}));
    EXPECT_TRUE(WorkspaceLanes::compositionPoints(nullptr, bookmark("feat", {"tip"})).isEmpty());
}

TEST(WorkspaceLanes, AbsorbableSourceBookmark)
{
    RepoState state;
    // A chain of s2 on s1 on t1, the target's tip; o1 stands on another parent, for the row whose
    // bottom is not on the tip.
    add(state, commit("t1"));
    add(state, commit("s1", {"t1"}));
    add(state, commit("s2", {"s1"}));
    add(state, commit("o1", {"other"}));
    const Bookmark target = bookmark("target", {"t1"});
    add(state, target);
    const struct {
        const char* name;
        Bookmark candidate;
        QStringList dragged;
        QString dropAt;
        bool absorbs;
    } cases[] = {
        {"whole stack on the tip, any order", bookmark("src", {"s2", "s1"}), {"s1", "s2"}, "t1", true},
        {"drop off the tip", bookmark("src", {"s2", "s1"}), {"s1", "s2"}, "elsewhere", false},
        {"part of the stack", bookmark("src", {"s2", "s1"}), {"s2"}, "t1", false},
        {"upstream candidate", bookmark("src", {"s2", "s1"}, QString("origin")), {"s1", "s2"}, "t1", false},
        {"bottom not on the tip", bookmark("src", {"o1"}), {"o1"}, "t1", false},
    };
    for (const auto& c : cases) {
        RepoState s = state;
        add(s, c.candidate);
        const auto answer = WorkspaceLanes::absorbableSourceBookmark(&s, c.dragged, target, c.dropAt);
        EXPECT_EQ(answer.has_value(), c.absorbs) << c.name;
    }
    // The same candidate and drop as the first row, which absorbs; the divergent flag alone turns
    // the answer to none.
    RepoState divergent = state;
    Bookmark d = bookmark("src", {"s2", "s1"});
    d.isDivergent = true;
    add(divergent, d);
    EXPECT_FALSE(WorkspaceLanes::absorbableSourceBookmark(&divergent, {"s1", "s2"}, target, "t1"));
    EXPECT_FALSE(WorkspaceLanes::absorbableSourceBookmark(&state, {"t1"}, target, "t1")) << "the target itself";

    // Several qualify: the first by name answers, whatever the order met; an earlier name that does
    // not qualify does not hide a later one that does.
    RepoState several = state;
    add(several, bookmark("b-src", {"s2", "s1"}));
    add(several, bookmark("a-src", {"s2", "s1"}, QString("origin")));
    add(several, bookmark("c-src", {"s1", "s2"}));
    // a-src comes first by name but has an upstream, like the failing row above, so the choice
    // falls between b-src and c-src, and b-src is the earlier.
    EXPECT_EQ(WorkspaceLanes::absorbableSourceBookmark(&several, {"s1", "s2"}, target, "t1")->name, "b-src");
}
