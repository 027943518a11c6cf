// The repository state read end to end: real jj repositories, read through JJClient::repoState
// over the default revset, checked for owners, parents, sync states, roles and anchors.
#include "support/TestRepo.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/model/RepoState.h"
#include "ZUVer/repository/RepoStateRead.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

RepoState read(const TestRepo& repo, const std::optional<QString>& apexChangeID = std::nullopt)
{
    return readRepoState(JJClient(repo.root()), JJClient::defaultRevset, apexChangeID, {});
}

} // namespace

// main pushed and tracked; feat-a of two commits on it, pushed after its first; feat-b stacked
// on feat-a; the working copy on top of feat-b.
TEST(RepoStateEndToEnd, StackedBookmarksOnTrackedTrunk)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const QString mainID = repo.commitId("main");
    repo.commit("a1", {{"a.txt", "1\n"}});
    repo.createBookmark("feat-a");
    repo.push("feat-a");
    repo.commit("a2", {{"a.txt", "2\n"}});
    repo.setBookmark("feat-a");
    repo.commit("b1", {{"b.txt", "1\n"}});
    repo.createBookmark("feat-b");
    const QString a1 = repo.commitId("feat-a-"), a2 = repo.commitId("feat-a"), b1 = repo.commitId("feat-b");
    const QString wc = repo.commitId("@");

    const RepoState s = read(repo);

    ASSERT_EQ(s.bookmarks.size(), 3u);
    const Bookmark& main = s.bookmarks.at("main");
    EXPECT_EQ(main.commitIDs.first(), mainID);
    EXPECT_EQ(main.origin, BookmarkOrigin::upstream("origin"));
    EXPECT_EQ(main.remoteSyncState, RemoteSyncState::UpToDate{"origin"});

    const Bookmark& featA = s.bookmarks.at("feat-a");
    EXPECT_EQ(featA.commitIDs, QStringList({a2, a1}));
    EXPECT_TRUE(featA.parentBookmarks.isEmpty());
    EXPECT_EQ(featA.origin, BookmarkOrigin::upstream("origin"));
    EXPECT_EQ(featA.remoteSyncState, (RemoteSyncState::Ahead{"origin", 1}));
    EXPECT_TRUE(featA.landedUpstreamParents.isEmpty()); // main is trunk, not a landed parent

    const Bookmark& featB = s.bookmarks.at("feat-b");
    EXPECT_EQ(featB.commitIDs, QStringList{b1});
    EXPECT_EQ(featB.parentBookmarks, QStringList{"feat-a"});
    EXPECT_EQ(featB.origin, BookmarkOrigin::local());
    EXPECT_EQ(featB.remoteSyncState, RemoteSyncState::Untracked{});

    ASSERT_TRUE(s.workingCopy);
    EXPECT_EQ(s.workingCopy->commitID, wc);
    EXPECT_EQ(s.workingCopy->enabledBookmarks, QStringList({"feat-a", "feat-b"}));

    ASSERT_EQ(s.selectedWorkspaceName, QString("default"));
    const WorkspaceState& ws = s.workspaces.at("default");
    EXPECT_EQ(ws.ancestryCommitIDs, QStringList({wc, b1, a2, a1}));
    ASSERT_EQ(ws.baseAnchors.size(), 1);
    EXPECT_EQ(ws.baseAnchors[0].commitID, mainID);
    EXPECT_EQ(ws.baseAnchors[0].bookmarkNames, QStringList{"main"});
    EXPECT_TRUE(ws.baseAnchors[0].isTrunk);
    EXPECT_EQ(ws.composition.kind, WorkspaceComposition::Kind::Direct{});
    EXPECT_EQ(ws.bookmarkRoles.at("feat-b"), BookmarkInclusionRole::Inherited{});
    EXPECT_EQ(ws.bookmarkRoles.at("feat-a"), BookmarkInclusionRole::Inherited{QString("feat-b")});
    EXPECT_EQ(ws.bookmarkRoles.at("main"), BookmarkInclusionRole::Inherited{});
    EXPECT_EQ(s.boardEnabledBookmarkNames(), (std::set<QString>{"feat-a", "feat-b", "main"}));

    const QList<BaseAnchor> anchorsB = s.baseAnchors("feat-b");
    ASSERT_EQ(anchorsB.size(), 1);
    EXPECT_EQ(anchorsB[0].commitID, a2);
    EXPECT_EQ(anchorsB[0].bookmarkNames, QStringList{"feat-a"});
    EXPECT_FALSE(anchorsB[0].isTrunk);
    const QList<BaseAnchor> anchorsA = s.baseAnchors("feat-a");
    ASSERT_EQ(anchorsA.size(), 1);
    EXPECT_EQ(anchorsA[0].commitID, mainID);
    EXPECT_TRUE(anchorsA[0].isTrunk);
    EXPECT_EQ(s.dependents("feat-a"), QStringList{"feat-b"});
    EXPECT_TRUE(s.conflicts.isEmpty());
    // The user's own bookmarked commits are listed as work in progress with their owner; none
    // is ownerless, so there is no one-off lane.
    QStringList owners;
    for (const OrphanWIP& o : s.orphanWIPs)
        owners.append(o.ownerBookmark.value_or("(none)"));
    owners.sort();
    EXPECT_EQ(owners, QStringList({"feat-a", "feat-a", "feat-b"}));
    EXPECT_TRUE(s.oneOffLanes().isEmpty());
    EXPECT_TRUE(s.mineChangeIDs.count(repo.changeId("feat-a-")));
}

// The apex merges trunk and feat-a; a working copy stands on it; unbookmarked work of the
// user's sits beside it. The apex is the workspace's composition and never one-off work.
TEST(RepoStateEndToEnd, ApexCompositionAndOneOffWork)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const QString mainID = repo.commitId("main");
    repo.commit("a1", {{"a.txt", "1\n"}});
    repo.createBookmark("feat-a");
    repo.newChange({"main"});
    const QString oneOff = repo.commit("loose work", {{"loose.txt", "x\n"}});
    const QString apex = repo.newChange({"main", "feat-a"}, "wip: Kelvo apex commit");
    repo.newChange({"@"});
    const QString apexID = repo.commitId(apex);

    const RepoState s = read(repo);

    ASSERT_TRUE(s.apex);
    EXPECT_EQ(s.apex->commitID, apexID);
    EXPECT_EQ(s.apex->parents, (QList<ApexParent>{ApexParent::trunk(), ApexParent::bookmark("feat-a")}));
    EXPECT_EQ(s.apex->immutableParentCommitIDs, QStringList{mainID});
    EXPECT_TRUE(s.workingCopyIsAttachedToApex());
    const WorkspaceState& ws = s.workspaces.at("default");
    EXPECT_EQ(ws.composition.kind, (WorkspaceComposition::Kind::Materialized{apex, apexID}));
    EXPECT_EQ(ws.composition.directParentBookmarks, std::set<QString>{"feat-a"});
    EXPECT_EQ(ws.bookmarkRoles.at("feat-a"), BookmarkInclusionRole::DirectParent{});
    EXPECT_EQ(s.bookmarks.at("feat-a").commitIDs, QStringList{repo.commitId("feat-a")});

    QStringList ownerless;
    for (const OrphanWIP& o : s.orphanWIPs) {
        if (!o.ownerBookmark)
            ownerless.append(o.changeID);
    }
    EXPECT_EQ(ownerless, QStringList{oneOff});
    const QList<OneOffLane> lanes = s.oneOffLanes();
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_EQ(lanes[0].tip.changeID, oneOff);

    // A remembered apex change ID finds the same commit.
    EXPECT_EQ(read(repo, apex).apex, s.apex);
}
