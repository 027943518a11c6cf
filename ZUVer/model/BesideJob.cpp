/*
 * Runs a closure once, either on a detached thread or on the thread that waits for it. Both sides
 * try to move the shared state from pending to running, and only the winner runs the work. A
 * losing thread leaves, while a losing caller sleeps until the state is done.
 */
#include "ZUVer/model/BesideJob.h"

#include <system_error>
#include <thread>

namespace kelvo {

namespace {

enum State : int { pending, running, done };

} // namespace

struct BesideJob::Shared {
    std::function<void()> work;
    std::atomic<int> state{pending};
    std::exception_ptr failure;

    // True for the one thread that takes the work.
    bool take()
    {
        int expected = pending;
        return state.compare_exchange_strong(expected, running);
    }
};

BesideJob::BesideJob(std::function<void()> work, bool beside) : shared_(std::make_shared<Shared>())
{
    shared_->work = std::move(work);
    if (!beside)
        return;
    try {
        std::thread([shared = shared_] {
            if (!shared->take())
                return;
            try {
                shared->work();
            } catch (...) {
                // Stored before the state becomes done, so a waiter that sees done can read it.
                shared->failure = std::current_exception();
            }
            shared->state.store(done);
            shared->state.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: wait() does the work.
    }
}

BesideJob::~BesideJob()
{
    if (waited_)
        return;
    try {
        wait();
    } catch (...) {
    }
}

void BesideJob::wait()
{
    if (waited_)
        return;
    // Set before the work runs: if it throws here, the state never reaches done, and the
    // destructor must not wait for it.
    waited_ = true;
    if (shared_->take()) {
        shared_->work();
        shared_->state.store(done);
        return;
    }
    for (int state = shared_->state.load(); state != done; state = shared_->state.load())
        shared_->state.wait(state);
    if (shared_->failure)
        std::rethrow_exception(shared_->failure);
}

} // namespace kelvo
