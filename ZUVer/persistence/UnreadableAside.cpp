/*
 * Picks unused names for data that cannot be decoded and renames unreadable files to them,
 * reporting either outcome on standard error.
 */
#include "ZUVer/persistence/UnreadableAside.h"

#include "ZUVer/base/StandardError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace kelvo {

QString unreadableAsideName(const QString& base, const std::function<bool(const QString&)>& taken)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString name = base + QStringLiteral(".unreadable-") + stamp;
    // The stamp has whole seconds, so a second aside of "x" within one second finds the plain name
    // taken and gets the suffix "-2".
    for (int n = 2; taken(name); ++n)
        name = base + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    return name;
}

QString moveUnreadableFileAside(const QString& path, const QString& why)
{
    const QString target = unreadableAsideName(path, [](const QString& name) { return QFileInfo::exists(name); });
    // QFile::rename does not overwrite, so a target created since the name was picked makes this
    // fail and the file stays put.
    if (!QFile::rename(path, target)) {
        writeStandardError(
            QStringLiteral("[kelvo] %1 is unreadable (%2) and could not be moved aside; it is left as it is\n")
                .arg(path, why).toUtf8());
        return {};
    }
    writeStandardError(
        QStringLiteral("[kelvo] %1 was unreadable (%2); moved aside to %3\n").arg(path, why, target).toUtf8());
    return target;
}

} // namespace kelvo
