/*
 * Checks how spans become printed reports. The first group passes fixed spans or totals to the
 * formatting functions and compares the whole text, so no clock is involved. The second group
 * opens real actions, records spans between begin and end, and reads the report from standard
 * error. Ending an action also removes spans from the store shared by the process, so these tests
 * look at what is left as well as at what was printed. They skip themselves when tracing is off.
 */
#include "ZUVer/perf/Bench.h"
#include "ZUVer/perf/PerfTrace.h"

#include "support/StderrCapture.h"

#include <QCoreApplication>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::StderrCapture;

namespace {

constexpr quint64 ms = 1'000'000;
// Well above zero, so that a fixture span can begin before the action without wrapping the
// unsigned time.
constexpr quint64 start = 1'000 * ms; // the action's start in the report fixtures

QString uniqueLabel(const char* name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// Times are absolute nanoseconds, not offsets from the action; a parent of nullopt makes a
// top-level span.
PerfEvent span(quint64 id, std::optional<quint64> parent, const char* label, PerfCategory category, quint64 from,
               quint64 to)
{
    return PerfEvent{id, parent, QString::fromUtf8(label), category, from, to};
}

// Searches the spans still stored, so false means that the span was never recorded or has already
// been taken out.
bool hasSpan(const QString& label)
{
    for (const PerfEvent& event : Perf::events()) {
        if (event.label == label)
            return true;
    }
    return false;
}

} // namespace

TEST(PerfReport, ActionWithoutSpansIsOnlyItsHeader)
{
    EXPECT_EQ(Perf::report(QStringLiteral("load diff"), 12.5, std::nullopt, {}, start),
              QStringLiteral("[perf] ▶ load diff — total 12.5ms\n"));
    // An empty detail text counts as none: no separator is left dangling after the total.
    EXPECT_EQ(Perf::report(QStringLiteral("load diff"), 100, QString(), {}, start),
              QStringLiteral("[perf] ▶ load diff — total 100ms\n"));
    EXPECT_EQ(Perf::report(QStringLiteral("load diff"), 99.9, QStringLiteral("3 files"), {}, start),
              QStringLiteral("[perf] ▶ load diff — total 99.9ms · 3 files\n"));
}

TEST(PerfReport, OneSubprocessIsListedWithoutRollup)
{
    const std::vector<PerfEvent> events = {
        span(4, std::nullopt, "jj log", PerfCategory::subprocess, start + 2 * ms, start + 32 * ms)};
    // The offset is the span's start minus the action's, here 2 ms, and the length is 32 - 2 = 30
    // ms. With a single subprocess a rollup would only repeat that line, and none is expected.
    EXPECT_EQ(Perf::report(QStringLiteral("refresh"), 40, std::nullopt, events, start),
              QStringLiteral("[perf] ▶ refresh — total 40.0ms · subprocesses: 1 × totaling 30.0ms\n"
                             "[perf]   +2.0ms    30.0ms    ⚙ jj log\n"));
}

TEST(PerfReport, TimelineNestsSkipsTinySpansAndRollsUpSubprocesses)
{
    // Each span covers one rule. Span 10 begins 5 ms early, so its offset is held at zero while
    // its length stays 155 ms. Spans 12 and 13 both last 0.4 ms, but only the subprocess is
    // listed. Span 15 names a parent that is not in the list and so appears at top level.
    const std::vector<PerfEvent> events = {
        // stored order differs from start order on purpose
        span(11, 10, "jj log", PerfCategory::subprocess, start + 1 * ms, start + 41 * ms),
        span(10, std::nullopt, "refresh", PerfCategory::session, start - 5 * ms, start + 150 * ms),
        span(14, 11, "decode", PerfCategory::vm, start + 2 * ms, start + 12 * ms),
        span(12, 10, "jj log", PerfCategory::subprocess, start + 50 * ms, start + 50 * ms + 400'000),
        span(13, 10, "tiny", PerfCategory::snapshot, start + 60 * ms, start + 60 * ms + 400'000),
        span(15, 99, "jj status", PerfCategory::subprocess, start + 100 * ms, start + 220 * ms),
    };
    // The subprocess total is 40 + 0.4 + 120 = 160.4 ms, printed as 160ms. The rollup groups by
    // label and puts the largest sum first: jj status with 120 ms, then the two jj log runs with
    // 40.4 ms.
    EXPECT_EQ(Perf::report(QStringLiteral("refresh"), 250, QStringLiteral("bm=feat"), events, start),
              QStringLiteral("[perf] ▶ refresh — total 250ms · subprocesses: 3 × totaling 160ms · bm=feat\n"
                             "[perf]   +0.0ms    155ms     refresh\n"
                             "[perf]   +1.0ms    40.0ms      ⚙ jj log\n"
                             "[perf]   +2.0ms    10.0ms        decode\n"
                             "[perf]   +50.0ms   0.4ms       ⚙ jj log\n"
                             "[perf]   +100ms    120ms     ⚙ jj status\n"
                             "[perf]   subprocess rollup:\n"
                             "[perf]     120ms     1× jj status\n"
                             "[perf]     40.4ms    2× jj log\n"));
}

TEST(PerfReport, GlobalSummaryOrdersByTotalAndPadsColumns)
{
    EXPECT_EQ(Perf::globalSummary({}), QStringLiteral("[perf] ═══ global summary (whole process) ═══\n"));
    // Keys are category and label joined by a bar, and only the first bar separates them, so
    // "session|a|b" gives the label "a|b". The values are a call count and a sum in nanoseconds.
    const std::map<QString, Perf::Aggregate> totals = {
        {QStringLiteral("subprocess|jj log"), {3, 150 * ms}},
        {QStringLiteral("vm|filter"), {12, 2'500'000}},
        {QStringLiteral("store|"), {1, 200 * ms}},
        {QStringLiteral("session|a|b"), {123456, 1'000'000'000 * ms}},
    };
    // Columns have fixed widths that cut as well as pad: "1000000000ms" is reduced to its first
    // nine characters and the count 123456 to four. Order follows the total time, so filter comes
    // last in spite of its 12 calls.
    EXPECT_EQ(Perf::globalSummary(totals),
              QStringLiteral("[perf] ═══ global summary (whole process) ═══\n"
                             "[perf]   100000000 1234× [session] a|b\n"
                             "[perf]   200ms     1   × [store] \n"
                             "[perf]   150ms     3   × [subprocess] jj log\n"
                             "[perf]   2.5ms     12  × [vm] filter\n"));
}

TEST(PerfActions, EndingAnActionReportsItsSpansOnceAndHoldsBackSlowLines)
{
    if (!Perf::isEnabled())
        GTEST_SKIP();
    const QString action = uniqueLabel("run command");
    const QString child = uniqueLabel("jj new");
    const QString earlier = uniqueLabel("earlier");
    // Ended long before the action starts, so it must stay out of the report yet still be cleared
    // from the store with the rest.
    Perf::record(earlier, PerfCategory::session, 0, 1000);

    StderrCapture capture;
    const quint64 id = Perf::beginAction(action);
    ASSERT_NE(id, 0u);
    const quint64 t = Perf::nowNs();
    // 500 ms would be a slow span; inside an action only the report shows it. It started before
    // the action, so its offset is zero.
    Perf::record(child, PerfCategory::subprocess, t - 500 * ms, t);
    Perf::endAction(id, QStringLiteral("rev=abc"));
    // None of these three calls may write anything: the action is already closed, zero is never a
    // started action, and the last id was not handed out.
    Perf::endAction(id, QStringLiteral("again"));
    Perf::endAction(0);
    Perf::endAction(id + 1'000'000);

    const QStringList lines = capture.lines(QStringLiteral("[perf]"));
    // One header and one span line. A third line would mean a separate slow-span line or a second
    // report.
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[perf] ▶ ") + action + QStringLiteral(" — total ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" · subprocesses: 1 × totaling 500ms · rev=abc"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("[perf]   +0.0ms    500ms     ⚙ ") + child);
    // No action is open any more: every span that ended by the end is gone, reported or not.
    EXPECT_FALSE(hasSpan(child));
    EXPECT_FALSE(hasSpan(earlier));
}

TEST(PerfActions, InnerActionTakesOnlyItsOwnSpansFromTheStore)
{
    if (!Perf::isEnabled())
        GTEST_SKIP();
    const QString first = uniqueLabel("first");
    const QString second = uniqueLabel("second");
    const quint64 outer = Perf::beginAction(QStringLiteral("outer"));
    const quint64 inner = Perf::beginAction(QStringLiteral("inner"));
    const quint64 t1 = Perf::nowNs();
    // One nanosecond is enough, since subprocess spans are listed however short they are.
    Perf::record(first, PerfCategory::subprocess, t1, t1 + 1);

    StderrCapture innerCapture;
    Perf::endAction(inner);
    const QString innerReport = innerCapture.text();
    EXPECT_TRUE(innerReport.contains(QStringLiteral("⚙ ") + first));
    // The span is gone although the outer action is still open, which is why the outer report
    // below cannot contain it.
    EXPECT_FALSE(hasSpan(first));

    const quint64 t2 = Perf::nowNs();
    Perf::record(second, PerfCategory::subprocess, t2, t2 + 1);
    StderrCapture outerCapture;
    Perf::endAction(outer);
    const QString outerReport = outerCapture.text();
    EXPECT_TRUE(outerReport.startsWith(QStringLiteral("[perf] ▶ outer — total ")));
    EXPECT_TRUE(outerReport.contains(QStringLiteral("⚙ ") + second));
    EXPECT_FALSE(outerReport.contains(first));
}

TEST(PerfActions, FlushedEndAddsTheViewsEvaluatedMeanwhile)
{
    if (!Perf::isEnabled())
        GTEST_SKIP();
    const QString view = uniqueLabel("BookmarkColumn");
    const QString action = uniqueLabel("select");
    StderrCapture capture;
    const quint64 id = Perf::beginAction(action);
    Perf::endActionAfterUIFlush(id, QStringLiteral("feat/x"));
    // These ticks come after the call that ends the action and still count, because the report is
    // put off until the event loop runs.
    for (int i = 0; i < 3; ++i)
        Bench::tickBody(view);
    EXPECT_TRUE(capture.bytes().isEmpty());

    // Reading the first capture stopped it, so the delayed report needs a new one.
    StderrCapture flushed;
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    const QStringList lines = flushed.lines(QStringLiteral("[perf]"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[perf] ▶ ") + action + QStringLiteral(" — total ")));
    // The detail text comes before the bodies part, and the match up to the line's end shows that
    // no other view was counted.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" · feat/x · bodies=") + view + QStringLiteral(":3")))
        << lines[0].toStdString();
}

TEST(PerfActions, GlobalSummaryShowsWholeProcessTotals)
{
    if (!Perf::isEnabled())
        GTEST_SKIP();
    const QString label = uniqueLabel("summary");
    Perf::record(label, PerfCategory::store, 0, 2 * ms);
    Perf::record(label, PerfCategory::store, 0, 3 * ms);
    // Opened after the two records, so that a slow-span line for them could not take the heading's
    // place as the first line.
    StderrCapture capture;
    Perf::printGlobalSummary();
    const QStringList lines = capture.lines(QStringLiteral("[perf]"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("[perf] ═══ global summary (whole process) ═══"));
    // Looks for one line among many, since totals from other tests in the same process may be
    // printed too. The two records add up to 2 + 3 = 5 ms.
    EXPECT_TRUE(lines.contains(QStringLiteral("[perf]   5.0ms     2   × [store] ") + label));
}
