#pragma once

// Helpers of the diff page tests: waiting on the page and reading values back from it.
#include "app/diff/WebDiffView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace kelvo::test {

// Runs `script` in the page and returns its value (invalid after the time-out).
inline QVariant evaluate(QWebEngineView* view, const QString& script, int timeoutMs = 10000)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return result;
}

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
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

// Waits until the first file's rows are on screen, highlighted and styled.
inline bool waitForRows(QWebEngineView* view)
{
    return waitUntil([view] { return pageStats(view).value(QStringLiteral("firstPaintAt")).toDouble() > 0; });
}

} // namespace kelvo::test
