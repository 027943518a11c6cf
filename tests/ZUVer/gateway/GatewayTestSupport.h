#pragma once

// What the gateway's tests share: the system-log capture, readable Qt texts in failure messages and
// the standard-error capture.
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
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

namespace kelvo::test {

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
