/*
 * Converts between QDateTime and seconds since 2001 by shifting Unix time by a fixed offset.
 */
#include "ZUVer/persistence/ReferenceDate.h"

#include <cmath>

namespace kelvo {

namespace {
// 2001-01-01T00:00:00Z in Unix seconds.
constexpr double referenceEpochOffset = 978307200.0;
} // namespace

ReferenceDate ReferenceDate::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

ReferenceDate ReferenceDate::fromDateTime(const QDateTime& date)
{
    return {static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - referenceEpochOffset};
}

QDateTime ReferenceDate::toDateTime() const
{
    // The cast below truncates, so without rounding a product landing just under a whole
    // millisecond would lose one.
    const double msecs = std::round((secondsSince2001 + referenceEpochOffset) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

} // namespace kelvo
