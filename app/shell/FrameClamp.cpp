/*
 * Moves a saved window frame onto one of the present screens: unusable numbers are refused, one
 * screen is picked by shared area or, failing that, by the distance between centres, and the frame
 * is then resized and shifted into it. It works on its arguments alone and keeps no state.
 */
#include "app/shell/FrameClamp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo {

namespace {

// Far beyond any desktop, well inside int.
constexpr double maximumCoordinate = 1.0e6;

qint64 overlap(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

double distanceSquared(const QPointF& a, const QPointF& b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

} // namespace

std::optional<QRect> FrameClamp::placed(const QRectF& saved, const QList<QRect>& screens, const QSize& minimum)
{
    for (const double value : {saved.x(), saved.y(), saved.width(), saved.height()})
        if (!std::isfinite(value) || std::abs(value) > maximumCoordinate)
            return std::nullopt;
    QRect frame = saved.toRect();
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;

    const QRect* best = nullptr;
    qint64 bestOverlap = 0;
    for (const QRect& screen : screens) {
        // Strictly greater, so the first of equal screens stays.
        if (const qint64 shared = overlap(frame, screen); shared > bestOverlap) {
            best = &screen;
            bestOverlap = shared;
        }
    }
    if (!best) {
        double bestDistance = std::numeric_limits<double>::infinity();
        for (const QRect& screen : screens) {
            if (const double distance = distanceSquared(QRectF(screen).center(), QRectF(frame).center());
                distance < bestDistance) {
                best = &screen;
                bestDistance = distance;
            }
        }
    }
    if (!best)
        return frame;

    const QRect& screen = *best;
    // The screen's width is applied last, so it wins over `minimum`: a frame of 300 with a minimum
    // of 440 on a screen 400 wide becomes 400. A result wider than the screen would turn the
    // bounds of the clamp below around.
    const int width = std::min(std::max(frame.width(), minimum.width()), screen.width());
    const int height = std::min(std::max(frame.height(), minimum.height()), screen.height());
    const int x = std::clamp(frame.x(), screen.left(), screen.left() + screen.width() - width);
    const int y = std::clamp(frame.y(), screen.top(), screen.top() + screen.height() - height);
    return QRect(x, y, width, height);
}

} // namespace kelvo
