/*
 * Renders widgets to PNG files and judges from the pixels whether each picture was drawn in the
 * widget's palette. Both save functions write the file before checking it, so a picture that fails
 * can still be looked at. A fault is reported through EXPECT_TRUE, which fails the test but lets
 * it run on, and the path is returned either way.
 */
#include "support/WidgetShot.h"

#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace kelvo::test {

QString shotSchemeFault(const QImage& image, const QWidget* widget)
{
    if (image.isNull())
        return QStringLiteral("no picture");
    QHash<QRgb, int> counts;
    // Forces full opacity, so pixels that differ only in alpha count as one colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb common = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    // Seven distinct colours fail and eight pass, so a flat fill is rejected even when its colour
    // belongs to the palette.
    if (counts.size() < 8)
        return QStringLiteral("nearly blank: %1 colours").arg(counts.size());
    const QColor ground(common);
    const QPalette& palette = widget->palette();
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button, QPalette::ToolTipBase}) {
        // Allows a difference of 3 per channel: a ground of 30,30,30 matches 33,28,30 but not
        // 34,30,30.
        const QColor c = palette.color(role);
        if (std::abs(c.red() - ground.red()) <= 3 && std::abs(c.green() - ground.green()) <= 3
            && std::abs(c.blue() - ground.blue()) <= 3)
            return {};
    }
    return QStringLiteral("mostly %1, none of the palette's grounds (window %2, base %3)")
        .arg(ground.name(), palette.color(QPalette::Window).name(), palette.color(QPalette::Base).name());
}

QString saveScreenshot(QWidget* widget, const QString& name)
{
    const QString file = buildArtifactDir("screenshots") + "/" + name + ".png";
    // What is laid out through the event loop (a list lays its rows out on a timer) is drawn once
    // the picture stops changing: two grabs in a row alike.
    QImage image = widget->grab().toImage();
    // Limits the wait for a widget that never settles, such as an animated one; its last grab is
    // still saved and checked.
    QDeadlineTimer deadline(10000);
    bool settled = false;
    while (!settled && !deadline.hasExpired()) {
        // Runs the event loop between grabs; without it pending layout timers could not fire and
        // two unfinished pictures would look alike.
        QTest::qWait(20);
        QImage next = widget->grab().toImage();
        settled = next == image;
        image = std::move(next);
    }
    EXPECT_TRUE(settled) << name.toStdString() << ": the picture kept changing";
    image.save(file, "PNG");
    const QString fault = shotSchemeFault(image, widget);
    EXPECT_TRUE(fault.isEmpty()) << name.toStdString() << ": " << fault.toStdString();
    return file;
}

QString saveScreenshotNow(QWidget* widget, const QString& name)
{
    const QString file = buildArtifactDir("screenshots") + "/" + name + ".png";
    const QImage image = widget->grab().toImage();
    image.save(file, "PNG");
    const QString fault = shotSchemeFault(image, widget);
    EXPECT_TRUE(fault.isEmpty()) << name.toStdString() << ": " << fault.toStdString();
    return file;
}

} // namespace kelvo::test
