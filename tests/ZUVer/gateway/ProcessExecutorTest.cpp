#include "ZUVer/gateway/ProcessExecutor.h"

#include "GatewayTestSupport.h"
#include "support/ProcessEnded.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <stdexcept>
#include <stop_token>
#include <thread>

using namespace kelvo;
using kelvo::test::LogCapture;

namespace {

ProcessResult sh(const QString& script, const StderrLineCallback& lines = {},
                 const std::optional<QString>& dir = std::nullopt)
{
    return ProcessExecutor::execute({"sh", "-c", script}, dir, "test-exec", "label", lines);
}

} // namespace

TEST(ProcessExecutor, ReturnsExitStatusesWithoutThrowing)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"success", {"sh", "-c", "exit 0"}, 0},
        {"failure", {"sh", "-c", "exit 3"}, 3},
        {"missing tool", {"kelvo-no-such-tool-xyz"}, 127},
        {"killed by signal", {"sh", "-c", "kill -TERM $$"}, 15},
    };
    for (const Case& c : cases) {
        const ProcessResult r = ProcessExecutor::execute(c.arguments, std::nullopt, "t", "l");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
    }
}

TEST(ProcessExecutor, ExitStatusSurvivesAParentThatIgnoresChildSignals)
{
    // Some launchers start their programs with SIGCHLD ignored; the kernel then reaps children itself.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    const ProcessResult failed = sh("exit 3");
    const ProcessResult killed = sh("kill -KILL $$");
    ::sigaction(SIGCHLD, &previous, nullptr);

    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.signal, 0);
    EXPECT_FALSE(failed.statusLost);
    EXPECT_EQ(killed.exitCode, 9);
    EXPECT_EQ(killed.signal, 9);
}

TEST(ProcessExecutor, InvalidUtf8StreamBecomesEmptyButIsCounted)
{
    LogCapture log;
    const ProcessResult r = sh("printf 'ok\\377'; printf 'fine' >&2");
    EXPECT_EQ(r.standardOutput, QString());
    EXPECT_EQ(r.standardOutputData, QByteArray("ok\xff"));
    EXPECT_EQ(r.standardError, "fine");
    const QStringList end = log.linesContaining("END");
    ASSERT_EQ(end.size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(^\[test-exec\] END   label exit=0 dur=\d+ms bytes=3$)").match(end[0]).hasMatch())
        << end[0].toStdString();
    EXPECT_EQ(log.lines().first(), "[test-exec] START label");
}

TEST(ProcessExecutor, DeliversStderrLinesSplitAtCarriageReturnsAndLineFeeds)
{
    const QString script = "printf 'one\\rtwo\\r\\n\\n  three  ' >&2";
    LogCapture log;
    QStringList received;
    const ProcessResult r = sh(script, [&](const QString& line) { received << line; });
    EXPECT_EQ(received, QStringList({"one", "two", "three"}));
    EXPECT_EQ(r.standardError, "one\rtwo\r\n\n  three  ");
    EXPECT_EQ(log.linesContaining("STDERR"),
              QStringList({"[test-exec] STDERR label | one", "[test-exec] STDERR label | two",
                           "[test-exec] STDERR label | three"}));

    LogCapture quiet;
    const ProcessResult plain = sh(script);
    EXPECT_EQ(plain.standardError, r.standardError);
    EXPECT_TRUE(quiet.linesContaining("STDERR").isEmpty());
}

TEST(ProcessExecutor, ThrowingLineCallbackStillLetsTheChildRunToItsEnd)
{
    // More standard error than a pipe holds follows the first line: a runner that stopped
    // reading when the callback threw would leave the child blocked on the full pipe.
    QTemporaryDir dir;
    const QString done = dir.filePath("done");
    int calls = 0;
    EXPECT_THROW(sh("printf 'one\\ntwo\\n' >&2; head -c 1000000 /dev/zero >&2; touch '" + done + "'",
                    [&](const QString&) {
                        ++calls;
                        throw std::runtime_error("consumer gave up");
                    }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(QFileInfo::exists(done));
}

TEST(ProcessExecutor, InvalidUtf8StderrLineIsNotDelivered)
{
    QStringList received;
    sh("printf 'bad\\377\\ngood\\n' >&2", [&](const QString& line) { received << line; });
    EXPECT_EQ(received, QStringList({"good"}));
}

TEST(ProcessExecutor, DrainsLargeOutputOnBothStreamsWithoutDeadlock)
{
    // Standard error first: a runner that read only standard output would block on a full pipe.
    const QString script = "head -c 8388608 /dev/zero >&2; head -c 67108864 /dev/zero; head -c 1000 /dev/zero >&2";
    const ProcessResult r = sh(script);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.standardOutputData.size(), 67108864);
    EXPECT_EQ(r.standardErrorData.size(), 8388608 + 1000);

    // With a line callback the error stream is read piece by piece; "lin" is the unterminated rest.
    SystemLog::setSink([](const QString&, const QString&) {});
    int lines = 0;
    const ProcessResult withCallback = sh("yes line | head -c 1048578 >&2; head -c 67108864 /dev/zero",
                                          [&](const QString&) { ++lines; });
    SystemLog::setSink({});
    EXPECT_EQ(withCallback.standardOutputData.size(), 67108864);
    EXPECT_EQ(lines, 1048578 / 5 + 1);
}

TEST(ProcessExecutor, ChildGetsNullInputOwnSessionWorkingDirectoryAndNoPrompts)
{
    QTemporaryDir dir;
    const ProcessResult r = sh("cat; pwd; read -r pid comm state ppid pgrp sid rest < /proc/$$/stat;"
                               " [ \"$sid\" = \"$$\" ] && echo own-session;"
                               " echo \"$GIT_TERMINAL_PROMPT $JJ_EDITOR $SSH_ASKPASS_REQUIRE\"",
                               {}, dir.path());
    EXPECT_EQ(r.standardOutput, QDir(dir.path()).canonicalPath() + "\nown-session\n0 false never\n");
}

// A process started with a standard descriptor closed (a launcher that closes standard input, a
// test runner) hands that number to the next file any of its threads opens: a child's output file
// or pipe may be given it at any time, and what the child writes must still come back.
TEST(ProcessExecutor, AChildsAnswerComesBackWhenStandardDescriptorsAreFree)
{
    struct Case {
        const char* name;
        std::vector<int> freeDescriptors;
        std::optional<QByteArray> input;
    };
    const Case cases[] = {
        {"input closed", {0}, std::nullopt},
        {"input closed, text given", {0}, QByteArray("typed\n")},
        {"all three closed", {0, 1, 2}, std::nullopt},
        {"all three closed, text given", {0, 1, 2}, QByteArray("typed\n")},
    };
    for (const Case& c : cases) {
        int saved[3];
        for (int fd = 0; fd <= 2; ++fd)
            saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        // Another thread's file holds the free numbers while a child starts, then is closed.
        for (int fd : c.freeDescriptors) {
            ::close(fd);
            ::open("/dev/null", O_RDONLY);
        }
        ProcessResult r;
        QString failure;
        try {
            ProcessExecutor::execute({"true"}, std::nullopt, "t", "l");
            for (int fd : c.freeDescriptors)
                ::close(fd);
            r = ProcessExecutor::execute({"sh", "-c", "cat; echo answer; echo complaint >&2"}, std::nullopt, "t",
                                         "l", {}, c.input);
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        for (int fd = 0; fd <= 2; ++fd) {
            ::dup2(saved[fd], fd);
            ::close(saved[fd]);
        }
        EXPECT_EQ(failure, QString()) << c.name;
        EXPECT_EQ(r.exitCode, 0) << c.name;
        EXPECT_EQ(r.standardOutput, QString::fromUtf8(c.input.value_or(QByteArray())) + "answer\n") << c.name;
        EXPECT_EQ(r.standardError, "complaint\n") << c.name;
    }
}

TEST(ProcessExecutor, TheUsersOwnSshProgramIsLeftAlone)
{
    struct Case {
        const char* name;
        const char* variable;
        QString expected;
    };
    const Case cases[] = {
        {"nothing chosen", nullptr, "|"},
        {"GIT_SSH_COMMAND", "GIT_SSH_COMMAND", "mine|"},
        {"GIT_SSH", "GIT_SSH", "|mine"},
    };
    const QByteArray savedCommand = qgetenv("GIT_SSH_COMMAND");
    const QByteArray savedProgram = qgetenv("GIT_SSH");
    for (const Case& c : cases) {
        qunsetenv("GIT_SSH_COMMAND");
        qunsetenv("GIT_SSH");
        if (c.variable)
            qputenv(c.variable, "mine");
        const ProcessResult r = sh("printf '%s|%s' \"$GIT_SSH_COMMAND\" \"$GIT_SSH\"");
        EXPECT_EQ(r.standardOutput, c.expected) << c.name;
    }
    savedCommand.isNull() ? qunsetenv("GIT_SSH_COMMAND") : qputenv("GIT_SSH_COMMAND", savedCommand);
    savedProgram.isNull() ? qunsetenv("GIT_SSH") : qputenv("GIT_SSH", savedProgram);
}

TEST(ProcessExecutor, ReturnsOnlyAfterTheChildEndsEvenWhenItClosesItsOutputEarly)
{
    QElapsedTimer timer;
    timer.start();
    const ProcessResult r = sh("exec >&- 2>&-; sleep 0.3; exit 4");
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_GE(timer.elapsed(), 280);
}

TEST(ProcessExecutor, LaunchFailureThrowsAndLogsSpawnFail)
{
    LogCapture log;
    EXPECT_THROW(sh("true", {}, QString("/nonexistent/kelvo-dir")), ProcessExecutor::SpawnFailure);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "[test-exec] START label");
    EXPECT_TRUE(lines[1].startsWith("[test-exec] SPAWN-FAIL label ")) << lines[1].toStdString();
}

TEST(ProcessExecutor, SearchPathDropsEmptyAndRelativeEntriesAndAppendsToolDirectories)
{
    const QString tail = "/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    struct Case {
        const char* name;
        QString path;
        QString user;
        QString home;
        QString expected;
    };
    const Case cases[] = {
        {"no PATH", "", "u", "/home/u",
         "/etc/profiles/per-user/u/bin:/run/current-system/sw/bin:/home/u/.cargo/bin:/home/u/.local/bin:" + tail},
        {"empty and relative parts", "/usr/bin::bin:./x:/opt/bin:", "u", "",
         "/usr/bin:/opt/bin:/etc/profiles/per-user/u/bin:/run/current-system/sw/bin:/usr/local/bin:"
         "/home/linuxbrew/.linuxbrew/bin:/bin:/usr/sbin:/sbin"},
        {"duplicates kept, trailing slash differs", "/usr/bin/:/a:/a", "", "",
         "/usr/bin/:/a:/a:/etc/profiles/per-user//bin:/run/current-system/sw/bin:" + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessExecutor::childSearchPath(c.path, c.user, c.home), c.expected) << c.name;
}

TEST(ProcessExecutor, UserNameComesFromUserThenLogname)
{
    const QByteArray user = qgetenv("USER");
    const QByteArray logname = qgetenv("LOGNAME");
    qputenv("USER", "");
    EXPECT_EQ(ProcessExecutor::userName(), "");
    qunsetenv("USER");
    qputenv("LOGNAME", "ln");
    EXPECT_EQ(ProcessExecutor::userName(), "ln");
    qunsetenv("LOGNAME");
    EXPECT_FALSE(ProcessExecutor::userName().isEmpty());
    user.isNull() ? qunsetenv("USER") : qputenv("USER", user);
    logname.isNull() ? qunsetenv("LOGNAME") : qputenv("LOGNAME", logname);
}

TEST(SystemLog, RemovesUrlCredentials)
{
    EXPECT_EQ(SystemLog::redactCredentials("fetch https://user:secret@example.com/r.git and ssh://tok@h/x"),
              "fetch https://example.com/r.git and ssh://h/x");
    LogCapture log;
    SystemLog::write("t", "[t] START https://a:b@host/repo");
    EXPECT_EQ(log.lines(), QStringList({"[t] START https://host/repo"}));
}

TEST(ProcessExecutor, RecordsOneSubprocessSpanPerChild)
{
    const auto count = [] {
        int n = 0;
        for (const PerfEvent& e : Perf::events())
            n += e.label == "span-label" && e.category == PerfCategory::subprocess;
        return n;
    };
    const int before = count();
    ProcessExecutor::execute({"true"}, std::nullopt, "t", "span-label");
    EXPECT_EQ(count(), before + 1);
    EXPECT_THROW(ProcessExecutor::execute({"true"}, QString("/nonexistent/x"), "t", "span-label"),
                 ProcessExecutor::SpawnFailure);
    EXPECT_EQ(count(), before + 1);
}

TEST(ProcessExecutor, DoesNotWaitForAProcessTheChildLeftHoldingItsPipes)
{
    struct Case {
        const char* name;
        // DONE stands for a file the leftover makes when it ends on its own, PID for where it says who it is.
        QString script;
    };
    const Case cases[] = {
        {"silent leftover", "(sleep 60; : > DONE) & echo $! > PID; echo hi; exit 5"},
        // Writes to standard error every 50 ms for a minute, unless the closed pipe ends it first.
        {"leftover that keeps writing", "(i=0; while [ $i -lt 1200 ]; do echo x >&2; sleep 0.05; i=$((i+1)); done; : > DONE) &"
                                        " echo $! > PID; echo hi; exit 5"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString done = dir.filePath("done");
        const QString pidPath = dir.filePath("pid");
        QString script = c.script;
        script.replace("DONE", "'" + done + "'").replace("PID", "'" + pidPath + "'");
        const ProcessResult r = sh(script);
        EXPECT_EQ(r.exitCode, 5) << c.name;
        EXPECT_EQ(r.standardOutput, "hi\n") << c.name;
        // The call came back before the leftover was through: it did not wait for the pipes it held.
        EXPECT_FALSE(QFileInfo::exists(done)) << c.name << ": the call waited until the leftover ended";
        QFile pidFile(pidPath);
        if (pidFile.open(QIODevice::ReadOnly))
            ::kill(pid_t(pidFile.readAll().trimmed().toInt()), SIGKILL);
    }
}

// Standard output handed on while the child writes it: whole lines in order (ending in line feeds
// or in another byte the caller names), more than one piece from a child that writes in bursts,
// the unterminated rest last; a consumer that gives up gets nothing more and its failure comes
// after the child has ended.
TEST(ProcessExecutor, HandsOnStandardOutputInPiecesOfWholeLines)
{
    for (const char lineEnd : {'\n', '\x1e'}) {
        // Three bursts of 300,000 bytes of numbered lines, then a rest without a line end.
        const QString script = "for burst in 1 2 3; do seq -f \"$burst %09g\" 1 25000 | tr '\\n' '\\"
                               + QString::number(uchar(lineEnd), 8).rightJustified(3, u'0')
                               + "'; sleep 0.1; done; printf rest";
        QByteArray expected;
        for (int burst = 1; burst <= 3; ++burst) {
            for (int i = 1; i <= 25000; ++i)
                expected += QByteArray::number(burst) + ' ' + QByteArray::number(i).rightJustified(9, '0') + lineEnd;
        }
        expected += "rest";

        std::vector<QByteArray> pieces;
        const ProcessResult r =
            ProcessExecutor::execute({"sh", "-c", script}, std::nullopt, "test-exec", "label", {}, std::nullopt,
                                     [&](QByteArray piece) { pieces.push_back(piece); }, {}, lineEnd);
        EXPECT_EQ(r.exitCode, 0) << int(lineEnd);
        EXPECT_TRUE(r.standardOutputData.isEmpty()) << int(lineEnd);
        ASSERT_GE(pieces.size(), 3u) << int(lineEnd);
        QByteArray joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_TRUE(i + 1 == pieces.size() || pieces[i].endsWith(lineEnd)) << i << ' ' << int(lineEnd);
            joined += pieces[i];
        }
        EXPECT_EQ(joined, expected) << int(lineEnd);
    }

    QTemporaryDir dir;
    const QString done = dir.filePath("done");
    int calls = 0;
    EXPECT_THROW(ProcessExecutor::execute({"sh", "-c", "seq 1 200000; sleep 0.1; seq 1 200000; touch '" + done + "'"},
                                          std::nullopt, "test-exec", "label", {}, std::nullopt,
                                          [&](QByteArray) {
                                              ++calls;
                                              throw std::runtime_error("consumer gave up");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(QFileInfo::exists(done));
}

// A child that its caller can stop takes what it started with it: a stop ends the child and its
// background process at once, and a background process a child leaves when it ends is ended too
// (without holding the call for the grace period of its pipes).
TEST(ProcessExecutor, AStoppableChildTakesWhatItStartedWithIt)
{
    for (const bool stopIt : {true, false}) {
        SCOPED_TRACE(stopIt ? "stopped" : "ended on its own");
        QTemporaryDir dir;
        const QString pidPath = dir.filePath("pid");
        const QString script = "sleep 300 & echo $! > '" + pidPath + ".tmp'; mv '" + pidPath + ".tmp' '" + pidPath
                               + "'; " + (stopIt ? "wait" : "exit 0");
        std::stop_source stop;
        std::thread stopper([&] {
            if (!stopIt)
                return;
            while (!QFileInfo::exists(pidPath))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stop.request_stop();
        });
        QElapsedTimer timer;
        timer.start();
        const ProcessResult r = ProcessExecutor::execute({"sh", "-c", script}, std::nullopt, "test-exec", "label", {},
                                                         std::nullopt, {}, stop.get_token());
        stopper.join();
        EXPECT_LT(timer.elapsed(), ProcessExecutor::orphanedPipeGraceMs);
        EXPECT_EQ(r.signal, stopIt ? SIGTERM : 0);
        QFile pidFile(pidPath);
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const QByteArray pid = pidFile.readAll().trimmed();
        QElapsedTimer waited;
        waited.start();
        while (!test::processEnded(pid) && waited.elapsed() < 60'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(test::processEnded(pid)) << pid.toStdString();
    }
}

namespace {

struct EndingCase {
    const char* name;
    bool stoppable; // as a merge tool's run is
    bool ignoresTerm;
};
const EndingCase endingCases[] = {{"jj that never ends", false, false},
                                  {"merge tool that ignores SIGTERM", true, true}};

// In a process of its own: starts every case's child, which starts a process of its own and
// waits for it, then ends them as quitting or as the very end of the process does. Exits 0 when
// everything went as it should.
[[noreturn]] void startAndEndChildren(const QString& dir, bool atTheEnd)
{
    std::vector<std::thread> runs;
    std::stop_source stop;
    for (const EndingCase& c : endingCases) {
        const QString pidPath = dir + "/" + c.name;
        const QString script = QString(c.ignoresTerm ? "trap '' TERM; " : "") + "sleep 300 & echo $! > '" + pidPath
                               + ".tmp'; mv '" + pidPath + ".tmp' '" + pidPath + "'; wait";
        const std::stop_token token = c.stoppable ? stop.get_token() : std::stop_token();
        runs.emplace_back([script, token] {
            ProcessExecutor::execute({"sh", "-c", script}, std::nullopt, "test-exec", "label", {}, std::nullopt, {},
                                     token);
        });
        while (!QFileInfo::exists(pidPath))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (atTheEnd) {
        ProcessExecutor::endRemainingChildren(std::chrono::milliseconds(300));
    } else {
        ProcessExecutor::endAllChildren(std::chrono::milliseconds(300));
        // Every run returns: nothing waits on a child any more.
        for (std::thread& run : runs)
            run.join();
        runs.clear();
        try {
            ProcessExecutor::execute({"true"}, std::nullopt, "test-exec", "label");
            std::_Exit(3);
        } catch (const ProcessExecutor::SpawnFailure& refused) {
            if (refused.error() != ECANCELED)
                std::_Exit(4);
        }
    }
    // Whatever still runs in this process is abandoned, as at a real exit.
    std::_Exit(0);
}

} // namespace

// Quitting, and the very end of the process, end every child still running and whatever it
// started, a merge tool that shrugs off SIGTERM included (it goes by SIGKILL after the grace); a
// child that would start after that is refused. Run in a process of its own: from then on that
// process starts no child.
TEST(ProcessExecutor, EndingTheProcessEndsEveryChildStillRunningWithWhatItStarted)
{
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "at the very end" : "quitting");
        QTemporaryDir dir;
        EXPECT_EXIT(startAndEndChildren(dir.path(), atTheEnd), ::testing::ExitedWithCode(0), "");
        for (const EndingCase& c : endingCases) {
            QFile pidFile(dir.filePath(c.name));
            ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly)) << c.name;
            const QByteArray pid = pidFile.readAll().trimmed();
            QElapsedTimer waited;
            waited.start();
            while (!test::processEnded(pid) && waited.elapsed() < 60'000)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(test::processEnded(pid)) << c.name << ": " << pid.toStdString() << " outlives the process";
        }
    }
}
