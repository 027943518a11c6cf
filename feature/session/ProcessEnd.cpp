#include "feature/session/ProcessEnd.h"

#include "ZUVer/base/StandardError.h"
#include "ZUVer/gateway/ProcessExecutor.h"
#include "ZUVer/persistence/FileUpdateLock.h"

#include <chrono>
#include <thread>

namespace kelvo::ProcessEnd {

namespace {

// Long enough for a jj command under way to finish as usual, short enough that the whole quit
// stays within about three seconds.
constexpr std::chrono::milliseconds graceBeforeEnding{1000};
constexpr std::chrono::milliseconds graceBeforeKilling{500};
constexpr std::chrono::milliseconds graceAtTheEnd{500};

} // namespace

void beginQuitting()
{
    FileUpdateLock::stopWaiting();
    // Detached: when everything ends sooner, the process goes and takes the sleeper with it.
    std::thread([] {
        std::this_thread::sleep_for(graceBeforeEnding);
        writeStandardError("[launcher] quitting: ending the child processes still running\n");
        ProcessExecutor::endAllChildren(graceBeforeKilling);
    }).detach();
}

void endRemainingChildren()
{
    ProcessExecutor::endRemainingChildren(graceAtTheEnd);
}

} // namespace kelvo::ProcessEnd
