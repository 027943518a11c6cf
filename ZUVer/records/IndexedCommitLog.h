#pragma once
// A commit log in jj's order whose commits already lie in the index by commit ID that a
// repository state keeps. A large log is decoded in pieces while jj still prints it; each piece
// is sorted and indexed, and its parents found, by the job that decoded it, and joins the log's
// index as it arrives. When jj ends, what is left is to merge the pieces' sorted lists, which
// lie together in memory, instead of sorting and indexing ten thousand scattered records.
#include "ZUVer/records/JJRecords.h"

#include <QString>

#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kelvo {

class IndexedCommitLog {
public:
    // Commit ID to the first commit of the log with that ID (the same map as CommitIndex).
    using Index = std::map<QString, JJCommit>;

    // The first eight characters of an ID as one number, a byte each, a shorter ID padded with
    // zeros (see the sources for characters beyond a byte). Where two prefixes differ they order
    // the IDs exactly as QString does; only equal prefixes need the full texts compared, which
    // on hexadecimal IDs is rare.
    static quint64 idPrefix(const QString& id);

    // What passes over a whole log ask of each commit, one byte per entry: gathered by the job
    // that decoded it, so that a pass after jj has ended reads one list instead of every record.
    enum Trait : quint8 {
        conflicted = 1,
        workingCopy = 2,
        hasLocalBookmarks = 4,
        hasRemoteBookmarks = 8,
        // CommitMarkers::isApexDescription.
        apexDescribed = 16,
        // CommitMarkers::holdsMarker.
        markerDescribed = 32,
        // The author's timestamp reads as an instant (JJSignature::instant).
        authorInstantKnown = 64,
    };

    // A local bookmark of an entry: the name as the entry's record holds it.
    struct BookmarkRef {
        const QString* name = nullptr;
        size_t entry = 0;
    };

    // One piece of a log, indexed on its own: what a decoding job hands on.
    class Piece {
    public:
        Piece() = default;
        // Takes the piece's commits, in log order.
        explicit Piece(std::vector<JJCommit> commits);
        size_t size() const { return entries_.size(); }
        const JJCommit& operator[](size_t i) const { return *entries_[i]; }

    private:
        friend class IndexedCommitLog;
        struct Node {
            quint64 prefix = 0;
            const JJCommit* commit = nullptr;
            bool immutable = false;
        };
        // A parent found in the log: the piece and the place in that piece's `sorted`.
        struct Ref {
            int piece = -1;
            int rank = -1;
        };
        struct Shape {
            // The piece's first occurrences in ID order.
            std::vector<Node> sorted;
            // Each entry's place in `sorted` (a repeat's is its first occurrence's).
            std::vector<int> rankOfEntry;
            // Each entry's parents, those of entry e at parents[parentStart[e], parentStart[e + 1]);
            // a parent not found yet has rank -1 (and is outside the log if it stays so).
            std::vector<int> parentStart;
            std::vector<Ref> parents;
            size_t firstEntry = 0;
        };
        Index index_;
        // Commits whose ID an earlier one of the piece has, in log order.
        std::vector<JJCommit> repeats_;
        std::vector<const JJCommit*> entries_;
        std::vector<quint8> traits_;
        std::vector<qint64> authorInstants_;
        std::vector<BookmarkRef> bookmarkRefs_;
        Shape shape_;
    };

    IndexedCommitLog() = default;
    // The commits indexed as one piece.
    IndexedCommitLog(std::vector<JJCommit> commits);
    // A copy indexes the commits anew: the entries point into the log's own records.
    IndexedCommitLog(const IndexedCommitLog& other);
    IndexedCommitLog& operator=(const IndexedCommitLog& other);
    IndexedCommitLog(IndexedCommitLog&&) noexcept = default;
    IndexedCommitLog& operator=(IndexedCommitLog&&) noexcept = default;

    // Puts `piece` after the commits there: its nodes move into the index as they are (no record
    // is copied or moved), those whose ID the log already has stay with the log as repeats.
    void append(Piece piece);
    void push_back(JJCommit commit);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const JJCommit& operator[](size_t i) const { return *entries_[i]; }

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = JJCommit;
        using difference_type = std::ptrdiff_t;
        using pointer = const JJCommit*;
        using reference = const JJCommit&;

        const_iterator() = default;
        explicit const_iterator(std::vector<const JJCommit*>::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return *at_; }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(at_++); }
        difference_type operator-(const const_iterator& other) const { return at_ - other.at_; }
        bool operator==(const const_iterator&) const = default;

    private:
        std::vector<const JJCommit*>::const_iterator at_;
    };
    const_iterator begin() const { return const_iterator(entries_.cbegin()); }
    const_iterator end() const { return const_iterator(entries_.cend()); }

    // Each commit in log order: the index's record for the first of an ID, a repeat's own record
    // otherwise. The records stay where they are for as long as the log (or what took its index
    // and holds the log) lives.
    const std::vector<const JJCommit*>& entries() const { return entries_; }
    // Each entry's traits (Trait), in log order.
    const std::vector<quint8>& traits() const { return traits_; }
    // Every local bookmark of every entry, ordered by name and, under one name, in log order:
    // each piece sorts its own and the log merges them as the pieces join it.
    const std::vector<BookmarkRef>& bookmarkRefs() const { return bookmarkRefs_; }

    // Each entry's author instant in milliseconds (JJSignature::instant), in log order: 0 where
    // its traits say it has none.
    const std::vector<qint64>& authorInstants() const { return authorInstants_; }

    // The index's commits numbered in ID order (node n is the n-th commit of the index), and what
    // a walk over them needs, as lists.
    struct Order {
        std::vector<const JJCommit*> nodes;
        std::vector<quint64> prefixes;
        std::vector<char> immutables;
        // The node of each entry (a repeated commit's is its first occurrence's).
        std::vector<int> nodeOfEntry;
        // Each node's parents that the log holds, in parent order: parents[parentRanges[n]].
        std::vector<int> parents;
        std::vector<std::pair<int, int>> parentRanges;
    };
    Order order() const;

    // The parents of the log's commits that none of its commits is, in ID order.
    std::set<QString> parentsOutside() const;

    // The index, for the one taker that keeps this log alive beside it (the records of the
    // entries are its nodes); the log is left with its repeats and entries.
    Index takeIndex() { return std::move(index_); }

    // The commits in log order, moved out; the log is left empty.
    std::vector<JJCommit> takeCommits();

    bool operator==(const IndexedCommitLog& other) const;

private:
    Index index_;
    // Pieces that kept commits whose IDs the index already had: a deque and maps keep their
    // records where they are as they grow.
    std::deque<Piece> heldPieces_;
    std::vector<Piece::Shape> shapes_;
    std::vector<const JJCommit*> entries_;
    std::vector<quint8> traits_;
    std::vector<qint64> authorInstants_;
    std::vector<BookmarkRef> bookmarkRefs_;
    // Every piece's first occurrences in ID order (of an ID in several pieces, the first piece's
    // comes first), kept as a few sorted runs, oldest first: a piece's list joins as a run of its
    // own, and the newest runs are merged while one is no longer than the run after it, so that
    // each entry is copied a few times over the whole log instead of once per piece.
    struct Sorted {
        quint64 prefix = 0;
        const JJCommit* commit = nullptr;
        int piece = 0;
        int rank = 0;
    };
    mutable std::vector<std::vector<Sorted>> sortedRuns_;
    // The runs merged into one.
    const std::vector<Sorted>& sorted() const;
    // Parents not found in the pieces so far: the piece, the place in its parent list, the ID.
    struct Pending {
        int piece = 0;
        size_t at = 0;
        const QString* id = nullptr;
    };
    std::vector<Pending> pending_;
};

} // namespace kelvo
