#pragma once

#include "ZUVer/gate/CancellationError.h"

#include <QString>
#include <QUuid>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace kelvo {

// Lets the commands for one repository run one at a time across every window and workspace of
// the process: at most one operation holds a repository ID, the others wait first come, first
// served, and a waiter whose stop token is triggered leaves the queue at once. The ID is an
// opaque text (the session passes the canonical shared-store path); equal texts are one repository.
//
// When the ID is a folder (the shared store), the holder also locks a file in it, so that
// another Kelvo process on the same repository waits too: two processes finishing one
// interrupted rewrite at once would both check out the same working copy, and jj fails one of
// them with an internal error. The lock goes with the process, however it ends.
//
// withAccess blocks the calling thread while it waits and while the operation runs; the gate's
// lock is held only for short updates, never while an operation runs.
class RepositoryCommandGate {
public:
    RepositoryCommandGate() = default;
    RepositoryCommandGate(const RepositoryCommandGate&) = delete;
    RepositoryCommandGate& operator=(const RepositoryCommandGate&) = delete;

    // The process-wide gate, created on first use and never torn down.
    static RepositoryCommandGate& shared();

    // Runs `operation` while holding `repositoryID` and returns what it returns; rethrows what it
    // throws. Throws CancellationError, without running the operation, when `stop` is triggered
    // before the operation starts (before asking, while waiting, or right after being granted).
    // Once started, the operation is not interrupted; stopping it is its own concern.
    // Not re-entrant: a nested call for the same ID would wait behind its own holder.
    template <typename Operation>
    auto withAccess(const QString& repositoryID, Operation&& operation, std::stop_token stop = {})
        -> std::invoke_result_t<Operation&>
    {
        acquire(repositoryID, stop);
        if (stop.stop_requested()) {
            release(repositoryID);
            throw CancellationError();
        }
        struct Releaser {
            RepositoryCommandGate* gate;
            const QString& id;
            int processLock = -1;
            ~Releaser()
            {
                unlockAcrossProcesses(processLock);
                gate->release(id);
            }
        } releaser{this, repositoryID};
        releaser.processLock = lockAcrossProcesses(repositoryID, stop);
        return operation();
    }

    // For tests and diagnostics: whether the ID is held, and how many callers wait for it.
    bool isHeld(const QString& repositoryID) const;
    int waiterCount(const QString& repositoryID) const;
    // Whether the waiter list has an entry at all for the ID (an emptied list is removed).
    bool hasWaiterEntry(const QString& repositoryID) const;

private:
    struct Waiter {
        QUuid id;
        bool granted = false;
        std::condition_variable_any wake;
    };

    void acquire(const QString& repositoryID, std::stop_token stop);
    // The file lock other processes wait for: its descriptor, or -1 when the ID is no folder or
    // the file cannot be opened there (then only this process's commands are kept apart).
    // Throws CancellationError when `stop` is triggered while another process holds it.
    static int lockAcrossProcesses(const QString& repositoryID, std::stop_token stop);
    static void unlockAcrossProcesses(int descriptor);
    // Removes a waiter that was not granted from its place in the queue; the caller holds mutex_.
    void cancelLocked(const QUuid& waiterID, const QString& repositoryID);
    void release(const QString& repositoryID);

    mutable std::mutex mutex_;
    std::set<QString> active_;
    std::map<QString, std::deque<std::shared_ptr<Waiter>>> waiters_;
};

} // namespace kelvo
