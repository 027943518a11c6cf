// The board's words as the window draws them, on a real session and real jj: every text reads at
// 4.5:1 or more against what it is drawn on, in light and dark and in a greyed column, measured from
// the rendered pixels; and texts that have room are shown whole.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ReadableDimEffect.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/BoardView.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/DarkPalette.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Trunk (pushed); "shared", pushed and then rewritten here, so that it has diverged from its
// remote; "solo", never pushed. The working copy stands on trunk and includes neither, so both of
// their columns are greyed. "stale" has no column: the hidden column lists it.
struct LegibilityRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    LegibilityRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("Share the ledger format", {{"ledger.txt", "one\n"}});
        repo.createBookmark("shared");
        repo.push("shared");
        repo.describe("Share the ledger format, reworded", "shared");
        repo.newChange({"main"});
        repo.commit("Solo work", {{"solo.txt", "solo\n"}});
        repo.createBookmark("solo");
        repo.newChange({"main"});
        repo.commit("A stale idea", {{"stale.txt", "stale\n"}});
        repo.createBookmark("stale");
        repo.newChange({"main"});
        BookmarkSettingsStore store(repo.root());
        for (const QString name : {"shared", "solo"}) {
            BookmarkSettings shown;
            shown.columnVisible = true;
            store.set(shown, name);
        }
    }
};

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root, true})));
    window->resize(1400, 800);
    window->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); },
                                60'000));
    return window;
}

BookmarkColumn* column(RepoWindow& window, const QString& id)
{
    return qobject_cast<BookmarkColumn*>(window.board()->column(id));
}

// The window drawn at `scale` device pixels per pixel.
QImage render(QWidget* window, double scale)
{
    QImage image((QSizeF(window->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window->render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

QRgb mostCommon(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// The contrast of the words drawn in `area` of `image`: the ground is the most common colour, the
// words' colour the pixel that stands out from it most (a glyph's stem, drawn in full).
double drawnContrast(const QImage& image, const QRect& area)
{
    const QRect inside = area & image.rect();
    if (inside.isEmpty())
        return 0;
    const QColor ground = QColor::fromRgb(mostCommon(image, inside));
    double best = 1;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, ReadableDimEffect::contrast(QColor::fromRgb(image.pixel(x, y)), ground));
    return best;
}

// Pieces of painted words in a card: bands of rows with ink, cut where the ink pauses for
// `gap` pixels. Each piece is measured against the ground around it.
QList<QRect> inkRuns(const QImage& image, const QRect& area, int gap)
{
    const QRect inside = area & image.rect();
    const QColor ground = QColor::fromRgb(mostCommon(image, inside));
    const auto inked = [&](int x, int y) {
        return ReadableDimEffect::contrast(QColor::fromRgb(image.pixel(x, y)), ground) > 1.25;
    };
    QList<QRect> runs;
    int y = inside.top();
    while (y <= inside.bottom()) {
        const auto rowInked = [&](int row) {
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (inked(x, row))
                    return true;
            return false;
        };
        if (!rowInked(y)) {
            ++y;
            continue;
        }
        const int top = y;
        while (y <= inside.bottom() && rowInked(y))
            ++y;
        const int bottom = y - 1;
        int x = inside.left();
        while (x <= inside.right()) {
            const auto columnInked = [&](int col) {
                for (int row = top; row <= bottom; ++row)
                    if (inked(col, row))
                        return true;
                return false;
            };
            if (!columnInked(x)) {
                ++x;
                continue;
            }
            const int left = x;
            int last = x;
            while (x <= inside.right() && x - last <= gap) {
                if (columnInked(x))
                    last = x;
                ++x;
            }
            // The run's own ink: a rule beside a chip spans the band's columns but one row of it.
            int inkTop = bottom, inkBottom = top;
            for (int row = top; row <= bottom; ++row)
                for (int col = left; col <= last; ++col)
                    if (inked(col, row)) {
                        inkTop = std::min(inkTop, row);
                        inkBottom = std::max(inkBottom, row);
                        break;
                    }
            runs.append(QRect(QPoint(left, inkTop), QPoint(last, inkBottom)));
        }
    }
    return runs;
}

struct Finding {
    QString what;
    double ratio = 0;
};

// Every word the board shows, measured: the labels and text buttons of the columns' headers, and
// the words painted on the cards of their commit lists.
QList<Finding> measureBoard(RepoWindow& window, const QImage& image, double scale, QStringList* measuredTexts)
{
    QList<Finding> low;
    const auto inImage = [&](const QWidget* widget, const QRect& local) {
        const QRect inWindow(widget->mapTo(&window, local.topLeft()), local.size());
        return QRect((QPointF(inWindow.topLeft()) * scale).toPoint(), (QSizeF(inWindow.size()) * scale).toSize());
    };
    for (QWidget* widget : window.board()->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->visibleRegion().isEmpty())
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
            text = label->text();
        else if (auto* button = qobject_cast<QToolButton*>(widget);
                 button && button->toolButtonStyle() == Qt::ToolButtonTextOnly)
            text = button->text();
        if (text.trimmed().isEmpty())
            continue;
        measuredTexts->append(text);
        const double ratio = drawnContrast(image, inImage(widget, widget->rect()));
        if (ratio < ReadableDimEffect::readable)
            low.append({widget->objectName() + " \"" + text + "\"", ratio});
    }
    for (QListView* list : window.board()->findChildren<QListView*>()) {
        if (!list->isVisible() || !list->model())
            continue;
        const QString id = list->objectName().isEmpty() ? list->parentWidget()->objectName() : list->objectName();
        const QAbstractItemModel* rows = list->model();
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QRect rect = list->visualRect(rows->index(i, 0)) & list->viewport()->rect();
            if (rect.isEmpty())
                continue;
            const QRect area = inImage(list->viewport(), rect);
            // Pieces narrower than two letters or lower than one are marks (a rule, a dot, a state
            // symbol such as the eye of a hidden column), not words.
            for (const QRect& run : inkRuns(image, area, int(4 * scale))) {
                if (run.width() < 11 * scale || run.height() < 5 * scale)
                    continue;
                const double ratio = drawnContrast(image, run.adjusted(-2, -2, 2, 2));
                if (ratio < ReadableDimEffect::readable)
                    low.append({id + " row " + QString::number(i) + " at " + QString::number(run.x() / scale) + ","
                                    + QString::number(run.y() / scale),
                                ratio});
            }
        }
    }
    return low;
}

} // namespace

TEST(BoardLegibility, EveryWordReadsAtFourAndAHalfToOneInLightAndDarkAndWhenGreyed)
{
    LegibilityRepo fixture;
    auto window = openWindow(fixture.repo.root());
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(*window, "bm:shared") && column(*window, "bm:solo"); }, 30'000));
    for (const QString id : {"bm:shared", "bm:solo"})
        ASSERT_FALSE(column(*window, id)->inputs().isFullStrength()) << id.toStdString() << " is greyed";

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window->setPalette(dark ? darkPalette() : QApplication::palette());
        QTest::qWait(300);
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(scale);
            const QImage image = render(window.get(), scale);
            QStringList texts;
            const QList<Finding> low = measureBoard(*window, image, scale, &texts);
            for (const char* expected : {"diverged", "local only", "working copy", "Hidden Bookmarks"})
                EXPECT_TRUE(texts.contains(QString(expected))) << expected << " was measured";
            QStringList report;
            for (const Finding& f : low)
                report << f.what + QStringLiteral(": %1:1").arg(f.ratio, 0, 'f', 2);
            EXPECT_TRUE(low.isEmpty()) << report.join("\n").toStdString();
            const QString name = QStringLiteral("board-legibility-%1-%2x").arg(dark ? "dark" : "light").arg(int(scale));
            const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
            QDir().mkpath(dir);
            image.save(dir + "/" + name + ".png");
        }
    }
}
