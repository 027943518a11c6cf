#pragma once

#include "support/WidgetShot.h"

#include <QApplication>
#include <QDialog>
#include <QPalette>
#include <QTest>

#include <functional>
#include <memory>

namespace kelvo::test {

// A dark scheme as a desktop would hand it to the application.
inline QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b2b2b));
    p.setColor(QPalette::WindowText, QColor(0xe6e6e6));
    p.setColor(QPalette::Base, QColor(0x1e1e1e));
    p.setColor(QPalette::AlternateBase, QColor(0x262626));
    p.setColor(QPalette::Text, QColor(0xe6e6e6));
    p.setColor(QPalette::Button, QColor(0x3a3a3a));
    p.setColor(QPalette::ButtonText, QColor(0xe6e6e6));
    p.setColor(QPalette::Mid, QColor(0x4a4a4a));
    p.setColor(QPalette::Highlight, QColor(0x3d8fd6));
    p.setColor(QPalette::PlaceholderText, QColor(0x8a8a8a));
    return p;
}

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
