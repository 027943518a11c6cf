// What the local stack sheet offers and says, from tables: which bookmarks and unnamed stacks are
// eligible and in what order, the search, the sheet's condition, and the texts that carry counts.
#include "app/sheets/LocalStackUpdateModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kelvo;
namespace ls = kelvo::localstack;

namespace {

JJCommit commit(const QString& id, const QStringList& parents, const QString& summary = "work")
{
    JJCommit c;
    c.commitID = id;
    c.changeID = "change-" + id;
    c.parents = parents;
    c.description = summary + "\n";
    return c;
}

Bookmark bookmark(const QString& name, const QStringList& commitIDs, bool divergent = false)
{
    Bookmark b;
    b.name = name;
    b.commitIDs = commitIDs;
    b.isDivergent = divergent;
    return b;
}

// trunk (immutable) <- a1 <- a2 (mine); trunk <- other (someone else's); trunk <- m1, m2 <- merge;
// trunk <- apex; trunk <- loose (mine, unbookmarked).
RepoState fixture()
{
    RepoState state;
    JJCommit trunk = commit("trunk", {"root"});
    trunk.immutable = true;
    for (const JJCommit& c : {trunk, commit("a1", {"trunk"}), commit("a2", {"a1"}), commit("other", {"trunk"}),
                              commit("m1", {"trunk"}), commit("m2", {"trunk"}), commit("merge", {"m1", "m2"}),
                              commit("apex", {"trunk"})})
        state.commits[c.commitID] = c;
    JJCommit loose = commit("loose", {"trunk"}, "Fix login form");
    state.commits[loose.commitID] = loose;
    state.mineChangeIDs = {"change-a1", "change-a2", "change-m1", "change-m2", "change-merge", "change-apex",
                           "change-loose"};
    Apex apex;
    apex.commitID = "apex";
    apex.changeID = "change-apex";
    state.apex = apex;
    return state;
}

} // namespace

TEST(LocalStackUpdateModel, OnlyTheUsersLinearMutableStacksAreEligible)
{
    const RepoState state = fixture();
    struct Case {
        const char* name;
        Bookmark bookmark;
        bool eligible;
    };
    const Case cases[] = {
        {"own linear stack", bookmark("feat", {"a2", "a1"}), true},
        {"divergent", bookmark("feat", {"a2"}, true), false},
        {"without commits", bookmark("feat", {}), false},
        {"tip not loaded", bookmark("feat", {"gone"}), false},
        {"someone else's tip", bookmark("feat", {"other"}), false},
        {"stack with a merge", bookmark("feat", {"merge"}), false},
        {"tip is the apex", bookmark("feat", {"apex"}), false},
        {"immutable tip", bookmark("feat", {"trunk"}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ls::candidates({c.bookmark}, &state).size(), c.eligible ? 1 : 0) << c.name;
    EXPECT_TRUE(ls::candidates({bookmark("feat", {"a2"})}, nullptr).isEmpty()) << "no repository state";
}

TEST(LocalStackUpdateModel, BookmarksSortAsAFileBrowserListsThem)
{
    const RepoState state = fixture();
    const QList<Bookmark> board = {bookmark("stack-10", {"a2"}), bookmark("Beta", {"a2"}), bookmark("stack-9", {"a2"}),
                                   bookmark("alpha", {"a2"})};
    QStringList names;
    for (const Bookmark& b : ls::candidates(board, &state))
        names << b.name;
    EXPECT_EQ(names, (QStringList{"alpha", "Beta", "stack-9", "stack-10"}));
}

TEST(LocalStackUpdateModel, UnnamedStacksLeaveOutTheApex)
{
    const RepoState state = fixture();
    QStringList tips;
    for (const JJCommit& c : ls::oneOffCandidates(&state))
        tips << c.commitID;
    EXPECT_FALSE(tips.contains("apex"));
    EXPECT_TRUE(tips.contains("loose"));
    EXPECT_TRUE(ls::oneOffCandidates(nullptr).empty());
}

TEST(LocalStackUpdateModel, TheOlderBaseIsAboutShownStacksTheSheetWouldMove)
{
    RepoState state = fixture();
    state.behindTrunkCommitIDs = {"a1", "a2", "other", "loose"};
    const auto behind = [](Bookmark b) {
        b.hasCommitBehindTrunk = true;
        return b;
    };
    OneOffLane loose;
    loose.tip.commitID = "loose";
    loose.commits = {state.commits.at("loose")};
    OneOffLane apex;
    apex.tip.commitID = "apex";
    struct Case {
        const char* name;
        QList<Bookmark> bookmarks;
        QList<OneOffLane> oneOffs;
        bool prompt;
    };
    const Case cases[] = {
        {"own stack behind trunk", {behind(bookmark("feat", {"a2", "a1"}))}, {}, true},
        {"own stack on trunk", {bookmark("feat", {"a2", "a1"})}, {}, false},
        {"a colleague's stack behind trunk", {behind(bookmark("theirs", {"other"}))}, {}, false},
        {"own unnamed stack behind trunk", {}, {loose}, true},
        {"the apex", {}, {apex}, false},
        {"nothing shown", {}, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ls::offersStackBehindTrunk(c.bookmarks, c.oneOffs, &state), c.prompt) << c.name;
    state.behindTrunkCommitIDs.clear();
    EXPECT_FALSE(ls::offersStackBehindTrunk({behind(bookmark("feat", {"a2", "a1"}))}, {}, &state));
}

TEST(LocalStackUpdateModel, SearchIgnoresCaseAndAccents)
{
    struct Case {
        QString text, search;
        bool matches;
    };
    const Case cases[] = {
        {"feature-login", "FEAT", true},   {"Fix login form", "login", true}, {"Fix login form", "kzy", false},
        {"café-fix", "cafe", true},        {"anything", "", true},            {"feature-login", " ", false},
        {"split form", " ", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ls::matchesSearch(c.text, c.search), c.matches) << c.text.toStdString() << " / '"
                                                                  << c.search.toStdString() << "'";
}

TEST(LocalStackUpdateModel, ConditionFollowsFlagsAndResults)
{
    using C = ls::Condition;
    struct Case {
        bool planning, editing, plan, receipt, mutating;
        C expected;
    };
    const Case cases[] = {
        {true, false, false, false, false, C::planning},  {true, true, true, true, true, C::planning},
        {false, true, false, false, false, C::choosing},  {false, true, true, false, false, C::choosing},
        {false, false, true, false, false, C::reviewing}, {false, false, true, false, true, C::executing},
        {false, true, false, true, false, C::finished},   {false, false, false, false, false, C::empty},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ls::condition(c.planning, c.editing, c.plan, c.receipt, c.mutating), c.expected)
            << c.planning << c.editing << c.plan << c.receipt << c.mutating;
}

TEST(LocalStackUpdateModel, TitlesAndCountTexts)
{
    LocalStackUpdatePlan plan;
    plan.destination = commit("trunk", {});
    EXPECT_EQ(ls::title(true), "Choose Local Stacks");
    EXPECT_EQ(ls::title(false), "Rebase Local Stacks");
    EXPECT_EQ(ls::selectedCountText(0), "0 selected");
    EXPECT_EQ(ls::subtitle(std::nullopt, false), "");
    EXPECT_EQ(ls::subtitle(std::nullopt, true), "Choose which of your stacks to rebase.");
    EXPECT_EQ(ls::subtitle(plan, true), "Choose which of your stacks to rebase.");
    EXPECT_EQ(ls::subtitle(plan, false), "Onto current trunk");
    plan.destination.localBookmarks = {JJCommitRef{"main", std::nullopt, {}, std::nullopt}};
    EXPECT_EQ(ls::subtitle(plan, false), "Onto main");

    // Stacks on an older trunk move; a stack already on trunk is not counted.
    struct Case {
        int behind, upToDate, oneOffs;
        QString execute;
    };
    for (const Case& c : {Case{1, 0, 0, "Rebase 1 Stack"}, Case{1, 0, 2, "Rebase 3 Stacks"},
                          Case{0, 0, 0, "Rebase 0 Stacks"}, Case{2, 0, 0, "Rebase 2 Stacks"},
                          Case{1, 5, 0, "Rebase 1 Stack"}, Case{0, 6, 0, "Rebase 0 Stacks"}}) {
        plan.bookmarkNames.clear();
        plan.oneOffTips.clear();
        plan.affectedCommits.clear();
        const auto stack = [&](const QString& name, const QString& base) {
            JJCommit tip = commit(name, {base});
            tip.localBookmarks = {JJCommitRef{name, std::nullopt, {}, std::nullopt}};
            plan.bookmarkNames << name;
            plan.affectedCommits.push_back(tip);
        };
        for (int i = 0; i < c.behind; ++i)
            stack(QString("b%1").arg(i), "old-trunk");
        for (int i = 0; i < c.upToDate; ++i)
            stack(QString("u%1").arg(i), "trunk");
        for (int i = 0; i < c.oneOffs; ++i) {
            plan.oneOffTips.push_back(commit(QString("o%1").arg(i), {"old-trunk"}));
            plan.affectedCommits.push_back(plan.oneOffTips.back());
        }
        EXPECT_EQ(ls::executeTitle(plan), c.execute) << c.behind << " " << c.upToDate << " " << c.oneOffs;
    }
    EXPECT_EQ(ls::commitCountText(1), "1 commit");
    EXPECT_EQ(ls::commitCountText(2), "2 commits");
    EXPECT_EQ(ls::existingConflictTitle(1), "1 existing conflict");
    EXPECT_EQ(ls::existingConflictTitle(3), "3 existing conflicts");
    EXPECT_EQ(ls::publishedHistoryDetail(1),
              "1 change carries remote bookmarks. A later push may require force-pushing.");
}

TEST(LocalStackUpdateModel, PlanReviewLines)
{
    LocalStackUpdatePlan plan;
    plan.destination = commit("trunk", {});
    JJCommit root = commit("a1", {"trunk"});
    plan.roots = {root};
    EXPECT_FALSE(plan.hasChanges());
    EXPECT_EQ(ls::planHeading(plan), "These stacks are already up to date");
    plan.roots[0].parents = {"old-trunk"};
    plan.bookmarkNames = {"a", "b"};
    JJCommit a = plan.roots[0];
    a.localBookmarks = {JJCommitRef{"a", std::nullopt, {}, std::nullopt}};
    JJCommit b = commit("b1", {"a1"});
    b.localBookmarks = {JJCommitRef{"b", std::nullopt, {}, std::nullopt}};
    plan.affectedCommits = {b, a};
    EXPECT_EQ(ls::planHeading(plan), "2 Stacks ready to rebase");

    JJCommit pinned = commit("0123456789abcdef", {}, "Pinned input");
    EXPECT_EQ(ls::preservedLine(pinned), QString::fromUtf8("Pinned \u00b7 0123456789ab \u00b7 Pinned input"));
    pinned.immutable = true;
    EXPECT_EQ(ls::preservedLine(pinned), QString::fromUtf8("Protected \u00b7 0123456789ab \u00b7 Pinned input"));

    std::vector<JJCommit> following;
    for (int i = 0; i < 5; ++i)
        following.push_back(commit(QString("m%1").arg(i), {"x", "y"}));
    following.push_back(commit("plain", {"x"}));
    EXPECT_EQ(ls::mergesAmong(following).size(), 5u);
    JJCommit named = commit("n", {"x"}, "A summary");
    EXPECT_EQ(ls::displayName(named), "A summary");
    named.localBookmarks = {JJCommitRef{"topic", std::nullopt, {}, std::nullopt}};
    EXPECT_EQ(ls::displayName(named), "topic");
}

TEST(LocalStackUpdateModel, ReceiptHeadlinesWorkspacesAndNames)
{
    LocalStackUpdateReceipt clean;
    clean.beforeOperationID = "op1";
    LocalStackUpdateReceipt conflicted = clean;
    conflicted.conflictedChangeIDs = {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
    LocalStackUpdateReceipt warned = conflicted;
    warned.verificationWarnings = {"A bookmark moved."};
    LocalStackUpdateReceipt failed = clean;
    failed.commandError = "jj failed";
    struct Case {
        const char* name;
        LocalStackUpdateReceipt receipt;
        ls::Headline headline;
    };
    const Case cases[] = {
        {"warnings and conflicts", warned, {"Rebase needs inspection", "exclamationmark.triangle"}},
        {"command error", failed, {"Rebase needs inspection", "exclamationmark.triangle"}},
        {"clean with conflicts",
         conflicted,
         {QString::fromUtf8("Rebased \u2014 conflicts need attention"), "exclamationmark.triangle"}},
        {"clean", clean, {"Local stacks rebased", "checkmark.circle"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ls::receiptHeadline(c.receipt), c.headline) << c.name;

    EXPECT_EQ(ls::otherWorkspaces({"default", "second", "default"}, QString("default")), QStringList{"second"});
    EXPECT_EQ(ls::otherWorkspaces({"default", "second"}, std::nullopt), (QStringList{"default", "second"}));
    EXPECT_EQ(ls::refreshDetail({"second"}), "Run jj workspace update-stale in: second.");

    LocalStackUpdateReceipt elsewhere = clean;
    elsewhere.affectedWorkspaceNames = {"default", "second"};
    EXPECT_TRUE(ls::closesAfterRun(clean, QString("default")));
    EXPECT_FALSE(ls::closesAfterRun(elsewhere, QString("default")));
    elsewhere.affectedWorkspaceNames = {"default"};
    EXPECT_TRUE(ls::closesAfterRun(elsewhere, QString("default")));
    EXPECT_FALSE(ls::closesAfterRun(conflicted, QString("default")));
    EXPECT_FALSE(ls::closesAfterRun(failed, QString("default")));

    RepoState state;
    JJCommit c = commit("c1", {}, "Resolve me");
    c.changeID = "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";
    state.commits[c.commitID] = c;
    EXPECT_EQ(ls::conflictedChangeName(c.changeID, &state), "Resolve me");
    EXPECT_EQ(ls::conflictedChangeName("kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk", &state), "kkkkkkkkkkkk");
    EXPECT_EQ(ls::conflictedChangeName("short", nullptr), "short");
}
