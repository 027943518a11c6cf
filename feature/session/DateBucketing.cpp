/*
 * Turns timestamp text into a QDateTime, and a moment into a titled group with a sort key. The
 * header's grouped calls parseTimestamp for each item, then bucket, or olderBucket when the text
 * cannot be read. bucket tries calendar days first, then elapsed days, weeks and finally the
 * month, all in local time, so one instant can land in different groups in different time zones.
 */
#include "feature/session/DateBucketing.h"

#include <QLocale>
#include <QRegularExpression>

namespace kelvo {

size_t qHash(const DateBucket& bucket, size_t seed)
{
    // QDateTime compares by instant, so hashing the epoch milliseconds gives equal buckets equal
    // hashes even when their time zones differ.
    return qHashMulti(seed, bucket.title, bucket.sortKey.toMSecsSinceEpoch());
}

namespace DateBucketing {

namespace {

QDateTime startOfDay(const QDateTime& date)
{
    return date.toLocalTime().date().startOfDay();
}

// Whole days from `from` to `to` in local wall-clock time, negative when `from` is later: the
// largest count of days that can be added to `from` without passing `to`.
qint64 wholeDays(const QDateTime& from, const QDateTime& to)
{
    const QDateTime a = from.toLocalTime();
    const QDateTime b = to.toLocalTime();
    // daysTo counts dates and ignores the time of day, so an unfinished day is taken back: from
    // Monday 18:00 to Wednesday 09:00 it gives 2, Monday plus 2 days passes the end, and the
    // answer is 1.
    qint64 days = a.date().daysTo(b.date());
    if (days > 0 && a.addDays(days) > b)
        --days;
    else if (days < 0 && a.addDays(days) < b)
        ++days;
    return days;
}

const QStringList& monthSymbols()
{
    static const QStringList symbols = [] {
        QStringList names;
        const QLocale locale;
        for (int month = 1; month <= 12; ++month)
            names << locale.monthName(month, QLocale::LongFormat);
        return names;
    }();
    return symbols;
}

} // namespace

std::optional<QDateTime> parseTimestamp(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    int ms = 0;
    // Rounded to milliseconds: .25 gives 250, while .9996 gives 1000, which the check below
    // refuses.
    if (m.capturedLength(7) > 0)
        ms = qRound((QStringLiteral("0.") + m.captured(7)).toDouble() * 1000);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid() || ms > 999)
        return std::nullopt;
    int offsetSeconds = 0;
    if (m.captured(8) != u"Z") {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // An offset of -05:30 gives -(5 * 3600 + 30 * 60) = -19800.
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(9) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time.addMSecs(ms), Qt::OffsetFromUTC, offsetSeconds);
}

DateBucket olderBucket()
{
    // Earlier than any timestamp a repository holds.
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return {QStringLiteral("Older"), distantPast};
}

DateBucket bucket(const QDateTime& date, const QDateTime& relativeTo, const QDateTime& present)
{
    const QDate day = date.toLocalTime().date();
    const QDate today = present.toLocalTime().date();
    if (day == today)
        return {QStringLiteral("Today"), startOfDay(date)};
    if (day == today.addDays(-1))
        return {QStringLiteral("Yesterday"), startOfDay(date)};

    const qint64 days = std::abs(wholeDays(date, relativeTo));
    if (days <= 14) {
        return {days == 1 ? QStringLiteral("Yesterday") : QString::number(days) + QStringLiteral(" days ago"),
                startOfDay(date)};
    }
    // At least 15 days remain here: 15 to 20 make 2 weeks, 62 still make 8, and 63 make 9 and fall
    // through to the month.
    const qint64 weeks = days / 7;
    if (weeks <= 8) {
        return {weeks >= 2 ? QString::number(weeks) + QStringLiteral(" weeks ago") : QStringLiteral("Last week"),
                startOfDay(date)};
    }
    const QDate local = date.toLocalTime().date();
    const QString title = monthSymbols().value(local.month() - 1) + u' ' + QString::number(local.year());
    // The key is the first of the month, not the item's own day, so that items of one month
    // compare equal and share a group.
    return {title, QDate(local.year(), local.month(), 1).startOfDay()};
}

} // namespace DateBucketing

} // namespace kelvo
