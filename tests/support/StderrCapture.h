#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <unistd.h>

namespace kelvo::test {

// Redirects file descriptor 2 into a temporary file while it lives: the diagnostics under test
// ("[jj:error] ", "[perf] ", "[bench] " ...) are written to the descriptor, not to a buffered
// stream. Reading stops the capture.
class StderrCapture {
public:
    StderrCapture()
    {
        file_.open();
        ::fsync(STDERR_FILENO);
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

    // Only the lines that start with `prefix`, so that stray warnings of Qt or the test
    // framework do not disturb a comparison.
    QStringList lines(const QString& prefix)
    {
        QStringList kept;
        for (const QString& line : text().split(QLatin1Char('\n')))
            if (line.startsWith(prefix))
                kept << line;
        return kept;
    }

    // Whether a line that starts with `prefix` has been written so far; the capture goes on. For
    // a test that waits for a diagnostic written from another thread.
    bool hasLine(const QString& prefix) const
    {
        QFile written(file_.fileName());
        if (!written.open(QIODevice::ReadOnly))
            return false;
        for (const QString& line : QString::fromUtf8(written.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    // Everything but the "[perf] " lines, whose appearance depends on how long children took.
    QString diagnostics()
    {
        QString result;
        for (const QString& line : text().split(u'\n', Qt::KeepEmptyParts))
            if (!line.startsWith(QLatin1String("[perf] ")))
                result += line + u'\n';
        result.chop(1);
        return result;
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
