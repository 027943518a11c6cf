/*
 * Gives benchmark programs their arithmetic, event-loop waits, flag parsing, workspace reads and
 * environment setup. spinUntil polls without sleeping, while waitUntil sleeps between checks
 * through spin. The flag helpers shrink the caller's list as they go, so whatever remains
 * afterwards was not recognised.
 */
#include "bench/support/BenchSupport.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/perf/Bench.h"
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/records/JJError.h"
#include "ZUVer/repository/RepoStateRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace kelvo::bench {

// Takes a copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2, and {4, 1, 3, 2}
// gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Turns the callback of afterUIFlush into a blocking call by polling the flag it sets, for at most
// 10 seconds.
void flush()
{
    bool flushed = false;
    Bench::afterUIFlush([&] { flushed = true; });
    spinUntil([&] { return flushed; }, 10'000);
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        spin(5);
    }
    return true;
}

int takeCount(QStringList& args, const QString& flag, int fallback, int minimum)
{
    const qsizetype at = args.indexOf(flag);
    // A flag that comes last, with no value behind it, counts as absent and stays in the list.
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    // Text that is no number converts to 0 and is raised to the minimum: by default "-n x" gives
    // 1.
    const int value = std::max(minimum, args[at + 1].toInt());
    args.remove(at, 2);
    return value;
}

QString takeText(QStringList& args, const QString& flag)
{
    const qsizetype at = args.indexOf(flag);
    if (at < 0 || at + 1 >= args.size())
        return {};
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

QString workspaceRoot(const QString& given, const char* program)
{
    const QString root = QFileInfo(given).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(QDir(root).filePath(".jj")).isDir()) {
        std::fprintf(stderr, "%s: %s is not the root of a jj workspace\n", program, qPrintable(given));
        return {};
    }
    return root;
}

RepoState readWorkspaceState(const QString& root)
{
    BookmarkSettingsStore settings(root);
    return readRepoState(JJClient(root), JJClient::defaultRevset, settings.apexChangeID(),
                         settings.compositionPointsByWorkspace());
}

// An empty list is a successful read that found no bookmark but main; only a JJError gives
// nullopt, and other exceptions pass through.
std::optional<QStringList> bookmarksBesideMain(const QString& root, const char* program)
{
    try {
        QStringList names;
        for (const auto& [name, bookmark] : readWorkspaceState(root).bookmarks)
            if (name != QLatin1String("main"))
                names.append(name);
        return names;
    } catch (const JJError& e) {
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(e.message()));
        return std::nullopt;
    }
}

void prepareOffscreen()
{
    // A value already in the environment wins; an empty one counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void prepareWebBench()
{
    prepareOffscreen();
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

JJCommit syntheticCommit(const QString& id, const QString& parent, const QString& description)
{
    JJCommit c;
    c.commitID = id;
    c.changeID = "k" + id;
    // An empty parent gives a commit without parents, not one whose parent is an empty ID.
    if (!parent.isEmpty())
        c.parents = {parent};
    c.description = description;
    c.author = {"Ada", "ada@example.com", "2026-01-05T10:00:00+01:00"};
    c.committer = c.author;
    return c;
}

} // namespace kelvo::bench
