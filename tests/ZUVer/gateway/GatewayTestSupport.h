#pragma once

#include "ZUVer/gateway/SystemLog.h"
#include "support/StderrCapture.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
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

} // namespace kelvo::test
