/*
 * Joins two streams of record parts by position: the nth part of one goes in front of the nth part
 * of the other. Both take functions feed one routine, which buffers the piece, joins the pairs now
 * complete and moves both offsets past them. finish() then only checks that nothing is left over.
 */
#include "ZUVer/gateway/internal/StateLogHalves.h"

#include <utility>

namespace kelvo {

StateLogHalves::StateLogHalves(char recordEnd, std::function<void(QByteArray)> joined)
    : recordEnd_(recordEnd), joined_(std::move(joined))
{
}

void StateLogHalves::takeFirst(QByteArray piece)
{
    take(first_, firstStart_, std::move(piece));
}

void StateLogHalves::takeSecond(QByteArray piece)
{
    take(second_, secondStart_, std::move(piece));
}

void StateLogHalves::take(QByteArray& into, qsizetype& start, QByteArray piece)
{
    const std::lock_guard lock(mutex_);
    // `start` may be reset here, so the offsets are copied to locals only afterwards. Of 1000
    // bytes, 500 joined ones are dropped, 499 are not.
    if (start > 0 && start * 2 >= into.size()) {
        into.remove(0, start);
        start = 0;
    }
    if (into.isEmpty())
        into = std::move(piece);
    else
        into += piece;
    QByteArray out;
    qsizetype first = firstStart_;
    qsizetype second = secondStart_;
    for (;;) {
        const qsizetype firstEnd = first_.indexOf(recordEnd_, first);
        if (firstEnd < 0)
            break;
        const qsizetype secondEnd = second_.indexOf(recordEnd_, second);
        if (secondEnd < 0)
            break;
        // The first part's record end goes; the second part's ends the joined record.
        out.append(first_.constData() + first, firstEnd - first);
        out.append(second_.constData() + second, secondEnd + 1 - second);
        first = firstEnd + 1;
        second = secondEnd + 1;
    }
    if (out.isEmpty())
        return;
    firstStart_ = first;
    secondStart_ = second;
    // Called under the lock, which keeps the order; a callback that re-enters this object would
    // deadlock.
    joined_(std::move(out));
}

bool StateLogHalves::finish()
{
    const std::lock_guard lock(mutex_);
    return firstStart_ == first_.size() && secondStart_ == second_.size();
}

} // namespace kelvo
