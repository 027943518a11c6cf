#include "SessionTestSupport.h"

#include "feature/session/RepoSession.h"

#include "ZUVer/records/JJError.h"

#include "support/SessionWaits.h"
#include "support/StderrCapture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kelvo;
using namespace kelvo::test;
using namespace std::chrono_literals;

namespace {

struct Fixture {
    FakeWorkspace workspace;
    FakeSnapshotGateway* gateway = nullptr;
    ManualSessionClock* clock = nullptr;
    std::unique_ptr<RepoSession> session;

    Fixture()
    {
        auto g = std::make_unique<FakeSnapshotGateway>();
        auto c = std::make_unique<ManualSessionClock>();
        gateway = g.get();
        clock = c.get();
        RepoSession::Parts parts;
        parts.snapshotGateway = std::move(g);
        parts.clock = std::move(c);
        session = std::make_unique<RepoSession>(workspace.root(), std::move(parts));
    }

    // Lets the pending refresh start and waits until it has delivered its snapshot. A request
    // made while an earlier refresh was still ending starts once that one has ended.
    void settleWithRead()
    {
        const quint64 yielded = session->snapshots().yieldCount();
        EXPECT_TRUE(waitUntil([&] {
            clock->advance(RepoSession::reactionDelay);
            return refreshDelivered(*session, yielded);
        }));
    }
    // Lets a pending refresh start where no read is to follow. Without a pending refresh nothing
    // starts at all; a refresh that starts asks for the operation head first and, finding it
    // read already, ends there: it is waited for up to that question, so that a head the test
    // sets afterwards cannot reach it.
    void settleWithoutRead()
    {
        const bool fires = clock->isActive();
        const int asked = gateway->headReads.load();
        clock->advance(RepoSession::reactionDelay);
        if (fires) {
            EXPECT_TRUE(waitUntil([&] { return gateway->headReads.load() > asked; }));
        }
        QCoreApplication::processEvents();
    }
};

} // namespace

// The first read of a window does not wait for jj's version check: the check ends only once the
// read has begun. A version Kelvo cannot work with still fails the load with its own message.
TEST(RepoSessionRaces, TheFirstReadRunsBesideTheVersionCheckWhichStillDecidesTheLoad)
{
    struct Case {
        const char* name;
        bool supported;
    };
    for (const Case c : {Case{"supported", true}, Case{"too old", false}}) {
        Fixture f;
        std::atomic<bool> readStarted{false};
        std::atomic<bool> checkSawRead{false};
        f.gateway->onState = [&](int call) {
            readStarted = true;
            return stateNamed(QStringLiteral("read%1").arg(call));
        };
        f.gateway->onVersion = [&] {
            // Checked one after the other, the read would never start while this waits.
            QElapsedTimer waited;
            waited.start();
            while (!readStarted && waited.elapsed() < 5'000)
                std::this_thread::sleep_for(1ms);
            checkSawRead = readStarted.load();
            if (!c.supported)
                throw JJError::incompatibleVersion(QStringLiteral("0.38.2"), QStringLiteral("0.39.0"));
        };
        QFuture<RepoSnapshotPtr> load = f.session->async([](RepoSession& s) { return s.bootstrap(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return load.isFinished(); }, 10'000)) << c.name;
        EXPECT_TRUE(checkSawRead) << c.name;
        if (c.supported) {
            EXPECT_EQ(nameOf(load.result()), "read1") << c.name;
            continue;
        }
        try {
            load.waitForFinished();
            ADD_FAILURE() << c.name << ": the load did not fail";
        } catch (const JJError& e) {
            EXPECT_EQ(e.message(), "jj 0.38.2 too old, need 0.39.0+") << c.name;
        }
    }
}

TEST(RepoSessionRaces, TheReadThatStartedLastWinsWhateverOrderTheyEnd)
{
    Fixture f;
    Latch firstMayEnd;
    f.gateway->onState = [&](int call) {
        if (call == 1)
            firstMayEnd.wait();
        return stateNamed(QStringLiteral("read%1").arg(call));
    };
    QFuture<RepoSnapshotPtr> first = f.session->async([](RepoSession& s) { return s.refreshSnapshot(); });
    QTRY_COMPARE(f.gateway->stateReads.load(), 1);
    const RepoSnapshotPtr second = f.session->refreshSnapshot();
    firstMayEnd.open();
    first.waitForFinished();

    EXPECT_EQ(nameOf(first.result()), "read1");
    EXPECT_EQ(first.result()->generation, 1u);
    EXPECT_EQ(second->generation, 2u);
    EXPECT_EQ(nameOf(f.session->lastSnapshot()), "read2");
}

TEST(RepoSessionRaces, AReadThatEndsWhileALaterOneStillReadsIsTheLastSnapshotMeanwhile)
{
    // A command's own read ends while a refresh started after it is still reading: until that
    // refresh ends, the command's read is what the window shows and what an undo compares with.
    Fixture f;
    Latch earlierMayEnd;
    Latch laterMayEnd;
    f.gateway->onState = [&](int call) {
        (call == 1 ? earlierMayEnd : laterMayEnd).wait();
        return stateNamed(QStringLiteral("read%1").arg(call));
    };
    QFuture<RepoSnapshotPtr> earlier = f.session->async([](RepoSession& s) { return s.refreshSnapshot(); });
    QTRY_COMPARE(f.gateway->stateReads.load(), 1);
    QFuture<RepoSnapshotPtr> later = f.session->async([](RepoSession& s) { return s.refreshSnapshot(); });
    QTRY_COMPARE(f.gateway->stateReads.load(), 2);
    earlierMayEnd.open();
    earlier.waitForFinished();
    EXPECT_EQ(nameOf(f.session->lastSnapshot()), "read1");

    laterMayEnd.open();
    later.waitForFinished();
    EXPECT_EQ(nameOf(f.session->lastSnapshot()), "read2");
}

TEST(RepoSessionRaces, ALaterReadThatFailsLeavesTheLastSnapshotAsBeforeBothReads)
{
    Fixture f;
    f.gateway->onState = [](int) { return stateNamed("before"); };
    f.session->refreshSnapshot();

    Latch firstMayEnd;
    f.gateway->onState = [&](int call) -> SnapshotGateway::StateRead {
        if (call == 2) {
            firstMayEnd.wait();
            return stateNamed("earlier");
        }
        throw JJError::commandFailed({"log"}, 1, "boom");
    };
    QFuture<RepoSnapshotPtr> earlier = f.session->async([](RepoSession& s) { return s.refreshSnapshot(); });
    QTRY_COMPARE(f.gateway->stateReads.load(), 2);
    EXPECT_THROW(f.session->refreshSnapshot(), JJError);
    firstMayEnd.open();
    earlier.waitForFinished();

    EXPECT_EQ(nameOf(earlier.result()), "earlier");
    EXPECT_EQ(nameOf(f.session->lastSnapshot()), "before");
    EXPECT_EQ(f.session->snapshotReadGeneration(), 3u);
}

TEST(RepoSessionRaces, SettingsChangedWhileJJReadsAreReadIntoTheSnapshot)
{
    Fixture f;
    Latch mayEnd;
    f.gateway->onState = [&](int) {
        mayEnd.wait();
        return stateNamed("x");
    };
    QFuture<RepoSnapshotPtr> read = f.session->async([](RepoSession& s) { return s.refreshSnapshot(); });
    QTRY_COMPARE(f.gateway->stateReads.load(), 1);
    BookmarkSettings pinned;
    pinned.pinned = true;
    f.session->settingsStore().set(pinned, "x");
    mayEnd.open();
    read.waitForFinished();

    ASSERT_EQ(read.result()->settingsByName.count("x"), 1u);
    EXPECT_TRUE(read.result()->settingsByName.at("x").pinned);
    EXPECT_TRUE(read.result()->lanesByBookmark.at("x").isPinned);
    EXPECT_EQ(read.result()->upstreamCount, 3);
}

TEST(RepoSessionRaces, TheStreamDeliversOnlyTheNewestUndeliveredSnapshot)
{
    SnapshotStream stream;
    QSignalSpy delivered(&stream, &SnapshotStream::delivered);
    std::vector<RepoSnapshotPtr> made;
    for (int i = 1; i <= 3; ++i) {
        auto s = std::make_shared<RepoSnapshot>();
        s->generation = quint64(i);
        made.push_back(s);
    }
    // Yielded from another thread while the receiver is busy: one delivery, of the newest.
    std::thread producer([&] {
        for (const RepoSnapshotPtr& s : made)
            stream.yield(s);
    });
    producer.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered.at(0).at(0).value<RepoSnapshotPtr>()->generation, 3u);

    // A snapshot whose read started before the one delivered is older: never yielded.
    stream.yield(made[0]);
    EXPECT_FALSE(stream.hasPending());

    // A pulling receiver empties the slot; the scheduled delivery then brings nothing.
    stream.yield(made[2]);
    EXPECT_EQ(stream.takePending(), made[2]);
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.size(), 1);

    QSignalSpy finished(&stream, &SnapshotStream::finished);
    stream.finish();
    stream.yield(made[2]);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(delivered.size(), 1);
}

TEST(RepoSessionRaces, ReleasingTheSessionFinishesItsStream)
{
    Fixture f;
    QSignalSpy finished(&f.session->snapshots(), &SnapshotStream::finished);
    // The stream lives as long as the session: observe the signal before it goes.
    bool sawFinish = false;
    QObject::connect(&f.session->snapshots(), &SnapshotStream::finished, [&] { sawFinish = true; });
    f.session.reset();
    EXPECT_TRUE(sawFinish);
}

TEST(RepoSessionRefresh, TheFirstReportIsReadAtOnceAndReportsDuringItGiveOneMoreRead)
{
    // The latch outlives the session, whose end waits for the first refresh to leave it.
    Latch firstMayEnd;
    Fixture f;
    QSignalSpy delivered(&f.session->snapshots(), &SnapshotStream::delivered);
    f.gateway->setHead(QStringLiteral("aa11"));
    f.gateway->onState = [&](int call) {
        if (call == 1)
            firstMayEnd.wait();
        return stateNamed(QStringLiteral("read%1").arg(call));
    };
    f.session->reportChange();
    // No wait: the refresh starts as soon as the reports that came together are taken.
    EXPECT_EQ(RepoSession::reactionDelay, 0ms);
    ASSERT_TRUE(f.clock->isActive());
    f.clock->advance(0ms);
    QTRY_COMPARE(f.gateway->stateReads.load(), 1);

    // Ten operations land while it reads: nothing starts beside it.
    f.gateway->setHead(QStringLiteral("bb22"));
    for (int i = 0; i < 10; ++i)
        f.session->reportChange();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.clock->isActive());
    EXPECT_EQ(f.gateway->stateReads.load(), 1);

    // Once it ends, one more refresh reads what they did.
    firstMayEnd.open();
    ASSERT_TRUE(waitUntil([&] { return f.clock->isActive(); }));
    f.settleWithRead();
    EXPECT_EQ(f.gateway->stateReads.load(), 2);
    EXPECT_EQ(nameOf(f.session->lastSnapshot()), "read2");
    EXPECT_EQ(nameOf(delivered.last().at(0).value<RepoSnapshotPtr>()), "read2");

    // A refresh does not start another.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.clock->isActive());
    f.settleWithoutRead();
    EXPECT_EQ(f.gateway->stateReads.load(), 2);
}

TEST(RepoSessionRefresh, StopWatchingDropsAPendingRefresh)
{
    Fixture f;
    f.session->requestRefresh();
    EXPECT_TRUE(f.clock->isActive());
    f.session->stopWatching();
    EXPECT_FALSE(f.clock->isActive());
    f.settleWithoutRead();
    EXPECT_EQ(f.gateway->stateReads.load(), 0);
}

TEST(RepoSessionRefresh, AReportForTheOperationAlreadyReadStartsNoRead)
{
    Fixture f;
    f.gateway->setHead(QStringLiteral("aa11"));
    f.session->refreshSnapshot();
    ASSERT_EQ(f.session->lastSnapshot()->operationID, "aa11");

    // The command's own operation wakes the watcher after the command read it.
    f.session->reportChange();
    f.settleWithoutRead();
    EXPECT_EQ(f.gateway->stateReads.load(), 1);

    // The user asked: always read.
    f.session->requestRefresh();
    f.settleWithRead();
    EXPECT_EQ(f.gateway->stateReads.load(), 2);

    f.gateway->setHead(QStringLiteral("bb22"));
    f.session->reportChange();
    f.settleWithRead();
    EXPECT_EQ(f.gateway->stateReads.load(), 3);
    EXPECT_EQ(f.session->lastSnapshot()->operationID, "bb22");
}

// jj records an operation in steps under its locks (a colocated repository's branches first, then
// the operation heads): a report that comes meanwhile is read once, when the operation is
// recorded. A lock that a killed jj left behind holds a refresh back only briefly.
TEST(RepoSessionRefresh, AReportWhileJJRecordsIsReadOnceTheOperationIsRecorded)
{
    Fixture f;
    f.gateway->setHead(QStringLiteral("aa11"));
    f.session->refreshSnapshot();
    f.gateway->recording = true;
    f.session->reportChange();
    f.clock->advance(RepoSession::reactionDelay);
    QTest::qWait(100);
    EXPECT_EQ(f.gateway->stateReads.load(), 1);
    const quint64 yielded = f.session->snapshots().yieldCount();
    f.gateway->setHead(QStringLiteral("bb22"));
    f.gateway->recording = false;
    ASSERT_TRUE(waitForRefreshDelivered(*f.session, yielded));
    EXPECT_EQ(f.gateway->stateReads.load(), 2);
    EXPECT_EQ(f.session->lastSnapshot()->operationID, "bb22");

    f.gateway->recording = true;
    f.session->requestRefresh();
    f.settleWithRead();
    EXPECT_EQ(f.gateway->stateReads.load(), 3);
}

TEST(RepoSessionRefresh, AFailedRefreshKeepsTheLastSnapshotAndWritesOneLine)
{
    Fixture f;
    f.gateway->onState = [](int call) -> SnapshotGateway::StateRead {
        if (call == 1)
            return stateNamed("good");
        throw JJError::commandFailed({"log", "-r", "x"}, 1, "boom");
    };
    f.session->refreshSnapshot();
    QSignalSpy delivered(&f.session->snapshots(), &SnapshotStream::delivered);
    StderrCapture capture;
    f.session->requestRefresh();
    f.clock->advance(RepoSession::reactionDelay);
    ASSERT_TRUE(waitUntil([&] { return capture.hasLine("[RepoSession]"); }, 10000));
    EXPECT_EQ(capture.lines("[RepoSession]"),
              QStringList({"[RepoSession] refresh failed: jj log -r x failed (1): boom"}));
    EXPECT_EQ(delivered.size(), 0);
    EXPECT_EQ(nameOf(f.session->lastSnapshot()), "good");
}
