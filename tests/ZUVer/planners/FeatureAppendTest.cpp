// The feature append, its inspection and its bookmark-only recovery against the real jj, on the
// merge example: a composition merge on the feature tip keeps its other parent, the bookmark
// (named with a glob character and a quote) advances last, and a bystander bookmark that the
// name would match as a pattern stays where it is.
#include "PlannerTestSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/planners/FeatureAppendExecution.h"
#include "ZUVer/planners/FeatureAppendInspection.h"
#include "ZUVer/planners/FeatureAppendRecovery.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString feature = "fe*t\"x";
// With the star read as "aa", the feature's name matches this one, so a command that took the name
// as a pattern would show up as a moved bystander.
const QString bystander = "feaat\"x";

// base (main, pushed) - f1 - f2 (the feature); x on base; m = merge(f2, x); w1 - w2 on m; the
// working copy on w2. The bystander sits on f1.
struct AppendRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    // Declared after repo because its initialiser calls repo.root(), and members are built in the
    // order of their declaration.
    JJClient client{repo.root()};

    AppendRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("f1", {{"f1.txt", "1\n"}});
        // The bookmark lands on the commit just described, not on the empty change above it: the
        // later checks find this one on f1 and main on base.
        repo.createBookmark(bystander);
        repo.commit("f2", {{"f2.txt", "2\n"}});
        repo.createBookmark(feature);
        repo.newChange({"main"});
        repo.commit("x", {{"x.txt", "x\n"}});
        // Here "@-" is x, as the last commit left an empty change on top of it. f2 is named first
        // and x second, and that order returns in the planned parents {w2, x}.
        repo.newChange({revision("f2"), "@-"}, "m");
        // Without a new change here the next commit would describe the merge itself as w1 instead
        // of adding w1 above it.
        repo.newChange({"@"});
        repo.commit("w1", {{"w1.txt", "1\n"}});
        repo.commit("w2", {{"w2.txt", "2\n"}});
    }
    static QString revision(const QString& description)
    {
        // jj ends a stored description with a newline, so an exact match has to include it.
        return "description(exact:" + Revset::quoteLiteral(description + "\n") + ")";
    }
    QString change(const QString& description) const { return repo.changeId(revision(description)); }
    // Read from the repository at the time of the call: after the append this gives another ID for
    // w2 than before it, while change() gives the same one.
    QString commitID(const QString& description) const { return repo.commitId(revision(description)); }
    FeatureAppendPlan plan() const { return planFeatureAppend(client, {change("w1"), change("w2")}, feature); }
};

QString stepsOf(const OperationRecord<FeatureAppendPlan>& record)
{
    QStringList steps;
    // A step that has begun reads "started", and one that is finished and has its closing
    // operation reads "done after". A record without steps leaves just the prefix, which turns
    // from saved to final once there is a receipt.
    for (const OperationStep& step : record.steps.value_or(QList<OperationStep>{}))
        steps << step.name + (step.completed ? " done" : " started") + (step.afterOperationID ? " after" : "");
    return (record.receipt ? "final: " : "saved: ") + steps.join(", ");
}

} // namespace

TEST(FeatureAppend, AppendsAdvancesLastAndRecoversAManualBackwardsMove)
{
    AppendRepo f;
    const FeatureAppendPlan plan = f.plan();
    EXPECT_EQ(plan.bookmarkAdvance.name, feature);
    EXPECT_EQ(plan.bookmarkAdvance.targetChangeID, f.change("w2"));
    ASSERT_EQ(plan.attachmentChanges.size(), 1u);
    // Both IDs are read before the run, so w2 is still the commit that is about to be rewritten.
    EXPECT_EQ(plan.attachmentChanges[0].expectedParentIDs, QStringList({f.commitID("w2"), f.commitID("x")}));

    std::vector<OperationRecord<FeatureAppendPlan>> saves;
    const RecordStore<FeatureAppendPlan> journal = journalRecordStore<FeatureAppendPlan>(f.client);
    RunRecorder runs;
    // Keeps a copy of each save beside the journal's file, so that the order of saves can be
    // checked. The empty last argument is the hook that runs between the two steps.
    const OperationRecord<FeatureAppendPlan> record = executeFeatureAppend(f.client, plan, [&](const auto& r) {
        saves.push_back(r);
        journal(r);
    }, {});
    QStringList sequence;
    for (const auto& save : saves)
        sequence << stepsOf(save);
    // The record is saved before the first command, then when a step starts and when it ends, so
    // an interrupted run leaves a trace of the step it was in. The end of the last step and the
    // receipt arrive together in the fifth save.
    EXPECT_EQ(sequence, QStringList({"saved: ", "saved: Move commits and update descendant edges started",
                                     "saved: Move commits and update descendant edges done after",
                                     "saved: Move commits and update descendant edges done after, Advance feature bookmark started",
                                     "final: Move commits and update descendant edges done after, Advance feature bookmark done after"}));
    ASSERT_TRUE(record.receipt);
    EXPECT_FALSE(record.receipt->commandError) << record.receipt->commandError->toStdString();
    EXPECT_TRUE(record.receipt->verificationWarnings.isEmpty()) << record.receipt->verificationWarnings.join("; ").toStdString();
    EXPECT_EQ(record.receipt->afterOperationID, record.steps->last().afterOperationID);
    // commitID("w2") is read after the run, so the bookmark went to the rewritten commit and not
    // to the one in the plan.
    EXPECT_EQ(runs.run("append/bookmark").args,
              QStringList({"bookmark", "move", "--to", "commit_id(" + f.commitID("w2") + ") & ::visible_heads()", "--",
                           "exact:\"fe*t\\\"x\""}));
    // The first row is the undescribed working copy, which was on w2 and now sits on m. w1 has
    // moved from m to f2, and m has w2 where f2 was, with x still second.
    EXPECT_EQ(sortedGraph(f.repo, "mutable()"),
              QStringList({" <- m []", R"(f1 <- base ["feaat\"x"])", "f2 <- f1 []", "m <- w2,x []", "w1 <- f2 []",
                           R"(w2 <- w1 ["fe*t\"x"])", "x <- base []"}));

    FeatureAppendInspection inspection = inspectFeatureAppend(f.client, record);
    EXPECT_EQ(inspection.topology, FeatureAppendInspection::Topology::routed);
    EXPECT_EQ(inspection.bookmark, FeatureAppendInspection::BookmarkState::advanced);
    EXPECT_FALSE(inspection.changedSinceCheckpoint);
    // The topology is right, but the bookmark is no longer on its original target, so there is
    // nothing left to recover.
    EXPECT_EQ(refusalOf<FeatureAppendRecoveryPlan>([&] { return planFeatureAppendRecovery(f.client, record); }),
              "Recovery requires verified routed topology, the original bookmark target, and no conflicts. Inspect the "
              "partial action first.");

    // Someone moves the bookmark back by hand: the moved chain stays, the bookmark does not.
    f.repo.jj({"bookmark", "move", "--allow-backwards", "--to", f.revision("f2"), "exact:" + Revset::quoteLiteral(feature)});
    inspection = inspectFeatureAppend(f.client, record);
    EXPECT_EQ(inspection.topology, FeatureAppendInspection::Topology::routed);
    EXPECT_EQ(inspection.bookmark, FeatureAppendInspection::BookmarkState::original);
    EXPECT_TRUE(inspection.warnings.isEmpty()) << inspection.warnings.join("; ").toStdString();
    // The manual move added an operation after the receipt. That sets this flag without a warning,
    // and the recovery below can still be planned.
    EXPECT_TRUE(inspection.changedSinceCheckpoint);
    EXPECT_TRUE(inspection.guidance().startsWith("The moved chain is present in the planned parent topology"));

    const FeatureAppendRecoveryPlan recovery = planFeatureAppendRecovery(f.client, record);
    EXPECT_TRUE(recovery.changedSinceReceipt());
    // From the old tip f2 to w2 the bookmark gains exactly the two selected commits, w1 and w2.
    ASSERT_EQ(recovery.addedFeatureAncestry.size(), 2u);
    EXPECT_EQ(recovery.target.commitID, f.commitID("w2"));
    const OperationRecord<FeatureAppendRecoveryPlan> recovered = executeFeatureAppendRecovery(f.client, recovery, record);
    ASSERT_TRUE(recovered.receipt);
    EXPECT_TRUE(recovered.receipt->succeeded()) << recovered.receipt->verificationWarnings.join("; ").toStdString()
                                                << recovered.receipt->commandError.value_or("").toStdString();
    EXPECT_EQ(bookmarkTargets(f.repo), QStringList({feature + " -> w2", bystander + " -> f1", "main -> base"}));
    // The recovery writes its receipt to a directory of its own and leaves the append's single
    // record in place.
    EXPECT_EQ(journalFiles(f.repo, "Kelvo-feature-append-receipts").size(), 1);
    EXPECT_EQ(journalFiles(f.repo, "Kelvo-feature-append-recovery-receipts").size(), 1);
    EXPECT_EQ(refusalOf<FeatureAppendRecoveryPlan>([&] { return planFeatureAppendRecovery(f.client, record); }),
              "Recovery requires verified routed topology, the original bookmark target, and no conflicts. Inspect the "
              "partial action first.");
}

TEST(FeatureAppend, AnEditBetweenTheStepsStopsBeforeTheBookmarkMoves)
{
    AppendRepo f;
    const FeatureAppendPlan plan = f.plan();
    const auto journal = journalRecordStore<FeatureAppendPlan>(f.client);
    // The hook writes a file after the move and before the bookmark step, which is enough to make
    // the state differ from the one the move left behind.
    const OperationRecord<FeatureAppendPlan> record =
        executeFeatureAppend(f.client, plan, journal, [&] { f.repo.writeFile("typed.txt", "typed\n"); });
    ASSERT_TRUE(record.receipt);
    EXPECT_EQ(record.receipt->commandError,
              "Repository or working files changed after moving work. Bookmark advancement was not attempted.");
    EXPECT_EQ(record.receipt->verificationWarnings,
              QStringList({"Repository changed after the last recorded step; inspect intervening operations."}));
    // The check comes before the second step is recorded, so the record shows no Advance step at
    // all, not even a started one. The finished move stays recorded and is not rolled back.
    EXPECT_EQ(stepsOf(record), "final: Move commits and update descendant edges done after");
    EXPECT_EQ(bookmarkTargets(f.repo), QStringList({feature + " -> f2", bystander + " -> f1", "main -> base"}));

    // The stored record reads back, and the plain inspection sees the moved chain under the old tip.
    const auto loaded = OperationJournal<FeatureAppendPlan>(f.repo.root()).load();
    ASSERT_EQ(loaded.records.size(), 1);
    EXPECT_EQ(loaded.records[0].plan, plan);
    const FeatureAppendInspection inspection = inspectFeatureAppend(f.client, loaded.records[0]);
    EXPECT_EQ(inspection.topology, FeatureAppendInspection::Topology::routed);
    EXPECT_EQ(inspection.bookmark, FeatureAppendInspection::BookmarkState::original);

    // An approved append whose repository moved on is refused and writes nothing more.
    EXPECT_EQ(refusalOf<OperationRecord<FeatureAppendPlan>>([&] { return executeFeatureAppend(f.client, plan); }),
              "Append preview expired. Generate a fresh preview.");
    // Still one file: the refusal comes before even the pending record is saved.
    EXPECT_EQ(journalFiles(f.repo, "Kelvo-feature-append-receipts").size(), 1);
}

// A change above the moved work was conflicted before the run: the append neither stops at that
// conflict nor reports it as its own, and advances the bookmark.
TEST(FeatureAppend, AnAppendCompletesPastAChangeConflictedBeforeIt)
{
    AppendRepo f;
    f.repo.newChange({AppendRepo::revision("w2")});
    f.repo.commit("za", {{"z.txt", "a\n"}});
    f.repo.newChange({AppendRepo::revision("w2")});
    f.repo.commit("zb", {{"z.txt", "b\n"}});
    // za and zb both add z.txt, with different contents. Putting zb on top of za therefore leaves
    // zb conflicted before the append is planned.
    f.repo.jj({"rebase", "-r", AppendRepo::revision("zb"), "-d", AppendRepo::revision("za")});
    // Kept as a change ID because the append rewrites zb, after which its commit ID would no
    // longer match.
    const QString clash = f.change("zb");
    ASSERT_EQ(f.repo.log("conflicts() & " + AppendRepo::revision("zb"), "change_id"), QStringList{clash});

    const FeatureAppendPlan plan = f.plan();
    // The plan already carries zb with its conflict flag, which gives the run something to compare
    // with when it looks for new conflicts.
    ASSERT_TRUE(std::any_of(plan.topology.affected.begin(), plan.topology.affected.end(),
                            [&](const JJCommit& c) { return c.changeID == clash && c.conflict; }));
    const OperationRecord<FeatureAppendPlan> record = executeFeatureAppend(f.client, plan);
    ASSERT_TRUE(record.receipt);
    EXPECT_FALSE(record.receipt->commandError) << record.receipt->commandError->toStdString();
    EXPECT_TRUE(record.receipt->succeeded()) << record.receipt->verificationWarnings.join("; ").toStdString();
    EXPECT_TRUE(record.receipt->conflictedChangeIDs.isEmpty()) << record.receipt->conflictedChangeIDs.join(", ").toStdString();
    EXPECT_EQ(stepsOf(record), "final: " + appendMoveStepName + " done after, " + appendBookmarkStepName + " done after");
    EXPECT_EQ(f.repo.changeId(Revset::bookmarkSetRevset(feature)), f.change("w2"));
    // The conflict is still there after the run; it was left out of the receipt, not resolved.
    EXPECT_EQ(f.repo.log("conflicts() & " + AppendRepo::revision("zb"), "change_id"), QStringList{clash});
}
