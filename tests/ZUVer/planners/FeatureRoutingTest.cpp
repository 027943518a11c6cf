// The routing planner and the journaled insertion against the real jj: exact runs and labels,
// the receipt and its one journal file, the admission refusals that leave nothing behind, edits in
// another workspace recorded before the rewrite, and the failures after the pending record.
#include "PlannerTestSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"
#include "ZUVer/planners/FeatureInsertionExecution.h"
#include "ZUVer/planners/FeatureRoutingPlanner.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString insertionFolder = "Kelvo-feature-insertion-receipts";

// base (main, pushed) - f1 - f2 (feat); x on base; the composition m = merge(f2, x); w1 - w2 on m;
// the working copy on w2. Inserting w1 - w2 after f1 keeps the working copy on the feature
// through m.
struct RoutingRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    JJClient client{repo.root()};

    RoutingRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("f1", {{"f1.txt", "1\n"}});
        repo.commit("f2", {{"f2.txt", "2\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"});
        repo.commit("x", {{"x.txt", "x\n"}});
        repo.newChange({"feat", "@-"}, "m");
        repo.newChange({"@"});
        repo.commit("w1", {{"w1.txt", "1\n"}});
        repo.commit("w2", {{"w2.txt", "2\n"}});
    }
    QString revision(const QString& description) const
    {
        return "description(exact:" + Revset::quoteLiteral(description + "\n") + ")";
    }
    QString change(const QString& description) const { return repo.changeId(revision(description)); }
    QString commitID(const QString& description) const { return repo.commitId(revision(description)); }

    FeatureInsertionPlan plan() const
    {
        return planFeatureInsertion(client, {change("w2"), change("w1")}, change("f1"), "feat");
    }
};

// The runs of one plan of the insertion above, with the reasons of the planner.
QStringList plannerRuns(const RoutingRepo& f, const QString& snapshotReason)
{
    QStringList requested{f.change("w1"), f.change("w2")};
    requested.sort();
    const QString S = "commit_id(" + f.commitID("w2") + ") | commit_id(" + f.commitID("w1") + ")";
    const QString D = "commit_id(" + f.commitID("f1") + ")";
    const QString T = "commit_id(" + f.commitID("f2") + ")";
    const QString affected = "((" + S + "):: | " + D + "::) ~ " + D;
    return {snapshotReason + ": util | snapshot",
            "workspaces: workspace list",
            "currentOperationID: op log",
            "log: log (present(change_id(" + requested[0] + ")) | present(change_id(" + requested[1]
                + "))) & ::visible_heads() @op",
            "log: log (bookmarks(exact:\"feat\")) & ::visible_heads() @op",
            "log: log present(change_id(" + f.change("f1") + ")) & ::visible_heads() @op",
            "log: log " + affected + " @op",
            "log: log " + D + "::" + T + " @op",
            "log: log mutable() & ::" + T + " @op",
            "log: log " + D + ":: ~ (::" + T + " | " + T + "::) @op",
            "log: log (" + affected + ") & divergent() @op",
            "log: log (" + affected + ") ~ mine() @op",
            "workspaces: workspace list @op",
            "currentOperationID: op log"};
}

} // namespace

TEST(FeatureRouting, PlansAndExecutesAnInsertionWithOneReceipt)
{
    RoutingRepo f;
    RunRecorder runs;
    const FeatureInsertionPlan plan = f.plan();
    // Read before the rebase rewrites the commits: the execution plans again with these.
    const QStringList planned = plannerRuns(f, "planFeatureInsertion/snapshot");
    EXPECT_EQ(compactRuns(runs.runs()), planned);
    EXPECT_EQ(plan.operationID, f.repo.operationId());
    EXPECT_EQ(plan.repositoryID, QFileInfo(f.repo.root() + "/.jj/repo").canonicalFilePath());
    EXPECT_EQ(plan.workspaceRoot, f.repo.root());
    EXPECT_EQ(plan.selected.size(), 2u);
    EXPECT_EQ(plan.selected[0].commitID, f.commitID("w1"));
    EXPECT_TRUE(plan.otherAuthorsCommits.empty());
    const QString m = f.commitID("m");
    EXPECT_EQ(plan.expectedParents.at(m), QStringList({f.commitID("f2"), f.commitID("x")}));
    ASSERT_EQ(plan.affectedWorkspaces.size(), 1u);

    runs.clear();
    const LocalStackUpdateReceipt receipt = executeFeatureInsertion(f.client, plan);
    QStringList expected{"executeFeatureInsertion/snapshot: util | snapshot", "workspaces: workspace list",
                         "currentOperationID: op log"};
    expected += planned;
    expected += QStringList{"currentOperationID: op log",
                            "executeFeatureInsertion/rebase: rebase | -r | (commit_id(" + plan.selected[0].commitID
                                + ") | commit_id(" + plan.selected[1].commitID + ")) & ::visible_heads() | --insert-after | commit_id("
                                + plan.destination.commitID + ") & ::visible_heads()",
                            "currentOperationID: op log"};
    QStringList verification;
    for (const JJCommit& c : plan.affected)
        verification << "change_id(" + c.changeID + ")";
    expected += QStringList{"log: log (" + verification.join(" | ") + ") & ::visible_heads() @op",
                            "log: log bookmarks(exact:\"feat\") @op", "workspaces: workspace list @op",
                            "currentOperationID: op log"};
    EXPECT_EQ(compactRuns(runs.runs()), expected);

    EXPECT_TRUE(receipt.succeeded()) << receipt.verificationWarnings.join("; ").toStdString()
                                     << receipt.commandError.value_or("").toStdString();
    EXPECT_EQ(receipt.beforeOperationID, plan.operationID);
    EXPECT_EQ(receipt.afterOperationID, f.repo.operationId());
    EXPECT_EQ(receipt.affectedWorkspaceNames, QStringList({"default"}));
    EXPECT_TRUE(receipt.conflictedChangeIDs.isEmpty());
    EXPECT_EQ(sortedGraph(f.repo, "mutable()"),
              QStringList({" <- m []", "f1 <- base []", "f2 <- w2 [feat]", "m <- f2,x []", "w1 <- f1 []", "w2 <- w1 []",
                           "x <- base []"}));

    // Exactly one record file, the final record with the receipt's keys.
    const QStringList files = journalFiles(f.repo, insertionFolder);
    ASSERT_EQ(files.size(), 1);
    const QJsonObject record = readJsonFile(f.repo.root() + "/.jj/repo/" + insertionFolder + "/" + files[0]);
    EXPECT_EQ(record.keys(), QStringList({"id", "plan", "receipt", "schemaVersion", "startedAt"}));
    EXPECT_EQ(files[0], record["id"].toString() + ".json");
    EXPECT_EQ(record["receipt"].toObject().keys(),
              QStringList({"affectedWorkspaceNames", "afterOperationID", "beforeOperationID", "conflictedChangeIDs",
                           "verificationWarnings"}));
    EXPECT_EQ(FeatureInsertionPlan::fromJson(record["plan"].toObject()), plan);
}

TEST(FeatureRouting, PlannerRefusesBeforeRunningAndPlansAnAppend)
{
    RoutingRepo f;
    RunRecorder runs;
    const QString identities = "Select full native change identities for routing.";
    const QString w1 = f.change("w1");
    const struct {
        const char* name;
        QStringList changes;
        std::optional<QString> after;
    } badInputs[] = {
        {"nothing", {}, std::nullopt},
        {"31 characters", {w1.left(31)}, std::nullopt},
        {"a short prefix", {w1.left(8)}, std::nullopt},
        {"an upper-case letter", {w1.left(31) + "Z"}, std::nullopt},
        {"a commit ID", {f.commitID("w1")}, std::nullopt},
        {"a bad destination", {w1}, w1.left(12)},
    };
    for (const auto& c : badInputs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf<FeatureInsertionPlan>([&] { return planFeatureRouting(f.client, c.changes, c.after, "feat", {}); }),
                  identities);
    }
    EXPECT_EQ(refusalOf<FeatureInsertionPlan>([&] { return planFeatureRouting(f.client, {w1}, std::nullopt, "feat", {w1 + "k"}); }),
              identities);
    EXPECT_TRUE(runs.runs().empty());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(planFeatureRouting(f.client, {w1}, std::nullopt, "feat", {}, stop.get_token()), CancellationError);

    const QString abandoned = f.repo.newChange({"main"}, "gone");
    f.repo.jj({"abandon", "@"});
    EXPECT_EQ(refusalOf<FeatureInsertionPlan>([&] { return planFeatureRouting(f.client, {w1, abandoned}, std::nullopt, "feat", {}); }),
              "A selected change is hidden, missing, or divergent.");
    f.repo.newChange({f.revision("w2")});
    EXPECT_EQ(refusalOf<FeatureInsertionPlan>([&] { return planFeatureRouting(f.client, {w1}, std::nullopt, "nothing", {}); }),
              "The destination and feature bookmark must each resolve uniquely.");
    EXPECT_EQ(refusalOf<FeatureInsertionPlan>([&] { return planFeatureInsertion(f.client, {w1}, f.change("f2"), "feat"); }),
              "Choose an insertion point strictly before the feature tip on an exclusive linear feature path. Appending "
              "and shared bases need a separate plan.");

    // The append of both: destination and tip are the old tip, the merge follows the moved work.
    const FeatureInsertionPlan append = planFeatureRouting(f.client, {f.change("w2"), w1}, std::nullopt, "feat", {});
    EXPECT_EQ(append.destination, append.featureTip);
    EXPECT_EQ(append.featureTip.commitID, f.commitID("f2"));
    EXPECT_EQ(append.expectedParents.at(f.commitID("m")), QStringList({f.commitID("w2"), f.commitID("x")}));
    EXPECT_EQ(append.expectedParents.at(f.commitID("w1")), QStringList({f.commitID("f2")}));

    // The feature's own commit above the destination was written by somebody else: the preview
    // lists it among the commits the insertion rewrites.
    f.repo.jj({"metaedit", "--author", "Somebody Else <else@kelvo.invalid>", f.revision("f2")});
    const FeatureInsertionPlan insertion = f.plan();
    ASSERT_EQ(insertion.otherAuthorsCommits.size(), 1u);
    EXPECT_EQ(insertion.otherAuthorsCommits[0].changeID, f.change("f2"));
    EXPECT_EQ(insertion.otherAuthorsCommits[0].author.email, "else@kelvo.invalid");
}

TEST(FeatureRouting, AdmissionRefusalsLeaveNoRecordAndOtherWorkspacesAreRecordedFirst)
{
    RoutingRepo f;
    // A second workspace built on the selection: its working copy is rewritten by the insertion.
    const QString second = f.repo.addWorkspace("second", f.revision("w2"));
    FeatureInsertionPlan plan = f.plan();
    ASSERT_EQ(plan.affectedWorkspaces.size(), 2u);

    // Identity and scope: nothing written.
    FeatureInsertionPlan elsewhere = plan;
    elsewhere.workspaceRoot = second;
    EXPECT_EQ(refusalOf<LocalStackUpdateReceipt>([&] { return executeFeatureInsertion(f.client, elsewhere); }),
              "This routing preview belongs to another repository or workspace.");
    EXPECT_EQ(refusalOf<LocalStackUpdateReceipt>([&] { return executeFeatureInsertion(JJClient(second), plan); }),
              "This routing preview belongs to another repository or workspace.");
    FeatureInsertionPlan altered = plan;
    altered.affected.pop_back();
    EXPECT_EQ(refusalOf<LocalStackUpdateReceipt>([&] { return executeFeatureInsertion(f.client, altered); }),
              "Routing scope or configuration changed. Generate a new preview.");

    // A change made by another jj between the preview and the execution.
    f.repo.jj({"bookmark", "create", "elsewhere", "-r", "main"});
    const QString changed = f.repo.operationId();
    EXPECT_EQ(refusalOf<LocalStackUpdateReceipt>([&] { return executeFeatureInsertion(f.client, plan); }),
              "Routing preview expired. Refresh and preview again before moving work.");
    EXPECT_EQ(f.repo.operationId(), changed);

    EXPECT_TRUE(journalFiles(f.repo, insertionFolder).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.repo.root() + "/.jj/repo/" + insertionFolder));

    // An edit in the other workspace that jj has not recorded yet: recorded at admission instead
    // of ending up in a divergent copy. The recording changes nothing the preview showed, so the
    // insertion runs as planned again and keeps the typed file in that workspace's own change.
    plan = f.plan();
    f.repo.writeFile("../second/typed.txt", "typed\n");
    const LocalStackUpdateReceipt receipt = executeFeatureInsertion(f.client, plan);
    EXPECT_TRUE(receipt.succeeded()) << receipt.verificationWarnings.join("; ").toStdString();
    EXPECT_EQ(receipt.affectedWorkspaceNames, QStringList({"default", "second"}));
    EXPECT_EQ(f.repo.log("divergent()", "change_id").size(), 0);
    EXPECT_EQ(f.repo.log("second@ & files(\"typed.txt\")", "change_id").size(), 1);
    EXPECT_EQ(journalFiles(f.repo, insertionFolder).size(), 1);
}

TEST(FeatureRouting, FailuresAfterThePendingRecordEndInTheReceipt)
{
    RoutingRepo f;
    std::vector<OperationRecord<FeatureInsertionPlan>> saved;
    const auto keep = [&](const OperationRecord<FeatureInsertionPlan>& r) { saved.push_back(r); };

    // The pending record cannot be saved: thrown, nothing ran.
    FeatureInsertionPlan plan = f.plan();
    {
        RunRecorder runs;
        EXPECT_THROW(executeFeatureInsertion(f.client, plan, [](const auto&) { throw PersistenceError("disk full"); }),
                     PersistenceError);
        for (const JJRun& run : runs.runs())
            EXPECT_NE(run.args.value(0), "rebase");
    }

    // Cancelled after the pending record: no rebase, a receipt that says so.
    std::stop_source stop;
    LocalStackUpdateReceipt receipt = executeFeatureInsertion(
        f.client, plan,
        [&](const auto& record) {
            keep(record);
            stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(receipt.commandError, "The operation was cancelled.");
    EXPECT_EQ(receipt.afterOperationID, plan.operationID);
    EXPECT_FALSE(receipt.verificationWarnings.isEmpty()); // the move did not happen
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_FALSE(saved[0].receipt.has_value());
    EXPECT_EQ(saved[1].id, saved[0].id);
    EXPECT_EQ(saved[1].receipt, receipt);

    // Another jj while the pending record was saved: no rebase; verification of the unrouted state.
    saved.clear();
    receipt = executeFeatureInsertion(f.client, plan, [&](const auto& record) {
        if (saved.empty())
            f.repo.jj({"bookmark", "create", "meanwhile", "-r", "main"});
        keep(record);
    });
    EXPECT_EQ(receipt.commandError, "Repository changed while saving the routing receipt; no insertion was attempted.");
    EXPECT_EQ(receipt.afterOperationID, f.repo.operationId());
    EXPECT_TRUE(receipt.verificationWarnings.contains("Unexpected parents on " + f.change("w1").left(12)));
    EXPECT_EQ(saved.size(), 2u);

    // The move itself, then the final record cannot be saved: the receipt says so last.
    plan = f.plan();
    saved.clear();
    receipt = executeFeatureInsertion(f.client, plan, [&](const auto& record) {
        if (record.receipt)
            throw PersistenceError("The disk is full.");
        keep(record);
    });
    EXPECT_FALSE(receipt.commandError);
    EXPECT_EQ(receipt.verificationWarnings,
              QStringList({"Could not save final routing receipt: The disk is full.. Inspect the operation log before retrying."}));
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(graph(f.repo, "feat"), QStringList({"f2 <- w2 [feat]"}));
}
