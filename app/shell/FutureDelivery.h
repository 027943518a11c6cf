#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace kelvo {

// Hands the end of `future` to `onFinished(future)` on `context`'s thread, through its event loop,
// and never once `context` has gone. For a future that ends on another thread (a job on a thread
// pool), QFuture::then(context, ...) is not safe: it checks on the job's thread that the context
// still lives and then posts to it, so a context destroyed between the two is read after it was
// freed and the process dies. A watcher owned by the context is disconnected from the future under
// the future's own lock when the context goes, so the end then reaches nobody.
// Call it on `context`'s thread.
template <typename T, typename Fn> void whenFinished(QObject* context, const QFuture<T>& future, Fn onFinished)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, onFinished = std::move(onFinished)]() mutable {
                         watcher->deleteLater();
                         onFinished(watcher->future());
                     });
    watcher->setFuture(future);
}

} // namespace kelvo
