#pragma once

#include "app/board/ColumnTexts.h"

#include <QColor>
#include <QFont>
#include <QString>

class QIcon;
class QSize;
class QPalette;
class QToolButton;
class QWidget;

class QPainter;

namespace kelvo {

// The column's look on the system palette: named colours tuned for light and dark windows, the
// text styles, and icon buttons that stay whole without an icon theme.
namespace ColumnStyle {

bool isDark(const QPalette& palette);
QColor tone(ColumnTone tone, const QPalette& palette);
QColor separator(const QPalette& palette);
QColor withAlpha(QColor color, double alpha);
// The frame of whatever holds the keyboard on the board (a card, a commit list, a header control):
// a solid ring of the accent colour, inside `rect`, plain to see in light and dark alike.
void paintFocusFrame(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius);
constexpr double focusFrameWidth = 2;

QFont headline(const QFont& base);
QFont caption(const QFont& base);
QFont caption2(const QFont& base);

// Icons of our own, drawn in a colour, for when the icon theme has none.
enum class Glyph { copy, link, close, files, workspaces, push, sync, add, remove };
QIcon glyphIcon(Glyph glyph, const QColor& color);
// `icon` at `size` (and twice that), greyed in the palette's disabled text colour when disabled.
QIcon withDisabledLook(const QIcon& icon, const QPalette& palette, const QSize& size);

// A flat button with the theme's icon, or our own drawn one when the theme has none; the
// accessible name and tooltip make an icon-only control usable without seeing it.
QToolButton* iconButton(QWidget* parent, const QString& objectName, const QString& themeIcon, Glyph glyph,
                        const QString& accessibleName);

} // namespace ColumnStyle

} // namespace kelvo
