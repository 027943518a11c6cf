#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>

namespace kelvo::test {

// Whether the process `pid` has ended: it is gone, or a zombie that no one has collected yet.
inline bool processEnded(const QByteArray& pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// The processes of session `sid` that still run (zombies count as ended): what a child started in
// a session of its own left behind, whichever of its descendants that is.
inline QByteArrayList processesLeftInSession(const QByteArray& sid)
{
    QByteArrayList left;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid pgrp session ...
        const QByteArray line = stat.readAll();
        const QByteArrayList fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 3 && fields[3] == sid && fields[0] != "Z")
            left << entry.toUtf8();
    }
    return left;
}

} // namespace kelvo::test
