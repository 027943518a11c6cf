#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace kelvo {

// The board's colours, all from the window's palette so that they follow the light or dark scheme
// and the user's accent (Highlight). The hierarchical styles are the text colour at falling opacity.
namespace boardColors {

QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor quaternary(const QPalette& palette);
QColor tint(const QPalette& palette);
QColor background(const QPalette& palette);
QColor separator(const QPalette& palette);
QColor withAlpha(QColor color, double opacity);

// Named colours with meaning, a little lighter on a dark background so that they stay readable.
QColor red(const QPalette& palette);
QColor green(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor blue(const QPalette& palette);
QColor purple(const QPalette& palette);
QColor gray(const QPalette& palette);

bool isDark(const QPalette& palette);

// `color`, mixed toward white on a dark background or toward black on a light one just enough to
// read at `ratio` (4.5:1 unless given) on `background`; as it is when it already does.
QColor readableOn(const QColor& color, const QColor& background, double ratio = 0);

// The ground a board text may stand on that leaves it the least contrast: a column header's
// fill or the selection tint over the window.
QColor leastGround(const QPalette& palette);
// `color` (drawn over the window) as an opaque colour that reads at 4.5:1 with a little to spare
// on every ground of the board, the selection tint included.
QColor readableText(const QColor& color, const QPalette& palette);
// `color` as words on `fill` (a translucent tint: a badge, a banner) laid over the least ground of
// the board: the tint darkens or lightens what the words stand on, so they are made to read on it.
QColor readableOnTint(const QColor& color, const QColor& fill, const QPalette& palette);
// `color` (possibly translucent, drawn over `ground`) as an opaque colour that reads at 4.5:1 with
// a little to spare on `ground`.
QColor readableTextOn(const QColor& color, const QColor& ground);

// Writes `widget`'s text in its palette's `role` (the placeholder role of secondary notes, the
// accent), made to read on the palette's window colour; chosen again whenever the palette changes,
// so that a switch between light and dark keeps it readable.
void showReadable(QWidget* widget, QPalette::ColorRole role);

} // namespace boardColors

} // namespace kelvo
