// Every error of the system says the sentence the user reads, also when it crosses threads.
#include "ZUVer/base/Error.h"
#include "ZUVer/gate/CancellationError.h"
#include "ZUVer/persistence/PersistenceError.h"
#include "ZUVer/records/JJError.h"

#include <QFuture>
#include <QtConcurrent>

#include <gtest/gtest.h>

using namespace kelvo;

// Each row throws its own error type, and the loop catches it through the common base, so a kind
// that did not derive from Error would escape the handler and fail the test.
TEST(Error, WhatGivesTheMessageOfEveryKind)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString message;
    };
    const Case cases[] = {
        {"jj failed", [] { throw JJError::commandFailed({"log"}, 1, "Error: bad revset"); },
         "jj log failed (1): Error: bad revset"},
        {"a file gone while jj recorded the working copy",
         [] {
             // The same factory as in the first row, but here the snapshot failure over a missing
             // file replaces the usual text with command, exit code and output by a plain
             // sentence.
             throw JJError::commandFailed({"squash"}, 255,
                                          "Internal error: Failed to snapshot the working copy\nCaused by:\n"
                                          "1: Failed to stat file /r/notes/a.txt\n2: No such file or directory (os error 2)\n");
         },
         "A file changed while jj was reading the working copy, so nothing was changed. Your files are kept as they "
         "are on disk. Try again."},
        {"jj missing", [] { throw JJError::jjNotFound(); }, "jj not found in PATH"},
        {"cancelled", [] { throw CancellationError(); }, "The operation was cancelled."},
        {"write refused", [] { throw PersistenceError("Could not write /x: No space left on device"); },
         "Could not write /x: No space left on device"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
            // The text must also come through what() as the UTF-8 bytes of the message, for
            // handlers that know only the standard exception interface.
            EXPECT_STREQ(e.what(), c.message.toUtf8().constData()) << c.name;
        }
    }
}

TEST(Error, ACaughtJobErrorKeepsItsTypeAndText)
{
    // The error is thrown on a pool thread and thrown again here by waitForFinished. Catching
    // JJError shows that its type survived, and the é that its text did.
    QFuture<int> job = QtConcurrent::run([]() -> int { throw JJError::unsafeOperation("Refused: é"); });
    try {
        job.waitForFinished();
        ADD_FAILURE() << "nothing thrown";
    } catch (const JJError& e) {
        EXPECT_TRUE(e.is<JJError::UnsafeOperation>());
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Refused: é"));
    }
}
