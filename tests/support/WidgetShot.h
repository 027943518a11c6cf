#pragma once

#include <QString>

class QWidget;

namespace kelvo::test {

// Saves the widget's grab() as <build>/screenshots/<name>.png and returns the file's path,
// so that a person can look at what a view shows.
QString saveScreenshot(QWidget* widget, const QString& name);

} // namespace kelvo::test
