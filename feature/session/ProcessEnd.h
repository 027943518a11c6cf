#pragma once

#include <chrono>

namespace kelvo::ProcessEnd {

// Quitting ends the process within a bounded time, whatever other processes do. Called once the
// windows are closed and their frames saved: from now on no store's lock is waited for (a stopped
// process may hold it), and the jj children still running after a short grace (a config file that
// is a FIFO never lets jj go on; a merge tool waits for its user) have their sessions ended, so
// that every wait for them returns. What the commands recorded is on disk already: every store
// file is replaced in one rename. Returns at once. Only for the end of the process: while it runs,
// a running child is never killed.
void beginQuitting();

// Work that must not be cut off by a quit: an Undo or a restore between its first rewrite and
// the working copy's update. While one runs, beginQuitting waits for it (a bounded time) before
// it ends the children, and a quit that is asked for waits too (criticalWorkRunning).
class CriticalWork {
public:
    CriticalWork();
    ~CriticalWork();
    CriticalWork(const CriticalWork&) = delete;
    CriticalWork& operator=(const CriticalWork&) = delete;
};
bool criticalWorkRunning();
// The moment the process stops waiting for critical work, set by the first call: a quit asked for
// while an Undo runs waits for it once, within this bound in all, whether the window or
// beginQuitting waits.
std::chrono::steady_clock::time_point quitDeadline();
// The user chose, when that bound was reached, to wait for the Undo once more as long.
void waitLongerForCriticalWork();
// The user chose to quit without waiting for it any longer: the deadline is now.
void stopWaitingForCriticalWork();
// From now on no store's lock is waited for (FileUpdateLock::stopWaiting): the quit's own writes
// are refused at once when another process holds a lock.
void stopWaitingForLocks();
// A termination signal arrived; called from its handler, so async-signal-safe (atomics only). The
// quit it asks for runs next on the window's thread, which may be inside a write's wait for a
// lock another process holds (up to FileUpdateLock's limit for each write): unless an Undo or
// restore is under way (its writes must go through, and the quit waits for it anyway), no lock is
// waited for from now on, so that wait ends at once and the quit comes.
void terminationSignalled();

// The very end of the process: every child still running has its session ended now, so that
// nothing this process started outlives it (a merge tool that a window left open, say). Blocks for
// a moment at most.
void endRemainingChildren();

} // namespace kelvo::ProcessEnd
