#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace kelvo {

// One piece of work that a thread of its own does while its caller goes on with another. The
// state build of a large log has a few passes that need none of each other's results; once jj
// has ended, the cores it used are free for them.
//
// The caller's wait never depends on that thread being scheduled: work the thread has not begun
// by then runs on the caller's thread, so a busy machine (or one where no thread can be started)
// costs no more than doing everything in turn.
class BesideJob {
public:
    // Starts `work` beside the caller; without `beside`, it is left for wait() to do. It runs
    // exactly once, on one thread or the other.
    BesideJob(std::function<void()> work, bool beside);
    // Waits, as wait() does; a failure of the work is then lost, so wait() first where it matters.
    ~BesideJob();
    BesideJob(const BesideJob&) = delete;
    BesideJob& operator=(const BesideJob&) = delete;

    // Returns once the work is done: runs it here if its thread has not begun it, waits for it
    // otherwise. What the work threw is thrown here.
    void wait();

private:
    struct Shared;
    // Held by the thread too, which may begin after the caller has gone on: it then finds the
    // work taken and touches nothing else.
    std::shared_ptr<Shared> shared_;
    bool waited_ = false;
};

} // namespace kelvo
