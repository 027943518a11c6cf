#pragma once

#include "ZUVer/base/SystemLog.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace kelvo::test {

// Takes the system log's place while it lives: keeps every line (with its tag) and hands each one
// to `hook`, when given, on the thread that wrote it.
class LogCapture {
public:
    using Hook = std::function<void(const QString& tag, const QString& line)>;

    explicit LogCapture(Hook hook = {}) : hook_(std::move(hook))
    {
        SystemLog::setSink([this](const QString& tag, const QString& line) {
            {
                QMutexLocker lock(&mutex_);
                tags_ << tag;
                lines_ << line;
            }
            if (hook_)
                hook_(tag, line);
        });
    }
    ~LogCapture() { SystemLog::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    // "<tag>: <line>" for each line.
    QStringList taggedLines() const
    {
        QMutexLocker lock(&mutex_);
        QStringList tagged;
        for (qsizetype i = 0; i < lines_.size(); ++i)
            tagged << tags_[i] + QStringLiteral(": ") + lines_[i];
        return tagged;
    }
    QStringList linesContaining(const QString& part) const { return lines().filter(part); }

private:
    const Hook hook_;
    mutable QMutex mutex_;
    QStringList tags_;
    QStringList lines_;
};

} // namespace kelvo::test
