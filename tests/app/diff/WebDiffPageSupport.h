#pragma once

// Helpers of the diff page tests: waiting on the page and reading values back from it.
#include "app/diffpage/WebDiffView.h"
#include "support/WebPageScript.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>
#include <QVariant>

#include <functional>

namespace kelvo::test {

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

// The page a column or a window shows: in the tests, always the linked-in web view.
inline WebDiffView* webDiffView(DiffPageView* view)
{
    return static_cast<WebDiffView*>(view);
}

inline bool waitForPage(WebDiffView* view)
{
    return waitUntil([view] { return view->isPageReady(); });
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
