#pragma once

#include "ZUVer/gate/CancellationError.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

namespace kelvo {

// The background work of one repository window: its commands, run one at a time in the order
// they were sent, and its reads, side by side. A window's view model owns one and shares it with
// nothing but the joiner: every job the window starts runs here, so that closing the window can
// account for all of them.
//
// A job's future ends on the thread that made the work (the GUI thread), through its event loop,
// never on the job's thread: a continuation attached with a context object is then decided and run
// on that one thread, so it can never race with the destruction of its context.
//
// Closing stops the work: a job that has not started ends at once with CancellationError without
// running jj, and a job that runs goes on to its end (a jj child is never killed). Joining waits
// for the running jobs; a window hands that wait to BackgroundJoiner so that the GUI thread never
// blocks on it.
class WindowWork {
public:
    WindowWork();
    WindowWork(const WindowWork&) = delete;
    WindowWork& operator=(const WindowWork&) = delete;
    // Joins: destroy it where blocking is allowed, on the thread that made it.
    ~WindowWork();

    // Runs fn(stop) on the command thread after every command sent before it; `stop` is requested
    // when the window closes, for a command that still waits for the repository's command gate.
    template <typename Fn> auto command(Fn fn) -> QFuture<std::invoke_result_t<Fn&, std::stop_token>>
    {
        return run(commands_, std::move(fn));
    }
    // Runs fn(stop) beside the window's other reads.
    template <typename Fn> auto read(Fn fn) -> QFuture<std::invoke_result_t<Fn&, std::stop_token>>
    {
        return run(reads_, std::move(fn));
    }

    // A future of a job that runs elsewhere (a read started before the window existed), ending on
    // this work's thread as its own jobs do. Whoever runs that job must have ended it before this
    // work goes: the joiner waits for the window's session after the work.
    template <typename T> QFuture<T> adopt(QFuture<T> future)
    {
        return future.then(receiver_.get(), [](QFuture<T> done) { return done.result(); });
    }

    // Stops the work (see above). Any thread; returns at once.
    void close() { closed_.request_stop(); }
    bool isClosed() const { return closed_.stop_requested(); }
    // Blocks until every job has ended.
    void join();

private:
    template <typename Fn>
    auto run(QThreadPool& pool, Fn fn) -> QFuture<std::invoke_result_t<Fn&, std::stop_token>>
    {
        using Result = std::invoke_result_t<Fn&, std::stop_token>;
        auto promise = std::make_shared<QPromise<Result>>();
        promise->start();
        QFuture<Result> future = promise->future();
        pool.start(
            [stop = closed_.get_token(), fn = std::move(fn), promise, receiver = receiver_.get()]() mutable {
                std::exception_ptr error;
                std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
                try {
                    if (stop.stop_requested())
                        throw CancellationError();
                    if constexpr (std::is_void_v<Result>)
                        fn(stop);
                    else
                        value = fn(stop);
                } catch (...) {
                    error = std::current_exception();
                }
                // The receiver outlives every job: the work is joined before it goes.
                QMetaObject::invokeMethod(
                    receiver,
                    [promise = std::move(promise), value = std::move(value), error]() mutable {
                        if (error)
                            promise->setException(error);
                        else if constexpr (!std::is_void_v<Result>)
                            promise->addResult(std::move(*value));
                        promise->finish();
                    },
                    Qt::QueuedConnection);
            });
        return future;
    }

    std::stop_source closed_;
    // Lives on the thread that made the work; the futures of the jobs end there.
    std::unique_ptr<QObject> receiver_;
    QThreadPool commands_;
    QThreadPool reads_;
};

} // namespace kelvo
