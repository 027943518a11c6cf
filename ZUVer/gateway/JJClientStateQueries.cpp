#include "ZUVer/gateway/JJClient.h"

namespace kelvo {

const QString JJClient::defaultRevset = QStringLiteral(
    R"R((::(bookmarks() | remote_bookmarks() | working_copies()) & ~immutable()) | (::bookmarks() ~ ::trunk()) | bookmarks() | remote_bookmarks() | working_copies() | (mine() & ~immutable()) | (bookmarks()..tracked_remote_bookmarks()) | (tracked_remote_bookmarks()..bookmarks()) | parents(roots((::(bookmarks() | working_copies())) & ~immutable())) | description(substring:"wip: Kelvo apex commit") | description(substring:"wip: Kelvo composition "))R");

const QString JJClient::workspaceTemplate = QStringLiteral(
    R"T("{\"name\":" ++ json(name) ++ ",\"root\":" ++ json(root) ++ ",\"commit_id\":" ++ json(target.commit_id()) ++ ",\"change_id\":" ++ json(target.change_id()) ++ "}\n")T");

} // namespace kelvo

namespace kelvo {

JJVersion JJClient::version() const
{
    const ProcessResult result = run({QStringLiteral("version")}, QStringLiteral("version"), false);
    const std::optional<JJVersion> parsed = JJVersion::parsing(result.stdout);
    if (!parsed)
        throw JJError::parseError(QStringLiteral("version"),
                                  StringParseError{QStringLiteral("cannot parse: ") + result.stdout});
    if (!parsed->isSupported())
        throw JJError::incompatibleVersion(parsed->raw, JJVersion::minimumSupported().raw);
    return *parsed;
}

} // namespace kelvo

#include "ZUVer/gateway/GatewayText.h"
#include "ZUVer/gateway/JsonDecoding.h"
#include "ZUVer/model/BookmarkGraphBuilder.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace kelvo {

using gatewaytext::nonEmptyLines;

namespace {

// The pool of the parallel reads: never the global pool, which is sized to the cores and may be
// busy with the caller's own jobs. A job that has not started when its result is awaited runs
// on the waiting thread, so waiting on this pool from this pool cannot deadlock.
QThreadPool& gatewayReadPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(16, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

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

} // namespace

QString JJClient::trunkCommitID() const
{
    const ProcessResult r = run({QStringLiteral("log"), QStringLiteral("--no-graph"),
                                 QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"), QStringLiteral("trunk()"),
                                 QStringLiteral("-T"), QStringLiteral("commit_id")},
                                QStringLiteral("trunkCommitID"));
    return r.stdout.trimmed();
}

std::vector<JJWorkspace> JJClient::workspaces(const std::optional<QString>& atOperation) const
{
    QStringList args{QStringLiteral("workspace"), QStringLiteral("list"), QStringLiteral("--ignore-working-copy"),
                     QStringLiteral("-T"), workspaceTemplate};
    if (atOperation)
        args << QStringLiteral("--at-operation") << *atOperation;
    const ProcessResult r = run(args, QStringLiteral("workspaces"));
    return parseWorkspaceList(r.stdoutData);
}

std::vector<JJWorkspace> JJClient::parseWorkspaceList(const QByteArray& output)
{
    static const QRegularExpression renderError(QStringLiteral("<Error: [^>]*>"));
    std::vector<JJWorkspace> result;
    for (const QByteArray& bytes : output.split('\n')) {
        if (bytes.isEmpty())
            continue;
        const QString line = QString::fromUtf8(bytes);
        try {
            result.push_back(JJWorkspace::fromJson(parseJsonValue(bytes)));
            continue;
        } catch (const DecodingError&) {
        }
        try {
            QString repaired = line;
            repaired.replace(renderError, QStringLiteral("null"));
            if (ProcessExecutor::decodeStrictUtf8(bytes).isEmpty())
                throw DecodingError{DecodingError::Kind::dataCorrupted, {}, {}, {},
                                    QStringLiteral("The given data was not valid UTF-8.")};
            result.push_back(JJWorkspace::fromJson(parseJsonValue(repaired.toUtf8())));
        } catch (const DecodingError& error) {
            throw JJError::parseError(QStringLiteral("workspaces line=") + line, error);
        }
    }
    return result;
}

std::set<QString> JJClient::behindTrunkCommitIDs(const QString& within) const
{
    const ProcessResult r =
        run({QStringLiteral("log"), QStringLiteral("--no-graph"), QStringLiteral("--ignore-working-copy"),
             QStringLiteral("-r"),
             QStringLiteral("mutable() & descendants(mutable() & (children(::trunk() ~ trunk()) ~ ::trunk())) & (")
                 + within + u')',
             QStringLiteral("-T"), QStringLiteral("commit_id ++ \"\\n\"")},
            QStringLiteral("behindTrunkCommitIDs"));
    const QStringList lines = nonEmptyLines(r.stdout);
    return std::set<QString>(lines.begin(), lines.end());
}

QStringList JJClient::mineChangeIDs(const QString& within) const
{
    const ProcessResult r = run({QStringLiteral("log"), QStringLiteral("--no-graph"),
                                 QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"),
                                 QStringLiteral("mine() & (") + within + u')', QStringLiteral("-T"),
                                 QStringLiteral("change_id ++ \"\\n\"")},
                                QStringLiteral("mineChangeIDs"));
    return nonEmptyLines(r.stdout);
}

QStringList JJClient::findAllApexChangeIDs() const
{
    const ProcessResult r =
        run({QStringLiteral("log"), QStringLiteral("--no-graph"), QStringLiteral("--ignore-working-copy"),
             QStringLiteral("-r"),
             QStringLiteral("mutable() & description(substring:") + quoteLiteral(QStringLiteral("wip: Kelvo apex commit"))
                 + u')',
             QStringLiteral("-T"), QStringLiteral("change_id ++ \"\\t\" ++ committer.timestamp() ++ \"\\n\"")},
            QStringLiteral("findAllApexChangeIDs"));
    return apexChangeIDsNewestFirst(r.stdout);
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

JJClient::RepoStateInputs JJClient::readRepoStateInputs(const QString& revset) const
{
    QThreadPool& pool = gatewayReadPool();
    const std::optional<quint64> parent = Perf::currentSpanID();

    // The parts that may fail without failing the read degrade here, inside their job.
    QFuture<QStringList> mine = QtConcurrent::run(&pool, [this, revset, parent] {
        Perf::ParentBinding binding(parent);
        try {
            return mineChangeIDs(revset);
        } catch (const QException&) {
            return QStringList();
        }
    });
    QFuture<std::set<QString>> behind = QtConcurrent::run(&pool, [this, revset, parent] {
        Perf::ParentBinding binding(parent);
        try {
            return behindTrunkCommitIDs(revset);
        } catch (const QException&) {
            return std::set<QString>();
        }
    });
    QFuture<std::vector<JJWorkspace>> workspaceList = QtConcurrent::run(&pool, [this, parent] {
        Perf::ParentBinding binding(parent);
        return workspaces();
    });
    QFuture<std::optional<QString>> trunk = QtConcurrent::run(&pool, [this, parent] {
        Perf::ParentBinding binding(parent);
        try {
            return std::optional<QString>(trunkCommitID());
        } catch (const QException&) {
            return std::optional<QString>();
        }
    });
    const auto joinAll = [&] {
        mine.waitForFinished();
        behind.waitForFinished();
        workspaceList.waitForFinished();
        trunk.waitForFinished();
    };

    RepoStateInputs inputs;
    try {
        // The commit log runs on the calling thread while the other four run on the pool.
        inputs.commits = log(revset, QStringLiteral("log"));
        if (const std::optional<QString> missing = missingParentRevset(inputs.commits)) {
            std::vector<JJCommit> more = log(*missing, QStringLiteral("repoState/compositionInputs"));
            inputs.commits.insert(inputs.commits.end(), std::make_move_iterator(more.begin()),
                                  std::make_move_iterator(more.end()));
        }
        const QStringList mineList = mine.result();
        inputs.mineChangeIDs = std::set<QString>(mineList.begin(), mineList.end());
        inputs.behindTrunkCommitIDs = behind.result();
        inputs.workspaces = workspaceList.result();
    } catch (...) {
        // Every started job is joined before the failure is reported.
        joinAll();
        throw;
    }
    inputs.trunkCommitID = trunk.result();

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

RepoState JJClient::repoState(const QString& revset, const std::optional<QString>& apexChangeID,
                              const std::map<QString, QString>& compositionChangeIDs) const
{
    const RepoStateInputs inputs = readRepoStateInputs(revset);
    return BookmarkGraphBuilder::build(inputs.commits, inputs.mineChangeIDs, apexChangeID,
                                       inputs.behindTrunkCommitIDs, inputs.workspaces, inputs.selectedWorkspaceName,
                                       compositionChangeIDs, inputs.trunkCommitID);
}

} // namespace kelvo
