#pragma once

#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo {

// What a span timed. The raw values are the texts of the reports.
enum class PerfCategory { subprocess, session, snapshot, vm, webview, store };

QString perfCategoryRawValue(PerfCategory category);
// Exact, case-sensitive match of one of the six raw values; nothing for any other text.
std::optional<PerfCategory> perfCategoryFromRawValue(const QString& rawValue);

// One finished span. Times are nanoseconds of the monotonic clock (Perf::nowNs).
struct PerfEvent {
    quint64 id = 0;
    std::optional<quint64> parentID;
    QString label;
    PerfCategory category = PerfCategory::subprocess;
    quint64 startNs = 0;
    quint64 endNs = 0;

    double durationMs() const;
    bool operator==(const PerfEvent&) const = default;
};

// The process-wide timing facility. Every finished span goes into one in-memory store and into
// whole-process totals; a slow span outside any action also writes a "[perf] " line to standard
// error. Off when KELVO_PERF is "0" (read once). It never throws and never changes the result of
// the work it measures.
class Perf {
public:
    Perf() = delete;

    struct Aggregate {
        qint64 count = 0;
        quint64 totalNs = 0;
        bool operator==(const Aggregate&) const = default;
    };

    static bool isEnabled();
    // The monotonic clock of every span: nanoseconds since an arbitrary fixed point.
    static quint64 nowNs();

    // Records a span the caller timed itself; no end means "now". The span's parent is the span
    // open around the caller (see ParentBinding).
    static void record(const QString& label, PerfCategory category, quint64 startNs,
                       std::optional<quint64> endNs = std::nullopt);

    // Times exactly `body` and returns its result; an exception of the body passes through
    // unchanged after the span (ending at the throw) has been stored. Spans started inside the
    // body on this thread take this span as their parent.
    template <typename Body>
    static decltype(auto) measure(const QString& label, PerfCategory category, Body&& body);

    // The span open around the calling thread's code, if any.
    static std::optional<quint64> currentSpanID();

    // Binds the parent span for the calling thread while it lives and restores the outer binding
    // afterwards. A thread carries no binding of its own, so work handed to a pool captures
    // currentSpanID() and binds it inside the job: its spans then nest under the caller's.
    class ParentBinding {
    public:
        explicit ParentBinding(std::optional<quint64> spanID);
        ~ParentBinding();
        ParentBinding(const ParentBinding&) = delete;
        ParentBinding& operator=(const ParentBinding&) = delete;

    private:
        std::optional<quint64> saved_;
    };

    // Actions: one user-visible piece of work timed end to end. Identifiers come from the span
    // counter; 0 stands for no action (the disabled facility returns it) and ending it does nothing.
    static quint64 beginAction(const QString& label);
    // Ends the action now and writes its report (every span that overlapped it) to standard error.
    static void endAction(quint64 id, const std::optional<QString>& note = std::nullopt);
    // Returns at once; ends the action two turns of the main event loop later, when the interface
    // has shown the result, adding the view bodies evaluated in between to the note. Main thread.
    static void endActionAfterUIFlush(quint64 id, const std::optional<QString>& note = std::nullopt);
    // Writes the whole-process totals per category and label.
    static void printGlobalSummary();

    // The report of one action, as endAction writes it.
    static QString report(const QString& action, double totalMs, const std::optional<QString>& note,
                          const std::vector<PerfEvent>& events, quint64 actionStartNs);
    // The text printGlobalSummary writes for these totals.
    static QString globalSummary(const std::map<QString, Aggregate>& totals);

    // Readers for diagnostics and tests: copies taken under the lock.
    static std::vector<PerfEvent> events();
    static std::map<QString, Aggregate> aggregate();
    // The slow-span threshold in milliseconds (KELVO_BENCH_MS, read once; 50 by default).
    static double slowThresholdMs();

    // "%.0fms" from 100 ms on, "%.1fms" below.
    static QString durationText(double ms);

private:
    class SpanScope {
    public:
        SpanScope(const QString& label, PerfCategory category);
        ~SpanScope();
        SpanScope(const SpanScope&) = delete;
        SpanScope& operator=(const SpanScope&) = delete;

    private:
        quint64 id_;
        std::optional<quint64> parentID_;
        QString label_;
        PerfCategory category_;
        quint64 startNs_;
        ParentBinding binding_;
    };

    static quint64 takeID();
    static void store(PerfEvent event);
};

template <typename Body>
decltype(auto) Perf::measure(const QString& label, PerfCategory category, Body&& body)
{
    if (!isEnabled())
        return std::forward<Body>(body)();
    const SpanScope scope(label, category);
    return std::forward<Body>(body)();
}

} // namespace kelvo
