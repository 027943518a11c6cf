#pragma once

#include "ZUVer/model/RepoState.h"
#include "ZUVer/records/IndexedCommitLog.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kelvo {

// Turns one commit log and a few side inputs into a RepoState. Pure and synchronous: no input
// or output, no state between calls, no errors; any thread may call it.
//
// Wherever a commit is the tip of several bookmarks, or owned by several, the alphabetically
// first bookmark name is the one recorded, so that equal inputs always give equal states.
class BookmarkGraphBuilder {
public:
    BookmarkGraphBuilder() = delete;

    // `from`: the log's commits in jj's order, followed by the parents fetched in a second log
    // (a read indexes them while jj prints them; a list of commits is indexed here).
    // It and the two sets pass into the state as they are: a caller that gives them up (moves
    // them in) spares copying every commit, which on a large log is a good part of the build.
    // `behindTrunkOfFrom`, when the caller has it, marks the same work behind trunk by position
    // in `from` (one per commit, set exactly for those whose ID the set holds): the build then
    // need not look the set's IDs up, thousands of them on a large log.
    static RepoState build(IndexedCommitLog from,
                           std::set<QString> mineChangeIDs,
                           const std::optional<QString>& apexChangeID,
                           std::set<QString> behindTrunkCommitIDs,
                           const std::vector<JJWorkspace>& workspaces,
                           const std::optional<QString>& selectedWorkspaceName,
                           const std::map<QString, QString>& compositionChangeIDs,
                           const std::optional<QString>& trunkCommitID,
                           const std::vector<char>& behindTrunkOfFrom = {});

private:
    // From this many commits on, a build runs its independent passes on two or three threads.
    static constexpr int besideFromCommits = 2048;

    struct Graph;
    class Marks;
    class NodeQueue;

    // Bookmarks are numbered in ascending name order, so ordered sets of numbers list names in
    // name order and "the first name" is the smallest number.
    struct Bookmarks {
        std::vector<QString> names;
        std::vector<bool> isTrunk;
        // Tip nodes in log order.
        std::vector<std::vector<int>> tips;
        // Owned nodes in walk order, tips first (filled by the ownership walks).
        std::vector<std::vector<int>> owned;
    };
    // Node to the number of the bookmark that owns it, -1 for none.
    using Claims = std::vector<int>;

    struct Ownership {
        std::vector<int> owned;
        std::set<int> parentBookmarks;
    };

    // The first tracked remote reference (remote other than "git", with a tracking target) of
    // each bookmark name, in log order, and the commit that carries it.
    struct TrackedRemote {
        QString remote;
        QString commitID;
    };

    static RepoState build(Graph& graph,
                           std::set<QString>&& mineChangeIDs,
                           const std::optional<QString>& apexChangeID,
                           std::set<QString>&& behindTrunkCommitIDs,
                           const std::vector<JJWorkspace>& workspaces,
                           const std::optional<QString>& selectedWorkspaceName,
                           const std::map<QString, QString>& compositionChangeIDs,
                           const std::optional<QString>& trunkCommitID,
                           const std::vector<char>& behindTrunkOfFrom);
    static std::vector<int> leafFirstOrder(const Graph& graph, const Bookmarks& bookmarks);
    static Ownership walkOwnership(const Graph& graph, const Bookmarks& bookmarks, int bookmark,
                                   const std::vector<char>& isApex, Claims& claimed, Marks& visited,
                                   NodeQueue& queue);
    static std::vector<int> expandImmutableDisplayStack(const Graph& graph, const Bookmarks& bookmarks, int bookmark,
                                                        const Claims& claimed, std::set<int>& parentBookmarks,
                                                        Marks& visited, NodeQueue& queue);
    static QHash<QString, TrackedRemote> trackedRemotes(const Graph& graph);
    static RemoteSyncState determineRemoteSyncState(const Graph& graph, const std::vector<int>& localTips,
                                                    bool logIsEmpty, const TrackedRemote* remote);
    static void annotateLandedParents(const Graph& graph, const Bookmarks& bookmarks,
                                      std::vector<Bookmark>& result);
    static QList<BookmarkConflict> detectConflicts(const Graph& graph, const Bookmarks& bookmarks,
                                                   const Claims& claimed);

    // `apexDescribed`: per log entry, whether its description is the apex marker.
    static std::optional<WorkingCopy> buildWorkingCopy(const Graph& graph, const Bookmarks& bookmarks,
                                                       const Claims& claimed,
                                                       const std::vector<char>& apexDescribed);
    static std::optional<Apex> buildApex(const JJCommit* apexCommit, const Graph& graph,
                                         const std::optional<QString>& trunkCommitID);
    static std::vector<char> remoteBookmarkOwnership(const Graph& graph, const Claims& claimed,
                                                     const std::vector<char>& isApex);
    static std::vector<char> workspaceStackCommitIDs(const std::set<QString>& starts, const Graph& graph,
                                                     const Claims& claimed,
                                                     const std::set<QString>& compositionChangeIDs,
                                                     const std::vector<char>& isApex);
    static QList<OrphanWIP> buildOrphanWIPs(const Graph& graph, const Bookmarks& bookmarks, const Claims& claimed,
                                            const std::vector<char>& remoteOwned,
                                            const std::set<QString>& mineChangeIDs,
                                            const std::set<QString>& excludedCompositionChangeIDs,
                                            const std::vector<char>& workspaceStack,
                                            const std::optional<QString>& apexChangeID,
                                            const std::vector<char>& apexDescribed);

    static std::map<QString, WorkspaceState> buildWorkspaces(const std::vector<JJWorkspace>& refs,
                                                             const Graph& graph, const Bookmarks& bookmarks,
                                                             const std::map<QString, QString>& compositionChangeIDs,
                                                             const JJCommit* legacyApex,
                                                             const std::optional<QString>& trunkCommitID);
    static QStringList mutableAncestry(const Graph& graph, int from);
    static QList<BaseAnchor> immutableFrontier(const Graph& graph, int from, const Bookmarks& bookmarks,
                                               const std::vector<int>& tipToBookmark);
};

} // namespace kelvo
