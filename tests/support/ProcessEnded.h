#pragma once

#include <QByteArray>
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

} // namespace kelvo::test
