#pragma once

// Reading values back from the web diff page, for its tests and its benchmarks alike. Only Qt: the
// benchmarks include it without the test framework.
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace kelvo::test {

// Runs `script` in the page and returns its value (invalid after the time-out).
inline QVariant evaluate(QWebEngineView* view, const QString& script, int timeoutMs = 30000)
{
    // The answer may come after the wait gave up: it lands in shared state, never on this frame.
    struct Pending {
        QVariant result;
        bool done = false;
        QPointer<QEventLoop> loop;
    };
    const auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    pending->loop = &loop;
    view->page()->runJavaScript(script, [pending](const QVariant& value) {
        pending->result = value;
        pending->done = true;
        if (pending->loop)
            pending->loop->quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!pending->done)
        loop.exec();
    return pending->result;
}

// The page's counters of the patch it shows (see the page's stats()); empty before the page runs.
inline QVariantMap pageStats(QWebEngineView* view)
{
    return evaluate(view, QStringLiteral("window.__kelvoCombined ? window.__kelvoCombined.stats() : null")).toMap();
}

} // namespace kelvo::test
