#include "app/board/CommitMetadataLabels.h"

namespace kelvo {

namespace {

constexpr qint64 timeOfDayAge = 18 * 60 * 60;

bool usesTwelveHourClock(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    return format.contains(u'a') || format.contains(u'A');
}

// The hour as two digits of the locale's clock, never with an AM/PM marker: Qt's "hh" turns into a
// 24-hour hour as soon as the format has no marker, so the 12-hour form is computed here.
QString hourText(const QTime& time, const QLocale& locale)
{
    int hour = time.hour();
    if (usesTwelveHourClock(locale)) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    return QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
}

} // namespace

CommitAuthorLabel CommitAuthorLabel::make(const std::optional<JJCommit>& commit)
{
    CommitAuthorLabel label;
    const QString name = commit ? commit->author.name : QString();
    label.isPlaceholder = name.isEmpty();
    label.text = name.isEmpty() ? QStringLiteral("Unknown author") : name;
    label.tooltip = commit ? commit->author.name + QStringLiteral(" <") + commit->author.email + u'>'
                           : QStringLiteral("Author unavailable");
    return label;
}

std::optional<QDateTime> CommitTimestampLabel::date(const JJCommit& commit)
{
    if (auto committed = commit.committer.date())
        return committed;
    return commit.author.date();
}

bool CommitTimestampLabel::showsTimeOfDay(const QDateTime& when, const QDateTime& now)
{
    const qint64 age = when.secsTo(now);
    return age >= 0 && age < timeOfDayAge;
}

std::optional<CommitTimestampLabel> CommitTimestampLabel::make(const std::optional<JJCommit>& commit,
                                                               const QDateTime& now, const QLocale& locale)
{
    if (!commit)
        return std::nullopt;
    const std::optional<QDateTime> when = date(*commit);
    if (!when)
        return std::nullopt;
    // The local wall clock of the user, whatever offset jj printed.
    const QDateTime local = when->toLocalTime();
    const QString clock = hourText(local.time(), locale) + u':' +
                          QStringLiteral("%1").arg(local.time().minute(), 2, 10, QLatin1Char('0'));
    CommitTimestampLabel label;
    if (showsTimeOfDay(*when, now))
        label.text = clock;
    else if (local.date().year() != now.toLocalTime().date().year())
        // Month and day alone would read as this year's.
        label.text = locale.toString(local.date(), QStringLiteral("MMM d yyyy")) + u' ' + clock;
    else
        label.text = locale.toString(local.date(), QStringLiteral("MMM d")) + u' ' + clock;
    label.tooltip = QStringLiteral("Committed ") + locale.toString(local, QLocale::LongFormat);
    return label;
}

} // namespace kelvo
