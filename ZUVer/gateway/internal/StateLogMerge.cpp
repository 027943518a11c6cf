#include "ZUVer/gateway/internal/StateLogMerge.h"

#include <string_view>
#include <utility>

namespace kelvo {

namespace {

constexpr std::string_view idField = R"({"commit_id":")";

} // namespace

StateLogMerge::StateLogMerge(size_t flagCount, char recordEnd, QFuture<std::shared_ptr<const CommitsByID>> earlier,
                             std::function<void(QByteArray)> merged)
    : flagCount_(flagCount), recordEnd_(recordEnd), earlierFuture_(std::move(earlier)), merged_(std::move(merged))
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
    while (!failed_) {
        // The first part's new commits come first.
        if (!first_.records.empty() && first_.records.front().rank < 0) {
            if (knownHandedOn_) {
                failed_ = true;
                break;
            }
            firstHadNew_ = true;
            handOn(first_, out);
            continue;
        }
        if (!second_.records.empty() && second_.records.front().rank < 0) {
            failed_ = true;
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
        // Both parts in the earlier read's order, no commit twice; a second-part record may not
        // stand above the first part's new commits unless one of the first part's known ones does.
        if (next->records.front().rank <= lastRank_ || (next == &second_ && firstHadNew_ && !knownHandedOn_)) {
            failed_ = true;
            break;
        }
        handOn(*next, out);
    }
    if (!out.isEmpty())
        merged_(std::move(out));
}

bool StateLogMerge::failed()
{
    const std::lock_guard lock(mutex_);
    return failed_;
}

bool StateLogMerge::finish()
{
    const std::lock_guard lock(mutex_);
    if (!failed_)
        release(true);
    return !failed_ && first_.records.empty() && second_.records.empty() && first_.parsed == first_.bytes.size()
           && second_.parsed == second_.bytes.size();
}

} // namespace kelvo
