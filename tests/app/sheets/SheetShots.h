#pragma once

#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QDialog>
#include <QPalette>
#include <QTest>

#include <functional>
#include <memory>

namespace kelvo::test {

// Builds the sheet once in the light and once in the dark scheme, shows it and saves
// <name>-light.png and <name>-dark.png.
inline void saveSheetShots(const QString& name, const std::function<std::unique_ptr<QDialog>()>& make)
{
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        std::unique_ptr<QDialog> sheet = make();
        sheet->show();
        QTest::qWait(30);
        saveScreenshot(sheet.get(), name + (dark ? "-dark" : "-light"));
    }
    QApplication::setPalette(light);
}

} // namespace kelvo::test
