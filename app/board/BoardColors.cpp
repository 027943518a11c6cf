#include "app/board/BoardColors.h"

#include "app/board/ReadableDimEffect.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace kelvo::boardColors {

namespace {

QColor pick(const QPalette& palette, QRgb light, QRgb dark)
{
    return QColor(isDark(palette) ? dark : light);
}

} // namespace

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor readableOn(const QColor& color, const QColor& background, double ratio)
{
    if (ratio <= 0)
        ratio = ReadableDimEffect::readable;
    const QColor toward = background.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
    const auto mixed = [&](double t) {
        return QColor::fromRgbF(float(color.redF() * (1 - t) + toward.redF() * t),
                                float(color.greenF() * (1 - t) + toward.greenF() * t),
                                float(color.blueF() * (1 - t) + toward.blueF() * t));
    };
    QColor shown = mixed(0);
    for (int step = 1; step <= 50 && ReadableDimEffect::contrast(shown, background) < ratio; ++step)
        shown = mixed(step / 50.0);
    return shown;
}

namespace {

QColor over(const QColor& color, const QColor& ground)
{
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + ground.redF() * (1 - a)),
                            float(color.greenF() * a + ground.greenF() * (1 - a)),
                            float(color.blueF() * a + ground.blueF() * (1 - a)));
}

// What small text is held to: 4.5:1 as drawn, where the cores of stems a pixel wide fall short of
// the colour, with room for a palette a shade off the one measured.
constexpr double textRatio = ReadableDimEffect::drawnText;

} // namespace

QColor leastGround(const QPalette& palette)
{
    // The grounds board texts stand on besides the window: a header (the text colour at 0.1), a
    // selected header (the accent at 0.18) and a selected card (the accent at 0.15). All lie on
    // the same side of the window, so the one furthest from it is the hardest for text.
    const QColor window = palette.color(QPalette::Window);
    QColor least = window;
    double furthest = 1;
    for (const auto& [role, alpha] : {std::pair{QPalette::WindowText, 0.1}, std::pair{QPalette::Highlight, 0.18}}) {
        QColor layer = palette.color(role);
        layer.setAlphaF(float(alpha));
        const QColor ground = over(layer, window);
        if (const double ratio = ReadableDimEffect::contrast(ground, window); ratio > furthest) {
            furthest = ratio;
            least = ground;
        }
    }
    return least;
}

namespace {

QColor readableAt(const QColor& color, const QPalette& palette, double ratio)
{
    return readableOn(over(color, palette.color(QPalette::Window)), leastGround(palette), ratio);
}

} // namespace

QColor readableText(const QColor& color, const QPalette& palette)
{
    return readableAt(color, palette, textRatio);
}

QColor readableOnTint(const QColor& color, const QColor& fill, const QPalette& palette)
{
    return readableTextOn(color, over(fill, leastGround(palette)));
}

QColor readableTextOn(const QColor& color, const QColor& ground)
{
    return readableOn(over(color, ground), ground, textRatio);
}

namespace {

// Keeps the text colour of the widget it watches readable on the widget's window colour.
class ReadableRole : public QObject {
public:
    ReadableRole(QWidget* widget, QPalette::ColorRole role)
        : QObject(widget), widget_(widget), role_(role)
    {
        widget->installEventFilter(this);
        apply();
    }

    void setRole(QPalette::ColorRole role)
    {
        role_ = role;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::PaletteChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        // The role and the window colour are the ones the widget inherits; only the text colours
        // are set on it, so a new palette from above still reaches the two it is chosen from.
        QPalette palette = widget_->palette();
        bool changed = false;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor text = readableTextOn(palette.color(group, role_), ground(group));
            for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                if (palette.color(group, role) != text) {
                    palette.setColor(group, role, text);
                    changed = true;
                }
        }
        if (changed)
            widget_->setPalette(palette);
    }

    // What the words stand on: the window colour of the nearest widget that fills its background
    // (the window itself, or a shaded panel), a translucent one laid over what fills beneath it. A
    // widget that does not fill only passes its parent's colour on, so it is no layer of its own.
    QColor ground(QPalette::ColorGroup group) const
    {
        QList<QColor> layers;
        for (const QWidget* at = widget_; at; at = at->parentWidget()) {
            if (!at->autoFillBackground() && !at->isWindow())
                continue;
            layers.append(at->palette().color(group, QPalette::Window));
            if (layers.last().alpha() == 255 || at->isWindow())
                break;
        }
        if (layers.isEmpty())
            layers.append(widget_->palette().color(group, QPalette::Window));
        QColor ground = layers.takeLast();
        ground.setAlpha(255);
        while (!layers.isEmpty())
            ground = over(layers.takeLast(), ground);
        return ground;
    }

    QWidget* widget_;
    QPalette::ColorRole role_;
};

} // namespace

void showReadable(QWidget* widget, QPalette::ColorRole role)
{
    for (QObject* child : widget->children())
        if (auto* kept = dynamic_cast<ReadableRole*>(child)) {
            kept->setRole(role);
            return;
        }
    new ReadableRole(widget, role);
}

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette& palette)
{
    // A step above the faintest words (tertiary, held at the least that reads), so that the two
    // styles stay apart where both had to be strengthened.
    return readableAt(withAlpha(primary(palette), 0.6), palette, textRatio + 0.8);
}

QColor tertiary(const QPalette& palette)
{
    // The faintest words of the board (times, "local only", placeholders). A plain 0.4 of the text
    // colour reads at about 3:1 on either scheme; the tone is made just strong enough to read at
    // 4.5:1 on the board's background, which keeps it fainter than the secondary tone.
    const QColor text = primary(palette);
    const QColor back = background(palette);
    const auto over = [&](double alpha) {
        return QColor::fromRgbF(float(text.redF() * alpha + back.redF() * (1 - alpha)),
                                float(text.greenF() * alpha + back.greenF() * (1 - alpha)),
                                float(text.blueF() * alpha + back.blueF() * (1 - alpha)));
    };
    double alpha = 0.4;
    while (alpha < 1 && ReadableDimEffect::contrast(over(alpha), back) < ReadableDimEffect::readable)
        alpha += 0.02;
    return readableText(withAlpha(text, std::min(alpha, 1.0)), palette);
}

QColor quaternary(const QPalette& palette)
{
    return withAlpha(primary(palette), 0.2);
}

QColor tint(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QColor background(const QPalette& palette)
{
    return palette.color(QPalette::Window);
}

QColor separator(const QPalette& palette)
{
    return withAlpha(primary(palette), 0.15);
}

QColor red(const QPalette& palette)
{
    return readableText(pick(palette, 0xffd7372c, 0xffff6961), palette);
}

QColor green(const QPalette& palette)
{
    return readableText(pick(palette, 0xff2a9d3f, 0xff4cd964), palette);
}

QColor orange(const QPalette& palette)
{
    return readableText(pick(palette, 0xffe07b00, 0xffffa033), palette);
}

QColor blue(const QPalette& palette)
{
    return readableText(pick(palette, 0xff0a64d8, 0xff4ea1ff), palette);
}

QColor purple(const QPalette& palette)
{
    return readableText(pick(palette, 0xff8e44ad, 0xffc47fe0), palette);
}

QColor gray(const QPalette& palette)
{
    return readableText(pick(palette, 0xff8a8a8e, 0xff98989d), palette);
}

} // namespace kelvo::boardColors
