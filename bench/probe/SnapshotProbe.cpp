/*
 * Prints, watches and times full snapshot reads made through a RepoSession. Watching runs the
 * event loop and writes a line per delivery until a signal handler's byte arrives on a socket
 * pair. Timing alternates a session refresh with a floor, the same jj children started directly,
 * and carries the parents that one floor run found into the next.
 */
#include "SnapshotProbe.h"

#include "ProbeBench.h"
#include "SnapshotJson.h"

#include "bench/support/BenchSupport.h"

#include "feature/session/RepoSession.h"
#include "ZUVer/gateway/JJClient.h"

#include "ZUVer/records/JJTemplateBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kelvo::probe {

namespace {

void printJson(const QJsonObject& object, QJsonDocument::JsonFormat format)
{
    const QByteArray json = QJsonDocument(object).toJson(format);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    // Qt ends indented JSON with a newline but compact JSON without one.
    if (format == QJsonDocument::Compact)
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Global because onSignal can reach no locals; watchSnapshots opens the pair before it installs
// the handler.
int signalPipe[2] = {-1, -1};

// Does nothing but write(), which is async-signal-safe; quitting Qt's loop from here would not be.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

std::unique_ptr<QProcess> startJJ(const QString& root, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(root);
    // With the null device as input, a child reads end of file instead of waiting on the terminal.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start("/usr/bin/env", QStringList{"jj"} + kelvo::JJClient::globalOptions() + QStringList{"-R", root} + arguments);
    return process;
}

// Blocks without a time limit until the child ends. A crash or a status outside `allowed` throws
// with the child's standard error; a jj missing from PATH lands here too, as env then exits with
// 127.
QByteArray finishJJ(QProcess& process, std::initializer_list<int> allowed = {0})
{
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit
        || std::find(allowed.begin(), allowed.end(), process.exitCode()) == allowed.end())
        throw std::runtime_error("a jj child of the floor failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

// The children of one full snapshot read, launched side by side: those of the state read, then
// the upstream count, the conflicted files and the working-copy diff. The log of the parents
// outside the first log runs beside them when an earlier run found them (`knownParents`), as
// the read asks them once it knows them; otherwise after the log. Gives the parents it found.
double snapshotFloor(const QString& root, std::optional<QString>& knownParents)
{
    const JJClient client(root);
    const std::string_view flagLetters = client.stateLogQuery(JJClient::defaultRevset).flagLetters;
    QList<QStringList> batch = stateReadChildren(client, JJClient::defaultRevset);
    batch << QStringList{"log", "--ignore-working-copy", "--count", "-r", "ancestors(trunk()) ~ ::@"};
    batch << QStringList{"resolve", "--list", "--ignore-working-copy"};
    batch << (QStringList{"diff", "--git"} + JJClient::pinnedDiffConfig + QStringList{"--ignore-working-copy", "-r", "@"});
    const QStringList parentsLog{"log", "--no-graph", "--ignore-working-copy", "-T",
                                 JJTemplateBuilder::stateParentsTemplate, "-r"};
    if (knownParents)
        batch << parentsLog + QStringList{*knownParents};

    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QStringList& arguments : batch)
        children.push_back(startJJ(root, arguments));
    QByteArray log;
    // Waiting in launch order still measures the slowest child, since they run side by side:
    // children of 40, 90 and 60 ms give about 90, not 190.
    for (size_t i = 0; i < children.size(); ++i) {
        // `resolve --list` ends with status 2 when nothing is conflicted.
        const QByteArray out = finishJJ(*children[i], {0, 2});
        // The first entry of stateReadChildren has to be the commit log, because this output is
        // parsed for missing parents below.
        if (i == 0) {
            log = out;
            JJClient::takeStateFlags(log, flagLetters);
        }
    }
    // Read before the log is parsed, so that parsing is not charged to the floor.
    double ms = double(timer.nsecsElapsed()) / 1e6;
    const std::optional<QString> missing = JJClient::missingParentRevset(JJClient::parseCommitLog(log));
    // Only a revset not already asked in the batch costs another child. Its time is added because
    // it could not start before the log was known.
    if (missing && missing != knownParents) {
        timer.restart();
        auto child = startJJ(root, parentsLog + QStringList{*missing});
        finishJJ(*child);
        ms += double(timer.nsecsElapsed()) / 1e6;
    }
    knownParents = missing;
    return ms;
}

} // namespace

int printSnapshot(const QString& root)
{
    RepoSession session(root);
    printJson(toJson(*session.bootstrap()), QJsonDocument::Indented);
    return 0;
}

int watchSnapshots(const QString& root)
{
    QElapsedTimer since;
    since.start();
    RepoSession session(root);
    session.bootstrap();
    QObject::connect(&session.snapshots(), &SnapshotStream::delivered, [&since](const RepoSnapshotPtr& snapshot) {
        QJsonObject line{{"generation", qint64(snapshot->generation)}, {"ms", since.elapsed()}};
        line.insert("operationID", snapshot->operationID ? QJsonValue(*snapshot->operationID) : QJsonValue());
        printJson(line, QJsonDocument::Compact);
    });

    // A signal only writes a byte; the event loop ends the run, so the session stops cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        throw std::runtime_error("cannot create the signal socket pair");
    // Installed once the socket pair exists, as the handler writes to its first end. A signal that
    // comes before exec() leaves its byte queued, and the notifier fires when the loop runs.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    QSocketNotifier notifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });

    session.startWatching();
    QCoreApplication::exec();
    session.stopWatching();
    return 0;
}

SnapshotBenchFigures benchSnapshot(const QString& root, int runs)
{
    RepoSession session(root);
    // One read of each first, untimed, so that jj's caches are warm for both.
    session.refreshSnapshot();
    std::optional<QString> knownParents;
    snapshotFloor(root, knownParents);
    std::vector<double> reads, floors;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        session.refreshSnapshot();
        const double read = double(timer.nsecsElapsed()) / 1e6;
        const double floor = snapshotFloor(root, knownParents);
        reads.push_back(read);
        floors.push_back(floor);
        std::printf("snapshot run=%d snapshot_ms=%.1f snapshot_floor_ms=%.1f ratio=%.2f\n", i + 1, read, floor,
                    read / floor);
        std::fflush(stdout);
    }
    // Each median is taken on its own, so the two may come from different runs and their quotient
    // need not match a printed ratio.
    return {bench::median(reads), bench::median(floors)};
}

} // namespace kelvo::probe
