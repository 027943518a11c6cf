/*
 * Draws a tag as a rounded, tinted label whose hue is computed from the tag's text. The hash picks
 * an entry, the palette decides between its light and dark shade, and the active state decides how
 * strong the fill is and whether the text takes the hue or the secondary colour.
 */
#include "app/board/TagPill.h"

#include "app/board/BoardColors.h"
#include "app/board/ColumnStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace kelvo {

namespace {

constexpr int horizontalInset = 5;
constexpr int verticalInset = 1;
constexpr qreal cornerRadius = 3;

} // namespace

TagPill::TagPill(const QString& tag, bool isActive, QWidget* parent) : QWidget(parent), tag_(tag), isActive_(isActive)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tag);
}

TagPill::Color TagPill::color(const QString& tag)
{
    // Unsigned arithmetic wraps on overflow, so long tags still give a fixed result. For "a": 5381
    // * 33 + 97 = 177670, remainder 0, blue; an empty tag leaves 5381, remainder 1, green.
    quint64 h = 5381;
    for (const char32_t scalar : tag.toUcs4())
        h = h * 33 + scalar;
    return Color(h % 10);
}

QColor TagPill::rgb(Color color, const QPalette& palette)
{
    struct Pair {
        QRgb light;
        QRgb dark;
    };
    // Indexed by the enum's value: the rows must keep the order of Color, and their number must
    // match the modulus in color().
    static constexpr Pair colors[] = {
        {0x007aff, 0x0a84ff}, // blue
        {0x34c759, 0x30d158}, // green
        {0xff9500, 0xff9f0a}, // orange
        {0xaf52de, 0xbf5af2}, // purple
        {0xff2d55, 0xff375f}, // pink
        {0x30b0c7, 0x40c8e0}, // teal
        {0x5856d6, 0x5e5ce6}, // indigo
        {0x00c7be, 0x63e6e2}, // mint
        {0xa2845e, 0xac8e68}, // brown
        {0x32ade6, 0x64d2ff}, // cyan
    };
    const Pair& pair = colors[int(color)];
    return QColor(boardColors::isDark(palette) ? pair.dark : pair.light);
}

QColor TagPill::textColor() const
{
    return isActive_ ? rgb(color(tag_), palette()) : boardColors::secondary(palette());
}

QColor TagPill::fillColor() const
{
    return boardColors::withAlpha(rgb(color(tag_), palette()), isActive_ ? 0.25 : 0.1);
}

QFont TagPill::pillFont() const
{
    return ColumnStyle::caption2(font());
}

QSize TagPill::sizeHint() const
{
    // Measured in the font that paintEvent() draws with; a text 30 wide and 12 high gives a pill
    // of 40 by 14.
    const QFontMetrics metrics(pillFont());
    return {metrics.horizontalAdvance(tag_) + 2 * horizontalInset, metrics.height() + 2 * verticalInset};
}

void TagPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    p.fillPath(shape, fillColor());
    // If the pill is given less room than its hint, the text is cut at the rounded edge.
    p.setClipPath(shape);
    p.setFont(pillFont());
    p.setPen(textColor());
    p.drawText(rect().adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset),
               Qt::AlignCenter | Qt::TextSingleLine, tag_);
}

} // namespace kelvo
