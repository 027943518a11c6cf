#include "ZUVer/model/BookmarkGraphBuilderGraph.h"

#include "ZUVer/model/BesideJob.h"


namespace kelvo {

namespace {

quint64 idPrefix(const QString& id)
{
    return IndexedCommitLog::idPrefix(id);
}

} // namespace

BookmarkGraphBuilder::Graph::Graph(IndexedCommitLog log)
{
    // The log was sorted, indexed and its parents found piece by piece as it was decoded; what
    // is left is merging the pieces.
    IndexedCommitLog::Order order = log.order();
    index = log.takeIndex();
    nodes = std::move(order.nodes);
    immutables = std::move(order.immutables);
    entries = log.entries();
    traits = log.traits();
    authorInstants = log.authorInstants();
    bookmarkRefs = log.bookmarkRefs();
    nodeOfEntry = std::move(order.nodeOfEntry);
    prefixes = std::move(order.prefixes);
    parents.all_ = std::move(order.parents);
    parents.ranges_ = std::move(order.parentRanges);
    ownLog_ = std::move(log);
}

int BookmarkGraphBuilder::Graph::find(const QString& commitID) const
{
    const quint64 prefix = idPrefix(commitID);
    for (auto it = std::lower_bound(prefixes.begin(), prefixes.end(), prefix);
         it != prefixes.end() && *it == prefix; ++it) {
        const int node = int(it - prefixes.begin());
        if (nodes[size_t(node)]->commitID == commitID)
            return node;
    }
    return -1;
}

std::vector<char> BookmarkGraphBuilder::Graph::marksOf(const std::set<QString>& commitIDs) const
{
    // Both lists are in ID order, so one pass through each finds every ID, where a search per ID
    // (often thousands of them: the work behind trunk) would read a dozen scattered IDs for each.
    std::vector<const QString*> ids;
    ids.reserve(commitIDs.size());
    for (const QString& id : commitIDs)
        ids.push_back(&id);
    std::vector<char> marks(nodes.size(), 0);
    size_t node = 0;
    for (size_t i = 0; i < ids.size() && node < nodes.size(); ++i) {
        if (i + prefetch::textsAhead < ids.size())
            prefetch::text(*ids[i + prefetch::textsAhead]);
        const QString& id = *ids[i];
        const quint64 prefix = idPrefix(id);
        while (node < nodes.size()) {
            if (node + prefetch::textsAhead < nodes.size())
                prefetch::text(nodes[node + prefetch::textsAhead]->commitID);
            if (prefixes[node] != prefix ? prefixes[node] > prefix : nodes[node]->commitID >= id)
                break;
            ++node;
        }
        if (node < nodes.size() && prefixes[node] == prefix && nodes[node]->commitID == id)
            marks[node] = 1;
    }
    return marks;
}

RepoState BookmarkGraphBuilder::build(IndexedCommitLog from,
                                      std::set<QString> mineChangeIDs,
                                      const std::optional<QString>& apexChangeID,
                                      std::set<QString> behindTrunkCommitIDs,
                                      const std::vector<JJWorkspace>& workspaces,
                                      const std::optional<QString>& selectedWorkspaceName,
                                      const std::map<QString, QString>& compositionChangeIDs,
                                      const std::optional<QString>& trunkCommitID,
                                      const std::vector<char>& behindTrunkOfFrom)
{
    Graph graph(std::move(from));
    return build(graph, std::move(mineChangeIDs), apexChangeID, std::move(behindTrunkCommitIDs), workspaces,
                 selectedWorkspaceName, compositionChangeIDs, trunkCommitID, behindTrunkOfFrom);
}

RepoState BookmarkGraphBuilder::build(Graph& graph,
                                      std::set<QString>&& mineChangeIDs,
                                      const std::optional<QString>& apexChangeID,
                                      std::set<QString>&& behindTrunkCommitIDs,
                                      const std::vector<JJWorkspace>& workspaces,
                                      const std::optional<QString>& selectedWorkspaceName,
                                      const std::map<QString, QString>& compositionChangeIDs,
                                      const std::optional<QString>& trunkCommitID,
                                      const std::vector<char>& behindTrunkOfFrom)
{
    const std::vector<const JJCommit*>& from = graph.entries;
    // On a large log, passes that need none of each other's results run beside each other; on a
    // small one the threads would cost more than they spare.
    const bool beside = graph.size() >= besideFromCommits;
    // Which entries carry the apex description (several steps ask; trimming every description
    // once is enough), and the apex; the work behind trunk, marked once by node so that each lane
    // learns whether trunk moved past one of its commits without asking the set about each
    // commit; the tracked remotes. All read only the graph, while the tips below are gathered.
    std::vector<char> apexDescribed;
    const JJCommit* apexCommit = nullptr;
    std::optional<QString> effectiveApexChangeID;
    std::vector<char> isApex;
    std::vector<char> behindTrunk;
    // Each node's traits and author instant, from its first entry: what the bookmarks ask of
    // their commits, in lists instead of scattered records.
    std::vector<quint8> nodeTraits;
    std::vector<qint64> nodeInstants;
    QHash<QString, TrackedRemote> remotes;
    BesideJob marking(
        [&] {
            apexDescribed.assign(from.size(), 0);
            for (size_t entry = 0; entry < from.size(); ++entry)
                apexDescribed[entry] = (graph.traits[entry] & IndexedCommitLog::apexDescribed) != 0;
            // The settings may remember an apex that was rewritten or abandoned since; the marker
            // in the log then finds the current one.
            if (apexChangeID) {
                for (const JJCommit* commit : from) {
                    if (commit->changeID == *apexChangeID) {
                        apexCommit = commit;
                        break;
                    }
                }
            }
            if (!apexCommit) {
                const auto marked = std::find(apexDescribed.begin(), apexDescribed.end(), 1);
                if (marked != apexDescribed.end())
                    apexCommit = from[size_t(marked - apexDescribed.begin())];
            }
            if (apexCommit)
                effectiveApexChangeID = apexCommit->changeID;
            isApex.assign(static_cast<size_t>(graph.size()), 0);
            nodeTraits.assign(static_cast<size_t>(graph.size()), 0);
            nodeInstants.assign(static_cast<size_t>(graph.size()), 0);
            for (size_t entry = 0; entry < from.size(); ++entry) {
                const int node = graph.nodeOfEntry[entry];
                if (from[entry] != &graph.commit(node))
                    continue;
                isApex[size_t(node)] = (effectiveApexChangeID && from[entry]->changeID == *effectiveApexChangeID)
                    || apexDescribed[entry];
                nodeTraits[size_t(node)] = graph.traits[entry];
                nodeInstants[size_t(node)] = graph.authorInstants[entry];
            }

            if (behindTrunkOfFrom.size() == from.size()) {
                // A repeated commit shares its first occurrence's node, as its ID is one.
                behindTrunk.assign(size_t(graph.size()), 0);
                for (size_t entry = 0; entry < from.size(); ++entry)
                    behindTrunk[size_t(graph.nodeOfEntry[entry])] |= behindTrunkOfFrom[entry];
            } else {
                behindTrunk = graph.marksOf(behindTrunkCommitIDs);
            }
            remotes = trackedRemotes(graph);
        },
        beside);

    // The bookmarks that point at each entry, in name order as the log lists them: each name's
    // tips in log order.
    Bookmarks marks;
    for (size_t i = 0; i < graph.bookmarkRefs.size(); ++i) {
        const IndexedCommitLog::BookmarkRef& ref = graph.bookmarkRefs[i];
        if (i == 0 || *ref.name != *graph.bookmarkRefs[i - 1].name) {
            marks.names.push_back(*ref.name);
            marks.isTrunk.push_back(isTrunkName(*ref.name));
            marks.tips.emplace_back();
        }
        std::vector<int>& tips = marks.tips.back();
        const int node = graph.nodeOfEntry[ref.entry];
        if (std::find(tips.begin(), tips.end(), node) == tips.end())
            tips.push_back(node);
    }
    const int bookmarkCount = int(marks.names.size());
    marks.owned.resize(size_t(bookmarkCount));

    const std::vector<int> order = leafFirstOrder(graph, marks);

    Claims claimed(static_cast<size_t>(graph.size()), -1);
    for (int b = 0; b < bookmarkCount; ++b) {
        for (const int tip : marks.tips[size_t(b)]) {
            if (claimed[size_t(tip)] < 0)
                claimed[size_t(tip)] = b;
        }
    }
    marking.wait();

    // The walks claim commits in dependency order, so they run in turn.
    Marks visited(graph.size());
    NodeQueue queue;
    std::vector<std::set<int>> parentBookmarks(static_cast<size_t>(bookmarkCount));
    for (const int b : order) {
        Ownership ownership = walkOwnership(graph, marks, b, isApex, claimed, visited, queue);
        marks.owned[size_t(b)] = std::move(ownership.owned);
        parentBookmarks[size_t(b)] = std::move(ownership.parentBookmarks);
    }

    // What each bookmark shows of its commits is read from their records, the part of the build
    // that waits on memory most; each bookmark's is its own, so on a large log two threads share
    // them, each taking about half of the owned commits.
    // By bookmark number, so that the map is filled in name order, each name at its end.
    std::vector<Bookmark> built(static_cast<size_t>(bookmarkCount));
    const auto fill = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            // Bookmarks come in dependency order, their names and tips scattered over the log.
            if (i + 1 < end) {
                const size_t next = size_t(order[i + 1]);
                prefetch::text(marks.names[next]);
                for (const int tip : marks.tips[next])
                    prefetch::textToShare(graph.commit(tip).changeID);
            }
            if (i + 2 < end) {
                for (const int tip : marks.tips[size_t(order[i + 2])])
                    prefetch::record(graph.commit(tip));
            }
            const int b = order[i];
            const QString& name = marks.names[size_t(b)];
            const std::vector<int>& tips = marks.tips[size_t(b)];
            const auto remote = remotes.constFind(name);
            const TrackedRemote* tracked = remote == remotes.constEnd() ? nullptr : &*remote;

            Bookmark& bookmark = built[size_t(b)];
            bookmark.name = name;
            bookmark.changeIDs.reserve(qsizetype(tips.size()));
            for (const int tip : tips)
                bookmark.changeIDs.append(graph.commit(tip).changeID);
            const std::vector<int>& owned = marks.owned[size_t(b)];
            bookmark.commitIDs.reserve(qsizetype(owned.size()));
            for (size_t k = 0; k < owned.size(); ++k) {
                if (k + prefetch::recordsAhead < owned.size())
                    prefetch::member(&graph.commit(owned[k + prefetch::recordsAhead]).commitID);
                if (k + prefetch::textsAhead < owned.size())
                    prefetch::textToShare(graph.commit(owned[k + prefetch::textsAhead]).commitID);
                const size_t node = size_t(owned[k]);
                bookmark.commitIDs.append(graph.commit(int(node)).commitID);
                const quint8 traits = nodeTraits[node];
                bookmark.hasConflict = bookmark.hasConflict || (traits & IndexedCommitLog::conflicted);
                bookmark.hasCommitBehindTrunk = bookmark.hasCommitBehindTrunk || behindTrunk[node];
                if ((traits & IndexedCommitLog::authorInstantKnown)
                    && (!bookmark.latestActivity || nodeInstants[node] > *bookmark.latestActivity))
                    bookmark.latestActivity = nodeInstants[node];
            }
            for (const int parent : parentBookmarks[size_t(b)])
                bookmark.parentBookmarks.append(marks.names[size_t(parent)]);
            bookmark.isDivergent = tips.size() > 1;
            bookmark.origin = tracked ? BookmarkOrigin::upstream(tracked->remote) : BookmarkOrigin::local();
            bookmark.remoteSyncState = determineRemoteSyncState(graph, tips, from.empty(), tracked);
        }
    };
    size_t half = 0;
    {
        size_t total = 0;
        for (const std::vector<int>& owned : marks.owned)
            total += owned.size() + 1;
        for (size_t weight = 0; half < order.size() && 2 * weight < total; ++half)
            weight += marks.owned[size_t(order[half])].size() + 1;
    }
    BesideJob laterHalf([&] { fill(half, order.size()); }, beside);

    // The orphaned work reads the claims and the log, never the bookmarks being filled.
    QList<OrphanWIP> orphanWIPs;
    BesideJob orphans(
        [&] {
            const std::vector<char> remoteOwned = remoteBookmarkOwnership(graph, claimed, isApex);
            std::set<QString> starts;
            for (const JJWorkspace& workspace : workspaces)
                starts.insert(workspace.commitID);
            std::set<QString> compositionIDs;
            for (const auto& [workspace, changeID] : compositionChangeIDs)
                compositionIDs.insert(changeID);
            const std::vector<char> stacks = workspaceStackCommitIDs(starts, graph, claimed, compositionIDs, isApex);
            orphanWIPs = buildOrphanWIPs(graph, marks, claimed, remoteOwned, mineChangeIDs, compositionIDs, stacks,
                                         effectiveApexChangeID, apexDescribed);
        },
        beside);

    fill(0, half);
    RepoState state;
    state.conflicts = detectConflicts(graph, marks, claimed);
    state.workingCopy = buildWorkingCopy(graph, marks, claimed, apexDescribed);
    state.apex = buildApex(apexCommit, graph, trunkCommitID);
    state.workspaces = buildWorkspaces(workspaces, graph, marks, compositionChangeIDs, apexCommit, trunkCommitID);
    laterHalf.wait();

    annotateLandedParents(graph, marks, built);
    std::map<QString, Bookmark> bookmarks;
    for (int b = 0; b < bookmarkCount; ++b)
        bookmarks.emplace_hint(bookmarks.end(), marks.names[size_t(b)], std::move(built[size_t(b)]));
    orphans.wait();
    state.orphanWIPs = std::move(orphanWIPs);

    state.bookmarks = std::move(bookmarks);
    state.selectedWorkspaceName = selectedWorkspaceName;
    state.mineChangeIDs = std::move(mineChangeIDs);
    state.behindTrunkCommitIDs = std::move(behindTrunkCommitIDs);
    state.commits = std::move(graph.index);
    return state;
}

std::vector<int> BookmarkGraphBuilder::leafFirstOrder(const Graph& graph, const Bookmarks& bookmarks)
{
    const int count = int(bookmarks.names.size());
    std::vector<int> tipOwner(static_cast<size_t>(graph.size()), -1);
    for (int b = 0; b < count; ++b) {
        for (const int tip : bookmarks.tips[size_t(b)]) {
            if (tipOwner[size_t(tip)] < 0)
                tipOwner[size_t(tip)] = b;
        }
    }

    std::vector<std::set<int>> dependencies(static_cast<size_t>(count));
    Marks visited(graph.size());
    NodeQueue queue;
    for (int b = 0; b < count; ++b) {
        visited.startWalk();
        queue.clear();
        for (const int tip : bookmarks.tips[size_t(b)])
            queue.pushAll(graph.parents[size_t(tip)]);
        while (!queue.empty()) {
            const int node = queue.pop();
            if (!visited.visit(node))
                continue;
            const int owner = tipOwner[size_t(node)];
            if (owner >= 0 && owner != b) {
                dependencies[size_t(b)].insert(owner);
                continue;
            }
            if (!graph.immutable(node))
                queue.pushAll(graph.parents[size_t(node)]);
        }
    }

    std::vector<int> inDegree(static_cast<size_t>(count), 0);
    for (const std::set<int>& deps : dependencies) {
        for (const int dep : deps)
            ++inDegree[size_t(dep)];
    }
    // An ordered set of bookmark numbers is a ready list kept in name order.
    std::set<int> ready;
    for (int b = 0; b < count; ++b) {
        if (inDegree[size_t(b)] == 0)
            ready.insert(b);
    }
    std::vector<int> result;
    std::vector<bool> placed(static_cast<size_t>(count), false);
    while (!ready.empty()) {
        const int b = *ready.begin();
        ready.erase(ready.begin());
        result.push_back(b);
        placed[size_t(b)] = true;
        for (const int dep : dependencies[size_t(b)]) {
            if (--inDegree[size_t(dep)] == 0)
                ready.insert(dep);
        }
    }
    // Divergent bookmarks can stand on each other; such a cycle never becomes ready.
    for (int b = 0; b < count; ++b) {
        if (!placed[size_t(b)])
            result.push_back(b);
    }
    return result;
}

BookmarkGraphBuilder::Ownership BookmarkGraphBuilder::walkOwnership(const Graph& graph, const Bookmarks& bookmarks,
                                                                    int bookmark, const std::vector<char>& isApex,
                                                                    Claims& claimed, Marks& visited, NodeQueue& queue)
{
    Ownership result;
    const std::vector<int>& tips = bookmarks.tips[size_t(bookmark)];
    if (tips.empty())
        return result;
    const bool anyImmutableTip =
        std::any_of(tips.begin(), tips.end(), [&](int tip) { return graph.immutable(tip); });

    visited.startWalk();
    queue.clear();
    queue.pushAll(tips);
    while (!queue.empty()) {
        const int node = queue.pop();
        if (!visited.visit(node))
            continue;
        if (std::find(tips.begin(), tips.end(), node) != tips.end()) {
            result.owned.push_back(node);
            queue.pushAll(graph.parents[size_t(node)]);
            continue;
        }
        const int owner = claimed[size_t(node)];
        const bool ownedByOther = owner >= 0 && owner != bookmark;
        if (graph.immutable(node)) {
            // Landing on trunk is where every stack ends; only a landed non-trunk bookmark is a
            // parent worth naming.
            if (ownedByOther && !bookmarks.isTrunk[size_t(owner)])
                result.parentBookmarks.insert(owner);
            continue;
        }
        if (isApex[size_t(node)])
            continue;
        if (ownedByOther) {
            result.parentBookmarks.insert(owner);
            continue;
        }
        claimed[size_t(node)] = bookmark;
        result.owned.push_back(node);
        queue.pushAll(graph.parents[size_t(node)]);
    }

    if (anyImmutableTip)
        result.owned = expandImmutableDisplayStack(graph, bookmarks, bookmark, claimed, result.parentBookmarks,
                                                   visited, queue);
    return result;
}

std::vector<int> BookmarkGraphBuilder::expandImmutableDisplayStack(const Graph& graph, const Bookmarks& bookmarks,
                                                                   int bookmark, const Claims& claimed,
                                                                   std::set<int>& parentBookmarks, Marks& visited,
                                                                   NodeQueue& queue)
{
    std::vector<int> listed;
    visited.startWalk();
    queue.clear();
    queue.pushAll(bookmarks.tips[size_t(bookmark)]);
    while (!queue.empty()) {
        const int node = queue.pop();
        if (!visited.visit(node))
            continue;
        const int owner = claimed[size_t(node)];
        if (owner >= 0 && owner != bookmark) {
            if (bookmarks.isTrunk[size_t(owner)])
                continue;
            parentBookmarks.insert(owner);
        }
        listed.push_back(node);
        queue.pushAll(graph.parents[size_t(node)]);
    }
    return listed;
}

QHash<QString, BookmarkGraphBuilder::TrackedRemote> BookmarkGraphBuilder::trackedRemotes(const Graph& graph)
{
    // One pass over the log instead of one per bookmark: the first qualifying reference of each
    // name in log order, exactly what a per-bookmark scan would find.
    QHash<QString, TrackedRemote> remotes;
    for (size_t entry = 0; entry < graph.entries.size(); ++entry) {
        if (!(graph.traits[entry] & IndexedCommitLog::hasRemoteBookmarks))
            continue;
        const JJCommit* commit = graph.entries[entry];
        for (const JJCommitRef& ref : commit->remoteBookmarks) {
            if (!ref.remote || *ref.remote == u"git" || !ref.trackingTarget)
                continue;
            if (!remotes.contains(ref.name))
                remotes.insert(ref.name, TrackedRemote{*ref.remote, commit->commitID});
        }
    }
    return remotes;
}

std::vector<char> BookmarkGraphBuilder::Graph::ancestors(int start) const
{
    std::vector<char> seen(nodes.size(), 0);
    if (start < 0)
        return seen;
    std::vector<int> stack{start};
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        if (seen[size_t(node)])
            continue;
        seen[size_t(node)] = 1;
        const std::span<const int> nodeParents = parents[size_t(node)];
        stack.insert(stack.end(), nodeParents.begin(), nodeParents.end());
    }
    return seen;
}

RemoteSyncState BookmarkGraphBuilder::determineRemoteSyncState(const Graph& graph, const std::vector<int>& localTips,
                                                               bool logIsEmpty, const TrackedRemote* remote)
{
    if (localTips.size() != 1 || logIsEmpty || !remote)
        return RemoteSyncState::Untracked{};
    const int local = localTips.front();
    if (graph.commit(local).commitID == remote->commitID)
        return RemoteSyncState::UpToDate{remote->remote};

    const std::vector<char> localAncestors = graph.ancestors(local);
    const std::vector<char> remoteAncestors = graph.ancestors(graph.find(remote->commitID));
    qint64 ahead = 0;
    qint64 behind = 0;
    for (size_t n = 0; n < localAncestors.size(); ++n) {
        ahead += localAncestors[n] && !remoteAncestors[n];
        behind += remoteAncestors[n] && !localAncestors[n];
    }
    if (ahead == 0 && behind == 0)
        return RemoteSyncState::UpToDate{remote->remote};
    if (behind == 0)
        return RemoteSyncState::Ahead{remote->remote, ahead};
    if (ahead == 0)
        return RemoteSyncState::Behind{remote->remote, behind};
    return RemoteSyncState::Diverged{remote->remote, ahead, behind};
}

void BookmarkGraphBuilder::annotateLandedParents(const Graph& graph, const Bookmarks& bookmarks,
                                                 std::vector<Bookmark>& result)
{
    const int count = int(bookmarks.names.size());
    std::vector<int> landedTips(static_cast<size_t>(graph.size()), -1);
    bool anyLanded = false;
    for (int b = 0; b < count; ++b) {
        // Trunk is immutable by definition: its tip has not "landed" anywhere, and naming it here
        // would tell every lane standing on trunk to re-parent onto trunk.
        if (bookmarks.isTrunk[size_t(b)])
            continue;
        for (const int tip : bookmarks.tips[size_t(b)]) {
            if (graph.immutable(tip) && !graph.commit(tip).parents.isEmpty() && landedTips[size_t(tip)] < 0) {
                landedTips[size_t(tip)] = b;
                anyLanded = true;
            }
        }
    }
    if (!anyLanded)
        return;

    for (int b = 0; b < count; ++b) {
        std::set<int> landed;
        for (const int node : bookmarks.owned[size_t(b)]) {
            for (const int parent : graph.parents[size_t(node)]) {
                const int owner = landedTips[size_t(parent)];
                if (owner >= 0 && owner != b)
                    landed.insert(owner);
            }
        }
        if (landed.empty())
            continue;
        QStringList& names = result[size_t(b)].landedUpstreamParents;
        for (const int owner : landed)
            names.append(bookmarks.names[size_t(owner)]);
    }
}

QList<BookmarkConflict> BookmarkGraphBuilder::detectConflicts(const Graph& graph, const Bookmarks& bookmarks,
                                                              const Claims& claimed)
{
    std::map<QString, BookmarkConflict> pairs;
    for (size_t entry = 0; entry < graph.entries.size(); ++entry) {
        if (!(graph.traits[entry] & IndexedCommitLog::conflicted))
            continue;
        const JJCommit* commit = graph.entries[entry];
        // jj carries a conflict into every descendant (a merge of a conflicted commit is
        // conflicted too): only the commit where it arose names the bookmarks that meet in it,
        // or a merge on top would blame its other parent.
        std::set<int> owners;
        bool inherited = false;
        for (const QString& parent : commit->parents) {
            const int node = graph.find(parent);
            if (node < 0)
                continue;
            inherited = inherited || graph.commit(node).conflict;
            if (claimed[size_t(node)] >= 0)
                owners.insert(claimed[size_t(node)]);
        }
        if (inherited)
            continue;
        // A commit rebased onto another bookmark's work conflicts with that work.
        if (const int self = graph.find(commit->commitID); self >= 0 && claimed[size_t(self)] >= 0)
            owners.insert(claimed[size_t(self)]);
        for (auto a = owners.begin(); a != owners.end(); ++a) {
            for (auto b = std::next(a); b != owners.end(); ++b) {
                const BookmarkConflict conflict(bookmarks.names[size_t(*a)], bookmarks.names[size_t(*b)]);
                pairs.emplace(conflict.id(), conflict);
            }
        }
    }
    QList<BookmarkConflict> result;
    for (const auto& [id, conflict] : pairs)
        result.append(conflict);
    return result;
}

} // namespace kelvo
