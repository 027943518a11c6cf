#include "ZUVer/records/IndexedCommitLog.h"

#include "ZUVer/base/CommitMarkers.h"

#include <algorithm>
#include <iterator>

namespace kelvo {

quint64 IndexedCommitLog::idPrefix(const QString& id)
{
    // A byte per character: a hexadecimal ID's first eight digits tell apart all but a few of
    // fifty thousand IDs, where four UTF-16 units left most of them sharing a prefix with
    // another. A character from U+00FF on counts as 0xff and ends the prefix, so that IDs alike
    // up to such a character have equal prefixes and their texts decide.
    quint64 prefix = 0;
    const qsizetype length = std::min<qsizetype>(id.size(), 8);
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = id[i].unicode();
        if (c >= 0xff) {
            prefix |= quint64(0xff) << (56 - 8 * i);
            break;
        }
        prefix |= quint64(c) << (56 - 8 * i);
    }
    return prefix;
}

namespace {

// A commit's traits, and its author instant (0 without one).
std::pair<quint8, qint64> traitsOf(const JJCommit& commit)
{
    quint8 traits = 0;
    if (commit.conflict)
        traits |= IndexedCommitLog::conflicted;
    if (commit.workingCopy)
        traits |= IndexedCommitLog::workingCopy;
    if (!commit.localBookmarks.isEmpty())
        traits |= IndexedCommitLog::hasLocalBookmarks;
    if (!commit.remoteBookmarks.isEmpty())
        traits |= IndexedCommitLog::hasRemoteBookmarks;
    if (CommitMarkers::isApexDescription(commit.description))
        traits |= IndexedCommitLog::apexDescribed;
    if (CommitMarkers::holdsMarker(commit.description))
        traits |= IndexedCommitLog::markerDescribed;
    const std::optional<qint64> instant = commit.author.instant();
    if (instant)
        traits |= IndexedCommitLog::authorInstantKnown;
    return {traits, instant.value_or(0)};
}

// The place of `id` in `sorted` (ascending by prefix, then ID), or -1.
template <typename Node> int rankIn(const std::vector<Node>& sorted, const QString& id)
{
    const quint64 prefix = IndexedCommitLog::idPrefix(id);
    auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix,
                               [](const Node& node, quint64 p) { return node.prefix < p; });
    for (; it != sorted.end() && it->prefix == prefix; ++it) {
        if (it->commit->commitID == id)
            return int(it - sorted.begin());
    }
    return -1;
}

// Merges the newest run into the one before it; of equal IDs the older run's come first.
template <typename Sorted> void mergeNewestRuns(std::vector<std::vector<Sorted>>& runs)
{
    std::vector<Sorted>& older = runs[runs.size() - 2];
    const std::vector<Sorted>& newer = runs.back();
    std::vector<Sorted> merged;
    merged.reserve(older.size() + newer.size());
    std::merge(older.begin(), older.end(), newer.begin(), newer.end(), std::back_inserter(merged),
               [](const Sorted& a, const Sorted& b) {
                   if (a.prefix != b.prefix)
                       return a.prefix < b.prefix;
                   return a.commit->commitID < b.commit->commitID;
               });
    older = std::move(merged);
    runs.pop_back();
}

} // namespace

IndexedCommitLog::Piece::Piece(std::vector<JJCommit> commits)
{
    // In ID order every insertion goes at the end of the map; of a repeated ID the first
    // occurrence comes first and is the one indexed.
    struct Sorted {
        quint64 prefix;
        size_t entry;
    };
    std::vector<Sorted> order;
    order.reserve(commits.size());
    traits_.reserve(commits.size());
    authorInstants_.reserve(commits.size());
    size_t repeats = 0;
    for (size_t entry = 0; entry < commits.size(); ++entry) {
        order.push_back(Sorted{idPrefix(commits[entry].commitID), entry});
        const auto [traits, instant] = traitsOf(commits[entry]);
        traits_.push_back(traits);
        authorInstants_.push_back(instant);
    }
    std::sort(order.begin(), order.end(), [&](const Sorted& a, const Sorted& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const QString& idA = commits[a.entry].commitID;
        const QString& idB = commits[b.entry].commitID;
        if (idA != idB)
            return idA < idB;
        return a.entry < b.entry;
    });
    for (size_t k = 1; k < order.size(); ++k) {
        if (order[k].prefix == order[k - 1].prefix
            && commits[order[k].entry].commitID == commits[order[k - 1].entry].commitID)
            ++repeats;
    }
    // Reserved, so that the repeats stay where the entries point.
    repeats_.reserve(repeats);
    entries_.assign(commits.size(), nullptr);
    shape_.rankOfEntry.assign(commits.size(), -1);
    shape_.sorted.reserve(commits.size() - repeats);
    for (const Sorted& sorted : order) {
        JJCommit& commit = commits[sorted.entry];
        if (!shape_.sorted.empty() && shape_.sorted.back().prefix == sorted.prefix
            && shape_.sorted.back().commit->commitID == commit.commitID) {
            repeats_.push_back(std::move(commit));
            entries_[sorted.entry] = &repeats_.back();
            shape_.rankOfEntry[sorted.entry] = int(shape_.sorted.size()) - 1;
            continue;
        }
        const Index::iterator indexed = index_.emplace_hint(index_.end(), commit.commitID, std::move(commit));
        entries_[sorted.entry] = &indexed->second;
        shape_.rankOfEntry[sorted.entry] = int(shape_.sorted.size());
        shape_.sorted.push_back(Node{sorted.prefix, &indexed->second, indexed->second.immutable});
    }
    for (size_t entry = 0; entry < entries_.size(); ++entry) {
        if (!(traits_[entry] & hasLocalBookmarks))
            continue;
        for (const JJCommitRef& ref : entries_[entry]->localBookmarks)
            bookmarkRefs_.push_back(BookmarkRef{&ref.name, entry});
    }
    std::stable_sort(bookmarkRefs_.begin(), bookmarkRefs_.end(),
                     [](const BookmarkRef& a, const BookmarkRef& b) { return *a.name < *b.name; });
    // jj prints a log children first, so a commit's parent is often the very next entry; a
    // parent in another piece is found once the pieces are merged.
    shape_.parentStart.reserve(entries_.size() + 1);
    shape_.parents.reserve(entries_.size() + entries_.size() / 4);
    for (size_t entry = 0; entry < entries_.size(); ++entry) {
        shape_.parentStart.push_back(int(shape_.parents.size()));
        for (const QString& parent : entries_[entry]->parents) {
            // The piece's own number is set once it joins a log.
            if (entry + 1 < entries_.size() && entries_[entry + 1]->commitID == parent)
                shape_.parents.push_back(Ref{-1, shape_.rankOfEntry[entry + 1]});
            else
                shape_.parents.push_back(Ref{-1, rankIn(shape_.sorted, parent)});
        }
    }
    shape_.parentStart.push_back(int(shape_.parents.size()));
}

IndexedCommitLog::IndexedCommitLog(std::vector<JJCommit> commits)
{
    append(Piece(std::move(commits)));
}

IndexedCommitLog::IndexedCommitLog(const IndexedCommitLog& other)
{
    *this = other;
}

IndexedCommitLog& IndexedCommitLog::operator=(const IndexedCommitLog& other)
{
    if (this == &other)
        return *this;
    std::vector<JJCommit> commits;
    commits.reserve(other.size());
    for (const JJCommit* commit : other.entries_)
        commits.push_back(*commit);
    *this = IndexedCommitLog(std::move(commits));
    return *this;
}

void IndexedCommitLog::append(Piece piece)
{
    const int number = int(shapes_.size());
    Piece::Shape& shape = piece.shape_;
    shape.firstEntry = entries_.size();
    // Parents that earlier pieces still look for, found in this one: jj prints children first, so
    // that is where a parent outside its child's piece usually is.
    std::erase_if(pending_, [&](const Pending& pending) {
        const int rank = rankIn(shape.sorted, *pending.id);
        if (rank < 0)
            return false;
        shapes_[size_t(pending.piece)].parents[pending.at] = Piece::Ref{number, rank};
        return true;
    });
    // This piece's parents outside it: in an earlier piece (the oldest run that has the ID holds
    // its first piece's), or still to come.
    for (size_t e = 0; e < shape.rankOfEntry.size(); ++e) {
        for (int k = shape.parentStart[e]; k < shape.parentStart[e + 1]; ++k) {
            Piece::Ref& ref = shape.parents[size_t(k)];
            if (ref.rank >= 0) {
                ref.piece = number;
                continue;
            }
            const QString& id = piece.entries_[e]->parents[k - shape.parentStart[e]];
            bool found = false;
            for (const std::vector<Sorted>& run : sortedRuns_) {
                const int at = rankIn(run, id);
                if (at >= 0) {
                    ref = Piece::Ref{run[size_t(at)].piece, run[size_t(at)].rank};
                    found = true;
                    break;
                }
            }
            if (!found)
                pending_.push_back(Pending{number, size_t(k), &id});
        }
    }
    // The piece's sorted list joins as the newest run; equal IDs keep the earlier piece's first.
    std::vector<Sorted> added;
    added.reserve(shape.sorted.size());
    for (size_t rank = 0; rank < shape.sorted.size(); ++rank) {
        const Piece::Node& node = shape.sorted[rank];
        added.push_back(Sorted{node.prefix, node.commit, number, int(rank)});
    }
    sortedRuns_.push_back(std::move(added));
    while (sortedRuns_.size() >= 2 && sortedRuns_[sortedRuns_.size() - 2].size() <= sortedRuns_.back().size())
        mergeNewestRuns(sortedRuns_);

    // Under one name the earlier piece's come first, as in the log.
    if (!piece.bookmarkRefs_.empty()) {
        for (BookmarkRef& ref : piece.bookmarkRefs_)
            ref.entry += entries_.size();
        std::vector<BookmarkRef> refs;
        refs.reserve(bookmarkRefs_.size() + piece.bookmarkRefs_.size());
        std::merge(bookmarkRefs_.begin(), bookmarkRefs_.end(), piece.bookmarkRefs_.begin(), piece.bookmarkRefs_.end(),
                   std::back_inserter(refs),
                   [](const BookmarkRef& a, const BookmarkRef& b) { return *a.name < *b.name; });
        bookmarkRefs_ = std::move(refs);
        piece.bookmarkRefs_.clear();
    }
    entries_.insert(entries_.end(), piece.entries_.begin(), piece.entries_.end());
    piece.entries_.clear();
    traits_.insert(traits_.end(), piece.traits_.begin(), piece.traits_.end());
    piece.traits_.clear();
    authorInstants_.insert(authorInstants_.end(), piece.authorInstants_.begin(), piece.authorInstants_.end());
    piece.authorInstants_.clear();
    shapes_.push_back(std::move(shape));
    if (index_.empty()) {
        index_ = std::move(piece.index_);
    } else {
        // Node by node: the records stay where the entries point. What the index already holds
        // (a commit repeated across pieces) stays in the piece.
        index_.merge(piece.index_);
    }
    if (!piece.index_.empty() || !piece.repeats_.empty())
        heldPieces_.push_back(std::move(piece));
}

void IndexedCommitLog::push_back(JJCommit commit)
{
    std::vector<JJCommit> one;
    one.push_back(std::move(commit));
    append(Piece(std::move(one)));
}

IndexedCommitLog::Order IndexedCommitLog::order() const
{
    Order order;
    const size_t total = entries_.size();
    order.nodes.reserve(index_.size());
    order.prefixes.reserve(index_.size());
    order.immutables.reserve(index_.size());
    // The merged list numbered; a commit in several pieces is the node of its first piece's,
    // which is the one the index kept.
    std::vector<std::vector<int>> nodeOfRank(shapes_.size());
    for (size_t p = 0; p < shapes_.size(); ++p)
        nodeOfRank[p].resize(shapes_[p].sorted.size());
    for (const Sorted& sorted : this->sorted()) {
        if (!order.nodes.empty() && order.prefixes.back() == sorted.prefix
            && order.nodes.back()->commitID == sorted.commit->commitID) {
            nodeOfRank[size_t(sorted.piece)][size_t(sorted.rank)] = int(order.nodes.size()) - 1;
            continue;
        }
        nodeOfRank[size_t(sorted.piece)][size_t(sorted.rank)] = int(order.nodes.size());
        order.nodes.push_back(sorted.commit);
        order.prefixes.push_back(sorted.prefix);
        order.immutables.push_back(shapes_[size_t(sorted.piece)].sorted[size_t(sorted.rank)].immutable);
    }

    order.nodeOfEntry.assign(total, -1);
    order.parentRanges.assign(order.nodes.size(), {0, 0});
    order.parents.reserve(total + total / 4);
    for (size_t p = 0; p < shapes_.size(); ++p) {
        const Piece::Shape& shape = shapes_[p];
        const size_t count = shape.rankOfEntry.size();
        for (size_t e = 0; e < count; ++e)
            order.nodeOfEntry[shape.firstEntry + e] = nodeOfRank[p][size_t(shape.rankOfEntry[e])];
        for (size_t e = 0; e < count; ++e) {
            const size_t entry = shape.firstEntry + e;
            const int node = order.nodeOfEntry[entry];
            // A repeat's parents are its first occurrence's.
            if (order.nodes[size_t(node)] != entries_[entry])
                continue;
            const int begin = int(order.parents.size());
            for (int k = shape.parentStart[e]; k < shape.parentStart[e + 1]; ++k) {
                const Piece::Ref ref = shape.parents[size_t(k)];
                // A parent no piece holds is outside the log.
                if (ref.rank >= 0)
                    order.parents.push_back(nodeOfRank[size_t(ref.piece)][size_t(ref.rank)]);
            }
            order.parentRanges[size_t(node)] = {begin, int(order.parents.size())};
        }
    }
    return order;
}

const std::vector<IndexedCommitLog::Sorted>& IndexedCommitLog::sorted() const
{
    if (sortedRuns_.empty())
        sortedRuns_.emplace_back();
    while (sortedRuns_.size() > 1)
        mergeNewestRuns(sortedRuns_);
    return sortedRuns_.front();
}

std::set<QString> IndexedCommitLog::parentsOutside() const
{
    // What no piece has answered yet is outside the log.
    std::set<QString> outside;
    for (const Pending& pending : pending_)
        outside.insert(*pending.id);
    return outside;
}

std::vector<JJCommit> IndexedCommitLog::takeCommits()
{
    std::vector<JJCommit> commits;
    commits.reserve(entries_.size());
    for (const JJCommit* commit : entries_)
        commits.push_back(std::move(*const_cast<JJCommit*>(commit)));
    *this = IndexedCommitLog();
    return commits;
}

bool IndexedCommitLog::operator==(const IndexedCommitLog& other) const
{
    return std::equal(begin(), end(), other.begin(), other.end());
}

} // namespace kelvo
