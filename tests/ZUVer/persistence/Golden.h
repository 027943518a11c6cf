#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <ostream>

namespace kelvo::test {

// The golden files sit beside these tests; the build passes absolute source paths, so __FILE__ finds them.
inline QString goldenPath(const QString& name)
{
    return QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + QStringLiteral("/golden/") + name;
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

// Readable failure messages for the Qt text types.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
