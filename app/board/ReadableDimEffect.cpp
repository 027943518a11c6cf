#include "app/board/ReadableDimEffect.h"

#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kelvo {

namespace {

// sRGB channel (0-255) to linear light, and back.
const std::array<double, 256>& toLinear()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[size_t(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

int toSrgb(double linear)
{
    linear = std::clamp(linear, 0.0, 1.0);
    const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return std::clamp(int(std::lround(c * 255)), 0, 255);
}

double luminance(const double (&rgb)[3])
{
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

void linearOf(const QColor& color, double (&rgb)[3])
{
    const auto& lin = toLinear();
    rgb[0] = lin[size_t(color.red())];
    rgb[1] = lin[size_t(color.green())];
    rgb[2] = lin[size_t(color.blue())];
}

} // namespace

ReadableDimEffect::ReadableDimEffect(QObject* parent)
    : QGraphicsEffect(parent)
{
}

void ReadableDimEffect::setBackground(const QColor& background)
{
    if (background_ == background)
        return;
    background_ = background;
    floor_ = background_.isValid() && leastGround_.isValid() ? drawnText * contrast(background_, leastGround_) : 0;
    // The kept greying was of the old background.
    source_ = QImage();
    greyed_ = QImage();
    drawn_ = false;
    update();
}

double ReadableDimEffect::contrast(const QColor& a, const QColor& b)
{
    double la[3], lb[3];
    linearOf(a, la);
    linearOf(b, lb);
    const double x = luminance(la), y = luminance(lb);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

void ReadableDimEffect::setLeastGround(const QColor& ground)
{
    if (leastGround_ == ground)
        return;
    leastGround_ = ground;
    // Contrast ratios on one side of the background multiply: a word at F on the background reads
    // at F divided by the ground's own ratio on it.
    floor_ = background_.isValid() && ground.isValid() ? drawnText * contrast(background_, ground) : 0;
    source_ = QImage();
    greyed_ = QImage();
    drawn_ = false;
    update();
}

QColor ReadableDimEffect::dimmed(const QColor& color, const QColor& background, double floor)
{
    double c[3], b[3];
    linearOf(color, c);
    linearOf(background, b);
    const double lc = luminance(c), lb = luminance(b);
    if (std::abs(lc - lb) < 1e-6)
        return color;
    const double ratio = (std::max(lc, lb) + 0.05) / (std::min(lc, lb) + 0.05);
    double target = 1 + (ratio - 1) * kept;
    // A word is not greyed below what it needs to read as drawn at one device pixel per pixel.
    if (ratio >= readable)
        target = std::max(target, std::min(ratio, std::max(drawnText, floor)));
    // The luminance that has the target contrast on the colour's own side of the background; the
    // colour moves towards the background in linear light, where luminance mixes linearly.
    const double wanted = lc > lb ? target * (lb + 0.05) - 0.05 : (lb + 0.05) / target - 0.05;
    const double share = std::clamp((wanted - lb) / (lc - lb), 0.0, 1.0);
    QColor result = QColor::fromRgb(toSrgb(b[0] + share * (c[0] - b[0])), toSrgb(b[1] + share * (c[1] - b[1])),
                                    toSrgb(b[2] + share * (c[2] - b[2])));
    result.setAlpha(color.alpha());
    return result;
}

void ReadableDimEffect::draw(QPainter* painter)
{
    // The widget greyed: the one that owns this effect.
    QWidget* widget = qobject_cast<QWidget*>(parent());
    if (widget && widget->graphicsEffect() != this)
        widget = nullptr;
    const QTransform world = painter->worldTransform();
    const QPoint at(int(world.dx()), int(world.dy()));
    // Only a widget drawn at whole pixels and at one device pixel per pixel is drawn in parts;
    // anything else (a scaled grab) goes through the source pixmap, whole.
    if (!widget || world.type() > QTransform::TxTranslate || QPointF(at) != QPointF(world.dx(), world.dy())
        || painter->device()->devicePixelRatio() != 1.0) {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        if (source.isNull())
            return;
        QImage image = source.toImage();
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
        QImage greyed(image.size(), QImage::Format_ARGB32_Premultiplied);
        greyed.setDevicePixelRatio(image.devicePixelRatio());
        grey(image, image.rect(), nullptr, greyed, QPoint());
        const QTransform restore = painter->worldTransform();
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, greyed);
        painter->setWorldTransform(restore);
        return;
    }
    // Qt draws a greyed widget whole, through its source pixmap, whenever any part of it is
    // painted: a changed card or a hovered row would render every card of the column again. Only
    // the part being painted (the painter's system clip) is rendered and greyed here, into images
    // kept between draws; the rest of them is never shown until it is painted again itself.
    const QRect whole = widget->rect();
    QRegion painted = painter->paintEngine() ? painter->paintEngine()->systemClip().translated(-at) & whole : QRegion();
    if (painted.isEmpty())
        painted = whole;
    // A region of many pieces is drawn by its bounds: each piece renders the widget's tree once.
    if (painted.rectCount() > 4)
        painted = painted.boundingRect();
    if (source_.size() != widget->size()) {
        // Both start see-through: a pixel of one is always the greying of the same pixel of the other.
        source_ = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
        source_.fill(Qt::transparent);
        greyed_ = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
        greyed_.fill(Qt::transparent);
        drawn_ = false;
    }
    const QTransform restore = painter->worldTransform();
    for (const QRect& area : painted) {
        if (!drawn_) {
            widget->render(&source_, area.topLeft(), QRegion(area), QWidget::DrawChildren);
            grey(source_, area, nullptr, greyed_, area.topLeft());
        } else {
            // Rendered apart and compared with what the area showed: rows drawn as they were keep
            // their greying.
            QImage fresh(area.size(), QImage::Format_ARGB32_Premultiplied);
            fresh.fill(Qt::transparent);
            widget->render(&fresh, QPoint(), QRegion(area), QWidget::DrawChildren);
            grey(fresh, fresh.rect(), &source_, greyed_, area.topLeft());
        }
        painter->setWorldTransform(QTransform());
        painter->drawImage(area.topLeft() + at, greyed_, area);
    }
    drawn_ = true;
    painter->setWorldTransform(restore);
}

void ReadableDimEffect::grey(const QImage& image, const QRect& from, QImage* kept, QImage& greyed, const QPoint& to) const
{
    // A column has few colours (text, a handful of tones, their anti-aliased edges): each is
    // worked out once. Most pixels repeat the one before them (the background, a card's fill), so
    // a run costs a comparison per four pixels, and a row that repeats the row above it (the gaps
    // between lines, a card's fill) is copied from that row's result; other colours go through a
    // small table before the hash, since this runs over every pixel drawn of a greyed column.
    QHash<QRgb, QRgb> done;
    constexpr size_t tableSize = 256;
    std::array<QRgb, tableSize> seenIn{};
    std::array<QRgb, tableSize> seenOut{};
    std::array<bool, tableSize> seen{};
    const auto dimOf = [this](QRgb premultiplied) {
        // A partly transparent pixel (a rounded corner's edge) greys as the colour it stands for,
        // keeping its coverage.
        const QRgb plain = qAlpha(premultiplied) == 255 ? premultiplied : qUnpremultiply(premultiplied);
        const QRgb dimmedPixel = dimmed(QColor::fromRgba(plain), background_, floor_).rgba();
        return qAlpha(dimmedPixel) == 255 ? dimmedPixel : qPremultiply(dimmedPixel);
    };
    const auto dim = [&](QRgb pixel) {
        // Fully transparent pixels (around the rounded corners) stay as they are.
        if (qAlpha(pixel) == 0)
            return pixel;
        const size_t slot = (pixel ^ (pixel >> 8) ^ (pixel >> 16)) & (tableSize - 1);
        if (seen[slot] && seenIn[slot] == pixel)
            return seenOut[slot];
        auto it = done.constFind(pixel);
        if (it == done.constEnd())
            it = done.insert(pixel, dimOf(pixel));
        seen[slot] = true;
        seenIn[slot] = pixel;
        seenOut[slot] = *it;
        return *it;
    };
    const int width = from.width();
    const size_t rowBytes = size_t(width) * sizeof(QRgb);
    for (int y = from.top(); y <= from.bottom(); ++y) {
        const int at = to.y() + y - from.top();
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + from.left();
        auto* out = reinterpret_cast<QRgb*>(greyed.scanLine(at)) + to.x();
        if (kept) {
            // `greyed` already holds the greying of the row as `kept` has it.
            auto* was = reinterpret_cast<QRgb*>(kept->scanLine(at)) + to.x();
            if (std::memcmp(in, was, rowBytes) == 0)
                continue;
            std::memcpy(was, in, rowBytes);
        }
        if (y > from.top()
            && std::memcmp(in, reinterpret_cast<const QRgb*>(image.constScanLine(y - 1)) + from.left(), rowBytes) == 0) {
            std::memcpy(out, reinterpret_cast<const QRgb*>(greyed.constScanLine(at - 1)) + to.x(), rowBytes);
            continue;
        }
        QRgb lastIn = in[0];
        QRgb lastOut = dim(lastIn);
#ifdef __SSE2__
        __m128i runIn = _mm_set1_epi32(int(lastIn));
        __m128i runOut = _mm_set1_epi32(int(lastOut));
#endif
        for (int x = 0; x < width;) {
            const QRgb pixel = in[x];
            if (pixel != lastIn) {
                lastIn = pixel;
                lastOut = dim(pixel);
#ifdef __SSE2__
                runIn = _mm_set1_epi32(int(lastIn));
                runOut = _mm_set1_epi32(int(lastOut));
#endif
            }
            out[x++] = lastOut;
#ifdef __SSE2__
            // The rest of a run, four pixels at a time.
            while (x + 4 <= width
                   && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), runIn))
                          == 0xffff) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), runOut);
                x += 4;
            }
#endif
        }
    }
}

} // namespace kelvo
