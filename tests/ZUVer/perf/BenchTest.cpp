/*
 * Checks the timing lines that Bench writes to standard error and the per-view counts that go with
 * them. The tests redirect descriptor 2, run timed work and compare the lines that start with
 * "[bench]". Tests that depend on the 50 ms limit skip themselves when another threshold is set.
 * UI updates report only once the event loop has run, so those tests pump events before they read
 * the line. Reading a capture also ends it, which decides where a second one has to be opened.
 */
#include "ZUVer/perf/Bench.h"

#include "support/StderrCapture.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace kelvo;
using kelvo::test::StderrCapture;

namespace {

QString uniqueLabel(const char* name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

void runTwoEventLoopTurns()
{
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
}

// Work that certainly takes longer than the default threshold (a lower bound, not a speed check).
void slowWork()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

// The threshold is in seconds while writeLineIfSlow takes milliseconds, so 0.05 here is the 50
// that the tests below step around.
bool defaultThreshold()
{
    return Bench::threshold() == 0.05;
}

} // namespace

TEST(Bench, LinesRoundToWholeMillisecondsFromTheThresholdOn)
{
    if (!defaultThreshold())
        GTEST_SKIP() << "needs the default threshold";
    StderrCapture capture;
    // 49.4 stays silent and 50 is written, so the limit itself counts as slow. After that only the
    // text is rounded: 50.5 gives 51 and 120.49 gives 120. The suffix brings its own leading
    // space.
    Bench::writeLineIfSlow(QStringLiteral("just under"), 49.4);
    Bench::writeLineIfSlow(QStringLiteral("exactly"), 50);
    Bench::writeLineIfSlow(QStringLiteral("half up"), 50.5);
    Bench::writeLineIfSlow(QStringLiteral("filter bookmarks"), 120.49, QStringLiteral(" bodies=board:1"));
    EXPECT_EQ(capture.lines(QStringLiteral("[bench]")),
              (QStringList{QStringLiteral("[bench] exactly 50ms"), QStringLiteral("[bench] half up 51ms"),
                           QStringLiteral("[bench] filter bookmarks 120ms bodies=board:1")}));
}

TEST(Bench, MeasureReturnsTheResultAndReportsSlowWork)
{
    if (!defaultThreshold())
        GTEST_SKIP() << "needs the default threshold";
    const QString label = uniqueLabel("lanes");
    StderrCapture capture;
    const int result = Bench::measure([&] { return label; }, [] {
        slowWork();
        return 5;
    });
    EXPECT_EQ(result, 5);
    const QStringList lines = capture.lines(QStringLiteral("[bench]"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    const auto match = QRegularExpression(QStringLiteral("^\\[bench\\] (\\S+) (\\d+)ms$")).match(lines.front());
    ASSERT_TRUE(match.hasMatch()) << lines.front().toStdString();
    EXPECT_EQ(match.captured(1), label);
    // Only a lower bound is checked, because a loaded machine can stretch the sleep but never
    // shorten it.
    EXPECT_GE(match.captured(2).toInt(), 60);
}

TEST(Bench, ThrowingBodyWritesNothingAndNeverBuildsTheLabel)
{
    bool labelBuilt = false;
    StderrCapture capture;
    EXPECT_THROW(Bench::measure(
                     [&] {
                         labelBuilt = true;
                         return QStringLiteral("never");
                     },
                     [] {
                         // The body is slow on purpose: a fast one would write no line anyway, and
                         // the silence would prove nothing about the exception.
                         slowWork();
                         throw std::runtime_error("failed");
                     }),
                 std::runtime_error);
    EXPECT_FALSE(labelBuilt);
    EXPECT_TRUE(capture.lines(QStringLiteral("[bench]")).isEmpty());
}

TEST(Bench, BodiesSinceListsEvaluatedViewsLargestFirst)
{
    const QString board = uniqueLabel("board");
    const QString column = uniqueLabel("column");
    const QString fresh = uniqueLabel("fresh");
    // Ticks made before the snapshot must not show up later: column reaches four in total but is
    // listed with the three that follow.
    Bench::tickBody(board);
    Bench::tickBody(column);
    const Bench::BodyCounts before = Bench::bodyCounts();
    EXPECT_EQ(Bench::bodiesSince(before), QString());
    for (int i = 0; i < 3; ++i)
        Bench::tickBody(column);
    Bench::tickBody(board);
    // This label is missing from the snapshot, so its count starts from zero.
    Bench::tickBody(fresh);
    Bench::tickBody(fresh);
    EXPECT_EQ(Bench::bodiesSince(before),
              column + QStringLiteral(":3,") + fresh + QStringLiteral(":2,") + board + QStringLiteral(":1"));
}

TEST(Bench, UIUpdateLineComesAfterTheEventLoopWithTheRedrawnViews)
{
    if (!defaultThreshold())
        GTEST_SKIP() << "needs the default threshold";
    const QString label = uniqueLabel("select column");
    const QString cards = uniqueLabel("cards");
    const QString toolbar = uniqueLabel("toolbar");
    StderrCapture capture;
    Bench::measureUIUpdate(label, [&] {
        slowWork();
        for (int i = 0; i < 3; ++i)
            Bench::tickBody(cards);
    });
    // Bodies evaluated after the update returned, while the interface catches up, count as well.
    Bench::tickBody(toolbar);
    // bytes() puts the real descriptor back, so this capture sees nothing written later and the
    // flush needs one of its own.
    const QByteArray beforeFlush = capture.bytes();
    EXPECT_FALSE(beforeFlush.contains("[bench]"));

    StderrCapture afterFlush;
    runTwoEventLoopTurns();
    const QStringList lines = afterFlush.lines(QStringLiteral("[bench]"));
    ASSERT_EQ(lines.size(), 1);
    // The label contains a space, hence .+ here where the plain measure test can use \S+.
    const auto match = QRegularExpression(QStringLiteral("^\\[bench\\] (.+) (\\d+)ms bodies=(.+)$")).match(lines.front());
    ASSERT_TRUE(match.hasMatch()) << lines.front().toStdString();
    EXPECT_EQ(match.captured(1), label);
    EXPECT_EQ(match.captured(3), cards + QStringLiteral(":3,") + toolbar + QStringLiteral(":1"));
}

TEST(Bench, UIUpdateWithoutViewBodiesHasNoBodiesPart)
{
    if (!defaultThreshold())
        GTEST_SKIP() << "needs the default threshold";
    const QString label = uniqueLabel("quiet");
    StderrCapture capture;
    Bench::measureUIUpdate(label, slowWork);
    runTwoEventLoopTurns();
    const QStringList lines = capture.lines(QStringLiteral("[bench]"));
    ASSERT_EQ(lines.size(), 1);
    // The label can go into the pattern unescaped, as it holds only letters, a hyphen and hex
    // digits. Ending right after "ms" rules out a bodies part.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[bench\\] ") + label + QStringLiteral(" \\d+ms$"))
                    .match(lines.front())
                    .hasMatch())
        << lines.front().toStdString();
}
