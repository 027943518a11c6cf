#include "support/WidgetShot.h"

#include "support/TestEnvironment.h"

#include <QPixmap>
#include <QWidget>

namespace kelvo::test {

QString saveScreenshot(QWidget* widget, const QString& name)
{
    const QString file = buildArtifactDir("screenshots") + "/" + name + ".png";
    widget->grab().save(file, "PNG");
    return file;
}

} // namespace kelvo::test
