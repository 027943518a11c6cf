/*
 * Paints the application's icon and its bare branch mark from fractions of the requested size, so
 * no image files are needed. render() lays a gradient tile and has paintBranch draw the mark on it
 * in white, icon() collects renderings at several sizes, and branch() draws the mark alone in a
 * given colour.
 */
#include "app/shell/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kelvo::AppIcon {

namespace {

// The branch in a unit square: a trunk with a commit at each end, and a bookmark's line leaving it
// for a commit of its own.
void paintBranch(QPainter& painter, const QRectF& box, const QColor& color)
{
    // Maps unit coordinates into the box. For render(100) the box runs from 20 to 80, so (0.32,
    // 0.80) lands at (39.2, 68).
    const auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
    // Stroke and dots scale with the width alone, so the box should be square; 60 wide gives a
    // stroke of 5.1 and dots of radius 6.3.
    const qreal unit = box.width();
    QPen pen(color, unit * 0.085, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(at(0.32, 0.80), at(0.32, 0.20));
    QPainterPath fork(at(0.32, 0.66));
    fork.cubicTo(at(0.32, 0.46), at(0.70, 0.52), at(0.70, 0.28));
    painter.drawPath(fork);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The fork ends at 0.28, inside the dot centred at 0.24, which hides the line's end.
    for (const QPointF& commit : {at(0.32, 0.80), at(0.32, 0.20), at(0.70, 0.24)})
        painter.drawEllipse(commit, unit * 0.105, unit * 0.105);
}

} // namespace

QImage render(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0.0, QColor(0x2d, 0xc2, 0xb0));
    gradient.setColorAt(1.0, QColor(0x0b, 0x5f, 0x6e));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(tile, size * 0.2, size * 0.2);
    paintBranch(painter, tile.adjusted(size * 0.14, size * 0.14, -size * 0.14, -size * 0.14), Qt::white);
    return image;
}

QIcon icon()
{
    QIcon result;
    // Each size is painted afresh instead of scaled from one bitmap, which keeps edges crisp at 16
    // pixels.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        result.addPixmap(QPixmap::fromImage(render(size)));
    return result;
}

QImage branch(int size, const QColor& color)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The margin is 6 percent a side, so at size 100 the mark gets a box 88 wide, larger than the
    // 60 it has on the tile.
    paintBranch(painter, QRectF(0, 0, size, size).adjusted(size * 0.06, size * 0.06, -size * 0.06, -size * 0.06), color);
    return image;
}

} // namespace kelvo::AppIcon
