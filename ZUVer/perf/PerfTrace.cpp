/*
 * Collects timed spans and prints them to standard error, singly when slow or grouped under a user
 * action. record() and SpanScope build events and pass them to store(), which adds them to running
 * totals and to a bounded list. beginAction() opens a time window; endAction() closes it, takes
 * the spans that overlap it out of the list and has report() format them. The list, the open
 * actions, the totals and the ID counter sit behind one mutex, while the current parent span is
 * kept per thread. Text is written only after the mutex is released.
 */
#include "ZUVer/perf/PerfTrace.h"

#include "ZUVer/base/StandardError.h"
#include "ZUVer/perf/Bench.h"
#include "ZUVer/perf/PerfSettings.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace kelvo {

namespace {

// The event that makes 50,001 triggers a trim of the 25,000 stored first, leaving 25,001. Trimming
// in bulk avoids shifting the whole vector for each new event once it is full.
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
    // Guards the other fields. It is not recursive, so a function that takes it, such as takeID()
    // or store(), must not be called while it is held.
    std::mutex lock;
    std::vector<PerfEvent> events;
    std::map<quint64, Action> actions;
    // Spans and actions share this sequence. It starts at 1, which leaves 0 free as the "no
    // action" value that beginAction() returns when tracing is off.
    quint64 nextID = 1;
    // Totals for the whole process; neither the trim in store() nor the clean-up in endAction()
    // reduces them.
    std::map<QString, Perf::Aggregate> aggregate;
};

State& state()
{
    static State* const shared = new State;
    return *shared;
}

// A new thread starts without a parent. To nest its spans under one from another thread, a
// ParentBinding with that span's ID has to be made on the new thread.
thread_local std::optional<quint64> parentSpanID;

// No category text contains '|', so the first bar ends the category even when the label has bars
// of its own: "vm|a|b" is category "vm" with label "a|b".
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
    // A new category must be added to this list as well as to the switch above, or its text will
    // not be read back.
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
    // Read once, at the first call; a later change to the environment has no effect in this
    // process.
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
    // The monotonic clock does not jump when the wall-clock time is set, so differences between
    // two readings are usable as durations.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<quint64>(now.tv_sec) * 1'000'000'000ULL + static_cast<quint64>(now.tv_nsec);
}

QString Perf::durationText(double ms)
{
    // 12.34 gives "12.3ms" and 250.4 gives "250ms". The choice is made before rounding, so 99.96
    // gives "100.0ms".
    return ms >= 100 ? QString::asprintf("%.0fms", ms) : QString::asprintf("%.1fms", ms);
}

std::optional<quint64> Perf::currentSpanID()
{
    return parentSpanID;
}

// Bindings nest like a stack: each puts back the value it found, so they must be destroyed on the
// same thread in reverse order of creation.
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
    // The span is already over, so it takes the thread's current parent but never becomes a parent
    // binding itself.
    const std::optional<quint64> parentID = parentSpanID;
    const quint64 end = endNs.value_or(nowNs());
    store(PerfEvent{id, parentID, label, category, startNs, end});
}

// parentID_ has to be read before binding_ makes this span the current parent, or the span would
// name itself. Members are initialised in the order the class declares them, not in the order of
// this list, so that declaration order matters.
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
    // Taken before store(), so that waiting for the mutex and writing a line do not count towards
    // the span.
    const quint64 end = nowNs();
    store(PerfEvent{id_, parentID_, label_, category_, startNs_, end});
}

void Perf::store(PerfEvent event)
{
    // Duration, category and label are copied first because the event is moved into the list
    // below, while the slow line still needs them.
    const double ms = event.durationMs();
    const PerfCategory category = event.category;
    const QString label = event.label;
    bool noActionOpen = false;
    {
        State& shared = state();
        const std::lock_guard guard(shared.lock);
        Aggregate& total = shared.aggregate[aggregateKey(category, label)];
        total.count += 1;
        // Clamped like durationMs(): an end before the start adds nothing instead of wrapping the
        // unsigned difference.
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

// Returns a copy, so the caller can walk it without the mutex while other threads go on storing.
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

namespace kelvo {

namespace {

// The text followed by blanks up to `width` characters, or cut to its first `width`.
QString padded(const QString& text, qsizetype width)
{
    return text.size() >= width ? text.left(width) : text + QString(width - text.size(), QLatin1Char(' '));
}

} // namespace

quint64 Perf::beginAction(const QString& label)
{
    if (!isEnabled())
        return 0;
    // takeID() locks the same mutex, so it has to finish before the guard below is made.
    const quint64 id = takeID();
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    shared.actions[id] = Action{id, label, nowNs()};
    return id;
}

void Perf::endAction(quint64 id, const std::optional<QString>& note)
{
    if (!isEnabled() || id == 0)
        return;
    // Read before waiting for the mutex, so contention does not lengthen the action.
    const quint64 end = nowNs();
    Action action;
    std::vector<PerfEvent> collected;
    {
        State& shared = state();
        const std::lock_guard guard(shared.lock);
        // An action ends once: a second call with the same ID finds nothing and writes nothing.
        const auto open = shared.actions.find(id);
        if (open == shared.actions.end())
            return;
        action = open->second;
        shared.actions.erase(open);
        for (const PerfEvent& event : shared.events) {
            // Overlap is enough, and touching ends do not count. For an action from 100 to 200, a
            // span from 50 to 120 is collected, while spans from 60 to 100 and from 200 to 250 are
            // not.
            if (action.startNs < event.endNs && event.startNs < end)
                collected.push_back(event);
        }
        // A span is reported by the first action to end over it. With no action open any more
        // nothing can still want the spans that ended by now; otherwise only this action's spans go.
        std::vector<PerfEvent>& events = shared.events;
        if (shared.actions.empty()) {
            // Spans that ended after this action's end, for instance stored by another thread
            // during the wait for the mutex, stay in the list.
            std::erase_if(events, [end](const PerfEvent& event) { return event.endNs <= end; });
        } else {
            std::vector<quint64> listed;
            listed.reserve(collected.size());
            for (const PerfEvent& event : collected)
                listed.push_back(event.id);
            // Events are stored as they finish, so a parent can follow its children and the IDs
            // come unsorted; the binary search needs them ascending.
            std::sort(listed.begin(), listed.end());
            std::erase_if(events, [&listed](const PerfEvent& event) {
                return std::binary_search(listed.begin(), listed.end(), event.id);
            });
        }
    }
    const double totalMs = end > action.startNs ? static_cast<double>(end - action.startNs) / 1'000'000.0 : 0.0;
    writeStandardError(report(action.label, totalMs, note, collected, action.startNs).toUtf8());
}

void Perf::endActionAfterUIFlush(quint64 id, const std::optional<QString>& note)
{
    if (!isEnabled() || id == 0)
        return;
    // The body counts are copied now and compared when the block runs, so the note covers the
    // views evaluated in between. The action ends only in the block, so its total includes the
    // layout and painting. The counters belong to the main thread, so this must be called there.
    Bench::afterUIFlush([id, note, before = Bench::bodyCounts()] {
        QStringList parts;
        if (note && !note->isEmpty())
            parts << *note;
        const QString bodies = Bench::bodiesSince(before);
        if (!bodies.isEmpty())
            parts << QStringLiteral("bodies=") + bodies;
        // With no parts the joined text is empty, which report() treats like a missing note.
        endAction(id, parts.join(QStringLiteral(" · ")));
    });
}

// Builds the text from its arguments alone, without the shared state: a headline, a timeline of
// spans and, from two subprocesses on, a rollup by label.
QString Perf::report(const QString& action, double totalMs, const std::optional<QString>& note,
                     const std::vector<PerfEvent>& events, quint64 actionStartNs)
{
    std::vector<const PerfEvent*> subprocesses;
    double subprocessMs = 0;
    for (const PerfEvent& event : events) {
        if (event.category == PerfCategory::subprocess) {
            subprocesses.push_back(&event);
            // A plain sum that can exceed the action's total: two subprocesses of 300 ms running
            // side by side in a 400 ms action show as 600ms.
            subprocessMs += event.durationMs();
        }
    }

    QString text = QStringLiteral("[perf] ▶ ") + action + QStringLiteral(" — total ") + durationText(totalMs);
    if (!subprocesses.empty()) {
        text += QStringLiteral(" · subprocesses: ") + QString::number(subprocesses.size())
            + QStringLiteral(" × totaling ") + durationText(subprocessMs);
    }
    if (note && !note->isEmpty())
        text += QStringLiteral(" · ") + *note;
    text += QLatin1Char('\n');

    std::map<quint64, const PerfEvent*> byID;
    for (const PerfEvent& event : events)
        byID[event.id] = &event;
    std::vector<const PerfEvent*> timeline;
    for (const PerfEvent& event : events)
        timeline.push_back(&event);
    // Spans that start at the same instant are ordered by ID, which puts an enclosing scope before
    // the spans opened inside it.
    std::stable_sort(timeline.begin(), timeline.end(), [](const PerfEvent* a, const PerfEvent* b) {
        return a->startNs != b->startNs ? a->startNs < b->startNs : a->id < b->id;
    });
    for (const PerfEvent* event : timeline) {
        // Spans under 1 ms are left out unless they are subprocesses. A hidden span still counts
        // as a level below, because the walk uses byID and not the printed lines.
        if (event->durationMs() < 1.0 && event->category != PerfCategory::subprocess)
            continue;
        // A span already running when the action began is shown at offset 0.0ms.
        const double offsetMs = event->startNs > actionStartNs
            ? static_cast<double>(event->startNs - actionStartNs) / 1'000'000.0
            : 0.0;
        // Counts the ancestors within this report: a span whose parent and grandparent are both
        // listed gets depth 2 and four blanks. The walk stops at the first parent that is not
        // listed, even if one further up is.
        int depth = 0;
        std::optional<quint64> parent = event->parentID;
        // Parents always carry smaller identifiers, so the walk ends; the bound only guards
        // against a caller that hands in an inconsistent list.
        while (parent && depth < static_cast<int>(events.size())) {
            const auto found = byID.find(*parent);
            if (found == byID.end())
                break;
            ++depth;
            parent = found->second->parentID;
        }
        text += QStringLiteral("[perf]   +") + padded(durationText(offsetMs), 8) + QLatin1Char(' ')
            + padded(durationText(event->durationMs()), 9) + QLatin1Char(' ') + QString(depth * 2, QLatin1Char(' '))
            + (event->category == PerfCategory::subprocess ? QStringLiteral("⚙ ") : QString()) + event->label
            + QLatin1Char('\n');
    }

    // A single subprocess already has its own line, so a rollup would only repeat it.
    if (subprocesses.size() < 2)
        return text;
    std::map<QString, std::pair<qint64, double>> rollup;
    for (const PerfEvent* event : subprocesses) {
        auto& [count, ms] = rollup[event->label];
        count += 1;
        ms += event->durationMs();
    }
    std::vector<std::pair<QString, std::pair<qint64, double>>> byTotal(rollup.begin(), rollup.end());
    // The map yields labels in ascending order and the sort is stable, so labels with equal totals
    // stay in that order.
    std::stable_sort(byTotal.begin(), byTotal.end(),
                     [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
    text += QStringLiteral("[perf]   subprocess rollup:\n");
    for (const auto& [label, totals] : byTotal) {
        text += QStringLiteral("[perf]     ") + padded(durationText(totals.second), 9) + QLatin1Char(' ')
            + QString::number(totals.first) + QStringLiteral("× ") + label + QLatin1Char('\n');
    }
    return text;
}

QString Perf::globalSummary(const std::map<QString, Aggregate>& totals)
{
    QString text = QStringLiteral("[perf] ═══ global summary (whole process) ═══\n");
    std::vector<std::pair<QString, Aggregate>> entries(totals.begin(), totals.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second.totalNs > b.second.totalNs; });
    for (const auto& [key, total] : entries) {
        // Splits the key at the first bar, undoing aggregateKey(); a key without a bar is shown as
        // a category with an empty label.
        const qsizetype bar = key.indexOf(QLatin1Char('|'));
        const QString category = bar < 0 ? key : key.left(bar);
        const QString label = bar < 0 ? QString() : key.mid(bar + 1);
        text += QStringLiteral("[perf]   ") + padded(durationText(static_cast<double>(total.totalNs) / 1'000'000.0), 9)
            + QLatin1Char(' ') + padded(QString::number(total.count), 4) + QStringLiteral("× [") + category
            + QStringLiteral("] ") + label + QLatin1Char('\n');
    }
    return text;
}

void Perf::printGlobalSummary()
{
    if (!isEnabled())
        return;
    // aggregate() hands over a copy, so the formatting and the write happen without the mutex.
    writeStandardError(globalSummary(aggregate()).toUtf8());
}

} // namespace kelvo
