// The command gate with real threads: what it promises is ordering and exclusion, so the tests
// sequence callers with the gate's own queue counters and check the order of events.
#include "ZUVer/gate/RepositoryCommandGate.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace std::chrono_literals;

namespace {

// A thread-safe record of what happened, in order.
class Events {
public:
    // The lock covers the append alone, so the order of entries is the order in which threads got
    // here, which the tests read as the order of events.
    void add(const QString& event)
    {
        std::lock_guard lock(mutex_);
        events_ << event;
    }
    // Returns a copy made under the lock, so an assertion can compare it while other threads are
    // still adding.
    QStringList all() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    // Mutable so that the const all() can take the lock as well.
    mutable std::mutex mutex_;
    QStringList events_;
};

// A gate that a test opens once; operations block on it.
class Latch {
public:
    void open() { open_ = true; }
    // Polls once a millisecond and has no deadline of its own: if the latch is not opened, the
    // thread stays here and the test hangs at the join.
    void wait() const
    {
        while (!open_)
            std::this_thread::sleep_for(1ms);
    }

private:
    std::atomic<bool> open_ = false;
};

// Returns void because gtest's ASSERT macros need that. On a timeout the ASSERT leaves this helper
// only, so the calling test records the failure and still goes on with its next line.
void waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never became true";
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace

TEST(RepositoryCommandGate, OneCallerRunsAtOnceAndLeavesTheIDFree)
{
    RepositoryCommandGate gate;
    // The operation's return value comes back through withAccess: 42 inside the lambda must be 42
    // here. Inside it the ID is held, and once the call has returned neither a holder nor a waiter
    // entry may be left.
    EXPECT_EQ(gate.withAccess("/repo",
                              [&] {
                                  EXPECT_TRUE(gate.isHeld("/repo"));
                                  return 42;
                              }),
              42);
    EXPECT_FALSE(gate.isHeld("/repo"));
    EXPECT_FALSE(gate.hasWaiterEntry("/repo"));
}

TEST(RepositoryCommandGate, CommandsForOneRepositoryNeverOverlapAndRunInArrivalOrder)
{
    RepositoryCommandGate gate;
    Events events;
    std::atomic<int> inside = 0;
    std::atomic<int> mostInside = 0;
    Latch releaseA;
    auto command = [&](const QString& name, const Latch* hold) {
        return [&, name, hold] {
            // The count includes this command: with exclusion it is 1 for A, B and C in turn,
            // while two overlapping commands would bring it to 2 and leave that in mostInside.
            const int now = ++inside;
            mostInside = std::max(mostInside.load(), now);
            events.add(name + " start");
            if (hold)
                hold->wait();
            // Keeps the command inside for a while, so that another one let in too early would
            // overlap it visibly.
            std::this_thread::sleep_for(20ms);
            events.add(name + " end");
            --inside;
        };
    };

    std::jthread a([&] { gate.withAccess("/repo", command("A", &releaseA)); });
    // Each caller is started only after the gate reports the one before it, first as holder, then
    // as waiter 1 and waiter 2. Without these waits the thread scheduler would decide the arrival
    // order, and the expected sequence would be down to luck.
    waitUntil([&] { return gate.isHeld("/repo"); });
    std::jthread b([&] { gate.withAccess("/repo", command("B", nullptr)); });
    waitUntil([&] { return gate.waiterCount("/repo") == 1; });
    std::jthread c([&] { gate.withAccess("/repo", command("C", nullptr)); });
    waitUntil([&] { return gate.waiterCount("/repo") == 2; });
    releaseA.open();
    a.join();
    b.join();
    c.join();

    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(events.all(), (QStringList{"A start", "A end", "B start", "B end", "C start", "C end"}));
    EXPECT_FALSE(gate.isHeld("/repo"));
    EXPECT_FALSE(gate.hasWaiterEntry("/repo"));
}

TEST(RepositoryCommandGate, CommandsForTwoRepositoriesRunAtTheSameTime)
{
    RepositoryCommandGate gate;
    // Each operation waits for the other to have started: only parallel runs finish.
    Latch aStarted;
    Latch bStarted;
    std::jthread a([&] {
        gate.withAccess("/one", [&] {
            aStarted.open();
            // If the gate made different IDs exclude each other, the second operation would not
            // start and this wait would not return, so such a fault shows as a hang and not as a
            // failed expectation.
            bStarted.wait();
        });
    });
    std::jthread b([&] {
        gate.withAccess("/two", [&] {
            bStarted.open();
            aStarted.wait();
        });
    });
    a.join();
    b.join();
    EXPECT_FALSE(gate.isHeld("/one"));
    EXPECT_FALSE(gate.isHeld("/two"));
}

TEST(RepositoryCommandGate, CancelledWaiterLeavesAtOnceAndNeverRuns)
{
    RepositoryCommandGate gate;
    Events events;
    Latch releaseA;
    std::jthread a([&] {
        gate.withAccess("/repo", [&] {
            // A records its event after the wait, so the list stays empty until releaseA opens and
            // the check for no events below also covers B.
            releaseA.wait();
            events.add("A");
        });
    });
    waitUntil([&] { return gate.isHeld("/repo"); });

    std::atomic<bool> bCancelled = false;
    // std::jthread passes its own stop token to a callable that accepts one, so b.request_stop()
    // reaches the wait inside withAccess.
    std::jthread b([&](std::stop_token stop) {
        try {
            gate.withAccess(
                "/repo", [&] { events.add("B"); }, stop);
        } catch (const CancellationError&) {
            // Set on CancellationError alone. Had the gate run B's operation and returned
            // normally, the flag would stay false.
            bCancelled = true;
        }
    });
    waitUntil([&] { return gate.waiterCount("/repo") == 1; });
    std::jthread c([&] { gate.withAccess("/repo", [&] { events.add("C"); }); });
    waitUntil([&] { return gate.waiterCount("/repo") == 2; });

    // B gives up while A still runs: it fails at once, and A keeps the ID with C still queued.
    b.request_stop();
    // This join comes before releaseA opens. It can return only if the cancelled waiter leaves
    // without waiting for the holder.
    b.join();
    EXPECT_TRUE(bCancelled);
    EXPECT_TRUE(gate.isHeld("/repo"));
    // The count goes from 2 to 1: B is taken out of the middle of the line and C keeps its place
    // behind A.
    EXPECT_EQ(gate.waiterCount("/repo"), 1);
    EXPECT_TRUE(events.all().isEmpty());

    releaseA.open();
    a.join();
    c.join();
    EXPECT_EQ(events.all(), (QStringList{"A", "C"}));
    EXPECT_FALSE(gate.isHeld("/repo"));
    EXPECT_FALSE(gate.hasWaiterEntry("/repo"));
}

TEST(RepositoryCommandGate, OnlyWaiterCancelledRemovesTheEntryButTheHolderKeepsTheID)
{
    RepositoryCommandGate gate;
    Latch releaseA;
    std::jthread a([&] { gate.withAccess("/repo", [&] { releaseA.wait(); }); });
    waitUntil([&] { return gate.isHeld("/repo"); });
    std::jthread b([&](std::stop_token stop) {
        EXPECT_THROW(gate.withAccess(
                         "/repo", [] { ADD_FAILURE() << "a cancelled waiter ran"; }, stop),
                     CancellationError);
    });
    waitUntil([&] { return gate.waiterCount("/repo") == 1; });
    b.request_stop();
    b.join();
    // The entry itself must be gone, not merely be left with no waiters in it.
    EXPECT_FALSE(gate.hasWaiterEntry("/repo"));
    EXPECT_TRUE(gate.isHeld("/repo"));
    releaseA.open();
    a.join();
    EXPECT_FALSE(gate.isHeld("/repo"));
}

TEST(RepositoryCommandGate, AlreadyCancelledCallerTakesNothing)
{
    RepositoryCommandGate gate;
    // A stop source without a thread: its token is already stopped when withAccess is called on
    // the test's own thread.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(gate.withAccess(
                     "/free", [] { ADD_FAILURE() << "ran"; }, stopped.get_token()),
                 CancellationError);
    EXPECT_FALSE(gate.isHeld("/free"));

    Latch releaseA;
    std::jthread a([&] { gate.withAccess("/repo", [&] { releaseA.wait(); }); });
    waitUntil([&] { return gate.isHeld("/repo"); });
    // The same call on an ID that is held. It must throw and not block, because the line that
    // releases A is further down on this same thread.
    EXPECT_THROW(gate.withAccess(
                     "/repo", [] { ADD_FAILURE() << "ran"; }, stopped.get_token()),
                 CancellationError);
    EXPECT_TRUE(gate.isHeld("/repo"));
    EXPECT_FALSE(gate.hasWaiterEntry("/repo"));
    // No explicit join is needed: the jthread joins in its destructor, and it is declared after
    // the gate and the latch, so it is destroyed before them.
    releaseA.open();
}

TEST(RepositoryCommandGate, FailingOperationPassesItsErrorAndHandsOver)
{
    RepositoryCommandGate gate;
    Latch releaseA;
    std::atomic<bool> bRan = false;
    std::jthread a([&] {
        // The expectation sits inside the thread because an exception that leaves a thread
        // function ends the process through std::terminate.
        EXPECT_THROW(gate.withAccess("/repo",
                                     [&]() -> int {
                                         releaseA.wait();
                                         throw std::runtime_error("jj failed");
                                     }),
                     std::runtime_error);
    });
    waitUntil([&] { return gate.isHeld("/repo"); });
    std::jthread b([&] { gate.withAccess("/repo", [&] { bRan = true; }); });
    waitUntil([&] { return gate.waiterCount("/repo") == 1; });
    releaseA.open();
    a.join();
    b.join();
    // B can have run only if the throwing operation still gave up the ID.
    EXPECT_TRUE(bRan);
    EXPECT_FALSE(gate.isHeld("/repo"));
}

TEST(RepositoryCommandGate, WaiterQueuedBehindALongCommandRunsRightAfterIt)
{
    RepositoryCommandGate gate;
    Events events;
    std::atomic<bool> bStarted = false;
    std::atomic<bool> everFree = false;

    std::jthread a([&] {
        gate.withAccess("/repo", [&] {
            // A sleep and not a latch: A ends by itself, and the 300 ms leave time for B to queue
            // and for the probe to start sampling before the handover.
            std::this_thread::sleep_for(300ms);
            events.add("A end");
        });
    });
    waitUntil([&] { return gate.isHeld("/repo"); });
    std::jthread b([&] {
        gate.withAccess("/repo", [&] {
            bStarted = true;
            events.add("B start");
        });
    });
    waitUntil([&] { return gate.waiterCount("/repo") == 1; });
    // From B's enqueueing until B starts, the ID is never free: A hands it straight to B, so no
    // caller arriving at the moment A ends can slip in between.
    std::jthread probe([&] {
        while (!bStarted) {
            // bStarted is read again because the ID is rightly free after B. If B starts and
            // finishes between the loop test and isHeld, the second read gives true and no gap is
            // reported.
            if (!gate.isHeld("/repo") && !bStarted)
                everFree = true;
            std::this_thread::sleep_for(100us);
        }
    });
    a.join();
    b.join();
    probe.join();
    EXPECT_EQ(events.all(), (QStringList{"A end", "B start"}));
    EXPECT_FALSE(everFree);
}

TEST(RepositoryCommandGate, SharedGateIsOneForTheProcess)
{
    EXPECT_EQ(&RepositoryCommandGate::shared(), &RepositoryCommandGate::shared());
}
