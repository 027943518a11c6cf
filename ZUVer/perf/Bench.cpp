#include "ZUVer/perf/Bench.h"

#include "ZUVer/base/StandardError.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvo {

namespace {

// Owned by the main thread; it only grows, so readers compare copies taken at different times.
Bench::BodyCounts& counters()
{
    static Bench::BodyCounts* const shared = new Bench::BodyCounts;
    return *shared;
}

} // namespace

double Bench::threshold()
{
    return Perf::slowThresholdMs() / 1000.0;
}

void Bench::tickBody(const QString& label)
{
    ++counters()[label];
}

Bench::BodyCounts Bench::bodyCounts()
{
    return counters();
}

QString Bench::bodiesSince(const BodyCounts& before)
{
    std::vector<std::pair<QString, qint64>> deltas;
    const BodyCounts& now = counters();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const qint64 delta = it.value() - before.value(it.key(), 0);
        if (delta >= 1)
            deltas.emplace_back(it.key(), delta);
    }
    std::stable_sort(deltas.begin(), deltas.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList parts;
    for (const auto& [label, delta] : deltas)
        parts << label + QLatin1Char(':') + QString::number(delta);
    return parts.join(QLatin1Char(','));
}

void Bench::writeLineIfSlow(const QString& label, double elapsedMs, const QString& suffix)
{
    if (!(elapsedMs >= threshold() * 1000.0))
        return;
    // Whole milliseconds, halves away from zero.
    const QString line = QStringLiteral("[bench] ") + label + QLatin1Char(' ')
        + QString::number(std::llround(elapsedMs)) + QStringLiteral("ms") + suffix + QLatin1Char('\n');
    writeStandardError(line.toUtf8());
}

void Bench::afterUIFlush(std::function<void()> block)
{
    QCoreApplication* const app = QCoreApplication::instance();
    if (app == nullptr) {
        block();
        return;
    }
    // Qt lays out and paints in posted events: a block posted behind the ones the change queued,
    // and posted once more from there, runs after the interface has shown the change.
    QMetaObject::invokeMethod(
        app,
        [app, block = std::move(block)]() mutable {
            QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Bench::measureUIUpdate(const QString& label, const std::function<void()>& body)
{
    const qint64 start = nowNs();
    BodyCounts before = counters();
    body();
    afterUIFlush([label, start, before = std::move(before)] {
        const double elapsed = elapsedMsSince(start);
        if (!(elapsed >= threshold() * 1000.0))
            return;
        const QString bodies = bodiesSince(before);
        writeLineIfSlow(label, elapsed, bodies.isEmpty() ? QString() : QStringLiteral(" bodies=") + bodies);
    });
}

} // namespace kelvo
