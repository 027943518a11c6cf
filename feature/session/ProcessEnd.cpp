#include "feature/session/ProcessEnd.h"

#include "ZUVer/base/StandardError.h"
#include "ZUVer/gateway/ProcessExecutor.h"
#include "ZUVer/persistence/FileUpdateLock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kelvo::ProcessEnd {

namespace {

// Long enough for a jj command under way to finish as usual, short enough that the whole quit
// stays within about three seconds.
constexpr std::chrono::milliseconds graceBeforeEnding{1000};
constexpr std::chrono::milliseconds graceBeforeKilling{500};
constexpr std::chrono::milliseconds graceAtTheEnd{500};

// How long an Undo or restore under way is waited for: its steps are quick jj runs, and a machine
// that cannot finish them in this time has a worse problem than a quit that takes long.
constexpr std::chrono::seconds criticalWorkLimit{30};

std::atomic<int> criticalRunning{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

} // namespace

CriticalWork::CriticalWork()
{
    ++criticalRunning;
}

CriticalWork::~CriticalWork()
{
    --criticalRunning;
}

bool criticalWorkRunning()
{
    return criticalRunning.load() > 0;
}

std::chrono::steady_clock::time_point quitDeadline()
{
    static const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + criticalWorkLimit;
    return deadline;
}

void stopWaitingForLocks()
{
    FileUpdateLock::stopWaiting();
}

void terminationSignalled()
{
    if (criticalRunning.load() == 0)
        FileUpdateLock::stopWaiting();
}

void beginQuitting()
{
    FileUpdateLock::stopWaiting();
    // The one wait for critical work: what the window waited already counts.
    const auto until = quitDeadline();
    // Detached: when everything ends sooner, the process goes and takes the sleeper with it.
    std::thread([until] {
        std::this_thread::sleep_for(graceBeforeEnding);
        if (criticalWorkRunning())
            writeStandardError("[launcher] quitting: Undo in progress, waiting for it to finish\n");
        while (criticalWorkRunning() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeStandardError("[launcher] quitting: ending the child processes still running\n");
        ProcessExecutor::endAllChildren(graceBeforeKilling);
    }).detach();
}

void endRemainingChildren()
{
    ProcessExecutor::endRemainingChildren(graceAtTheEnd);
}

} // namespace kelvo::ProcessEnd
