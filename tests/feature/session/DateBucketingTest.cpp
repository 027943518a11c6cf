/*
 * Checks how timestamps are parsed, given a titled bucket and grouped for display. The tests
 * follow the data: text becomes a moment, the moment a title with a sort key, and groups come out
 * newest key first. Month titles depend on the default QLocale, so the tests that expect them set
 * it first; that setting is process-wide and outlasts the test.
 */
#include "feature/session/DateBucketing.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace kelvo;

namespace {

QDateTime local(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

} // namespace

TEST(DateBucketing, TimestampsWithAndWithoutFractionalSeconds)
{
    const QDateTime expected(QDate(2024, 3, 1), QTime(9, 0, 0, 250), Qt::OffsetFromUTC, 7200);
    EXPECT_EQ(DateBucketing::parseTimestamp("2024-03-01T09:00:00.250+02:00"), expected);
    EXPECT_EQ(DateBucketing::parseTimestamp("2024-03-01T09:00:00+02:00"), expected.addMSecs(-250));
    EXPECT_EQ(DateBucketing::parseTimestamp("2024-03-01T07:00:00Z"), QDateTime(QDate(2024, 3, 1), QTime(7, 0), Qt::UTC));
    // Text without a time or an offset names no definite moment and is refused, as is 30 February,
    // a day that does not exist.
    for (const char* bad : {"", "yesterday", "2024-03-01", "2024-03-01T09:00:00", "2024-02-30T09:00:00Z"})
        EXPECT_EQ(DateBucketing::parseTimestamp(bad), std::nullopt) << bad;
}

TEST(DateBucketing, BucketTable)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime wednesday = local(2026, 5, 13, 8);
    struct Case {
        const char* name;
        QDateTime date;
        QDateTime relativeTo;
        QString title;
        QDateTime sortKey;
    };
    // 11 May 10:00 is 46 hours before the reference, one whole day, hence "Yesterday"; 12 May
    // 20:00 is only 12 hours back but on the day before. After 14 days weeks are counted, 15 / 7
    // giving 2, and at 63 days, nine weeks, the month takes over with its first day as key. Dates
    // after the reference are measured by distance alone.
    const Case cases[] = {
        {"today", local(2026, 5, 13, 7), wednesday, "Today", local(2026, 5, 13, 0)},
        {"the day before", local(2026, 5, 12, 20), wednesday, "Yesterday", local(2026, 5, 12, 0)},
        {"one whole day but two calendar days back", local(2026, 5, 11, 10), wednesday, "Yesterday", local(2026, 5, 11, 0)},
        {"three days back", local(2026, 5, 10, 7), wednesday, "3 days ago", local(2026, 5, 10, 0)},
        {"less than a day after the reference", local(2026, 5, 20, 9), local(2026, 5, 20, 8), "0 days ago", local(2026, 5, 20, 0)},
        {"three days after the reference", local(2026, 5, 23, 9), local(2026, 5, 20, 8), "3 days ago", local(2026, 5, 23, 0)},
        {"fourteen days", local(2026, 4, 29, 7), wednesday, "14 days ago", local(2026, 4, 29, 0)},
        {"fifteen days", local(2026, 4, 28, 7), wednesday, "2 weeks ago", local(2026, 4, 28, 0)},
        {"eight weeks", local(2026, 3, 18, 7), wednesday, "8 weeks ago", local(2026, 3, 18, 0)},
        {"nine weeks", local(2026, 3, 11, 7), wednesday, "March 2026", local(2026, 3, 1, 0)},
        {"years back", local(2019, 7, 4, 7), wednesday, "July 2019", local(2019, 7, 1, 0)},
    };
    for (const Case& c : cases) {
        const DateBucket bucket = DateBucketing::bucket(c.date, c.relativeTo, wednesday);
        EXPECT_EQ(bucket.title, c.title) << c.name;
        EXPECT_EQ(bucket.sortKey, c.sortKey) << c.name;
    }
    // "Today" follows the present day, not the reference moment.
    EXPECT_EQ(DateBucketing::bucket(local(2026, 5, 13, 7), local(2026, 1, 1), wednesday).title, "Today");
}

TEST(DateBucketing, GroupsNewestFirstAndItemsByText)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime present = local(2026, 5, 13, 12);
    // Qt writes no offset for a local-time value in ISODate, and parseTimestamp refuses such text,
    // so the offset is fixed first.
    const auto stamp = [](const QDateTime& d) { return d.toOffsetFromUtc(d.offsetFromUtc()).toString(Qt::ISODate); };
    struct Item {
        QString name;
        QString timestamp;
    };
    const std::vector<Item> items = {
        {"garbage", "not a date"},
        {"march-late", "2026-03-05T09:00:00+02:00"},
        {"march-early", "2026-03-05T08:30:00Z"},
        {"weeks-a", stamp(local(2026, 4, 22, 10))},
        {"weeks-b", stamp(local(2026, 4, 21, 10))},
        {"today", stamp(local(2026, 5, 13, 9))},
    };
    const auto groups = DateBucketing::grouped(items, [](const Item& i) { return i.timestamp; }, present);
    QStringList titles;
    QList<QStringList> names;
    for (const auto& [bucket, members] : groups) {
        titles << bucket.title;
        QStringList n;
        for (const Item& i : members)
            n << i.name;
        names << n;
    }
    // weeks-a and weeks-b are 21 and 22 days back, both three weeks, but their keys are different
    // days, so two groups share a title. The unreadable date comes first in the input and last
    // here.
    EXPECT_EQ(titles, QStringList({"Today", "3 weeks ago", "3 weeks ago", "March 2026", "Older"}));
    // march-late is 07:00 UTC, earlier than march-early's 08:30, yet leads because its text
    // compares greater.
    EXPECT_EQ(names, QList<QStringList>({{"today"}, {"weeks-a"}, {"weeks-b"}, {"march-late", "march-early"}, {"garbage"}}));
    EXPECT_TRUE(DateBucketing::grouped(std::vector<Item>{}, [](const Item& i) { return i.timestamp; }).empty());
}
