// The built kelvo program, run as a user runs it: a first start on a repository, a second start that
// hands over to it, and SIGTERM. The window's diff page comes from the module the program loads.
#include "support/ProcessEnded.h"
#include "support/JJRecorder.h"
#include "support/TestRepo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

QString kelvoProgram()
{
    return QCoreApplication::applicationDirPath() + "/kelvo";
}

// Collects a running child's standard error until a line appears.
struct ErrorLines {
    QProcess& process;
    QString text;

    // Generous: a sanitizer build on a loaded machine takes over 20 s to show its first window.
    bool waitFor(const QString& needle, int count = 1, int timeoutMs = 60000)
    {
        return QTest::qWaitFor(
            [&] {
                text += QString::fromUtf8(process.readAllStandardError());
                return text.count(needle) >= count || process.state() == QProcess::NotRunning;
            },
            timeoutMs)
            && text.count(needle) >= count;
    }
};

// The children of `parent` whose arguments `runs` accepts.
template<typename Runs>
QList<int> childrenOf(int parent, Runs runs)
{
    QList<int> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + entry + "/stat");
        QFile command("/proc/" + entry + "/cmdline");
        if (!stat.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, the part after its ")" does not.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent && runs(command.readAll().split('\0')))
            found << entry.toInt();
    }
    return found;
}

// The web engine's zygotes that a process started itself (their own children are zygotes too).
// A zygote may write its arguments back as one line, so the switch is looked for inside them.
int zygotesOf(int parent)
{
    return int(childrenOf(parent, [](const QList<QByteArray>& arguments) {
                   return std::any_of(arguments.begin(), arguments.end(),
                                      [](const QByteArray& argument) { return argument.contains("--type=zygote"); });
               }).size());
}

} // namespace

TEST(KelvoProcess, OpensARepositoryTakesASecondStartAndQuitsCleanlyOnSigterm)
{
    kelvo::test::TestRepo repo;
    repo.commit("first", {{"src/main.c", "int main;\n"}});
    repo.createBookmark("main");
    // Kelvo's first read ends when the test lets it, so that the window is seen loading meanwhile.
    kelvo::test::JJRecorder heldRead;
    heldRead.hold(QStringLiteral("log"));

    QTemporaryDir home;
    const QString config = home.path() + "/config";
    const QString runtime = home.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Every timed span on standard error: the diff page's start is one.
    environment.insert("KELVO_PERF", "1");
    environment.insert("KELVO_BENCH_MS", "0");
    // As a user's Kelvo: the window prepares its diff page (the tests' own windows do not).
    environment.remove("KELVO_DIFF_PAGE_AHEAD");
    // A web engine switch of the user's own, which Kelvo's own must not replace.
    environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-pinch");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(kelvoProgram(), {repo.root()});
    ASSERT_TRUE(first.waitForStarted(5000));
    ErrorLines firstLines{first, {}};
    ASSERT_TRUE(firstLines.waitFor("[launcher] RepoWindowLifecycle.attach window=")) << firstLines.text.toStdString();
    EXPECT_TRUE(firstLines.text.contains(" title=" + QFileInfo(repo.root()).fileName() + "\n"));
    // While its first read runs, the window loads the web engine's module and starts the engine:
    // the board never waits behind the engine's start, nor a click on it. The page, whose load
    // keeps the engine's processes busy, is made ahead of "Show Diff" once the board is up.
    ASSERT_TRUE(firstLines.waitFor("diffPage.engineStart")) << firstLines.text.toStdString();
    EXPECT_FALSE(firstLines.text.contains("[Kelvo] UI visible after"));
    EXPECT_FALSE(firstLines.text.contains("diffPage.viewMake"));
    heldRead.release();
    ASSERT_TRUE(firstLines.waitFor("diffPage.viewMake")) << firstLines.text.toStdString();
    EXPECT_LT(firstLines.text.indexOf("[Kelvo] UI visible after"), firstLines.text.indexOf("diffPage.viewMake"));
    EXPECT_LT(firstLines.text.indexOf("diffPage.moduleLoad"), firstLines.text.indexOf("diffPage.engineStart"));
    // Nothing draws with OpenGL: its driver is never brought up.
    EXPECT_FALSE(firstLines.text.contains("diffPage.graphics")) << firstLines.text.toStdString();
    // The engine started with the user's switch and one zygote: the sandboxed one its renderers come
    // from, not the one for unsandboxed processes, which the start would also wait for.
    EXPECT_TRUE(firstLines.text.contains("disable-pinch")) << firstLines.text.toStdString();
    EXPECT_EQ(zygotesOf(int(first.processId())), 1);

    // A second start from inside the repository, naming a subfolder relatively.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(repo.root());
    second.start(kelvoProgram(), {"src"});
    ASSERT_TRUE(second.waitForFinished(120'000)) << "the second start never handed over and ended";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(firstLines.waitFor("[launcher] RepoWindowTracker.raise window=")) << firstLines.text.toStdString();
    EXPECT_TRUE(firstLines.text.contains("[launcher] SingleInstance.open paths=" + repo.root() + "\n"));
    EXPECT_EQ(firstLines.text.count("RepoWindowLifecycle.attach"), 1) << "one window per repository";

    ASSERT_EQ(::kill(pid_t(first.processId()), SIGTERM), 0);
    // A cap for a loaded machine: the quit's own graces take about two seconds.
    ASSERT_TRUE(first.waitForFinished(120'000)) << "still running 2 minutes after SIGTERM";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    firstLines.text += QString::fromUtf8(first.readAllStandardError());
    EXPECT_TRUE(firstLines.text.contains("RepoWindowLifecycle willClose")) << firstLines.text.toStdString();
    EXPECT_FALSE(QFile::exists(runtime + "/kelvo.sock")) << "the socket goes with the process";

    QFile preferences(config + "/Kelvo/preferences.json");
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(preferences.readAll()).object();
    const QJsonArray frame = stored.value("com.orvane.Kelvo.windowFrames").toObject().value(repo.root()).toArray();
    ASSERT_EQ(frame.size(), 4) << QJsonDocument(stored).toJson().toStdString();
    EXPECT_GT(frame[2].toDouble(), 0);
    EXPECT_GT(frame[3].toDouble(), 0);
    const QJsonArray recents = stored.value("com.orvane.Kelvo.recentRepos").toArray();
    ASSERT_EQ(recents.size(), 1);
    EXPECT_EQ(recents[0].toObject().value("path").toString(), repo.root());
}

namespace {

// Every core this test may run on spinning, for at most `limitMs` or until it goes: a busy machine,
// as a loaded build server or a user's compiler makes it.
class BusyMachine {
public:
    explicit BusyMachine(int limitMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int count = ::sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 2;
        for (int i = 0; i < std::max(2, count); ++i)
            threads_.emplace_back([this, until] {
                while (!stop_ && std::chrono::steady_clock::now() < until) {
                }
            });
    }
    ~BusyMachine()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace

// The running Kelvo prepares its diff page as it starts: the web engine starts on the window's
// thread, which a busy machine stretches to seconds. A second start made then is handed
// over all the same (and is not told that the running one did not answer).
TEST(KelvoProcess, ASecondStartIsHandedOverWhileTheFirstPreparesItsPageOnABusyMachine)
{
    kelvo::test::TestRepo repo;
    repo.commit("first", {{"a.txt", "a\n"}});
    // The first read ends when the test lets it: the page is prepared while the window loads.
    kelvo::test::JJRecorder heldRead;
    heldRead.hold(QStringLiteral("log"));

    QTemporaryDir home;
    const QString runtime = home.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("KELVO_PERF", "1");
    environment.insert("KELVO_BENCH_MS", "0");
    environment.remove("KELVO_DIFF_PAGE_AHEAD");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(kelvoProgram(), {repo.root()});
    ASSERT_TRUE(first.waitForStarted(5000));
    ErrorLines firstLines{first, {}};
    ASSERT_TRUE(firstLines.waitFor("[launcher] RepoWindowLifecycle.attach window=")) << firstLines.text.toStdString();

    {
        const BusyMachine busy(60'000);
        // The module is in: the page is made on the window's thread next.
        ASSERT_TRUE(firstLines.waitFor("diffPage.moduleLoad")) << firstLines.text.toStdString();
        for (int start = 1; start <= 3; ++start) {
            QProcess second;
            second.setProcessEnvironment(environment);
            second.start(kelvoProgram(), {repo.root()});
            ASSERT_TRUE(second.waitForFinished(60'000)) << "start " << start;
            const QString errors = QString::fromUtf8(second.readAllStandardError());
            EXPECT_EQ(second.exitCode(), 0) << "start " << start << ": " << errors.toStdString();
            EXPECT_FALSE(errors.contains("did not take the request")) << errors.toStdString();
        }
    }
    heldRead.release();
    ASSERT_TRUE(firstLines.waitFor("[launcher] SingleInstance.open paths=" + repo.root(), 3))
        << firstLines.text.toStdString();
    EXPECT_TRUE(firstLines.waitFor("diffPage.viewMake")) << firstLines.text.toStdString();
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGTERM), 0);
    ASSERT_TRUE(first.waitForFinished(30'000));
    EXPECT_EQ(first.exitCode(), 0);
}

namespace {

// The children of `parent` that run jj (directly, or through the loader of a private copy).
QList<int> jjChildrenOf(int parent)
{
    return childrenOf(parent, [](const QList<QByteArray>& arguments) {
        return std::any_of(arguments.begin(), arguments.end(),
                           [](const QByteArray& argument) { return argument.endsWith("/jj") || argument == "jj"; });
    });
}

} // namespace

// Quit (Ctrl+Q and SIGTERM go the same way) ends the process within a bounded time even while its
// jj children never end: with the repository's config a FIFO that nobody writes, every jj run waits
// for it for ever. The children's process groups go with it.
TEST(KelvoProcess, QuitEndsTheProcessAndItsJJChildrenWhenAChildNeverEnds)
{
    kelvo::test::TestRepo repo;
    repo.commit("first", {{"a.txt", "a\n"}});

    QTemporaryDir home;
    const QString config = home.path() + "/config";
    const QString runtime = home.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("KELVO_DIFF_PAGE_AHEAD", "0");

    // jj keeps a repository's own config beside the user's, where it names it.
    QProcess where;
    where.setProcessEnvironment(environment);
    where.setWorkingDirectory(repo.root());
    where.start("jj", {"config", "path", "--repo"});
    ASSERT_TRUE(where.waitForFinished(30000));
    const QString repoConfig = QString::fromUtf8(where.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(repoConfig.isEmpty()) << where.readAllStandardError().toStdString();
    QFile::remove(repoConfig);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(repoConfig).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(repoConfig).constData(), 0600), 0);

    QProcess kelvo;
    kelvo.setProcessEnvironment(environment);
    kelvo.start(kelvoProgram(), {repo.root()});
    ASSERT_TRUE(kelvo.waitForStarted(5000));
    ErrorLines lines{kelvo, {}};
    ASSERT_TRUE(lines.waitFor("[launcher] RepoWindowLifecycle.attach window=")) << lines.text.toStdString();
    QList<int> children;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(children = jjChildrenOf(int(kelvo.processId()))).isEmpty(); }, 30000));
    // Each child leads a session of its own. Later reads start more of them meanwhile.
    QTest::qWait(500);
    children = jjChildrenOf(int(kelvo.processId()));

    QElapsedTimer quitting;
    quitting.start();
    ASSERT_EQ(::kill(pid_t(kelvo.processId()), SIGTERM), 0);
    // A cap for a loaded machine: the quit's own graces take about two seconds; the time is printed.
    const bool ended = kelvo.waitForFinished(120'000);
    const qint64 took = quitting.elapsed();
    lines.text += QString::fromUtf8(kelvo.readAllStandardError());
    ASSERT_TRUE(ended) << "still running 2 minutes after quitting\n" << lines.text.toStdString();
    std::fprintf(stderr, "SIGTERM to exit: %lld ms\n", static_cast<long long>(took));
    EXPECT_EQ(kelvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kelvo.exitCode(), 0);
    for (int child : children)
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return kelvo::test::processesLeftInSession(QByteArray::number(child)).isEmpty(); }, 1000))
            << "the session of jj child " << child << " outlives Kelvo";

    // What quitting records is written all the same: the window's frame.
    QFile preferences(config + "/Kelvo/preferences.json");
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(preferences.readAll()).object();
    EXPECT_TRUE(stored.value("com.orvane.Kelvo.windowFrames").toObject().contains(repo.root()))
        << QJsonDocument(stored).toJson().toStdString();
}

// SIGTERM while another process holds the preferences' lock (a second Kelvo in the middle of a
// write, or one stopped in a terminal): the window's thread waits for that lock at each write of
// the preferences (the recent repositories as a window opens, its frame after it moved), up to
// FileUpdateLock's limit each, and the quit must not wait behind such a wait.
TEST(KelvoProcess, SigtermEndsTheProcessAtOnceWhileAnotherProcessHoldsThePreferencesLock)
{
    kelvo::test::TestRepo repo;
    repo.commit("first", {{"a.txt", "a\n"}});

    QTemporaryDir home;
    const QString config = home.path() + "/config";
    const QString runtime = home.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QDir().mkpath(config + "/Kelvo"));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("KELVO_DIFF_PAGE_AHEAD", "0");

    // This test's process is the other one: it holds the lock for the whole run.
    const QByteArray lockPath = QFile::encodeName(config + "/Kelvo/.preferences.json.lock");
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    const auto release = qScopeGuard([lock] { ::close(lock); });
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    QProcess kelvo;
    kelvo.setProcessEnvironment(environment);
    kelvo.start(kelvoProgram(), {repo.root()});
    ASSERT_TRUE(kelvo.waitForStarted(5000));
    ErrorLines lines{kelvo, {}};
    // Opening the repository records it among the recent ones first: the window's thread waits
    // for the lock from here.
    ASSERT_TRUE(lines.waitFor("[launcher] PendingOpenRouter.open path=")) << lines.text.toStdString();

    QElapsedTimer quitting;
    quitting.start();
    ASSERT_EQ(::kill(pid_t(kelvo.processId()), SIGTERM), 0);
    // The lock stays held all along, and a write waits up to 30 s for it: the process ends without
    // waiting any of that out, every write the wait held up cut short by the quit. (The cap only
    // tells a loaded machine from a hang; the time it took is printed.)
    const bool ended = kelvo.waitForFinished(120'000);
    const qint64 took = quitting.elapsed();
    lines.text += QString::fromUtf8(kelvo.readAllStandardError());
    ASSERT_TRUE(ended) << "still running 2 minutes after SIGTERM\n" << lines.text.toStdString();
    EXPECT_FALSE(lines.text.contains("for more than")) << "a write waited out the lock\n" << lines.text.toStdString();
    std::fprintf(stderr, "SIGTERM to exit: %lld ms\n", static_cast<long long>(took));
    EXPECT_EQ(kelvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kelvo.exitCode(), 0);
}
