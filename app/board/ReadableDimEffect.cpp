#include "app/board/ReadableDimEffect.h"

#include <QHash>
#include <QImage>
#include <QPainter>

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
    lastSource_ = QImage();
    lastGreyed_ = QImage();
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

QColor ReadableDimEffect::dimmed(const QColor& color, const QColor& background)
{
    double c[3], b[3];
    linearOf(color, c);
    linearOf(background, b);
    const double lc = luminance(c), lb = luminance(b);
    if (std::abs(lc - lb) < 1e-6)
        return color;
    const double ratio = (std::max(lc, lb) + 0.05) / (std::min(lc, lb) + 0.05);
    double target = 1 + (ratio - 1) * kept;
    if (ratio >= readable)
        target = std::max(target, readable);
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
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull())
        return;
    // The pixels are read as the source was drawn, premultiplied, and written to an image of their
    // own: a conversion to plain ARGB and the one back when the result is drawn would each be a pass
    // over the whole column, and the source stays shared (Qt keeps it), so writing into it would
    // copy it first.
    QImage image = source.toImage();
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    QImage greyed(width, height, QImage::Format_ARGB32_Premultiplied);
    greyed.setDevicePixelRatio(image.devicePixelRatio());
    // A column has few colours (text, a handful of tones, their anti-aliased edges): each is
    // worked out once. Most pixels repeat the one before them (the background, a card's fill), so
    // a run costs a comparison per four pixels, and a row that repeats the row above it (the gaps
    // between lines, a card's fill) is copied from that row's result; other colours go through a
    // small table before the hash, since this runs over every pixel of a greyed column each time it
    // is drawn.
    QHash<QRgb, QRgb> done;
    constexpr size_t tableSize = 256;
    std::array<QRgb, tableSize> seenIn{};
    std::array<QRgb, tableSize> seenOut{};
    std::array<bool, tableSize> seen{};
    const auto dimOf = [this](QRgb premultiplied) {
        // A partly transparent pixel (a rounded corner's edge) greys as the colour it stands for,
        // keeping its coverage.
        const QRgb plain = qAlpha(premultiplied) == 255 ? premultiplied : qUnpremultiply(premultiplied);
        const QRgb dimmedPixel = dimmed(QColor::fromRgba(plain), background_).rgba();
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
    const size_t rowBytes = size_t(width) * sizeof(QRgb);
    const bool hasLast = lastSource_.size() == image.size() && lastSource_.format() == image.format()
        && lastGreyed_.size() == image.size();
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(greyed.scanLine(y));
        if (y > 0 && std::memcmp(in, image.constScanLine(y - 1), rowBytes) == 0) {
            std::memcpy(out, greyed.constScanLine(y - 1), rowBytes);
            continue;
        }
        if (hasLast && std::memcmp(in, lastSource_.constScanLine(y), rowBytes) == 0) {
            std::memcpy(out, lastGreyed_.constScanLine(y), rowBytes);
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
    // Both are shared, not copied: the source's pixmap is gone after this call, and each draw
    // greys into a new image.
    lastSource_ = image;
    lastGreyed_ = greyed;
    const QTransform restore = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, greyed);
    painter->setWorldTransform(restore);
}

} // namespace kelvo
