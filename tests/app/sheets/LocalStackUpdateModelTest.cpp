// What the local stack sheet says, from tables: the search, the sheet's condition, and the texts that
// carry counts.
#include "app/sheets/LocalStackUpdateModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kelvo;
namespace ls = kelvo::localstack;

namespace {

// Builds a commit without bookmarks. The change ID derives from the commit ID, so "a1" gets
// "change-a1", and parents refer to other fixture commits by the same plain IDs. The description
// ends in a newline, which the texts expected below must not show.
JJCommit commit(const QString& id, const QStringList& parents, const QString& summary = "work")
{
    JJCommit c;
    c.commitID = id;
    c.changeID = "change-" + id;
    c.parents = parents;
    c.description = summary + "\n";
    return c;
}

} // namespace

TEST(LocalStackUpdateModel, SearchIgnoresCaseAndAccents)
{
    struct Case {
        QString text, search;
        bool matches;
    };
    // An empty search matches any text, but a search of one space is taken literally and not
    // trimmed: it finds "split form" and misses "feature-login". "cafe" finding "café-fix" covers
    // the accents.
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
    // The rows fix which flag wins when several are set. Planning beats all the others, as the row
    // with every flag true shows. Editing beats a plan, yet a receipt beats editing. A running
    // mutation turns reviewing into executing when there is a plan and no editing.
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
    // The second argument means the user is choosing. While it is true the plan is ignored, so the
    // text is the same with or without one; with neither a plan nor choosing there is nothing to
    // say.
    EXPECT_EQ(ls::subtitle(std::nullopt, false), "");
    EXPECT_EQ(ls::subtitle(std::nullopt, true), "Choose which of your stacks to rebase.");
    EXPECT_EQ(ls::subtitle(plan, true), "Choose which of your stacks to rebase.");
    EXPECT_EQ(ls::subtitle(plan, false), "Onto current trunk");
    // Until here the destination had no bookmark, which is why the subtitle fell back to "current
    // trunk". With a local bookmark it uses that name.
    plan.destination.localBookmarks = {JJCommitRef{"main", std::nullopt, {}, std::nullopt}};
    EXPECT_EQ(ls::subtitle(plan, false), "Onto main");

    // Stacks on an older trunk move; a stack already on trunk is not counted.
    struct Case {
        int behind, upToDate, oneOffs;
        QString execute;
    };
    // The expected number is behind plus oneOffs: {1, 0, 2} gives 3, while {1, 5, 0} stays at 1
    // and {0, 6, 0} at 0. Zero takes the plural.
    for (const Case& c : {Case{1, 0, 0, "Rebase 1 Stack"}, Case{1, 0, 2, "Rebase 3 Stacks"},
                          Case{0, 0, 0, "Rebase 0 Stacks"}, Case{2, 0, 0, "Rebase 2 Stacks"},
                          Case{1, 5, 0, "Rebase 1 Stack"}, Case{0, 6, 0, "Rebase 0 Stacks"}}) {
        // One plan serves every round, so its lists must be emptied first, or stacks from earlier
        // cases would carry over into the next count.
        plan.bookmarkNames.clear();
        plan.oneOffTips.clear();
        plan.affectedCommits.clear();
        // The name serves as commit ID and as bookmark, so an entry in bookmarkNames can be
        // matched to its tip among the affected commits. The base then tells whether that stack
        // has to move.
        const auto stack = [&](const QString& name, const QString& base) {
            JJCommit tip = commit(name, {base});
            tip.localBookmarks = {JJCommitRef{name, std::nullopt, {}, std::nullopt}};
            plan.bookmarkNames << name;
            plan.affectedCommits.push_back(tip);
        };
        for (int i = 0; i < c.behind; ++i)
            stack(QString("b%1").arg(i), "old-trunk");
        // "trunk" is the commit ID of plan.destination, so these tips already sit on it.
        for (int i = 0; i < c.upToDate; ++i)
            stack(QString("u%1").arg(i), "trunk");
        // A one-off has no bookmark and goes into oneOffTips instead of bookmarkNames, besides the
        // affected commits.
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
    // The edit goes to the plan's own copy, since changing the local root would not reach it. A
    // root whose parent is no longer the destination gives the plan something to move.
    plan.roots[0].parents = {"old-trunk"};
    plan.bookmarkNames = {"a", "b"};
    JJCommit a = plan.roots[0];
    a.localBookmarks = {JJCommitRef{"a", std::nullopt, {}, std::nullopt}};
    // This commit sits on "a1" rather than on the old trunk, so the second stack is behind only
    // through the first. Both bookmarks still count, hence "2 Stacks".
    JJCommit b = commit("b1", {"a1"});
    b.localBookmarks = {JJCommitRef{"b", std::nullopt, {}, std::nullopt}};
    plan.affectedCommits = {b, a};
    EXPECT_EQ(ls::planHeading(plan), "2 Stacks ready to rebase");

    // The 16-character ID is cut to its first 12. The immutable flag, set below, changes only the
    // leading word.
    JJCommit pinned = commit("0123456789abcdef", {}, "Pinned input");
    EXPECT_EQ(ls::preservedLine(pinned), QString::fromUtf8("Pinned \u00b7 0123456789ab \u00b7 Pinned input"));
    pinned.immutable = true;
    EXPECT_EQ(ls::preservedLine(pinned), QString::fromUtf8("Protected \u00b7 0123456789ab \u00b7 Pinned input"));

    // Five commits with two parents and one with a single parent: only the five count as merges.
    std::vector<JJCommit> following;
    for (int i = 0; i < 5; ++i)
        following.push_back(commit(QString("m%1").arg(i), {"x", "y"}));
    following.push_back(commit("plain", {"x"}));
    EXPECT_EQ(ls::mergesAmong(following).size(), 5u);
    JJCommit named = commit("n", {"x"}, "A summary");
    EXPECT_EQ(ls::displayName(named), "A summary");
    // A local bookmark takes precedence over the summary that named the commit just before.
    named.localBookmarks = {JJCommitRef{"topic", std::nullopt, {}, std::nullopt}};
    EXPECT_EQ(ls::displayName(named), "topic");
}

TEST(LocalStackUpdateModel, ReceiptHeadlinesWorkspacesAndNames)
{
    LocalStackUpdateReceipt clean;
    clean.beforeOperationID = "op1";
    LocalStackUpdateReceipt conflicted = clean;
    conflicted.conflictedChangeIDs = {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
    // Copied from the conflicted receipt, so it carries both a conflict and a warning. Its row
    // below shows that the warning decides the headline.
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

    // Both entries of the current workspace are dropped, not just the first. With no current
    // workspace known, the next call keeps every name.
    EXPECT_EQ(ls::otherWorkspaces({"default", "second", "default"}, QString("default")), QStringList{"second"});
    EXPECT_EQ(ls::otherWorkspaces({"default", "second"}, std::nullopt), (QStringList{"default", "second"}));
    EXPECT_EQ(ls::refreshDetail({"second"}),
              "Bring them up to date with Bring Up to Date under the status line, which keeps every file typed there: second.");

    // A clean run still keeps the sheet open if it touched a workspace other than the current one;
    // once only "default" is affected, it may close.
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
    // The map is keyed by commit ID, but the name is asked for by change ID, so the match has to
    // come from the commit's changeID. An unknown ID is shown as its first 12 characters, and a
    // shorter one stays whole, even with a null state.
    state.commits[c.commitID] = c;
    EXPECT_EQ(ls::conflictedChangeName(c.changeID, &state), "Resolve me");
    EXPECT_EQ(ls::conflictedChangeName("kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk", &state), "kkkkkkkkkkkk");
    EXPECT_EQ(ls::conflictedChangeName("short", nullptr), "short");
}
