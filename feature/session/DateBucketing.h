#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo {

// One headed time group: "Today", "Yesterday", "3 days ago", "2 weeks ago", "March 2024" or
// "Older". Groups are ordered by sortKey, later first.
struct DateBucket {
    QString title;
    QDateTime sortKey;

    bool operator==(const DateBucket& other) const { return title == other.title && sortKey == other.sortKey; }
};

size_t qHash(const DateBucket& bucket, size_t seed = 0);

// Sorts dated items into time groups relative to the present, in the user's local time zone and
// locale (month names are those of the locale at first use).
namespace DateBucketing {

// An internet date-time with a zone offset or "Z", with or without a fractional second.
std::optional<QDateTime> parseTimestamp(const QString& text);

// `present` decides "Today" and "Yesterday"; `relativeTo` the day and week counts. Callers pass
// the current moment for both; tests fix them.
DateBucket bucket(const QDateTime& date, const QDateTime& relativeTo, const QDateTime& present);
inline DateBucket bucket(const QDateTime& date, const QDateTime& relativeTo = QDateTime::currentDateTime())
{
    return bucket(date, relativeTo, QDateTime::currentDateTime());
}

// The group of the items whose timestamp cannot be read; it sorts after every other group.
DateBucket olderBucket();

// Groups newest first, each group's items ordered by their timestamp text, greatest first (as
// text, not as instants; equal texts keep input order).
template <typename Item, typename Timestamp>
std::vector<std::pair<DateBucket, std::vector<Item>>> grouped(const std::vector<Item>& items, Timestamp timestamp,
                                                              const QDateTime& present = QDateTime::currentDateTime())
{
    std::vector<std::pair<DateBucket, std::vector<Item>>> groups;
    for (const Item& item : items) {
        const std::optional<QDateTime> date = parseTimestamp(timestamp(item));
        const DateBucket key = date ? bucket(*date, present, present) : olderBucket();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (it == groups.end())
            groups.push_back({key, {item}});
        else
            it->second.push_back(item);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.first.sortKey > b.first.sortKey; });
    for (auto& group : groups) {
        std::stable_sort(group.second.begin(), group.second.end(),
                         [&](const Item& a, const Item& b) { return timestamp(a) > timestamp(b); });
    }
    return groups;
}

} // namespace DateBucketing

} // namespace kelvo
