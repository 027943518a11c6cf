// The repository state's derived queries, over states the builder makes from synthetic logs.
#include "CommitFixture.h"

#include "ZUVer/model/BookmarkGraphBuilder.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Builds each state from a synthetic log through BookmarkGraphBuilder, with no repository, and
// then asks it for roles, anchors, dependents and lanes. The arguments left out matter: with no
// change IDs in mine, nothing counts as the user's work and no one-off lane appears, and with no
// workspaces the enabled bookmarks come from the apex or the working copy. The owner index is
// tested by itself first and then inside a state, where it may change no answer.
RepoState build(const std::vector<JJCommit>& log, const std::set<QString>& mine = {},
                const std::vector<JJWorkspace>& workspaces = {}, const std::optional<QString>& selected = {})
{
    return BookmarkGraphBuilder::build(log, mine, std::nullopt, {}, workspaces, selected, {}, std::nullopt);
}

// Keeps the lanes' order, so comparing the result checks their order as well as their tips.
QStringList tips(const QList<OneOffLane>& lanes)
{
    QStringList ids;
    for (const OneOffLane& lane : lanes)
        ids.append(lane.tip.commitID);
    return ids;
}

} // namespace

TEST(RepoState, SelectedWorkspaceAndRoles)
{
    const std::vector<JJCommit> log = {
        Commit("w", {"a1"}).workingCopy(), Commit("a1", {"T"}).bookmark("A"), Commit("b1", {"T"}).bookmark("B"),
        Commit("T").immutable(),
    };
    // The workspace points at commit w and its change kw, the same commit the log marks as the
    // working copy.
    const std::vector<JJWorkspace> workspaces = {JJWorkspace{"default", "/r", "w", "kw"}};
    const RepoState selected = build(log, {}, workspaces, QString("default"));
    ASSERT_TRUE(selected.selectedWorkspace());
    // Commit w stands on a1, the tip of A, but A is still only inherited, as there is no apex that
    // merges it as a parent.
    EXPECT_EQ(selected.inclusionRole("A", "default"), BookmarkInclusionRole::Inherited{});
    EXPECT_EQ(selected.inclusionRole("B", "default"), BookmarkInclusionRole::Absent{});
    // An unknown workspace or bookmark gives Absent and no error.
    EXPECT_EQ(selected.inclusionRole("A", "nowhere"), BookmarkInclusionRole::Absent{});
    EXPECT_EQ(selected.inclusionRole("nothing", "default"), BookmarkInclusionRole::Absent{});
    EXPECT_EQ(selected.boardEnabledBookmarkNames(), std::set<QString>{"A"});

    // A name that names no workspace falls back to the working copy.
    const RepoState unknown = build(log, {}, workspaces, QString("other"));
    EXPECT_FALSE(unknown.selectedWorkspace());
    EXPECT_EQ(unknown.boardEnabledBookmarkNames(), std::set<QString>{"A"});
}

TEST(RepoState, BoardEnabledBookmarksFromTheApex)
{
    // The working copy stands on T and reaches no bookmark, so A can only come from the apex,
    // which merges a1. The parent u has no bookmark and adds no name.
    const std::vector<JJCommit> offApex = {
        Commit("w", {"T"}).workingCopy(), Commit("apex", {"T", "a1", "u"}).describe("wip: Kelvo apex commit\n"),
        Commit("a1", {"T"}).bookmark("A"), Commit("u", {"T"}), Commit("T").immutable(),
    };
    const RepoState s = build(offApex);
    EXPECT_FALSE(s.workingCopyIsAttachedToApex());
    EXPECT_EQ(s.boardEnabledBookmarkNames(), std::set<QString>{"A"});

    std::vector<JJCommit> onApex = offApex;
    // Replaces the working copy by position, so w must stay the first entry of the log above.
    onApex[0] = Commit("w", {"apex"}).workingCopy();
    const RepoState attached = build(onApex);
    EXPECT_TRUE(attached.workingCopyIsAttachedToApex());
    EXPECT_EQ(attached.boardEnabledBookmarkNames(), std::set<QString>{"A"}); // the working copy's own
    // With neither a working copy nor an apex there is nothing to take names from, and the set is
    // empty.
    EXPECT_TRUE(build({Commit("x")}).boardEnabledBookmarkNames().empty());
}

TEST(RepoState, BaseAnchorsOfABookmark)
{
    const std::vector<JJCommit> log = {
        Commit("a2", {"a1"}).bookmark("A"), Commit("a1", {"b1"}),       // A on B's mutable tip
        Commit("b1", {"u"}).bookmark("B"), Commit("u", {"T1", "T2"}),   // B over an unowned merge
        Commit("T1").immutable().bookmark("main").remote("main", "origin"), Commit("T2").immutable(),
        Commit("l1", {"T1"}).immutable().bookmark("L"),                  // landed on trunk
    };
    const RepoState s = build(log);
    const QList<BaseAnchor> a = s.baseAnchors("A");
    ASSERT_EQ(a.size(), 1);
    // A owns a2 and a1, and the search below them stops at b1 because B owns it. An anchor holds
    // commit ID, change ID, bookmark names and the trunk flag.
    EXPECT_EQ(a[0], (BaseAnchor{"b1", "kb1", {"B"}, false}));
    // Commit u is mutable and has no owner, so it is passed through to both of its parents. They
    // come in parent order, and T2 is an anchor even without a name.
    EXPECT_EQ(s.baseAnchors("B"),
              (QList<BaseAnchor>{{"T1", "kT1", {"main"}, true}, {"T2", "kT2", {}, false}}));
    // The tip of L is itself immutable, so it is its own anchor; T1 below it is not reported.
    EXPECT_EQ(s.baseAnchors("L"), (QList<BaseAnchor>{{"l1", "kl1", {"L"}, false}}));
    EXPECT_TRUE(s.baseAnchors("nothing").isEmpty());
}

TEST(RepoState, OwnerIndexAnswersAsTheScanOfEveryBookmark)
{
    const auto owning = [](const QStringList& commitIDs) {
        Bookmark bookmark;
        bookmark.commitIDs = commitIDs;
        return bookmark;
    };
    // Commit c2 has three owners, c3 is listed twice by b, and d owns nothing.
    const std::map<QString, Bookmark> bookmarks = {
        {"a", owning({"c1", "c2"})}, {"b", owning({"c2", "c3", "c3"})}, {"c", owning({"c2"})}, {"d", owning({})}};
    const CommitOwners index(bookmarks);
    // The owner is the first bookmark in name order that lists the commit, leaving out the
    // excepted one: c2 belongs to a, or to b when a is excepted. Excepting b leaves c3 without an
    // owner, because its second entry there does not count as another owner.
    const struct {
        QString commitID;
        QString except;
        std::optional<QString> owner;
    } cases[] = {
        {"c1", "", QString("a")},  {"c1", "a", std::nullopt}, {"c2", "", QString("a")},
        {"c2", "a", QString("b")}, {"c2", "b", QString("a")}, {"c3", "b", std::nullopt},
        {"c3", "a", QString("b")}, {"unowned", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(index.ownerOf(c.commitID, c.except), c.owner) << qPrintable(c.commitID + " except " + c.except);

    // The index answers only for the bookmarks it was built from: a copy of them does, a copy with
    // one list changed, one bookmark more or one fewer does not.
    std::map<QString, Bookmark> same = bookmarks;
    EXPECT_TRUE(index.describes(same));
    std::map<QString, Bookmark> changed = bookmarks;
    // Changes one ID and keeps the length, so comparing list sizes alone would not notice.
    changed["a"].commitIDs[1] = "c9";
    EXPECT_FALSE(index.describes(changed));
    std::map<QString, Bookmark> grown = bookmarks;
    grown["a"].commitIDs.append("c9");
    EXPECT_FALSE(index.describes(grown));
    std::map<QString, Bookmark> fewer = bookmarks;
    // d owns no commit, so no owner changes, yet the index no longer describes the map.
    fewer.erase("d");
    EXPECT_FALSE(index.describes(fewer));
    // The number of bookmarks is back to four and the new one is empty like d; only the name
    // differs, so names have to be compared.
    fewer["e"] = Bookmark{};
    EXPECT_FALSE(index.describes(fewer));

    // A state's lane bases come out the same with the index as without it, and a copy whose bookmarks
    // then change answers from its own.
    const std::vector<JJCommit> log = {
        Commit("a2", {"a1"}).bookmark("A"), Commit("a1", {"b1"}).bookmark("Z"), Commit("b1", {"u"}).bookmark("B"),
        Commit("c1", {"b1"}).bookmark("C"), Commit("u", {"T"}), Commit("T").immutable().bookmark("main"),
    };
    const RepoState plain = build(log);
    RepoState indexed = plain;
    indexed.indexOwners();
    // Equality leaves the index out: a state with one and a state without one are equal.
    EXPECT_EQ(indexed, plain);
    for (const auto& [name, bookmark] : plain.bookmarks)
        EXPECT_EQ(indexed.baseAnchors(name), plain.baseAnchors(name)) << qPrintable(name);
    EXPECT_EQ(indexed.baseAnchors("C"), (QList<BaseAnchor>{{"b1", "kb1", {"B"}, false}}));
    RepoState edited = indexed;
    // The copy was indexed before A gained b1. An answer from the old index would name only B as
    // the owner of b1, so the state has to notice the change.
    edited.bookmarks["A"].commitIDs = {"a2", "a1", "b1"};
    EXPECT_EQ(edited.baseAnchors("C"), (QList<BaseAnchor>{{"b1", "kb1", {"A", "B"}, false}}));
}

TEST(RepoState, UntrackedRemoteBookmarks)
{
    // Only feat yields a lane. It is untracked on two remotes, and although the log gives upstream
    // first, the one on origin is taken, with y as its commit. The entries for "local" and
    // "only-git" are tracked and yield none.
    const std::vector<JJCommit> log = {
        Commit("x", {"T"}).remote("feat", "upstream", false).remote("local", "origin"),
        Commit("y", {"T"}).remote("feat", "origin", false).remote("only-git", "git"),
        Commit("z", {"T"}).bookmark("local"),
        Commit("T").immutable(),
    };
    const QList<Bookmark> lanes = build(log).untrackedRemoteBookmarks();
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_EQ(lanes[0].name, "feat");
    EXPECT_EQ(lanes[0].origin, BookmarkOrigin::upstream("origin"));
    EXPECT_EQ(lanes[0].commitIDs, QStringList{"y"});
    EXPECT_EQ(lanes[0].changeIDs, QStringList{"ky"});
    EXPECT_EQ(lanes[0].remoteSyncState, RemoteSyncState::Untracked{});
}

TEST(RepoState, DependentsThroughParentBookmarks)
{
    const std::vector<JJCommit> log = {
        Commit("a1", {"b1"}).bookmark("a"), Commit("b1", {"c1"}).bookmark("b"), Commit("c1", {"T"}).bookmark("c"),
        Commit("T").immutable(),
    };
    const RepoState s = build(log);
    // Dependents are followed through several levels: a rests on b and only through it on c.
    EXPECT_EQ(s.dependents("c"), QStringList({"a", "b"}));
    EXPECT_EQ(s.transitiveDependencies("a"), (std::set<QString>{"b", "c"}));
    EXPECT_TRUE(s.transitiveDependencies("unknown").empty());
}

TEST(RepoState, OneOffLanesAndStackedLanes)
{
    // laneTips is compared in lane order, while stackedOn holds the bookmarks that a lane is shown
    // stacked on.
    struct Case {
        const char* name;
        std::vector<JJCommit> log;
        QStringList laneTips;
        QStringList stackedOn;
    };
    // A lane counts as stacked only when it is the single one on a bookmark's tip: o2 over b2
    // does, two lanes on b1 do not, and neither does a lane on a commit below the tip. A lane on
    // main stays unstacked even when it is alone there.
    const QList<Case> cases = {
        {"one stack alone on a bookmark tip",
         {Commit("o2", {"o1"}), Commit("o1", {"b2"}), Commit("b2", {"b1"}).bookmark("B"), Commit("b1", {"T"}),
          Commit("T").immutable()},
         {"o2"}, {"B"}},
        {"two stacks on one bookmark",
         {Commit("o", {"b1"}), Commit("p", {"b1"}), Commit("b1", {"T"}).bookmark("B"), Commit("T").immutable()},
         {"o", "p"}, {}},
        {"stack on a non-tip commit of a bookmark",
         {Commit("o", {"b1"}), Commit("b2", {"b1"}).bookmark("B"), Commit("b1", {"T"}), Commit("T").immutable()},
         {"o"}, {}},
        {"stack on main",
         {Commit("o", {"m"}), Commit("m", {"T"}).bookmark("main"), Commit("T").immutable()}, {"o"}, {}},
        {"fork below two heads",
         {Commit("h1", {"f"}).at("2026-01-03T00:00:00Z"), Commit("h2", {"f"}).at("2026-01-02T00:00:00Z"),
          Commit("f", {"T"}), Commit("T").immutable()},
         {"h1", "h2"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every change in the log is marked as the user's, bookmarked and immutable ones too, so
        // the expected tips also show that those start no lane.
        std::set<QString> mine;
        for (const JJCommit& commit : c.log)
            mine.insert(commit.changeID);
        const RepoState s = build(c.log, mine);
        const QList<OneOffLane> lanes = s.oneOffLanes();
        EXPECT_EQ(tips(lanes), c.laneTips);
        QStringList stacked;
        for (const auto& [name, lane] : s.stackedOneOffLanesByBookmark())
            stacked.append(name);
        EXPECT_EQ(stacked, c.stackedOn);
    }
    // The fork's shared commit belongs to both lanes.
    const std::vector<JJCommit> fork = {Commit("h1", {"f"}), Commit("h2", {"f"}), Commit("f", {"T"}),
                                        Commit("T").immutable()};
    // The lanes are h1 with f and h2 with f, so three commits give four entries; do not add up
    // lane sizes to count commits.
    const QList<OneOffLane> lanes = build(fork, {"kh1", "kh2", "kf"}).oneOffLanes();
    ASSERT_EQ(lanes.size(), 2);
    EXPECT_EQ(lanes[0].commits.size(), 2);
    EXPECT_EQ(lanes[1].commits.size(), 2);
    // Work of someone else, or owned work of the user's, starts no lane.
    EXPECT_TRUE(build(fork).oneOffLanes().isEmpty());
}
