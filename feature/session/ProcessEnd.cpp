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

// The deadline as steady-clock ticks; zero until a quit first asks for it.
std::atomic<std::chrono::steady_clock::rep> deadlineTicks{0};

std::chrono::steady_clock::time_point quitDeadline()
{
    using Clock = std::chrono::steady_clock;
    Clock::rep ticks = deadlineTicks.load();
    if (ticks == 0) {
        const Clock::rep first = (Clock::now() + criticalWorkLimit).time_since_epoch().count();
        // Another thread may have set it first: its moment holds.
        ticks = deadlineTicks.compare_exchange_strong(ticks, first) ? first : ticks;
    }
    return Clock::time_point(Clock::duration(ticks));
}

void waitLongerForCriticalWork()
{
    deadlineTicks.store((std::chrono::steady_clock::now() + criticalWorkLimit).time_since_epoch().count());
}

void stopWaitingForCriticalWork()
{
    // From here the Undo under way may be cut off, and no window will show what it did: its
    // journal stays for the next start to say.
    ProcessExecutor::noteEnding();
    deadlineTicks.store(std::chrono::steady_clock::now().time_since_epoch().count());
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
    ProcessExecutor::noteEnding();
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
