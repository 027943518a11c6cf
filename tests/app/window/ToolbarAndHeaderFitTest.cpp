// The window's toolbar and a column header as the user sees them: a long notice in the status area
// is cut there and leaves the bookmark filter its width; an unticked include box is plain to see on
// a dark column.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ReadableDimEffect.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/DarkPalette.h"
#include "support/QtPrinters.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Trunk, and "side", shown as a column that the working copy does not include.
struct SideRepo {
    TestRepo repo;

    // The order of the steps matters: "side" is committed on top of main, and only then does a new
    // change on main become the working copy. That leaves "side" outside its ancestors, so the
    // include box starts unticked.
    SideRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.commit("Side work", {{"side.txt", "side\n"}});
        repo.createBookmark("side");
        repo.newChange({"main"});
        BookmarkSettings shown;
        shown.columnVisible = true;
        // The setting has to be stored before a window opens on this root, since openWindow
        // returns only once the board has loaded.
        BookmarkSettingsStore(repo.root()).set(shown, "side");
    }
};

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root, true})));
    window->resize(1600, 700);
    window->show();
    // A helper that returns a value cannot use ASSERT, so a timeout marks the test failed but
    // still hands the window back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); },
                                60'000));
    return window;
}

QLineEdit* bookmarkFilter(RepoWindow& window)
{
    // The field is recognised by its accessible name; without a match the caller gets null and
    // must assert on it.
    for (QLineEdit* field : window.findChildren<QLineEdit*>())
        if (field->accessibleName() == u"Filter bookmarks")
            return field;
    return nullptr;
}

QLabel* statusText(RepoWindow& window)
{
    // Hidden and empty labels are skipped, so the result is the text on screen at the time of the
    // call.
    for (QLabel* label : window.activity()->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            return label;
    return nullptr;
}

// The window as it is drawn.
QImage render(QWidget* window)
{
    // One image pixel stands for one widget coordinate, so positions from mapTo() can index the
    // image directly.
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is painted on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window->render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(ToolbarAndHeaderFit, ALongNoticeIsCutInTheStatusAreaAndTheFilterKeepsItsWidth)
{
    SideRepo fixture;
    auto window = openWindow(fixture.repo.root());
    QLineEdit* filter = bookmarkFilter(*window);
    ASSERT_TRUE(filter);
    // The width is read anew at each call, so the same check serves before and after the notice. A
    // field 200 pixels wide accepts a placeholder of up to 191.
    const auto placeholderFits = [&] {
        return filter->fontMetrics().horizontalAdvance(filter->placeholderText()) < filter->width() - 8;
    };
    ASSERT_TRUE(filter->isVisible()) << "the window has room for the whole toolbar";
    ASSERT_TRUE(placeholderFits()) << filter->width();
    const int filterWidth = filter->width();

    // The repeated middle makes the text too long for the status area, while its distinct start
    // and end let the checks below show that the cut falls in the middle.
    const QString notice = QStringLiteral("Moved 1 commit onto the tip of feature-with-a-long-name; ")
                           + QStringLiteral("the working copy of workspace default moved along with it, ").repeated(3)
                           + QStringLiteral("and notes.md left its disk.");
    // Ten minutes outlasts every wait below, so the toast cannot expire before its label is
    // examined.
    window->activity()->setToastDuration(600'000);
    window->viewModel()->setToastMessage(notice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activity()->line().kind == ActivityLine::Kind::toast; }, 10'000));
    QTest::qWait(50);

    QLabel* shown = statusText(*window);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->text(), notice);
    EXPECT_TRUE(shown->text().contains(u'\u2026')) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().startsWith("Moved 1 commit")) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().endsWith("left its disk.")) << shown->text().toStdString();
    EXPECT_EQ(shown->toolTip(), notice) << "the whole notice is a hover away";
    EXPECT_EQ(filter->width(), filterWidth);
    EXPECT_TRUE(placeholderFits()) << filter->width();
    EXPECT_TRUE(filter->isVisible());
    EXPECT_FALSE(saveScreenshot(window.get(), "toolbar-long-notice").isEmpty());
}

TEST(ToolbarAndHeaderFit, TheUntickedIncludeBoxIsPlainToSeeInLightAndDark)
{
    SideRepo fixture;
    auto window = openWindow(fixture.repo.root());
    BookmarkColumn* side = nullptr;
    // The lambda assigns side as it polls, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (side = qobject_cast<BookmarkColumn*>(window->board()->column("bm:side"))) != nullptr; }, 30'000));

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // A palette set on the window reaches its child widgets, which is how the column and its
        // box change over.
        window->setPalette(dark ? darkPalette() : QApplication::palette());
        QTest::qWait(100);
        QCheckBox* box = side->findChild<QCheckBox*>(QStringLiteral("inclusion"));
        ASSERT_TRUE(box && box->isVisible());
        ASSERT_FALSE(box->isChecked());
        const QImage image = render(window.get());

        // The indicator, in the window's pixels, and the column's ground just beside the box.
        QStyleOptionButton option;
        // The style needs the box's own rectangle and state to say where its indicator lies; the
        // result is in the box's coordinates and is mapped to the window's below.
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QRect area(box->mapTo(window.get(), indicator.topLeft()), indicator.size());
        ASSERT_FALSE(area.isEmpty());
        QHash<QRgb, int> counts;
        // The ground is the commonest colour in a frame four pixels wide around the indicator. For
        // a 13 by 13 indicator that is 21 by 21 less 13 by 13, or 272 pixels.
        const QRect ring = area.adjusted(-4, -4, 4, 4);
        for (int y = ring.top(); y <= ring.bottom(); ++y)
            for (int x = ring.left(); x <= ring.right(); ++x)
                if (!area.contains(x, y))
                    ++counts[image.pixel(x, y)];
        // Pixels of an RGB32 image read as opaque, so 0 is never among the counted colours. Its
        // count is 0, and the first entry visited replaces it.
        QRgb ground = 0;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it.value() > counts.value(ground))
                ground = it.key();
        // Its border, the strongest of its pixels against that ground, reads as a control does.
        double border = 1;
        // The maximum starts at 1, below the 3.0 asked for, so the check passes only if some
        // indicator pixel really stands out.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                border = std::max(border, ReadableDimEffect::contrast(QColor(image.pixel(x, y)), QColor(ground)));
        EXPECT_GE(border, 3.0) << "against " << QColor(ground).name().toStdString();
        const QString shot = saveScreenshot(side, dark ? "include-box-dark" : "include-box-light");
        EXPECT_FALSE(QImage(shot).isNull());
    }
    window->setPalette(QApplication::palette());
}
