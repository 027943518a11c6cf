// The coordinated routing plan, the inspection of its record and the recovery's checks, from
// values made by hand.
#include "ZUVer/planners/CoordinatedFeatureRoutingPlan.h"
#include "ZUVer/planners/CoordinatedRoutingInspection.h"
#include "ZUVer/planners/CoordinatedRoutingRecovery.h"

#include "ZUVer/model/CommitFixture.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/records/JJError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;
using namespace kelvo::test;

namespace {

QString refusalOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const JJError& e) {
        return e.message();
    }
    return "no refusal";
}

// The append example: the tip t (feat); the work s1 - s2 on y; the composition m = [x, s2] is the
// working copy. Routed, m keeps [x, y]; repaired, it gains the top of the chain, s2.
FeatureInsertionPlan appendTopology()
{
    FeatureInsertionPlan t;
    t.repositoryID = "/r/.jj/repo";
    t.workspaceRoot = "/r";
    t.operationID = "op1";
    t.bookmarkName = "feat";
    t.destination = t.featureTip = Commit("t", {"t0"}).bookmark("feat");
    t.selected = {Commit("s1", {"y"}), Commit("s2", {"s1"})};
    t.affected = {Commit("m", {"x", "s2"}), Commit("s2", {"s1"}), Commit("s1", {"y"})};
    t.affectedWorkspaces = {{"default", "/r", "m", "km"}};
    t.expectedParents = {{"s1", {"t"}}, {"s2", {"s1"}}, {"m", {"x", "y", "s2"}}};
    return t;
}

OperationRecord<CoordinatedFeatureRoutingPlan> appendRecord()
{
    auto record = OperationRecord<CoordinatedFeatureRoutingPlan>::pending(
        CoordinatedFeatureRoutingPlan::fromTopology(appendTopology(), true, {"km"}));
    record.steps = QList<OperationStep>{{"Route selected work", "op1", "op2", true}};
    return record;
}

// The repository after the route step alone: rewritten commits carry a prime.
struct Routed {
    OperationRecord<CoordinatedFeatureRoutingPlan> record = appendRecord();
    std::vector<JJCommit> current{Commit("m'", {"x", "y"}).change("km"), Commit("s2'", {"s1'"}).change("ks2"),
                                  Commit("s1'", {"t"}).change("ks1")};
    JJCommit bookmark = Commit("t", {"t0"}).bookmark("feat");
    std::vector<JJWorkspace> workspaces{{"default", "/r", "m'", "km"}};
    std::vector<JJCommit> ancestry{Commit("s2'", {"s1'"}).change("ks2"), Commit("s1'", {"t"}).change("ks1")};
    std::vector<JJCommit> descendants = current;

    CoordinatedRoutingInspection inspect() const
    {
        std::vector<JJCommit> visible = current;
        visible.push_back(Commit("t", {"t0"}).bookmark("feat"));
        return CoordinatedRoutingInspection::build(record, "op3", visible, {Commit("t", {"t0"})}, {bookmark}, workspaces,
                                                   {Commit("t", {"t0"}), Commit("x"), Commit("y")});
    }
};

} // namespace

TEST(CoordinatedRoutingPlan, RepairsTakeTheFeatureEdgeLastAndRefuseWhatIsNotExplicit)
{
    const CoordinatedFeatureRoutingPlan appended = CoordinatedFeatureRoutingPlan::fromTopology(appendTopology(), true, {"km", "km"});
    ASSERT_EQ(appended.repairs.size(), 1u);
    EXPECT_EQ(appended.repairs[0].composition.commitID, "m");
    EXPECT_EQ(appended.repairs[0].routedParentIDs, QStringList({"x", "y"}));
    EXPECT_EQ(appended.repairs[0].finalParentIDs, QStringList({"x", "y", "s2"}));

    // Inserting: the edge is the feature tip; two repairs come out by commit ID.
    FeatureInsertionPlan insertion = appendTopology();
    insertion.affected.push_back(Commit("c", {"x", "s2"}));
    insertion.expectedParents = {{"s1", {"t"}}, {"s2", {"s1"}}, {"m", {"x", "y", "t"}}, {"c", {"x", "y", "t"}}};
    const CoordinatedFeatureRoutingPlan inserted = CoordinatedFeatureRoutingPlan::fromTopology(insertion, false, {"km", "kc"});
    ASSERT_EQ(inserted.repairs.size(), 2u);
    EXPECT_EQ(inserted.repairs[0].composition.commitID, "c");
    EXPECT_EQ(inserted.repairs[1].composition.commitID, "m");
    EXPECT_EQ(inserted.repairs[1].finalParentIDs.last(), "t");

    const QString notExplicit = "Choose explicit repair compositions for coordinated routing.";
    const QString noEdge = "Coordinated repair is missing its explicit feature edge.";
    const std::vector<std::tuple<QString, bool, QStringList, std::function<void(FeatureInsertionPlan&)>>> cases{
        {notExplicit, true, {}, [](FeatureInsertionPlan&) {}},
        {notExplicit, true, {"km", "kq"}, [](FeatureInsertionPlan&) {}},
        {noEdge, true, {"km"}, [](FeatureInsertionPlan& t) { t.expectedParents["m"] = {"s2"}; }},
        {noEdge, true, {"km"}, [](FeatureInsertionPlan& t) { t.expectedParents.erase("m"); }},
        {noEdge, false, {"km"}, [](FeatureInsertionPlan&) {}},
        {noEdge, true, {"km"}, [](FeatureInsertionPlan& t) { t.selected.clear(); }},
    };
    for (const auto& [expected, appending, repairs, change] : cases) {
        FeatureInsertionPlan topology = appendTopology();
        change(topology);
        EXPECT_EQ(refusalOf([&] { CoordinatedFeatureRoutingPlan::fromTopology(topology, appending, repairs); }), expected)
            << repairs.join(",").toStdString();
    }
}

TEST(CoordinatedRoutingPlan, StoredFormsRoundTripAndRequireEveryKey)
{
    const CoordinatedFeatureRoutingPlan plan = appendRecord().plan;
    const QJsonObject json = plan.toJson();
    EXPECT_EQ(json.size(), 12);
    EXPECT_EQ(CoordinatedFeatureRoutingPlan::fromJson(json), plan);
    const Routed r;
    const CoordinatedRoutingRecoveryPlan recovery = CoordinatedRoutingRecoveryPlan::build(
        r.record, r.inspect(), "/r", r.current, r.bookmark, r.workspaces, r.descendants, r.ancestry);
    const QJsonObject recoveryJson = recovery.toJson();
    EXPECT_EQ(recoveryJson.size(), 14);
    EXPECT_EQ(CoordinatedRoutingRecoveryPlan::fromJson(recoveryJson), recovery);
    // A recovery saved before an insertion could stop ahead of its route step has no such step.
    QJsonObject older = recoveryJson;
    older.remove("routeSelectedWork");
    EXPECT_EQ(CoordinatedRoutingRecoveryPlan::fromJson(older), recovery);
    older.insert("routeSelectedWork", "yes");
    EXPECT_THROW(CoordinatedRoutingRecoveryPlan::fromJson(older), JsonDecodeFailure);
    older.remove("routeSelectedWork");

    for (const auto& [object, decode] :
         std::vector<std::pair<QJsonObject, std::function<void(const QJsonObject&)>>>{
             {json, [](const QJsonObject& o) { CoordinatedFeatureRoutingPlan::fromJson(o); }},
             {older, [](const QJsonObject& o) { CoordinatedRoutingRecoveryPlan::fromJson(o); }}}) {
        for (const QString& key : object.keys()) {
            QJsonObject missing = object;
            missing.remove(key);
            EXPECT_THROW(decode(missing), JsonDecodeFailure) << key.toStdString();
        }
    }
    QJsonObject repairWithoutKey = json;
    QJsonObject repair = json["repairs"].toArray().at(0).toObject();
    repair.remove("routedParentIDs");
    repairWithoutKey["repairs"] = QJsonArray{repair};
    EXPECT_THROW(CoordinatedFeatureRoutingPlan::fromJson(repairWithoutKey), JsonDecodeFailure);
}

TEST(CoordinatedRoutingInspection, MatchesRecordedStagesAndSurvivesDamagedRecords)
{
    Routed r;
    CoordinatedRoutingInspection inspection = r.inspect();
    EXPECT_EQ(inspection.matchingStages, QStringList({"Routed; no attachment repairs"}));
    EXPECT_EQ(inspection.bookmarkState, "At the original feature revision");
    EXPECT_TRUE(inspection.warnings.isEmpty()) << inspection.warnings.join("; ").toStdString();
    EXPECT_EQ(inspection.latestRecordedOperationID, "op2");
    EXPECT_TRUE(inspection.changedSinceCheckpoint());
    EXPECT_EQ(inspection.repairs, std::vector<CoordinatedRoutingInspection::RepairState>({{"km", true, false}}));

    // Repaired and advanced: the last stage, the routed tip.
    r.current[0] = Commit("m''", {"x", "y", "s2'"}).change("km");
    r.workspaces = {{"default", "/r", "m''", "km"}};
    r.bookmark = Commit("s2'", {"s1'"}).change("ks2").bookmark("feat");
    inspection = r.inspect();
    EXPECT_EQ(inspection.matchingStages, QStringList({"Routed; 1 of 1 attachment repairs"}));
    EXPECT_EQ(inspection.bookmarkState, "At the uniquely visible routed tip");

    // A divergent affected change: its warning, no stage, the working copy flagged.
    Routed divergent;
    divergent.current.push_back(Commit("m2", {"x", "y"}).change("km"));
    inspection = divergent.inspect();
    EXPECT_EQ(inspection.matchingStages, QStringList());
    EXPECT_EQ(inspection.warnings,
              QStringList({"Missing or divergent change km", "Current topology matches no complete recorded stage. Inspect all "
                           "affected changes.",
                           "Working-copy identity or revision changed in default"}));

    // Damaged records build without failing: steps out of order, a repair outside the affected
    // commits, one commit under two changes.
    Routed damaged;
    damaged.record.steps = QList<OperationStep>{{"Route selected work", "op1", "op2", true}, {"Repair", "op0", std::nullopt, false},
                                                {"Route selected work", "op9", "op1", true}};
    damaged.record.plan.repairs.push_back({Commit("q", {"x"}), {}, {}});
    damaged.record.plan.affected.push_back(Commit("m", {"x"}).change("kz"));
    inspection = damaged.inspect();
    EXPECT_EQ(inspection.latestRecordedOperationID, "op1");
    EXPECT_EQ(inspection.repairs.size(), 2u);
    EXPECT_TRUE(inspection.matchingStages.isEmpty());
}

TEST(CoordinatedRoutingRecoveryPlan, PlansWhatRemainsAndRefusesInOrder)
{
    {
        const Routed r;
        const CoordinatedRoutingRecoveryPlan plan = CoordinatedRoutingRecoveryPlan::build(
            r.record, r.inspect(), "/r", r.current, r.bookmark, r.workspaces, r.descendants, r.ancestry);
        EXPECT_TRUE(plan.advanceBookmark);
        EXPECT_EQ(plan.target.commitID, "s2'");
        ASSERT_EQ(plan.remainingRepairs.size(), 1u);
        EXPECT_EQ(plan.remainingRepairs[0].composition.commitID, "m'");
        EXPECT_EQ(plan.remainingRepairs[0].expectedParentIDs, QStringList({"x", "y"}));
        EXPECT_EQ(plan.remainingRepairs[0].finalParentIDs, QStringList({"x", "y", "s2'"}));
        QStringList current;
        for (const JJCommit& c : plan.currentCommits)
            current << c.changeID;
        EXPECT_EQ(current, QStringList({"km", "ks1", "ks2"}));
        EXPECT_EQ(plan.operationID, "op3");
        EXPECT_EQ(plan.lastRecordedOperationID, "op2");
    }

    const QString stage = "Recovery requires one verified routed stage with no conflicts or inspection warnings. Original "
                          "or ambiguous topology is not recoverable here.";
    const QString ancestry = "Bookmark advancement includes unexpected ancestry, or the bookmark advanced before repairs "
                             "finished.";
    const auto repaired = [](Routed& r) {
        r.current[0] = Commit("m''", {"x", "y", "s2'"}).change("km");
        r.descendants = r.current;
    };
    using Mutation = std::function<void(Routed&, CoordinatedRoutingInspection&)>;
    const std::vector<std::pair<QString, Mutation>> cases{
        {stage, [](Routed&, CoordinatedRoutingInspection& i) { i.warnings << "w"; }},
        {stage, [](Routed&, CoordinatedRoutingInspection& i) { i.conflictedChangeIDs << "km"; }},
        {stage, [](Routed&, CoordinatedRoutingInspection& i) { i.matchingStages << "Routed; 1 of 1 attachment repairs"; }},
        {stage, [](Routed&, CoordinatedRoutingInspection& i) { i.matchingStages = {"Original topology"}; }},
        {stage, [](Routed&, CoordinatedRoutingInspection& i) { i.matchingStages.clear(); }},
        {stage, [](Routed&, CoordinatedRoutingInspection& i) { i.recordID = QUuid::createUuid(); }},
        {"An affected change is missing or divergent.",
         [](Routed& r, CoordinatedRoutingInspection&) { r.current.push_back(Commit("m2", {"x", "y"}).change("km")); }},
        {"Affected history gained consumers since routing. Review the expanded scope manually; recovery will not rewrite "
         "unreviewed descendants.",
         [](Routed& r, CoordinatedRoutingInspection&) { r.descendants.push_back(Commit("z", {"m'"})); }},
        {"The routed feature target is unavailable.",
         [](Routed& r, CoordinatedRoutingInspection&) { r.record.plan.selected.clear(); }},
        {"Receipt contains inconsistent repair identities.",
         [](Routed& r, CoordinatedRoutingInspection&) {
             r.record.plan.repairs[0].finalParentIDs = {"x", "y", "t"};
             r.record.plan.expectedParents["m"] = {"x", "y", "t"};
         }},
        {"Receipt contains inconsistent repair identities.",
         [](Routed& r, CoordinatedRoutingInspection&) { r.record.plan.repairs[0].composition = Commit("q", {"x"}); }},
        {"A remaining repair would replace unexpected edges. Inspect before planning recovery.",
         [](Routed& r, CoordinatedRoutingInspection&) {
             r.current[0] = Commit("m'", {"x", "y", "z"}).change("km");
             r.descendants = r.current;
         }},
        {"Feature bookmark moved to an unexpected revision.",
         [](Routed& r, CoordinatedRoutingInspection&) { r.bookmark = Commit("s1'", {"t"}).change("ks1"); }},
        {ancestry, [](Routed& r, CoordinatedRoutingInspection&) { r.bookmark = Commit("s2'", {"s1'"}).change("ks2"); }},
        {ancestry, [](Routed& r, CoordinatedRoutingInspection&) { r.ancestry[0] = Commit("s2'", {"s1'"}).change("ks2").conflict(); }},
        {ancestry,
         [&](Routed& r, CoordinatedRoutingInspection&) {
             repaired(r);
             r.ancestry.pop_back();
         }},
        {"Recovery would involve protected affected history. No rewrite was planned.",
         [](Routed& r, CoordinatedRoutingInspection&) {
             r.current[1] = Commit("s2'", {"s1'"}).change("ks2").immutable();
             r.descendants = r.current;
         }},
        {"No remaining repairs or bookmark advancement; this action is already complete.",
         [&](Routed& r, CoordinatedRoutingInspection&) {
             repaired(r);
             r.bookmark = Commit("s2'", {"s1'"}).change("ks2");
         }},
        // A bookmark-only recovery is planned even over protected history.
        {"no refusal",
         [&](Routed& r, CoordinatedRoutingInspection&) {
             repaired(r);
             r.current[1] = Commit("s2'", {"s1'"}).change("ks2").immutable();
             r.descendants = r.current;
         }},
        {"Insertion bookmark no longer follows its feature tip.",
         [](Routed& r, CoordinatedRoutingInspection&) {
             r.record.plan.appending = false;
             r.record.plan.repairs[0].finalParentIDs = {"x", "y", "t"};
             r.record.plan.expectedParents["m"] = {"x", "y", "t"};
             r.current.push_back(Commit("t'", {"s2'"}).change("kt"));
             r.record.plan.affected.push_back(Commit("t", {"t0"}));
             r.descendants = r.current;
         }},
    };
    for (const auto& [expected, mutate] : cases) {
        Routed r;
        CoordinatedRoutingInspection inspection = r.inspect();
        mutate(r, inspection);
        EXPECT_EQ(refusalOf([&] {
                      CoordinatedRoutingRecoveryPlan::build(r.record, inspection, "/r", r.current, r.bookmark, r.workspaces,
                                                            r.descendants, r.ancestry);
                  }),
                  expected)
            << expected.toStdString();
    }
}
