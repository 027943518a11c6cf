#include "app/board/ColumnStyle.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPalette>
#include <QToolButton>

namespace kelvo::ColumnStyle {

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor tone(ColumnTone tone, const QPalette& palette)
{
    const bool dark = isDark(palette);
    const QColor text = palette.color(QPalette::WindowText);
    switch (tone) {
    case ColumnTone::primary: return text;
    case ColumnTone::secondary: return withAlpha(text, 0.62);
    case ColumnTone::tertiary: return withAlpha(text, 0.42);
    case ColumnTone::accent: return palette.color(QPalette::Highlight);
    case ColumnTone::orange: return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xd9, 0x6a, 0x00);
    case ColumnTone::green: return dark ? QColor(0x32, 0xd7, 0x4b) : QColor(0x1f, 0x88, 0x3d);
    case ColumnTone::blue: return dark ? QColor(0x40, 0x9c, 0xff) : QColor(0x09, 0x69, 0xda);
    case ColumnTone::red: return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xcf, 0x22, 0x2e);
    case ColumnTone::purple: return dark ? QColor(0xbf, 0x5a, 0xf2) : QColor(0x82, 0x50, 0xdf);
    case ColumnTone::gray: return dark ? QColor(0x98, 0x98, 0x9d) : QColor(0x6e, 0x77, 0x81);
    }
    return text;
}

QColor separator(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.22 : 0.16);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

namespace {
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
    p.end();
    return QIcon(pixmap);
}

QToolButton* iconButton(QWidget* parent, const QString& objectName, const QString& themeIcon, Glyph glyph,
                        const QString& accessibleName)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    QIcon icon = QIcon::fromTheme(themeIcon);
    if (icon.isNull())
        icon = glyphIcon(glyph, tone(ColumnTone::secondary, parent ? parent->palette() : QPalette()));
    button->setIcon(icon);
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(accessibleName);
    return button;
}

} // namespace kelvo::ColumnStyle
