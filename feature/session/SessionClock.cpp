#include "feature/session/SessionClock.h"

namespace kelvo {

SteadySessionClock::SteadySessionClock()
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The call may start the timer again: take the function out first.
        const std::function<void()> fire = std::exchange(fire_, nullptr);
        if (fire)
            fire();
    });
}

void SteadySessionClock::start(std::chrono::milliseconds delay, std::function<void()> fire)
{
    fire_ = std::move(fire);
    timer_.start(delay);
}

void SteadySessionClock::stop()
{
    timer_.stop();
    fire_ = nullptr;
}

} // namespace kelvo
