#pragma once

#include "ZUVer/base/ReadPool.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QFuture>
#include <QtConcurrent>

#include <utility>

namespace kelvo {

// Starts `job` (jj runs that need nothing of what the caller does meanwhile) on the read pool,
// the spans it opens nested under the caller's. An error of ours that the job throws comes back
// from the future's result().
template <typename Job> auto startOnReadPool(Job job)
{
    return QtConcurrent::run(&ReadPool::pool(), [job = std::move(job), parent = Perf::currentSpanID()]() mutable {
        const Perf::ParentBinding binding(parent);
        return job();
    });
}

// A job of the read pool that the scope waits for when it is left, whichever way: the job never
// outlives what its caller meant it for (a critical section that a quit waits for, the objects it
// reads).
template <typename T> class Awaited {
public:
    explicit Awaited(QFuture<T> future) : future_(std::move(future)) {}
    ~Awaited()
    {
        try {
            future_.waitForFinished();
        } catch (...) {
            // The caller took the result, or has an error of its own on its way out.
        }
    }
    Awaited(const Awaited&) = delete;
    Awaited& operator=(const Awaited&) = delete;
    // The job's result; rethrows its error.
    T result() { return future_.result(); }

private:
    QFuture<T> future_;
};

} // namespace kelvo
