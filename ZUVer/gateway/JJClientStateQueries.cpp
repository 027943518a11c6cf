#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/gateway/internal/OperationFiles.h"
#include "ZUVer/gateway/internal/StateLogHalves.h"
#include "ZUVer/gateway/internal/StateLogMerge.h"
#include "ZUVer/gateway/internal/StateLogStream.h"

#include "ZUVer/base/CommitMarkers.h"
#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/ReadPool.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/records/JJTemplateBuilder.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <string_view>

namespace kelvo {

namespace {

// The default revset's search for Kelvo's marker commits: every apex and composition commit that
// is still visible, also one that has since become immutable.
const QString markerSearchRevset = QStringLiteral(
    R"R(description(substring:"wip: Kelvo apex commit") | description(substring:"wip: Kelvo composition "))R");

// The mutable commits that a bookmark, a remote bookmark or a working copy reaches: the first
// term of the state revset.
const QString reachedMutable =
    QStringLiteral("(::(bookmarks() | remote_bookmarks() | working_copies()) & ~immutable())");

// The state revset without its marker search, with `mineTerm` for the user's own commits.
QString stateTerms(const QString& mineTerm)
{
    return reachedMutable + QStringLiteral(" | (::bookmarks() ~ ::trunk()) | bookmarks() | remote_bookmarks() | working_copies() | ")
           + mineTerm
           + QStringLiteral(
               R"R( | (bookmarks()..tracked_remote_bookmarks()) | (tracked_remote_bookmarks()..bookmarks()) | parents(roots((::(bookmarks() | working_copies())) & ~immutable())))R");
}

const QString stateRevsetBeforeMarkers = stateTerms(QStringLiteral("(mine() & ~immutable())"));

// The same set, for a revset that jj evaluates term by term. mine() and description() read every
// commit they are asked about from the store, and jj asks them about every commit of the set they
// are intersected with: on a repository of tens of thousands of mutable commits that costs more
// than printing the log. Their commits in the first term are in the revset anyway, so they are
// asked only about the others, which are few.
const QString narrowedStateRevsetBeforeMarkers =
    stateTerms(QStringLiteral("(mine() & ~(immutable() | ::(bookmarks() | remote_bookmarks() | working_copies())))"));

} // namespace

const QString JJClient::defaultRevset = stateRevsetBeforeMarkers + QStringLiteral(" | ") + markerSearchRevset;

namespace {

// What both workspace templates print of each workspace, before the line's end.
const QString workspaceFields = QStringLiteral(
    R"T("{\"name\":" ++ json(self.name()) ++ ",\"root\":" ++ json(self.root()) ++ ",\"commit_id\":" ++ json(self.target().commit_id()) ++ ",\"change_id\":" ++ json(self.target().change_id()))T");

} // namespace

const QString JJClient::workspaceTemplate = workspaceFields + QStringLiteral(R"T( ++ "}\n")T");

const QString JJClient::stateWorkspaceTemplate =
    workspaceFields + QStringLiteral(R"T( ++ ",\"user_email\":" ++ json(config("user.email").as_string()) ++ "}\n")T");

JJVersion JJClient::version() const
{
    const ProcessResult result =
        invocation().run({QStringLiteral("version")}, QStringLiteral("version"), false);
    const std::optional<JJVersion> parsed = JJVersion::parsing(result.standardOutput);
    if (!parsed)
        throw JJError::parseError(QStringLiteral("version"),
                                  StringParseError{QStringLiteral("cannot parse: ") + result.standardOutput});
    if (!parsed->isSupported())
        throw JJError::incompatibleVersion(parsed->raw, JJVersion::minimumSupported().raw);
    return *parsed;
}

using text::nonEmptyLines;

namespace {

// jj prints committer timestamps in each commit's own offset ("2024-03-01 09:00:00.000 +01:00"),
// so their text does not sort by time. The instant in milliseconds, or nothing.
std::optional<qint64> timestampInstant(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2}:\d{2})(\.\d{1,9})?\s*(Z|[+-]\d{2}:?\d{2})$)"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QString fraction = m.captured(3);
    fraction = fraction.isEmpty() ? QStringLiteral(".000") : (fraction + QStringLiteral("000")).left(4);
    QString zone = m.captured(4);
    if (zone != QLatin1String("Z") && !zone.contains(u':'))
        zone.insert(3, u':');
    const QDateTime dt = QDateTime::fromString(m.captured(1) + u'T' + m.captured(2) + fraction + zone,
                                               Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toMSecsSinceEpoch();
}

QString comparablePath(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

// The parents of `commits` that are not among them.
std::set<QString> missingParentsOf(const std::vector<JJCommit>& commits)
{
    QSet<QString> present;
    present.reserve(qsizetype(commits.size()));
    for (const JJCommit& c : commits)
        present.insert(c.commitID);
    std::set<QString> missing;
    for (const JJCommit& c : commits) {
        for (const QString& parent : c.parents) {
            if (!present.contains(parent))
                missing.insert(parent);
        }
    }
    return missing;
}

// Waits for a job that may have failed without taking its error: QFuture::waitForFinished
// rethrows a job's exception, which would replace the failure that is being reported.
template <typename T> void join(QFuture<T>& job)
{
    try {
        job.waitForFinished();
    } catch (...) {
    }
}


} // namespace

std::optional<QString> JJClient::missingParentRevset(const std::vector<JJCommit>& commits)
{
    return Revset::commitIDsRevset(missingParentsOf(commits));
}

std::vector<JJCommit> JJClient::parseCommitLog(const QByteArray& text)
{
    StateLogStream decoder({});
    decoder.take(text);
    return decoder.finish().commits.takeCommits();
}

QString JJClient::trunkCommitID() const
{
    const ProcessResult r =
        invocation().run(JJInvocation::logArguments(QStringLiteral("trunk()"), QStringLiteral("self.commit_id()")),
                         QStringLiteral("trunkCommitID"));
    return r.standardOutput.trimmed();
}

std::vector<JJWorkspace> JJClient::workspaces(const std::optional<QString>& atOperation) const
{
    QStringList args{QStringLiteral("workspace"), QStringLiteral("list"), QStringLiteral("--ignore-working-copy"),
                     QStringLiteral("-T"), workspaceTemplate};
    if (atOperation)
        args << QStringLiteral("--at-operation") << *atOperation;
    const ProcessResult r = invocation().run(args, QStringLiteral("workspaces"));
    return parseWorkspaceList(r.standardOutputData);
}

std::vector<std::map<QString, QString>> JJClient::workingCopiesAt(const QStringList& names,
                                                                  const QStringList& operations,
                                                                  const QString& reason) const
{
    std::vector<std::map<QString, QString>> found(size_t(operations.size()) + 1);
    if (names.isEmpty())
        return found;
    for (const QString& id : operations) {
        if (!Revset::isOperationID(id))
            throw JJError::unsafeOperation(QStringLiteral("The operation to read is not a jj operation ID; nothing was changed."));
    }
    // The views of those operations, from the store's files when they can be read: a jj run
    // costs more than the answer.
    try {
        const OperationFiles files(JJRepoDetector::sharedRepositoryPath(repositoryPath_));
        const std::optional<QString> now = readsAt_ ? readsAt_ : JJRepoDetector::operationHead(files.store());
        bool read = now.has_value();
        for (size_t slot = 0; read && slot < found.size(); ++slot) {
            const std::optional<std::map<QString, QString>> copies =
                files.workingCopies(slot == 0 ? *now : operations.at(qsizetype(slot) - 1));
            if (!copies) {
                read = false;
                break;
            }
            for (const QString& name : names) {
                if (const auto named = copies->find(name); named != copies->end())
                    found[slot][name] = named->second;
            }
        }
        if (read)
            return found;
        found.assign(found.size(), {});
    } catch (const JJError&) {
        // Not a store jj would recognise: jj says what it is.
    }
    // One log of every working copy then and now: each commit says, for each (operation,
    // workspace), whether it was that workspace's working copy there. present(): a workspace
    // added after an operation has no working copy at it.
    const auto at = [](const std::optional<QString>& operation, const QString& set) {
        return operation ? QStringLiteral("at_operation(") + *operation + u',' + set + u')' : set;
    };
    std::vector<std::optional<QString>> reads{std::nullopt};
    for (const QString& id : operations)
        reads.emplace_back(id);
    QStringList revsets;
    QString flags;
    for (const std::optional<QString>& operation : reads) {
        revsets << at(operation, QStringLiteral("working_copies()"));
        for (const QString& name : names)
            flags += QStringLiteral(" ++ if(self.contained_in(")
                     + Revset::quoteLiteral(at(operation, QStringLiteral("present(") + Revset::quoteLiteral(name)
                                                              + QStringLiteral("@)")))
                     + QStringLiteral("), \"1\", \"0\")");
    }
    const ProcessResult r = invocation().run(
        {QStringLiteral("log"), QStringLiteral("--no-graph"), QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"),
         revsets.join(QStringLiteral(" | ")), QStringLiteral("-T"),
         QStringLiteral("self.commit_id() ++ \" \"") + flags + QStringLiteral(" ++ \"\\n\"")},
        reason);
    const qsizetype width = qsizetype(reads.size()) * names.size();
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0 || line.size() - space - 1 != width)
            continue;
        const QString commitID = QString::fromUtf8(line.left(space));
        if (!Revset::isCommitID(commitID))
            continue;
        for (qsizetype i = 0; i < width; ++i) {
            if (line.at(space + 1 + i) == '1')
                found[size_t(i / names.size())][names.at(i % names.size())] = commitID;
        }
    }
    return found;
}

namespace {

// Each workspace line as a JSON value; a value jj could not render ("<Error: ...>") reads as null.
template <typename Line> void forEachWorkspaceLine(const QByteArray& output, const Line& line)
{
    static const QRegularExpression renderError(QStringLiteral("<Error: [^>]*>"));
    for (const QByteArray& bytes : output.split('\n')) {
        if (bytes.isEmpty())
            continue;
        const QString text = QString::fromUtf8(bytes);
        try {
            line(parseJsonValue(bytes));
            continue;
        } catch (const DecodingError&) {
        }
        try {
            QString repaired = text;
            repaired.replace(renderError, QStringLiteral("null"));
            if (ProcessExecutor::decodeStrictUtf8(bytes).isEmpty())
                throw DecodingError{DecodingError::Kind::dataCorrupted, {}, {}, {},
                                    QStringLiteral("The given data was not valid UTF-8."), {}};
            line(parseJsonValue(repaired.toUtf8()));
        } catch (const DecodingError& error) {
            throw JJError::parseError(QStringLiteral("workspaces line=") + text, error);
        }
    }
}

} // namespace

std::vector<JJWorkspace> JJClient::parseWorkspaceList(const QByteArray& output)
{
    std::vector<JJWorkspace> result;
    forEachWorkspaceLine(output, [&](const QJsonValue& value) { result.push_back(JJWorkspace::fromJson(value)); });
    return result;
}

JJClient::StateWorkspaces JJClient::parseStateWorkspaceList(const QByteArray& output)
{
    StateWorkspaces result;
    forEachWorkspaceLine(output, [&](const QJsonValue& value) {
        result.workspaces.push_back(JJWorkspace::fromJson(value));
        if (!result.userEmail)
            result.userEmail = JsonObjectReader(value).optionalString(QStringLiteral("user_email"));
    });
    return result;
}

bool JJClient::isUsersEmail(const QString& authorEmail, const QString& userEmail)
{
    if (authorEmail.size() != userEmail.size())
        return false;
    const auto asciiLower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (qsizetype i = 0; i < authorEmail.size(); ++i) {
        if (asciiLower(authorEmail[i].unicode()) != asciiLower(userEmail[i].unicode()))
            return false;
    }
    return true;
}

std::set<QString> JJClient::behindTrunkCommitIDs(const QString& within) const
{
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(
            QStringLiteral(
                "mutable() & descendants(mutable() & (children(::trunk() ~ trunk()) ~ ::trunk())) & (") +
                within + u')',
            JJInvocation::commitIDLines),
        QStringLiteral("behindTrunkCommitIDs"));
    const QStringList lines = nonEmptyLines(r.standardOutput);
    return std::set<QString>(lines.begin(), lines.end());
}

QStringList JJClient::mineChangeIDs(const QString& within) const
{
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(QStringLiteral("mine() & (") + within + u')', JJInvocation::changeIDLines),
        QStringLiteral("mineChangeIDs"));
    return nonEmptyLines(r.standardOutput);
}

QStringList JJClient::findAllApexChangeIDs() const
{
    const ProcessResult r =
        invocation().run(JJInvocation::logArguments(
                             QStringLiteral("mutable() & description(substring:") +
                                 Revset::quoteLiteral(CommitMarkers::apexDescription) + u')',
                             QStringLiteral("self.change_id() ++ \"\\t\" ++ self.committer().timestamp() ++ \"\\n\"")),
                         QStringLiteral("findAllApexChangeIDs"));
    return apexChangeIDsNewestFirst(r.standardOutput);
}

QStringList JJClient::apexChangeIDsNewestFirst(const QString& output)
{
    struct Entry {
        QString changeID;
        QString timestamp;
        std::optional<qint64> instant;
    };
    std::vector<Entry> entries;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab <= 0 || tab == line.size() - 1)
            continue;
        const QString timestamp = line.mid(tab + 1);
        entries.push_back({line.left(tab), timestamp, timestampInstant(timestamp)});
    }
    // Newest first by instant; texts that are not timestamps compare as text, after the others.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.instant && b.instant)
            return *a.instant > *b.instant;
        if (a.instant.has_value() != b.instant.has_value())
            return a.instant.has_value();
        return a.timestamp > b.timestamp;
    });
    QStringList result;
    for (const Entry& e : entries)
        result << e.changeID;
    return result;
}

std::optional<QString> JJClient::findApexChangeID() const
{
    const QStringList all = findAllApexChangeIDs();
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

std::vector<quint8> JJClient::takeStateFlags(QByteArray& text, std::string_view letters)
{
    Q_ASSERT(letters.size() <= 8);
    const qsizetype width = qsizetype(letters.size());
    const char* const set = letters.data();
    std::vector<quint8> flags;
    char* const data = text.data();
    const qsizetype size = text.size();
    qsizetype read = 0;
    qsizetype write = 0;
    while (read < size) {
        qsizetype end = read;
        while (end < size && data[end] != '\n' && data[end] != JJTemplateBuilder::stateRecordEnd)
            ++end;
        if (end < size)
            data[end] = '\n';
        qsizetype from = read;
        if (end > read) {
            quint8 lineFlags = 0;
            bool wellFormed = end - read > width;
            for (qsizetype i = 0; wellFormed && i < width; ++i) {
                const char c = data[read + i];
                if (c == set[i])
                    lineFlags |= quint8(1u << i);
                else if (c != '-')
                    wellFormed = false;
            }
            if (wellFormed)
                from += width;
            flags.push_back(wellFormed ? lineFlags : 0);
        }
        const qsizetype length = end - from + (end < size ? 1 : 0);
        if (write != from)
            std::memmove(data + write, data + from, size_t(length));
        write += length;
        read = end + 1;
    }
    text.truncate(write);
    return flags;
}

QString JJClient::stateFlagScope(const QString& revset)
{
    return revset == defaultRevset
               ? QStringLiteral("bookmarks() | remote_bookmarks() | working_copies() | trunk() | immutable_heads()")
               : revset;
}

namespace {

// What reads of one repository remember of its marker commits: a trunk commit and the marker
// commits at or below it. Both are fixed by the commit's ancestry, so any remembered pair stays
// true; only whether trunk still descends from the commit must be asked again.
struct MarkerMemory {
    QString trunkCommitID;
    std::set<QString> markerCommitIDs;
};

// Reads of one repository run on several threads at once; what they remember is shared by
// repository path, across every gateway of the process.
std::mutex& markerMemoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, MarkerMemory>& markerMemories()
{
    static std::map<QString, MarkerMemory> memories;
    return memories;
}

std::optional<MarkerMemory> recallMarkerCommits(const QString& repositoryPath)
{
    const std::lock_guard lock(markerMemoryMutex());
    const auto it = markerMemories().find(repositoryPath);
    if (it == markerMemories().end())
        return std::nullopt;
    return it->second;
}

void rememberMarkerCommits(const QString& repositoryPath, std::optional<MarkerMemory> memory)
{
    const std::lock_guard lock(markerMemoryMutex());
    if (memory)
        markerMemories()[repositoryPath] = std::move(*memory);
    else
        markerMemories().erase(repositoryPath);
}

// What the last read of a repository and revset found of its state log: the parents outside it
// (an empty set too: it tells the next read that nothing needs asking) and how many commits it held.
// A long log of the default revset also leaves its records, indexed by a job of the read pool
// after the read, with the operation it was printed at (for a log printed whole, the head just
// before jj started): JJClient::stateLogParts.
struct LogMemory {
    std::set<QString> parentsOutside;
    size_t logged = 0;
    std::optional<QString> operation;
    QFuture<std::shared_ptr<const CommitsByID>> records;
};

QString logMemoryKey(const QString& repositoryPath, const QString& revset)
{
    return repositoryPath + u'\n' + revset;
}

std::map<QString, LogMemory>& logMemories()
{
    static std::map<QString, LogMemory> memories;
    return memories;
}

std::optional<LogMemory> recallLog(const QString& key)
{
    const std::lock_guard lock(markerMemoryMutex());
    const auto it = logMemories().find(key);
    if (it == logMemories().end())
        return std::nullopt;
    return it->second;
}

void rememberLog(const QString& key, LogMemory memory)
{
    const std::lock_guard lock(markerMemoryMutex());
    logMemories()[key] = std::move(memory);
}

std::optional<size_t>& stateLogSplitSetting()
{
    // Two logs at once and the read's other children want four cores; on two, the second log
    // takes its core from them. At about 10,000 logged commits the read after an action ends
    // sooner in two parts; at about 1,000 the second process costs more than it saves.
    static std::optional<size_t> from =
        QThread::idealThreadCount() >= 4 ? std::optional<size_t>(5'000) : std::nullopt;
    return from;
}

// Where commits stand in jj's order at `operation` (newest first, as every log): a short log of
// just those commits. Nothing when an ID is not a full commit ID, the list needs more than one
// run, or jj fails.
std::optional<QStringList> placingOrder(const JJInvocation& jj, const QString& operation, const QStringList& ids)
{
    std::set<QString> named;
    for (const QString& id : ids) {
        if (!Revset::isCommitID(id))
            return std::nullopt;
        named.insert(id);
    }
    const std::vector<QStringList> runs = JJClient::commitIDsRevsetArguments(named);
    if (runs.size() != 1)
        return std::nullopt;
    QByteArray text;
    try {
        text = jj.run(JJInvocation::logArguments(runs.front(), JJInvocation::commitIDLines,
                                                 JJInvocation::LogOrder::templateFirst, operation),
                      QStringLiteral("log/placement"))
                   .standardOutputData;
    } catch (const QException&) {
        return std::nullopt;
    }
    QStringList order;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty())
            order << QString::fromLatin1(line);
    }
    return order;
}

// The state log of `query` printed by two jj processes at once as `parts` says, and decoded
// while they print, as one log. Nothing when either process failed, their parts did not pair up
// or merge (`unplaced` is then set when a commit could not be placed in the earlier read's
// order), or a known commit's record named a commit the earlier records lack (the caller then
// runs the log again, in the end whole, which reports any fault of its own); a record that does
// not decode fails as in a whole log.
std::optional<StateLogStream::Log> stateLogInHalves(const JJInvocation& jj, const JJClient::StateLogQuery& query,
                                                    const JJClient::StateLogParts& parts, bool keepRecords,
                                                    bool* unplaced = nullptr)
{
    StateLogStream stream(query.flagLetters, JJTemplateBuilder::stateRecordEnd, parts.known, keepRecords);
    const auto toStream = [&stream](QByteArray joined) { stream.take(std::move(joined)); };
    // The parts of each record joined, or the two parts' commits merged.
    StateLogHalves halves(JJTemplateBuilder::stateRecordEnd, toStream);
    StateLogMerge merge(query.flagLetters.size(), JJTemplateBuilder::stateRecordEnd, parts.known, toStream,
                        [&jj, &parts](const QStringList& ids) { return placingOrder(jj, parts.operation, ids); });
    // Once a commit cannot be placed, both processes are ended: the caller prints the log again.
    std::stop_source stopParts;
    const auto stopOnFailure = [&] {
        if (merge.failed())
            stopParts.request_stop();
    };
    const std::function<void(QByteArray)> takeFirst = [&](QByteArray piece) {
        if (!parts.splitByCommits)
            return halves.takeFirst(std::move(piece));
        merge.takeFirst(std::move(piece));
        stopOnFailure();
    };
    const std::function<void(QByteArray)> takeSecond = [&](QByteArray piece) {
        if (!parts.splitByCommits)
            return halves.takeSecond(std::move(piece));
        merge.takeSecond(std::move(piece));
        stopOnFailure();
    };
    const auto arguments = [&](const QString& revset, const QString& logTemplate) {
        return JJInvocation::logArguments(revset, logTemplate, JJInvocation::LogOrder::templateFirst,
                                          parts.operation);
    };
    const std::optional<quint64> parent = Perf::currentSpanID();
    QFuture<void> second = QtConcurrent::run(
        &ReadPool::pool(),
        [jj, parent, &takeSecond, stop = stopParts.get_token(),
         secondArguments = arguments(parts.secondRevset, parts.secondTemplate)] {
            Perf::ParentBinding binding(parent);
            jj.runStreaming(secondArguments, QStringLiteral("log/second part"), takeSecond,
                            JJTemplateBuilder::stateRecordEnd, stop);
        });
    bool printed = true;
    // The second process's job uses `halves` and `merge` until it ends: it is waited for whatever happens.
    std::exception_ptr fault;
    try {
        jj.runStreaming(arguments(parts.firstRevset, parts.firstTemplate), QStringLiteral("log"), takeFirst,
                        JJTemplateBuilder::stateRecordEnd, stopParts.get_token());
    } catch (const QException&) {
        printed = false;
    } catch (...) {
        fault = std::current_exception();
    }
    try {
        second.waitForFinished();
    } catch (...) {
        printed = false;
    }
    if (fault)
        std::rethrow_exception(fault);
    const bool joined = printed && (parts.splitByCommits ? merge.finish() : halves.finish());
    // The processes were stopped once a commit could not be placed, or that showed at their end.
    if (unplaced && parts.splitByCommits && merge.failed())
        *unplaced = true;
    if (!joined)
        return std::nullopt;
    StateLogStream::Log log = stream.finish();
    if (log.namedUnknownCommit)
        return std::nullopt;
    return log;
}

// The records a read kept, indexed by commit ID on the read pool.
QFuture<std::shared_ptr<const CommitsByID>> indexRecords(std::vector<std::vector<JJCommit>> kept)
{
    return QtConcurrent::run(&ReadPool::pool(), [kept = std::move(kept)]() mutable {
        return Perf::measure(QStringLiteral("repoState/indexRecords"), PerfCategory::snapshot, [&] {
            return std::shared_ptr<const CommitsByID>(std::make_shared<const CommitsByID>(std::move(kept)));
        });
    });
}

// Beyond this many marker commits below trunk, naming each one costs more than the search.
constexpr size_t mostRememberedMarkerCommits = 200;

constexpr std::string_view stateFlagLetters = "btx";
constexpr std::string_view markerStateFlagLetters = "btxar";

// The line of the one trunk commit of a state log, or nothing when trunk() is not there or names
// several commits.
std::optional<size_t> singleTrunkLine(const std::vector<quint8>& flags)
{
    std::optional<size_t> line;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] & JJClient::severalTrunksFlag)
            return std::nullopt;
        if (flags[i] & JJClient::trunkFlag) {
            if (line)
                return std::nullopt;
            line = i;
        }
    }
    return line;
}

// The trunk commit of a state log with the marker flags and every marker commit at or below it,
// or nothing when the log holds no single trunk commit or too many markers below it.
std::optional<MarkerMemory> markerCommitsBelowTrunk(const IndexedCommitLog& commits,
                                                    const std::vector<quint8>& flags)
{
    const std::optional<size_t> trunkLine = singleTrunkLine(flags);
    if (!trunkLine || *trunkLine >= commits.size() || !Revset::isCommitID(commits[*trunkLine].commitID))
        return std::nullopt;
    MarkerMemory memory{commits[*trunkLine].commitID, {}};
    for (size_t i = 0; i < commits.size() && i < flags.size(); ++i) {
        // What the default revset's description(substring:...) terms match, noted as it was decoded.
        if (!(flags[i] & JJClient::atOrBelowTrunkFlag) || !(commits.traits()[i] & IndexedCommitLog::markerDescribed))
            continue;
        if (!Revset::isCommitID(commits[i].commitID) || memory.markerCommitIDs.size() == mostRememberedMarkerCommits)
            return std::nullopt;
        memory.markerCommitIDs.insert(commits[i].commitID);
    }
    return memory;
}

} // namespace

QString JJClient::narrowedDefaultRevset(const QString& trunkCommitID, const std::set<QString>& markerCommitIDs)
{
    // A commit's ancestors never change, so the marker commits at or below the trunk commit are
    // the remembered ones; jj need only read the descriptions of the commits above it, and of
    // those only the ones the first term does not already hold.
    QString revset = narrowedStateRevsetBeforeMarkers + QStringLiteral(" | ((") + markerSearchRevset
                     + QStringLiteral(") ~ (::") + Revset::commitTerm(trunkCommitID) + QStringLiteral(" | ")
                     + reachedMutable + QStringLiteral("))");
    for (const QString& id : markerCommitIDs)
        revset += QStringLiteral(" | ") + Revset::commitTerm(id);
    return revset;
}

JJClient::StateLogQuery JJClient::stateLogQuery(const QString& revset) const
{
    const QString scope = stateFlagScope(revset);
    if (revset != defaultRevset)
        return {revset, JJTemplateBuilder::stateLogTemplate(scope), stateFlagLetters, std::nullopt};
    const std::optional<MarkerMemory> memory = recallMarkerCommits(repositoryPath_);
    if (!memory)
        return {revset, JJTemplateBuilder::markerStateLogTemplate(scope, std::nullopt), markerStateFlagLetters,
                std::nullopt};
    return {narrowedDefaultRevset(memory->trunkCommitID, memory->markerCommitIDs),
            JJTemplateBuilder::markerStateLogTemplate(scope, memory->trunkCommitID), markerStateFlagLetters,
            memory->trunkCommitID};
}

void JJClient::forgetEarlierReads() const
{
    rememberMarkerCommits(repositoryPath_, std::nullopt);
    const std::lock_guard lock(markerMemoryMutex());
    const QString prefix = repositoryPath_ + u'\n';
    const auto forget = [&prefix](auto& memories) {
        for (auto it = memories.lower_bound(prefix); it != memories.end() && it->first.startsWith(prefix);)
            it = memories.erase(it);
    };
    forget(logMemories());
}

std::optional<size_t> JJClient::stateLogSplitFrom()
{
    const std::lock_guard lock(markerMemoryMutex());
    return stateLogSplitSetting();
}

void JJClient::setStateLogSplitFrom(std::optional<size_t> commits)
{
    const std::lock_guard lock(markerMemoryMutex());
    stateLogSplitSetting() = commits;
}

std::optional<JJClient::StateLogParts> JJClient::stateLogParts(const QString& revset, const StateLogQuery& query,
                                                               bool byCommits) const
{
    const std::optional<size_t> splitFrom = stateLogSplitFrom();
    const std::optional<LogMemory> lastLog = recallLog(logMemoryKey(repositoryPath_, revset));
    if (!splitFrom || !lastLog || lastLog->logged < *splitFrom)
        return std::nullopt;
    std::optional<QString> operation = readsAt_;
    try {
        if (!operation)
            operation = JJRepoDetector::operationHead(JJRepoDetector::sharedRepositoryPath(repositoryPath_));
    } catch (const JJError&) {
    }
    if (!operation)
        return std::nullopt;
    // Every commit of this set at that operation was in the last read's log: it is a term of the
    // default revset, narrowed or not. A commit ID fixes every field but those of the operation.
    // jj starts at once; the records are waited for by the first job that decodes its output.
    std::optional<QString> knownRevset;
    if (revset == defaultRevset && lastLog->operation && lastLog->records.isValid())
        knownRevset =
            QStringLiteral("at_operation(") + *lastLog->operation + QStringLiteral(", ::bookmarks() ~ ::trunk())");
    // Split by commits once the records are indexed (they are by the time anyone acts again):
    // the deep ones were in that log, so the second part holds known commits only.
    std::shared_ptr<const CommitsByID> records;
    if (byCommits && knownRevset && lastLog->records.isFinished()) {
        try {
            records = lastLog->records.result();
        } catch (...) {
        }
    }
    if (records && records->halvingDepth()) {
        const std::optional<QString> known = JJTemplateBuilder::knownStateLogTemplate(query.logTemplate, *knownRevset);
        if (known) {
            const QString deep = QStringLiteral("at_operation(") + *lastLog->operation
                                 + QStringLiteral(", (::bookmarks() ~ ::trunk()) ~ ancestors(bookmarks(), ")
                                 + QString::number(*records->halvingDepth()) + QStringLiteral("))");
            // jj counts the commits a revset names as visible while it evaluates it, also those
            // that are hidden now (the deep set names the earlier operation's commits): the log's
            // own revset is evaluated apart, at its operation, so that no rewritten commit joins it.
            const QString logged = QStringLiteral("at_operation(") + *operation + QStringLiteral(", ") + query.revset
                                   + u')';
            return StateLogParts{*operation, *known,       *known, lastLog->records, logged + QStringLiteral(" ~ ") + deep,
                                 logged + QStringLiteral(" & ") + deep, true};
        }
    }
    const std::optional<std::pair<QString, QString>> templates =
        JJTemplateBuilder::stateLogTemplateHalves(query.logTemplate, knownRevset);
    if (!templates)
        return std::nullopt;
    return StateLogParts{*operation,
                         templates->first,
                         templates->second,
                         knownRevset ? lastLog->records : QFuture<std::shared_ptr<const CommitsByID>>(),
                         query.revset,
                         query.revset,
                         false};
}

JJClient::RepoStateInputs JJClient::readRepoStateInputs(const QString& revset, MineRule mineRule) const
{
    QThreadPool& pool = ReadPool::pool();
    const std::optional<quint64> parent = Perf::currentSpanID();

    const JJInvocation jj = invocation();
    QFuture<StateWorkspaces> workspaceList = QtConcurrent::run(&pool, [jj, parent] {
        Perf::ParentBinding binding(parent);
        const QStringList args{QStringLiteral("workspace"), QStringLiteral("list"),
                               QStringLiteral("--ignore-working-copy"), QStringLiteral("-T"), stateWorkspaceTemplate};
        return parseStateWorkspaceList(jj.run(args, QStringLiteral("workspaces")).standardOutputData);
    });
    // The log of the parents outside the state log; a very long list of them takes several runs.
    const auto parentsLog = [jj](const std::set<QString>& missing, const QString& reason) {
        QByteArray text;
        for (const QStringList& revsetOptions : commitIDsRevsetArguments(missing))
            text += jj.run(JJInvocation::logArguments(revsetOptions, JJTemplateBuilder::stateParentsTemplate,
                                                      JJInvocation::LogOrder::templateFirst),
                           reason)
                        .standardOutputData;
        return text;
    };
    // A parents' log decoded; the guesses below are decoded by the job that ran them, beside the
    // state log, so that the read has nothing of theirs left to do once the state log ends.
    struct ParentsLog {
        std::vector<quint8> flags;
        std::vector<JJCommit> commits;
        std::set<QString> commitIDs;
    };
    const auto decodeParents = [](QByteArray text) {
        ParentsLog log;
        log.flags = takeStateFlags(text);
        log.commits = parseCommitLog(text);
        for (const JJCommit& c : log.commits)
            log.commitIDs.insert(c.commitID);
        return std::optional<ParentsLog>(std::move(log));
    };
    // The parents outside the log rarely change between two reads: those the last read of this
    // revset found are asked beside the log, and their answer stands when the log names exactly
    // them again. It is only a guess; a failure of it is no failure of the read.
    const QString memoryKey = logMemoryKey(repositoryPath_, revset);
    const std::optional<LogMemory> lastLog = recallLog(memoryKey);
    QFuture<std::optional<ParentsLog>> guessedParents;
    if (lastLog) {
        guessedParents = QtConcurrent::run(&pool, [parentsLog, decodeParents, missing = lastLog->parentsOutside, parent] {
            Perf::ParentBinding binding(parent);
            QByteArray text;
            try {
                text = parentsLog(missing, QStringLiteral("repoState/rememberedParents"));
            } catch (const QException&) {
                return std::optional<ParentsLog>();
            }
            return decodeParents(std::move(text));
        });
    } else {
        // Nothing remembered (the first read of this repository in this process): jj is asked for
        // the parents outside the revset by a revset of its own, beside the log, instead of by
        // their IDs once the log has named them. Its answer stands when it holds exactly the
        // parents the log names (an operation landing between the two children may differ).
        guessedParents = QtConcurrent::run(&pool, [jj, decodeParents, revset, parent] {
            Perf::ParentBinding binding(parent);
            QByteArray text;
            try {
                text = jj.run(JJInvocation::logArguments(QStringLiteral("parents(") + revset + QStringLiteral(") ~ (")
                                                             + revset + u')',
                                                         JJTemplateBuilder::stateParentsTemplate,
                                                         JJInvocation::LogOrder::templateFirst),
                              QStringLiteral("repoState/parentsOfLog"))
                           .standardOutputData;
            } catch (const QException&) {
                return std::optional<ParentsLog>();
            }
            return decodeParents(std::move(text));
        });
    }
    const auto joinAll = [&] {
        join(guessedParents);
        join(workspaceList);
    };

    RepoStateInputs inputs;
    std::vector<quint8> flags;
    std::vector<quint8> parentFlags;
    size_t logged = 0;
    QString loggedRevset;
    try {
        // The commit log runs on the calling thread, decoded while jj prints it, while the
        // workspace list (and the remembered parents) run on the pool.
        StateLogQuery query = stateLogQuery(revset);
        // A log as long as this one was last time is printed in two parts at once, at the
        // operation that is the repository's head now; without a single head it is printed whole.
        // A long log of the default revset keeps its records for the next read.
        const std::optional<size_t> splitFrom = stateLogSplitFrom();
        const bool keepRecords = splitFrom && revset == defaultRevset && (!lastLog || lastLog->logged >= *splitFrom);
        StateLogStream::Log log;
        std::optional<QString> printedAt;
        for (;;) {
            std::optional<StateLogStream::Log> inHalves;
            std::optional<StateLogParts> parts = stateLogParts(revset, query);
            bool unplaced = false;
            if (parts)
                inHalves = stateLogInHalves(jj, query, *parts, keepRecords, &unplaced);
            // Commits neither the earlier read's order nor jj's short answer could place (too many
            // that an undo brought back, an index built anew): the two processes share each
            // record instead, which places every commit as jj prints it.
            if (!inHalves && unplaced) {
                parts = stateLogParts(revset, query, false);
                if (parts)
                    inHalves = stateLogInHalves(jj, query, *parts, keepRecords);
            }
            if (inHalves) {
                log = std::move(*inHalves);
                printedAt = parts->operation;
            } else {
                printedAt.reset();
                if (keepRecords) {
                    try {
                        printedAt = readsAt_ ? readsAt_
                                             : JJRepoDetector::operationHead(
                                                   JJRepoDetector::sharedRepositoryPath(repositoryPath_));
                    } catch (const JJError&) {
                    }
                }
                StateLogStream stream(query.flagLetters, JJTemplateBuilder::stateRecordEnd, {}, keepRecords);
                jj.runStreaming(JJInvocation::logArguments(query.revset, query.logTemplate,
                                                           JJInvocation::LogOrder::templateFirst),
                                QStringLiteral("log"), [&stream](QByteArray piece) { stream.take(std::move(piece)); },
                                JJTemplateBuilder::stateRecordEnd);
                log = stream.finish();
            }
            if (!query.narrowedBelow)
                break;
            const std::optional<size_t> trunkLine = singleTrunkLine(log.flags);
            if (trunkLine && (log.flags[*trunkLine] & abovePreviousTrunkFlag))
                break;
            // Trunk no longer descends from the remembered commit (it was rewritten, or trunk()
            // names another bookmark): that commit may be hidden, and naming it would make jj
            // count it and its ancestors as visible. The full search decides, and is remembered.
            query = {revset, JJTemplateBuilder::markerStateLogTemplate(stateFlagScope(revset), std::nullopt),
                     markerStateFlagLetters, std::nullopt};
        }
        inputs.commits = std::move(log.commits);
        flags = std::move(log.flags);
        logged = inputs.commits.size();
        loggedRevset = query.revset;
        if (query.flagLetters == markerStateFlagLetters)
            rememberMarkerCommits(repositoryPath_, markerCommitsBelowTrunk(inputs.commits, flags));

        inputs.behindTrunkCommitIDs = std::move(log.behindTrunkCommitIDs);
        const std::set<QString>& missing = log.parentsOutside;
        LogMemory memory{missing, logged, std::nullopt, {}};
        if (keepRecords && printedAt && splitFrom && logged >= *splitFrom) {
            memory.operation = printedAt;
            memory.records = indexRecords(std::move(log.keptRecords));
        }
        rememberLog(memoryKey, std::move(memory));
        if (!missing.empty() || !lastLog) {
            std::vector<JJCommit> more;
            std::optional<ParentsLog> guessed;
            if (!lastLog || lastLog->parentsOutside == missing)
                guessed = guessedParents.result();
            if (guessed && guessed->commitIDs == missing) {
                parentFlags = std::move(guessed->flags);
                more = std::move(guessed->commits);
            } else {
                QByteArray text;
                if (!missing.empty())
                    text = parentsLog(missing, QStringLiteral("repoState/compositionInputs"));
                parentFlags = takeStateFlags(text);
                more = parseCommitLog(text);
            }
            inputs.commits.append(IndexedCommitLog::Piece(std::move(more)));
        }
        StateWorkspaces stateWorkspaces = workspaceList.result();
        inputs.workspaces = std::move(stateWorkspaces.workspaces);
        // The user's commits among those logged: mine() compares authors with the address that
        // the workspace list named. Without one (no workspace, or jj could not say), or when the
        // user defined a mine() of their own, jj is asked.
        if (stateWorkspaces.userEmail && mineRule == MineRule::usersEmail) {
            for (size_t i = 0; i < logged; ++i) {
                if (isUsersEmail(inputs.commits[i].author.email, *stateWorkspaces.userEmail))
                    inputs.mineChangeIDs.insert(inputs.commits[i].changeID);
            }
        } else {
            const QStringList mine = mineChangeIDs(loggedRevset);
            inputs.mineChangeIDs.insert(mine.begin(), mine.end());
        }
        // A guess that was not used is still waited for: no job outlives the read.
        join(guessedParents);
    } catch (...) {
        // Every started job is joined before the failure is reported.
        joinAll();
        throw;
    }

    // Every non-empty line gave one commit, so the flags line up with the commits.
    std::vector<const QString*> trunkCommits;
    bool severalTrunks = false;
    inputs.behindTrunkOfCommits.assign(inputs.commits.size(), 0);
    for (size_t i = 0; i < logged && i < flags.size(); ++i) {
        inputs.behindTrunkOfCommits[i] = (flags[i] & behindTrunkFlag) != 0;
        if (flags[i] & trunkFlag)
            trunkCommits.push_back(&inputs.commits[i].commitID);
        severalTrunks |= (flags[i] & severalTrunksFlag) != 0;
    }
    for (size_t i = 0; logged + i < inputs.commits.size() && i < parentFlags.size(); ++i) {
        if (parentFlags[i] & trunkFlag)
            trunkCommits.push_back(&inputs.commits[logged + i].commitID);
        severalTrunks |= (parentFlags[i] & severalTrunksFlag) != 0;
    }
    // trunk() usually names one commit that one of the logs holds. Otherwise (the root commit
    // outside both logs, or several commits) it is asked as before, and degrades to none.
    if (trunkCommits.size() == 1 && !severalTrunks) {
        inputs.trunkCommitID = *trunkCommits.front();
    } else {
        try {
            inputs.trunkCommitID = trunkCommitID();
        } catch (const QException&) {
        }
    }

    // The selected workspace is the one whose root is this gateway's path. jj may print a root
    // in another form than the one the repository was opened with (a symbolic link, "..").
    const QString reference = QDir::cleanPath(QDir::current().absoluteFilePath(repositoryPath_));
    const QString referenceComparable = comparablePath(repositoryPath_);
    for (const JJWorkspace& ws : inputs.workspaces) {
        if (ws.root && comparablePath(*ws.root) == referenceComparable) {
            inputs.selectedWorkspaceName = ws.name;
            break;
        }
    }
    if (!inputs.selectedWorkspaceName) {
        JJWorkspace* rootless = nullptr;
        int rootlessCount = 0;
        for (JJWorkspace& ws : inputs.workspaces) {
            if (!ws.root) {
                rootless = &ws;
                ++rootlessCount;
            }
        }
        if (rootlessCount == 1) {
            rootless->root = reference;
            inputs.selectedWorkspaceName = rootless->name;
        }
    }
    return inputs;
}

} // namespace kelvo
