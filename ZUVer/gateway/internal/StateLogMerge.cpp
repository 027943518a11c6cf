#include "ZUVer/gateway/internal/StateLogMerge.h"

#include <QHash>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

namespace {

constexpr std::string_view idField = R"({"commit_id":")";

} // namespace

StateLogMerge::StateLogMerge(size_t flagCount, char recordEnd, QFuture<std::shared_ptr<const CommitsByID>> earlier,
                             std::function<void(QByteArray)> merged, OrderOf orderOf, qsizetype mostAsked)
    : flagCount_(flagCount), recordEnd_(recordEnd), earlierFuture_(std::move(earlier)), merged_(std::move(merged)),
      orderOf_(std::move(orderOf)), mostAsked_(std::max<qsizetype>(mostAsked, 4))
{
}

void StateLogMerge::takeFirst(QByteArray piece)
{
    take(first_, std::move(piece));
}

void StateLogMerge::takeSecond(QByteArray piece)
{
    take(second_, std::move(piece));
}

void StateLogMerge::take(Side& side, QByteArray piece)
{
    const std::lock_guard lock(mutex_);
    if (failed_)
        return;
    // What was handed on is dropped only once it is most of the buffer.
    const qsizetype kept = side.records.empty() ? side.parsed : side.records.front().begin;
    if (kept > 0 && kept * 2 >= side.bytes.size()) {
        side.bytes.remove(0, kept);
        side.parsed -= kept;
        for (Record& r : side.records) {
            r.begin -= kept;
            r.end -= kept;
        }
    }
    if (side.bytes.isEmpty())
        side.bytes = std::move(piece);
    else
        side.bytes += piece;
    parse(side);
    if (!held_)
        release(false);
}

void StateLogMerge::parse(Side& side)
{
    if (!earlier_ && !failed_) {
        try {
            if (earlierFuture_.isValid())
                earlier_ = earlierFuture_.result();
        } catch (...) {
        }
        if (!earlier_)
            failed_ = true;
    }
    while (!failed_) {
        const qsizetype end = side.bytes.indexOf(recordEnd_, side.parsed);
        if (end < 0)
            return;
        const QByteArrayView record(side.bytes.constData() + side.parsed, end - side.parsed);
        const qsizetype idStart = qsizetype(flagCount_ + idField.size());
        const qsizetype idEnd = record.size() < idStart ? -1 : record.indexOf('"', idStart);
        if (idEnd < 0
            || record.sliced(qsizetype(flagCount_), qsizetype(idField.size())) != QByteArrayView(idField.data(), qsizetype(idField.size()))) {
            failed_ = true;
            return;
        }
        const QString id = QString::fromLatin1(record.sliced(idStart, idEnd - idStart));
        side.records.push_back(Record{side.parsed, end + 1, earlier_->rank(id)});
        side.parsed = end + 1;
    }
}

void StateLogMerge::handOn(Side& side, QByteArray& out)
{
    const Record r = side.records.front();
    side.records.pop_front();
    out.append(side.bytes.constData() + r.begin, r.end - r.begin);
    if (r.rank >= 0) {
        lastRank_ = r.rank;
        knownHandedOn_ = true;
    }
}

void StateLogMerge::release(bool ended)
{
    QByteArray out;
    while (!failed_ && !held_) {
        // The first part's commits the earlier read did not log, above all of its known ones, were
        // made since when its first known commit stands above the second part's first commit too.
        if (!knownHandedOn_ && !first_.records.empty() && first_.records.front().rank < 0) {
            const auto firstKnown = std::find_if(first_.records.begin(), first_.records.end(),
                                                 [](const Record& r) { return r.rank >= 0; });
            if ((firstKnown == first_.records.end() || second_.records.empty()) && !ended)
                break;
            if (!second_.records.empty()
                && (firstKnown == first_.records.end() || second_.records.front().rank < 0
                    || second_.records.front().rank < firstKnown->rank)) {
                held_ = true;
                break;
            }
            while (!first_.records.empty() && first_.records.front().rank < 0)
                handOn(first_, out);
            continue;
        }
        // Any other commit the earlier read did not log: its place among the other part's
        // commits is jj's to tell.
        if ((!first_.records.empty() && first_.records.front().rank < 0)
            || (!second_.records.empty() && second_.records.front().rank < 0)) {
            held_ = true;
            break;
        }
        const bool firstHas = !first_.records.empty();
        const bool secondHas = !second_.records.empty();
        if (!firstHas && !secondHas)
            break;
        Side* next = nullptr;
        if (firstHas && secondHas)
            next = first_.records.front().rank < second_.records.front().rank ? &first_ : &second_;
        else if (ended)
            next = firstHas ? &first_ : &second_;
        else
            break;
        // Both parts in the earlier read's order, no commit twice.
        if (next->records.front().rank <= lastRank_) {
            failed_ = true;
            break;
        }
        handOn(*next, out);
    }
    if (!out.isEmpty())
        merged_(std::move(out));
}

QString StateLogMerge::commitID(const Side& side, const Record& record) const
{
    const qsizetype idStart = record.begin + qsizetype(flagCount_ + idField.size());
    const qsizetype idEnd = side.bytes.indexOf('"', idStart);
    return QString::fromLatin1(side.bytes.constData() + idStart, idEnd - idStart);
}

bool StateLogMerge::place()
{
    if (!orderOf_)
        return false;
    // One entry per record held: its part and its place in that part.
    struct Held {
        const Side* side;
        size_t index;
        qsizetype rank;
    };
    std::vector<Held> known;
    std::vector<Held> unknown;
    for (const Side* side : {&first_, &second_}) {
        qsizetype lastRank = lastRank_;
        for (size_t i = 0; i < side->records.size(); ++i) {
            const qsizetype rank = side->records[i].rank;
            if (rank < 0) {
                unknown.push_back({side, i, rank});
                continue;
            }
            if (rank <= lastRank)
                return false;
            lastRank = rank;
            known.push_back({side, i, rank});
        }
    }
    if (qsizetype(unknown.size()) * 2 > mostAsked_)
        return false;
    std::sort(known.begin(), known.end(), [](const Held& a, const Held& b) { return a.rank < b.rank; });
    if (std::adjacent_find(known.begin(), known.end(), [](const Held& a, const Held& b) { return a.rank == b.rank; })
        != known.end())
        return false;
    const auto idOf = [this](const Held& h) { return commitID(*h.side, h.side->records[h.index]); };
    QHash<QString, size_t> unknownAt;
    for (size_t i = 0; i < unknown.size(); ++i)
        unknownAt.insert(idOf(unknown[i]), i);
    if (unknownAt.size() != qsizetype(unknown.size()))
        return false;
    // A held known commit's place among the held known ones, by its earlier rank; -1 for any other.
    const auto knownIndex = [&](const QString& id) -> qsizetype {
        const qsizetype rank = earlier_->rank(id);
        const auto at = std::lower_bound(known.begin(), known.end(), rank,
                                         [](const Held& h, qsizetype r) { return h.rank < r; });
        return rank >= 0 && at != known.end() && at->rank == rank ? qsizetype(at - known.begin()) : -1;
    };

    // jj's order of the unknown commits and of `asked` known ones; for each unknown commit, the
    // known one it stands just below (-1 above all) and just above (known.size() below all), and
    // its place in jj's answer. Nothing when the answer names other commits or the known ones in
    // another order than their ranks.
    struct Between {
        qsizetype below = -1;
        qsizetype above = 0;
        qsizetype order = 0;
    };
    const auto ask = [&](const std::vector<qsizetype>& asked) -> std::optional<std::vector<Between>> {
        QStringList ids;
        for (const Held& h : unknown)
            ids << idOf(h);
        for (const qsizetype k : asked)
            ids << idOf(known[size_t(k)]);
        const std::optional<QStringList> answer = orderOf_(ids);
        if (!answer || answer->size() != ids.size())
            return std::nullopt;
        std::vector<Between> between(unknown.size(), Between{-1, qsizetype(known.size()), -1});
        std::vector<size_t> waiting;
        qsizetype lastKnown = -1;
        qsizetype seen = 0;
        for (const QString& id : *answer) {
            if (const auto u = unknownAt.constFind(id); u != unknownAt.cend()) {
                Between& b = between[*u];
                if (b.order >= 0)
                    return std::nullopt;
                b = {lastKnown, qsizetype(known.size()), seen++};
                waiting.push_back(*u);
                continue;
            }
            const qsizetype k = knownIndex(id);
            if (k < 0 || k <= lastKnown)
                return std::nullopt;
            lastKnown = k;
            for (const size_t u : waiting)
                between[u].above = lastKnown;
            waiting.clear();
        }
        return between;
    };
    // First among every so many known commits, then among those between the two that hold each
    // unknown one.
    const qsizetype landmarks = mostAsked_ - qsizetype(unknown.size());
    const qsizetype stride = std::max<qsizetype>(1, (qsizetype(known.size()) + landmarks - 1) / landmarks);
    std::vector<qsizetype> asked;
    for (qsizetype k = 0; k < qsizetype(known.size()); k += stride)
        asked.push_back(k);
    if (!known.empty() && asked.back() != qsizetype(known.size()) - 1)
        asked.push_back(qsizetype(known.size()) - 1);
    std::optional<std::vector<Between>> between = ask(asked);
    if (!between)
        return false;
    if (stride > 1) {
        std::vector<bool> wanted(known.size(), false);
        for (const Between& b : *between) {
            for (qsizetype k = b.below + 1; k < b.above; ++k)
                wanted[size_t(k)] = true;
            if (b.below >= 0)
                wanted[size_t(b.below)] = true;
            if (b.above < qsizetype(known.size()))
                wanted[size_t(b.above)] = true;
        }
        asked.clear();
        for (size_t k = 0; k < known.size(); ++k) {
            if (wanted[k])
                asked.push_back(qsizetype(k));
        }
        if (qsizetype(asked.size() + unknown.size()) > mostAsked_)
            return false;
        between = ask(asked);
        if (!between)
            return false;
    }

    // The held records in jj's order: each unknown one just before the known one it stands above.
    // The answer named each asked commit once, so the unknown ones' places in it are 0 to n-1.
    std::vector<size_t> unknownOrder(unknown.size());
    for (size_t i = 0; i < unknown.size(); ++i)
        unknownOrder[size_t((*between)[i].order)] = i;
    std::vector<const Held*> order;
    order.reserve(known.size() + unknown.size());
    size_t nextUnknown = 0;
    for (size_t k = 0; k <= known.size(); ++k) {
        while (nextUnknown < unknownOrder.size() && (*between)[unknownOrder[nextUnknown]].above <= qsizetype(k))
            order.push_back(&unknown[unknownOrder[nextUnknown++]]);
        if (k < known.size())
            order.push_back(&known[k]);
    }
    // Each part's own order must stand in it.
    size_t nextInPart[2] = {0, 0};
    for (const Held* h : order) {
        size_t& next = nextInPart[h->side == &first_ ? 0 : 1];
        if (h->index != next)
            return false;
        ++next;
    }
    QByteArray out;
    for (const Held* h : order) {
        const Record& r = h->side->records[h->index];
        out.append(h->side->bytes.constData() + r.begin, r.end - r.begin);
    }
    first_.records.clear();
    second_.records.clear();
    if (!out.isEmpty())
        merged_(std::move(out));
    return true;
}

bool StateLogMerge::failed()
{
    const std::lock_guard lock(mutex_);
    return failed_;
}

bool StateLogMerge::finish()
{
    const std::lock_guard lock(mutex_);
    if (!failed_ && !held_)
        release(true);
    // Nothing may be placed before every byte is read.
    if (!failed_ && held_
        && (first_.parsed != first_.bytes.size() || second_.parsed != second_.bytes.size() || !place()))
        failed_ = true;
    return !failed_ && first_.records.empty() && second_.records.empty() && first_.parsed == first_.bytes.size()
           && second_.parsed == second_.bytes.size();
}

} // namespace kelvo
