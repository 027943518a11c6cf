// The bookmark graph builder over small synthetic logs, one fixture per rule. Commit IDs are
// short names; "T" is the immutable trunk commit where a fixture needs one.
#include "CommitFixture.h"

#include "ZUVer/model/BookmarkGraphBuilder.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Holds the optional arguments of the builder, empty by default, so that a fixture sets just what
// its rule depends on. The behind-trunk IDs are not among them, because build() fixes those.
struct Inputs {
    std::set<QString> mine;
    std::optional<QString> apexChangeID;
    std::vector<JJWorkspace> workspaces;
    std::optional<QString> selected;
    std::map<QString, QString> compositions;
    std::optional<QString> trunk;
};

// Takes the log by const reference, so a fixture's log stays intact and can be built again. The
// behind-trunk set is always {"behind1"}: a fixture opts in by giving a commit that ID, and a log
// without it gets no mark.
RepoState build(const std::vector<JJCommit>& log, const Inputs& in = {})
{
    return BookmarkGraphBuilder::build(log, in.mine, in.apexChangeID, {"behind1"}, in.workspaces, in.selected,
                                       in.compositions, in.trunk);
}

// The change ID is the commit ID with "k" in front, the form the fixture commits have by default
// (a2 has ka2), so a workspace and its commit agree unless the fixture calls change().
JJWorkspace workspace(const QString& name, const QString& commitID)
{
    return JJWorkspace{name, "/ws/" + name, commitID, "k" + commitID};
}

// Throws on a missing name, so a bookmark absent from the state fails the test there instead of
// dereferencing end(). The result refers into the given state, which must outlive its use; a
// temporary state lasts just to the end of the full expression.
const Bookmark& bm(const RepoState& s, const QString& name)
{
    const auto it = s.bookmarks.find(name);
    if (it == s.bookmarks.end())
        throw std::runtime_error(("no bookmark " + name).toStdString());
    return it->second;
}

} // namespace

TEST(BookmarkGraphBuilder, EmptyLogKeepsOnlyThePassThroughFields)
{
    // The requested apex "kx" gives no apex, since no commit carries that change ID. The mine set,
    // the behind-trunk IDs and the selected workspace come back unchanged even though the log has
    // nothing to match them.
    const RepoState s = BookmarkGraphBuilder::build({}, {"m1"}, QString("kx"), {"b1"}, {}, QString("default"), {}, {});
    EXPECT_TRUE(s.bookmarks.empty());
    EXPECT_TRUE(s.conflicts.isEmpty());
    EXPECT_FALSE(s.workingCopy);
    EXPECT_FALSE(s.apex);
    EXPECT_TRUE(s.orphanWIPs.isEmpty());
    EXPECT_EQ(s.mineChangeIDs, std::set<QString>{"m1"});
    EXPECT_EQ(s.behindTrunkCommitIDs, std::set<QString>{"b1"});
    EXPECT_EQ(s.selectedWorkspaceName, QString("default"));
}

TEST(BookmarkGraphBuilder, StackedBookmarksOwnOnlyTheirOwnCommits)
{
    // A: a2 -> a1 -> b2 (B) -> behind1 -> T (immutable, main); trunk moved past behind1.
    // Author times in their own offsets: a2's text sorts after a1's, its instant lies before it.
    const std::vector<JJCommit> log = {
        Commit("a2", {"a1"}).bookmark("A").authored("2026-03-01T10:30:00+02:00"),
        Commit("a1", {"b2"}).authored("2026-03-01T09:00:00Z"),
        Commit("b2", {"behind1"}).bookmark("B").authored("not a time"),
        Commit("behind1", {"T"}),
        Commit("T", {"T0"}).immutable().bookmark("main").authored("yesterday"),
    };
    const RepoState s = build(log);
    // 10:30 at +02:00 is 08:30 UTC, before a1's 09:00 UTC, so the newest instant among A's commits
    // is a1's. Comparing the texts would pick a2.
    EXPECT_EQ(bm(s, "A").latestActivity, JJSignature({"", "", "2026-03-01T09:00:00Z"}).instant());
    // b2's time cannot be read and is passed over, which leaves the fixture's default time on
    // behind1. For main below, the only owned commit has an unreadable time, so there is no
    // activity at all.
    EXPECT_EQ(bm(s, "B").latestActivity, JJSignature({"", "", "2026-01-01T10:00:00Z"}).instant());
    EXPECT_EQ(bm(s, "main").latestActivity, std::nullopt);
    // The mark follows ownership: behind1 belongs to B's commits, so B has it, while A, which
    // merely stands on B, does not.
    EXPECT_TRUE(bm(s, "B").hasCommitBehindTrunk);
    EXPECT_FALSE(bm(s, "A").hasCommitBehindTrunk);
    // A's walk starts at a2 and ends before b2, because that commit is the tip of another mutable
    // bookmark. B then becomes the parent instead of lending A its commits.
    EXPECT_EQ(bm(s, "A").commitIDs, QStringList({"a2", "a1"}));
    EXPECT_EQ(bm(s, "A").parentBookmarks, QStringList{"B"});
    EXPECT_EQ(bm(s, "B").commitIDs, QStringList({"b2", "behind1"}));
    EXPECT_EQ(bm(s, "B").parentBookmarks, QStringList{}); // the immutable trunk is no parent
    // Change IDs are those of the bookmark's tips, not of each owned commit: a1 belongs to A, yet
    // ka1 is not listed.
    EXPECT_EQ(bm(s, "A").changeIDs, QStringList{"ka2"});
    EXPECT_EQ(bm(s, "main").commitIDs, QStringList{"T"});
    EXPECT_FALSE(bm(s, "A").isDivergent);
    EXPECT_EQ(bm(s, "A").origin, BookmarkOrigin::local());
}

// The counterpart of the immutable trunk above: the name main does not matter here, only that m is
// still mutable. B's walk takes b2 and b1, stops at m and records main as the parent, and main
// owns m like any other bookmark would.
TEST(BookmarkGraphBuilder, MutableTrunkBookmarkIsAParent)
{
    const std::vector<JJCommit> log = {
        Commit("b2", {"b1"}).bookmark("B"), Commit("b1", {"m"}), Commit("m", {"T"}).bookmark("main"),
        Commit("T").immutable(),
    };
    const RepoState s = build(log);
    EXPECT_EQ(bm(s, "B").parentBookmarks, QStringList{"main"});
    EXPECT_EQ(bm(s, "main").commitIDs, QStringList{"m"});
}

// One commit cannot give both bookmarks the same stack. X gets the walk down through p, although Y
// is attached first, and Y is shown as stacked on X with just the shared commit c. Without such an
// order the two would either repeat p or be each other's parent.
TEST(BookmarkGraphBuilder, TwoBookmarksOnOneCommit)
{
    const std::vector<JJCommit> log = {
        Commit("c", {"p"}).bookmark("Y").bookmark("X"), Commit("p", {"T"}), Commit("T").immutable(),
    };
    const RepoState s = build(log);
    EXPECT_EQ(bm(s, "X").commitIDs, QStringList({"c", "p"}));
    EXPECT_EQ(bm(s, "X").parentBookmarks, QStringList{});
    EXPECT_EQ(bm(s, "Y").commitIDs, QStringList{"c"});
    EXPECT_EQ(bm(s, "Y").parentBookmarks, QStringList{"X"});
}

TEST(BookmarkGraphBuilder, ApexStopsOwnershipWalks)
{
    // F stands on the apex merge (an unusual shape, but the walk must not take the apex in).
    struct Case {
        const char* name;
        std::optional<QString> requested;
        QString apexDescription;
        bool apexFound;
    };
    // A requested change ID wins whatever the description says. If it matches no commit, or none
    // is requested, the description decides: blanks around the marker are ignored, but an extra
    // full stop makes it an ordinary commit.
    const Case cases[] = {
        {"remembered change id", QString("kapex"), "anything\n", true},
        {"requested id unknown, marker found", QString("kgone"), "  wip: Kelvo apex commit\n", true},
        {"no request, marker found", std::nullopt, "wip: Kelvo apex commit\n", true},
        {"marker with a full stop is no marker", std::nullopt, "wip: Kelvo apex commit.\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<JJCommit> log = {
            Commit("f1", {"apex"}).bookmark("F"), Commit("apex", {"T", "x"}).describe(c.apexDescription),
            Commit("x", {"T"}), Commit("T").immutable(),
        };
        Inputs in;
        in.apexChangeID = c.requested;
        const RepoState s = build(log, in);
        EXPECT_EQ(bool(s.apex), c.apexFound);
        if (c.apexFound) {
            EXPECT_EQ(s.apex->changeID, "kapex");
            EXPECT_EQ(bm(s, "F").commitIDs, QStringList{"f1"});
        } else {
            // With no apex recognised, the merge is plain mutable work, so F's walk goes through
            // it and on into its second parent x. It ends at T on the other side, which is
            // immutable.
            EXPECT_EQ(bm(s, "F").commitIDs, QStringList({"f1", "apex", "x"}));
        }
    }
}

TEST(BookmarkGraphBuilder, LandedBookmarkShowsItsStackAndIsALandedParent)
{
    // L landed on trunk: l2 (L) -> l1 -> t1 (main's history) ; F stands on l2.
    const std::vector<JJCommit> log = {
        Commit("f1", {"l2"}).bookmark("F"), Commit("g1", {"m"}).bookmark("G"),
        Commit("m", {"l2"}).immutable().bookmark("main"),
        Commit("l2", {"l1"}).immutable().bookmark("L"),
        Commit("l1", {"k"}).immutable(),
        Commit("k", {"base"}).immutable().bookmark("K"),
        Commit("base").immutable(),
    };
    const RepoState s = build(log);
    // A landed bookmark has no mutable commits of its own, so its list is for display and runs
    // down the immutable history. K's tip does not end it: k and base are listed under L even
    // though K is also recorded as L's parent.
    EXPECT_EQ(bm(s, "L").commitIDs, QStringList({"l2", "l1", "k", "base"}));
    EXPECT_EQ(bm(s, "L").parentBookmarks, QStringList{"K"});
    // F is mutable, so its own walk ends at the immutable l2 and takes in f1 alone. L still counts
    // as its parent because l2 is L's tip, and it is listed a second time as landed, which
    // separates it from a parent that is still open.
    EXPECT_EQ(bm(s, "F").commitIDs, QStringList{"f1"});
    EXPECT_EQ(bm(s, "F").parentBookmarks, QStringList{"L"});
    EXPECT_EQ(bm(s, "F").landedUpstreamParents, QStringList{"L"});
    EXPECT_EQ(bm(s, "L").landedUpstreamParents, QStringList{"K"});
    // Trunk's own immutable tip is no landed parent: G stands on trunk and has nothing to re-parent.
    EXPECT_TRUE(bm(s, "G").landedUpstreamParents.isEmpty());
    // A trunk-named bookmark's commits end a display stack.
    const std::vector<JJCommit> onMain = {
        Commit("l1", {"m"}).immutable().bookmark("L"), Commit("m", {"m0"}).immutable().bookmark("main"),
        Commit("m0").immutable(),
    };
    // Here the walk down from l1 meets m, the commit of main, and stops before it. In the log
    // above, main lies over L rather than under it, so nothing there cuts L's list short.
    EXPECT_EQ(bm(build(onMain), "L").commitIDs, QStringList{"l1"});
}

// D names two commits at once. Both tips are walked and both change IDs are kept, in log order.
// With two local tips there is no single position to compare with origin, so the sync state stays
// Untracked although the remote is tracked, while the origin is still taken from that remote.
TEST(BookmarkGraphBuilder, DivergentBookmark)
{
    const std::vector<JJCommit> log = {
        Commit("d1", {"T"}).bookmark("D").remote("D", "origin"), Commit("d2", {"T"}).bookmark("D"),
        Commit("T").immutable(),
    };
    const RepoState s = build(log);
    EXPECT_TRUE(bm(s, "D").isDivergent);
    EXPECT_EQ(bm(s, "D").commitIDs, QStringList({"d1", "d2"}));
    EXPECT_EQ(bm(s, "D").changeIDs, QStringList({"kd1", "kd2"}));
    EXPECT_EQ(bm(s, "D").remoteSyncState, RemoteSyncState::Untracked{});
    EXPECT_EQ(bm(s, "D").origin, BookmarkOrigin::upstream("origin"));
}

// p1 stands on q2 and q1 stands on p2, so each bookmark is the other's parent and no order puts
// parents before children. The build must still finish and keep P and Q beside Z, each with its
// parent recorded.
TEST(BookmarkGraphBuilder, DivergentBookmarksInACycleComeLast)
{
    // P and Q each have a tip on top of the other's tip.
    const std::vector<JJCommit> log = {
        Commit("p1", {"q2"}).bookmark("P"), Commit("q2", {"T"}).bookmark("Q"),
        Commit("q1", {"p2"}).bookmark("Q"), Commit("p2", {"T"}).bookmark("P"),
        Commit("z", {"T"}).bookmark("Z"), Commit("T").immutable(),
    };
    const RepoState s = build(log);
    EXPECT_EQ(s.bookmarks.size(), 3u);
    EXPECT_EQ(bm(s, "P").parentBookmarks, QStringList{"Q"});
    EXPECT_EQ(bm(s, "Q").parentBookmarks, QStringList{"P"});
}

TEST(BookmarkGraphBuilder, RemoteSyncStates)
{
    struct Case {
        const char* name;
        std::vector<JJCommit> log;
        RemoteSyncState expected;
        BookmarkOrigin origin;
    };
    // Two kinds of remote reference count as no remote: those of the remote named "git", and those
    // not tracked (the false argument). The counts are commits on one side only: l2 and l1 above r
    // are two ahead, r above l is one behind, and l2 and l1 beside r, which share just T, are
    // diverged by two and one.
    const QList<Case> cases = {
        {"no remote", {Commit("l", {"T"}).bookmark("b"), Commit("T").immutable()}, RemoteSyncState::Untracked{},
         BookmarkOrigin::local()},
        {"only the git remote",
         {Commit("l", {"T"}).bookmark("b").remote("b", "git"), Commit("T").immutable()},
         RemoteSyncState::Untracked{}, BookmarkOrigin::local()},
        {"remote not tracked",
         {Commit("l", {"T"}).bookmark("b").remote("b", "origin", false), Commit("T").immutable()},
         RemoteSyncState::Untracked{}, BookmarkOrigin::local()},
        {"up to date",
         {Commit("l", {"T"}).bookmark("b").remote("b", "git").remote("b", "origin"), Commit("T").immutable()},
         RemoteSyncState::UpToDate{"origin"}, BookmarkOrigin::upstream("origin")},
        {"ahead by two",
         {Commit("l2", {"l1"}).bookmark("b"), Commit("l1", {"r"}), Commit("r", {"T"}).remote("b", "origin"),
          Commit("T").immutable()},
         RemoteSyncState::Ahead{"origin", 2}, BookmarkOrigin::upstream("origin")},
        {"behind by one",
         {Commit("r", {"l"}).remote("b", "upstream"), Commit("l", {"T"}).bookmark("b"), Commit("T").immutable()},
         RemoteSyncState::Behind{"upstream", 1}, BookmarkOrigin::upstream("upstream")},
        {"diverged",
         {Commit("l2", {"l1"}).bookmark("b"), Commit("l1", {"T"}), Commit("r", {"T"}).remote("b", "origin"),
          Commit("T").immutable()},
         RemoteSyncState::Diverged{"origin", 2, 1}, BookmarkOrigin::upstream("origin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RepoState s = build(c.log);
        EXPECT_EQ(bm(s, "b").remoteSyncState, c.expected) << bm(s, "b").remoteSyncState.caseName().toStdString();
        EXPECT_EQ(bm(s, "b").origin, c.origin);
    }
}

// The three parents of m give three pairs, and m2 adds none because A and B are already paired.
// Names within a pair and the pairs themselves come out sorted, although m lists c1 first. The
// conflicted s has a single parent and stands on X alone, so it gives no pair.
TEST(BookmarkGraphBuilder, ConflictedMergeNamesEveryPairOnce)
{
    const std::vector<JJCommit> log = {
        Commit("m", {"c1", "a1", "b1"}).conflict(),
        Commit("m2", {"a1", "b1"}).conflict(),
        Commit("a1", {"T"}).bookmark("A"), Commit("b1", {"T"}).bookmark("B"), Commit("c1", {"T"}).bookmark("C"),
        Commit("s", {"x1"}).conflict(), Commit("x1", {"x0"}).bookmark("X"), Commit("x0", {"T"}),
        Commit("T").immutable(),
    };
    const RepoState s = build(log);
    const QList<BookmarkConflict> expected = {{"A", "B"}, {"A", "C"}, {"B", "C"}};
    EXPECT_EQ(s.conflicts, expected);
    // The conflict is in the merge m, which A does not own; a bookmark is marked for conflicts in
    // its own commits, not for those above it.
    EXPECT_FALSE(bm(s, "A").hasConflict);
}

TEST(BookmarkGraphBuilder, AConflictNamesTheBookmarksWhereItArose)
{
    // b1 was rebased onto A's tip and conflicts there; B's tip and the merge m above it only carry
    // that conflict along, so C (m's other parent) is in no conflict.
    const std::vector<JJCommit> log = {
        Commit("m", {"b2", "c1"}).conflict(), Commit("b2", {"b1"}).bookmark("B").conflict(),
        Commit("b1", {"a1"}).conflict(),      Commit("a1", {"T"}).bookmark("A"),
        Commit("c1", {"T"}).bookmark("C"),    Commit("T").immutable(),
    };
    const RepoState s = build(log);
    // Pairing the parents of each conflicted merge would also name B and C for m. That pair is
    // left out because b2, one of m's parents, is already conflicted. At b1 the parent a1 is free
    // of conflict, so the conflict begins there, between B's commit and A's tip.
    const QList<BookmarkConflict> expected = {{"A", "B"}};
    EXPECT_EQ(s.conflicts, expected);
    EXPECT_TRUE(bm(s, "B").hasConflict);
    EXPECT_FALSE(bm(s, "C").hasConflict);
}

TEST(BookmarkGraphBuilder, WorkingCopyEnablesTheBookmarksItStandsOn)
{
    struct Case {
        const char* name;
        std::vector<JJCommit> log;
        QStringList enabled;
    };
    // Bookmarks reached through mutable commits are enabled and listed by name, so B comes before
    // F although F is nearer. An immutable bookmark is normally left out, as main is and as R is
    // in the last case; R counts in the second case because the apex merges its tip directly.
    const QList<Case> cases = {
        {"mutable stack of F on B",
         {Commit("w", {"f1"}).workingCopy().conflict(), Commit("f1", {"b1"}).bookmark("F"),
          Commit("b1", {"T"}).bookmark("B"), Commit("T").immutable().bookmark("main")},
         {"B", "F"}},
        {"landed R merged in by the apex",
         {Commit("w", {"apex"}).workingCopy(), Commit("apex", {"T", "r"}).describe("wip: Kelvo apex commit\n"),
          Commit("r", {"T"}).immutable().bookmark("R"), Commit("T").immutable().bookmark("main")},
         {"R"}},
        {"landed R without the apex",
         {Commit("w", {"r"}).workingCopy(), Commit("r", {"T"}).immutable().bookmark("R"), Commit("T").immutable()},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RepoState s = build(c.log);
        ASSERT_TRUE(s.workingCopy);
        EXPECT_EQ(s.workingCopy->commitID, "w");
        EXPECT_EQ(s.workingCopy->changeID, "kw");
        EXPECT_EQ(s.workingCopy->enabledBookmarks, c.enabled);
    }
    // The parent f1 is not in this log. The working copy must still be found and keep its conflict
    // flag when the log ends right below it.
    EXPECT_TRUE(build({Commit("w", {"f1"}).workingCopy().conflict()}).workingCopy->hasConflict);
    EXPECT_FALSE(build({Commit("x")}).workingCopy);
}

TEST(BookmarkGraphBuilder, ApexParentsTakeTheirForms)
{
    const std::vector<JJCommit> log = {
        Commit("apex", {"T", "a1", "u", "d1", "v1"}).describe("wip: Kelvo apex commit\n"),
        Commit("a1", {"T"}).bookmark("A"),
        Commit("u", {"T"}),
        Commit("d1", {"T"}).bookmark("D"), Commit("d2", {"T"}).bookmark("D"), // divergent bookmark
        Commit("v1", {"T"}).change("kv"), Commit("v2", {"T"}).change("kv"),    // divergent change
        Commit("T").immutable().bookmark("main"),
    };
    Inputs in;
    in.trunk = "T";
    const RepoState s = build(log, in);
    ASSERT_TRUE(s.apex);
    // Each parent takes the most readable form that still names one commit. T is the given trunk,
    // so it is not called main; a1 goes by its bookmark; u has none and goes by change ID. D
    // stands on two commits, so d1 needs its change ID, and kv is shared by v1 and v2, so v1 needs
    // its commit ID.
    const QList<ApexParent> expected = {ApexParent::trunk(), ApexParent::bookmark("A"), ApexParent::changeID("ku"),
                                        ApexParent::changeID("kd1"), ApexParent::commitID("v1")};
    EXPECT_EQ(s.apex->parents, expected);
    EXPECT_EQ(s.apex->immutableParentCommitIDs, QStringList{"T"});
    ASSERT_EQ(s.apex->attachments.size(), 5);
    EXPECT_EQ(s.apex->attachments[1].role, CompositionAttachment::Role::mutableStack);
    // Positions count the apex's parents from zero in the order of the commit, so the fifth parent
    // v1 has position 4. Reordering the parents in the fixture would shift these checks.
    EXPECT_EQ(s.apex->attachments[4].position, 4);
}

TEST(BookmarkGraphBuilder, WorkspaceCompositionsAndRoles)
{
    // X and Y stand on trunk; W1 stands on the merge "comp" of their tips; Z has z2 on z1 and the
    // composition takes only z1.
    auto log = [](bool secondWorkspaceOnComp) {
        std::vector<JJCommit> l = {
            Commit("w1", {"comp"}).workingCopy(),
            Commit("comp", {"x1", "y1", "z1", "T"}).describe("wip: Kelvo composition W1\n"),
            Commit("x1", {"T"}).bookmark("X"), Commit("y1", {"T"}).bookmark("Y"),
            Commit("z2", {"z1"}).bookmark("Z"), Commit("z1", {"T"}),
            Commit("q1", {"T"}).bookmark("Q"),
            Commit("w2", {secondWorkspaceOnComp ? "comp" : "q1"}),
            Commit("T").immutable().bookmark("main").remote("main", "origin"),
        };
        return l;
    };
    Inputs in;
    in.workspaces = {workspace("W1", "w1"), workspace("W2", "w2")};
    in.compositions = {{"W1", "kcomp"}};
    in.trunk = "T";

    const RepoState own = build(log(false), in);
    const WorkspaceState& w1 = own.workspaces.at("W1");
    // W1's remembered change ID kcomp matches a commit below w1, and W2 stands elsewhere, so the
    // composition belongs to W1 alone.
    EXPECT_EQ(w1.composition.kind, (WorkspaceComposition::Kind::Materialized{"kcomp", "comp"}));
    // Z is missing here because the composition takes z1, while Z's tip is z2. Its role below is
    // therefore Partial with z1, the commit up to which it is included. The trunk parent T does
    // not make main a direct parent either; main is merely inherited.
    EXPECT_EQ(w1.composition.directParentBookmarks, (std::set<QString>{"X", "Y"}));
    EXPECT_EQ(w1.composition.attachments.size(), 4);
    EXPECT_EQ(w1.bookmarkRoles.at("X"), BookmarkInclusionRole::DirectParent{});
    EXPECT_EQ(w1.bookmarkRoles.at("Y"), BookmarkInclusionRole::DirectParent{});
    EXPECT_EQ(w1.bookmarkRoles.at("Z"), BookmarkInclusionRole::Partial{"z1"});
    EXPECT_EQ(w1.bookmarkRoles.at("Q"), BookmarkInclusionRole::Absent{});
    EXPECT_EQ(w1.bookmarkRoles.at("main"), BookmarkInclusionRole::Inherited{});
    // The ancestry lists mutable commits only and follows the parents in their order. T is left
    // out of it and appears as the base anchor instead, and z2 is missing because nothing below w1
    // reaches it.
    EXPECT_EQ(w1.ancestryCommitIDs, QStringList({"w1", "comp", "x1", "y1", "z1"}));
    ASSERT_EQ(w1.baseAnchors.size(), 1);
    EXPECT_EQ(w1.baseAnchors[0], (BaseAnchor{"T", "kT", {"main"}, true}));
    const WorkspaceState& w2 = own.workspaces.at("W2");
    EXPECT_EQ(w2.composition.kind, WorkspaceComposition::Kind::Direct{});
    EXPECT_TRUE(w2.composition.attachments.isEmpty());
    EXPECT_EQ(w2.bookmarkRoles.at("Q"), BookmarkInclusionRole::Inherited{});
    EXPECT_EQ(w2.bookmarkRoles.at("X"), BookmarkInclusionRole::Absent{});

    const RepoState shared = build(log(true), in);
    const WorkspaceState& s1 = shared.workspaces.at("W1");
    // With w2 on comp as well, editing the composition for W1 would also change what W2 stands on.
    // It is therefore reported as LegacyShared, with no direct parents, and X falls back from
    // DirectParent to Inherited although the commits below w1 are the same.
    EXPECT_EQ(s1.composition.kind, (WorkspaceComposition::Kind::LegacyShared{"kcomp", "comp"}));
    EXPECT_TRUE(s1.composition.directParentBookmarks.empty());
    EXPECT_EQ(s1.bookmarkRoles.at("X"), BookmarkInclusionRole::Inherited{});
    // W2 remembers no composition and there is no apex: it stands directly on its parents.
    EXPECT_EQ(shared.workspaces.at("W2").composition.kind, WorkspaceComposition::Kind::Direct{});
}

TEST(BookmarkGraphBuilder, ApexServesAsCompositionWhenNoneIsRemembered)
{
    auto log = [](const QString& wcParent) {
        return std::vector<JJCommit>{
            Commit("w", {wcParent}).workingCopy(), Commit("apex", {"T", "a1"}).describe("wip: Kelvo apex commit\n"),
            Commit("a1", {"T"}).bookmark("A"), Commit("o", {"T"}), Commit("T").immutable(),
        };
    };
    Inputs in;
    in.workspaces = {workspace("default", "w")};
    // Remembered composition "kgone" is not below the working copy: the apex takes its place.
    in.compositions = {{"default", "ko"}};
    const RepoState onApex = build(log("apex"), in);
    EXPECT_EQ(onApex.workspaces.at("default").composition.kind,
              (WorkspaceComposition::Kind::Materialized{"kapex", "apex"}));
    EXPECT_EQ(onApex.workspaces.at("default").bookmarkRoles.at("A"), BookmarkInclusionRole::DirectParent{});
    // The apex is held to the same condition: it is in the log, but w now stands on T, so it does
    // not serve as the composition, and A, which only the apex merges, is Absent.
    const RepoState offApex = build(log("T"), in);
    EXPECT_EQ(offApex.workspaces.at("default").composition.kind, WorkspaceComposition::Kind::Direct{});
    EXPECT_EQ(offApex.workspaces.at("default").bookmarkRoles.at("A"), BookmarkInclusionRole::Absent{});
}

TEST(BookmarkGraphBuilder, WorkspaceAncestryAnchorsAndInheritedVia)
{
    struct Case {
        const char* name;
        std::vector<JJCommit> log;
        QStringList ancestry;
        QList<BaseAnchor> anchors;
        std::map<QString, BookmarkInclusionRole> roles;
        bool conflict;
    };
    // In the first case the working copy is itself immutable, so it is its own anchor and the
    // ancestry is empty. In the second, main is named once although both a local and a remote
    // reference sit on T. In the third, the anchors are sorted by ID, T1 before T2 against the
    // parents' order, and B is inherited by way of A, which lies above it.
    const QList<Case> cases = {
        {"working copy on trunk itself",
         {Commit("w", {"T"}).immutable().workingCopy(), Commit("T").immutable()},
         {},
         {BaseAnchor{"w", "kw", {}, false}},
         {},
         false},
        {"F on trunk with main local and main of another remote",
         {Commit("w", {"f2"}).workingCopy().conflict(), Commit("f2", {"f1"}).bookmark("F"), Commit("f1", {"T"}),
          Commit("T").immutable().bookmark("main").remote("main", "upstream")},
         {"w", "f2", "f1"},
         {BaseAnchor{"T", "kT", {"main"}, true}},
         {{"F", BookmarkInclusionRole::Inherited{}}, {"main", BookmarkInclusionRole::Inherited{}}},
         true},
        {"A stacked on B; merge onto two immutable commits",
         {Commit("w", {"a1"}).workingCopy(), Commit("a1", {"b1"}).bookmark("A"), Commit("b1", {"T2", "T1"}).bookmark("B"),
          Commit("T2").immutable(), Commit("T1").immutable()},
         {"w", "a1", "b1"},
         {BaseAnchor{"T1", "kT1", {}, false}, BaseAnchor{"T2", "kT2", {}, false}},
         {{"A", BookmarkInclusionRole::Inherited{}}, {"B", BookmarkInclusionRole::Inherited{QString("A")}}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in;
        in.workspaces = {workspace("default", "w")};
        const RepoState s = build(c.log, in);
        const WorkspaceState& ws = s.workspaces.at("default");
        EXPECT_EQ(ws.ancestryCommitIDs, c.ancestry);
        EXPECT_EQ(ws.baseAnchors, c.anchors);
        EXPECT_EQ(ws.bookmarkRoles, c.roles);
        EXPECT_EQ(ws.hasConflict, c.conflict);
        EXPECT_EQ(ws.composition.kind, WorkspaceComposition::Kind::Direct{});
    }
    // A working copy the log does not hold.
    Inputs in;
    in.workspaces = {workspace("gone", "nowhere")};
    const RepoState s = build({Commit("a1", {"T"}).bookmark("A"), Commit("T").immutable()}, in);
    const WorkspaceState& ws = s.workspaces.at("gone");
    EXPECT_TRUE(ws.ancestryCommitIDs.isEmpty());
    EXPECT_TRUE(ws.baseAnchors.isEmpty());
    EXPECT_EQ(ws.bookmarkRoles.at("A"), BookmarkInclusionRole::Absent{});
}

TEST(BookmarkGraphBuilder, OrphanWorkAndItsExclusions)
{
    const std::vector<JJCommit> log = {
        // The working copy's own stack: unowned and mine, but shown as the working-copy lane.
        Commit("w", {"s1"}).workingCopy(), Commit("s1", {"T"}),
        // A stack nobody stands on.
        Commit("o2", {"o1"}).at("2026-01-02T10:00:00Z"), Commit("o1", {"T"}).at("2026-01-01T09:00:00Z"),
        // Someone else's unowned work, with the same timestamp as o2.
        Commit("f1", {"T"}).change("ka-foreign").at("2026-01-02T10:00:00Z"),
        // A bookmark-owned commit of the user's, and one of someone else's.
        Commit("b1", {"T"}).bookmark("B"), Commit("c1", {"T"}).bookmark("C"),
        // A remote branch without a local bookmark.
        Commit("r1", {"r0"}).remote("gone", "origin", false), Commit("r0", {"T"}),
        // A reference that only the "git" remote still holds seeds that walk just the same.
        Commit("g1", {"T"}).remote("left", "git", false),
        // The apex: the user's own unowned commit, but never one-off work.
        Commit("apex", {"T", "b1"}).describe("wip: Kelvo apex commit\n"),
        // A composition commit the settings remember.
        Commit("comp", {"T"}).describe("wip: Kelvo composition other\n"),
        Commit("T").immutable(),
    };
    Inputs in;
    // kf1 and kc1 are left out on purpose, and f1 carries a change ID of its own. The IDs of r1,
    // r0, g1, the apex and the composition are included, so their absence from the result must
    // come from the other exclusions and not from belonging to someone else.
    in.mine = {"kw", "ks1", "ko1", "ko2", "kb1", "kr1", "kr0", "kg1", "kapex", "kcomp"};
    in.workspaces = {workspace("default", "w")};
    // No workspace named "other" is passed in, yet its remembered commit must stay out of the
    // list: the setting alone is enough.
    in.compositions = {{"other", "kcomp"}};
    const RepoState s = build(log, in);
    QStringList ids;
    for (const OrphanWIP& o : s.orphanWIPs)
        ids.append(o.commitID);
    // Newest first: f1 and o2 tie on 2 January, then b1 with the fixture's default time, then o1
    // at 09:00 on 1 January. The tie goes to f1, though o2 comes first in the log. An owned commit
    // is listed if it is the user's, with its owner, so b1 is in and c1 is not; an unowned one is
    // listed even if foreign, as f1 is.
    EXPECT_EQ(ids, QStringList({"f1", "o2", "b1", "o1"}));
    const OrphanWIP& o2 = s.orphanWIPs[1];
    EXPECT_TRUE(o2.isMine);
    EXPECT_FALSE(o2.ownerBookmark);
    EXPECT_EQ(o2.parentChangeIDs, QStringList{"ko1"});
    EXPECT_EQ(o2.description, "work o2\n");
    EXPECT_EQ(o2.timestamp, "2026-01-02T10:00:00Z");
    EXPECT_EQ(s.orphanWIPs[2].ownerBookmark, QString("B"));
    EXPECT_FALSE(s.orphanWIPs[0].isMine);

    // The user's unbookmarked stack is one one-off lane; the apex is no lane of its own.
    const QList<OneOffLane> lanes = s.oneOffLanes();
    // Lanes are narrower than the orphan list: f1 is not the user's and b1 has an owner, so only
    // o2 with o1 below it remains.
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_EQ(lanes[0].tip.commitID, "o2");
    EXPECT_EQ(lanes[0].commits.size(), 2);
}

TEST(BookmarkGraphBuilder, FirstOccurrenceOfACommitWins)
{
    const std::vector<JJCommit> log = {
        Commit("b", {"a"}).describe("first\n").bookmark("B"), Commit("a").immutable(),
        Commit("b", {"a"}).describe("second\n").bookmark("B"),
    };
    Inputs in;
    in.mine = {"kb"};
    const RepoState s = build(log, in);
    // The second b is neither a new commit nor a second tip. Counted again, it would make B
    // divergent and list the user's work twice.
    ASSERT_EQ(s.commits.size(), 2u);
    EXPECT_EQ(s.commits.at("b").description, "first\n");
    EXPECT_FALSE(bm(s, "B").isDivergent);
    ASSERT_EQ(s.orphanWIPs.size(), 1); // listed once, with its owner
    EXPECT_EQ(s.orphanWIPs[0].ownerBookmark, QString("B"));
}

TEST(BookmarkGraphBuilder, TakenLogBuildsTheSameStateAsACopiedOne)
{
    // IDs of several lengths that share their first letters, and repeats that differ from their
    // first occurrence the way a commit fetched again as a parent may.
    const QString accented = QString::fromUtf8("ab\u00e9x");
    const QStringList bases = {"abcd0", "abcd", "abc", "abce", accented, "b"};
    const std::vector<JJCommit> log = {
        Commit("w", {"m"}).workingCopy(),
        Commit("m", bases).bookmark("M").conflict(),
        Commit("abcd0").immutable().bookmark("main"), Commit("abcd").immutable(), Commit("abc").immutable(),
        Commit("abce").immutable(), Commit(accented).immutable(), Commit("b").immutable(),
        Commit("m", bases).describe("wip: Kelvo apex commit\n"),
        Commit("abcd").immutable().remote("main", "origin"),
    };
    Inputs in;
    in.mine = {"km", "kw"};
    in.workspaces = {workspace("default", "w")};
    const RepoState copied = build(log, in);

    // The builder receives this extra copy to move from, so that the first log stays usable and
    // both states come from equal input.
    std::vector<JJCommit> given = log;
    const RepoState taken = BookmarkGraphBuilder::build(std::move(given), in.mine, in.apexChangeID, {"behind1"},
                                                        in.workspaces, in.selected, in.compositions, in.trunk);
    EXPECT_EQ(taken, copied);
    // Ten entries hold eight different IDs, since m and abcd each appear twice.
    EXPECT_EQ(taken.commits.size(), 8u);
    EXPECT_EQ(taken.commits.at("m").description, "work m\n");
    // The stored m keeps the description of its first occurrence, "work m", but the marker stands
    // only on the repeat. The apex is found all the same, so the search for it has to look at
    // repeated entries too, whether the log is copied or taken.
    ASSERT_TRUE(taken.apex);
    EXPECT_EQ(taken.apex->commitID, "m");

    QStringList anchors;
    for (const BaseAnchor& anchor : taken.workspaces.at("default").baseAnchors)
        anchors.append(anchor.commitID);
    // Anchors are sorted by the whole ID: a prefix comes before the longer ID (abc, abcd, abcd0),
    // and the accented letter sorts after the ASCII ones, which puts that ID behind abce. An order
    // that compared just the first letters would leave these undecided.
    EXPECT_EQ(anchors, QStringList({"abc", "abcd", "abcd0", "abce", accented, "b"}));
}

TEST(BookmarkGraphBuilder, WorkBehindTrunkIsMarkedForExactlyTheIDsNamed)
{
    // One lane per commit, each on the trunk commit. The IDs share their first letters, are
    // shorter than four letters or not ASCII, so that every way two IDs can compare is met; the
    // named IDs include ones the log does not hold, before, between and after its own.
    const QString accented = QString::fromUtf8("ab\u00e9x");
    const QStringList ids = {"a", "ab", "abcd", "abcd0", "abcde", "abcdz", "abce", accented, "b", "ffff0"};
    std::vector<JJCommit> log;
    for (const QString& id : ids)
        log.push_back(Commit(id, {"T"}).bookmark("lane-" + id));
    log.push_back(Commit("T").immutable().bookmark("main"));

    struct Case {
        const char* name;
        std::set<QString> named;
    };
    // Only whole IDs may match. "abc" is the beginning of "abcd" but must not mark it, and
    // "abcd1", which lies between "abcd0" and "abcde", must mark neither. The empty ID and "zzzz"
    // fall before and after everything in the log.
    const Case cases[] = {
        {"none", {}},
        {"only IDs the log does not hold", {"", "0", "aa", "abc", "abcd1", "abcdy", QString::fromUtf8("ab\u00e9"), "zzzz"}},
        {"every ID", {ids.begin(), ids.end()}},
        {"a few among others", {"0", "ab", "abcd1", "abcde", accented, "ffff0", "zzzz"}},
        {"IDs that share a prefix", {"abcd", "abcd0", "abcdz"}},
    };
    for (const Case& c : cases) {
        // Calls the builder directly, because the helper build() would always pass "behind1"
        // instead of the named set.
        const RepoState s = BookmarkGraphBuilder::build(log, {}, std::nullopt, c.named, {}, std::nullopt, {}, {});
        for (const QString& id : ids)
            EXPECT_EQ(bm(s, "lane-" + id).hasCommitBehindTrunk, c.named.count(id) > 0) << c.name << ": " << id.toStdString();
        EXPECT_FALSE(bm(s, "main").hasCommitBehindTrunk) << c.name;
        // The same marks given by position in the log, as a read gives them, build the same state.
        std::vector<char> byPosition;
        // One entry per log entry, in log order: the marks are matched by index, so the vector has
        // to be rebuilt whenever the log's order or length changes.
        for (const JJCommit& commit : log)
            byPosition.push_back(c.named.count(commit.commitID) > 0);
        EXPECT_EQ(BookmarkGraphBuilder::build(log, {}, std::nullopt, c.named, {}, std::nullopt, {}, {}, byPosition), s)
            << c.name;
    }
}

TEST(BookmarkGraphBuilder, ALargeLogBuildsEachPartAsTheSameLogAloneDoes)
{
    // A large log runs its passes on several threads, a small one in turn: the same small
    // repository repeated hundreds of times beside one trunk must give each copy what that copy
    // gives alone. Each copy has a stack of two bookmarks (the upper one divergent from its
    // tracked remote, the lower one conflicted), work of the user's that no bookmark owns, and in
    // every other copy a commit that trunk moved past.
    const auto copyOf = [](int n) {
        // The zero-padded number gives each copy its own prefix, such as c0007- for n = 7, so IDs
        // and bookmark names never meet across copies. T is the one commit they share.
        const QString p = QStringLiteral("c%1-").arg(n, 4, 10, QChar(u'0'));
        // Two digits keep the time valid. The hour repeats every 24 copies, so copies 0 and 24
        // have the same times and the large log holds many ties.
        const QString hour = QStringLiteral("%1").arg(n % 24, 2, 10, QChar(u'0'));
        return std::vector<JJCommit>{
            Commit(p + "a2", {p + "a1"}).bookmark(p + "A").authored("2026-02-01T" + hour + ":00:00+05:00"),
            Commit(p + "a1", {p + "b1"}).authored("2026-01-01T" + hour + ":30:00Z"),
            Commit(p + "r1", {p + "b1"}).remote(p + "A", "origin"),
            Commit(p + "b1", {"T"}).bookmark(p + "B").conflict(),
            Commit(p + "o1", {"T"}).at("2026-03-01T" + hour + ":00:00Z"),
        };
    };
    const auto inputsOf = [](int n, Inputs& in, std::set<QString>& behind) {
        const QString p = QStringLiteral("c%1-").arg(n, 4, 10, QChar(u'0'));
        // Marks o1 and a1 as the user's by change ID. One has no owner and the other belongs to A,
        // so both kinds of orphan entry occur in each copy.
        in.mine.insert("k" + p + "o1");
        in.mine.insert("k" + p + "a1");
        if (n % 2 == 0)
            behind.insert(p + "b1");
    };
    const JJCommit trunk = Commit("T").immutable().bookmark("main");
    // Five commits per copy and one trunk make 3501 log entries; two bookmarks per copy and main
    // make the 1401 checked below.
    constexpr int copies = 700;

    std::vector<JJCommit> log;
    Inputs in;
    std::set<QString> behind;
    for (int n = 0; n < copies; ++n) {
        const std::vector<JJCommit> part = copyOf(n);
        log.insert(log.end(), part.begin(), part.end());
        inputsOf(n, in, behind);
    }
    log.push_back(trunk);
    std::vector<char> behindByPosition;
    for (const JJCommit& commit : log)
        behindByPosition.push_back(behind.count(commit.commitID) > 0);
    const RepoState large = BookmarkGraphBuilder::build(log, in.mine, std::nullopt, behind, {}, std::nullopt, {},
                                                        std::nullopt, behindByPosition);
    // Stops here if the count is wrong, since bm() would throw in the loop below at the first
    // missing name.
    ASSERT_EQ(large.bookmarks.size(), size_t(2 * copies + 1));

    // Orphaned work and conflicts by ID: the large log lists every copy's among the others'.
    std::map<QString, OrphanWIP> orphans;
    // Keyed by ID because the order in the large list mixes the copies by time; the maps compare
    // contents without depending on it.
    for (const OrphanWIP& orphan : large.orphanWIPs)
        orphans.emplace(orphan.commitID, orphan);
    std::map<QString, BookmarkConflict> conflicts;
    for (const BookmarkConflict& conflict : large.conflicts)
        conflicts.emplace(conflict.id(), conflict);
    std::map<QString, OrphanWIP> expectedOrphans;
    std::map<QString, BookmarkConflict> expectedConflicts;
    for (int n = 0; n < copies; ++n) {
        std::vector<JJCommit> part = copyOf(n);
        // The trunk goes last, as in the large log, so each copy's commits meet it in the same
        // order in both builds.
        part.push_back(trunk);
        Inputs alone;
        std::set<QString> aloneBehind;
        inputsOf(n, alone, aloneBehind);
        // No marks by position are passed here, only the set. The comparison thus also covers the
        // two ways of naming commits behind trunk: B must be marked in the even copies by either.
        const RepoState small =
            BookmarkGraphBuilder::build(part, alone.mine, std::nullopt, aloneBehind, {}, std::nullopt, {}, std::nullopt);
        for (const auto& [name, bookmark] : small.bookmarks) {
            // main is shared by the copies instead of belonging to one, so it is checked once
            // after the loop.
            if (name != "main") {
                EXPECT_EQ(bm(large, name), bookmark) << name.toStdString();
            }
        }
        for (const OrphanWIP& orphan : small.orphanWIPs)
            expectedOrphans.emplace(orphan.commitID, orphan);
        for (const BookmarkConflict& conflict : small.conflicts)
            expectedConflicts.emplace(conflict.id(), conflict);
    }
    EXPECT_EQ(bm(large, "main").commitIDs, QStringList{"T"});
    EXPECT_EQ(orphans, expectedOrphans);
    EXPECT_EQ(conflicts, expectedConflicts);
    // Two empty maps would compare equal, so these checks make sure that the fixture really
    // produces orphans and conflicts to compare.
    EXPECT_FALSE(expectedOrphans.empty());
    EXPECT_FALSE(expectedConflicts.empty());
}
