#pragma once

// Helpers of the diff page tests: waiting on the page and reading values back from it.
#include "app/diffpage/WebDiffView.h"
#include "support/TestEnvironment.h"
#include "support/WebPageScript.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QTest>
#include <QVariant>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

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

// What the page shows of the patch it was given last, read back from its document once it has drawn
// that patch's rows in its current theme, its first file's rows in colour and its file list.
// Rectangles are in the view's own pixels.
struct DrawnPage {
    bool dark = false;
    QStringList headers;  // the files' names above their rows, top to bottom
    QStringList treePaths; // the file list's rows that take room, top to bottom
    QRect header;          // the first file's name bar
    QRect treeRow;         // the file list's first row
    QRect added;           // the first added line's row in sight (empty when none is)
};

inline QRect pageRect(const QVariant& box)
{
    const QVariantList v = box.toList();
    if (v.size() != 4)
        return {};
    return QRectF(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble()).toAlignedRect();
}

// The page as drawn, or nothing while it is still drawing the latest push or its theme (then
// `missing` says what it still lacks).
inline std::optional<DrawnPage> drawnPage(WebDiffView* view, QString* missing = nullptr)
{
    const auto lacks = [missing](const QString& what) {
        if (missing)
            *missing = what;
        return std::nullopt;
    };
    if (!view->isPageReady())
        return lacks(QStringLiteral("the page is not loaded"));
    if (view->isSendingPieces())
        return lacks(QStringLiteral("the patch is still on its way"));
    const QVariantMap page = evaluate(view, QStringLiteral(R"((() => {
        const page = window.__kelvoCombined;
        if (!page) return null;
        const roots = (el) => [...el.querySelectorAll('*')].filter((e) => e.shadowRoot).map((e) => e.shadowRoot);
        const box = (e) => { if (!e) return null; const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
        const lines = roots(document.getElementById('diff-pane')).flatMap((r) => [...r.querySelectorAll('[data-line]')]);
        const tree = roots(document.getElementById('tree-pane')).flatMap((r) => [...r.querySelectorAll('[data-item-path]')])
            .filter((e) => e.getBoundingClientRect().height > 0);
        const headers = [...document.querySelectorAll('.diff-header')];
        const stats = page.stats();
        const pane = document.getElementById('diff-pane').getBoundingClientRect();
        return { theme: document.documentElement.dataset.theme || 'light', push: stats.push,
                 drawn: stats.complete && stats.firstHighlightAt > 0 && stats.unhighlighted === 0,
                 headers: headers.map((h) => h.textContent), header: box(headers[0]),
                 tree: tree.map((e) => e.getAttribute('data-item-path')), treeRow: box(tree[0]),
                 added: box(lines.find((e) => e.getAttribute('data-line-type') === 'change-addition'
                     && e.getBoundingClientRect().top >= pane.top && e.getBoundingClientRect().bottom <= pane.bottom)) };
    })())")).toMap();
    const bool dark = view->palette().color(QPalette::Window).lightness() < 128;
    if (page.value(QStringLiteral("push")).toInt() != view->pushCount())
        return lacks(QStringLiteral("the page has not begun the latest patch"));
    if (page.value(QStringLiteral("theme")).toString() != (dark ? u"dark" : u"light"))
        return lacks(QStringLiteral("the page is not %1").arg(dark ? "dark" : "light"));
    if (!page.value(QStringLiteral("drawn")).toBool())
        return lacks(QStringLiteral("the first file's rows are not drawn in colour"));
    if (page.value(QStringLiteral("tree")).toStringList().isEmpty())
        return lacks(QStringLiteral("no file list"));
    DrawnPage drawn;
    drawn.dark = dark;
    drawn.headers = page.value(QStringLiteral("headers")).toStringList();
    drawn.treePaths = page.value(QStringLiteral("tree")).toStringList();
    drawn.header = pageRect(page.value(QStringLiteral("header")));
    drawn.treeRow = pageRect(page.value(QStringLiteral("treeRow")));
    drawn.added = pageRect(page.value(QStringLiteral("added")));
    return drawn;
}

// The name bar's colour of the page's light and dark look.
inline QColor pageHeaderColor(bool dark)
{
    return dark ? QColor(0x2a2a2d) : QColor(0xececee);
}

// Whether `image` (a grab of `shotOf`, which holds `view`) shows what `drawn` says the page drew:
// its name bar in the colours of its theme, a filled row where a line was added, and the file
// list's first name inked on its row. What is wrong, when something is.
inline QString pageShotFault(const QImage& image, QWidget* shotOf, WebDiffView* view, const DrawnPage& drawn)
{
    const qreal scale = image.devicePixelRatio() * view->zoomFactor();
    const QPoint origin = view->mapTo(shotOf, QPoint(0, 0)) * image.devicePixelRatio();
    const auto at = [&](const QRect& r) {
        return QRect(origin + r.topLeft() * scale, r.size() * scale).intersected(image.rect());
    };
    const auto near = [](const QColor& a, const QColor& b, int by) {
        return std::abs(a.red() - b.red()) <= by && std::abs(a.green() - b.green()) <= by
            && std::abs(a.blue() - b.blue()) <= by;
    };
    const auto name = [](const QColor& c) { return c.name(); };
    const QRect header = at(drawn.header);
    if (header.width() < 20)
        return QStringLiteral("no name bar");
    // Right of the name: the bar itself.
    const QColor bar = image.pixelColor(header.right() - 4, header.center().y());
    if (!near(bar, pageHeaderColor(drawn.dark), 4))
        return QStringLiteral("the name bar is %1, not %2").arg(name(bar), name(pageHeaderColor(drawn.dark)));
    if (!drawn.added.isEmpty()) {
        // Past its text, an added line's row is filled: green over the page's own colour.
        const QRect added = at(drawn.added);
        const QColor fill = image.pixelColor(added.right() - 3, added.center().y());
        if (!(fill.green() > fill.red() + 8 && fill.green() > fill.blue()))
            return QStringLiteral("the added line's row is %1, not green").arg(name(fill));
        if (drawn.dark != (fill.lightness() < 128))
            return QStringLiteral("the added line's row is %1 in a %2 page").arg(name(fill), drawn.dark ? "dark" : "light");
    }
    // The first row of the file list: its name in ink that stands apart from the row.
    const QRect row = at(drawn.treeRow);
    if (row.height() < 6)
        return QStringLiteral("no file list");
    const QColor ground = image.pixelColor(row.right() - 2, row.center().y());
    if (drawn.dark != (ground.lightness() < 128))
        return QStringLiteral("the file list is %1 in a %2 page").arg(name(ground), drawn.dark ? "dark" : "light");
    int inked = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            inked += std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 60;
    if (inked < 15)
        return QStringLiteral("the file list's first row holds no name (%1 inked pixels)").arg(inked);
    return {};
}

// Waits until the page has drawn its latest patch in the theme of its palette and a grab of
// `shotOf` shows it so; saves that grab as the screenshot `name`, checks it and returns what the
// page drew (nothing when it never did).
inline std::optional<DrawnPage> savePageShot(QWidget* shotOf, WebDiffView* view, const QString& name,
                                             int timeoutMs = 90000)
{
    std::optional<DrawnPage> drawn;
    QImage image;
    QString fault;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if ((drawn = drawnPage(view, &fault))) {
            // The document is drawn; the engine's frame reaches the widget a moment later.
            image = shotOf->grab().toImage();
            fault = pageShotFault(image, shotOf, view, *drawn);
            if (fault.isEmpty())
                break;
        }
        QTest::qWait(50);
    }
    if (image.isNull() || !drawn)
        image = shotOf->grab().toImage();
    image.save(buildArtifactDir(QStringLiteral("screenshots")) + u'/' + name + QStringLiteral(".png"), "PNG");
    EXPECT_TRUE(fault.isEmpty()) << name.toStdString() << ": " << fault.toStdString();
    return fault.isEmpty() ? drawn : std::nullopt;
}

} // namespace kelvo::test
