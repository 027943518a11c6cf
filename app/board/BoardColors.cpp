#include "app/board/BoardColors.h"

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
    return withAlpha(primary(palette), 0.6);
}

QColor tertiary(const QPalette& palette)
{
    return withAlpha(primary(palette), 0.4);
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
    return pick(palette, 0xffd7372c, 0xffff6961);
}

QColor green(const QPalette& palette)
{
    return pick(palette, 0xff2a9d3f, 0xff4cd964);
}

QColor orange(const QPalette& palette)
{
    return pick(palette, 0xffe07b00, 0xffffa033);
}

QColor blue(const QPalette& palette)
{
    return pick(palette, 0xff0a64d8, 0xff4ea1ff);
}

QColor purple(const QPalette& palette)
{
    return pick(palette, 0xff8e44ad, 0xffc47fe0);
}

QColor gray(const QPalette& palette)
{
    return pick(palette, 0xff8a8a8e, 0xff98989d);
}

} // namespace kelvo::boardColors
