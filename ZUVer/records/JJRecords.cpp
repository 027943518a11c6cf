/*
 * Converts jj's records between JSON and their structs, and derives what the rest of the program
 * asks of them: instants, summaries, bookmark labels and version order. Decoding goes through
 * JsonObjectReader, with the path to a nested value handed down to the record that reads it.
 * CommitsByID takes over decoded commits in log order, indexes them by ID without copying them,
 * and then works out a depth below the bookmarks that splits the records roughly in half.
 */
#include "ZUVer/records/JJRecords.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Text.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace kelvo {

namespace {

// Reference targets never fail a commit: anything but an array of strings and nulls reads as
// nothing; nulls are dropped.
std::optional<QStringList> decodeTargets(const QJsonObject& object, const QString& key)
{
    // A missing key gives an undefined value, which is no array, so it ends here as well.
    const QJsonValue v = object.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList result;
    for (const QJsonValue& e : v.toArray()) {
        // One element of another type discards the whole list: ["a", null, "b"] gives a and b, but
        // ["a", 3] gives nothing rather than a alone.
        if (e.isString())
            result << e.toString();
        else if (!e.isNull())
            return std::nullopt;
    }
    return result;
}

template <typename T>
QList<T> decodeList(const JsonObjectReader& reader, const QString& key)
{
    const QJsonArray a = reader.array(key);
    QList<T> result;
    result.reserve(a.size());
    // Each element gets the list's path plus its own index, so that its place in the whole
    // document is known while it is read.
    for (qsizetype i = 0; i < a.size(); ++i)
        result << T::fromJson(a.at(i), reader.pathTo(key) + QStringList{JsonObjectReader::indexKey(i)});
    return result;
}

template <typename T>
QJsonArray encodeList(const QList<T>& list)
{
    QJsonArray a;
    for (const T& item : list)
        a.append(item.toJson());
    return a;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted by 399 first to land in the
    // era that contains them.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Months count from March as 0, and (153 * month + 2) / 5 is the number of days before that
    // month: 0 for March, 31 for April, 61 for May. The -3 wraps as an unsigned number, and the
    // sum wraps back to the right value.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the era is 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468
    // gives 0.
    return era * 146097 + qint64(doe) - 719468;
}

// jj's "2026-03-01T10:30:00+02:00" (or "Z").
std::optional<qint64> fastInstant(const QString& text)
{
    // Reads a fixed-width number, or -1 if a character is not an ASCII digit. It does not check
    // the length, so it may only be called after the size test below.
    const auto digits = [&](qsizetype from, qsizetype count) -> int {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const qsizetype n = text.size();
    // The size is tested first because at() must not be called past the end. Twenty characters
    // leave room for Z, twenty-five for an offset such as +02:00.
    if ((n != 20 && n != 25) || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T'
        || text.at(13) != u':' || text.at(16) != u':')
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0
        || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    int offsetMinutes = 0;
    if (n == 20) {
        if (text.at(19) != u'Z')
            return std::nullopt;
    } else {
        const QChar sign = text.at(19);
        const int oh = digits(20, 2), om = digits(23, 2);
        if ((sign != u'+' && sign != u'-') || text.at(22) != u':' || oh < 0 || om < 0)
            return std::nullopt;
        // The sign applies to hours and minutes together: -03:30 is -210 minutes, not -180 + 30.
        offsetMinutes = (sign == u'-' ? -1 : 1) * (oh * 60 + om);
    }
    const qint64 seconds =
        daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
    // The fields are local time, so the offset is taken off to reach UTC:
    // 1970-01-01T02:00:00+02:00 gives 7200 - 7200, which is instant 0.
    return (seconds - qint64(offsetMinutes) * 60) * 1000;
}

} // namespace

std::optional<qint64> JJSignature::instant() const
{
    // The arithmetic reading spares the regular expression and QDateTime for each ordinary
    // timestamp; whatever it refuses is left to date() to decide.
    if (const auto fast = fastInstant(timestamp))
        return fast;
    if (const std::optional<QDateTime> parsed = date())
        return parsed->toMSecsSinceEpoch();
    return std::nullopt;
}

std::optional<QDateTime> JJSignature::date() const
{
    // Qt::ISODate accepts more shapes than this, among them a bare date and a time without an
    // offset, which would be taken as local time. The pattern lets only a full time with a zone
    // through, and is built once.
    static const QRegularExpression re(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!re.match(timestamp).hasMatch())
        return std::nullopt;
    const QDateTime dt = QDateTime::fromString(timestamp, Qt::ISODate);
    // The pattern checks only the shape; a date that does not exist, such as 2026-02-30, is
    // stopped here.
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

JJSignature JJSignature::fromJson(const QJsonValue& value)
{
    return fromJson(value, {});
}

JJSignature JJSignature::fromJson(const QJsonValue& value, const QStringList& codingPath)
{
    const JsonObjectReader r(value, codingPath);
    return JJSignature{r.string(QStringLiteral("name")), r.string(QStringLiteral("email")),
                       r.string(QStringLiteral("timestamp"))};
}

QJsonObject JJSignature::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("email"), email},
                       {QStringLiteral("timestamp"), timestamp}};
}

JJCommitRef JJCommitRef::fromJson(const QJsonValue& value)
{
    return fromJson(value, {});
}

JJCommitRef JJCommitRef::fromJson(const QJsonValue& value, const QStringList& codingPath)
{
    const JsonObjectReader r(value, codingPath);
    JJCommitRef ref;
    ref.name = r.string(QStringLiteral("name"));
    ref.remote = r.optionalString(QStringLiteral("remote"));
    // An unreadable target becomes an empty list, while an unreadable tracking target stays
    // absent, which is distinct from a present but empty one.
    ref.target = decodeTargets(r.object(), QStringLiteral("target")).value_or(QStringList());
    ref.trackingTarget = decodeTargets(r.object(), QStringLiteral("tracking_target"));
    return ref;
}

QJsonObject JJCommitRef::toJson() const
{
    // The target is written even when empty, and the optional fields only when set, so that an
    // absent one reads back as absent.
    QJsonObject o{{QStringLiteral("name"), name}, {QStringLiteral("target"), QJsonArray::fromStringList(target)}};
    if (remote)
        o.insert(QStringLiteral("remote"), *remote);
    if (trackingTarget)
        o.insert(QStringLiteral("tracking_target"), QJsonArray::fromStringList(*trackingTarget));
    return o;
}

ChangedFile ChangedFile::fromJson(const QJsonValue& value)
{
    return fromJson(value, {});
}

ChangedFile ChangedFile::fromJson(const QJsonValue& value, const QStringList& codingPath)
{
    const JsonObjectReader r(value, codingPath);
    return ChangedFile{r.string(QStringLiteral("path")), r.string(QStringLiteral("status")),
                       r.optionalInteger(QStringLiteral("lines_added")),
                       r.optionalInteger(QStringLiteral("lines_removed"))};
}

QJsonObject ChangedFile::toJson() const
{
    QJsonObject o{{QStringLiteral("path"), path}, {QStringLiteral("status"), status}};
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53.
    if (linesAdded)
        o.insert(QStringLiteral("lines_added"), double(*linesAdded));
    if (linesRemoved)
        o.insert(QStringLiteral("lines_removed"), double(*linesRemoved));
    return o;
}

JJCommit JJCommit::fromJson(const QJsonValue& value)
{
    // These are the thirteen keys that fromJsonLine requires too. A key added only here would make
    // the fast reader refuse each line that has it, leaving all of them to this slower path; its
    // bit and the required mask there must change along with this list.
    const JsonObjectReader r(value);
    JJCommit c;
    c.commitID = r.string(QStringLiteral("commit_id"));
    c.changeID = r.string(QStringLiteral("change_id"));
    c.parents = r.stringList(QStringLiteral("parents"));
    c.description = r.string(QStringLiteral("description"));
    c.author = JJSignature::fromJson(r.required(QStringLiteral("author"), QStringLiteral("JJSignature")),
                                     r.pathTo(QStringLiteral("author")));
    c.committer = JJSignature::fromJson(r.required(QStringLiteral("committer"), QStringLiteral("JJSignature")),
                                        r.pathTo(QStringLiteral("committer")));
    c.conflict = r.boolean(QStringLiteral("conflict"));
    c.empty = r.boolean(QStringLiteral("empty"));
    c.immutable = r.boolean(QStringLiteral("immutable"));
    c.localBookmarks = decodeList<JJCommitRef>(r, QStringLiteral("local_bookmarks"));
    c.remoteBookmarks = decodeList<JJCommitRef>(r, QStringLiteral("remote_bookmarks"));
    c.workingCopy = r.boolean(QStringLiteral("working_copy"));
    c.changedFiles = decodeList<ChangedFile>(r, QStringLiteral("changed_files"));
    return c;
}

QJsonObject JJCommit::toJson() const
{
    return QJsonObject{{QStringLiteral("commit_id"), commitID},
                       {QStringLiteral("change_id"), changeID},
                       {QStringLiteral("parents"), QJsonArray::fromStringList(parents)},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("author"), author.toJson()},
                       {QStringLiteral("committer"), committer.toJson()},
                       {QStringLiteral("conflict"), conflict},
                       {QStringLiteral("empty"), empty},
                       {QStringLiteral("immutable"), immutable},
                       {QStringLiteral("local_bookmarks"), encodeList(localBookmarks)},
                       {QStringLiteral("remote_bookmarks"), encodeList(remoteBookmarks)},
                       {QStringLiteral("working_copy"), workingCopy},
                       {QStringLiteral("changed_files"), encodeList(changedFiles)}};
}

// The index holds views of the ID texts and pointers to the records inside pieces_, so pieces_ is
// filled first and must not change afterwards.
CommitsByID::CommitsByID(std::vector<std::vector<JJCommit>> pieces) : pieces_(std::move(pieces))
{
    size_t count = 0;
    for (const std::vector<JJCommit>& piece : pieces_)
        count += piece.size();
    index_.reserve(qsizetype(count));
    std::vector<const JJCommit*> records;
    records.reserve(count);
    for (const std::vector<JJCommit>& piece : pieces_) {
        for (const JJCommit& commit : piece) {
            // The first record of an ID wins, and a repeat takes no rank: for the IDs a, b, a, c
            // the ranks are a 0, b 1 and c 2.
            if (!index_.contains(QStringView(commit.commitID))) {
                index_.insert(QStringView(commit.commitID), Entry{&commit, qsizetype(records.size())});
                records.push_back(&commit);
            }
        }
    }

    // Each record's generations below its nearest bookmarked descendant among the records, in
    // one pass: in log order every child comes before its parents.
    constexpr int unreached = std::numeric_limits<int>::max();
    std::vector<int> below(records.size(), unreached);
    std::vector<size_t> atDepth;
    for (size_t i = 0; i < records.size(); ++i) {
        const JJCommit& commit = *records[i];
        if (!commit.localBookmarks.isEmpty())
            below[i] = 0;
        // A record with no bookmarked descendant passes nothing on. Skipping it also keeps the + 1
        // below from overflowing the largest int.
        if (below[i] == unreached)
            continue;
        // Immutable records are left out of the count but still hand their distance on to their
        // parents.
        if (!commit.immutable) {
            if (atDepth.size() <= size_t(below[i]))
                atDepth.resize(size_t(below[i]) + 1, 0);
            ++atDepth[size_t(below[i])];
        }
        for (const QString& parent : commit.parents) {
            const qsizetype at = rank(parent);
            // A parent outside the records has rank -1 and fails this test, as does one already
            // passed, whose depth has been counted. Of several paths the shortest counts.
            if (at > qsizetype(i))
                below[size_t(at)] = std::min(below[size_t(at)], below[i] + 1);
        }
    }
    // The deepest records are counted from the bottom up: the first depth whose records and
    // those below it reach half of all records, or the one just under it when that is nearer.
    const size_t half = records.size() / 2;
    size_t deeper = 0;
    std::optional<std::pair<int, size_t>> best;
    // Runs from the deepest depth down to 1; depth 0, the bookmarked records themselves, is never
    // added.
    for (size_t depth = atDepth.size(); depth-- > 1;) {
        const size_t before = deeper;
        deeper += atDepth[depth];
        if (deeper >= half) {
            // With 10 records and depths holding 1, 5 and 4, half is 5: depth 2 gives 4 and depth
            // 1 gives 9. Since 4 is nearer to 5 than 9 is, depth 2 is taken with its 4 records. On
            // a tie the shallower depth wins.
            const bool under = before > 0 && half - before < deeper - half;
            best = under ? std::pair{int(depth) + 1, before} : std::pair{int(depth), deeper};
            break;
        }
    }
    // Without half of the records below bookmarks, everything that is below one is taken, from
    // depth 1 on.
    if (!best && deeper > 0)
        best = std::pair{1, deeper};
    // The depth is kept only if it covers at least a quarter of the records: of 10 records, 3 are
    // enough (12 >= 10) and 2 are not (8 < 10).
    if (best && best->second * 4 >= records.size())
        halvingDepth_ = best->first;
}

// The pointer leads into pieces_ and is null for an unknown ID; it lasts only as long as those
// records do.
const JJCommit* CommitsByID::find(QStringView commitID) const
{
    const auto it = index_.constFind(commitID);
    return it == index_.cend() ? nullptr : it->commit;
}

// Gives the place among the distinct records in log order, or -1 for an unknown ID, which the
// constructor relies on to pass over outside parents.
qsizetype CommitsByID::rank(QStringView commitID) const
{
    const auto it = index_.constFind(commitID);
    return it == index_.cend() ? -1 : it->rank;
}

QString JJCommit::summary() const
{
    // A CR LF pair counts as one character that is not a line feed, so only a bare line feed
    // ends the first line.
    qsizetype end = description.size();
    for (qsizetype i = 0; i < description.size(); ++i) {
        // In "a\r\nb\nc" the feed at 2 follows a carriage return and is skipped, so the one at 4
        // ends the line. The test for i == 0 keeps a leading feed from looking before the text.
        if (description[i] == u'\n' && (i == 0 || description[i - 1] != u'\r')) {
            end = i;
            break;
        }
    }
    return text::trimBlanks(description.left(end));
}

QStringList JJCommit::bookmarkLabels(const std::set<QString>& excluding) const
{
    std::set<QString> locals;
    for (const JJCommitRef& ref : localBookmarks)
        locals.insert(ref.name);
    std::set<QString> labels = locals;
    for (const JJCommitRef& ref : remoteBookmarks) {
        // jj uses the remote name "git" for the Git repository underneath, so it is no remote of
        // its own. A local bookmark hides every remote one of its name: local main with
        // main@origin, dev@origin and dev@git gives only main and dev@origin.
        if (!ref.remote || *ref.remote == QLatin1String("git") || locals.count(ref.name))
            continue;
        labels.insert(ref.name + u'@' + *ref.remote);
    }
    QStringList result;
    for (const QString& label : labels) {
        // The whole label is compared, so excluding dev leaves dev@origin in.
        if (!excluding.count(label))
            result << label;
    }
    // The set has removed duplicates; the order that callers see comes from this sort.
    text::sortTexts(result);
    return result;
}

bool JJCommit::carriesPublishedBookmark() const
{
    // Unlike in bookmarkLabels, a local bookmark of the same name hides nothing: main beside
    // main@origin still counts.
    return std::any_of(remoteBookmarks.begin(), remoteBookmarks.end(), [](const JJCommitRef& ref) {
        return ref.remote && *ref.remote != QLatin1String("git");
    });
}

JJOp JJOp::fromJson(const QJsonValue& value)
{
    const JsonObjectReader r(value);
    return JJOp{r.string(QStringLiteral("op_id")), r.string(QStringLiteral("description")),
                r.string(QStringLiteral("start_time"))};
}

QJsonObject JJOp::toJson() const
{
    return QJsonObject{{QStringLiteral("op_id"), opID}, {QStringLiteral("description"), description},
                       {QStringLiteral("start_time"), startTime}};
}

JJWorkspace JJWorkspace::fromJson(const QJsonValue& value)
{
    const JsonObjectReader r(value);
    return JJWorkspace{r.string(QStringLiteral("name")), r.optionalString(QStringLiteral("root")),
                       r.string(QStringLiteral("commit_id")), r.string(QStringLiteral("change_id"))};
}

QJsonObject JJWorkspace::toJson() const
{
    QJsonObject o{{QStringLiteral("name"), name}, {QStringLiteral("commit_id"), commitID},
                  {QStringLiteral("change_id"), changeID}};
    // A workspace without a known root is written without the key, and fromJson reads that back as
    // absent.
    if (root)
        o.insert(QStringLiteral("root"), *root);
    return o;
}

bool JJVersion::operator<(const JJVersion& other) const
{
    // Parts compare as numbers, so 0.9.5 comes before 0.39.0, which a text comparison would
    // reverse. The text the version was read from plays no part.
    if (major != other.major)
        return major < other.major;
    if (minor != other.minor)
        return minor < other.minor;
    return patch < other.patch;
}

std::optional<JJVersion> JJVersion::parsing(const QString& output)
{
    QString raw = output.trimmed();
    if (raw.startsWith(QLatin1String("jj ")))
        raw = raw.mid(3);
    const QStringList pieces = raw.split(u'.', Qt::SkipEmptyParts);
    // Major and minor must both be there: "jj 0.40" is accepted, "jj 1" is not.
    if (pieces.size() < 2)
        return std::nullopt;
    const std::optional<qint64> major = text::decimalInteger(pieces[0]);
    const std::optional<qint64> minor = text::decimalInteger(pieces[1]);
    if (!major || !minor)
        return std::nullopt;
    // A third piece that is missing or does not read as a number counts as patch 0 instead of
    // failing the version.
    const qint64 patch = pieces.size() > 2 ? text::decimalInteger(pieces[2]).value_or(0) : 0;
    return JJVersion{*major, *minor, patch, raw};
}

JJVersion JJVersion::minimumSupported()
{
    // The numbers are what is compared and the text is what can be shown, so the two must be
    // changed together.
    return JJVersion{0, 39, 0, QStringLiteral("0.39.0")};
}

} // namespace kelvo
