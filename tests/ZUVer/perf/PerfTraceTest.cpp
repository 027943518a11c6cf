/*
 * Checks the tracing core: how its settings are parsed, how spans are recorded and nested, how
 * totals add up, and when a slow span writes a line. Most tests record through Perf::record or
 * Perf::measure and then look the spans up again by label. Nesting follows a current span that
 * belongs to each thread, so work handed to another thread has to be bound to its parent
 * explicitly. Tests that need a working store skip themselves when KELVO_PERF is 0, and the last
 * one starts this program again with that value to check the opposite case.
 */
#include "ZUVer/perf/PerfSettings.h"
#include "ZUVer/perf/PerfTrace.h"

#include "support/StderrCapture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace kelvo;
using kelvo::test::StderrCapture;

namespace {

// The store is shared by the whole process and never reset, so every test works with labels of
// its own and finds its spans by them.
QString uniqueLabel(const char* name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::vector<PerfEvent> spansLabelled(const QString& label)
{
    std::vector<PerfEvent> found;
    for (const PerfEvent& event : Perf::events()) {
        if (event.label == label)
            found.push_back(event);
    }
    return found;
}

// Gives a span only when exactly one carries the label. A span stored twice therefore fails a test
// just as a missing one does.
std::optional<PerfEvent> spanLabelled(const QString& label)
{
    const std::vector<PerfEvent> found = spansLabelled(label);
    if (found.size() != 1)
        return std::nullopt;
    return found.front();
}

constexpr quint64 ms = 1'000'000;

// Matches the exact text "0", the same rule that enabledFromValue follows; an unset variable does
// not count as disabled.
bool disabledRun()
{
    return qgetenv("KELVO_PERF") == "0";
}

} // namespace

TEST(PerfCategory, RawValuesMatchExactly)
{
    // These texts also form the first half of the keys in the totals, such as "store|" plus a
    // label, so changing one changes those keys as well.
    const std::pair<PerfCategory, const char*> cases[] = {
        {PerfCategory::subprocess, "subprocess"}, {PerfCategory::session, "session"},
        {PerfCategory::snapshot, "snapshot"},     {PerfCategory::vm, "vm"},
        {PerfCategory::webview, "webview"},       {PerfCategory::store, "store"},
    };
    for (const auto& [category, raw] : cases) {
        EXPECT_EQ(perfCategoryRawValue(category), QString::fromLatin1(raw)) << raw;
        EXPECT_EQ(perfCategoryFromRawValue(QString::fromLatin1(raw)), category) << raw;
    }
    // Parsing neither ignores case nor trims blanks, and unknown text gives no category instead of
    // a default.
    for (const char* other : {"Subprocess", "VM", "", " vm", "vm ", "other"})
        EXPECT_FALSE(perfCategoryFromRawValue(QString::fromLatin1(other)).has_value()) << other;
}

TEST(PerfSettings, OnlyTheTextZeroDisables)
{
    // A null pointer stands for an unset variable, which leaves tracing on.
    EXPECT_TRUE(PerfSettings::enabledFromValue(nullptr));
    for (const char* on : {"", "1", "false", "00", " 0", "0 "})
        EXPECT_TRUE(PerfSettings::enabledFromValue(on)) << '"' << on << '"';
    EXPECT_FALSE(PerfSettings::enabledFromValue("0"));
}

TEST(PerfSettings, ThresholdIsAWholeCLocaleNumberElseFifty)
{
    struct Case {
        const char* value;
        double expected;
    };
    // The whole text has to be a number with a decimal point: "5ms", "12,5" and a blank on either
    // side all fall back to 50. Zero and negative numbers are accepted as they are, without
    // clamping.
    const Case cases[] = {
        {nullptr, 50}, {"12.5", 12.5}, {"120", 120}, {"0", 0}, {"-3", -3}, {"1e2", 100},
        {"abc", 50},   {"5ms", 50},    {" 5", 50},   {"", 50}, {"5 ", 50}, {"12,5", 50},
    };
    // The absent case is a null pointer, which must not be streamed as a C string, so the message
    // replaces it.
    for (const Case& c : cases)
        EXPECT_EQ(PerfSettings::thresholdMsFromValue(c.value), c.expected) << (c.value ? c.value : "(absent)");
}

TEST(Perf, DurationTextDropsTheDecimalFromOneHundredMilliseconds)
{
    EXPECT_EQ(Perf::durationText(100), QStringLiteral("100ms"));
    EXPECT_EQ(Perf::durationText(1234.6), QStringLiteral("1235ms"));
    EXPECT_EQ(Perf::durationText(99.9), QStringLiteral("99.9ms"));
    EXPECT_EQ(Perf::durationText(12.345), QStringLiteral("12.3ms"));
    EXPECT_EQ(Perf::durationText(0), QStringLiteral("0.0ms"));
}

TEST(Perf, RecordStoresTheCallersTimesAtTopLevel)
{
    if (disabledRun())
        GTEST_SKIP();
    const QString label = uniqueLabel("record");
    const quint64 before = Perf::nowNs();
    Perf::record(label, PerfCategory::webview, 1000, 1000 + 3 * ms);
    // Without an end time the span ends at the moment of the call, which must lie between the two
    // clock readings around it.
    Perf::record(label + QStringLiteral("-now"), PerfCategory::subprocess, before);
    const quint64 after = Perf::nowNs();

    const auto explicitEnd = spanLabelled(label);
    ASSERT_TRUE(explicitEnd);
    EXPECT_EQ(explicitEnd->category, PerfCategory::webview);
    EXPECT_EQ(explicitEnd->startNs, 1000u);
    EXPECT_EQ(explicitEnd->endNs, 1000 + 3 * ms);
    EXPECT_DOUBLE_EQ(explicitEnd->durationMs(), 3.0);
    EXPECT_FALSE(explicitEnd->parentID.has_value());
    EXPECT_NE(explicitEnd->id, 0u);

    const auto endNow = spanLabelled(label + QStringLiteral("-now"));
    ASSERT_TRUE(endNow);
    EXPECT_GE(endNow->endNs, before);
    EXPECT_LE(endNow->endNs, after);
    // Ids grow from one record to the next, and the check above shows that the first of the two is
    // not zero.
    EXPECT_GT(endNow->id, explicitEnd->id);
}

TEST(Perf, NestedSpansTakeTheEnclosingSpanAsParent)
{
    if (disabledRun())
        GTEST_SKIP();
    const QString outer = uniqueLabel("outer");
    const int result = Perf::measure(outer, PerfCategory::session, [&] {
        const QString inner = Perf::measure(outer + QStringLiteral("/inner"), PerfCategory::snapshot, [&] {
            // The innermost measure still running is the parent, so this span belongs to inner and
            // not to outer.
            Perf::record(outer + QStringLiteral("/inner/child"), PerfCategory::subprocess, Perf::nowNs());
            return QStringLiteral("inner result");
        });
        EXPECT_EQ(inner, QStringLiteral("inner result"));
        // The inner measure has returned, which must make outer the current span again; otherwise
        // this one would hang under a finished span.
        Perf::record(outer + QStringLiteral("/after-inner"), PerfCategory::subprocess, Perf::nowNs());
        return 42;
    });
    Perf::record(outer + QStringLiteral("/top"), PerfCategory::subprocess, Perf::nowNs());
    EXPECT_EQ(result, 42);

    const auto outerSpan = spanLabelled(outer);
    const auto innerSpan = spanLabelled(outer + QStringLiteral("/inner"));
    const auto child = spanLabelled(outer + QStringLiteral("/inner/child"));
    const auto afterInner = spanLabelled(outer + QStringLiteral("/after-inner"));
    const auto top = spanLabelled(outer + QStringLiteral("/top"));
    // Everything below dereferences these optionals, so a missing span has to end the test here.
    ASSERT_TRUE(outerSpan && innerSpan && child && afterInner && top);
    EXPECT_FALSE(outerSpan->parentID.has_value());
    EXPECT_EQ(innerSpan->parentID, outerSpan->id);
    EXPECT_EQ(child->parentID, innerSpan->id);
    EXPECT_EQ(afterInner->parentID, outerSpan->id);
    EXPECT_FALSE(top->parentID.has_value());
    EXPECT_LE(outerSpan->startNs, innerSpan->startNs);
    EXPECT_LE(innerSpan->endNs, outerSpan->endNs);
    // A span left current on this thread would become the parent of whatever later tests record.
    EXPECT_FALSE(Perf::currentSpanID().has_value());
}

TEST(Perf, WorkOnAnotherThreadNestsThroughAnExplicitBinding)
{
    if (disabledRun())
        GTEST_SKIP();
    const QString outer = uniqueLabel("pool");
    Perf::measure(outer, PerfCategory::session, [&] {
        // Has to be read on the measuring thread: inside the new threads no span is current, as
        // the unbound one shows.
        const std::optional<quint64> parent = Perf::currentSpanID();
        std::thread bound([&] {
            // The binding needs a name. An unnamed temporary would be destroyed before the record
            // call on the next line.
            const Perf::ParentBinding binding(parent);
            Perf::record(outer + QStringLiteral("/bound"), PerfCategory::subprocess, Perf::nowNs());
        });
        std::thread unbound([&] { Perf::record(outer + QStringLiteral("/unbound"), PerfCategory::subprocess, Perf::nowNs()); });
        // Both threads use locals of this body by reference, so they must be joined before it
        // returns; that also keeps the outer span open while they record.
        bound.join();
        unbound.join();
    });
    const auto outerSpan = spanLabelled(outer);
    const auto bound = spanLabelled(outer + QStringLiteral("/bound"));
    const auto unbound = spanLabelled(outer + QStringLiteral("/unbound"));
    ASSERT_TRUE(outerSpan && bound && unbound);
    EXPECT_EQ(bound->parentID, outerSpan->id);
    EXPECT_FALSE(unbound->parentID.has_value());
}

TEST(Perf, ThrowingBodyIsStoredAndItsErrorPassesUnchanged)
{
    if (disabledRun())
        GTEST_SKIP();
    const QString label = uniqueLabel("throws");
    try {
        Perf::measure(label, PerfCategory::store, [] { throw std::runtime_error("broken store"); });
        // Reached only if measure swallowed the exception.
        FAIL() << "the error did not pass";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "broken store");
    }
    // The span is closed and stored even though the body threw, and it enters the totals once like
    // any other.
    EXPECT_TRUE(spanLabelled(label).has_value());
    const auto totals = Perf::aggregate();
    const auto entry = totals.find(QStringLiteral("store|") + label);
    ASSERT_NE(entry, totals.end());
    EXPECT_EQ(entry->second.count, 1);
    // The exception must also restore the current span, or later spans on this thread would be
    // nested under the failed one.
    EXPECT_FALSE(Perf::currentSpanID().has_value());
}

TEST(Perf, TotalsAddUpPerCategoryAndLabel)
{
    if (disabledRun())
        GTEST_SKIP();
    const QString label = uniqueLabel("totals");
    // Two vm spans of 2 ms and 3 ms make a count of 2 and 5 ms; the gap between them does not
    // count. The session span with the same label keeps its own entry.
    Perf::record(label, PerfCategory::vm, 0, 2 * ms);
    Perf::record(label, PerfCategory::vm, 10 * ms, 13 * ms);
    Perf::record(label, PerfCategory::session, 0, 1 * ms);
    const auto totals = Perf::aggregate();
    ASSERT_EQ(totals.count(QStringLiteral("vm|") + label), 1u);
    ASSERT_EQ(totals.count(QStringLiteral("session|") + label), 1u);
    EXPECT_EQ(totals.at(QStringLiteral("vm|") + label), (Perf::Aggregate{2, 5 * ms}));
    EXPECT_EQ(totals.at(QStringLiteral("session|") + label), (Perf::Aggregate{1, 1 * ms}));
}

TEST(Perf, SlowSpansOutsideActionsWriteOneLineEach)
{
    if (disabledRun() || Perf::slowThresholdMs() != 50)
        GTEST_SKIP() << "needs the default threshold";
    const QString label = uniqueLabel("slow");
    StderrCapture capture;
    // One nanosecond short of the limit. It would print as 50.0ms, so its absence shows that the
    // exact length is compared, not the rounded one.
    Perf::record(label + QStringLiteral("-below"), PerfCategory::session, 0, 49'999'999);
    Perf::record(label + QStringLiteral("-at"), PerfCategory::session, 0, 50 * ms);
    // Starts at 5, so a line of exactly 100ms shows that the length is used and not the end time.
    Perf::record(label + QStringLiteral("-hundred"), PerfCategory::subprocess, 5, 5 + 100 * ms);
    Perf::record(label + QStringLiteral("-frac"), PerfCategory::vm, 0, 62'345'000);
    EXPECT_EQ(capture.lines(QStringLiteral("[perf] ")),
              (QStringList{QStringLiteral("[perf] 50.0ms session: ") + label + QStringLiteral("-at"),
                           QStringLiteral("[perf] 100ms subprocess: ") + label + QStringLiteral("-hundred"),
                           QStringLiteral("[perf] 62.3ms vm: ") + label + QStringLiteral("-frac")}));
}

TEST(Perf, StoringBeyondTheCapKeepsTheNewestHalf)
{
    if (disabledRun())
        GTEST_SKIP();
    const QString label = uniqueLabel("cap");
    const std::size_t already = Perf::events().size();
    // Keeps the unsigned subtraction below from wrapping around.
    ASSERT_LE(already, 50'000u);
    // Spans from earlier tests count towards the cap, so only as many are added as bring the store
    // to 50,001, one past the limit.
    const std::size_t toStore = 50'001 - already;
    // The start time doubles as a running number for the order check below, and the zero length
    // keeps the default threshold from producing thousands of slow lines.
    for (std::size_t i = 0; i < toStore; ++i)
        Perf::record(label, PerfCategory::store, i, i);
    const std::vector<PerfEvent> kept = Perf::events();
    // Going one past the cap drops the oldest 25,000 spans, and 50,001 - 25,000 leaves 25,001.
    ASSERT_EQ(kept.size(), 25'001u);
    const std::vector<PerfEvent> mine = spansLabelled(label);
    // With 100 spans already stored, 49,901 are added and the newest 25,001 of them remain,
    // beginning at number 24,900. With 30,000 already stored, all 20,001 added spans remain behind
    // 5,000 older ones.
    ASSERT_EQ(mine.size(), std::min<std::size_t>(toStore, 25'001));
    for (std::size_t i = 0; i < mine.size(); ++i)
        ASSERT_EQ(mine[i].startNs, toStore - mine.size() + i) << i;
    EXPECT_EQ(kept.back().label, label);
}

// The switch is read once per process, so the disabled facility is checked in a child run of this
// same test with KELVO_PERF=0.
TEST(Perf, DisabledFacilityLeavesNoTrace)
{
    // The child has the variable set to 0 and so takes the other branch, which keeps it from
    // starting a further child.
    if (!disabledRun()) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELVO_PERF"), QStringLiteral("0"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=Perf.DisabledFacilityLeavesNoTrace")});
        ASSERT_TRUE(child.waitForFinished(-1));
        // The message is evaluated only when the check fails, so on success the output is still
        // unread for the next check.
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        // A filter that matches no test also exits with 0, so the count of one passed test proves
        // that the child really ran this one.
        EXPECT_TRUE(child.readAllStandardOutput().contains("[  PASSED  ] 1 test"));
        return;
    }
    EXPECT_FALSE(Perf::isEnabled());
    StderrCapture capture;
    // At 500 ms this would write a slow line under the default threshold if tracing were on.
    Perf::record(QStringLiteral("off"), PerfCategory::session, 0, 500 * ms);
    // Turning tracing off must not change the caller's work: the body still runs and its result
    // comes back, only without a span around it.
    const int result = Perf::measure(QStringLiteral("off"), PerfCategory::vm, [] {
        EXPECT_FALSE(Perf::currentSpanID().has_value());
        return 7;
    });
    EXPECT_EQ(result, 7);
    // The whole store can be expected to be empty here, because the child runs no other test.
    EXPECT_TRUE(Perf::events().empty());
    EXPECT_TRUE(Perf::aggregate().empty());
    EXPECT_TRUE(capture.lines(QStringLiteral("[perf]")).isEmpty());
}
