// The apex and composition commands against the real jj.
#include "MutationTestSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/model/Apex.h"
#include "ZUVer/repository/ApexParentsRewrite.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString marker = "wip: Kelvo apex commit";
const QString compositionRefused = "Composition changed or is protected. Refresh before editing its attachments.";

// base (main, pushed: trunk) with two stacks on it, a and b (bookmarks of the same names), and
// the working copy on base.
struct StacksRepo {
    // The order of these members matters: client is initialized from repo.root(), so repo has to
    // be declared, and thus constructed, first.
    TestRepo repo;
    JJClient client{repo.root()};

    // A copy of `other`'s repository and remote.
    explicit StacksRepo(const StacksRepo& other) : repo(TestRepo::CopyOf{other.repo}) {}
    StacksRepo() : repo(TestRepo::Remote::Origin)
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("a", {{"a.txt", "a\n"}});
        repo.createBookmark("a");
        // Starts again from main, so that b becomes a sibling of a and not its child.
        repo.newChange({"main"});
        repo.commit("b", {{"b.txt", "b\n"}});
        repo.createBookmark("b");
        // Leaves the working copy on base, outside both stacks, so rewriting a or b does not move
        // it.
        repo.newChange({"main"});
    }
    QString id(const QString& bookmark) const { return repo.commitId(bookmark); }
    // A merge of the given revisions beside the working copy; its commit ID.
    QString merge(const QStringList& parents, const QString& description) const
    {
        QStringList args{"new", "--no-edit", "--message=" + description};
        args += parents;
        repo.jj(args);
        // jj ends a stored description with a newline, so an exact match has to include it.
        // latest() reduces the matches to one commit.
        return repo.commitId("latest(description(exact:" + Revset::quoteLiteral(description + "\n") + "))");
    }
    // Makes a commit whose ID jj still knows but which is no longer visible. The ID is read before
    // the abandon, since a search by description covers visible commits and would not find it
    // afterwards.
    QString hiddenCommit() const
    {
        repo.jj({"new", "--no-edit", "--message=gone", "main"});
        const QString id = repo.commitId("latest(description(exact:\"gone\\n\"))");
        repo.jj({"abandon", id});
        return id;
    }
};

} // namespace

TEST(ApexCommands, AbandonStrayApexCommitsAbandonsOnlyTrueApexCommits)
{
    StacksRepo f;
    for (int i = 0; i < 3; ++i)
        f.repo.jj({"new", "--no-edit", "--message=" + marker, "trunk()"});
    // Two commits that carry the marker text without being an apex.
    f.repo.jj({"new", "--no-edit", "--message=Revert \"" + marker + "\"", "trunk()"});
    f.repo.jj({"new", "--no-edit", "--message=" + marker + "\n\nwith a second paragraph", "trunk()"});
    const QStringList apexes = f.repo.log("description(exact:\"" + marker + "\\n\")", "change_id");
    ASSERT_EQ(apexes.size(), 3);
    // The middle one is kept, so there is a stray on either side of it in log order. Code that
    // merely spared the newest or the oldest would fail here.
    const QString keep = apexes[1];

    RunRecorder runs;
    f.client.abandonStrayApexCommits(keep);
    EXPECT_EQ(f.repo.log("description(exact:\"" + marker + "\\n\")", "change_id"), QStringList{keep});
    // Everything that contains the marker except true apexes. The kept apex drops out through the
    // exact match, and the two lookalikes remain; the one with a second paragraph prints the bare
    // marker because only first lines are shown.
    EXPECT_EQ(f.repo.log("description(substring:\"" + marker + "\") ~ description(exact:\"" + marker + "\\n\")",
                         "description.first_line()"),
              (QStringList{marker, "Revert \"" + marker + "\""}));
    // Newest first, as jj logs them.
    EXPECT_EQ(runs.reasons().filter("abandonStrayApex id="),
              (QStringList{"abandonStrayApex id=" + apexes[0], "abandonStrayApex id=" + apexes[2]}));
    // Run 0 comes before any abandon, so index 1 is the first abandon.
    const JJRun first = runs.runs().at(1);
    ASSERT_EQ(first.args.size(), 3);
    EXPECT_EQ(first.args.mid(0, 2), (QStringList{"abandon", "--retain-bookmarks"}));
    // The target is intersected with the ancestors of the visible heads, so a commit that has been
    // hidden in the meantime is not selected.
    EXPECT_TRUE(first.args[2].endsWith(") & ::visible_heads()")) << first.args[2].toStdString();
}

TEST(ApexCommands, AStrayThatCannotBeAbandonedDoesNotKeepTheOthers)
{
    StacksRepo f;
    for (int i = 0; i < 3; ++i)
        f.repo.jj({"new", "--no-edit", "--message=" + marker, "trunk()"});
    // Commit IDs this time, since the first one is written into a revset alias below.
    const QStringList apexes = f.repo.log("description(exact:\"" + marker + "\\n\")", "commit_id");
    RunRecorder runs;
    // Just before the first abandon starts, the newest apex (the first to go) becomes
    // immutable, so jj refuses to abandon it.
    runs.onStart([&, done = std::make_shared<bool>(false)](const QString& reason) {
        if (!reason.startsWith("abandonStrayApex id=") || *done)
            return;
        *done = true;
        // Widens the immutable set by this one commit and keeps jj's built-in heads, so the other
        // two apexes can still be abandoned. The flag makes this happen once, before the first
        // abandon only.
        f.repo.jj({"config", "set", "--repo", "revset-aliases.\"immutable_heads()\"",
                   "builtin_immutable_heads() | " + apexes.first()});
    });
    // "none" matches no change ID, so all three apexes count as strays. The refused abandon must
    // not surface as an error to the caller.
    EXPECT_EQ(errorText([&] { f.client.abandonStrayApexCommits("none"); }), "no error");
    runs.onStart({});
    // Three attempts are recorded although the first one failed, and the check after this finds
    // the immutable apex as the only one left.
    EXPECT_EQ(runs.reasons().filter("abandonStrayApex id=").size(), 3);
    EXPECT_EQ(f.repo.log("description(exact:\"" + marker + "\\n\")", "commit_id"), QStringList{apexes.first()});
}

TEST(ApexCommands, CreateApexCommitMakesAnEmptyMergeBaseOnTrunkAndReturnsItsFullChangeID)
{
    StacksRepo f;
    const QString workingCopy = f.repo.changeId("@");
    RunRecorder runs;
    const QString id = f.client.createApexCommit();
    EXPECT_TRUE(Revset::isFullChangeID(id)) << id.toStdString();
    // A graph line reads: description, the parents' descriptions, then the bookmarks in brackets.
    // Here that is the marker on base with no bookmark.
    EXPECT_EQ(graph(f.repo, "change_id(" + id + ")"), QStringList{marker + " <- base []"});
    EXPECT_EQ(f.repo.changeId("@"), workingCopy);
    // The creating run comes first. It has --no-edit, which is why the working copy checked above
    // has not moved.
    EXPECT_EQ(runs.runs().front(), (JJRun{{"new", "--no-edit", JJClient::ownCommitConfig(), "--message=" + marker, "trunk()"}, "createApexCommit"}));
}

TEST(ApexCommands, CreateCompositionPointMergesTheWorkingCopyWithTheBookmarkTip)
{
    StacksRepo f;
    // The new name contains a double quote, so it is quoted for jj here, while
    // createCompositionPoint below takes it raw and has to do the quoting itself.
    f.repo.jj({"bookmark", "rename", "a", "\"feat\\\"x\""});
    RunRecorder runs;
    const QString id = f.client.createCompositionPoint("default", "feat\"x");
    EXPECT_TRUE(Revset::isFullChangeID(id)) << id.toStdString();
    // This command runs jj new without --no-edit, so the new commit is also the working copy.
    EXPECT_EQ(id, f.repo.changeId("@"));
    // The first parent is the former working copy, which has no description; hence nothing stands
    // before the comma.
    EXPECT_EQ(graph(f.repo, "@"), QStringList{"wip: Kelvo composition default <- ,a []"});
    EXPECT_EQ(runs.runs().front(),
              (JJRun{{"new", JJClient::ownCommitConfig(), "--message=wip: Kelvo composition default", "@",
                      "latest(bookmarks(exact:\"feat\\\"x\"))"},
                     "createCompositionPoint workspace=default bookmark=feat\"x"}));
    // The new commit is found by the operation that made it, not by its description.
    EXPECT_EQ(runs.runs().back().args.at(4), "visible_heads() ~ ::at_operation(@-, visible_heads())");
    EXPECT_EQ(runs.runs().back().reason, "createCompositionPoint/resolve workspace=default");
}

TEST(ApexCommands, RewriteCompositionParents)
{
    struct Case {
        const char* name;
        // The parents the caller believes the merge has. Their order counts: for a merge of a,b
        // the expectation b,a is stale and refused.
        QStringList expected; // bookmark names, or "hidden"
        QStringList parents;
        QString refusal;      // empty: rewritten (or left alone)
        QStringList reasons;  // the runs after the call started
        // Parents appear by description, so the bookmark main is shown as base.
        QString parentsAfter; // graph line of the merge
    };
    const QString distinct = "Composition parents must be nonempty and distinct.";
    // One log records the working copy and checks the merge and its parents.
    const QStringList checked{"log"};
    // A rewrite is the same check followed by one more run. The unchanged case stops after the
    // check, and the two cases that fail the distinctness rule start no run at all.
    const QStringList rewritten = checked + QStringList{"rewriteCompositionParents commit=M"};
    const Case cases[] = {
        {"no parents", {"a", "b"}, {}, distinct, {}, "merge <- a,b []"},
        {"a parent twice", {"a", "b"}, {"a", "a"}, distinct, {}, "merge <- a,b []"},
        {"stale expectation", {"b", "a"}, {"a", "main"}, compositionRefused, checked, "merge <- a,b []"},
        {"hidden new parent", {"a", "b"}, {"a", "hidden"}, compositionRefused, checked, "merge <- a,b []"},
        {"unchanged", {"a", "b"}, {"a", "b"}, {}, checked, "merge <- a,b []"},
        {"reordered", {"a", "b"}, {"b", "a"}, {}, rewritten, "merge <- b,a []"},
        {"replaced", {"a", "b"}, {"a", "main"}, {}, rewritten, "merge <- a,base []"},
    };
    // The merge and a hidden commit are made once; each case changes a copy.
    const StacksRepo prepared;
    const QString merge = prepared.merge({"a", "b"}, "merge");
    const QString hidden = prepared.hiddenCommit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy keeps the commit IDs, so merge and hidden, taken from the prepared repository,
        // name the same commits here.
        StacksRepo f{prepared};
        // Turns the table's names into commit IDs. "hidden" has no bookmark, so it is replaced by
        // the ID saved above.
        const auto ids = [&](const QStringList& names) {
            QStringList l;
            for (const QString& n : names)
                l << (n == "hidden" ? hidden : f.id(n));
            return l;
        };
        // jj records each change to the repository as an operation, so an equal ID after the call
        // means that a refused rewrite changed nothing.
        const QString op = f.repo.operationId();
        RunRecorder runs;
        const QString refusal = unsafeMessage([&] { f.client.rewriteCompositionParents(merge, ids(c.expected), ids(c.parents)); });
        // unsafeMessage gives "no error" when nothing was thrown, which stands for the empty
        // refusal in the table.
        EXPECT_EQ(refusal, c.refusal.isEmpty() ? "no error" : c.refusal);
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(f.repo.operationId(), op);
        }
        // The table cannot know the merge's commit ID, so it is replaced by M before comparing.
        EXPECT_EQ(runs.reasons().replaceInStrings("commit=" + merge, "commit=M"), c.reasons);
        // Found by description and not by ID, because a rewrite gives the merge a new commit ID.
        EXPECT_EQ(graph(f.repo, "description(exact:\"merge\\n\")"), QStringList{c.parentsAfter});
    }
}

TEST(ApexCommands, RewriteCompositionParentsRunsOneRebaseWithAllParentsInOrder)
{
    StacksRepo f;
    const QString merge = f.merge({"a", "b"}, "merge");
    RunRecorder runs;
    f.client.rewriteCompositionParents(merge, {f.id("a"), f.id("b")}, {f.id("b"), f.id("main"), f.id("a")});
    // All three destinations go into a single rebase, so the merge does not pass through a state
    // with only some of its parents. The -d order b, main, a becomes the parent order b, base, a.
    EXPECT_EQ(runs.runs().back(),
              (JJRun{{"rebase", "-s", "commit_id(" + merge + ")", "-d", "commit_id(" + f.id("b") + ")", "-d",
                      "commit_id(" + f.id("main") + ")", "-d", "commit_id(" + f.id("a") + ")"},
                     "rewriteCompositionParents commit=" + merge}));
    EXPECT_EQ(graph(f.repo, "description(exact:\"merge\\n\")"), QStringList{"merge <- b,base,a []"});
}

TEST(ApexCommands, IncludeTrunkInCompositionAppendsTrunkOnce)
{
    StacksRepo f;
    const QString merge = f.merge({"a", "b"}, "merge");
    const QString trunk = f.id("main");
    // True means that the merge was rewritten. Trunk goes last and the existing parents keep their
    // places: a,b becomes a,b,base.
    EXPECT_TRUE(f.client.includeTrunkInComposition(merge, trunk));
    EXPECT_EQ(graph(f.repo, "description(exact:\"merge\\n\")"), QStringList{"merge <- a,b,base []"});

    // The rewrite gave the merge a new commit ID, so it has to be looked up again before the
    // second call.
    const QString rewritten = f.repo.commitId("description(exact:\"merge\\n\")");
    RunRecorder runs;
    // Trunk is now a parent already. The call reads the parents, returns false and starts no
    // rebase, as the single recorded run shows.
    EXPECT_FALSE(f.client.includeTrunkInComposition(rewritten, trunk));
    EXPECT_EQ(runs.reasons(), QStringList{"includeTrunkInComposition/parents"});

    // The old commit ID now names a hidden commit.
    EXPECT_EQ(errorText([&] { f.client.includeTrunkInComposition(merge, trunk); }),
              "Parse error (includeTrunkInComposition): composition commit is no longer available");
}

TEST(ApexCommands, CreateEmptyCommitWritesTheDescriptionAsGivenAndKeepsTheWorkingCopy)
{
    StacksRepo f;
    const QString workingCopy = f.repo.changeId("@");
    // The leading dash would look like an option if it were an argument of its own; inside
    // --message=... it stays text.
    const QString description = "-starts with a dash, holds * and ? and \"quotes\"";
    RunRecorder runs;
    const JJClient::CreatedCommit made = f.client.createEmptyCommit(f.repo.changeId("a"), description);
    const QString id = made.changeID;
    EXPECT_TRUE(Revset::isFullChangeID(id)) << id.toStdString();
    // Both halves of the result must name the same commit.
    EXPECT_EQ(made.commitID, f.repo.commitId("change_id(" + id + ")"));
    // json() makes the quotes and the final newline that jj adds visible, and the true at the end
    // says that the commit holds no changes.
    EXPECT_EQ(f.repo.log("change_id(" + id + ")", "json(description) ++ \" \" ++ empty"),
              QStringList{"\"-starts with a dash, holds * and ? and \\\"quotes\\\"\\n\" true"});
    EXPECT_EQ(graph(f.repo, "change_id(" + id + ")"), QStringList{description + " <- a []"});
    EXPECT_EQ(f.repo.changeId("@"), workingCopy);
    EXPECT_EQ(runs.runs().front(), (JJRun{{"new", "--no-edit", "--message=" + description, f.repo.changeId("a")},
                                          "createEmptyCommit parent=" + f.repo.changeId("a")}));
}

TEST(ApexCommands, NewCommitsOnAHiddenCommitAreRefused)
{
    StacksRepo f;
    const QString hidden = f.hiddenCommit();
    const QString op = f.repo.operationId();
    const QString refused =
        "The selected commit is no longer part of the repository's visible history. Refresh and try again.";
    // One call passes a plain commit ID and the other a revset. jj can still resolve a hidden
    // commit by its ID, so both commands have to check visibility themselves and leave the
    // operation ID as it was.
    EXPECT_EQ(unsafeMessage([&] { f.client.createEmptyCommit(hidden, "x"); }), refused);
    EXPECT_EQ(unsafeMessage([&] { f.client.createWorkingCopyCommit("commit_id(" + hidden + ")"); }), refused);
    EXPECT_EQ(f.repo.operationId(), op);
}

TEST(ApexCommands, CreateWorkingCopyCommitMovesTheWorkingCopy)
{
    StacksRepo f;
    RunRecorder runs;
    f.client.createWorkingCopyCommit("a");
    EXPECT_EQ(graph(f.repo, "@"), QStringList{" <- a []"});
    // The whole list is compared, so a resolving run before the jj new would fail this too.
    EXPECT_EQ(runs.runs(), (std::vector<JJRun>{{{"new", "a"}, "createWorkingCopyCommit onto=a"}}));
}

namespace {

// An apex on trunk and a; the Apex value as the model would read it.
struct ApexRepo : StacksRepo {
    Apex apex;
    // The base constructor has already made main, a and b when this body runs. Parents and
    // attachments are filled in the order of the merge's real parents, trunk first and then a at
    // position 1; a mismatch would make the apex look changed.
    ApexRepo()
    {
        apex.commitID = merge({"main", "a"}, marker);
        apex.changeID = repo.changeId(apex.commitID);
        apex.parents = {ApexParent::trunk(), ApexParent::bookmark("a")};
        CompositionAttachment trunk;
        trunk.commitID = id("main");
        CompositionAttachment a;
        a.commitID = id("a");
        a.position = 1;
        apex.attachments = {trunk, a};
    }
    // Looks the apex up by change ID, which survives a rewrite, while apex.commitID goes on naming
    // the old commit.
    QStringList apexGraph() const { return graph(repo, "change_id(" + apex.changeID + ")"); }
};

} // namespace

TEST(ApexCommands, RewriteApexParentsResolvesNewEdgesAtOnePinnedOperation)
{
    ApexRepo f;
    RunRecorder runs;
    // Four parents are asked for and three result: bookmark b and the commit ID of b are the same
    // commit and become one edge. Trunk and a are known from the attachments, so only the last two
    // are resolved, which gives the two resolve runs below.
    rewriteApexParents(f.client, f.apex, {ApexParent::trunk(), ApexParent::bookmark("a"), ApexParent::bookmark("b"),
                                         ApexParent::commitID(f.id("b"))});
    EXPECT_EQ(f.apexGraph(), QStringList{marker + " <- base,a,b []"});
    // The operation ID is read before and after the resolving. If the two differed, the rewrite
    // would be refused, as a case in the next test shows.
    EXPECT_EQ(runs.reasons(),
              (QStringList{"currentOperationID", "rewriteApexParents/resolve-new-edge",
                           "rewriteApexParents/resolve-new-edge", "currentOperationID", "log",
                           "rewriteCompositionParents commit=" + f.apex.commitID}));
    // Index 1 is the first resolve run, the one for bookmark b. Its last two arguments pin it to
    // an operation, so a change made meanwhile cannot alter what the name means.
    const QStringList edge = runs.runs().at(1).args;
    EXPECT_EQ(edge.at(edge.indexOf("-r") + 1), "(bookmarks(exact:\"b\")) & ::visible_heads()");
    EXPECT_EQ(edge.at(edge.size() - 2), "--at-operation");
    EXPECT_TRUE(Revset::isOperationID(edge.last())) << edge.last().toStdString();
}

TEST(ApexCommands, RewriteApexParentsRefusals)
{
    struct Case {
        const char* name;
        std::function<void(ApexRepo&, RunRecorder&)> prepare;
        // A function and not a list, because it must run after prepare: the divergent case looks
        // up a change that prepare has just altered.
        std::function<QList<ApexParent>(ApexRepo&)> parents;
        QString refusal;
    };
    const Case cases[] = {
        {"no parents", [](ApexRepo&, RunRecorder&) {}, [](ApexRepo&) { return QList<ApexParent>{}; },
         "Cannot remove the last apex parent. Choose an explicit replacement base."},
        {"new edge names nothing", [](ApexRepo&, RunRecorder&) {},
         [](ApexRepo&) { return QList<ApexParent>{ApexParent::trunk(), ApexParent::bookmark("nope")}; },
         "New apex parent is missing or ambiguous. Select one exact commit."},
        {"new edge is a divergent change",
         [](ApexRepo& f, RunRecorder&) {
             // The old commit ID is saved first, since describing b moves the bookmark to the
             // rewritten commit.
             const QString old = f.id("b");
             f.repo.describe("b again", "b");
             // Describing the old, now hidden, version brings it back as a second visible commit
             // with the same change ID. That makes the change divergent, so its ID no longer names
             // exactly one commit.
             f.repo.jj({"describe", "-r", old, "--message=b diverged"});
         },
         [](ApexRepo& f) {
             const QString divergent = f.repo.log("description(exact:\"b again\\n\")", "change_id").value(0);
             return QList<ApexParent>{ApexParent::trunk(), ApexParent::changeID(divergent)};
         },
         "New apex parent is missing or ambiguous. Select one exact commit."},
        {"repository changes while resolving",
         [](ApexRepo& f, RunRecorder& runs) {
             // Changes the repository while the new edge is being resolved, so the operation ID
             // read afterwards differs from the one read before. The flag limits this to one
             // change.
             runs.onStart([&f, done = std::make_shared<bool>(false)](const QString& reason) {
                 if (reason == "rewriteApexParents/resolve-new-edge" && !*done) {
                     *done = true;
                     f.repo.describe("changed meanwhile", "@");
                 }
             });
         },
         [](ApexRepo&) { return QList<ApexParent>{ApexParent::trunk(), ApexParent::bookmark("b")}; },
         "Repository changed while resolving apex parents. Refresh and try again."},
        {"apex changed since it was read",
         [](ApexRepo& f, RunRecorder&) { f.repo.jj({"rebase", "-s", f.apex.commitID, "-d", "main", "-d", "b"}); },
         [](ApexRepo&) { return QList<ApexParent>{ApexParent::trunk(), ApexParent::bookmark("b")}; },
         compositionRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApexRepo f;
        RunRecorder runs;
        c.prepare(f, runs);
        const QList<ApexParent> parents = c.parents(f);
        // Taken after prepare, so the changes a case makes itself are not blamed on the call under
        // test.
        const QStringList before = f.repo.log("description(exact:\"" + marker + "\\n\")", "parents.map(|p| p.commit_id()).join(\",\")");
        EXPECT_EQ(unsafeMessage([&] { rewriteApexParents(f.client, f.apex, parents); }), c.refusal);
        // Drops the hook before the checks, so that it cannot change the repository any more.
        runs.onStart({});
        EXPECT_EQ(f.repo.log("description(exact:\"" + marker + "\\n\")", "parents.map(|p| p.commit_id()).join(\",\")"), before);
        // A refusal must come before the rebase starts, not from the rebase failing.
        EXPECT_EQ(runs.reasons().filter("rewriteCompositionParents commit="), QStringList{});
        // An empty list is refused before any jj run, even the one that reads the operation ID.
        if (parents.isEmpty()) {
            EXPECT_EQ(runs.reasons(), QStringList{});
        }
    }
}
