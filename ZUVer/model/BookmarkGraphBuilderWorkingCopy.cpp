// The working copy, the apex value, and the work in progress that no bookmark lane shows.
#include "ZUVer/model/BookmarkGraphBuilderGraph.h"

#include "ZUVer/base/Text.h"

#include <algorithm>

namespace kelvo {

// Reads a finished graph and its ownership claims, changing neither, to derive the working copy,
// the apex and the list of unshelved work. Two indexings run side by side here: claims, isApex and
// the marks returned by the walks go by node, while traits, apexDescribed and entries go by log
// position, with nodeOfEntry leading from the second to the first. The walks go breadth-first
// through parents and end a branch at immutable commits. remoteBookmarkOwnership and
// workspaceStackCommitIDs yield node marks of the kind buildOrphanWIPs takes to leave commits out,
// so such marks have to exist before it runs.
std::optional<WorkingCopy> BookmarkGraphBuilder::buildWorkingCopy(const Graph& graph, const Bookmarks& bookmarks,
                                                                  const Claims& claimed,
                                                                  const std::vector<char>& apexDescribed)
{
    const std::vector<const JJCommit*>& commits = graph.entries;
    const auto found = std::find_if(graph.traits.begin(), graph.traits.end(),
                                    [](quint8 traits) { return traits & IndexedCommitLog::workingCopy; });
    if (found == graph.traits.end())
        return std::nullopt;
    // Traits and entries share log order, so the offset of the first flagged trait is also the
    // position of its commit.
    const JJCommit* workingCopy = commits[size_t(found - graph.traits.begin())];

    // Marks the direct parents of the first entry described as the apex. Parents the log does not
    // hold have no node and are dropped; with no such entry all marks stay 0.
    std::vector<char> apexParent(static_cast<size_t>(graph.size()), 0);
    const auto apex = std::find(apexDescribed.begin(), apexDescribed.end(), 1);
    if (apex != apexDescribed.end()) {
        for (const QString& parent : commits[size_t(apex - apexDescribed.begin())]->parents) {
            if (const int node = graph.find(parent); node >= 0)
                apexParent[size_t(node)] = 1;
        }
    }

    // Holds bookmark numbers, which ascend with the names, so the names come out sorted and
    // without repeats.
    std::set<int> enabled;
    Marks visited(graph.size());
    NodeQueue queue;
    if (const int start = graph.find(workingCopy->commitID); start >= 0)
        queue.push(start);
    while (!queue.empty()) {
        const int node = queue.pop();
        if (!visited.visit(node))
            continue;
        const int owner = claimed[size_t(node)];
        // Only mutable commits pass the walk on to their parents, which keeps it out of settled
        // history. If the working copy sits on a mutable commit owned by bookmark 2, whose parent
        // is immutable, owned by non-trunk bookmark 0 and a direct apex parent, the result is {0,
        // 2}, and nothing below that parent is visited.
        if (!graph.immutable(node)) {
            if (owner >= 0)
                enabled.insert(owner);
            queue.pushAll(graph.parents[size_t(node)]);
        } else if (owner >= 0 && !bookmarks.isTrunk[size_t(owner)] && apexParent[size_t(node)]) {
            // A bookmark that landed but that the apex still merges in directly stays enabled.
            enabled.insert(owner);
        }
    }
    QStringList names;
    for (const int b : enabled)
        names.append(bookmarks.names[size_t(b)]);
    return WorkingCopy{workingCopy->commitID, workingCopy->changeID, names, workingCopy->conflict};
}

// Gives each attachment the most durable reference that is still unambiguous: trunk, then a
// bookmark, then a change ID, and the bare commit ID as the last resort. A null commit gives no
// apex.
std::optional<Apex> BookmarkGraphBuilder::buildApex(const JJCommit* apexCommit, const Graph& graph,
                                                    const std::optional<QString>& trunkCommitID)
{
    if (!apexCommit)
        return std::nullopt;

    Apex apex;
    apex.changeID = apexCommit->changeID;
    apex.commitID = apexCommit->commitID;
    apex.attachments = CompositionAttachment::project(apexCommit->parents, graph.index, trunkCommitID);

    // A parent follows its bookmark or change only while that name picks out one commit; a
    // divergent bookmark or change would make the apex jump to the wrong side on a rewrite.
    QHash<QString, int> bookmarkCommits;
    QHash<QString, int> changeCommits;
    // Counts over nodes, not log entries: a commit repeated in the log shares one node, and
    // counting it twice would make its bookmarks and change look divergent.
    for (const JJCommit* commit : graph.nodes) {
        for (const JJCommitRef& ref : commit->localBookmarks)
            ++bookmarkCommits[ref.name];
        ++changeCommits[commit->changeID];
    }

    for (const CompositionAttachment& attachment : apex.attachments) {
        if (attachment.role == CompositionAttachment::Role::currentTrunk) {
            apex.parents.append(ApexParent::trunk());
            apex.immutableParentCommitIDs.append(attachment.commitID);
            continue;
        }
        // Takes the first name carried by exactly one commit. A name on two commits counts 2, and
        // one on no loaded commit counts 0, so both are passed over.
        const auto name = std::find_if(attachment.bookmarkNames.begin(), attachment.bookmarkNames.end(),
                                       [&](const QString& n) { return bookmarkCommits.value(n) == 1; });
        if (name != attachment.bookmarkNames.end())
            apex.parents.append(ApexParent::bookmark(*name));
        else if (attachment.immutable.value_or(true) || !attachment.changeID)
            apex.parents.append(ApexParent::commitID(attachment.commitID));
        else if (changeCommits.value(*attachment.changeID) == 1)
            apex.parents.append(ApexParent::changeID(*attachment.changeID));
        else
            apex.parents.append(ApexParent::commitID(attachment.commitID));
    }
    return apex;
}

// Marks, by node, the mutable commits without an owner that can be reached from a commit with
// remote bookmarks. An immutable, apex or claimed commit is left unmarked and ends its branch,
// even when it is a starting point.
std::vector<char> BookmarkGraphBuilder::remoteBookmarkOwnership(const Graph& graph, const Claims& claimed,
                                                                const std::vector<char>& isApex)
{
    NodeQueue queue;
    for (size_t entry = 0; entry < graph.entries.size(); ++entry) {
        if (graph.traits[entry] & IndexedCommitLog::hasRemoteBookmarks)
            queue.push(graph.nodeOfEntry[entry]);
    }
    std::vector<char> result(static_cast<size_t>(graph.size()), 0);
    Marks visited(graph.size());
    while (!queue.empty()) {
        const int node = queue.pop();
        // Merges can queue a node more than once, so repeats are dropped when popped.
        if (!visited.visit(node))
            continue;
        if (graph.immutable(node) || isApex[size_t(node)] || claimed[size_t(node)] >= 0)
            continue;
        result[size_t(node)] = 1;
        queue.pushAll(graph.parents[size_t(node)]);
    }
    return result;
}

// Walks like remoteBookmarkOwnership, but from the given commit IDs, and also stops at composition
// changes. Starts the log does not hold are ignored, and the result is marks by node rather than
// IDs.
std::vector<char> BookmarkGraphBuilder::workspaceStackCommitIDs(const std::set<QString>& starts, const Graph& graph,
                                                                const Claims& claimed,
                                                                const std::set<QString>& compositionChangeIDs,
                                                                const std::vector<char>& isApex)
{
    NodeQueue queue;
    for (const QString& start : starts) {
        if (const int node = graph.find(start); node >= 0)
            queue.push(node);
    }
    std::vector<char> result(static_cast<size_t>(graph.size()), 0);
    Marks visited(graph.size());
    while (!queue.empty()) {
        const int node = queue.pop();
        if (!visited.visit(node))
            continue;
        if (graph.immutable(node) || claimed[size_t(node)] >= 0 || isApex[size_t(node)]
            || compositionChangeIDs.count(graph.commit(node).changeID))
            continue;
        result[size_t(node)] = 1;
        queue.pushAll(graph.parents[size_t(node)]);
    }
    return result;
}

QList<OrphanWIP> BookmarkGraphBuilder::buildOrphanWIPs(const Graph& graph, const Bookmarks& bookmarks,
                                                       const Claims& claimed, const std::vector<char>& remoteOwned,
                                                       const std::set<QString>& mineChangeIDs,
                                                       const std::set<QString>& excludedCompositionChangeIDs,
                                                       const std::vector<char>& workspaceStack,
                                                       const std::optional<QString>& apexChangeID,
                                                       const std::vector<char>& apexDescribed)
{
    QList<OrphanWIP> result;
    std::vector<char> listed(static_cast<size_t>(graph.size()), 0);
    for (size_t entry = 0; entry < graph.entries.size(); ++entry) {
        // The record is requested earlier than its text because the text's address is read from
        // the record. At entry 0 the record of entry 8 is requested; at entry 4 that record is
        // read to request its change ID.
        if (entry + prefetch::recordsAhead < graph.entries.size())
            prefetch::record(*graph.entries[entry + prefetch::recordsAhead]);
        if (entry + prefetch::textsAhead < graph.entries.size())
            prefetch::text(graph.entries[entry + prefetch::textsAhead]->changeID);
        const JJCommit& commit = *graph.entries[entry];
        const int node = graph.nodeOfEntry[entry];
        if (commit.immutable || commit.workingCopy || workspaceStack[size_t(node)] || remoteOwned[size_t(node)]
            || excludedCompositionChangeIDs.count(commit.changeID))
            continue;
        // The apex is the board's own merge, shown as the apex; as unowned work of the user's it
        // would otherwise come back as a one-off lane of its own.
        if ((apexChangeID && commit.changeID == *apexChangeID) || apexDescribed[entry])
            continue;
        // A commit repeated in the log shares its node, so it is listed once.
        if (listed[size_t(node)])
            continue;
        const int owner = claimed[size_t(node)];
        const bool isMine = mineChangeIDs.count(commit.changeID) > 0;
        // Owned commits are dropped unless they are the user's; those stay listed and carry their
        // owner's name.
        if (!isMine && owner >= 0)
            continue;
        OrphanWIP orphan;
        orphan.changeID = commit.changeID;
        orphan.commitID = commit.commitID;
        orphan.description = commit.description;
        if (owner >= 0)
            orphan.ownerBookmark = bookmarks.names[size_t(owner)];
        orphan.isMine = isMine;
        orphan.hasConflict = commit.conflict;
        // Parents outside the log are left out, so this list can be shorter than the commit's own.
        for (const QString& parent : commit.parents) {
            if (const int p = graph.find(parent); p >= 0)
                orphan.parentChangeIDs.append(graph.commit(p).changeID);
        }
        orphan.timestamp = commit.committer.timestamp;
        listed[size_t(node)] = 1;
        result.append(std::move(orphan));
    }
    // Newest committer time first, then change ID. Divergent commits equal in both keep their log
    // order, because the sort is stable.
    std::stable_sort(result.begin(), result.end(), [](const OrphanWIP& a, const OrphanWIP& b) {
        if (a.timestamp != b.timestamp)
            return a.timestamp > b.timestamp;
        return text::textLess(a.changeID, b.changeID);
    });
    return result;
}

} // namespace kelvo
