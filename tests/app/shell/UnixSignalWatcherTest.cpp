/*
 * Raises real signals in the test process and checks that the watcher hands each one on as a Qt
 * signal, in order, and restores default handling when it is destroyed.
 */
#include "app/shell/UnixSignalWatcher.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace kelvo;

TEST(UnixSignalWatcher, TerminationSignalsArriveAsQtSignalsAndAreNeverIgnored)
{
    QList<int> received;
    {
        UnixSignalWatcher watcher;
        // Must stop the test here: with default handling still in place, the SIGTERM raised below
        // would end the whole test process.
        ASSERT_TRUE(watcher.isInstalled());
        QObject::connect(&watcher, &UnixSignalWatcher::terminationRequested, [&](int number) { received << number; });
        for (const int number : {SIGINT, SIGTERM}) {
            struct sigaction current {};
            ::sigaction(number, nullptr, &current);
            EXPECT_NE(current.sa_handler, SIG_IGN) << "jj children would inherit an ignored " << number;
            EXPECT_NE(current.sa_handler, SIG_DFL);
        }
        ::raise(SIGTERM);
        ::raise(SIGINT);
        ::raise(SIGINT);
        // Waiting runs the event loop for up to two seconds; reaching 3 means the repeated SIGINT
        // was not merged.
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, 2000));
    }
    EXPECT_EQ(received, (QList<int>{SIGTERM, SIGINT, SIGINT}));
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}
