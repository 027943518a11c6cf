#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvo {

// Waits for what closed windows left running, off the GUI thread, and then lets it go on the
// joiner's own thread (the GUI thread), where a session's QObjects live.
//
// A closed window hands over its work and its session: a command that was running goes on to its
// end (a jj child is never killed) while the GUI thread serves the other windows. Once the work
// has ended, what it held is released through the GUI thread's event loop. Before the application
// object goes, everything still retired is waited for and released, so nothing a window started
// outlives the application.
class BackgroundJoiner : public QObject {
    Q_OBJECT

public:
    // The process's one joiner, made on first use and moved to the application's thread.
    static BackgroundJoiner& shared();

    // `join` runs on a thread of the joiner and blocks until the work has ended; `held` is what the
    // work needs while it runs, released on the joiner's thread after `join` returned. `join` must
    // reach nothing that `held` does not keep alive.
    void retire(std::function<void()> join, std::shared_ptr<void> held);
    // Waits for every retired work and releases what it held, here and now. The application's end
    // does this; tests use it to wait for what a closed window left behind.
    void joinAll();
    // Retired works not yet released.
    int pending() const;

private:
    BackgroundJoiner();
    void releaseJoined();

    QThreadPool joiners_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<void>> joined_;
    int pending_ = 0;
};

} // namespace kelvo
