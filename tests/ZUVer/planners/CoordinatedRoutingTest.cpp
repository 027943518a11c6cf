// The coordinated routing against the real jj: an insertion and an append, each repairing the
// composition that consumed the moved work, step by step with their records; an outside operation
// between two steps, then the inspection of the stopped run and its recovery to completion.
#include "PlannerTestSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/planners/CoordinatedRoutingExecution.h"
#include "ZUVer/planners/CoordinatedRoutingInspection.h"
#include "ZUVer/planners/CoordinatedRoutingRecovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString routingFolder = "Kelvo-coordinated-routing-receipts";
const QString recoveryFolder = "Kelvo-coordinated-recovery-receipts";

// base (main, pushed); f1 - f2 (feat) on base; y on base with the work s1 - s2 on it; x on base;
// the working copy is the composition m = merge(x, s2). Routing s1 - s2 into feat takes them out
// of m, so m must be repaired with the feature edge to keep them.
struct CoordinatedRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    JJClient client{repo.root()};

    CoordinatedRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("f1", {{"f1.txt", "1\n"}});
        repo.commit("f2", {{"f2.txt", "2\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"});
        repo.commit("y", {{"y.txt", "y\n"}});
        repo.commit("s1", {{"s1.txt", "1\n"}});
        repo.commit("s2", {{"s2.txt", "2\n"}});
        repo.newChange({"main"});
        repo.commit("x", {{"x.txt", "x\n"}});
        repo.newChange({revision("x"), revision("s2")}, "m");
    }
    static QString revision(const QString& description)
    {
        return "description(exact:" + Revset::quoteLiteral(description + "\n") + ")";
    }
    QString change(const QString& description) const { return repo.changeId(revision(description)); }
    QString commitID(const QString& description) const { return repo.commitId(revision(description)); }
    CoordinatedFeatureRoutingPlan plan(bool appending) const
    {
        return planCoordinatedFeatureRouting(client, {change("s2"), change("s1")},
                                             appending ? std::nullopt : std::optional<QString>(change("f1")), "feat",
                                             {change("m"), change("m")});
    }
};

QString stepsOf(const std::optional<QList<OperationStep>>& steps)
{
    if (!steps)
        return "absent";
    QStringList lines;
    for (const OperationStep& step : *steps)
        lines << step.name + (step.completed ? " done" : " started") + (step.afterOperationID ? " after" : "");
    return lines.join(", ");
}

QString visible(const QString& id)
{
    return "commit_id(" + id + ") & ::visible_heads()";
}

} // namespace

TEST(CoordinatedRouting, InsertsRepairsTheCompositionAndInspectsComplete)
{
    CoordinatedRepo f;
    const QString m = f.change("m");
    const CoordinatedFeatureRoutingPlan plan = f.plan(false);
    EXPECT_FALSE(plan.appending);
    ASSERT_EQ(plan.repairs.size(), 1u);
    EXPECT_EQ(plan.repairs[0].composition.changeID, m);
    EXPECT_EQ(plan.repairs[0].routedParentIDs, QStringList({f.commitID("x"), f.commitID("y")}));
    EXPECT_EQ(plan.repairs[0].finalParentIDs, QStringList({f.commitID("x"), f.commitID("y"), f.commitID("f2")}));

    // Every record is stored but the final one, whose store fails.
    std::vector<QString> saves;
    const auto journal = journalRecordStore<CoordinatedFeatureRoutingPlan>(f.client);
    RunRecorder runs;
    const OperationRecord<CoordinatedFeatureRoutingPlan> record = executeCoordinatedFeatureRouting(
        f.client, plan,
        [&](const OperationRecord<CoordinatedFeatureRoutingPlan>& r) {
            saves.push_back((r.receipt ? "final: " : "saved: ") + stepsOf(r.steps));
            if (r.receipt)
                throw std::runtime_error("disk full");
            journal(r);
        },
        {});
    // The composition takes the feature tip while it still holds the selected work; the route step
    // comes last.
    const QString repair = "Repair composition " + m;
    EXPECT_EQ(saves, std::vector<QString>({"saved: absent", "saved: " + repair + " started",
                                           "saved: " + repair + " done after",
                                           "saved: " + repair + " done after, Route selected work started",
                                           "saved: " + repair + " done after, Route selected work done after",
                                           "final: " + repair + " done after, Route selected work done after"}));
    ASSERT_TRUE(record.receipt);
    EXPECT_FALSE(record.receipt->commandError) << record.receipt->commandError->toStdString();
    EXPECT_EQ(record.receipt->verificationWarnings,
              QStringList({"Could not save final coordinated receipt: disk full. Inspect before any further action."}));
    EXPECT_EQ(record.receipt->afterOperationID, record.steps->last().afterOperationID);
    const auto stored = OperationJournal<CoordinatedFeatureRoutingPlan>(f.repo.root()).load();
    ASSERT_EQ(stored.records.size(), 1);
    EXPECT_FALSE(stored.records[0].receipt);
    EXPECT_EQ(stored.records[0].steps, record.steps);
    EXPECT_EQ(runs.run("coordinated/Route selected work").args,
              QStringList({"rebase", "-r",
                           "(commit_id(" + plan.selected[0].commitID + ") | commit_id(" + plan.selected[1].commitID
                               + ")) & ::visible_heads()",
                           "--insert-after", visible(plan.destination.commitID)}));
    // The repair adds the feature tip to the parents the composition has before anything moved.
    EXPECT_EQ(runs.run("coordinated/" + repair).args,
              QStringList({"rebase", "-s", visible(plan.repairs[0].composition.commitID), "-d", visible(f.commitID("x")),
                           "-d", visible(plan.selected[1].commitID), "-d", visible(plan.featureTip.commitID)}));
    EXPECT_NE(plan.featureTip.commitID, f.commitID("f2"));
    EXPECT_EQ(sortedGraph(f.repo, "mutable()"),
              QStringList({"f1 <- base []", "f2 <- s2 [feat]", "m <- x,y,f2 []", "s1 <- f1 []", "s2 <- s1 []",
                           "x <- base []", "y <- base []"}));
    EXPECT_EQ(f.repo.changeId("@"), m);

    const CoordinatedRoutingInspection inspection = inspectCoordinatedRouting(f.client, record);
    EXPECT_EQ(inspection.matchingStages, QStringList({"Routed; 1 of 1 attachment repairs"}));
    EXPECT_EQ(inspection.bookmarkState, "Follows the uniquely visible feature tip change");
    EXPECT_TRUE(inspection.warnings.isEmpty()) << inspection.warnings.join("; ").toStdString();
    EXPECT_FALSE(inspection.changedSinceCheckpoint());
    ASSERT_EQ(inspection.repairs.size(), 1u);
    EXPECT_TRUE(inspection.repairs[0].matchesRepairedParents);
    EXPECT_EQ(errorText([&] { planCoordinatedRoutingRecovery(f.client, record); }),
              "No remaining repairs or bookmark advancement; this action is already complete.");
}

// An insertion stops between its repair and its route step, an append (whose route step repairs
// too) between that step and the bookmark advance: what remains is inspected and recovered.
TEST(CoordinatedRouting, AnOutsideOperationBetweenStepsIsInspectedAndRecoveredToCompletion)
{
    struct Case {
        bool appending;
        QString doneStep;
        QString stage;
        QString bookmarkState;
        QString stoppedGraph; // the composition where the run stopped
        QString recoverySteps;
        QString tip; // where feat ends
        QString finalBookmarkState;
    };
    const Case cases[] = {
        {false, "Repair composition %1", "Not routed; 1 of 1 attachment repairs", "At the original feature revision",
         "m <- x,s2,f2 []", "Recover routing of selected work done after", "f2",
         "Follows the uniquely visible feature tip change"},
        {true, "Route selected work and repair compositions", "Routed; 1 of 1 attachment repairs",
         "At the original feature revision", "m <- x,y,s2 []", "Recover feature bookmark done after", "s2",
         "At the uniquely visible routed tip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doneStep.toStdString());
        CoordinatedRepo f;
        const QString m = f.change("m");
        const CoordinatedFeatureRoutingPlan plan = f.plan(c.appending);
        ASSERT_EQ(plan.repairs.size(), 1u);
        const QStringList finalParents{f.commitID("x"), f.commitID("y"), c.appending ? f.commitID("s2") : f.commitID("f2")};
        EXPECT_EQ(plan.repairs[0].finalParentIDs, finalParents);

        // Someone else's jj operation lands between the first step and the next.
        const OperationRecord<CoordinatedFeatureRoutingPlan> record = executeCoordinatedFeatureRouting(
            f.client, plan, journalRecordStore<CoordinatedFeatureRoutingPlan>(f.client),
            [&] { f.repo.jj({"bookmark", "create", "elsewhere", "-r", "main"}); });
        ASSERT_TRUE(record.receipt);
        EXPECT_EQ(record.receipt->commandError, "Repository or working files changed between steps. Inspect the partial "
                                                "action; no continuation was attempted.");
        EXPECT_EQ(record.receipt->verificationWarnings,
                  QStringList({"Repository differs from the last completed checkpoint. Inspect intervening operations."}));
        EXPECT_EQ(stepsOf(record.steps), c.doneStep.arg(m) + " done after");
        EXPECT_EQ(record.steps->first().beforeOperationID, plan.operationID);
        EXPECT_EQ(bookmarkTargets(f.repo), QStringList({"elsewhere -> base", "feat -> f2", "main -> base"}));
        EXPECT_EQ(graph(f.repo, "@"), QStringList({c.stoppedGraph}));

        // The stored record reads back and is inspected at the stage the run stopped in.
        const auto loaded = OperationJournal<CoordinatedFeatureRoutingPlan>(f.repo.root()).load();
        ASSERT_EQ(loaded.records.size(), 1);
        EXPECT_EQ(loaded.records[0], record);
        const CoordinatedRoutingInspection inspection = inspectCoordinatedRouting(f.client, loaded.records[0]);
        EXPECT_EQ(inspection.matchingStages, QStringList({c.stage}));
        EXPECT_EQ(inspection.bookmarkState, c.bookmarkState);
        EXPECT_TRUE(inspection.warnings.isEmpty()) << inspection.warnings.join("; ").toStdString();
        // The receipt's after-operation already knows the outside operation.
        EXPECT_EQ(inspection.latestRecordedOperationID, record.receipt->afterOperationID);
        EXPECT_FALSE(inspection.changedSinceCheckpoint());
        EXPECT_EQ(inspection.repairs, std::vector<CoordinatedRoutingInspection::RepairState>(
                                          {{m, false, c.appending, !c.appending}}));

        const CoordinatedRoutingRecoveryPlan recovery = planCoordinatedRoutingRecovery(f.client, record);
        EXPECT_EQ(recovery.advanceBookmark, c.appending);
        EXPECT_EQ(recovery.routeSelectedWork, !c.appending);
        EXPECT_FALSE(recovery.changedSinceReceipt());
        EXPECT_TRUE(recovery.remainingRepairs.empty());
        EXPECT_EQ(recovery.addedFeatureAncestry.size(), c.appending ? 2u : 0u);
        EXPECT_EQ(CoordinatedRoutingRecoveryPlan::fromJson(recovery.toJson()), recovery);

        RunRecorder runs;
        const OperationRecord<CoordinatedRoutingRecoveryPlan> recovered = executeCoordinatedRoutingRecovery(f.client, recovery, record);
        ASSERT_TRUE(recovered.receipt);
        EXPECT_TRUE(recovered.receipt->succeeded()) << recovered.receipt->commandError.value_or("").toStdString()
                                                    << recovered.receipt->verificationWarnings.join("; ").toStdString();
        EXPECT_EQ(stepsOf(recovered.steps), c.recoverySteps.arg(m));
        EXPECT_EQ(recovered.steps->first().beforeOperationID, recovery.operationID);
        if (c.appending) {
            EXPECT_EQ(runs.run("coordinatedRecovery/Recover feature bookmark").args,
                      QStringList({"bookmark", "move", "--to", visible(f.commitID("s2")), "--", "exact:\"feat\""}));
        } else {
            EXPECT_EQ(runs.run("coordinatedRecovery/Recover routing of selected work").args,
                      QStringList({"rebase", "-r",
                                   "(commit_id(" + plan.selected[0].commitID + ") | commit_id(" + plan.selected[1].commitID
                                       + ")) & ::visible_heads()",
                                   "--insert-after", visible(plan.destination.commitID)}));
        }
        EXPECT_EQ(graph(f.repo, "@"), QStringList({c.appending ? "m <- x,y,s2 []" : "m <- x,y,f2 []"}));
        EXPECT_EQ(f.repo.changeId("@"), m);
        EXPECT_EQ(bookmarkTargets(f.repo), QStringList({"elsewhere -> base", "feat -> " + c.tip, "main -> base"}));
        EXPECT_EQ(journalFiles(f.repo, recoveryFolder).size(), 1);

        const CoordinatedRoutingInspection after = inspectCoordinatedRouting(f.client, record);
        EXPECT_EQ(after.matchingStages, QStringList({"Routed; 1 of 1 attachment repairs"}));
        EXPECT_EQ(after.bookmarkState, c.finalBookmarkState);
        EXPECT_EQ(errorText([&] { planCoordinatedRoutingRecovery(f.client, record); }),
                  "No remaining repairs or bookmark advancement; this action is already complete.");
        // The approved recovery cannot run twice.
        EXPECT_EQ(errorText([&] { executeCoordinatedRoutingRecovery(f.client, recovery, record); }),
                  "Recovery preview expired. Inspect and preview again; no recovery step was attempted.");

        // Damaged records are refused before any reading, never trusted.
        OperationRecord<CoordinatedFeatureRoutingPlan> damaged = record;
        damaged.plan.affected.push_back(damaged.plan.affected.front());
        EXPECT_EQ(errorText([&] { inspectCoordinatedRouting(f.client, damaged); }),
                  "Receipt contains invalid or duplicate identities.");
        damaged = record;
        damaged.plan.affected.back().changeID = "kkkk\") | all() | change_id(\"";
        EXPECT_EQ(errorText([&] { inspectCoordinatedRouting(f.client, damaged); }),
                  "Receipt contains invalid or duplicate identities.");
        damaged = record;
        damaged.schemaVersion = 2;
        EXPECT_EQ(errorText([&] { inspectCoordinatedRouting(f.client, damaged); }),
                  "Receipt is unsupported or belongs to another repository.");
    }
}

// A change above the composition was conflicted before the run (a bookmark on it included): an
// append with repair neither stops at that conflict nor reports it as its own, and completes.
TEST(CoordinatedRouting, AnAppendCompletesPastAChangeConflictedBeforeIt)
{
    CoordinatedRepo f;
    f.repo.newChange({CoordinatedRepo::revision("m")});
    f.repo.commit("za", {{"z.txt", "a\n"}});
    f.repo.newChange({CoordinatedRepo::revision("m")});
    f.repo.commit("zb", {{"z.txt", "b\n"}});
    f.repo.jj({"rebase", "-r", CoordinatedRepo::revision("zb"), "-d", CoordinatedRepo::revision("za")});
    f.repo.createBookmark("clash", CoordinatedRepo::revision("zb"));
    const QString clash = f.change("zb");
    ASSERT_EQ(f.repo.log("conflicts() & " + CoordinatedRepo::revision("zb"), "change_id"), QStringList{clash});

    const CoordinatedFeatureRoutingPlan plan = f.plan(true);
    ASSERT_TRUE(std::any_of(plan.affected.begin(), plan.affected.end(),
                            [&](const JJCommit& c) { return c.changeID == clash && c.conflict; }));
    RunRecorder runs;
    const OperationRecord<CoordinatedFeatureRoutingPlan> record = executeCoordinatedFeatureRouting(f.client, plan);
    ASSERT_TRUE(record.receipt);
    EXPECT_FALSE(record.receipt->commandError) << record.receipt->commandError->toStdString();
    EXPECT_TRUE(record.receipt->succeeded()) << record.receipt->verificationWarnings.join("; ").toStdString();
    EXPECT_TRUE(record.receipt->conflictedChangeIDs.isEmpty()) << record.receipt->conflictedChangeIDs.join(", ").toStdString();
    // The route step puts the moved chain under the composition in the same rewrite.
    EXPECT_EQ(stepsOf(record.steps),
              "Route selected work and repair compositions done after, Advance feature bookmark done after");
    EXPECT_EQ(runs.run("coordinated/Route selected work and repair compositions").args,
              QStringList({"rebase", "-r",
                           "(commit_id(" + plan.selected[0].commitID + ") | commit_id(" + plan.selected[1].commitID
                               + ")) & ::visible_heads()",
                           "--insert-after", visible(plan.destination.commitID), "--insert-before",
                           visible(plan.repairs[0].composition.commitID)}));
    EXPECT_EQ(f.repo.changeId("feat"), f.change("s2"));
    EXPECT_EQ(graph(f.repo, CoordinatedRepo::revision("m")), QStringList({"m <- x,y,s2 []"}));
    EXPECT_EQ(f.repo.log("conflicts() & " + CoordinatedRepo::revision("zb"), "change_id"), QStringList{clash});
}

namespace {

struct ForecastCase {
    const char* name;
    bool appending;
    QString typedFile; // what the user types into the composition
    bool inputClashes; // x, the composition's other input, adds the feature's f1.txt its own way
    QStringList typed;
    QStringList held;
    friend void PrintTo(const ForecastCase& c, std::ostream* out) { *out << c.name; }
};

// An insertion forecasts from the same final parents; the window shows its clean run, so it has
// no case of typing elsewhere. Each case is an entry of its own: they run side by side.
const ForecastCase forecastCases[] = {
    {"AppendTypedElsewhere", true, "m.txt", false, {}, {}},
    {"AppendTypedToTheFeaturesFile", true, "f1.txt", false, {"f1.txt"}, {}},
    {"AppendWithAnotherInputChangingTheFeaturesFile", true, "m.txt", true, {}, {"f1.txt"}},
    {"InsertionTypedToTheFeaturesFile", false, "f1.txt", false, {"f1.txt"}, {}},
    {"InsertionWithAnotherInputChangingTheFeaturesFile", false, "m.txt", true, {}, {"f1.txt"}},
};

} // namespace

// The forecast of an append or an insertion names the files where the run may conflict before it
// runs, and the run bears it out: the composition's typed change to a file the feature brings,
// another input of the composition that changes such a file too, or neither (typed changes
// elsewhere stay on disk).
class CoordinatedRoutingForecast : public testing::TestWithParam<ForecastCase> {};

TEST_P(CoordinatedRoutingForecast, AForecastNamesWhereTheRunMayConflict)
{
    const ForecastCase& c = GetParam();
    CoordinatedRepo f;
    if (c.inputClashes) {
        f.repo.jj({"edit", CoordinatedRepo::revision("x")});
        f.repo.writeFile("f1.txt", "x\n");
        f.repo.jj({"edit", CoordinatedRepo::revision("m")});
    }
    f.repo.writeFile(c.typedFile, "typed\n");
    const CoordinatedFeatureRoutingPlan plan = f.plan(c.appending);
    ASSERT_TRUE(plan.forecast);
    ASSERT_EQ(plan.forecast->workingCopies.size(), 1u);
    const RoutingForecast::WorkingCopy& copy = plan.forecast->workingCopies[0];
    EXPECT_EQ(copy.workspace, "default");
    EXPECT_EQ(copy.writtenPaths, QStringList({"f1.txt", "f2.txt"}));
    EXPECT_EQ(copy.typedPaths, c.typed);
    EXPECT_EQ(copy.heldPaths, c.held);
    EXPECT_TRUE(plan.forecast->movedWorkMeets.isEmpty());
    EXPECT_TRUE(plan.forecast->meetings.empty());
    const bool clean = c.typed.isEmpty() && c.held.isEmpty();
    EXPECT_EQ(plan.forecast->conflictFree(), clean);

    const OperationRecord<CoordinatedFeatureRoutingPlan> record = executeCoordinatedFeatureRouting(f.client, plan);
    ASSERT_TRUE(record.receipt);
    EXPECT_EQ(record.receipt->succeeded(), clean) << record.receipt->commandError.value_or("").toStdString();
    EXPECT_EQ(record.receipt->conflictedChangeIDs, clean ? QStringList() : QStringList({f.change("m")}));
    // The receipt names the working copy the run left conflicted, with the files that hold conflicts.
    const QList<ConflictedWorkingCopy> conflicted = {{"default", c.typed + c.held}};
    EXPECT_EQ(record.receipt->conflictedWorkingCopies, clean ? QList<ConflictedWorkingCopy>() : conflicted);
    if (clean) {
        EXPECT_EQ(f.repo.readFile("m.txt"), "typed\n");
    }
}

INSTANTIATE_TEST_SUITE_P(EachCase, CoordinatedRoutingForecast, testing::ValuesIn(forecastCases),
                         [](const testing::TestParamInfo<ForecastCase>& info) { return std::string(info.param.name); });
