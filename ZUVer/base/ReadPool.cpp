#include "ZUVer/base/ReadPool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace kelvo {

namespace {

// Destroyed at exit; QThreadPool's destructor waits for its jobs.
QThreadPool& ownedPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

QThreadPool& ReadPool::pool()
{
    static QThreadPool& pool = [] () -> QThreadPool& {
        QThreadPool& p = ownedPool();
        p.setMaxThreadCount(std::max(16, QThread::idealThreadCount()));
        // Jobs must not outlive the application object that their answers are delivered through.
        qAddPostRoutine(&ReadPool::join);
        return p;
    }();
    return pool;
}

void ReadPool::join()
{
    ownedPool().waitForDone();
}

} // namespace kelvo
