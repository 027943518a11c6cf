// The append plan, the classification of a stored append and the recovery's checks, from values
// made by hand.
#include "ZUVer/planners/FeatureAppendInspection.h"
#include "ZUVer/planners/FeatureAppendPlan.h"
#include "ZUVer/planners/FeatureAppendRecovery.h"

#include "ZUVer/records/JJError.h"
#include "ZUVer/model/CommitFixture.h"
#include "ZUVer/persistence/JsonFile.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;
using namespace kelvo::test;

namespace {

using Inspection = FeatureAppendInspection;
// Each refused row of the bookmark command test expects this same text, whichever argument is at
// fault, so a failure there is told apart by its trace name and not by the message.
const QString stale =
    "Append bookmark step is stale or its rewritten target is invalid. Inspect the partial action; do not retry blindly.";

// The append example: tip t (feat); m = [t, x]; w1 - w2 on m; the working copy w3 on w2.
FeatureInsertionPlan appendTopology()
{
    // Passing t both as destination and as feature tip, with the appending flag set, is what makes
    // this an append. The feature path and the mutable ancestry hold t alone, and t stays out of
    // the affected list because an append leaves it unrewritten.
    const JJCommit t = Commit("t", {"t0"}).bookmark("feat");
    const JJCommit m = Commit("m", {"t", "x"});
    const JJCommit w1 = Commit("w1", {"m"}), w2 = Commit("w2", {"w1"}), w3 = Commit("w3", {"w2"});
    return FeatureInsertionPlan::build("/r/.jj/repo", "/r", "op0", "feat", t, t, {w1, w2}, {t}, {t}, {w3, w2, w1, m},
                                       {}, {}, {{"default", "/r", "w3", "kw3"}}, true, {});
}

OperationRecord<FeatureAppendPlan> appendRecord()
{
    // A pending record has no finished step and no receipt, so an inspection of it falls back on
    // the plan's own operation, op0.
    return OperationRecord<FeatureAppendPlan>::pending(FeatureAppendPlan::fromTopology(appendTopology()));
}

// The repository as commits: each change by its name, rewritten commits named with a prime.
struct Repository {
    // The order matters to the cases below, which replace entries by index: in routed() index 1 is
    // the merge m' and index 2 is w2'.
    std::vector<JJCommit> visible;
    // One entry is a settled bookmark; two entries stand for a conflicted one.
    std::vector<JJCommit> bookmark;
    std::vector<JJCommit> originalTip{Commit("t", {"t0"})};
    std::vector<JJWorkspace> workspaces{{"default", "/r", "w3", "kw3"}};
};

Repository untouched()
{
    Repository r;
    r.visible = {Commit("w3", {"w2"}), Commit("w2", {"w1"}), Commit("w1", {"m"}), Commit("m", {"t", "x"})};
    r.bookmark = {Commit("t", {"t0"})};
    return r;
}

Repository routed()
{
    Repository r;
    // Commit IDs change but change IDs stay, so the plan's expected parents, written with the old
    // IDs, have to be matched through the change: m was planned with {w2, x}, and m' with {w2', x}
    // fits because w2' carries kw2. The parents t and x are not rewritten and keep their IDs.
    r.visible = {Commit("w3'", {"m'"}).change("kw3"), Commit("m'", {"w2'", "x"}).change("km"),
                 Commit("w2'", {"w1'"}).change("kw2"), Commit("w1'", {"t"}).change("kw1")};
    r.bookmark = {Commit("t", {"t0"})};
    // The working copy has a new commit under the recorded change kw3, and the inspection accepts
    // that without a warning.
    r.workspaces = {{"default", "/r", "w3'", "kw3"}};
    return r;
}

Inspection inspect(const Repository& r, const OperationRecord<FeatureAppendPlan>& record = appendRecord())
{
    // op9 plays the repository's current operation, so a record counts as up to date once it has
    // itself reached op9.
    return Inspection::build(record, "op9", r.visible, r.bookmark, r.originalTip, r.workspaces);
}

QString refusalOf(const std::function<void()>& call)
{
    // Other exception types pass through and fail the test, while a call that refuses nothing
    // returns a text that matches no expected message.
    try {
        call();
    } catch (const JJError& e) {
        return e.message();
    }
    return "no refusal";
}

} // namespace

TEST(FeatureAppendPlan, CarriesTheBookmarkAdvanceAndTheRewrittenMerges)
{
    const FeatureAppendPlan plan = FeatureAppendPlan::fromTopology(appendTopology());
    // The old target is a commit ID and the new one a change ID, since the move rewrites w2 and
    // its later commit ID is not known while planning.
    EXPECT_EQ(plan.bookmarkAdvance, (FeatureAppendPlan::BookmarkAdvance{"feat", "t", "kw2"}));
    ASSERT_EQ(plan.attachmentChanges.size(), 1u);
    EXPECT_EQ(plan.attachmentChanges[0],
              (FeatureAppendPlan::AttachmentChange{"m", "km", {"t", "x"}, {"w2", "x"}}));

    // A merge whose planned parents are the same IDs in another order counts; one without an entry does not.
    FeatureInsertionPlan topology = appendTopology();
    topology.expectedParents["m"] = {"x", "t"};
    EXPECT_EQ(FeatureAppendPlan::fromTopology(topology).attachmentChanges.size(), 1u);
    // Without an entry m counts as keeping its parents, even though it is still in the affected
    // list.
    topology.expectedParents.erase("m");
    EXPECT_TRUE(FeatureAppendPlan::fromTopology(topology).attachmentChanges.empty());

    // Each lambda breaks one condition for leaving the tip alone: the destination is another
    // commit, nothing is selected so there is no new tip, or the tip is itself among the commits
    // to be rewritten.
    for (const auto& change : std::vector<std::function<void(FeatureInsertionPlan&)>>{
             [](FeatureInsertionPlan& p) { p.destination = Commit("d", {"t"}); },
             [](FeatureInsertionPlan& p) { p.selected.clear(); },
             [](FeatureInsertionPlan& p) { p.affected.push_back(p.featureTip); }}) {
        FeatureInsertionPlan broken = appendTopology();
        change(broken);
        EXPECT_EQ(refusalOf([&] { FeatureAppendPlan::fromTopology(broken); }), "Append must preserve the original feature tip.");
    }

    const QJsonObject json = plan.toJson();
    EXPECT_EQ(FeatureAppendPlan::fromJson(json), plan);
    QJsonObject missing = json;
    // A missing list is a decoding failure and is not read as an empty one, which would pass for
    // an append that touches no merge.
    missing.remove("attachmentChanges");
    EXPECT_THROW(FeatureAppendPlan::fromJson(missing), JsonDecodeFailure);
}

TEST(FeatureAppendPlan, BookmarkCommandOnlyForTheApprovedMove)
{
    FeatureAppendPlan plan = FeatureAppendPlan::fromTopology(appendTopology());
    // The name opens with a dash and holds a glob character and a quote. The exact: prefix makes
    // the star literal, the quote is escaped inside the string, and "--" ends the options before
    // the name.
    plan.bookmarkAdvance.name = "-a*b\"c";
    // A full commit ID has 40 or 64 lower-case hexadecimal digits here; the refused rows step just
    // outside with 39, 41 and upper case.
    const QString sha1(40, u'a');
    const QString sha256(64, u'b');
    const auto tip = [](const QString& commitID, const QString& changeID = "kw2") { return JJCommit(Commit(commitID, {"x"}).change(changeID)); };
    EXPECT_EQ(plan.bookmarkCommand(tip(sha1), {"t"}, "op", "op"),
              QStringList({"bookmark", "move", "--to", "commit_id(" + sha1 + ") & ::visible_heads()", "--",
                           "exact:\"-a*b\\\"c\""}));
    EXPECT_EQ(plan.bookmarkCommand(tip(sha256), {"t"}, "op", "op").at(3), "commit_id(" + sha256 + ") & ::visible_heads()");
    // Each row spoils a single argument and keeps the others valid. A bookmark already on the new
    // tip is refused too: its one target must still be the old tip t, so a repeated advance is not
    // taken for a success.
    const struct {
        const char* name;
        JJCommit tip;
        QStringList bookmark;
        QString operation;
    } refused[] = {
        {"another operation", tip(sha1), {"t"}, "op2"},
        {"a conflicted bookmark", tip(sha1), {"t", sha1}, "op"},
        {"a bookmark already on the new tip", tip(sha1), {sha1}, "op"},
        {"another change", tip(sha1, "kother"), {"t"}, "op"},
        {"39 characters", tip(QString(39, u'a')), {"t"}, "op"},
        {"41 characters", tip(QString(41, u'a')), {"t"}, "op"},
        {"upper-case hexadecimal", tip(QString(40, u'A')), {"t"}, "op"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf([&] { plan.bookmarkCommand(c.tip, c.bookmark, c.operation, "op"); }), stale);
    }
}

TEST(FeatureAppendInspection, ClassifiesWhatIsVisibleAndGuides)
{
    const QString differs = "Current state differs from the recorded action. Inspect the listed changes and intervening "
                            "operations before choosing any repair.";
    const QString conflictsFirst = "Resolve and review the reported conflicts first. Advancing the feature bookmark can "
                                   "make routed work immutable under repository rules.";
    const QString movedChain = "The moved chain is present in the planned parent topology, but the feature bookmark still "
                               "points to its old tip. Do not rerun the rebase. Bookmark advancement requires a fresh, "
                               "explicit recovery plan.";
    const QString complete = "The planned parent topology and advanced bookmark are present. This does not prove command "
                             "provenance or unchanged file contents; no automatic recovery is needed.";
    const QString untouchedText = "The original bookmark and parent topology are present. Review the receipt and any "
                                  "intervening operations before generating a new routing preview.";
    struct Case {
        const char* name;
        std::function<Repository()> repository;
        Inspection::Topology topology;
        Inspection::BookmarkState bookmark;
        QStringList warnings;
        QString guidance;
    };
    const Case cases[] = {
        {"the rebase never ran", untouched, Inspection::Topology::original, Inspection::BookmarkState::original, {}, untouchedText},
        {"the rebase landed, the bookmark did not move", routed, Inspection::Topology::routed,
         Inspection::BookmarkState::original, {}, movedChain},
        {"both steps landed",
         [] {
             Repository r = routed();
             // The bookmark sits on w2', whose change kw2 is the planned target, so it counts as
             // advanced although that commit ID is not in the plan.
             r.bookmark = {Commit("w2'", {"w1'"}).change("kw2")};
             return r;
         },
         Inspection::Topology::routed, Inspection::BookmarkState::advanced, {}, complete},
        {"a conflict in the moved work",
         [] {
             Repository r = routed();
             // Index 2 is w2'. The conflict alters neither the topology nor the warnings, but its
             // guidance goes ahead of the text for a moved chain.
             r.visible[2] = Commit("w2'", {"w1'"}).change("kw2").conflict();
             return r;
         },
         Inspection::Topology::routed, Inspection::BookmarkState::original, {}, conflictsFirst},
        {"a divergent change",
         [] {
             Repository r = routed();
             // Two visible commits now share kw1, so that change no longer has a single commit.
             // The parent of w2' can then not be matched to it, which is why kw2 is reported as
             // well although w2' itself is as planned.
             r.visible.push_back(Commit("w1''", {"t"}).change("kw1"));
             return r;
         },
         Inspection::Topology::changed, Inspection::BookmarkState::original,
         {"Missing or divergent change kw1", "Unexpected parents on kw2"}, differs},
        {"parents reordered later",
         [] {
             Repository r = routed();
             // Planned were {w2, x}; the same two parents as {x, w2'} are a mismatch, because the
             // order of a merge's parents is part of the topology.
             r.visible[1] = Commit("m'", {"x", "w2'"}).change("km");
             return r;
         },
         Inspection::Topology::changed, Inspection::BookmarkState::original, {"Unexpected parents on km"}, differs},
        {"a conflicted feature bookmark",
         [] {
             Repository r = routed();
             // The targets are now t and w2', the original and the planned one. Together they are
             // neither state, and the guidance turns although no warning is raised.
             r.bookmark.push_back(Commit("w2'", {"w1'"}).change("kw2"));
             return r;
         },
         Inspection::Topology::routed, Inspection::BookmarkState::changed, {}, differs},
        {"a rewritten tip and a lost working copy",
         [] {
             Repository r = routed();
             // The chain still hangs on t, so the topology stays routed, but the warnings are
             // enough to replace the guidance for a moved chain.
             r.originalTip = {Commit("t'", {"t0"}).change("kt")};
             r.workspaces.clear();
             return r;
         },
         Inspection::Topology::routed, Inspection::BookmarkState::original,
         {"Original feature tip is rewritten, hidden, or divergent", "Working-copy identity changed in default"}, differs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Inspection inspection = inspect(c.repository());
        EXPECT_EQ(Inspection::rawValue(inspection.topology), Inspection::rawValue(c.topology));
        EXPECT_EQ(Inspection::rawValue(inspection.bookmark), Inspection::rawValue(c.bookmark));
        EXPECT_EQ(inspection.warnings, c.warnings);
        EXPECT_EQ(inspection.guidance(), c.guidance);
    }
    EXPECT_EQ(Inspection::topologyFromRawValue("Routed parent topology"), Inspection::Topology::routed);
    EXPECT_FALSE(Inspection::bookmarkStateFromRawValue("routed"));

    // The newest operation the record knows: the receipt's, else the last step's, else the plan's.
    OperationRecord<FeatureAppendPlan> record = appendRecord();
    EXPECT_EQ(inspect(routed(), record).latestRecordedOperationID, "op0");
    EXPECT_TRUE(inspect(routed(), record).changedSinceCheckpoint);
    // Move ended at op5 and Advance has no closing operation yet, so the newest known operation is
    // op5 and no longer the plan's op0.
    record.steps = QList<OperationStep>{{"Move", "op0", "op5", true}, {"Advance", "op5", std::nullopt, false}};
    EXPECT_EQ(inspect(routed(), record).latestRecordedOperationID, "op5");
    // The receipt's op9 goes ahead of the steps' op5 and equals the inspected operation, so
    // nothing has changed since the checkpoint.
    record.receipt = LocalStackUpdateReceipt{"op0", "op9", std::nullopt, {}, {}, {}, {}};
    EXPECT_EQ(inspect(routed(), record).latestRecordedOperationID, "op9");
    EXPECT_FALSE(inspect(routed(), record).changedSinceCheckpoint);
}

TEST(FeatureAppendRecoveryPlan, NeedsTheEvidenceAndExactlyTheSelectedHistory)
{
    const OperationRecord<FeatureAppendPlan> record = appendRecord();
    const Repository r = routed();
    const Inspection inspection = inspect(r, record);
    const JJCommit target = Commit("w2'", {"w1'"}).change("kw2");
    const JJCommit oldTip = Commit("t", {"t0"});
    // Listed newest first, while the plan has kw1, the older one, at index 0: build puts the added
    // commits parent first.
    const std::vector<JJCommit> added{target, Commit("w1'", {"t"}).change("kw1")};
    const FeatureAppendRecoveryPlan plan =
        FeatureAppendRecoveryPlan::build(record, inspection, "/r", target, oldTip, r.visible, r.workspaces, added);
    EXPECT_EQ(plan.addedFeatureAncestry[0].changeID, "kw1");
    EXPECT_EQ(plan.routedCommits[0].changeID, "km");
    EXPECT_EQ(plan.commandArguments(),
              QStringList({"bookmark", "move", "--to", "commit_id(w2') & ::visible_heads()", "--", "exact:\"feat\""}));
    EXPECT_EQ(FeatureAppendRecoveryPlan::fromJson(plan.toJson()), plan);
    QJsonObject missing = plan.toJson();
    missing.remove("lastRecordedOperationID");
    EXPECT_THROW(FeatureAppendRecoveryPlan::fromJson(missing), JsonDecodeFailure);

    const QString evidence = "Recovery requires verified routed topology, the original bookmark target, and no "
                             "conflicts. Inspect the partial action first.";
    const QString history = "The proposed bookmark advance includes unexpected history or inconsistent receipt "
                            "identities. Recovery was not planned.";
    // The untouched repository fails on its topology; the added history passed with it is the
    // valid one, so the evidence is what gets refused.
    const Inspection untouchedInspection = inspect(untouched(), record);
    EXPECT_EQ(refusalOf([&] { FeatureAppendRecoveryPlan::build(record, untouchedInspection, "/r", target, oldTip, {}, {}, added); }),
              evidence);
    std::vector<JJCommit> extra = added;
    // z brings the added commits to three where the plan selected two.
    extra.push_back(Commit("z", {"t"}));
    EXPECT_EQ(refusalOf([&] { FeatureAppendRecoveryPlan::build(record, inspection, "/r", target, oldTip, {}, {}, extra); }),
              history);
    // The count of two is right here, but z stands in for w1', so the check has to compare the
    // commits and not just their number.
    const std::vector<JJCommit> other{target, Commit("z", {"t"})};
    EXPECT_EQ(refusalOf([&] { FeatureAppendRecoveryPlan::build(record, inspection, "/r", target, oldTip, {}, {}, other); }),
              history);
    OperationRecord<FeatureAppendPlan> retargeted = record;
    // The record now names kw1 as the new tip while the target carries kw2, so the two identities
    // disagree even though the added history is right.
    retargeted.plan.bookmarkAdvance.targetChangeID = "kw1";
    EXPECT_EQ(refusalOf([&] {
                  FeatureAppendRecoveryPlan::build(retargeted, inspect(r, retargeted), "/r", target, oldTip, {}, {}, added);
              }),
              history);
}
