// What the "Move to Feature" sheet offers and which phase it is in, from tables: eligible commits,
// compositions, features and anchors; the one phase that content and footer share; the seeds;
// the preview command; the confirmation's text.
#include "app/sheets/FeatureRoutingModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvo;
namespace rt = kelvo::routing;

namespace {

JJCommit commit(const QString& id, const QStringList& parents, const QString& change = {})
{
    JJCommit c;
    c.commitID = id;
    c.changeID = change.isEmpty() ? "change-" + id : change;
    c.parents = parents;
    c.description = "Work on " + id + "\n";
    return c;
}

Bookmark bookmark(const QString& name, const QStringList& commitIDs, bool divergent = false)
{
    Bookmark b;
    b.name = name;
    b.commitIDs = commitIDs;
    b.isDivergent = divergent;
    return b;
}

void add(RepoState& state, const JJCommit& c)
{
    state.commits[c.commitID] = c;
}

QStringList ids(const std::vector<JJCommit>& commits)
{
    QStringList out;
    for (const JJCommit& c : commits)
        out << c.commitID;
    return out;
}

} // namespace

TEST(FeatureRoutingModel, CandidatesAndCompositions)
{
    RepoState state;
    JJCommit trunk = commit("trunk", {"root"});
    trunk.immutable = true;
    add(state, trunk);
    add(state, commit("plain", {"trunk"}));
    JJCommit remoteOnly = commit("remote", {"trunk"});
    remoteOnly.remoteBookmarks = {JJCommitRef{"x", QString("origin"), {}, std::nullopt}};
    add(state, remoteOnly);
    JJCommit bookmarked = commit("bookmarked", {"trunk"});
    bookmarked.localBookmarks = {JJCommitRef{"feat", std::nullopt, {}, std::nullopt}};
    add(state, bookmarked);
    JJCommit wc = commit("wc", {"trunk"});
    wc.workingCopy = true;
    add(state, wc);
    add(state, commit("merge", {"plain", "remote"}));
    add(state, commit("apex", {"trunk"}));
    add(state, commit("twin1", {"trunk"}, "change-twin"));
    add(state, commit("twin2", {"trunk"}, "change-twin"));
    add(state, commit("twinmerge1", {"plain", "remote"}, "change-twinmerge"));
    add(state, commit("twinmerge2", {"plain", "remote"}, "change-twinmerge"));
    Apex apex;
    apex.commitID = "apex";
    state.apex = apex;

    EXPECT_EQ(ids(rt::candidates(&state)), (QStringList{"plain", "remote"}));
    EXPECT_EQ(ids(rt::compositions(&state)), QStringList{"merge"});
    state.apex.reset();
    EXPECT_EQ(ids(rt::candidates(&state)), (QStringList{"apex", "plain", "remote"})) << "no apex, nothing left out";
    EXPECT_TRUE(rt::candidates(nullptr).empty());
}

// A drag that would open the sheet on commits it leaves out says why instead, by the first one
// left out, in the order of the sheet's rule; commits it offers, and commits not loaded, pass.
TEST(FeatureRoutingModel, MoveRefusalNamesWhyTheSheetLeavesACommitOut)
{
    RepoState state;
    JJCommit trunk = commit("trunk", {"root"});
    trunk.immutable = true;
    add(state, trunk);
    add(state, commit("start", {"trunk"}));
    JJCommit tip = commit("tip", {"start"});
    tip.localBookmarks = {JJCommitRef{"feat", std::nullopt, {}, std::nullopt}};
    add(state, tip);
    add(state, commit("plain", {"trunk"}));
    JJCommit wc = commit("wc", {"plain"});
    wc.workingCopy = true;
    add(state, wc);
    // Another workspace's working copy is not flagged as this window's.
    add(state, commit("otherwc", {"trunk"}));
    WorkspaceState other;
    other.workspace.name = "w2";
    other.workspace.commitID = "otherwc";
    state.workspaces["w2"] = other;
    add(state, commit("merge", {"plain", "start"}));
    JJCommit noted = commit("noted", {"trunk"});
    noted.localBookmarks = {JJCommitRef{"note", std::nullopt, {}, std::nullopt}};
    add(state, noted);
    add(state, commit("twin1", {"trunk"}, "change-twin"));
    add(state, commit("twin2", {"trunk"}, "change-twin"));
    const QList<Bookmark> features{bookmark("feat", {"tip"})};

    const struct {
        QStringList dragged;
        QString says;
    } cases[] = {
        {{"plain"}, ""},
        {{"unloaded", "plain"}, ""},
        {{"wc"}, "The working copy cannot move into feat: only finished commits do. Commit it first, then move the "
                 "finished commit."},
        {{"otherwc"}, "The working copy cannot move into feat: only finished commits do. Commit it first, then move "
                      "the finished commit."},
        {{"trunk"}, "Immutable commits cannot move into feat."},
        {{"plain", "merge"}, "A merge cannot move into feat: only commits with one parent do."},
        {{"noted"}, "This commit carries the bookmark note: it moves with note, not into feat."},
        {{"start"}, "This commit is already part of feat."},
        {{"twin1"}, "This change is divergent: it cannot move into feat while more than one of its commits is "
                    "visible."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dragged.join(", ").toStdString());
        EXPECT_EQ(rt::moveRefusal(&state, features, "feat", c.dragged), c.says);
        // The sheet's own list agrees: exactly the commits it offers pass.
        const std::vector<JJCommit> offered = rt::candidates(&state, features, "feat");
        for (const QString& id : c.dragged) {
            if (!state.commits.count(id))
                continue;
            const bool isOffered =
                std::any_of(offered.begin(), offered.end(), [&](const JJCommit& o) { return o.commitID == id; });
            EXPECT_EQ(isOffered, rt::moveRefusal(&state, features, "feat", {id}).isEmpty()) << id.toStdString();
        }
    }
    EXPECT_TRUE(rt::moveRefusal(nullptr, features, "feat", {"wc"}).isEmpty());
}

TEST(FeatureRoutingModel, FeaturesAndAnchors)
{
    RepoState state;
    // base <- a <- b, base <- c; m = merge(b, c) <- tip; a second commit of change "c" elsewhere
    // is not loaded below the tip, so only the walk's own repeats count.
    for (const JJCommit& c : {commit("base", {}), commit("a", {"base"}), commit("b", {"a"}), commit("c", {"base"}),
                              commit("m", {"b", "c"}), commit("tip", {"m"}), commit("other", {"base"})})
        add(state, c);
    state.bookmarks["zeta"] = bookmark("zeta", {"tip"});
    state.bookmarks["alpha"] = bookmark("alpha", {"other"});
    state.bookmarks["split"] = bookmark("split", {"other"}, true);
    const QList<Bookmark> mutableOnes = {bookmark("zeta", {"tip"}), bookmark("split", {"other"}, true)};

    QStringList names;
    for (const Bookmark& b : rt::features(&state, mutableOnes, true))
        names << b.name;
    EXPECT_EQ(names, (QStringList{"alpha", "zeta"}));
    names.clear();
    for (const Bookmark& b : rt::features(&state, mutableOnes, false))
        names << b.name;
    EXPECT_EQ(names, QStringList{"zeta"});

    const QList<Bookmark> features = rt::features(&state, mutableOnes, true);
    // Depth first, the merge's last parent first; base reached twice is listed once.
    EXPECT_EQ(ids(rt::anchors(&state, features, "zeta")), (QStringList{"m", "c", "base", "b", "a"}));
    struct Case {
        const char* name;
        QString bookmark;
    };
    for (const Case& c : {Case{"no feature chosen", ""}, Case{"not a feature", "nope"}})
        EXPECT_TRUE(rt::anchors(&state, features, c.bookmark).empty()) << c.name;
    const QList<Bookmark> unloaded = {bookmark("gone", {"missing"}), bookmark("bare", {})};
    EXPECT_TRUE(rt::anchors(&state, unloaded, "gone").empty());
    EXPECT_TRUE(rt::anchors(&state, unloaded, "bare").empty());
}

TEST(FeatureRoutingModel, OnePhaseForContentAndFooter)
{
    using P = rt::Phase;
    FeatureInsertionPlan insertion;
    FeatureAppendPlan append;
    CoordinatedFeatureRoutingPlan coordinated;
    OperationRecord<FeatureAppendPlan> appendRecord;
    OperationRecord<CoordinatedFeatureRoutingPlan> routingRecord;
    LocalStackUpdateReceipt receipt;
    struct Case {
        const char* name;
        std::function<void(RepoViewModel::JournaledResults&)> fill;
        P phase;
        QString execute;
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, P::form, ""},
        {"insertion plan", [&](auto& r) { r.featureInsertionPlan = insertion; }, P::insertionPreview, "Move Selected Work…"},
        {"append and insertion plans",
         [&](auto& r) {
             r.featureInsertionPlan = insertion;
             r.featureAppendPlan = append;
         },
         P::appendPreview, "Append Selected Work…"},
        {"coordinated and insertion plans",
         [&](auto& r) {
             r.featureInsertionPlan = insertion;
             r.coordinatedRoutingPlan = coordinated;
         },
         P::coordinatedPreview, QString::fromUtf8("Route and Repair\u2026")},
        {"coordinated plan before an append record",
         [&](auto& r) {
             r.featureAppendRecord = appendRecord;
             r.coordinatedRoutingPlan = coordinated;
         },
         P::coordinatedPreview, QString::fromUtf8("Route and Repair\u2026")},
        // The footer alone would offer "Move Selected Work" here while the content shows a receipt.
        {"append record with an insertion plan",
         [&](auto& r) {
             r.featureAppendRecord = appendRecord;
             r.featureInsertionPlan = insertion;
         },
         P::appendOutcome, ""},
        {"insertion receipt", [&](auto& r) { r.featureInsertionReceipt = receipt; }, P::insertionOutcome, ""},
        {"routing record over everything",
         [&](auto& r) {
             r.coordinatedRoutingRecord = routingRecord;
             r.coordinatedRoutingPlan = coordinated;
             r.featureAppendPlan = append;
         },
         P::coordinatedOutcome, ""},
    };
    for (const Case& c : cases) {
        RepoViewModel::JournaledResults results;
        c.fill(results);
        const P p = rt::phase(results);
        EXPECT_EQ(rt::phaseName(p), rt::phaseName(c.phase)) << c.name;
        EXPECT_EQ(rt::executeTitle(p), c.execute) << c.name;
    }
}

TEST(FeatureRoutingModel, SeedsPreviewReadinessAndCommand)
{
    EXPECT_TRUE(rt::seededForm({"kx"}, "feat", "").appending);
    EXPECT_FALSE(rt::seededForm({"kx"}, "feat", "ky").appending);
    EXPECT_FALSE(rt::seededForm({}, "", "").appending);

    struct Case {
        const char* name;
        rt::Form form;
        bool ready;
    };
    const Case cases[] = {
        {"insert without anchor", {{"kx"}, "feat", "", false, false, {}}, false},
        {"append without anchor", {{"kx"}, "feat", "", true, false, {}}, true},
        {"nothing selected", {{}, "feat", "ky", false, false, {}}, false},
        {"no feature", {{"kx"}, "", "ky", false, false, {}}, false},
        {"repair without compositions", {{"kx"}, "feat", "", true, true, {}}, false},
        {"repair with one", {{"kx"}, "feat", "", true, true, {"km"}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::canPreview(c.form), c.ready) << c.name;

    const rt::Form repair{{"kz", "kx"}, "feat", "ky", true, true, {"mb", "ma"}};
    const RepoCommand coordinated = rt::previewCommand(repair);
    ASSERT_TRUE(coordinated.as<RepoCommand::PlanCoordinatedRouting>());
    EXPECT_EQ(coordinated.as<RepoCommand::PlanCoordinatedRouting>()->changeIDs, (QStringList{"kx", "kz"}));
    EXPECT_FALSE(coordinated.as<RepoCommand::PlanCoordinatedRouting>()->afterChangeID) << "appending sends no anchor";
    EXPECT_EQ(coordinated.as<RepoCommand::PlanCoordinatedRouting>()->repairChangeIDs, (QStringList{"ma", "mb"}));
    const RepoCommand insert = rt::previewCommand({{"kz", "kx"}, "feat", "ky", false, false, {}});
    ASSERT_TRUE(insert.as<RepoCommand::PlanFeatureInsertion>());
    EXPECT_EQ(insert.as<RepoCommand::PlanFeatureInsertion>()->afterChangeID, "ky");
    EXPECT_TRUE(rt::previewCommand({{"kx"}, "feat", "ky", true, false, {}}).as<RepoCommand::PlanFeatureAppend>());

    CoordinatedFeatureRoutingPlan plan;
    plan.selected = {commit("a", {}), commit("b", {})};
    plan.bookmarkName = "feat";
    plan.repairs.resize(1);
    plan.operationID = "0123456789abcdef";
    plan.appending = true;
    EXPECT_EQ(rt::confirmationMessage(plan),
              "Move 2 changes into feat and repair 1 explicitly selected composition, based on operation "
              "0123456789ab. This is not atomic: an interruption can leave the feature bookmark on its old tip. "
              "The feature bookmark advances only after repairs verify. No automatic resume, rollback, or push.");
    plan.appending = false;
    EXPECT_EQ(rt::confirmationMessage(plan),
              "Move 2 changes into feat and repair 1 explicitly selected composition, based on operation "
              "0123456789ab. This is not atomic: an interruption can leave the selected work where it was, under "
              "compositions already repaired with the feature. The feature bookmark follows its rewritten tip. No "
              "automatic resume, rollback, or push.");
}
