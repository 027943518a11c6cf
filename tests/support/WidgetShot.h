#pragma once

#include <QString>

class QImage;
class QWidget;

namespace kelvo::test {

// Saves the widget's grab() as <build>/screenshots/<name>.png, once two grabs in a row are alike,
// and returns the file's path, so that a person can look at what a view shows. Whatever else the
// test checks on it, the shot is checked to be drawn in the widget's own scheme (see shotSchemeFault).
QString saveScreenshot(QWidget* widget, const QString& name);

// The same for a passing state (a sheet while its work runs): one grab, taken without running the
// event loop, so that nothing the state waits for can end it before the picture is taken.
QString saveScreenshotNow(QWidget* widget, const QString& name);

// What is wrong with `image`, a grab of `widget`, as a picture in the widget's scheme: empty when its
// most common colour is one of the palette's grounds (window, base, alternate base, button, tooltip) and
// something is drawn on it (more than a few colours). A dark palette that a view ignores, or a view
// not yet drawn, fails it.
QString shotSchemeFault(const QImage& image, const QWidget* widget);

} // namespace kelvo::test
