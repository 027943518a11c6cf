#pragma once

#include <QThreadPool>

namespace kelvo {

// The one pool of background reads: the gateway's parallel jj queries and the views' searches.
// Never the global pool, which is sized to the cores and may be busy with the caller's own jobs.
// A job that has not started when its result is awaited runs on the waiting thread, so waiting on
// this pool from a job of this pool cannot deadlock.
//
// The pool is owned, not leaked: it is joined when the application object is destroyed, and at
// process exit when there was none.
class ReadPool {
public:
    ReadPool() = delete;

    // The pool, made at first use with at least 16 threads.
    static QThreadPool& pool();
    // Waits until every job of the pool has ended.
    static void join();
};

} // namespace kelvo
