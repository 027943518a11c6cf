#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

namespace kelvo {

// The clock and the one-shot timer that starts a session's refresh. The session's own runs on a QTimer
// in the session's thread; tests stand in a clock they move by hand.
class SessionClock {
public:
    virtual ~SessionClock() = default;

    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Calls `fire` once, `delay` from now, on the clock's thread. Starting again replaces the
    // pending call; stopping drops it.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class SteadySessionClock : public SessionClock {
public:
    SteadySessionClock();

    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void stop() override;
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

} // namespace kelvo
