/*
 * Builds a single opaque dark palette from fixed colours, the same on each call and independent of
 * the desktop's own scheme. The roles are first set for all colour groups at once, then three text
 * roles are dimmed for disabled widgets, so the order of these two steps matters.
 */
#include "support/DarkPalette.h"

#include <QColor>

namespace kelvo::test {

QPalette darkPalette()
{
    QPalette dark;
    // The six digits are red, green and blue; QColor ignores the alpha bits of such a number, so
    // the colour is opaque.
    dark.setColor(QPalette::Window, QColor(0x2b2b2b));
    dark.setColor(QPalette::WindowText, QColor(0xe6e6e6));
    dark.setColor(QPalette::Base, QColor(0x1e1e1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x333333));
    dark.setColor(QPalette::Text, QColor(0xe6e6e6));
    dark.setColor(QPalette::Button, QColor(0x3a3a3a));
    dark.setColor(QPalette::ButtonText, QColor(0xe6e6e6));
    dark.setColor(QPalette::BrightText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x3d8fd6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0x8a8a8a));
    dark.setColor(QPalette::Link, QColor(0x6cb4ff));
    dark.setColor(QPalette::LinkVisited, QColor(0xb48cff));
    dark.setColor(QPalette::ToolTipBase, QColor(0x3a3a3a));
    dark.setColor(QPalette::ToolTipText, QColor(0xe6e6e6));
    // The bevel and border shades, from light to dark around the button colour.
    dark.setColor(QPalette::Light, QColor(0x5a5a5a));
    dark.setColor(QPalette::Midlight, QColor(0x454545));
    dark.setColor(QPalette::Mid, QColor(0x4a4a4a));
    dark.setColor(QPalette::Dark, QColor(0x1a1a1a));
    dark.setColor(QPalette::Shadow, Qt::black);
    // Must follow the calls above: setColor without a group writes the Disabled group too, and
    // would turn 0x777777 back into 0xe6e6e6.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(0x777777));
    return dark;
}

} // namespace kelvo::test
