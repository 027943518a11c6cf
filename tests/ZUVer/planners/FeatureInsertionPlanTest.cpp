// The decision core of routing, from readings made by hand: every refusal in its order, the two
// worked examples with their exact parents and command line, and the stored form.
#include "ZUVer/model/CommitFixture.h"
#include "ZUVer/persistence/OperationJournal.h"
#include "ZUVer/planners/FeatureInsertionPlan.h"
#include "ZUVer/records/JJError.h"
#include "ZUVer/persistence/JsonFile.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString shape = "Select finished, mutable, unbookmarked commits—not a merge or workspace working copy.";
const QString linear = "Routing requires one contiguous linear selection.";
const QString featureMerge =
    "The feature already contains a mutable merge. Route into an isolated feature stack, not an integration environment.";
const QString insertionPoint =
    "Choose an insertion point strictly before the feature tip on an exclusive linear feature path. Appending and "
    "shared bases need a separate plan.";
const QString protectedHistory = "Insertion would rewrite protected or divergent history.";
const QString destinationCycle = "The insertion destination descends from the selected work.";
const QString duplicateRepair = "Select each repair composition only once.";
const QString repair =
    "Repair must select an existing affected merge outside the destination ancestry that lacks feature inclusion.";
const QString consumer =
    "The source environment would lose the routed work through the feature. Select explicit repair compositions "
    "that preserve every consumer; no repair is inferred.";

JJWorkspace workspace(const QString& name, const QString& commitID)
{
    // The change ID is "k" plus the commit ID, the same naming the commit fixture uses, so a
    // workspace and its commit agree.
    return {name, "/w/" + name, commitID, "k" + commitID};
}

// What the planner would read, by hand.
struct Readings {
    JJCommit destination;
    JJCommit featureTip;
    std::vector<JJCommit> selected, featurePath, mutableFeatureAncestry, affected, siblings, divergent;
    std::vector<JJWorkspace> workspaces;
    // Switches the rule for the destination: an insertion needs one strictly below the feature
    // tip, an append needs the tip itself.
    bool appending = false;
    // Commit IDs of the merges that are to gain the feature tip as an extra parent.
    QStringList repairs;

    FeatureInsertionPlan build() const
    {
        return FeatureInsertionPlan::build("/repo/.jj/repo", "/repo", "op1", "feat", destination, featureTip, selected,
                                           featurePath, mutableFeatureAncestry, affected, siblings, divergent,
                                           workspaces, appending, repairs);
    }
};

// Insertion, worked example: trunk t0 - f1 - f2 (feat); the composition m = [t0, x] does not
// contain the feature; the selection w1 - w2 sits on m; the working copy w3 on w2. Destination f1.
Readings insertionExample()
{
    Readings r;
    const JJCommit f1 = Commit("f1", {"t0"});
    const JJCommit f2 = Commit("f2", {"f1"}).bookmark("feat");
    // m lacks the feature, so once w1 and w2 leave it, whatever is built on m would lose them.
    // That is why this example has to name m as a repair.
    const JJCommit m = Commit("m", {"t0", "x"});
    const JJCommit w1 = Commit("w1", {"m"}), w2 = Commit("w2", {"w1"}), w3 = Commit("w3", {"w2"}).workingCopy();
    r.destination = f1;
    r.featureTip = f2;
    r.selected = {w2, w1}; // any order
    r.featurePath = {f2, f1};
    r.mutableFeatureAncestry = {f2, f1};
    // Besides what sits above the selection and the destination, the list holds m, which is
    // rewritten because of the repair. The test without a repair drops it again by its index, 3.
    r.affected = {w3, w2, w1, m, f2};
    r.workspaces = {workspace("default", "w3")};
    r.repairs = {"m"};
    return r;
}

// Append, worked example: tip t (feat); m = [t, x]; w1 - w2 on m; the working copy w3 on w2.
Readings appendExample()
{
    Readings r;
    const JJCommit t = Commit("t", {"t0"}).bookmark("feat");
    const JJCommit m = Commit("m", {"t", "x"});
    const JJCommit w1 = Commit("w1", {"m"}), w2 = Commit("w2", {"w1"}), w3 = Commit("w3", {"w2"}).workingCopy();
    // One commit is both destination and tip, and m already has it as a parent, so no repair is
    // needed here.
    r.destination = r.featureTip = t;
    r.selected = {w1, w2};
    r.featurePath = {t};
    r.mutableFeatureAncestry = {t};
    r.affected = {w3, w2, w1, m};
    r.workspaces = {workspace("default", "w3")};
    r.appending = true;
    return r;
}

QString refusalOf(const Readings& r)
{
    // Only a JJError counts as a refusal; another exception fails the test, and a plan that builds
    // returns a text no row expects.
    try {
        r.build();
    } catch (const JJError& e) {
        return e.message();
    }
    return "no refusal";
}

QStringList ids(const std::vector<JJCommit>& commits)
{
    QStringList result;
    for (const JJCommit& c : commits)
        result << c.commitID;
    return result;
}

} // namespace

TEST(FeatureInsertionPlan, InsertionWorkedExampleWithItsRepair)
{
    const FeatureInsertionPlan plan = insertionExample().build();
    // The example hands over {w2, w1}; build sorts the selection parent first.
    EXPECT_EQ(ids(plan.selected), QStringList({"w1", "w2"}));
    // w1 goes onto the destination f1 and w2 stays on w1. w3, the child of the last selected
    // commit, falls back to m, the parent the selection had. f2, the child of the destination,
    // moves onto w2. The repair adds f2 to m as a third parent after t0 and x, so w3 gets the work
    // back through the feature.
    const std::map<QString, QStringList> expected{
        {"w1", {"f1"}}, {"w2", {"w1"}}, {"w3", {"m"}}, {"f2", {"w2"}}, {"m", {"t0", "x", "f2"}}};
    EXPECT_EQ(plan.expectedParents, expected);
    EXPECT_EQ(plan.commandArguments(),
              QStringList({"rebase", "-r", "(commit_id(w1) | commit_id(w2)) & ::visible_heads()", "--insert-after",
                           "commit_id(f1) & ::visible_heads()"}));
    // The printed line puts single quotes round the revsets, whose brackets, bars and spaces a
    // shell would otherwise interpret; the argument list above needs none.
    EXPECT_EQ(plan.commandLine(), "jj rebase -r '(commit_id(w1) | commit_id(w2)) & ::visible_heads()' --insert-after "
                                  "'commit_id(f1) & ::visible_heads()'");
    ASSERT_EQ(plan.affectedWorkspaces.size(), 1u);
    EXPECT_EQ(plan.affectedWorkspaces[0].name, "default");
    EXPECT_EQ(plan.affectedBookmarkNames(), QStringList({"feat"}));
    EXPECT_EQ(plan.publishedCommitCount(), 0);

    // Without the repair the working copy would lose the feature.
    Readings withoutRepair = insertionExample();
    withoutRepair.repairs.clear();
    // Leaves out index 3, which is m: without the repair nothing rewrites it, so it no longer
    // belongs to the affected commits.
    withoutRepair.affected = {withoutRepair.affected[0], withoutRepair.affected[1], withoutRepair.affected[2],
                              withoutRepair.affected[4]};
    EXPECT_EQ(refusalOf(withoutRepair), consumer);
}

TEST(FeatureInsertionPlan, AppendWorkedExample)
{
    const FeatureInsertionPlan plan = appendExample().build();
    // m had [t, x]. As a child of the destination it gets w2 in the place of t, and x keeps its
    // position. w3 falls back to m and so still has the selection beneath it.
    const std::map<QString, QStringList> expected{{"w1", {"t"}}, {"w2", {"w1"}}, {"w3", {"m"}}, {"m", {"w2", "x"}}};
    EXPECT_EQ(plan.expectedParents, expected);
    EXPECT_EQ(plan.commandLine(),
              "jj rebase -r '(commit_id(w1) | commit_id(w2)) & ::visible_heads()' --insert-after 'commit_id(t) & ::visible_heads()'");

    // A single selected commit; the merge whose parents are the last selected commit and the
    // root's parent gets that parent once.
    Readings one = appendExample();
    const JJCommit w1 = Commit("w1", {"m"});
    // n has the parents [w1, m]. When w1 leaves, its place is taken by its own parent m, which
    // would give [m, m]; the repeated parent is dropped and [m] remains.
    const JJCommit merge = Commit("n", {"w1", "m"});
    const JJCommit wc = Commit("w3", {"n"});
    one.selected = {w1};
    // The braces copy affected[3], the merge m, before the list is replaced, so reading the old
    // list here is fine.
    one.affected = {wc, merge, w1, one.affected[3]};
    const FeatureInsertionPlan single = one.build();
    // With a single commit there is no union, and so no brackets round the revset.
    EXPECT_EQ(single.commandArguments().at(2), "commit_id(w1) & ::visible_heads()");
    EXPECT_EQ(single.expectedParents.at("n"), QStringList({"m"}));
}

TEST(FeatureInsertionPlan, RefusesInItsOrder)
{
    using Change = std::function<void(Readings&)>;
    // A row takes a fresh copy of a valid example, spoils it with one change and names the refusal
    // expected. Some changes break several rules at once, and then the row also fixes which check
    // comes first.
    struct Case {
        const char* name;
        std::function<Readings()> base;
        Change change;
        QString refusal;
    };
    // The insertion example lists its selection as {w2, w1}, so index 0 is w2 and index 1 is w1.
    // The fork puts w2 beside w1 on m; the gap gives it the unselected parent g.
    const auto replaceSelected = [](Readings& r, size_t i, const JJCommit& c) { r.selected[i] = c; };
    const Case cases[] = {
        {"nothing selected", insertionExample, [](Readings& r) { r.selected.clear(); }, shape},
        {"a commit listed twice", insertionExample, [](Readings& r) { r.selected.push_back(r.selected[0]); }, shape},
        {"an immutable commit", insertionExample,
         [&](Readings& r) { replaceSelected(r, 1, Commit("w1", {"m"}).immutable()); }, shape},
        {"a merge", insertionExample, [&](Readings& r) { replaceSelected(r, 1, Commit("w1", {"m", "x"})); }, shape},
        {"a bookmarked commit", insertionExample,
         [&](Readings& r) { replaceSelected(r, 1, Commit("w1", {"m"}).bookmark("b")); }, shape},
        {"the destination", insertionExample, [](Readings& r) { r.selected.push_back(r.destination); }, shape},
        {"the feature tip", appendExample,
         [](Readings& r) { r.selected.push_back(Commit("t", {"t0"})); }, shape},
        {"a working copy", insertionExample, [](Readings& r) { r.workspaces.push_back(workspace("ws2", "w2")); }, shape},
        {"a fork", insertionExample, [&](Readings& r) { replaceSelected(r, 0, Commit("w2", {"m"})); }, linear},
        {"a gap", insertionExample, [&](Readings& r) { replaceSelected(r, 0, Commit("w2", {"g"})); }, linear},
        {"a mutable merge in the feature", insertionExample,
         [](Readings& r) { r.mutableFeatureAncestry.push_back(Commit("fm", {"t0", "y"})); }, featureMerge},
        {"an insertion at the tip", insertionExample, [](Readings& r) { r.destination = r.featureTip; }, insertionPoint},
        {"an append below the tip", appendExample,
         [](Readings& r) { r.destination = Commit("t0", {}); }, insertionPoint},
        {"a tip not above the destination", insertionExample,
         [](Readings& r) { r.featurePath = {r.destination}; }, insertionPoint},
        {"a merge on the feature path", insertionExample,
         [](Readings& r) { r.featurePath.push_back(Commit("fm", {"f1", "y"})); }, insertionPoint},
        {"a sibling line of work", insertionExample,
         [](Readings& r) { r.siblings.push_back(Commit("s", {"f1"})); }, insertionPoint},
        {"a divergent affected change", insertionExample,
         [](Readings& r) { r.divergent.push_back(r.affected[0]); }, protectedHistory},
        {"an immutable affected commit", insertionExample,
         [](Readings& r) { r.affected.push_back(Commit("i", {"f2"}).immutable()); }, protectedHistory},
        {"a destination above the selection", insertionExample,
         [](Readings& r) { r.destination = Commit("f1", {"w2"}); }, destinationCycle},
        {"a repair named twice", insertionExample, [](Readings& r) { r.repairs << "m"; }, duplicateRepair},
        {"a repair outside the affected commits", insertionExample, [](Readings& r) { r.repairs = {"q"}; }, repair},
        {"a repair that is no merge", insertionExample, [](Readings& r) { r.repairs = {"f2"}; }, repair},
        {"a repair below the destination", insertionExample,
         [](Readings& r) {
             // m becomes a parent of the destination. Giving it the feature tip as a parent would
             // close a loop, so it cannot be a repair.
             r.destination = Commit("f1", {"m"});
             r.repairs = {"m"};
         },
         repair},
        {"a repair that already holds the feature", appendExample,
         [](Readings& r) { r.repairs = {"m"}; }, repair},
        {"no working copy builds on the selection", insertionExample,
         [](Readings& r) { r.workspaces = {workspace("default", "f2")}; }, consumer},
    };
    // The change works on a local copy, so the rows do not influence one another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Readings r = c.base();
        c.change(r);
        EXPECT_EQ(refusalOf(r), c.refusal);
    }
}

TEST(FeatureInsertionPlan, StoredFormRoundTripsAndIsStrict)
{
    FeatureInsertionPlan plan = insertionExample().build();
    plan.otherAuthorsCommits = {Commit("f2", {"f1"})}; // shown, never stored
    const QJsonObject json = plan.toJson();
    // QJsonObject returns its keys sorted, so this list is the whole stored form. The repairs have
    // no key of their own.
    EXPECT_EQ(json.keys(), QStringList({"affected", "affectedWorkspaces", "bookmarkName", "destination",
                                        "expectedParents", "featureTip", "operationID", "repositoryID", "selected",
                                        "workspaceRoot"}));
    // The repair survives in the expected parents instead: m has t0, x and the added f2.
    EXPECT_EQ(json["expectedParents"].toObject()["m"].toArray().size(), 3);
    // The plan holds otherAuthorsCommits and the one read back does not, yet they compare equal,
    // so equality leaves that field out.
    EXPECT_EQ(FeatureInsertionPlan::fromJson(json), plan);

    // In a journal record and back.
    QTemporaryDir store;
    // The store is a temporary directory, which is removed when the test ends.
    const auto journal = OperationJournal<FeatureInsertionPlan>::inSharedStore(store.path());
    EXPECT_TRUE(journal.directory().endsWith("/Kelvo-feature-insertion-receipts"));
    journal.save(OperationRecord<FeatureInsertionPlan>::pending(plan));
    const auto loaded = journal.load();
    ASSERT_EQ(loaded.records.size(), 1);
    EXPECT_EQ(loaded.records[0].plan, plan);

    // A plan without one of its keys, or with a broken commit, makes the record unreadable.
    for (const char* key : {"expectedParents", "selected"}) {
        // Starts from the complete object for each key, so one missing key at a time has to cause
        // the failure.
        QJsonObject broken = json;
        broken.remove(key);
        EXPECT_THROW(FeatureInsertionPlan::fromJson(broken), JsonDecodeFailure) << key;
    }
    QJsonObject brokenCommit = json;
    QJsonObject destination = json["destination"].toObject();
    destination.remove("parents");
    // The destination taken out above is a copy, so the damaged one has to be put back for the
    // plan to contain it.
    brokenCommit["destination"] = destination;
    EXPECT_THROW(FeatureInsertionPlan::fromJson(brokenCommit), JsonDecodeFailure);

    // Any difference in any field tells two plans apart.
    FeatureInsertionPlan other = plan;
    // The difference lies in the description of one affected commit, so comparing the lists by
    // commit ID alone would miss it.
    other.affected[0].description = "changed\n";
    EXPECT_FALSE(other == plan);
}
