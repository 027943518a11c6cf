#pragma once

#include "ZUVer/records/JJRecords.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace kelvo {

// Who made a commit: the author's name, or "Unknown author" drawn in the fainter style.
struct CommitAuthorLabel {
    QString text;
    QString tooltip;
    // The name is empty (or there is no commit): the tertiary style instead of the secondary one.
    bool isPlaceholder = false;

    bool operator==(const CommitAuthorLabel&) const = default;

    static CommitAuthorLabel make(const std::optional<JJCommit>& commit);
};

// When a commit was made: the time of day while it is younger than 18 hours, otherwise month, day
// and time, and the year too when it is not the current one. Without a date that parses the label is absent and takes no space. The age is taken
// from `now` when the label is made; nothing refreshes it later.
struct CommitTimestampLabel {
    QString text;
    QString tooltip;

    bool operator==(const CommitTimestampLabel&) const = default;

    static std::optional<CommitTimestampLabel> make(const std::optional<JJCommit>& commit, const QDateTime& now,
                                                    const QLocale& locale = QLocale());
    // Whether the label made at `now` for a commit dated `when` shows the time of day alone.
    static bool showsTimeOfDay(const QDateTime& when, const QDateTime& now);
    // The committer's date, else the author's; none when neither parses.
    static std::optional<QDateTime> date(const JJCommit& commit);
};

} // namespace kelvo
