#pragma once

#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QDialog>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvo::test {

// `part` is on screen, whole, inside the sheet.
inline void expectWhollyShown(QWidget* sheet, QWidget* part)
{
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->isVisible()) << part->objectName().toStdString();
    EXPECT_TRUE(sheet->rect().contains(QRect(part->mapTo(sheet, QPoint()), part->size())))
        << part->objectName().toStdString();
}

// Builds the sheet once in the light and once in the dark scheme, shows it, checks in each what
// the picture must show, and saves <name>-light.png and <name>-dark.png.
inline void saveSheetShots(const QString& name, const std::function<std::unique_ptr<QDialog>()>& make,
                           const std::function<void(QDialog*)>& check)
{
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        std::unique_ptr<QDialog> sheet = make();
        sheet->show();
        QTest::qWait(30);
        SCOPED_TRACE((name + (dark ? " dark" : " light")).toStdString());
        check(sheet.get());
        saveScreenshot(sheet.get(), name + (dark ? "-dark" : "-light"));
    }
    QApplication::setPalette(light);
}

} // namespace kelvo::test
