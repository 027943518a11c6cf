#include "ProbeBench.h"

#include "bench/support/BenchSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/StateLogHalves.h"
#include "ZUVer/gateway/internal/StateLogMerge.h"
#include "ZUVer/gateway/internal/StateLogStream.h"
#include "ZUVer/model/BookmarkGraphBuilder.h"
#include "ZUVer/perf/PerfTrace.h"
#include "ZUVer/records/JJTemplateBuilder.h"
#include "ZUVer/repository/RepoStateRead.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvo::probe {

namespace {

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

QStringList jjArguments(const QString& root, const QStringList& arguments)
{
    return QStringList{"jj"} + kelvo::JJClient::globalOptions() + QStringList{"-R", root} + arguments;
}

// Runs one jj child as a shell would with its output sent to /dev/null: nothing is read.
void runDiscarding(const QString& root, const QStringList& arguments)
{
    std::vector<QByteArray> store{"/usr/bin/env"};
    for (const QString& a : jjArguments(root, arguments))
        store.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray dir = root.toLocal8Bit();
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, "/usr/bin/env", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start jj: " + std::string(std::strerror(error)));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a jj child of the floor failed");
}

// Runs one jj child as the read does and keeps its standard output.
QByteArray runKeeping(const QString& root, const QStringList& arguments)
{
    const ProcessResult r = ProcessExecutor::execute(jjArguments(root, arguments), root, "probe", "floor");
    if (r.exitCode != 0)
        throw std::runtime_error("a jj child of the floor failed: " + r.standardError.toStdString());
    return r.standardOutputData;
}

// Runs `chains` side by side, each of its children after the one before, and waits for all.
template <typename Child> void runChains(const std::vector<std::vector<Child>>& chains)
{
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> failures(chains.size());
    for (size_t i = 0; i < chains.size(); ++i) {
        threads.emplace_back([&, i] {
            try {
                for (const Child& child : chains[i])
                    child();
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& f : failures) {
        if (f)
            std::rethrow_exception(f);
    }
}

QStringList logArguments(const QString& logTemplate, const QStringList& revsetArguments)
{
    return QStringList{"log", "--no-graph", "--ignore-working-copy", "-T", logTemplate} + revsetArguments;
}

const QStringList trunkArguments{"log", "--no-graph", "--ignore-working-copy", "-r", "trunk()", "-T", "commit_id"};

// What the read's children print, known from a first untimed run, so that the floor can start
// the follow-up log the moment the log ends, as the read does, without the read's decoding.
struct FloorPlan {
    std::vector<QStringList> parentRuns;
    bool asksTrunk = false;
    std::optional<QString> oldParentRevset;
};

FloorPlan planFloor(const JJClient& client)
{
    const QString& root = client.repositoryPath();
    FloorPlan plan;
    const JJClient::StateLogQuery query = client.stateLogQuery(JJClient::defaultRevset);
    QByteArray log = runKeeping(root, logArguments(query.logTemplate, {"-r", query.revset}));
    const std::vector<quint8> flags = JJClient::takeStateFlags(log, query.flagLetters);
    const std::vector<JJCommit> logged = JJClient::parseCommitLog(log);
    std::set<QString> present;
    for (const JJCommit& c : logged)
        present.insert(c.commitID);
    std::set<QString> missing;
    for (const JJCommit& c : logged)
        for (const QString& p : c.parents)
            if (!present.count(p))
                missing.insert(p);
    plan.parentRuns = JJClient::commitIDsRevsetArguments(missing);
    plan.oldParentRevset = Revset::commitIDsRevset(missing);
    int trunks = 0;
    bool several = false;
    for (const quint8 f : flags) {
        trunks += (f & JJClient::trunkFlag) ? 1 : 0;
        several |= (f & JJClient::severalTrunksFlag) != 0;
    }
    for (const QStringList& run : plan.parentRuns) {
        QByteArray parents = runKeeping(root, logArguments(JJTemplateBuilder::stateParentsTemplate, run));
        for (const quint8 f : JJClient::takeStateFlags(parents))
            trunks += (f & JJClient::trunkFlag) ? 1 : 0;
    }
    plan.asksTrunk = trunks != 1 || several;
    return plan;
}

struct Floor {
    double ms = 0;
    std::string_view flagLetters;
    QByteArray log;
    QByteArray parents;
    QByteArray workspaces;
    // The records the log's known commits are read over, when it has them.
    QFuture<std::shared_ptr<const CommitsByID>> known;
};

// The two parts joined into the log one jj prints, as the read joins or merges them.
QByteArray joinedLog(QByteArray first, QByteArray second, const JJClient::StateLogParts& parts, size_t flagCount)
{
    QByteArray log;
    const auto append = [&log](QByteArray joined) { log += joined; };
    if (parts.splitByCommits) {
        StateLogMerge merge(flagCount, JJTemplateBuilder::stateRecordEnd, parts.known, append);
        merge.takeFirst(std::move(first));
        merge.takeSecond(std::move(second));
        if (!merge.finish())
            throw std::runtime_error("the two parts of the floor's log do not merge");
        return log;
    }
    StateLogHalves halves(JJTemplateBuilder::stateRecordEnd, append);
    halves.takeFirst(std::move(first));
    halves.takeSecond(std::move(second));
    if (!halves.finish())
        throw std::runtime_error("the two parts of the floor's log do not pair up");
    return log;
}

// The read's own children, drained at once: the log (in two parts at once where the read prints
// it so), and beside it the workspace list and the log of the parents outside it (a read asks
// those beside the log once an earlier read has found them, as every read here after the first
// has), and trunk() after the log when the read has to ask it.
Floor runFloor(const JJClient& client, const FloorPlan& plan)
{
    const QString& root = client.repositoryPath();
    Floor floor;
    // The state log exactly as the read asks it now, with its marker search narrowed or not.
    const JJClient::StateLogQuery query = client.stateLogQuery(JJClient::defaultRevset);
    floor.flagLetters = query.flagLetters;
    using Child = std::function<void()>;
    std::vector<std::vector<Child>> chains(4);
    const std::optional<JJClient::StateLogParts> parts = client.stateLogParts(JJClient::defaultRevset, query);
    QByteArray secondPart;
    if (parts) {
        floor.known = parts->known;
        const QStringList firstAt{"--at-operation", parts->operation, "-r", parts->firstRevset};
        const QStringList secondAt{"--at-operation", parts->operation, "-r", parts->secondRevset};
        chains[0].push_back(
            [&, firstAt] { floor.log = runKeeping(root, logArguments(parts->firstTemplate, firstAt)); });
        chains[3].push_back(
            [&, secondAt] { secondPart = runKeeping(root, logArguments(parts->secondTemplate, secondAt)); });
    } else {
        chains[0].push_back(
            [&] { floor.log = runKeeping(root, logArguments(query.logTemplate, {"-r", query.revset})); });
    }
    for (const QStringList& run : plan.parentRuns)
        chains[2].push_back([&, run] {
            floor.parents += runKeeping(root, logArguments(JJTemplateBuilder::stateParentsTemplate, run));
        });
    chains[1].push_back([&] {
        floor.workspaces =
            runKeeping(root, {"workspace", "list", "--ignore-working-copy", "-T", JJClient::stateWorkspaceTemplate});
    });
    if (plan.asksTrunk)
        chains[0].push_back([&] { runKeeping(root, trunkArguments); });
    QElapsedTimer timer;
    timer.start();
    runChains(chains);
    floor.ms = msSince(timer);
    if (parts)
        floor.log = joinedLog(std::move(floor.log), std::move(secondPart), *parts, query.flagLetters.size());
    return floor;
}

// The six children that the read ran before it asked its log instead, launched as it launched
// them (the log, then the log of its outside parents; the other four beside them) with their
// output sent to /dev/null, as a shell would.
double runSixChildren(const JJClient& client, const FloorPlan& plan)
{
    const QString& root = client.repositoryPath();
    const QString revset = JJClient::defaultRevset;
    using Child = std::function<void()>;
    std::vector<std::vector<Child>> chains;
    chains.push_back({[&] { runDiscarding(root, logArguments(JJTemplateBuilder::commitTemplate, {"-r", revset})); }});
    if (plan.oldParentRevset)
        chains[0].push_back(
            [&] { runDiscarding(root, logArguments(JJTemplateBuilder::commitTemplate, {"-r", *plan.oldParentRevset})); });
    chains.push_back({[&] {
        runDiscarding(root, {"log", "--no-graph", "--ignore-working-copy", "-r", "mine() & (" + revset + ")", "-T",
                             "change_id ++ \"\\n\""});
    }});
    chains.push_back({[&] {
        runDiscarding(root, {"log", "--no-graph", "--ignore-working-copy", "-r",
                             "mutable() & descendants(mutable() & (children(::trunk() ~ trunk()) ~ ::trunk())) & ("
                                 + revset + ")",
                             "-T", "commit_id ++ \"\\n\""});
    }});
    chains.push_back({[&] {
        runDiscarding(root, {"workspace", "list", "--ignore-working-copy", "-T", JJClient::workspaceTemplate});
    }});
    chains.push_back({[&] { runDiscarding(root, trunkArguments); }});
    QElapsedTimer timer;
    timer.start();
    runChains(chains);
    return msSince(timer);
}

struct BuildTimes {
    double decodeMs = 0;
    double buildMs = 0;
    size_t logged = 0;
};

// Decoding both logs and building the state from them, as the read does after its children end:
// the log decoded and indexed piece by piece on the read pool, the parents outside it joined as
// one more piece, and the state built from that indexed log.
BuildTimes decodeAndBuild(Floor floor, const std::optional<QString>& apexChangeID,
                          const std::map<QString, QString>& compositionChangeIDs)
{
    QElapsedTimer timer;
    timer.start();
    // Known commits' records are read over the earlier read's records, when the log has them.
    StateLogStream stream(floor.flagLetters, JJTemplateBuilder::stateRecordEnd, floor.known);
    stream.take(std::move(floor.log));
    StateLogStream::Log log = stream.finish();
    IndexedCommitLog commits = std::move(log.commits);
    const size_t logged = commits.size();
    std::vector<char> behindTrunk(logged, 0);
    for (size_t i = 0; i < logged && i < log.flags.size(); ++i)
        behindTrunk[i] = (log.flags[i] & JJClient::behindTrunkFlag) != 0;
    JJClient::takeStateFlags(floor.parents);
    std::vector<JJCommit> parents = JJClient::parseCommitLog(floor.parents);
    behindTrunk.resize(logged + parents.size(), 0);
    commits.append(IndexedCommitLog::Piece(std::move(parents)));
    const std::vector<JJWorkspace> workspaces = JJClient::parseStateWorkspaceList(floor.workspaces).workspaces;
    const double decoded = msSince(timer);
    const RepoState state =
        BookmarkGraphBuilder::build(std::move(commits), {}, apexChangeID, std::move(log.behindTrunkCommitIDs),
                                    workspaces, std::nullopt, compositionChangeIDs, std::nullopt, behindTrunk);
    const double built = msSince(timer);
    Q_UNUSED(state);
    return {decoded, built - decoded, logged};
}

// The read's own critical path, from the spans its children recorded: the commit log followed
// by what the read asks after it (the parents outside it when the read could not ask them beside
// it, trunk() when it was asked), or the longest child beside the log (the workspace list, the
// parents outside the log, remembered or asked by a revset of their own, the log's second part
// when it is printed in two) when that ends later. It shares the read's own jj timings,
// so on a busy machine it shows the read's cost without the noise between separate runs.
std::optional<double> childrenOfRead(quint64 sinceNs)
{
    if (!Perf::isEnabled())
        return std::nullopt;
    double chain = 0;
    double beside = 0;
    for (const PerfEvent& event : Perf::events()) {
        if (event.category != PerfCategory::subprocess || event.startNs < sinceNs)
            continue;
        if (event.label.endsWith(QStringLiteral("| workspaces"))
            || event.label.endsWith(QStringLiteral("| repoState/rememberedParents"))
            || event.label.endsWith(QStringLiteral("| repoState/parentsOfLog"))
            || event.label.endsWith(QStringLiteral("| log/second part")))
            beside = std::max(beside, event.durationMs());
        else
            chain += event.durationMs();
    }
    return std::max(chain, beside);
}

} // namespace

int runBench(const JJClient& client, const std::optional<QString>& apexChangeID,
             const std::map<QString, QString>& compositionChangeIDs, int runs, const QString& lastLineExtra)
{
    // One read first, untimed: jj's own caches (index, operation heads) warm up for every side.
    // It searches every description for the marker commits; the reads after it search only above
    // the trunk commit it saw and ask the parents outside their log beside it, and must give the
    // same state.
    client.forgetEarlierReads();
    const RepoState first = readRepoState(client, JJClient::defaultRevset, apexChangeID, compositionChangeIDs);
    const FloorPlan plan = planFloor(client);
    runFloor(client, plan);
    runSixChildren(client, plan);

    struct Read {
        double ms = 0;
        std::optional<double> children;
        RepoState state;
    };
    const auto timedRead = [&](bool fullSearch) {
        if (fullSearch)
            client.forgetEarlierReads();
        Read read;
        const quint64 since = Perf::nowNs();
        QElapsedTimer timer;
        timer.start();
        read.state = readRepoState(client, JJClient::defaultRevset, apexChangeID, compositionChangeIDs);
        read.ms = msSince(timer);
        read.children = childrenOfRead(since);
        return read;
    };

    std::vector<double> reads, floors, sixes, ratios, overheads, builds, readOverheads, fullReads, fullRatios;
    bool sameStates = true;
    for (int i = 0; i < runs; ++i) {
        // The order alternates, so that neither side always runs on a machine the other just warmed or loaded.
        Read read;
        Floor floor;
        double six = 0;
        if (i % 2 == 0) {
            read = timedRead(false);
            floor = runFloor(client, plan);
            six = runSixChildren(client, plan);
        } else {
            six = runSixChildren(client, plan);
            floor = runFloor(client, plan);
            read = timedRead(false);
        }
        const Read full = timedRead(true);
        sameStates &= read.state == first && full.state == first;
        const BuildTimes times = decodeAndBuild(floor, apexChangeID, compositionChangeIDs);
        const double build = times.decodeMs + times.buildMs;
        reads.push_back(read.ms);
        floors.push_back(floor.ms);
        sixes.push_back(six);
        ratios.push_back(read.ms / six);
        overheads.push_back(read.ms - floor.ms);
        builds.push_back(build);
        fullReads.push_back(full.ms);
        fullRatios.push_back(full.ms / six);
        if (read.children)
            readOverheads.push_back(read.ms - *read.children);
        std::printf("run=%d repoState_ms=%.1f floor_ms=%.1f overhead_ms=%.1f six_children_ms=%.1f ratio=%.2f "
                    "full_search_ms=%.1f build_ms=%.1f (decode %.1f, builder %.1f) read_children_ms=%.1f "
                    "logged_commits=%zu commits=%zu bookmarks=%zu\n",
                    i + 1, read.ms, floor.ms, read.ms - floor.ms, six, read.ms / six, full.ms, build, times.decodeMs,
                    times.buildMs, read.children.value_or(0), times.logged, read.state.commits.size(),
                    read.state.bookmarks.size());
        std::fflush(stdout);
    }
    if (!readOverheads.empty())
        std::printf("overhead_over_own_children_ms=%.1f (median of repoState minus its own children's critical path)\n",
                    bench::median(readOverheads));
    std::printf("full_search_ms=%.1f full_search_ratio=%.2f (median of a first read: it searches every description "
                "for the marker commits and asks the parents outside its log by a revset beside the log)\n",
                bench::median(fullReads), bench::median(fullRatios));
    std::printf("states_identical=%s (every read, narrowed or not, against the first)\n", sameStates ? "yes" : "NO");
    std::printf("six_children_ms=%.1f ratio=%.2f (median of repoState over the six children of the earlier read, "
                "run as a shell runs them)\n",
                bench::median(sixes), bench::median(ratios));
    std::printf("repoState_ms=%.1f floor_ms=%.1f overhead_ms=%.1f build_ms=%.1f%s\n", bench::median(reads),
                bench::median(floors), bench::median(overheads), bench::median(builds),
                lastLineExtra.toUtf8().constData());
    return sameStates ? 0 : 1;
}

} // namespace kelvo::probe

namespace kelvo::probe {

QList<QStringList> stateReadChildren(const JJClient& client, const QString& revset)
{
    // The state log (which also marks the user's commits, those behind trunk and trunk) and the
    // workspace list beside it; trunk() is asked on its own only when the logs cannot say.
    const JJClient::StateLogQuery query = client.stateLogQuery(revset);
    return {
        logArguments(query.logTemplate, {"-r", query.revset}),
        {"workspace", "list", "--ignore-working-copy", "-T", JJClient::stateWorkspaceTemplate},
    };
}

} // namespace kelvo::probe
