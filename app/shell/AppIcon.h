#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace kelvo {

// Kelvo's icon, drawn in code so that the window icon, the launcher's header and the files installed
// for the desktop all come from one drawing, with no image plug-in needed at run time.
namespace AppIcon {

// The application icon: a white branch on a rounded teal square, `size` pixels square.
QImage render(int size);
// The application icon at the usual sizes, for QApplication::setWindowIcon.
QIcon icon();
// The branch alone, in `color`, for the launcher's header.
QImage branch(int size, const QColor& color);

} // namespace AppIcon

} // namespace kelvo
