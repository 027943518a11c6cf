// The local stack update plan from readings made by hand: the seven refusals in their order, the
// plan's orders, command and counts, the sheet's two queries, the stored form and the summary.
#include "ZUVer/model/CommitFixture.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/StoredIdentifier.h"
#include "ZUVer/planners/LocalStackRebaseSummary.h"
#include "ZUVer/planners/LocalStackUpdatePlan.h"
#include "ZUVer/records/JJError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Old trunk t1, trunk t2 on it (both immutable); stack a1 - a2 (a) on t1; the working copy w on a2.
struct Readings {
    // Together the fields describe a selection that build() accepts. A test changes only what it
    // is about, so a refusal can be put down to that one change.
    QStringList bookmarkNames{"a"};
    std::vector<JJCommit> oneOffTips;
    std::vector<JJCommit> tips{Commit("a2", {"a1"}).bookmark("a")};
    JJCommit destination = Commit("t2", {"t1"}).immutable();
    // The stack runs from the tip down to the root. Tests change its entries by index: stack[1] is
    // a1.
    std::vector<JJCommit> stack{Commit("a2", {"a1"}).bookmark("a"), Commit("a1", {"t1"})};
    std::vector<JJCommit> roots{Commit("a1", {"t1"})};
    // Everything the rebase would rewrite, so it also holds w, which stands on the stack without
    // belonging to it. Tests rely on the order here too: affected[1] is a2.
    std::vector<JJCommit> affected{Commit("w", {"a2"}).workingCopy(), Commit("a2", {"a1"}).bookmark("a"),
                                   Commit("a1", {"t1"})};
    std::vector<JJCommit> siblings, lostBases, divergent;
    std::vector<JJCommit> boundary{Commit("t1", {"t0"}).immutable()};
    // Only zeta stands on an affected commit (w). The workspace other sits on the destination t2,
    // which does not move, so a plan must leave it out.
    std::vector<JJWorkspace> workspaces{{"zeta", "/z", "w", "kw"}, {"other", "/o", "t2", "kt2"}};
    std::vector<JJCommit> nonMineAffected;

    // Most of these arguments share the type std::vector<JJCommit>, so two swapped ones would
    // still compile. Keep this call in the parameter order of LocalStackUpdatePlan::build.
    LocalStackUpdatePlan build() const
    {
        return LocalStackUpdatePlan::build("/r/.jj/repo", "/r", "op1", bookmarkNames, oneOffTips, tips, destination,
                                           stack, roots, affected, siblings, lostBases, divergent, boundary,
                                           workspaces, nonMineAffected);
    }
};

// Catches JJError only; another exception type leaves the function and fails the test. The fixed
// text for an accepted plan makes a refusal that did not come show up as an ordinary string
// difference.
QString refusalOf(const Readings& r)
{
    try {
        r.build();
    } catch (const JJError& e) {
        return e.message();
    }
    return "no refusal";
}

// Keeps the order of the commits, so every comparison through this helper checks the order as well
// as the membership.
QStringList ids(const std::vector<JJCommit>& commits)
{
    QStringList result;
    for (const JJCommit& c : commits)
        result << c.commitID;
    return result;
}

} // namespace

TEST(LocalStackUpdatePlan, BuildsTheRebaseOfItsRootsOntoTrunk)
{
    Readings r;
    // A second root and a merge above the stack whose other parent stays.
    r.bookmarkNames = {"b", "a"};
    r.tips.push_back(Commit("b1", {"t1"}).bookmark("b"));
    // Given as b1, a1 on purpose, as the names above are given as b, a: the plan has to put both
    // into sorted order.
    r.roots = {Commit("b1", {"t1"}).bookmark("b"), Commit("a1", {"t1"})};
    // mg has one parent in the stack (a2) and one outside it (o). It is rewritten because of a2,
    // while o stays where it is and becomes a boundary commit below.
    r.affected.insert(r.affected.begin(), Commit("mg", {"a2", "o"}));
    r.affected.push_back(Commit("b1", {"t1"}).bookmark("b"));
    r.boundary.push_back(Commit("o", {"t1"}));
    const LocalStackUpdatePlan plan = r.build();
    EXPECT_EQ(plan.bookmarkNames, QStringList({"a", "b"}));
    EXPECT_EQ(ids(plan.roots), QStringList({"a1", "b1"}));
    // Unlike the roots, the affected commits keep the order in which they were read.
    EXPECT_EQ(ids(plan.affectedCommits), QStringList({"mg", "w", "a2", "a1", "b1"}));
    ASSERT_EQ(plan.affectedWorkspaces.size(), 1u);
    EXPECT_EQ(plan.affectedWorkspaces[0].name, "zeta");
    // The boundary holds t1 and o, but only o is listed: mg keeps it as a parent, whereas t1 is
    // the old base that the roots leave.
    EXPECT_EQ(ids(plan.preservedDependencies), QStringList({"o"}));
    // One -s for each root and one -d for trunk. In jj, -s takes the descendants along, so a2, w
    // and mg need no argument of their own. The intersection with ::visible_heads() makes a commit
    // ID match nothing once that commit is hidden.
    EXPECT_EQ(plan.commandArguments(),
              QStringList({"rebase", "-s", "commit_id(a1) & ::visible_heads()", "-s", "commit_id(b1) & ::visible_heads()",
                           "-d", "commit_id(t2) & ::visible_heads()"}));
    // The same arguments as text for a shell: revsets with spaces and parentheses are put in
    // single quotes, plain words and flags stay bare.
    EXPECT_EQ(plan.commandLine(), "jj rebase -s 'commit_id(a1) & ::visible_heads()' -s 'commit_id(b1) & "
                                  "::visible_heads()' -d 'commit_id(t2) & ::visible_heads()'");
    EXPECT_TRUE(plan.hasChanges());
    EXPECT_EQ(plan.affectedBookmarkNames(), QStringList({"a", "b"}));

    // Two plans of the same readings differ only in their identity.
    EXPECT_NE(r.build().id, plan.id);

    // A stack that stands on trunk already changes nothing; neither does no root at all.
    Readings onTrunk;
    // The parent of a1 is now t2, the destination itself, so the rebase would leave the root where
    // it is.
    onTrunk.roots = {Commit("a1", {"t2"})};
    EXPECT_FALSE(onTrunk.build().hasChanges());
    // The roots are cleared on a finished plan because build() refuses readings without roots.
    LocalStackUpdatePlan none = plan;
    none.roots.clear();
    EXPECT_FALSE(none.hasChanges());

    // Published commits are those with a remote bookmark.
    Readings published;
    published.affected[1] = Commit("a2", {"a1"}).bookmark("a").remote("a", "origin");
    EXPECT_EQ(published.build().publishedCommitCount(), 1);
}

TEST(LocalStackUpdatePlan, RefusesInItsOrder)
{
    // Three texts serve several cases each: this one covers divergence, a merge and an unselected
    // bookmarked base, so the text alone does not tell which condition was met.
    const QString crosses = "Selection crosses a merge, divergent change, or unselected bookmarked base. Select the "
                            "base stack too, or update it separately.";
    const QString protectedHistory = "Update would rewrite protected history or remove an existing base dependency.";
    const QString mutableStack = "Select at least one mutable local stack.";
    struct Case {
        const char* name;
        std::function<void(Readings&)> change;
        QString refusal;
    };
    // The first case also sets divergent, which alone gives the crosses text, and so proves the
    // order. In the last case t2 is left without immutable(), since an immutable affected commit
    // is already refused as protected history.
    const Case cases[] = {
        {"somebody else's work above the stack, before every other refusal",
         [](Readings& r) {
             // The refusal shows the trimmed first line of each description: "  their fix \nmore"
             // becomes "their fix", and an empty description leaves nothing after the dot.
             r.nonMineAffected = {Commit("w", {"a2"}).describe("  their fix \nmore"), Commit("v", {"w"}).describe("")};
             r.divergent = {Commit("a1", {"t1"})};
         },
         "Rebase would rewrite commits not matched by mine(): kw · their fix, kv · . Other people's work must stay in place."},
        {"no selection", [](Readings& r) { r.bookmarkNames.clear(); }, mutableStack},
        {"no tips", [](Readings& r) { r.tips.clear(); }, mutableStack},
        {"no roots", [](Readings& r) { r.roots.clear(); }, mutableStack},
        {"an immutable tip", [](Readings& r) { r.tips[0] = Commit("a2", {"a1"}).bookmark("a").immutable(); }, mutableStack},
        {"a one-off that got a bookmark",
         [](Readings& r) { r.oneOffTips = {Commit("c1", {"t1"}).bookmark("c")}; },
         "A selected one-off now has a bookmark. Select its bookmark instead."},
        {"a divergent change", [](Readings& r) { r.divergent = {Commit("a1", {"t1"})}; }, crosses},
        {"a merge in the stack", [](Readings& r) { r.stack[1] = Commit("a1", {"t1", "x"}); }, crosses},
        {"an unselected bookmarked base", [](Readings& r) { r.stack[1] = Commit("a1", {"t1"}).bookmark("base"); }, crosses},
        {"a sibling branch", [](Readings& r) { r.siblings = {Commit("s", {"a1"})}; },
         "Selection would also move an unselected sibling branch. Include its tip in the update first."},
        {"an immutable affected commit", [](Readings& r) { r.affected.push_back(Commit("i", {"a2"}).immutable()); },
         protectedHistory},
        {"a base that trunk does not contain", [](Readings& r) { r.lostBases = {Commit("t1", {"t0"})}; }, protectedHistory},
        {"trunk inside the stack", [](Readings& r) { r.affected.push_back(Commit("t2", {"a2"})); },
         "Trunk is inside the history selected for rebasing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh readings for each case, so that the change of one case cannot cause the refusal of
        // the next.
        Readings r;
        c.change(r);
        EXPECT_EQ(refusalOf(r), c.refusal);
    }
}

TEST(LocalStackUpdatePlan, SheetQueriesOfferLinearStacksAndTheirTips)
{
    CommitIndex commits;
    for (const JJCommit& c : std::vector<JJCommit>{
             Commit("t", {"t0"}).immutable(), Commit("a", {"t"}), Commit("b", {"a"}), Commit("c", {"b"}),
             Commit("m", {"c", "t"}), Commit("d1", {"t"}).change("kd"), Commit("d2", {"t"}).change("kd"),
             Commit("x", {"t"}).bookmark("x"), Commit("y", {"t"}).change("ky")})
        commits[c.commitID] = c;

    // From c the parents lead through b and a to the immutable t, where the local stack ends.
    EXPECT_TRUE(LocalStackUpdatePlan::isLinearLocalStack(commits["c"], commits));
    EXPECT_FALSE(LocalStackUpdatePlan::isLinearLocalStack(commits["m"], commits));
    EXPECT_FALSE(LocalStackUpdatePlan::isLinearLocalStack(commits["t"], commits));
    // A parent that the index does not hold ends the stack like an immutable one, so q alone
    // counts as linear.
    EXPECT_TRUE(LocalStackUpdatePlan::isLinearLocalStack(Commit("q", {"nowhere"}), {}));
    // p and q are each other's parent, so following parents never reaches an end. The expected
    // answer is false, not an endless loop.
    CommitIndex loop{{"p", Commit("p", {"q"})}, {"q", Commit("q", {"p"})}};
    EXPECT_FALSE(LocalStackUpdatePlan::isLinearLocalStack(loop["p"], loop));

    // Of the chain a - b - c only the top; not the divergent change, the bookmarked commit or
    // somebody else's; the merge is no candidate.
    const std::set<QString> mine{"ka", "kb", "kc", "km", "kd", "kx"};
    // c is offered although m stands on it, so a merge child does not take away a tip. d1 and d2
    // share the change kd and are therefore divergent; ky is missing from mine.
    const std::vector<JJCommit> tips = LocalStackUpdatePlan::unbookmarkedStackTips(commits, mine);
    EXPECT_EQ(ids(tips), QStringList({"c"}));
    EXPECT_TRUE(LocalStackUpdatePlan::unbookmarkedStackTips(commits, {}).empty());
}

TEST(LocalStackUpdatePlan, StoredFormHasExactlyItsKeys)
{
    const LocalStackUpdatePlan plan = Readings().build();
    const QJsonObject json = plan.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. A key added to or
    // dropped from the stored form fails here.
    EXPECT_EQ(json.keys(), QStringList({"affectedCommits", "affectedWorkspaces", "bookmarkNames", "destination", "id",
                                        "oneOffTips", "operationID", "preservedDependencies", "repositoryID", "roots",
                                        "workspaceRoot"}));
    EXPECT_EQ(json["id"].toString(), canonicalUuidText(plan.id));
    const LocalStackUpdatePlan back = LocalStackUpdatePlan::fromJson(json);
    EXPECT_EQ(back.toJson(), json);
    QJsonObject missing = json;
    // A missing list is an error and is not read as an empty one, so a stored plan without this
    // key cannot be loaded.
    missing.remove("preservedDependencies");
    EXPECT_THROW(LocalStackUpdatePlan::fromJson(missing), JsonDecodeFailure);
}

TEST(LocalStackRebaseSummary, GroupsThePlanByStack)
{
    // Filled by hand instead of through build(), so none of the refusals apply and the shapes can
    // be mixed freely.
    LocalStackUpdatePlan plan;
    // b (bookmark) on a2 - a1 (bookmark a); a merge n on b and z; u above b; one-off o.
    plan.bookmarkNames = {"a", "b", "gone"};
    plan.oneOffTips = {Commit("o", {"t"}).describe(""), Commit("q", {"t"}).describe("outside\nrest")};
    plan.affectedCommits = {Commit("u", {"b"}), Commit("n", {"b", "z"}), Commit("z", {"t"}),
                            Commit("b", {"a2"}).bookmark("b"), Commit("a2", {"a1"}).bookmark("a"),
                            Commit("a1", {"t"}), Commit("o", {"t"}).describe("")};
    const LocalStackRebaseSummary summary(plan);
    // Two bookmarks and two one-offs. The bookmark "gone" is on no affected commit and gets no
    // stack.
    ASSERT_EQ(summary.stacks.size(), 4u);
    EXPECT_EQ(summary.stacks[0].id, "bookmark:a");
    EXPECT_EQ(ids(summary.stacks[0].commits), QStringList({"a2", "a1"}));
    // a2 and a1 also lie below b, so both commits of this stack are shared.
    EXPECT_EQ(summary.stacks[0].sharedCommitCount, 2);
    EXPECT_EQ(summary.stacks[1].title(), "b");
    // The stack of b runs on through the bookmarked a2 down to a1 and ends there, because t is not
    // among the affected commits.
    EXPECT_EQ(ids(summary.stacks[1].commits), QStringList({"b", "a2", "a1"}));
    EXPECT_EQ(summary.stacks[2].id, "change:ko");
    EXPECT_EQ(summary.stacks[2].title(), "");
    EXPECT_EQ(ids(summary.stacks[2].commits), QStringList({"o"}));
    EXPECT_EQ(summary.stacks[3].title(), "outside");
    EXPECT_TRUE(summary.stacks[3].commits.empty()); // a one-off that moves nothing
    // Each commit counts once: b, a2, a1 and o make 4, although the stacks list 2 + 3 + 1 = 6.
    EXPECT_EQ(summary.movingCommitCount, 4);
    EXPECT_EQ(summary.sharedCommitCount, 2);
    // The affected commits that no stack holds, in the plan's order. z is here only as the other
    // parent of n.
    EXPECT_EQ(ids(summary.followingCommits), QStringList({"u", "n", "z"}));

    // Stacks already on the destination move nothing, and neither does what stands on them; a
    // merge on both a moving and a resting stack moves.
    LocalStackUpdatePlan resting;
    resting.destination = Commit("t", {"t0"});
    resting.bookmarkNames = {"a", "b"};
    resting.oneOffTips = {Commit("o", {"t"})};
    // a1 and o already have the destination t as their parent, while b1 still stands on old. Only
    // the stack of b has to move.
    resting.affectedCommits = {Commit("u", {"a1"}),          Commit("v", {"b1"}), Commit("w", {"a1", "b1"}),
                               Commit("a1", {"t"}).bookmark("a"), Commit("b1", {"old"}).bookmark("b"),
                               Commit("o", {"t"})};
    const LocalStackRebaseSummary partly(resting);
    ASSERT_EQ(partly.stacks.size(), 3u);
    EXPECT_TRUE(partly.stacks[0].upToDate);
    EXPECT_FALSE(partly.stacks[1].upToDate);
    EXPECT_TRUE(partly.stacks[2].upToDate);
    EXPECT_EQ(partly.movingStackCount, 1);
    EXPECT_EQ(partly.movingCommitCount, 1);
    // v stands on b1 and w on both a1 and b1, so they move with b1. u stands on a1 alone and is
    // left out.
    EXPECT_EQ(ids(partly.followingCommits), QStringList({"v", "w"}));
    // The first plan names no destination, so none of its stacks rests on one: a, b and o count, q
    // does not.
    EXPECT_EQ(summary.movingStackCount, 3) << "a one-off that holds no commit moves nothing";

    // No stacks at all: everything follows.
    LocalStackUpdatePlan empty;
    empty.affectedCommits = plan.affectedCommits;
    const LocalStackRebaseSummary none(empty);
    EXPECT_TRUE(none.stacks.empty());
    EXPECT_EQ(none.movingCommitCount, 0);
    EXPECT_EQ(none.followingCommits.size(), 7u);
}
