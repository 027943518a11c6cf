#include "app/viewmodel/BackgroundJoiner.h"

#include <QCoreApplication>
#include <QThread>

namespace kelvo {

namespace {

// Each closed window with work still running takes one joining thread while that work lasts.
constexpr int joiningThreads = 64;

void joinAtApplicationEnd()
{
    BackgroundJoiner::shared().joinAll();
}

} // namespace

BackgroundJoiner::BackgroundJoiner()
{
    joiners_.setMaxThreadCount(joiningThreads);
}

BackgroundJoiner& BackgroundJoiner::shared()
{
    // Never destroyed: it must be there for the application object's own end, and a retired
    // session must not be released after the statics it uses are gone.
    static BackgroundJoiner* const joiner = [] {
        auto* made = new BackgroundJoiner;
        if (QCoreApplication* application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        qAddPostRoutine(joinAtApplicationEnd);
        return made;
    }();
    return *joiner;
}

void BackgroundJoiner::retire(std::function<void()> join, std::shared_ptr<void> held)
{
    {
        const std::lock_guard lock(mutex_);
        ++pending_;
    }
    joiners_.start([this, join = std::move(join), held = std::move(held)]() mutable {
        join();
        {
            const std::lock_guard lock(mutex_);
            joined_.push_back(std::move(held));
        }
        QMetaObject::invokeMethod(this, &BackgroundJoiner::releaseJoined, Qt::QueuedConnection);
    });
}

void BackgroundJoiner::releaseJoined()
{
    std::vector<std::shared_ptr<void>> released;
    {
        const std::lock_guard lock(mutex_);
        released.swap(joined_);
        pending_ -= int(released.size());
    }
    // Destroyed here, outside the lock: a session ends its QObjects on their own thread.
    released.clear();
}

void BackgroundJoiner::joinAll()
{
    joiners_.waitForDone();
    releaseJoined();
}

int BackgroundJoiner::pending() const
{
    const std::lock_guard lock(mutex_);
    return pending_;
}

} // namespace kelvo
