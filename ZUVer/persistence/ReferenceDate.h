#pragma once

#include <QDateTime>

namespace kelvo {

// A stored instant: seconds since 2001-01-01T00:00:00Z. Kept as the double that was read, not as a
// QDateTime (milliseconds), so that a file written by another build round-trips to the same bytes.
struct ReferenceDate {
    double secondsSince2001 = 0;

    static ReferenceDate now();
    static ReferenceDate fromDateTime(const QDateTime& date);
    QDateTime toDateTime() const;

    bool operator==(const ReferenceDate&) const = default;
    auto operator<=>(const ReferenceDate&) const = default;
};

} // namespace kelvo
