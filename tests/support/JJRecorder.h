#pragma once

#include "support/TestEnvironment.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kelvo::test {

// Puts a recording `jj` first on PATH while it lives: every run appends its arguments and
// working directory to a log and then runs the real jj with the same arguments, so tests can
// check exact argument lists and reason labels while jj really does the work.
class JJRecorder {
public:
    struct Invocation {
        QStringList args; // without argv[0]
        QString workingDirectory;
    };

    JJRecorder();
    ~JJRecorder();

    std::vector<Invocation> invocations() const;
    // From now on, a run whose arguments include `subcommand` waits `milliseconds` before jj starts:
    // a slow command on the real jj.
    void delay(const QString& subcommand, int milliseconds);
    // From now on, a run whose arguments include `subcommand` waits before jj starts until
    // release() (or the recorder's end): a command that ends when the test lets it.
    void hold(const QString& subcommand);
    void release();
    // Only the argument lists, in order.
    std::vector<QStringList> argumentLists() const;
    void clear() const;

private:
    QTemporaryDir dir_;
    QByteArray savedLog_;
    QByteArray savedReal_;
    QByteArray savedDelay_;
    QByteArray savedHold_;
    std::unique_ptr<PathPrepend> path_;
};

} // namespace kelvo::test
