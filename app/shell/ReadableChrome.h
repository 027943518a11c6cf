#pragma once

#include <QFont>
#include <QPalette>

namespace kelvo {

// What every text of the application needs from the system's palette and fonts to read at 4.5:1
// as drawn, whatever the scheme. Qt's own controls draw a highlighted menu item or a selection in
// the palette's highlighted text on its highlight, and a field's hint in its placeholder colour:
// common palettes give about 3.5:1 and 4:1 there. And at one device pixel per pixel, small text
// with light hinting has stems narrower than a pixel, so its words read fainter than their colour.
namespace readableChrome {

// `palette` with its highlight made to carry its highlighted text, and its placeholder colour made
// to read on the base colour, each at the contrast small text is drawn at; as it is where it does.
QPalette mended(const QPalette& palette);

// The system's fixed-width font with the application font's hinting. A font that does not say its
// hinting is measured with the default one but drawn with the widget's, wider: IDs measured with it
// would run into the words after them.
QFont fixedFont();

// Sets the application up once: its font with full hinting, so that stems fall on whole pixels,
// and its palette mended now and whenever the system's scheme changes it. Later calls do nothing.
void ensure();

} // namespace readableChrome

} // namespace kelvo
