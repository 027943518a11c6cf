// kelvo-probe: a developer's view of what one snapshot read yields.
//
//   kelvo-probe state <workspace root>        the RepoState as pretty JSON with sorted keys
//   kelvo-probe bench <workspace root> [-n N] N reads timed against the same jj children alone,
//                                            for the state and for the full snapshot
//   kelvo-probe snapshot <workspace root>     the session's full RepoSnapshot as pretty JSON
//   kelvo-probe watch <workspace root>        one line per snapshot the session delivers, until
//                                            SIGINT or SIGTERM
//   kelvo-probe actions <generated folder> [-n N] [-v] [-timeline] [-state FILE]
//                                            the jj processes and wall time of the common user
//                                            actions, on fresh copies of a bench/gen-repo folder
//   kelvo-probe run <workspace root> '<command JSON>'
//                                            executes one command through a bootstrapped session
//                                            and prints its result as JSON; exit status 1 with the
//                                            error's text on standard error when it throws
//
// The apex and composition change IDs come from the repository's settings file when it has
// one, as the repository session would pass them.
#include "ActionBench.h"
#include "CommandJson.h"
#include "ProbeBench.h"
#include "RepoStateJson.h"
#include "SnapshotProbe.h"

#include "bench/support/BenchSupport.h"

#include "feature/commands/CommandRequests.h"
#include "feature/session/RepoSession.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/repository/RepoStateRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>
#include <exception>

using namespace kelvo;

namespace {

int usage()
{
    std::fputs("usage: kelvo-probe state <workspace root>\n"
               "       kelvo-probe bench <workspace root> [-n N]\n"
               "       kelvo-probe snapshot <workspace root>\n"
               "       kelvo-probe watch <workspace root>\n"
               "       kelvo-probe actions <generated folder> [-n N] [-v] [-timeline] [-state FILE]\n"
               "       kelvo-probe run <workspace root> '<command JSON>'\n",
               stderr);
    return 2;
}

int fail(const QString& message)
{
    std::fputs(("kelvo-probe: " + message + "\n").toUtf8().constData(), stderr);
    return 1;
}

int runCommand(const QString& root, const QString& commandJson)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(commandJson.toUtf8(), &parseError);
    if (!document.isObject())
        return fail(QStringLiteral("the command is not a JSON object: ") + parseError.errorString());
    try {
        RepoSession session(root);
        const RepoSnapshotPtr snapshot = session.bootstrap();
        const RepoCommand command = probe::commandFromJson(document.object(), *snapshot);
        const RepoCommandResult result = session.execute(command);
        const QByteArray json = QJsonDocument(probe::toJson(result)).toJson(QJsonDocument::Indented);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return 0;
    } catch (const std::exception& e) {
        return fail(userMessage(e));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString command = args[0];
    if (command == u"actions") {
        // Only the bench's own lines: the figures are per action.
        QStringList rest = args.mid(2);
        // -timeline: each action's jj runs with their start and length, from Kelvo's own spans
        // (none of its "[perf] " lines).
        const bool timeline = rest.removeAll("-timeline") > 0;
        qputenv("KELVO_PERF", timeline ? "1" : "0");
        if (timeline)
            qputenv("KELVO_BENCH_MS", "1000000");
        const int actionRuns = bench::takeCount(rest, "-n", 3);
        const QString stateFile = bench::takeText(rest, "-state");
        const bool verbose = rest.removeAll("-v") > 0;
        if (!rest.isEmpty())
            return usage();
        return probe::runActionBench(args[1], actionRuns, verbose, timeline, stateFile);
    }
    const QFileInfo rootInfo(args[1]);
    if (!rootInfo.isDir() || !QFileInfo(QDir(rootInfo.absoluteFilePath()).filePath(".jj")).isDir())
        return fail(args[1] + " is not the root of a jj workspace");
    const QString root = rootInfo.canonicalFilePath();

    int runs = 10;
    if (command == u"bench") {
        if (args.size() == 4 && args[2] == u"-n") {
            bool ok = false;
            runs = args[3].toInt(&ok);
            if (!ok || runs < 1)
                return fail("-n takes a positive number of runs");
        } else if (args.size() != 2) {
            return usage();
        }
    } else if (command == u"run") {
        if (args.size() != 3)
            return usage();
    } else if ((command != u"state" && command != u"snapshot" && command != u"watch") || args.size() != 2) {
        return usage();
    }

    if (command == u"run")
        return runCommand(root, args[2]);

    try {
        if (command == u"snapshot")
            return probe::printSnapshot(root);
        if (command == u"watch")
            return probe::watchSnapshots(root);
        BookmarkSettingsStore settings(root);
        const std::optional<QString> apexChangeID = settings.apexChangeID();
        const std::map<QString, QString> compositions = settings.compositionPointsByWorkspace();
        const JJClient client(root);
        if (command == u"state") {
            const RepoState state = readRepoState(client, JJClient::defaultRevset, apexChangeID, compositions);
            const QByteArray json = QJsonDocument(probe::toJson(state)).toJson(QJsonDocument::Indented);
            std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
            return 0;
        }
        const probe::SnapshotBenchFigures snapshot = probe::benchSnapshot(root, runs);
        return probe::runBench(client, apexChangeID, compositions, runs,
                               QString::asprintf(" snapshot_ms=%.1f snapshot_floor_ms=%.1f", snapshot.snapshotMs,
                                                 snapshot.floorMs));
    } catch (const JJError& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
