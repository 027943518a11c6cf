#include "ZUVer/records/IndexedCommitLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace kelvo;

namespace {

JJCommit commit(const QString& id, const QStringList& parents, bool immutable = false)
{
    JJCommit c;
    c.commitID = id;
    c.changeID = "change-" + id;
    c.parents = parents;
    c.immutable = immutable;
    return c;
}

// The order a log must give, worked out directly from its commits: nodes are the distinct IDs
// ascending, each entry's node is its ID's, and a node's parents are those of its ID's first
// entry that the log holds.
IndexedCommitLog::Order expectedOrder(const std::vector<JJCommit>& log)
{
    std::vector<QString> ids;
    for (const JJCommit& c : log)
        ids.push_back(c.commitID);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto nodeOf = [&](const QString& id) {
        const auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return it != ids.end() && *it == id ? int(it - ids.begin()) : -1;
    };
    IndexedCommitLog::Order order;
    order.parentRanges.assign(ids.size(), {0, 0});
    std::vector<bool> seen(ids.size(), false);
    for (const JJCommit& c : log) {
        const int node = nodeOf(c.commitID);
        order.nodeOfEntry.push_back(node);
        if (seen[size_t(node)])
            continue;
        seen[size_t(node)] = true;
        const int begin = int(order.parents.size());
        for (const QString& parent : c.parents) {
            if (nodeOf(parent) >= 0)
                order.parents.push_back(nodeOf(parent));
        }
        order.parentRanges[size_t(node)] = {begin, int(order.parents.size())};
    }
    return order;
}

} // namespace

// A log cut into pieces, as a read indexes it while jj prints, orders and indexes its commits as
// the whole log at once: parents in the same piece, in a later or an earlier one, or outside the
// log; a commit repeated in its own piece and in another; IDs that share their first characters,
// their first four (as thousands of a large repository's IDs do) or their first eight, which only
// their full texts tell apart.
TEST(IndexedCommitLog, APieceByPieceLogOrdersItsCommitsAsTheWholeLog)
{
    const std::vector<JJCommit> log{
        commit("f0", {"e1"}),
        commit("e1", {"d2", "c3"}),
        commit("d2", {"a5"}),
        commit("c3", {"b4"}),
        commit("e1", {"d2", "c3"}),
        commit("b4", {"zz"}, true),
        commit("a5", {"a5x0"}, true),
        commit("f0", {"e1"}),
        commit("a5x0", {}, true),
        commit("a5x1", {"a5x0"}),
        commit("0f", {"outside"}),
        commit("9c9c0123ab", {"9c9c0123aa", "9c9cf0"}),
        commit("9c9c0123", {"9c9c0123aa"}),
        commit("9c9c0123aa", {"9c9c01230"}),
        commit("9c9cf0", {"9c9c0123ab0"}),
        commit("9c9c0123ab", {"9c9c0123aa", "9c9cf0"}),
        commit("9c9c01230", {}, true),
    };
    // What the passes over the log ask of a few of them, noted as each piece is indexed.
    std::vector<JJCommit> marked = log;
    marked[0].workingCopy = true;
    const auto local = [](const QString& name) { return JJCommitRef{name, std::nullopt, {}, std::nullopt}; };
    marked[0].localBookmarks = {local("zeta"), local("alpha")};
    marked[1].localBookmarks = {local("feature")};
    marked[12].localBookmarks = {local("feature")};
    marked[3].conflict = true;
    marked[5].remoteBookmarks = {JJCommitRef{"main", "origin", {"b4"}, std::nullopt}};
    marked[9].description = "wip: Kelvo apex commit\n";
    marked[13].description = "wip: Kelvo composition default";
    marked[14].author.timestamp = "2024-03-01T09:00:00+01:00";
    const std::vector<quint8> traits{IndexedCommitLog::workingCopy | IndexedCommitLog::hasLocalBookmarks,
                                     IndexedCommitLog::hasLocalBookmarks,
                                     0,
                                     IndexedCommitLog::conflicted,
                                     0,
                                     IndexedCommitLog::hasRemoteBookmarks,
                                     0,
                                     0,
                                     0,
                                     IndexedCommitLog::apexDescribed | IndexedCommitLog::markerDescribed,
                                     0,
                                     0,
                                     IndexedCommitLog::hasLocalBookmarks,
                                     IndexedCommitLog::markerDescribed,
                                     IndexedCommitLog::authorInstantKnown,
                                     0,
                                     0};
    // Local bookmarks by name, and under one name in log order.
    const std::vector<std::pair<QString, size_t>> bookmarkRefs{{"alpha", 0}, {"feature", 1}, {"feature", 12},
                                                               {"zeta", 0}};
    std::vector<qint64> instants(log.size(), 0);
    instants[14] = 1709280000000;
    const IndexedCommitLog::Order expected = expectedOrder(log);
    for (const std::vector<size_t>& cuts : std::vector<std::vector<size_t>>{
             {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {3, 7, 12}, {5, 14}, {2, 9, 13, 15}}) {
        IndexedCommitLog indexed;
        size_t start = 0;
        for (size_t end : cuts) {
            indexed.append(IndexedCommitLog::Piece(
                std::vector<JJCommit>(marked.begin() + long(start), marked.begin() + long(end))));
            start = end;
        }
        indexed.append(IndexedCommitLog::Piece(std::vector<JJCommit>(marked.begin() + long(start), marked.end())));
        const std::string name = std::to_string(cuts.size() + 1) + " pieces";

        EXPECT_EQ(std::vector<JJCommit>(indexed.begin(), indexed.end()), marked) << name;
        EXPECT_EQ(indexed.traits(), traits) << name;
        EXPECT_EQ(indexed.authorInstants(), instants) << name;
        std::vector<std::pair<QString, size_t>> refs;
        for (const IndexedCommitLog::BookmarkRef& ref : indexed.bookmarkRefs()) {
            EXPECT_TRUE(ref.name >= &indexed[ref.entry].localBookmarks.front().name
                        && ref.name <= &indexed[ref.entry].localBookmarks.back().name)
                << name;
            refs.emplace_back(*ref.name, ref.entry);
        }
        EXPECT_EQ(refs, bookmarkRefs) << name;
        const IndexedCommitLog::Order order = indexed.order();
        std::vector<QString> nodeIDs;
        std::vector<char> immutables;
        for (const JJCommit* node : order.nodes) {
            nodeIDs.push_back(node->commitID);
            immutables.push_back(node->immutable);
        }
        std::vector<QString> sortedIDs = nodeIDs;
        std::sort(sortedIDs.begin(), sortedIDs.end());
        EXPECT_EQ(nodeIDs, sortedIDs) << name;
        EXPECT_EQ(nodeIDs.size(), 14u) << name;
        EXPECT_EQ(immutables, order.immutables) << name;
        EXPECT_EQ(order.nodeOfEntry, expected.nodeOfEntry) << name;
        EXPECT_EQ(order.parents, expected.parents) << name;
        EXPECT_EQ(order.parentRanges, expected.parentRanges) << name;
        for (size_t n = 0; n < order.nodes.size(); ++n)
            EXPECT_EQ(order.prefixes[n], IndexedCommitLog::idPrefix(nodeIDs[n])) << name;

        EXPECT_EQ(indexed.parentsOutside(), (std::set<QString>{"9c9c0123ab0", "outside", "zz"})) << name;

        // The index holds each commit's first occurrence, and it is the node's record.
        const IndexedCommitLog::Index index = indexed.takeIndex();
        ASSERT_EQ(index.size(), order.nodes.size()) << name;
        size_t n = 0;
        for (const auto& [id, record] : index)
            EXPECT_EQ(&record, order.nodes[n++]) << name;
        // A repeat keeps a record of its own, the first occurrence is the index's.
        EXPECT_EQ(indexed.entries()[0], order.nodes[size_t(order.nodeOfEntry[0])]) << name;
        EXPECT_NE(indexed.entries()[7], order.nodes[size_t(order.nodeOfEntry[7])]) << name;
        EXPECT_EQ(*indexed.entries()[7], marked[7]) << name;
        EXPECT_NE(indexed.entries()[15], order.nodes[size_t(order.nodeOfEntry[15])]) << name;
    }
}

// Where two IDs' prefixes differ, they order the IDs as their texts do: hexadecimal IDs alike in
// their first characters, shorter IDs, and characters beyond a byte (which end a prefix).
TEST(IndexedCommitLog, IDPrefixesOrderIDsAsTheirTexts)
{
    const std::vector<QString> ids{
        "",
        "0",
        "00",
        "0000000000000000",
        "01",
        "9",
        "9c9c",
        "9c9c0",
        "9c9c0123",
        "9c9c01230",
        "9c9c0123aa",
        "9c9c0123ab",
        "9c9c0124",
        "9c9cf0",
        "a",
        "f",
        "ffffffff",
        "ffffffffff",
        "z",
        QString::fromUtf16(u"a\u00e9"),
        QString::fromUtf16(u"a\u00fe\u00fe"),
        QString::fromUtf16(u"a\u00ff"),
        QString::fromUtf16(u"a\u00ff0"),
        QString::fromUtf16(u"a\u0100"),
        QString::fromUtf16(u"a\u0100b"),
        QString::fromUtf16(u"a\u4e00"),
        QString::fromUtf16(u"\u00ff"),
        QString::fromUtf16(u"\u4e00a"),
        QString::fromUtf16(u"\U0001F600"),
    };
    for (const QString& a : ids) {
        for (const QString& b : ids) {
            const quint64 pa = IndexedCommitLog::idPrefix(a);
            const quint64 pb = IndexedCommitLog::idPrefix(b);
            if (pa < pb) {
                EXPECT_LT(a, b) << a.toStdString() << " " << b.toStdString();
            } else if (pa > pb) {
                EXPECT_GT(a, b) << a.toStdString() << " " << b.toStdString();
            }
        }
    }
    // IDs alike in their first four characters and differing in the next four have prefixes of their own.
    EXPECT_LT(IndexedCommitLog::idPrefix("9c9c0123"), IndexedCommitLog::idPrefix("9c9c0124"));
    EXPECT_LT(IndexedCommitLog::idPrefix("9c9c0123ab"), IndexedCommitLog::idPrefix("9c9cf0"));
}
