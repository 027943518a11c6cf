#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <unistd.h>

namespace kelvo::test {

// Redirects file descriptor 2 into a temporary file while it lives (the diagnostics under test
// write to the descriptor, not to a buffered stream). text() stops the capture and returns what
// was written; lines() keeps only the lines that start with `prefix`, so that stray warnings of
// Qt or the test framework do not disturb a comparison.
class StderrCapture {
public:
    StderrCapture()
    {
        file_.open();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { stop(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QByteArray bytes()
    {
        stop();
        file_.seek(0);
        return file_.readAll();
    }
    QString text() { return QString::fromUtf8(bytes()); }
    QStringList lines(const QString& prefix)
    {
        QStringList kept;
        const QStringList all = text().split(QLatin1Char('\n'));
        for (const QString& line : all) {
            if (line.startsWith(prefix))
                kept << line;
        }
        return kept;
    }

private:
    void stop()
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

} // namespace kelvo::test
