/*
 * Builds each line whole, with prefix, text and newline, and passes it to writeStandardError() as
 * UTF-8 in a single call.
 */
#include "app/shell/ShellLog.h"

#include "ZUVer/base/StandardError.h"

#include <QObject>

namespace kelvo::ShellLog {

void launcher(const QString& text)
{
    writeStandardError(QString(QStringLiteral("[launcher] ") + text + u'\n').toUtf8());
}

void error(const QString& text)
{
    writeStandardError(QString(QStringLiteral("kelvo: ") + text + u'\n').toUtf8());
}

QString identity(const QObject* window)
{
    // An address of 255 reads "0xff".
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(window), 16);
}

} // namespace kelvo::ShellLog
