#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

namespace kelvo {

// An always-on aid for the user interface: one "[bench] " line on standard error for every measured
// piece of work that took at least the threshold (KELVO_BENCH_MS, read once; 50 ms by default), and
// counters of view-body evaluations so that a line about an interface update can say which views
// were redrawn. Independent of KELVO_PERF.
class Bench {
public:
    Bench() = delete;

    using BodyCounts = QHash<QString, qint64>;

    // The threshold in seconds.
    static double threshold();

    // Times `body` and returns its result. `label` is a callable giving the text; it is called only
    // after the body has returned and only when a line is written. A throwing body writes nothing.
    template <typename Label, typename Body>
    static decltype(auto) measure(Label&& label, Body&& body);

    // Runs `body` now; two turns of the main event loop later (when the interface has laid out and
    // drawn the change) writes the line if the whole took at least the threshold, with the views
    // whose bodies were evaluated in between. Main thread only.
    static void measureUIUpdate(const QString& label, const std::function<void()>& body);

    // Counts one evaluation of a view's body. Main thread only.
    static void tickBody(const QString& label);

    // A copy of the counters. Main thread only.
    static BodyCounts bodyCounts();

    // The views evaluated since `before`, largest count first, as "label:delta" joined with ","
    // (empty when none). Main thread only.
    static QString bodiesSince(const BodyCounts& before);

    // Writes "[bench] <label> <ms>ms<suffix>" when `elapsedMs` is at least the threshold.
    static void writeLineIfSlow(const QString& label, double elapsedMs, const QString& suffix = {});

    // Runs `block` after two turns of the main event loop (at once when there is no application
    // object to run one).
    static void afterUIFlush(std::function<void()> block);

private:
    static qint64 nowNs();
    static double elapsedMsSince(qint64 startNs);
};

inline qint64 Bench::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double Bench::elapsedMsSince(qint64 startNs)
{
    return static_cast<double>(nowNs() - startNs) / 1'000'000.0;
}

template <typename Label, typename Body>
decltype(auto) Bench::measure(Label&& label, Body&& body)
{
    const qint64 start = nowNs();
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
        std::forward<Body>(body)();
        const double elapsed = elapsedMsSince(start);
        if (elapsed >= threshold() * 1000.0)
            writeLineIfSlow(std::forward<Label>(label)(), elapsed);
    } else {
        decltype(auto) result = std::forward<Body>(body)();
        const double elapsed = elapsedMsSince(start);
        if (elapsed >= threshold() * 1000.0)
            writeLineIfSlow(std::forward<Label>(label)(), elapsed);
        return result;
    }
}

} // namespace kelvo
