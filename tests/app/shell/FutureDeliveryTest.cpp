// A job's end reaches the object that asked for it on that object's thread, and never once the
// object has gone, however close to the job's end it goes.
#include "app/shell/FutureDelivery.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Busy work of varied length, so that jobs end at every point of the loop below.
void spin(int steps)
{
    std::atomic<int> sum{0};
    for (int k = 0; k < steps; ++k)
        sum.fetch_add(k, std::memory_order_relaxed);
}

} // namespace

TEST(FutureDelivery, AnEndReachesItsContextOnItsThreadThroughTheEventLoop)
{
    QObject context;
    struct Heard {
        bool called = false;
        bool onContextThread = false;
        bool failed = false;
        int value = 0;
    };
    Heard ok, failing;
    const auto listen = [&context](Heard& heard) {
        return [&heard, &context](const QFuture<int>& done) {
            heard.called = true;
            heard.onContextThread = QThread::currentThread() == context.thread();
            heard.failed = done.isCanceled();
            if (!heard.failed)
                heard.value = done.result();
        };
    };
    QFuture<int> finished = QtConcurrent::run([] { return 7; });
    finished.waitForFinished();
    whenFinished(&context, finished, listen(ok));
    whenFinished(&context, QtConcurrent::run([]() -> int { throw std::runtime_error("no"); }), listen(failing));
    // Even a job that had ended is handed over from the event loop, never inside the call.
    EXPECT_FALSE(ok.called);
    for (int i = 0; i < 500 && !(ok.called && failing.called); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_TRUE(ok.called && ok.onContextThread && !ok.failed);
    EXPECT_EQ(ok.value, 7);
    EXPECT_TRUE(failing.called && failing.onContextThread && failing.failed);
}

// Objects asking for searches are rebuilt with their views while the searches run: each goes at
// any point of its job's end. QFuture::then(context, ...) reads such an object after it was freed
// (and ends the process in a fraction of runs this size); here nothing is heard and nothing breaks.
TEST(FutureDelivery, AContextDestroyedWhileItsJobEndsHearsNothing)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    std::atomic<int> heardByGone{0};
    for (int i = 0; i < 50'000; ++i) {
        auto* context = new QObject;
        whenFinished(context, QtConcurrent::run(&pool, [i] {
                         spin((i % 64) * 10);
                         return i;
                     }),
                     [&heardByGone](const QFuture<int>&) { ++heardByGone; });
        spin((i % 97) * 7);
        delete context;
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(heardByGone.load(), 0);
}
