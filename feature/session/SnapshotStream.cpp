/*
 * Hands snapshots from the yielding thread to the stream's own thread through one mutex-guarded
 * slot. yield fills the slot and queues deliver unless one is already queued; deliver empties the
 * slot and emits. Both signals are emitted after the lock is released, so a directly connected
 * receiver can call back into the stream without blocking on the non-recursive mutex.
 */
#include "feature/session/SnapshotStream.h"

#include <QMetaObject>

namespace kelvo {

SnapshotStream::SnapshotStream(QObject* parent) : QObject(parent) {}

void SnapshotStream::yield(RepoSnapshotPtr snapshot)
{
    {
        const std::lock_guard lock(mutex_);
        // An equal generation passes and null skips the check: with newest 5, a 4 is dropped,
        // another 5 replaces the slot, and null empties it yet still counts as a yield.
        if (finished_ || (snapshot && snapshot->generation < newestGeneration_))
            return;
        if (snapshot)
            newestGeneration_ = snapshot->generation;
        ++yieldCount_;
        slot_ = std::move(snapshot);
        if (scheduled_)
            return;
        scheduled_ = true;
    }
    QMetaObject::invokeMethod(this, &SnapshotStream::deliver, Qt::QueuedConnection);
}

RepoSnapshotPtr SnapshotStream::takePending()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(slot_, nullptr);
}

bool SnapshotStream::hasPending() const
{
    const std::lock_guard lock(mutex_);
    return slot_ != nullptr;
}

quint64 SnapshotStream::yieldCount() const
{
    const std::lock_guard lock(mutex_);
    return yieldCount_;
}

void SnapshotStream::deliver()
{
    RepoSnapshotPtr snapshot;
    {
        const std::lock_guard lock(mutex_);
        scheduled_ = false;
        if (finished_)
            return;
        snapshot = std::exchange(slot_, nullptr);
    }
    if (snapshot)
        emit delivered(snapshot);
}

void SnapshotStream::finish()
{
    {
        const std::lock_guard lock(mutex_);
        if (finished_)
            return;
        finished_ = true;
        slot_.reset();
    }
    emit finished();
}

bool SnapshotStream::isFinished() const
{
    const std::lock_guard lock(mutex_);
    return finished_;
}

} // namespace kelvo
