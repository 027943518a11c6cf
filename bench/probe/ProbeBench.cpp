#include "ProbeBench.h"

#include "ZUVer/model/BookmarkGraphBuilder.h"
#include "ZUVer/perf/PerfTrace.h"
#include "ZUVer/records/JJTemplateBuilder.h"
#include "ZUVer/repository/RepoStateRead.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace kelvo::probe {

namespace {

// The children of one repository-state read: the five queries that run side by side. Their
// arguments are those of the gateway's queries, so the floor runs exactly the work jj must do.
QList<QStringList> batchArguments(const QString& revset)
{
    return {
        {"log", "--no-graph", "--ignore-working-copy", "-T", JJTemplateBuilder::commitTemplate, "-r", revset},
        {"log", "--no-graph", "--ignore-working-copy", "-r", "mine() & (" + revset + ")", "-T",
         "change_id ++ \"\\n\""},
        {"log", "--no-graph", "--ignore-working-copy", "-r",
         "mutable() & descendants(mutable() & (children(::trunk() ~ trunk()) ~ ::trunk())) & (" + revset + ")",
         "-T", "commit_id ++ \"\\n\""},
        {"workspace", "list", "--ignore-working-copy", "-T", JJClient::workspaceTemplate},
        {"log", "--no-graph", "--ignore-working-copy", "-r", "trunk()", "-T", "commit_id"},
    };
}

std::unique_ptr<QProcess> start(const QString& root, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(root);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start("/usr/bin/env", QStringList{"jj", "--no-pager", "--color=never", "-R", root} + arguments);
    return process;
}

QByteArray finish(QProcess& process)
{
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("a jj child of the floor failed: "
                                 + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Floor {
    double ms = 0;
    QByteArray log;
    QByteArray parents;
    QByteArray workspaces;
};

Floor runFloor(const JJClient& client)
{
    const QString& root = client.repositoryPath();
    Floor floor;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QStringList& arguments : batchArguments(JJClient::defaultRevset))
        children.push_back(start(root, arguments));
    std::vector<QByteArray> outputs;
    for (auto& child : children)
        outputs.push_back(finish(*child));
    floor.ms = msSince(timer);
    floor.log = outputs[0];
    floor.workspaces = outputs[3];

    // The follow-up log of parents outside the first one; finding which those are is the
    // read's work, not jj's, so it stays out of the floor's time.
    const std::vector<JJCommit> logged = JJClient::parseNDJSON<JJCommit>(floor.log, "log");
    if (const std::optional<QString> missing = JJClient::missingParentRevset(logged)) {
        timer.restart();
        auto child = start(root, {"log", "--no-graph", "--ignore-working-copy", "-T",
                                  JJTemplateBuilder::commitTemplate, "-r", *missing});
        floor.parents = finish(*child);
        floor.ms += msSince(timer);
    }
    return floor;
}

struct BuildTimes {
    double decodeMs = 0;
    double buildMs = 0;
    size_t logged = 0;
};

// Decoding both logs and building the state from them, as the read does after its children end.
BuildTimes decodeAndBuild(const Floor& floor, const std::optional<QString>& apexChangeID,
                                         const std::map<QString, QString>& compositionChangeIDs)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<JJCommit> commits = JJClient::parseCommitLog(floor.log);
    const size_t logged = commits.size();
    for (JJCommit& c : JJClient::parseCommitLog(floor.parents))
        commits.push_back(std::move(c));
    const std::vector<JJWorkspace> workspaces = JJClient::parseWorkspaceList(floor.workspaces);
    const double decoded = msSince(timer);
    const RepoState state = BookmarkGraphBuilder::build(commits, {}, apexChangeID, {}, workspaces, std::nullopt,
                                                        compositionChangeIDs, std::nullopt);
    const double built = msSince(timer);
    Q_UNUSED(state);
    return {decoded, built - decoded, logged};
}

// The read's own critical path, from the spans its children recorded: the slowest child of the
// parallel batch, or the commit log followed by the log of its missing parents when that ends
// later. It shares the read's own jj timings, so on a busy machine it shows the read's cost
// without the noise between separate runs.
std::optional<double> childrenOfRead(quint64 sinceNs)
{
    if (!Perf::isEnabled())
        return std::nullopt;
    double slowestBatchChild = 0;
    double log = 0;
    double followUp = 0;
    for (const PerfEvent& event : Perf::events()) {
        if (event.category != PerfCategory::subprocess || event.startNs < sinceNs)
            continue;
        if (event.label.endsWith(QStringLiteral("repoState/compositionInputs")))
            followUp += event.durationMs();
        else
            slowestBatchChild = std::max(slowestBatchChild, event.durationMs());
        if (event.label.endsWith(QStringLiteral("| log")))
            log = event.durationMs();
    }
    return std::max(slowestBatchChild, log + followUp);
}

} // namespace

int runBench(const JJClient& client, const std::optional<QString>& apexChangeID,
             const std::map<QString, QString>& compositionChangeIDs, int runs)
{
    // One read first, untimed: jj's own caches (index, operation heads) warm up for both sides.
    readRepoState(client, JJClient::defaultRevset, apexChangeID, compositionChangeIDs);
    runFloor(client);

    std::vector<double> reads, floors, overheads, builds, readOverheads;
    for (int i = 0; i < runs; ++i) {
        const quint64 since = Perf::nowNs();
        QElapsedTimer timer;
        timer.start();
        const RepoState state = readRepoState(client, JJClient::defaultRevset, apexChangeID, compositionChangeIDs);
        const double read = msSince(timer);
        const std::optional<double> readFloor = childrenOfRead(since);
        const Floor floor = runFloor(client);
        const BuildTimes times = decodeAndBuild(floor, apexChangeID, compositionChangeIDs);
        const double build = times.decodeMs + times.buildMs;
        reads.push_back(read);
        floors.push_back(floor.ms);
        overheads.push_back(read - floor.ms);
        builds.push_back(build);
        if (readFloor)
            readOverheads.push_back(read - *readFloor);
        std::printf("run=%d repoState_ms=%.1f floor_ms=%.1f overhead_ms=%.1f build_ms=%.1f (decode %.1f, builder "
                    "%.1f) read_children_ms=%.1f logged_commits=%zu commits=%zu bookmarks=%zu\n",
                    i + 1, read, floor.ms, read - floor.ms, build, times.decodeMs, times.buildMs,
                    readFloor.value_or(0), times.logged, state.commits.size(), state.bookmarks.size());
        std::fflush(stdout);
    }
    if (!readOverheads.empty())
        std::printf("overhead_over_own_children_ms=%.1f (median of repoState minus its own children's critical path)\n",
                    median(readOverheads));
    std::printf("repoState_ms=%.1f floor_ms=%.1f overhead_ms=%.1f build_ms=%.1f\n", median(reads), median(floors),
                median(overheads), median(builds));
    return 0;
}

} // namespace kelvo::probe
