#include "ZUVer/perf/PerfTrace.h"

#include "ZUVer/perf/PerfSettings.h"

#include <QByteArray>

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace kelvo {

namespace {

constexpr std::size_t maxStoredEvents = 50'000;
constexpr std::size_t trimmedEvents = 25'000;

struct Action {
    quint64 id = 0;
    QString label;
    quint64 startNs = 0;
};

// One shared object for the whole process, created at first use and never freed: spans may be
// recorded from pool threads while static destructors run at exit.
struct State {
    std::mutex lock;
    std::vector<PerfEvent> events;
    std::map<quint64, Action> actions;
    quint64 nextID = 1;
    std::map<QString, Perf::Aggregate> aggregate;
};

State& state()
{
    static State* const shared = new State;
    return *shared;
}

thread_local std::optional<quint64> parentSpanID;

QString aggregateKey(PerfCategory category, const QString& label)
{
    return perfCategoryRawValue(category) + QLatin1Char('|') + label;
}

} // namespace

QString perfCategoryRawValue(PerfCategory category)
{
    switch (category) {
    case PerfCategory::subprocess: return QStringLiteral("subprocess");
    case PerfCategory::session: return QStringLiteral("session");
    case PerfCategory::snapshot: return QStringLiteral("snapshot");
    case PerfCategory::vm: return QStringLiteral("vm");
    case PerfCategory::webview: return QStringLiteral("webview");
    case PerfCategory::store: return QStringLiteral("store");
    }
    return {};
}

std::optional<PerfCategory> perfCategoryFromRawValue(const QString& rawValue)
{
    for (const PerfCategory category : {PerfCategory::subprocess, PerfCategory::session, PerfCategory::snapshot,
                                        PerfCategory::vm, PerfCategory::webview, PerfCategory::store}) {
        if (rawValue == perfCategoryRawValue(category))
            return category;
    }
    return std::nullopt;
}

double PerfEvent::durationMs() const
{
    // A caller-supplied end before the start counts as an empty span rather than wrapping around.
    return endNs > startNs ? static_cast<double>(endNs - startNs) / 1'000'000.0 : 0.0;
}

bool Perf::isEnabled()
{
    static const bool enabled = PerfSettings::enabledFromValue(std::getenv("KELVO_PERF"));
    return enabled;
}

double Perf::slowThresholdMs()
{
    static const double threshold = PerfSettings::thresholdMsFromValue(std::getenv("KELVO_BENCH_MS"));
    return threshold;
}

quint64 Perf::nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<quint64>(now.tv_sec) * 1'000'000'000ULL + static_cast<quint64>(now.tv_nsec);
}

QString Perf::durationText(double ms)
{
    return ms >= 100 ? QString::asprintf("%.0fms", ms) : QString::asprintf("%.1fms", ms);
}

std::optional<quint64> Perf::currentSpanID()
{
    return parentSpanID;
}

Perf::ParentBinding::ParentBinding(std::optional<quint64> spanID)
    : saved_(parentSpanID)
{
    parentSpanID = spanID;
}

Perf::ParentBinding::~ParentBinding()
{
    parentSpanID = saved_;
}

quint64 Perf::takeID()
{
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    return shared.nextID++;
}

// The platform has no signpost timeline; spans reach a profiler through the store and the
// "[perf] " lines only.
void Perf::record(const QString& label, PerfCategory category, quint64 startNs, std::optional<quint64> endNs)
{
    if (!isEnabled())
        return;
    const quint64 id = takeID();
    const std::optional<quint64> parentID = parentSpanID;
    const quint64 end = endNs.value_or(nowNs());
    store(PerfEvent{id, parentID, label, category, startNs, end});
}

Perf::SpanScope::SpanScope(const QString& label, PerfCategory category)
    : id_(takeID())
    , parentID_(parentSpanID)
    , label_(label)
    , category_(category)
    , startNs_(nowNs())
    , binding_(id_)
{
}

Perf::SpanScope::~SpanScope()
{
    const quint64 end = nowNs();
    store(PerfEvent{id_, parentID_, label_, category_, startNs_, end});
}

void Perf::store(PerfEvent event)
{
    const double ms = event.durationMs();
    const PerfCategory category = event.category;
    const QString label = event.label;
    bool noActionOpen = false;
    {
        State& shared = state();
        const std::lock_guard guard(shared.lock);
        Aggregate& total = shared.aggregate[aggregateKey(category, label)];
        total.count += 1;
        total.totalNs += event.endNs > event.startNs ? event.endNs - event.startNs : 0;
        shared.events.push_back(std::move(event));
        if (shared.events.size() > maxStoredEvents)
            shared.events.erase(shared.events.begin(), shared.events.begin() + trimmedEvents);
        noActionOpen = shared.actions.empty();
    }
    // While an action is open its report shows the span; a line now would only repeat it.
    if (noActionOpen && ms >= slowThresholdMs()) {
        const QString line = QStringLiteral("[perf] ") + durationText(ms) + QLatin1Char(' ')
            + perfCategoryRawValue(category) + QStringLiteral(": ") + label + QLatin1Char('\n');
        writeStandardError(line.toUtf8());
    }
}

std::vector<PerfEvent> Perf::events()
{
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    return shared.events;
}

std::map<QString, Perf::Aggregate> Perf::aggregate()
{
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    return shared.aggregate;
}

} // namespace kelvo
