// The attachment plan from values made by hand: its refusals in order, what it derives, and its
// stored form.
#include "ZUVer/planners/CompositionAttachmentPlan.h"

#include "ZUVer/model/CommitFixture.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/records/JJError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString shape = "Choose an existing composition with fully resolved, distinct parents. Creating a new composition "
                      "is not supported.";
const QString cycle = "The feature is the composition or one of its descendants; adding it would create a cycle.";
const QString divergent = "The attachment or affected history contains divergent changes. Resolve them before planning.";
const QString protectedHistory = "Adding this attachment would rewrite protected history.";

// The composition m = [a, b] with w on it (the working copy of "default", carrying "wip"), the
// feature d (feat) elsewhere; any case changes one reading.
struct Readings {
    JJCommit composition = Commit("m", {"a", "b"});
    JJCommit target = Commit("d", {"base"}).bookmark("feat");
    std::vector<JJCommit> parents{Commit("b", {"base"}), Commit("a", {"base"})};
    std::vector<JJCommit> descendants{Commit("w", {"m"}).bookmark("wip").bookmark("aa"), Commit("m", {"a", "b"})};
    std::vector<JJCommit> divergent;
    std::vector<JJWorkspace> workspaces{{"zeta", "/z", "m", "km"}, {"default", "/r", "w", "kw"}, {"other", "/o", "a", "ka"}};
    bool included = false;

    CompositionAttachmentPlan build() const
    {
        return CompositionAttachmentPlan::build("/r/.jj/repo", "/r", "op1", "feat", composition, target, parents,
                                                descendants, divergent, workspaces, included);
    }
};

QString refusal(const Readings& r)
{
    try {
        r.build();
    } catch (const JJError& e) {
        return e.message();
    }
    return "no refusal";
}

} // namespace

TEST(CompositionAttachmentPlan, RefusesInOrder)
{
    const std::vector<std::pair<QString, std::function<void(Readings&)>>> cases{
        {shape, [](Readings& r) { r.composition = Commit("m", {"a"}); r.parents.pop_back(); }},
        {shape, [](Readings& r) { r.composition = Commit("m", {"a", "a"}); }},
        {shape, [](Readings& r) { r.parents.pop_back(); }},
        {shape, [](Readings& r) { r.parents[0] = Commit("c", {"base"}); }},
        // A shape fault comes before a cycle.
        {shape, [](Readings& r) { r.composition = Commit("m", {"a"}); r.target = Commit("w", {"m"}); }},
        {cycle, [](Readings& r) { r.target = Commit("m", {"a", "b"}); }},
        {cycle, [](Readings& r) { r.target = Commit("w", {"m"}); r.divergent = {Commit("w", {"m"})}; }},
        {divergent, [](Readings& r) { r.divergent = {Commit("a", {"base"})}; }},
        {divergent, [](Readings& r) { r.included = true; r.divergent = {Commit("a", {"base"})}; }},
        {protectedHistory, [](Readings& r) { r.composition = Commit("m", {"a", "b"}).immutable(); }},
        {protectedHistory, [](Readings& r) { r.descendants[0] = Commit("w", {"m"}).immutable(); }},
        // Nothing to rewrite when the feature is already included; an immutable target is fine.
        {"no refusal", [](Readings& r) { r.included = true; r.composition = Commit("m", {"a", "b"}).immutable(); }},
        {"no refusal", [](Readings& r) { r.target = Commit("d", {"base"}).immutable(); }},
    };
    for (const auto& [expected, change] : cases) {
        Readings r;
        change(r);
        EXPECT_EQ(refusal(r), expected) << expected.toStdString();
    }
}

TEST(CompositionAttachmentPlan, DerivesArgumentsParentsAndScope)
{
    const QString m(40, 'c'), a(40, 'a'), b(40, 'b'), d(40, 'd');
    Readings r;
    r.composition = Commit(m, {a, b});
    r.target = Commit(d, {"base"});
    r.parents = {Commit(b, {"base"}), Commit(a, {"base"})};
    r.descendants = {Commit("w", {m}).bookmark("wip").bookmark("aa"), Commit(m, {a, b}), Commit("v", {m}).bookmark("wip")};
    r.workspaces = {{"zeta", "/z", m, "km"}, {"default", "/r", "w", "kw"}, {"other", "/o", a, "ka"}};
    const CompositionAttachmentPlan plan = r.build();

    EXPECT_EQ(plan.commandArguments(),
              QStringList({"rebase", "-s", "commit_id(" + m + ") & ::visible_heads()", "-d",
                           "commit_id(" + a + ") & ::visible_heads()", "-d", "commit_id(" + b + ") & ::visible_heads()",
                           "-d", "commit_id(" + d + ") & ::visible_heads()"}));
    EXPECT_EQ(plan.parentCommitIDs(), QStringList({a, b, d}));
    ASSERT_EQ(plan.retainedParents.size(), 2u);
    EXPECT_EQ(plan.retainedParents[0].commitID, a);
    EXPECT_EQ(plan.retainedParents[1].commitID, b);
    QStringList affected;
    for (const JJCommit& c : plan.affected)
        affected << c.commitID;
    EXPECT_EQ(affected, QStringList({m, "v", "w"}));
    QStringList workspaces;
    for (const JJWorkspace& ws : plan.affectedWorkspaces)
        workspaces << ws.name;
    EXPECT_EQ(workspaces, QStringList({"default", "zeta"}));
    EXPECT_EQ(plan.affectedBookmarkNames(), QStringList({"aa", "wip"}));

    // Already included: nothing to run, nothing affected, the parents stay.
    r.included = true;
    const CompositionAttachmentPlan included = r.build();
    EXPECT_TRUE(included.commandArguments().isEmpty());
    EXPECT_TRUE(included.affected.empty());
    EXPECT_TRUE(included.affectedWorkspaces.empty());
    EXPECT_TRUE(included.affectedBookmarkNames().isEmpty());
    EXPECT_EQ(included.parentCommitIDs(), QStringList({a, b}));
}

TEST(CompositionAttachmentPlan, StoredFormRoundTripsAndRequiresEveryKey)
{
    CompositionAttachmentPlan plan = Readings().build();
    plan.otherAuthorsCommits = {Commit("w", {"m"})};
    const QJsonObject json = plan.toJson();
    EXPECT_EQ(json.keys(), QStringList({"affected", "affectedWorkspaces", "alreadyIncluded", "bookmarkName", "composition",
                                        "operationID", "repositoryID", "retainedParents", "target", "workspaceRoot"}));
    EXPECT_EQ(CompositionAttachmentPlan::fromJson(json), plan);
    for (const QString& key : json.keys()) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_THROW(CompositionAttachmentPlan::fromJson(missing), JsonDecodeFailure) << key.toStdString();
    }
    QJsonObject extra = json;
    extra.insert("later", 1);
    EXPECT_EQ(CompositionAttachmentPlan::fromJson(extra), plan);

    CompositionAttachmentPlan later = plan;
    later.operationID = "op2";
    EXPECT_NE(later, plan);
}
