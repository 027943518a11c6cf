/*
 * Resolves the board's named tones and text styles against a palette and builds the icons and flat
 * buttons of the column headers. iconButton asks buttonIcon for its picture; that looks in one
 * process-wide cache and, on a miss, takes the theme's icon or paints a glyph, then passes it
 * through withDisabledLook to add the greyed copy. The cache has no lock and holds pixmaps, so
 * buttons belong to the GUI thread. A button's icon is fixed when it is made: a later palette
 * change does not repaint it.
 */
#include "app/board/ColumnStyle.h"

#include "app/board/BoardColors.h"

#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPalette>
#include <QToolButton>

namespace kelvo::ColumnStyle {

bool isDark(const QPalette& palette)
{
    return boardColors::isDark(palette);
}

// The accent differs from the other tones: the palette's tint is first passed through
// readableText, because tones are used for text and a raw tint may not be.
QColor tone(ColumnTone tone, const QPalette& palette)
{
    switch (tone) {
    case ColumnTone::primary: return boardColors::primary(palette);
    case ColumnTone::secondary: return boardColors::secondary(palette);
    case ColumnTone::tertiary: return boardColors::tertiary(palette);
    case ColumnTone::accent: return boardColors::readableText(boardColors::tint(palette), palette);
    case ColumnTone::orange: return boardColors::orange(palette);
    case ColumnTone::green: return boardColors::green(palette);
    case ColumnTone::blue: return boardColors::blue(palette);
    case ColumnTone::red: return boardColors::red(palette);
    case ColumnTone::purple: return boardColors::purple(palette);
    case ColumnTone::gray: return boardColors::gray(palette);
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // still warn when a new tone is missing from the switch.
    return boardColors::primary(palette);
}

QColor separator(const QPalette& palette)
{
    return boardColors::separator(palette);
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 given 0.5 ends
// at 0.25.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

void paintFocusFrame(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Highlight), focusFrameWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half its width would fall outside the rectangle. With a
    // width of 2 the path moves in by 1 on each side and the stroke fills exactly the outer 2
    // units of `rect`.
    const double half = focusFrameWidth / 2;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    painter.restore();
}

namespace {
// A font is sized either in points or in pixels, and pointSizeF() is -1 for the pixel kind, so
// each is scaled in its own unit. Pixel sizes are cut to whole numbers and held at 8 or more: 13
// at 0.88 gives 11, while 9 at 0.8 gives 7 and is raised to 8.
QFont scaled(const QFont& base, double factor)
{
    QFont f = base;
    if (base.pointSizeF() > 0)
        f.setPointSizeF(base.pointSizeF() * factor);
    else
        f.setPixelSize(qMax(8, int(base.pixelSize() * factor)));
    return f;
}
} // namespace

QFont headline(const QFont& base)
{
    QFont f = base;
    f.setBold(true);
    return f;
}

QFont caption(const QFont& base)
{
    return scaled(base, 0.88);
}

QFont caption2(const QFont& base)
{
    return scaled(base, 0.8);
}

// Paints on 32 by 32 pixels with a ratio of 2, so the coordinates below run over a 16 by 16
// square. The ratio has to be set before the painter opens, or the drawing would fill just the top
// left quarter.
QIcon glyphIcon(Glyph glyph, const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::copy:
        p.drawRoundedRect(QRectF(3.5, 2.5, 7, 8), 1.5, 1.5);
        p.drawRoundedRect(QRectF(6.5, 5.5, 7, 8), 1.5, 1.5);
        break;
    case Glyph::link:
        p.drawRoundedRect(QRectF(2, 6, 7, 4), 2, 2);
        p.drawRoundedRect(QRectF(7, 6, 7, 4), 2, 2);
        break;
    case Glyph::close:
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
        break;
    case Glyph::files:
        p.drawRoundedRect(QRectF(2.5, 3, 11, 10), 1.5, 1.5);
        for (double y : {6.0, 8.5, 11.0})
            p.drawLine(QPointF(5, y - 0.5), QPointF(11, y - 0.5));
        break;
    case Glyph::workspaces:
        p.drawRoundedRect(QRectF(3, 3, 10, 3.5), 1, 1);
        p.drawRoundedRect(QRectF(3, 7, 10, 3.5), 1, 1);
        p.drawRoundedRect(QRectF(3, 11, 10, 3), 1, 1);
        break;
    case Glyph::push:
        p.drawLine(QPointF(8, 13), QPointF(8, 3.5));
        p.drawLine(QPointF(4.5, 7), QPointF(8, 3.5));
        p.drawLine(QPointF(11.5, 7), QPointF(8, 3.5));
        break;
    case Glyph::sync:
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc runs
        // from 30 to 310 degrees, and the two lines put an arrowhead in the gap of 80 that is
        // left.
        p.drawArc(QRectF(3.5, 3.5, 9, 9), 30 * 16, 280 * 16);
        p.drawLine(QPointF(12.4, 3.2), QPointF(12.2, 6.6));
        p.drawLine(QPointF(12.2, 6.6), QPointF(8.9, 6.2));
        break;
    case Glyph::add:
    case Glyph::remove:
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
        if (glyph == Glyph::add)
            p.drawLine(QPointF(8, 5.5), QPointF(8, 10.5));
        break;
    }
    // The painter must let go of the pixmap before the icon takes its copy.
    p.end();
    return QIcon(pixmap);
}

QIcon withDisabledLook(const QIcon& icon, const QPalette& palette, const QSize& size)
{
    // The style's own disabled look lightens the image towards white: on a dark palette a greyed
    // icon then shines as brightly as an enabled one. Its shape is drawn in the palette's disabled
    // text colour instead.
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    QIcon result;
    // One copy for ordinary screens and one with twice the pixels: at a size of 14 the icon is
    // asked for 14 and then 28.
    for (const int scale : {1, 2}) {
        const QSize pixels = size * scale;
        QPixmap normal = icon.pixmap(pixels, QIcon::Normal, QIcon::Off);
        if (normal.isNull())
            continue;
        normal.setDevicePixelRatio(scale);
        result.addPixmap(normal, QIcon::Normal, QIcon::Off);
        // Grey, with the light parts of a coloured icon (an arrow on a disc) still lighter than the
        // rest, and none brighter than the disabled colour.
        QImage shape = normal.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < shape.height(); ++y) {
            // In ARGB32 a pixel is one QRgb whose colour is not premultiplied, so the colour can
            // be replaced below while the alpha, which carries the shape and its smooth edges, is
            // kept.
            auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
            for (int x = 0; x < shape.width(); ++x) {
                // Runs from 0.55 for black to 1 for white. Where the disabled colour has a channel
                // of 200, a black pixel gets 110.
                const double level = 0.55 + 0.45 * qGray(line[x]) / 255.0;
                line[x] = qRgba(int(disabled.red() * level), int(disabled.green() * level), int(disabled.blue() * level),
                                qAlpha(line[x]));
            }
        }
        QPixmap greyed = QPixmap::fromImage(shape);
        greyed.setDevicePixelRatio(scale);
        result.addPixmap(greyed, QIcon::Disabled, QIcon::Off);
    }
    // An icon that yielded no pixmap at either scale is handed back as it came.
    return result.isNull() ? icon : result;
}

namespace {

// The icons of the buttons made so far, by what they are drawn from: every column's header has the
// same few buttons, and each icon is painted and then greyed pixel by pixel. Emptied before the
// application goes, since pixmaps cannot outlive it.
QHash<QString, QIcon>& madeIcons()
{
    static QHash<QString, QIcon> icons;
    // The initialiser runs once, on the first call, so the clean-up is registered a single time
    // however often the cache is used.
    static const bool clearedAtExit = [] {
        qAddPostRoutine([] { madeIcons().clear(); });
        return true;
    }();
    (void)clearedAtExit;
    return icons;
}

QIcon buttonIcon(const QString& themeIcon, Glyph glyph, const QPalette& palette)
{
    const QColor drawn = tone(ColumnTone::secondary, palette);
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    // The key holds what the picture depends on, so a changed palette or icon theme misses the
    // cache and draws anew instead of returning a stale icon. Anything new that affects the
    // drawing must be added here.
    const QString key = QStringList{themeIcon, QString::number(int(glyph)), drawn.name(QColor::HexArgb),
                                    disabled.name(QColor::HexArgb), QIcon::themeName(), QIcon::fallbackThemeName()}
                            .join(u'\n');
    QHash<QString, QIcon>& icons = madeIcons();
    if (const auto made = icons.constFind(key); made != icons.cend())
        return *made;
    QIcon icon = QIcon::fromTheme(themeIcon);
    if (icon.isNull())
        icon = glyphIcon(glyph, drawn);
    return icons.insert(key, withDisabledLook(icon, palette, QSize(14, 14))).value();
}

} // namespace

QToolButton* iconButton(QWidget* parent, const QString& objectName, const QString& themeIcon, Glyph glyph,
                        const QString& accessibleName)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    // Reached with Tab, but a mouse click does not take the keyboard from whatever holds it.
    button->setFocusPolicy(Qt::TabFocus);
    button->setIcon(buttonIcon(themeIcon, glyph, parent ? parent->palette() : QPalette()));
    // Matches the size buttonIcon prepares its pixmaps for; change both together.
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(accessibleName);
    return button;
}

} // namespace kelvo::ColumnStyle
