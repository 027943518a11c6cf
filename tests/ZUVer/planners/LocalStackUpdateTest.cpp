// The local stack update against the real jj: exact runs and labels of plan and execution, the
// receipt and its record, the no-op update that starts no rebase, and somebody else's commit in
// the way.
#include "PlannerTestSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/planners/LocalStackUpdatePlanner.h"
#include "ZUVer/persistence/StoredIdentifier.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Names the folder under .jj/repo that the first test expects to hold its records, and that the
// refusal test expects not to exist at all.
const QString updateFolder = "Kelvo-update-receipts";

// base (pushed) - a1 - a2 (a); trunk moved on to t2 (main, pushed); the working copy on a2.
struct StackRepo {
    // Must stay declared before client: members are initialised in declaration order, and client
    // takes its root from this repo.
    TestRepo repo{TestRepo::Remote::Origin};
    JJClient client{repo.root()};

    StackRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("a1", {{"a1.txt", "1\n"}});
        repo.commit("a2", {{"a2.txt", "2\n"}});
        repo.createBookmark("a");
        // Going back to main before committing t2 is what makes trunk and the stack part at base.
        // Committed on top of a2 instead, t2 would leave nothing to rebase.
        repo.newChange({"main"});
        repo.commit("t2", {{"t2.txt", "t\n"}});
        repo.setBookmark("main");
        repo.push("main");
        // Leaves a new, undescribed change on a2 as the working copy. It descends from a1, so a
        // rebase of the stack carries it along as a third commit.
        repo.newChange({"a"});
    }
    QString commitID(const QString& description) const
    {
        // jj stores a description with a final line feed, and exact: compares the whole text, so
        // the line feed is added before quoting.
        return repo.commitId("description(exact:" + Revset::quoteLiteral(description + "\n") + ")");
    }
};

// Builds the runs one plan for bookmark a must make, in order. It looks up the current commit IDs
// of a2 and t2, so it has to be called before the rebase gives a2 a new one.
QStringList plannerRuns(const StackRepo& f)
{
    // The revsets nest: T is the selected tip a2, S its mutable ancestors including itself (a1 and
    // a2), and R the roots of those (a1). Their text has to match the planner's character for
    // character, brackets included.
    const QString T = "commit_id(" + f.commitID("a2") + ")";
    const QString S = "(mutable() & ::(" + T + "))";
    const QString R = "roots(" + S + ")";
    // The snapshot comes first, so edits in the working copy are part of what is read. The
    // operation ID is then read once before the pinned reads and once after them, the second time
    // unpinned, so that it gives the operation current at the end.
    return {"planLocalStackUpdate/snapshot: util | snapshot",
            "workspaces: workspace list",
            "currentOperationID: op log",
            "log: log (bookmarks(exact:\"a\")) & ::visible_heads() @op",
            "log: log trunk() @op",
            "log: log " + S + " @op",
            "log: log " + R + " @op",
            "log: log " + R + ":: @op",
            "log: log (" + R + "::) ~ mine() @op",
            "log: log " + R + ":: ~ (::(" + T + ") | (" + T + ")::) @op",
            "log: log parents(" + R + ") ~ ::commit_id(" + f.commitID("t2") + ") @op",
            "log: log " + R + ":: & divergent() @op",
            "log: log parents(" + R + "::) ~ " + R + ":: @op",
            "workspaces: workspace list @op",
            "currentOperationID: op log"};
}

} // namespace

TEST(LocalStackUpdate, PlansExecutesAndSkipsTheRebaseWhenNothingWouldChange)
{
    StackRepo f;
    RunRecorder runs;
    // The name is given twice on purpose: the plan must hold it once, and the expected runs
    // contain a single lookup for it.
    const LocalStackUpdatePlan plan = planLocalStackUpdate(f.client, {"a", "a"}, {});
    const QStringList planned = plannerRuns(f);
    EXPECT_EQ(compactRuns(runs.runs()), planned);
    EXPECT_EQ(plan.bookmarkNames, QStringList({"a"}));
    // ASSERT rather than EXPECT, since roots[0] is read next and below.
    ASSERT_EQ(plan.roots.size(), 1u);
    EXPECT_EQ(plan.roots[0].commitID, f.commitID("a1"));
    EXPECT_EQ(plan.destination.commitID, f.commitID("t2"));
    // These are a1, a2 and the empty working-copy change above them; base and t2 stay as they are.
    EXPECT_EQ(plan.affectedCommits.size(), 3u);
    EXPECT_TRUE(plan.hasChanges());

    runs.clear();
    const LocalStackUpdateReceipt receipt = executeLocalStackUpdate(f.client, plan);
    // Execution takes its own snapshot and then repeats every run of the planner, the planner's
    // snapshot included, before it rebases. The earlier list can be reused because no commit ID
    // has changed yet.
    QStringList expected{"executeLocalStackUpdate/snapshot: util | snapshot", "workspaces: workspace list",
                         "currentOperationID: op log"};
    expected += planned;
    // The check after the rebase looks commits up by change ID, which a rebase keeps while commit
    // IDs change. The terms follow the order of affectedCommits, as the revset's text does.
    QStringList terms;
    for (const JJCommit& c : plan.affectedCommits)
        terms << "change_id(" + c.changeID + ")";
    // Only the root is named, because -s moves its descendants too. The intersection with
    // ::visible_heads() makes either revset empty if its commit has been hidden since, instead of
    // letting a bare commit ID still find it.
    expected += QStringList{"currentOperationID: op log",
                            "executeLocalStackUpdate/rebase: rebase | -s | commit_id(" + plan.roots[0].commitID
                                + ") & ::visible_heads() | -d | commit_id(" + plan.destination.commitID + ") & ::visible_heads()",
                            "currentOperationID: op log",
                            "log: log (" + terms.join(" | ") + ") & ::visible_heads() @op",
                            "workspaces: workspace list @op",
                            "currentOperationID: op log"};
    EXPECT_EQ(compactRuns(runs.runs()), expected);
    EXPECT_TRUE(receipt.succeeded()) << receipt.verificationWarnings.join("; ").toStdString();
    // Holds because nothing touched the repository between plan and execution, so the new snapshot
    // recorded no operation.
    EXPECT_EQ(receipt.beforeOperationID, plan.operationID);
    EXPECT_EQ(receipt.afterOperationID, f.repo.operationId());
    EXPECT_EQ(receipt.affectedWorkspaceNames, QStringList({"default"}));
    // Each line reads description, parents, bookmarks. The undescribed working copy sorts first
    // with an empty name, a1 now stands on t2, and bookmark a has followed a2 to its rewritten
    // commit.
    EXPECT_EQ(sortedGraph(f.repo, "mutable()"), QStringList({" <- a2 []", "a1 <- t2 []", "a2 <- a1 [a]"}));
    const QStringList first = journalFiles(f.repo, updateFolder);
    ASSERT_EQ(first.size(), 1);
    const QJsonObject record = readJsonFile(f.repo.root() + "/.jj/repo/" + updateFolder + "/" + first[0]);
    EXPECT_EQ(record.keys(), QStringList({"id", "plan", "receipt", "schemaVersion", "startedAt"}));
    EXPECT_EQ(record["plan"].toObject()["id"].toString(), canonicalUuidText(plan.id));

    // Now the stack stands on trunk: the update changes nothing and runs no rebase, yet it is
    // receipted like any other.
    const LocalStackUpdatePlan again = planLocalStackUpdate(f.client, {"a"}, {});
    EXPECT_FALSE(again.hasChanges());
    runs.clear();
    const LocalStackUpdateReceipt noop = executeLocalStackUpdate(f.client, again);
    for (const JJRun& run : runs.runs())
        EXPECT_NE(run.args.value(0), "rebase");
    EXPECT_TRUE(noop.succeeded()) << noop.verificationWarnings.join("; ").toStdString();
    // With no rebase and nothing new to snapshot, jj records no operation, so both ends of the
    // receipt name the same one.
    EXPECT_EQ(noop.afterOperationID, noop.beforeOperationID);
    const auto loaded = OperationJournal<LocalStackUpdatePlan>(f.repo.root()).load();
    EXPECT_TRUE(loaded.warnings.isEmpty());
    ASSERT_EQ(loaded.records.size(), 2);
    // The journal loads its newest record first: index 0 is the no-op update, although it ran
    // second.
    EXPECT_EQ(loaded.records[0].receipt, noop);
    EXPECT_EQ(loaded.records[0].plan.toJson(), again.toJson());
}

TEST(LocalStackUpdate, RefusesSelectionsThatDoNotResolveAndOtherPeoplesWork)
{
    StackRepo f;
    {
        // The recorder lives only in this block. Its empty list shows that both refusals come from
        // the arguments alone, before even the snapshot.
        RunRecorder runs;
        EXPECT_EQ(refusalOf<LocalStackUpdatePlan>([&] { return planLocalStackUpdate(f.client, {}, {}); }),
                  "Select local stacks or one-offs to update.");
        EXPECT_EQ(refusalOf<LocalStackUpdatePlan>([&] { return planLocalStackUpdate(f.client, {"a"}, {"kkkk"}); }),
                  "One-off selections require full change IDs.");
        EXPECT_TRUE(runs.runs().empty());
    }
    // 32 letters is the length of a full change ID, so this one passes the check that refused
    // "kkkk" and is only refused once it is looked up. The bookmark beside it does not exist
    // either, which fixes that the one-off is reported first.
    const QString hidden = QString(32, u'k');
    EXPECT_EQ(refusalOf<LocalStackUpdatePlan>([&] { return planLocalStackUpdate(f.client, {"nothing"}, {hidden}); }),
              "One-off " + hidden + " is hidden, missing, or divergent. Refresh the selection.");
    // The quote in the name would end a revset string early if it were not escaped. The message
    // shows the name unescaped, and the valid bookmark beside it does not save the plan.
    EXPECT_EQ(refusalOf<LocalStackUpdatePlan>([&] { return planLocalStackUpdate(f.client, {"a\"b", "a"}, {}); }),
              "a\"b is missing or divergent. Resolve it before planning an update.");

    // Somebody else's commit above the stack.
    f.repo.commit("theirs", {{"theirs.txt", "x\n"}});
    // mine() goes by the author, so changing the author is enough to make the commit someone
    // else's. It sits above a2, outside the selection, but a rebase of a1 would still move it.
    f.repo.jj({"metaedit", "--author", "Somebody Else <else@kelvo.invalid>", "@-"});
    const QString theirs = f.repo.changeId("@-");
    // Read after metaedit, which records an operation itself, so the comparison below covers the
    // refused plan alone.
    const QString before = f.repo.operationId();
    EXPECT_EQ(refusalOf<LocalStackUpdatePlan>([&] { return planLocalStackUpdate(f.client, {"a"}, {}); }),
              "Rebase would rewrite commits not matched by mine(): " + theirs.left(12)
                  + " · theirs. Other people's work must stay in place.");
    EXPECT_EQ(f.repo.operationId(), before);
    EXPECT_FALSE(QFileInfo::exists(f.repo.root() + "/.jj/repo/" + updateFolder));
}
