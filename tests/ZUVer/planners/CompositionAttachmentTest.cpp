// The composition attachment against the real jj: the merge gains the feature as its last parent
// while the working copy stays the same change with its typed file, a feature already included
// runs nothing, and an outside operation after the preview refuses the run with nothing stored.
#include "PlannerTestSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/planners/CompositionAttachmentExecution.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString folder = "Kelvo-composition-attachment-receipts";
const QString feature = "fe\"at\\x";

// base (main, pushed); a, b and d (the feature) each on base; the working copy is the
// composition m = merge(a, b), with a file typed into it and not yet recorded.
struct AttachmentRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    JJClient client{repo.root()};

    AttachmentRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        for (const QString name : {"a", "b", "d"}) {
            repo.newChange({"main"});
            repo.commit(name, {{name + ".txt", name.toUtf8() + "\n"}});
        }
        repo.createBookmark(feature);
        repo.newChange({revision("a"), revision("b")}, "m");
        repo.writeFile("typed.txt", "typed\n");
    }
    static QString revision(const QString& description)
    {
        return "description(exact:" + Revset::quoteLiteral(description + "\n") + ")";
    }
    QString change(const QString& description) const { return repo.changeId(revision(description)); }
    QString commitID(const QString& description) const { return repo.commitId(revision(description)); }
};

} // namespace

// The composition is the working copy: typing into it after the preview makes jj record a new
// commit of the same change. The attachment runs as planned again, with the bytes typed last.
TEST(CompositionAttachment, RunsWhenOnlyTypedFilesWereRecordedSinceThePreview)
{
    AttachmentRepo f;
    const CompositionAttachmentPlan plan = planCompositionAttachment(f.client, f.change("m"), feature);
    f.repo.writeFile("typed.txt", "typed again\n");
    f.repo.jj({"status"});
    ASSERT_NE(f.repo.operationId(), plan.operationID);

    const OperationRecord<CompositionAttachmentPlan> record = executeCompositionAttachment(f.client, plan);
    ASSERT_TRUE(record.receipt);
    EXPECT_TRUE(record.receipt->succeeded()) << record.receipt->commandError.value_or("").toStdString()
                                             << record.receipt->verificationWarnings.join("; ").toStdString();
    EXPECT_EQ(graph(f.repo, "@"), QStringList({"m <- a,b,d []"}));
    EXPECT_EQ(f.repo.readFile("typed.txt"), "typed again\n");
    EXPECT_EQ(f.repo.jj({"file", "show", "-r", "@", "typed.txt"}), "typed again\n");
    EXPECT_EQ(f.repo.log("divergent()", "change_id").size(), 0);
}

TEST(CompositionAttachment, AddsTheFeatureLastAndKeepsTheWorkingCopyChange)
{
    AttachmentRepo f;
    const QString m = f.change("m");
    f.repo.jj({"metaedit", "--author", "Somebody Else <else@kelvo.invalid>", "@"});
    RunRecorder runs;
    const CompositionAttachmentPlan plan = planCompositionAttachment(f.client, m, feature);
    const QString C = "commit_id(" + f.commitID("m") + ")";
    const QString T = "commit_id(" + f.commitID("d") + ")";
    QStringList planReads;
    for (const QString& line : compactRuns(runs.runs()))
        if (line.startsWith("log: "))
            planReads << line;
    EXPECT_EQ(planReads, QStringList({"log: log present(change_id(" + m + ")) & ::visible_heads() @op",
                                      "log: log (bookmarks(exact:\"fe\\\"at\\\\x\")) & ::visible_heads() @op",
                                      "log: log parents(" + C + ") @op", "log: log " + C + ":: @op",
                                      "log: log (" + C + ":: | " + T + " | parents(" + C + ")) & divergent() @op",
                                      "log: log " + T + " & ::parents(" + C + ") @op",
                                      "log: log (" + C + "::) ~ mine() @op"}));
    EXPECT_FALSE(plan.alreadyIncluded);
    EXPECT_EQ(plan.parentCommitIDs(), QStringList({f.commitID("a"), f.commitID("b"), f.commitID("d")}));
    ASSERT_EQ(plan.affectedWorkspaces.size(), 1u);
    EXPECT_EQ(plan.affectedWorkspaces[0].name, "default");
    ASSERT_EQ(plan.otherAuthorsCommits.size(), 1u);
    EXPECT_EQ(plan.otherAuthorsCommits[0].changeID, m);

    runs.clear();
    const OperationRecord<CompositionAttachmentPlan> record = executeCompositionAttachment(f.client, plan);
    ASSERT_TRUE(record.receipt);
    EXPECT_TRUE(record.receipt->succeeded()) << record.receipt->commandError.value_or("").toStdString()
                                             << record.receipt->verificationWarnings.join("; ").toStdString();
    EXPECT_FALSE(record.steps);
    EXPECT_EQ(record.receipt->affectedWorkspaceNames, QStringList({"default"}));
    EXPECT_EQ(runs.run("attachment/rebase").args,
              QStringList({"rebase", "-s", C + " & ::visible_heads()", "-d", "commit_id(" + f.commitID("a") + ") & ::visible_heads()",
                           "-d", "commit_id(" + f.commitID("b") + ") & ::visible_heads()", "-d", T + " & ::visible_heads()"}));

    // The composition's parents are [a, b, d] in that order; the working copy is still m, typed file included.
    EXPECT_EQ(graph(f.repo, "@"), QStringList({"m <- a,b,d []"}));
    EXPECT_EQ(f.repo.changeId("@"), m);
    EXPECT_EQ(f.repo.jj({"file", "list", "-r", "@"}).split('\n', Qt::SkipEmptyParts),
              QStringList({"a.txt", "b.txt", "base.txt", "d.txt", "typed.txt"}));
    const auto loaded = OperationJournal<CompositionAttachmentPlan>(f.repo.root()).load();
    ASSERT_EQ(loaded.records.size(), 1);
    EXPECT_EQ(loaded.records[0], record);

    // Now the feature is a parent: a fresh plan has nothing to run, and its run runs no command.
    const CompositionAttachmentPlan included = planCompositionAttachment(f.client, m, feature);
    EXPECT_TRUE(included.alreadyIncluded);
    EXPECT_TRUE(included.commandArguments().isEmpty());
    runs.clear();
    const OperationRecord<CompositionAttachmentPlan> noop = executeCompositionAttachment(f.client, included);
    EXPECT_TRUE(noop.receipt->succeeded()) << noop.receipt->verificationWarnings.join("; ").toStdString();
    EXPECT_EQ(noop.receipt->afterOperationID, included.operationID);
    EXPECT_FALSE(runs.reasons().contains("attachment/rebase"));
    EXPECT_EQ(journalFiles(f.repo, folder).size(), 2);

    // An outside operation after the preview: refused, nothing stored, the composition untouched.
    const CompositionAttachmentPlan stale = planCompositionAttachment(f.client, m, feature);
    f.repo.jj({"describe", "-r", f.revision("b"), "--message=b2"});
    EXPECT_EQ(errorText([&] { executeCompositionAttachment(f.client, stale); }),
              "Attachment preview expired. Generate a fresh preview; no attachment was added.");
    EXPECT_EQ(journalFiles(f.repo, folder).size(), 2);

    // Refusals of the planner: a short change ID before any jj run, a missing bookmark, a cycle.
    runs.clear();
    EXPECT_EQ(errorText([&] { planCompositionAttachment(f.client, m.left(31), feature); }),
              "Select a full native composition change identity.");
    EXPECT_TRUE(runs.reasons().isEmpty());
    EXPECT_EQ(errorText([&] { planCompositionAttachment(f.client, m, "fe\"at"); }),
              "Composition and feature bookmark must each resolve to one visible revision.");
    f.repo.createBookmark("on-m", "@");
    EXPECT_EQ(errorText([&] { planCompositionAttachment(f.client, m, "on-m"); }),
              "The feature is the composition or one of its descendants; adding it would create a cycle.");
}
