#include "ZUVer/gateway/internal/StateLogHalves.h"

#include <utility>

namespace kelvo {

StateLogHalves::StateLogHalves(char recordEnd, std::function<void(QByteArray)> joined)
    : recordEnd_(recordEnd), joined_(std::move(joined))
{
}

void StateLogHalves::takeFirst(QByteArray piece)
{
    take(first_, std::move(piece));
}

void StateLogHalves::takeSecond(QByteArray piece)
{
    take(second_, std::move(piece));
}

void StateLogHalves::take(QByteArray& into, QByteArray piece)
{
    const std::lock_guard lock(mutex_);
    if (into.isEmpty())
        into = std::move(piece);
    else
        into += piece;
    QByteArray out;
    qsizetype first = 0;
    qsizetype second = 0;
    for (;;) {
        const qsizetype firstEnd = first_.indexOf(recordEnd_, first);
        if (firstEnd < 0)
            break;
        const qsizetype secondEnd = second_.indexOf(recordEnd_, second);
        if (secondEnd < 0)
            break;
        if (out.isEmpty())
            out.reserve(first_.size() - first + second_.size() - second);
        // The first part's record end goes; the second part's ends the joined record.
        out.append(first_.constData() + first, firstEnd - first);
        out.append(second_.constData() + second, secondEnd + 1 - second);
        first = firstEnd + 1;
        second = secondEnd + 1;
    }
    if (out.isEmpty())
        return;
    first_.remove(0, first);
    second_.remove(0, second);
    joined_(std::move(out));
}

bool StateLogHalves::finish()
{
    const std::lock_guard lock(mutex_);
    return first_.isEmpty() && second_.isEmpty();
}

} // namespace kelvo
