#pragma once

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <ostream>

namespace kelvo::test {

// The golden files sit beside these tests. (__FILE__ is no guide: a compiler cache may make it relative.)
inline QString goldenPath(const QString& name)
{
    return sourceDir() + QStringLiteral("/tests/ZUVer/persistence/golden/") + name;
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray golden(const QString& name)
{
    return readBytes(goldenPath(name));
}

} // namespace kelvo::test
