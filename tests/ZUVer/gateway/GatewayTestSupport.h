#pragma once

#include "ZUVer/gateway/SystemLog.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <unistd.h>

namespace kelvo::test {

// Redirects the process's standard-error descriptor into a file while it lives, so tests can
// compare the exact diagnostic lines that the gateway writes there.
class StderrCapture {
public:
    StderrCapture()
    {
        file_.open();
        ::fsync(STDERR_FILENO);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    // What was written, without the "[perf] " lines of slow child processes (timing-dependent).
    QString text()
    {
        restore();
        QFile f(file_.fileName());
        f.open(QIODevice::ReadOnly);
        QString result;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::KeepEmptyParts))
            if (!line.startsWith(QLatin1String("[perf] ")))
                result += line + u'\n';
        result.chop(1);
        return result;
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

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
