#pragma once

// The builder's working form of one log, private to BookmarkGraphBuilder's sources. Commits are
// numbered by their position in the index (ascending commit ID), parents become numbers, and
// every walk marks numbers instead of hashing 40-character IDs: a snapshot of a large
// repository runs dozens of walks over thousands of commits, and hashing dominated them.
// Where a step goes through the log itself, it takes each entry's number from `nodeOfEntry`
// and walks the log in its own order, which is also the order its texts were decoded into
// memory.
#include "ZUVer/model/BookmarkGraphBuilder.h"

#include <QHash>

#include <algorithm>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace kelvo {

// The builder's passes over a large log wait on memory far more than they work: every commit, and
// each of its texts, is an allocation of its own, scattered over megabytes by the threads that
// decoded them, so a pass that reads them one after another stalls on nearly every one. A pass
// asks here for what it will read a few commits ahead, and the fetches overlap the work on the
// commits before. Nothing it asks for changes a result; an address of no use costs nothing.
namespace prefetch {

// How far ahead a pass asks for a commit's record, and (once that has arrived) for its texts.
inline constexpr size_t recordsAhead = 8;
inline constexpr size_t textsAhead = 4;

// The one line of a record that holds `member`, for a pass that reads nothing else of it.
inline void member(const void* member)
{
    __builtin_prefetch(member);
}

inline void record(const JJCommit& commit)
{
    const char* bytes = reinterpret_cast<const char*>(&commit);
    for (size_t offset = 0; offset < sizeof(JJCommit); offset += 64)
        __builtin_prefetch(bytes + offset);
}

// A text's header (its reference count) and first characters, which lie just before and at its
// characters; `toShare` for a text about to be copied, whose reference count is then written.
inline void text(const QString& text)
{
    __builtin_prefetch(reinterpret_cast<const char*>(text.constData()) - sizeof(QArrayData));
    __builtin_prefetch(text.constData());
}
inline void textToShare(const QString& text)
{
    __builtin_prefetch(reinterpret_cast<const char*>(text.constData()) - sizeof(QArrayData), 1);
    __builtin_prefetch(text.constData());
}

} // namespace prefetch

struct BookmarkGraphBuilder::Graph {
    // Takes the log over: its index becomes the graph's, and the repeats stay in the graph's own
    // copy of the log.
    explicit Graph(IndexedCommitLog log);

    // The node of a commit ID, or -1 when the log did not load it.
    int find(const QString& commitID) const;
    const JJCommit& commit(int node) const { return *nodes[size_t(node)]; }
    // From a list of its own: the walks ask this of every node they meet, and the commits
    // themselves lie scattered over megabytes.
    bool immutable(int node) const { return immutables[size_t(node)] != 0; }
    int size() const { return int(nodes.size()); }
    // A mark for the node of every commit ID given that the log holds.
    std::vector<char> marksOf(const std::set<QString>& commitIDs) const;
    // Marks for every node reachable from `start` through parents, `start` included; none for -1.
    std::vector<char> ancestors(int start) const;

    // The commit index of the state; moved out when the build is done. Nodes point into it.
    CommitIndex index;
    std::vector<const JJCommit*> nodes;
    std::vector<char> immutables;
    // Each log entry's commit, in log order: the index's commit for the first occurrence of a
    // commit, the log's own entry for a repeat.
    std::vector<const JJCommit*> entries;
    // The node of each log entry, in log order (a repeated commit shares its first one's node).
    std::vector<int> nodeOfEntry;
    // Each log entry's traits (IndexedCommitLog::Trait), in log order: a pass that asks about a
    // few commits of the log finds them here instead of reading every record.
    std::vector<quint8> traits;
    // Each log entry's author instant (IndexedCommitLog::authorInstants), in log order.
    std::vector<qint64> authorInstants;
    // The log's local bookmarks by name (IndexedCommitLog::bookmarkRefs).
    std::vector<IndexedCommitLog::BookmarkRef> bookmarkRefs;
    // Each node's ID prefix (its first eight characters as one number, see the sources), in node
    // order and so ascending. Lookups search this one contiguous list and compare the full ID
    // only where the prefix matches: on logs of ten thousand commits, a search through the IDs'
    // own scattered text (ordered or hashed) cost more than all the walks together.
    std::vector<quint64> prefixes;
    // Each node's parents that the log holds, in parent order. Parents outside the log are
    // never owned, walked or counted, so they are left out here once and for all. One list
    // for all nodes rather than one allocation each.
    class ParentLists {
    public:
        std::span<const int> operator[](size_t node) const
        {
            const auto [begin, end] = ranges_[node];
            return std::span<const int>(all_.data() + begin, size_t(end - begin));
        }

    private:
        friend struct Graph;
        std::vector<int> all_;
        std::vector<std::pair<int, int>> ranges_;
    };
    ParentLists parents;

private:
    IndexedCommitLog ownLog_;
};

// Visited marks for repeated walks over one graph: starting a walk costs nothing.
class BookmarkGraphBuilder::Marks {
public:
    explicit Marks(int size) : stamps_(size_t(size), 0) {}

    void startWalk() { ++generation_; }
    // True the first time a node is met in the current walk.
    bool visit(int node)
    {
        quint32& stamp = stamps_[size_t(node)];
        if (stamp == generation_)
            return false;
        stamp = generation_;
        return true;
    }

private:
    std::vector<quint32> stamps_;
    quint32 generation_ = 1;
};

// A first-in, first-out queue of nodes for the breadth-first walks.
class BookmarkGraphBuilder::NodeQueue {
public:
    void push(int node) { items_.push_back(node); }
    void pushAll(std::span<const int> nodes) { items_.insert(items_.end(), nodes.begin(), nodes.end()); }
    bool empty() const { return head_ == items_.size(); }
    int pop() { return items_[head_++]; }
    void clear()
    {
        items_.clear();
        head_ = 0;
    }

private:
    std::vector<int> items_;
    size_t head_ = 0;
};

} // namespace kelvo
