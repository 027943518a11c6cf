#pragma once

#include "ZUVer/gateway/SystemLog.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <unistd.h>

#include <optional>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(", ").toStdString() << ']';
}

namespace kelvo::test {

// Collects the system log lines while it lives.
class LogCapture {
public:
    LogCapture()
    {
        SystemLog::setSink([this](const QString&, const QString& line) {
            QMutexLocker lock(&mutex_);
            lines_ << line;
        });
    }
    ~LogCapture() { SystemLog::setSink({}); }

    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    QStringList linesContaining(const QString& part) const { return lines().filter(part); }

private:
    mutable QMutex mutex_;
    QStringList lines_;
};

// A stand-in `jj`, first on PATH while it lives, that runs `script` (a POSIX shell body).
class ScriptedJJ {
public:
    explicit ScriptedJJ(const QByteArray& script)
        : path_((write(dir_.path() + "/jj", "#!/bin/sh\n" + script + "\n"), dir_.path()))
    {
    }

private:
    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir dir_;
    PathPrepend path_;
};

} // namespace kelvo::test
