// How the selection shows on a column (header tint, outline, card tint), the diff button, and the
// column's resizable width kept in the preferences.
#include "app/board/ReadableDimEffect.h"
#include "app/board/BoardColors.h"
#include "app/board/ColumnSelectionChrome.h"
#include "app/board/ColumnStyle.h"
#include "app/board/ResizableColumnWidth.h"
#include "app/viewmodel/SelectionStore.h"

#include "ZUVer/persistence/Preferences.h"

#include "BoardTestSupport.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::selectionChrome;

namespace {

const ColumnID a = ColumnID::bookmark("a");
const ColumnID b = ColumnID::bookmark("b");

} // namespace

TEST(ColumnChrome, TintsAndOutlinesFollowTheSelection)
{
    SelectionStore selection;
    const QPalette palette;
    // Nothing selected: quaternary headers, no outline but around a drop target.
    EXPECT_FALSE(isBookmarkSelected(selection, "a"));
    EXPECT_EQ(overlayBorderWidth(selection, "a", false), 0);
    EXPECT_EQ(overlayBorderWidth(selection, "a", true), 3);
    EXPECT_NE(headerFill(selection, "a", palette), boardColors::withAlpha(boardColors::tint(palette), 0.18));

    selection.selectBookmark(QString("a"), a, {"k1"});
    EXPECT_EQ(headerFill(selection, "a", palette), boardColors::withAlpha(boardColors::tint(palette), 0.18));
    EXPECT_EQ(overlayBorderWidth(selection, "a", false), 2);
    EXPECT_EQ(overlayBorderWidth(selection, "a", true), 3);
    EXPECT_EQ(overlayBorderWidth(selection, "b", false), 0);

    // The same change in two columns is tinted only where the selection is.
    selection.selectCommit("k1", a, {"k1", "k2"}, Qt::NoModifier);
    EXPECT_TRUE(isCommitTinted(selection, "k1", a));
    EXPECT_FALSE(isCommitTinted(selection, "k1", b));
    EXPECT_FALSE(isCommitTinted(selection, "k2", a));
    EXPECT_EQ(cardFill(selection, "k1", b, palette), boardColors::background(palette));
    // Selected IDs without a selection column tint nothing.
    selection.setSelection({"k1"}, a, std::nullopt);
    selection.selectBookmark(std::nullopt, std::nullopt, {});
    EXPECT_FALSE(isCommitTinted(selection, "k1", a));
}

TEST(ColumnChrome, DiffButtonMovesTheDiffBesideItsColumnOrHidesIt)
{
    SelectionStore selection;
    QStringList selects;
    ColumnDiffButton buttonA(&selection, a, [&] {
        selects << "a";
        selection.selectBookmark(QString("a"), a, {});
    }, true);
    ColumnDiffButton buttonB(&selection, b, [&] {
        selects << "b";
        selection.selectBookmark(QString("b"), b, {});
    }, false);
    ColumnDiffButton orphan(&selection, ColumnID::bookmark("c"), {}, true);

    // No selection at all: a button without a select callback changes nothing.
    QTest::mouseClick(&orphan, Qt::LeftButton);
    EXPECT_FALSE(selection.isDiffVisible());

    QTest::mouseClick(&buttonA, Qt::LeftButton);
    EXPECT_EQ(selects, QStringList({"a"}));
    EXPECT_TRUE(selection.isDiffVisible());
    EXPECT_EQ(buttonA.state(), (DiffButtonState{true, "Hide Diff", "Hide diff"}));
    EXPECT_EQ(buttonA.toolTip(), "Hide diff");
    EXPECT_EQ(buttonB.state(), (DiffButtonState{false, "Show Diff", "Show diff in a column beside this one"}));
    EXPECT_EQ(buttonB.accessibleName(), "Show Diff");

    // B's button first selects B, then shows the diff beside it.
    QTest::mouseClick(&buttonB, Qt::LeftButton);
    EXPECT_EQ(selects, QStringList({"a", "b"}));
    EXPECT_TRUE(buttonB.state().showing);
    EXPECT_FALSE(buttonA.state().showing);
    // A button without a select callback shows the diff beside whatever is selected.
    selection.setDiffVisible(false);
    QTest::mouseClick(&orphan, Qt::LeftButton);
    EXPECT_TRUE(buttonB.state().showing);
    // The selected column's button toggles it off.
    QTest::mouseClick(&buttonB, Qt::LeftButton);
    EXPECT_FALSE(selection.isDiffVisible());
    EXPECT_EQ(selects.size(), 2);
}

TEST(ColumnWidth, KeysDefaultsAndClamps)
{
    const struct {
        ColumnWidthSpec spec;
        ColumnWidthSpec expected;
    } specs[] = {
        {ColumnWidthSpec::forColumn(ColumnID::bookmark("feat/x")), {"kelvo.columnWidth.bm:feat/x", 260, 200, 1000}},
        {ColumnWidthSpec::forColumn(ColumnID::workingCopyStack(std::nullopt)), {"kelvo.columnWidth.wcstack", 260, 200, 1000}},
        {ColumnWidthSpec::forColumn(ColumnID::oneOff("abc")), {"kelvo.columnWidth.oneoff:abc", 260, 200, 1000}},
        {ColumnWidthSpec::hiddenColumn(), {"kelvo.columnWidth.hidden", 320, 200, 1000}},
        {ColumnWidthSpec::diffColumn(), {"kelvo.diffColumnWidth", 600, 320, 2200}},
    };
    for (const auto& s : specs)
        EXPECT_EQ(s.spec, s.expected) << s.expected.key.toStdString();

    const ColumnWidthSpec bookmark = ColumnWidthSpec::forColumn(a);
    const ColumnWidthSpec diff = ColumnWidthSpec::diffColumn();
    const struct {
        const ColumnWidthSpec& spec;
        double proposed;
        double clamped;
    } clamps[] = {{bookmark, 150, 200}, {bookmark, 200, 200}, {bookmark, 640.5, 640.5}, {bookmark, 1400, 1000},
                  {diff, 100, 320},     {diff, 2500, 2200},    {diff, 1000, 1000}};
    for (const auto& c : clamps)
        EXPECT_EQ(c.spec.clamp(c.proposed), c.clamped) << c.proposed;

    // Past a bound and back within one drag: measured from the start, as if no bound was reached.
    ColumnWidthDrag drag;
    EXPECT_EQ(drag.change(260, -500, bookmark), 200);
    EXPECT_EQ(drag.change(200, -20, bookmark), 240);
    drag.end();
    EXPECT_EQ(drag.change(240, 0, bookmark), 240);
}

TEST(ColumnWidth, HandleResizesLiveAndWritesOnceWhenTheDragEnds)
{
    QTemporaryDir dir;
    Preferences preferences(dir.path() + "/preferences.json");
    const ColumnWidthSpec spec = ColumnWidthSpec::forColumn(ColumnID::bookmark("feat/x"));
    auto* content = new QLabel("feat/x");
    ResizableColumn column(content, spec, &preferences);
    column.resize(400, 300);
    column.show();
    // A fresh installation: the default, not yet written.
    EXPECT_EQ(column.contentWidth(), 260);
    EXPECT_EQ(content->width(), 260);
    EXPECT_EQ(column.handle()->width(), 12);
    EXPECT_EQ(column.handle()->toolTip(), "Drag to resize this column");
    EXPECT_FALSE(preferences.contains(spec.key));

    QSignalSpy writes(&preferences, &Preferences::valueChanged);
    QWidget* handle = column.handle();
    const QPoint grip(6, 150);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    for (int dx : {40, 120, 900, 60}) {
        QMouseEvent move(QEvent::MouseMove, grip + QPoint(dx, 0), handle->mapToGlobal(grip + QPoint(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
    }
    // Live: the last move (+60) shows at once, though 900 went past the maximum on the way.
    EXPECT_EQ(column.contentWidth(), 320);
    EXPECT_EQ(writes.count(), 0);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(60, 0));
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(preferences.number(spec.key), 320.0);

    // Another window of another repository with the same bookmark shares the width, live.
    ResizableColumn twin(new QLabel("feat/x"), spec, &preferences);
    EXPECT_EQ(twin.contentWidth(), 320);
    preferences.setValue(spec.key, 5000);
    EXPECT_EQ(column.contentWidth(), 5000);
    // A stored width outside the bounds snaps to the nearest one on a plain click.
    QTest::mouseClick(handle, Qt::LeftButton, {}, grip);
    EXPECT_EQ(preferences.number(spec.key), 1000.0);
    EXPECT_EQ(twin.contentWidth(), 1000);
}

TEST(ColumnChrome, GreyingKeepsTextAtLeastReadableAndFadesTheRest)
{
    struct Case {
        const char* name;
        QColor color;
        QColor background;
    };
    const QColor dark(0x2b2b2b), light(Qt::white);
    const Case cases[] = {
        {"red on dark (diverged)", QColor(0xff6961), dark},
        {"secondary text on dark", QColor(0x9b9b9b), dark},
        {"primary text on dark", QColor(0xe6e6e6), dark},
        {"black text on light", QColor(0x1d1d1f), light},
        {"orange on light", QColor(0xe07b00), light},
        {"a faint fill on dark", QColor(0x3a3a3a), dark},
        {"a faint fill on light", QColor(0xececee), light},
    };
    for (const Case& c : cases) {
        const double before = ReadableDimEffect::contrast(c.color, c.background);
        const double after = ReadableDimEffect::contrast(ReadableDimEffect::dimmed(c.color, c.background), c.background);
        EXPECT_LE(after, before + 0.01) << c.name;
        if (before >= ReadableDimEffect::readable)
            EXPECT_GE(after, ReadableDimEffect::readable - 0.05) << c.name;
        else
            EXPECT_LT(after, before) << c.name;
    }
    // The background itself stays as it is.
    EXPECT_EQ(ReadableDimEffect::dimmed(dark, dark), dark);
}

TEST(ColumnChrome, AGreyedColumnShowsEveryPixelAsTheGreyingOfItsColour)
{
    // Runs of one colour, rows that repeat the row above, a row that differs from the one above in
    // one pixel only, colours that alternate pixel by pixel, runs of one to seven pixels, many
    // distinct colours, and the partly and fully transparent edges of a rounded corner, so that
    // each way a pixel can be looked up is taken. A row is not a whole number of runs of four.
    QImage picture(97, 48, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            QRgb pixel = qRgb(0x2b, 0x2b, 0x2b);
            if (y >= 10 && y <= 20)
                pixel = x % 2 ? qRgb(0xe6, 0xe6, 0xe6) : qRgb(0xff, 0x69, 0x61);
            if (y == 20 && x == 50)
                pixel = qRgb(0x2b, 0x2b, 0x2b);
            else if (y >= 21 && y < 24)
                pixel = qRgba(0xe6, 0x40 + x, 0x20, x < 8 ? 0 : (x * 37) % 256);
            else if (y >= 24 && y < 31)
                pixel = (x / (y - 23)) % 2 ? qRgb(0xe6, 0xe6, 0xe6) : qRgb(0xff, 0x69, 0x61);
            else if (y >= 31)
                pixel = qRgb((x * 7 + y) % 256, (x * 3 + y * 5) % 256, (x + y * 11) % 256);
            picture.setPixel(x, y, pixel);
        }
    // A column has no background of its own: what it does not cover stays see-through.
    QLabel label;
    label.setAttribute(Qt::WA_TranslucentBackground);
    label.setPixmap(QPixmap::fromImage(picture));
    label.setFixedSize(picture.size());
    label.setContentsMargins(0, 0, 0, 0);
    const auto shot = [&] { return label.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    const QImage plain = shot();
    ASSERT_EQ(plain.size(), picture.size());
    ASSERT_LT(qAlpha(plain.pixel(30, 22)), 255); // the transparent band reached the source as it is
    const auto differingFromGreying = [](const QImage& plain, const QImage& greyed, const QColor& background) {
        int differing = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const QRgb before = reinterpret_cast<const QRgb*>(plain.constScanLine(y))[x];
                const QRgb after = reinterpret_cast<const QRgb*>(greyed.constScanLine(y))[x];
                const QRgb expected = qAlpha(before) == 0
                    ? before
                    : qPremultiply(
                          ReadableDimEffect::dimmed(QColor::fromRgba(qUnpremultiply(before)), background).rgba());
                if (after != expected)
                    ++differing;
            }
        return differing;
    };
    QColor background(0x2b2b2b);
    auto* effect = new ReadableDimEffect(&label);
    effect->setBackground(background);
    label.setGraphicsEffect(effect);
    const QImage greyed = shot();
    ASSERT_EQ(greyed.size(), plain.size());
    EXPECT_EQ(differingFromGreying(plain, greyed, background), 0);
    EXPECT_NE(greyed.pixel(1, 15), plain.pixel(1, 15)); // the light text did grey
    EXPECT_NE(greyed.pixel(50, 20), greyed.pixel(50, 19)); // a row differing in one pixel kept it

    // The column is drawn again and again: rows that changed since the last draw (one pixel, a
    // whole band) grey as they are now, and a new background greys every row anew.
    const struct {
        const char* name;
        std::function<void(QImage&)> change;
        QColor background;
    } turns[] = {
        {"one pixel of a repeated row", [](QImage& p) { p.setPixel(3, 5, qRgb(0xe6, 0xe6, 0xe6)); }, background},
        {"a band of text", [](QImage& p) {
             for (int y = 10; y <= 20; ++y)
                 for (int x = 0; x < p.width(); ++x)
                     p.setPixel(x, y, x % 3 ? qRgb(0x9b, 0x9b, 0x9b) : qRgb(0x2b, 0x2b, 0x2b));
         }, background},
        {"nothing, on a light background", [](QImage&) {}, QColor(Qt::white)},
    };
    for (const auto& turn : turns) {
        turn.change(picture);
        label.setPixmap(QPixmap::fromImage(picture));
        background = turn.background;
        effect->setBackground(background);
        effect->setEnabled(false);
        const QImage nowPlain = shot();
        effect->setEnabled(true);
        EXPECT_EQ(differingFromGreying(nowPlain, shot(), background), 0) << turn.name;
    }
}

TEST(ColumnChrome, TheFaintestTextToneStillReadsOnBothSchemes)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xefefef));
    light.setColor(QPalette::WindowText, Qt::black);
    for (const QPalette& palette : {light, test::darkPalette()}) {
        const QColor back = boardColors::background(palette);
        const QColor tone = boardColors::tertiary(palette);
        const double a = tone.alphaF();
        const QColor drawn = QColor::fromRgbF(float(tone.redF() * a + back.redF() * (1 - a)),
                                              float(tone.greenF() * a + back.greenF() * (1 - a)),
                                              float(tone.blueF() * a + back.blueF() * (1 - a)));
        EXPECT_GE(ReadableDimEffect::contrast(drawn, back), ReadableDimEffect::readable) << back.name().toStdString();
        // Still a step below the secondary tone.
        const QColor secondary = boardColors::secondary(palette);
        const double s = secondary.alphaF();
        const QColor secondaryDrawn = QColor::fromRgbF(float(secondary.redF() * s + back.redF() * (1 - s)),
                                                       float(secondary.greenF() * s + back.greenF() * (1 - s)),
                                                       float(secondary.blueF() * s + back.blueF() * (1 - s)));
        EXPECT_LT(ReadableDimEffect::contrast(drawn, back), ReadableDimEffect::contrast(secondaryDrawn, back))
            << back.name().toStdString();
    }
}

// The icons of header buttons are made once per look and reused: a button on another palette still
// gets that palette's icon, enabled and greyed, as if it were the first one made.
TEST(ColumnChrome, AnIconButtonTakesTheLookOfItsPaletteAfterButtonsOfAnother)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xefefef));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa0a0a0));
    const QPalette dark = test::darkPalette();
    const struct {
        const char* name;
        QPalette palette;
        ColumnStyle::Glyph glyph;
    } turns[] = {
        {"light copy", light, ColumnStyle::Glyph::copy},
        {"dark copy", dark, ColumnStyle::Glyph::copy},
        {"light copy again", light, ColumnStyle::Glyph::copy},
        {"dark close", dark, ColumnStyle::Glyph::close},
        {"dark copy again", dark, ColumnStyle::Glyph::copy},
    };
    const auto image = [](const QIcon& icon, QIcon::Mode mode) {
        return icon.pixmap(QSize(14, 14), 2.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    for (const auto& turn : turns) {
        QWidget parent;
        parent.setPalette(turn.palette);
        // No theme icon by this name: the button draws its own glyph.
        QToolButton* button = ColumnStyle::iconButton(&parent, "b", "kelvo-no-such-theme-icon", turn.glyph, "B");
        const QIcon expected = ColumnStyle::withDisabledLook(
            ColumnStyle::glyphIcon(turn.glyph, ColumnStyle::tone(ColumnTone::secondary, turn.palette)), turn.palette,
            QSize(14, 14));
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            EXPECT_EQ(image(button->icon(), mode), image(expected, mode)) << turn.name << " mode " << int(mode);
    }
}
