#pragma once

// Waits on what a repository session publishes, for tests that let a debounced refresh run: the
// session runs that refresh on its own pool and tells of it only through its snapshots and its
// stream, so these waits read exactly those.

#include "feature/session/RepoSession.h"

#include "support/WaitUntil.h"

namespace kelvo::test {

// Whether the newest snapshot read the session started has ended and been taken as its last
// snapshot, and its stream has accepted more than `yieldsBefore` snapshots (SnapshotStream::yieldCount)
// and delivered the newest of them.
inline bool refreshDelivered(RepoSession& session, quint64 yieldsBefore)
{
    const RepoSnapshotPtr last = session.lastSnapshot();
    return last && last->generation == session.snapshotReadGeneration() &&
           session.snapshots().yieldCount() > yieldsBefore && !session.snapshots().hasPending();
}

// Runs the event loop of the calling thread (the session's) until refreshDelivered holds or
// `timeoutMs` has passed; whether it holds. A read that fails never holds: wait for its line on
// standard error instead.
inline bool waitForRefreshDelivered(RepoSession& session, quint64 yieldsBefore, int timeoutMs = 10000)
{
    return waitUntil([&] { return refreshDelivered(session, yieldsBefore); }, timeoutMs);
}

} // namespace kelvo::test
