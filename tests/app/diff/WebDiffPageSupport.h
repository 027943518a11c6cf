#pragma once

// Helpers of the diff page tests: waiting on the page and reading values back from it.
#include "app/diff/WebDiffView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>
#include <QVariant>

#include <functional>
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

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

inline bool waitForPage(WebDiffView* view)
{
    return waitUntil([view] { return view->isPageReady(); });
}

// The page's counters of the patch it shows (see the page's stats()).
inline QVariantMap pageStats(QWebEngineView* view)
{
    return evaluate(view, QStringLiteral("window.__kelvoCombined ? window.__kelvoCombined.stats() : null")).toMap();
}

// Waits until the first file's rows are on screen and every mounted file is highlighted.
inline bool waitForRows(QWebEngineView* view)
{
    return waitUntil([view] {
        const QVariantMap stats = pageStats(view);
        return stats.value(QStringLiteral("firstHighlightAt")).toDouble() > 0
            && stats.value(QStringLiteral("unhighlighted")).toInt() == 0;
    }, 60000);
}

} // namespace kelvo::test
