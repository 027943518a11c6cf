#include "ActionBench.h"

#include "CommandJson.h"
#include "RepoStateJson.h"

#include "bench/support/BenchSupport.h"

#include "feature/commands/CommandRequests.h"
#include "feature/session/RepoSession.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/perf/PerfTrace.h"
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/repository/RepoStateRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace kelvo::probe {

namespace {

const QByteArray startMark = "@@jj ";

void print(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + u' ' + arguments.join(u' ') + QStringLiteral(" failed: ")
                                  + QString::fromUtf8(process.readAll()))
                                     .toStdString());
}

// The wrapper in front of jj (kelvo-jj-wrapper, built beside this probe): one marked line per start
// in the log, then the real jj. Each child gets a randomness seed from its own arguments (less the
// copy's path, which differs from run to run), so that a command makes the same change IDs however
// many other jj processes ran before it. It is compiled, not a script: a shell and its pipeline
// per start cost about as much as jj itself and were counted in every action's time.
QString jjWrapper()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("kelvo-jj-wrapper");
}

// Puts the wrapper as `jj` into `dir` and hands it what it needs to know.
void installWrapper(const QString& dir, const QString& realJJ, const QString& log, const QString& copy)
{
    if (!QFile::link(jjWrapper(), QDir(dir).filePath("jj")))
        throw std::runtime_error("cannot put the jj wrapper in place");
    qputenv("KELVO_BENCH_JJ", QFile::encodeName(realJJ));
    qputenv("KELVO_BENCH_JJ_LOG", QFile::encodeName(log));
    qputenv("KELVO_BENCH_JJ_COPY", QFile::encodeName(copy));
}

// The jj command lines started since `offset` bytes of the log.
QStringList startsSince(const QString& log, qint64& offset)
{
    QFile file(log);
    QStringList starts;
    if (!file.open(QIODevice::ReadOnly))
        return starts;
    file.seek(offset);
    const QByteArray added = file.readAll();
    offset += added.size();
    for (const QByteArray& line : added.split('\n'))
        if (line.startsWith(startMark))
            starts << QString::fromUtf8(line.mid(startMark.size()));
    return starts;
}

// A jj command line with its long templates cut out of the middle: the subcommand and the revset
// (at its end) stay.
QString shortened(const QString& line)
{
    return line.size() <= 260 ? line : line.left(120) + QStringLiteral(" … ") + line.right(140);
}

// What the actions of one run share: the workspace, the operation a restore goes back to, and the
// files the user typed since the last action (which an Undo or restore must leave on disk).
struct Context {
    QString root;
    QString restoreTo;
    std::map<QString, QByteArray> typed;
    int rewordings = 0;
};

struct Action {
    QString name;
    // The command, from the last snapshot the session holds.
    std::function<QJsonObject(const RepoSnapshot&, Context&)> command;
    // Whether the action is one of the figures; the others only set the next one up.
    bool figure = true;
    // Files typed into the workspace after the action, before the next one, none recorded.
    int typeAfter = 0;
};

// The user's typing: `count` new files, one line each, under a folder of their own.
void typeFiles(Context& context, const QString& label, int count)
{
    for (int n = 0; n < count; ++n) {
        const QString relative = QStringLiteral("typed-%1/file-%2.txt").arg(label).arg(n, 3, 10, QLatin1Char('0'));
        const QString path = QDir(context.root).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        const QByteArray bytes = "typed " + relative.toUtf8() + "\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error(("cannot type " + path).toStdString());
        context.typed[relative] = bytes;
    }
}

// Whether every typed file still holds what was typed; the list starts again.
QString typedFilesKept(Context& context)
{
    int lost = 0;
    for (const auto& [relative, bytes] : context.typed) {
        QFile file(QDir(context.root).filePath(relative));
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes)
            ++lost;
    }
    const QString said = context.typed.empty() ? QString()
                         : lost == 0          ? QStringLiteral("%1 typed files kept; ").arg(context.typed.size())
                                              : QStringLiteral("%1 of %2 typed files LOST; ").arg(lost).arg(context.typed.size());
    context.typed.clear();
    return said;
}

QString tipCommit(const RepoSnapshot& s, const QString& bookmark)
{
    const auto it = s.repoState.bookmarks.find(bookmark);
    if (it == s.repoState.bookmarks.end() || it->second.commitIDs.isEmpty())
        throw std::runtime_error(("the repository has no bookmark " + bookmark).toStdString());
    return it->second.commitIDs.first();
}

QString tipChange(const RepoSnapshot& s, const QString& bookmark)
{
    const auto it = s.repoState.bookmarks.find(bookmark);
    if (it == s.repoState.bookmarks.end() || it->second.changeIDs.isEmpty())
        throw std::runtime_error(("the repository has no bookmark " + bookmark).toStdString());
    return it->second.changeIDs.first();
}

const std::vector<Action>& actions()
{
    static const std::vector<Action> list = {
        {"create bookmark",
         [](const RepoSnapshot&, Context&) {
             return QJsonObject{{"case", "createBookmark"},
                                {"name", "bench/new"},
                                {"parent", "feat/b0001"},
                                {"startingPoint", "tipOfParent"},
                                {"enableAfterCreating", true}};
         }},
        {"describe",
         [](const RepoSnapshot& s, Context&) {
             return QJsonObject{{"case", "describeCommit"},
                                {"changeID", tipChange(s, "feat/b0002")},
                                {"message", "bench: described\n"}};
         }},
        {"undo", [](const RepoSnapshot&, Context&) { return QJsonObject{{"case", "undo"}}; }},
        {"drag rebase",
         [](const RepoSnapshot& s, Context&) {
             return QJsonObject{{"case", "rebaseCommits"},
                                {"commitIDs", QJsonArray{tipCommit(s, "feat/b0005")}},
                                {"destination", tipCommit(s, "feat/b0006")}};
         }},
        {"include",
         [](const RepoSnapshot&, Context&) {
             return QJsonObject{{"case", "setWorkspaceBookmarkInclusion"},
                                {"workspaceName", "default"},
                                {"bookmarkName", "feat/b0009"},
                                {"include", true}};
         }},
        {"fetch", [](const RepoSnapshot&, Context&) { return QJsonObject{{"case", "fetch"}}; }},
        {"push", [](const RepoSnapshot&, Context&) { return QJsonObject{{"case", "push"}, {"bookmark", "feat/b0010"}}; }},
        {"local stack plan",
         [](const RepoSnapshot&, Context&) {
             return QJsonObject{{"case", "planLocalStackUpdate"}, {"bookmarks", QJsonArray{"feat/b0012"}}};
         }},
    };
    static const std::vector<Action> all = [] {
        std::vector<Action> actions = list;
        // Ctrl+Z after rewording the working copy, and "Restore to here" on the operation before
        // the rewording, with 0, 1 and 200 files typed since the rewording.
        const auto describeWorkingCopy = [](const RepoSnapshot& s, Context& context) {
            // The operation before the rewording: where the restore goes back to.
            context.restoreTo = s.operationID.value_or(QString());
            QString change;
            for (const auto& [name, workspace] : s.repoState.workspaces)
                if (name == QStringLiteral("default"))
                    change = workspace.workspace.changeID;
            // A message of its own each time: with the children's fixed clock and seeds, the same
            // rewording again would make the very commit the Undo hid, which jj refuses.
            return QJsonObject{{"case", "describeCommit"},
                               {"changeID", change},
                               {"message", QStringLiteral("bench: working copy %1\n").arg(++context.rewordings)}};
        };
        for (const int typed : {0, 1, 200}) {
            const QString count = QString::number(typed);
            actions.push_back({"describe @", describeWorkingCopy, false, typed});
            actions.push_back({"undo @ " + count + " typed", [](const RepoSnapshot&, Context&) {
                                   return QJsonObject{{"case", "undo"}};
                               }});
            actions.push_back({"describe @", describeWorkingCopy, false, typed});
            actions.push_back({"restore @ " + count + " typed", [](const RepoSnapshot& s, Context& context) {
                                   return QJsonObject{{"case", "restoreToOp"},
                                                      {"op", context.restoreTo},
                                                      {"expectedOperationID", s.operationID.value_or(QString())}};
                               }});
        }
        return actions;
    }();
    return all;
}

struct Figures {
    std::map<QString, std::vector<double>> ms;
    std::map<QString, std::vector<double>> processes;
};

// Each jj run an action started since `sinceNs`, in the order they started: when it began
// after the action did, how long it ran, and what it was for.
void printTimeline(quint64 sinceNs)
{
    std::vector<PerfEvent> runs;
    for (const PerfEvent& event : Perf::events()) {
        if (event.category == PerfCategory::subprocess && event.startNs >= sinceNs)
            runs.push_back(event);
    }
    std::sort(runs.begin(), runs.end(), [](const PerfEvent& a, const PerfEvent& b) { return a.startNs < b.startNs; });
    for (const PerfEvent& event : runs)
        print(QStringLiteral("      +%1 ms %2 ms  %3")
                  .arg(double(event.startNs - sinceNs) / 1e6, 5, 'f', 0)
                  .arg(event.durationMs(), 4, 'f', 0)
                  .arg(event.label.section(QStringLiteral(" | "), -1)));
}

void runOnce(const QString& generated, int run, bool verbose, bool timeline, const QString& stateFile,
             const QString& realJJ, Figures& figures)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    const QString copy = scratch.filePath("copy");
    runTool("cp", {"-a", "--", generated, copy});
    const QString root = QDir(copy).filePath("repo");
    runTool("git", {"-C", root, "remote", "set-url", "origin", QDir(copy).filePath("origin.git")});

    const QString log = scratch.filePath("jj-starts.log");
    const QString wrapperDir = scratch.filePath("bin");
    QDir().mkpath(wrapperDir);
    installWrapper(wrapperDir, realJJ, log, copy);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", wrapperDir.toLocal8Bit() + ':' + path);
    qint64 offset = 0;

    {
        RepoSession session(QFileInfo(root).canonicalFilePath());
        QElapsedTimer timer;
        timer.start();
        RepoSnapshotPtr snapshot = session.bootstrap();
        const double firstMs = double(timer.nsecsElapsed()) / 1e6;
        const QStringList firstStarts = startsSince(log, offset);
        print(QStringLiteral("run %1  %2  %3 jj  %4 ms").arg(run).arg(u"first read", -19).arg(firstStarts.size(), 3).arg(firstMs, 7, 'f', 0));
        figures.processes["first read"].push_back(firstStarts.size());
        figures.ms["first read"].push_back(firstMs);
        if (verbose)
            for (const QString& s : firstStarts)
                print(QStringLiteral("      jj ") + shortened(s));
        Context context{root, {}, {}, 0};
        int step = 0;
        for (const Action& action : actions()) {
            ++step;
            const RepoCommand command =
                commandFromJson(action.command(*session.lastSnapshot(), context), *session.lastSnapshot());
            timer.restart();
            const quint64 sinceNs = Perf::nowNs();
            QString outcome;
            try {
                const RepoCommandResult result = session.execute(command);
                outcome = result.caseName();
                if (const auto* toast = result.as<RepoCommandResult::Toast>())
                    outcome += QStringLiteral(": ") + toast->text;
            } catch (const std::exception& e) {
                outcome = QStringLiteral("failed: ") + userMessage(e);
            }
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            const QStringList starts = startsSince(log, offset);
            outcome.prepend(typedFilesKept(context));
            if (action.typeAfter > 0)
                typeFiles(context, QString::number(step), action.typeAfter);
            if (!action.figure) {
                if (verbose || outcome.startsWith(QStringLiteral("failed")))
                    print(QStringLiteral("      (%1: %2 jj, %3 ms, %4)").arg(action.name).arg(starts.size()).arg(ms, 0, 'f', 0).arg(outcome));
                continue;
            }
            print(QStringLiteral("run %1  %2  %3 jj  %4 ms  %5")
                      .arg(run)
                      .arg(action.name, -19)
                      .arg(starts.size(), 3)
                      .arg(ms, 7, 'f', 0)
                      .arg(outcome.left(verbose ? 400 : 80)));
            if (verbose)
                for (const QString& s : starts)
                    print(QStringLiteral("      jj ") + shortened(s));
            if (timeline)
                printTimeline(sinceNs);
            figures.processes[action.name].push_back(starts.size());
            figures.ms[action.name].push_back(ms);
        }
    }
    qputenv("PATH", path);

    if (!stateFile.isEmpty()) {
        BookmarkSettingsStore settings(root);
        const JJClient client(root);
        const RepoState state = readRepoState(client, JJClient::defaultRevset, settings.apexChangeID(),
                                              settings.compositionPointsByWorkspace());
        QFile out(stateFile);
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error(("cannot write " + stateFile).toStdString());
        // The copy's folder differs from run to run; the rest is the same for the same commands.
        out.write(QJsonDocument(toJson(state)).toJson(QJsonDocument::Indented).replace(copy.toUtf8(), "<copy>"));
    }
}

} // namespace

int runActionBench(const QString& generated, int runs, bool verbose, bool timeline, const QString& stateFile)
{
    const QString dir = QFileInfo(generated).canonicalFilePath();
    if (dir.isEmpty() || !QFileInfo(QDir(dir).filePath("repo/.jj")).isDir()
        || !QFileInfo(QDir(dir).filePath("origin.git")).isDir()) {
        std::fputs(("kelvo-probe: " + generated + " is not a folder bench/gen-repo made (repo and origin.git)\n")
                       .toUtf8()
                       .constData(),
                   stderr);
        return 2;
    }
    const QString realJJ = QStandardPaths::findExecutable("jj");
    if (realJJ.isEmpty()) {
        std::fputs("kelvo-probe: jj is not on PATH\n", stderr);
        return 1;
    }
    if (!QFileInfo(jjWrapper()).isExecutable()) {
        std::fputs(("kelvo-probe: no jj wrapper at " + jjWrapper() + " (build the kelvo-jj-wrapper target)\n")
                       .toUtf8()
                       .constData(),
                   stderr);
        return 1;
    }
    // Fixed times make the same commands give the same commits and operations in every run.
    qputenv("JJ_TIMESTAMP", "2023-11-14T22:13:20+00:00");
    qputenv("JJ_OP_TIMESTAMP", "2023-11-14T22:13:20+00:00");
    qputenv("JJ_OP_HOSTNAME", "bench");
    qputenv("JJ_OP_USERNAME", "bench");
    // The generated commits are the user's own, as in a repository of one's own work.
    qputenv("JJ_USER", "Bench");
    qputenv("JJ_EMAIL", "bench@kelvo.invalid");

    Figures figures;
    try {
        for (int run = 1; run <= runs; ++run)
            runOnce(dir, run, verbose, timeline, run == runs ? stateFile : QString(), realJJ, figures);
    } catch (const std::exception& e) {
        std::fputs((QStringLiteral("kelvo-probe: ") + QString::fromUtf8(e.what()) + u'\n').toUtf8().constData(), stderr);
        return 1;
    }
    print(QStringLiteral("medians of %1 runs:").arg(runs));
    QStringList names{"first read"};
    for (const Action& action : actions())
        if (action.figure)
            names << action.name;
    for (const QString& name : names)
        print(QStringLiteral("  %1  %2 jj  %3 ms")
                  .arg(name, -19)
                  .arg(bench::median(figures.processes[name]), 3, 'f', 0)
                  .arg(bench::median(figures.ms[name]), 7, 'f', 0));
    return 0;
}

} // namespace kelvo::probe
