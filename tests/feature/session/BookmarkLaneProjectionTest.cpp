/*
 * Checks how bookmark lanes are projected from a repository state built in memory. Two helpers
 * make bookmarks and join them with commits in a RepoState, which each test hands to the
 * BookmarkLaneProjection functions. The tests go from choosing the trunk's name, through the lanes
 * built around that name, to states where the trunk or its commits are unknown.
 */
#include "feature/session/BookmarkLaneProjection.h"

#include "ZUVer/model/CommitFixture.h"

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::Commit;

namespace {

// The first ID counts as the tip: {"f2", "f1", "gone"} below gives the short ID f2. The default is
// upstream because a local bookmark cannot name the trunk.
Bookmark bookmark(const QString& name, const QStringList& commitIDs, bool upstream = true)
{
    Bookmark b;
    b.name = name;
    b.commitIDs = commitIDs;
    b.origin = upstream ? BookmarkOrigin::upstream("origin") : BookmarkOrigin::local();
    return b;
}

RepoState stateOf(const std::vector<JJCommit>& commits, const QList<Bookmark>& bookmarks)
{
    RepoState state;
    state.commits = test::indexOf(commits);
    // Keyed by name, so a second bookmark with the same name would replace the first.
    for (const Bookmark& b : bookmarks)
        state.bookmarks[b.name] = b;
    return state;
}

} // namespace

TEST(BookmarkLaneProjection, TrunkNameTable)
{
    // The mutable m sits on the immutable t; that difference decides which tips may name the trunk
    // when no bookmark is at the trunk commit.
    const std::vector<JJCommit> commits = {Commit("t").immutable(), Commit("old").immutable(), Commit("m", {"t"})};
    struct Case {
        const char* name;
        QList<Bookmark> bookmarks;
        std::optional<QString> trunkCommitID;
        std::optional<QString> expected;
    };
    // In the first row "develop" sorts before "master" yet loses, so a preferred name beats
    // alphabetical order. In the fourth nothing sits at t, so main at the immutable old is taken
    // and feat at the mutable m is passed over.
    const Case cases[] = {
        {"develop and master at trunk: master", {bookmark("develop", {"t"}), bookmark("master", {"t"})}, "t", "master"},
        {"beta and alpha at trunk: the smallest", {bookmark("beta", {"t"}), bookmark("alpha", {"t"})}, "t", "alpha"},
        {"a local main is never trunk", {bookmark("main", {"t"}, false)}, "t", std::nullopt},
        {"none at trunk: upstream at an immutable commit", {bookmark("main", {"old"}), bookmark("feat", {"m"})}, "t", "main"},
        {"no trunk commit known", {bookmark("zeta", {"old"}), bookmark("trunk", {"t"})}, std::nullopt, "trunk"},
        {"only mutable upstream tips", {bookmark("feat", {"m"})}, "t", std::nullopt},
        {"an empty bookmark is no candidate", {bookmark("main", {})}, "t", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookmarkLaneProjection::resolveTrunkName(stateOf(commits, c.bookmarks), c.trunkCommitID), c.expected)
            << c.name;
    EXPECT_EQ(BookmarkLaneProjection::preferredName({"develop", "trunk"}), "trunk");
    // Case matters, and there is no alphabetical fallback here, unlike in resolveTrunkName.
    EXPECT_EQ(BookmarkLaneProjection::preferredName({"Main"}), std::nullopt);
}

TEST(BookmarkLaneProjection, LanesTable)
{
    // t2 - t1 - t0 is trunk (main at t2); feat-old sits on t1, feat on a mutable commit above.
    // f1 conflicts where it was put on feat-old's work; f2 above it only carries that along.
    const std::vector<JJCommit> commits = {Commit("t0").immutable(), Commit("t1", {"t0"}).immutable(),
                                           Commit("t2abcdefghijklmn", {"t1"}).immutable(),
                                           Commit("f1", {"t1"}).conflict(), Commit("f2", {"f1"}).conflict()};
    // The state holds no commit "gone", so feat lists three IDs but its lane has two commits.
    RepoState state = stateOf(commits, {bookmark("main", {"t2abcdefghijklmn"}), bookmark("feat-old", {"t1"}),
                                        bookmark("same-tip", {"t2abcdefghijklmn"}), bookmark("feat", {"f2", "f1", "gone"}, false),
                                        bookmark("empty", {}, false), bookmark("split", {"t0"})});
    // t0 is an ancestor of main's tip, so only the divergence keeps split from counting as merged.
    state.bookmarks["split"].isDivergent = true;
    state.conflicts = {BookmarkConflict{"feat", "feat-old"}, BookmarkConflict{"feat", "split"},
                       BookmarkConflict{"feat", "empty"}};

    BookmarkSettings pinned = BookmarkSettings::defaultFor(BookmarkOrigin::local());
    pinned.pinned = true;
    pinned.tags = {"z", "a"};
    // Differs from the rebase a local bookmark gets by default, so the check on feat proves that
    // stored settings win.
    pinned.updateStrategy = UpdateStrategy::mergeIn;
    const FileRoutingRule docs{QUuid::createUuid(), "*.md", "feat", true};
    const FileRoutingRule off{QUuid::createUuid(), "src/**", "feat", false};
    const FileRoutingRule stray{QUuid::createUuid(), "*.txt", "nowhere", true};

    // The settings for "ghost" and the rule for "nowhere" match no bookmark and must not add a
    // lane: six bookmarks, six lanes.
    const auto lanes = BookmarkLaneProjection::build(state, {{"feat", pinned}, {"ghost", pinned}}, {docs, stray, off}, "main");
    ASSERT_EQ(lanes.size(), 6u);

    struct Case {
        const char* name;
        bool isTrunk;
        bool merged;
        std::optional<QString> shortID;
        qsizetype commits;
    };
    // Short IDs keep at most 12 characters: the 16 of "t2abcdefghijklmn" become "t2abcdefghij",
    // and "t1" stays whole. The trunk is not merged into itself, but same-tip at the same commit
    // is.
    const Case cases[] = {
        {"main", true, false, "t2abcdefghij", 1},
        {"feat-old", false, true, "t1", 1},
        {"same-tip", false, true, "t2abcdefghij", 1},
        {"feat", false, false, "f2", 2},
        {"empty", false, false, std::nullopt, 0},
        {"split", false, false, "t0", 1},
    };
    for (const Case& c : cases) {
        const BookmarkLaneReadModel& lane = lanes.at(c.name);
        EXPECT_EQ(lane.isTrunk, c.isTrunk) << c.name;
        EXPECT_EQ(lane.isMergedIntoTrunk, c.merged) << c.name;
        EXPECT_EQ(lane.upstreamShortCommitID, c.shortID) << c.name;
        EXPECT_EQ(lane.commits.size(), c.commits) << c.name;
    }
    const BookmarkLaneReadModel& feat = lanes.at("feat");
    // Only the lane that holds the conflicted commit names a partner, and only the one it was put on.
    EXPECT_EQ(feat.conflictPartners, QStringList({"feat-old"}));
    // The pair names both bookmarks, yet feat-old's own commit t1 has no conflict, so its lane
    // names no partner.
    EXPECT_EQ(lanes.at("feat-old").conflictPartners, QStringList());
    EXPECT_EQ(lanes.at("split").conflictPartners, QStringList());
    EXPECT_EQ(lanes.at("empty").conflictPartners, QStringList());
    // Rules keep the order they were given in, and the one whose last field is false is still
    // listed.
    EXPECT_EQ(feat.routingRules, QList<FileRoutingRule>({docs, off}));
    EXPECT_TRUE(feat.isPinned);
    EXPECT_EQ(feat.tags, QStringList({"z", "a"}));
    EXPECT_EQ(feat.updateStrategy, UpdateStrategy::mergeIn);
    // Without stored settings: merge for an upstream bookmark, rebase for a local one.
    EXPECT_EQ(lanes.at("feat-old").updateStrategy, UpdateStrategy::mergeIn);
    EXPECT_EQ(lanes.at("empty").updateStrategy, UpdateStrategy::rebase);
    EXPECT_FALSE(lanes.at("empty").isPinned);
    EXPECT_FALSE(lanes.at("empty").isColumnVisible);
}

TEST(BookmarkLaneProjection, WithoutTrunkNothingIsMergedButShortIDsStay)
{
    // Both bookmarks share one immutable commit, so only the missing trunk name keeps x from being
    // merged.
    const RepoState state = stateOf({Commit("t").immutable()}, {bookmark("main", {"t"}), bookmark("x", {"t"})});
    for (const auto& [name, lane] : BookmarkLaneProjection::build(state, {}, {}, std::nullopt)) {
        EXPECT_FALSE(lane.isTrunk) << name.toStdString();
        EXPECT_FALSE(lane.isMergedIntoTrunk) << name.toStdString();
        EXPECT_EQ(lane.upstreamShortCommitID, "t") << name.toStdString();
    }
    // A trunk tip the state does not hold: its ancestry is that one ID.
    const RepoState partial = stateOf({}, {bookmark("main", {"far"}), bookmark("same", {"far"}), bookmark("other", {"t"})});
    EXPECT_EQ(BookmarkLaneProjection::trunkAncestorCommitIDs(partial, "main"), std::set<QString>{"far"});
    // "same" is merged by sharing the ID "far", although no commit is loaded; "other" at t lies
    // outside that one-ID ancestry.
    const auto lanes = BookmarkLaneProjection::build(partial, {}, {}, "main");
    EXPECT_TRUE(lanes.at("same").isMergedIntoTrunk);
    EXPECT_FALSE(lanes.at("other").isMergedIntoTrunk);
}
