// A stand-in for jj in tests: appends {"args": [...], "cwd": "..."} to $KELVO_JJ_RECORD_LOG
// and then runs the real jj ($KELVO_REAL_JJ) with the same arguments. With $KELVO_JJ_DELAY set to
// "<word>=<milliseconds>", a run whose arguments include <word> first waits that long; with
// $KELVO_JJ_HOLD set to "<word>=<file>", such a run first waits for as long as <file> exists.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const QByteArray log = qgetenv("KELVO_JJ_RECORD_LOG");
    const QByteArray real = qgetenv("KELVO_REAL_JJ");
    if (real.isEmpty()) {
        std::fputs("jj recorder: KELVO_REAL_JJ is not set\n", stderr);
        return 127;
    }
    if (!log.isEmpty()) {
        QJsonArray args;
        for (int i = 1; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        QByteArray line =
            QJsonDocument(QJsonObject{{"args", args}, {"cwd", QDir::currentPath()}}).toJson(QJsonDocument::Compact);
        line += '\n';
        // Appends from concurrent runs must not interleave.
        const int fd = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            [[maybe_unused]] ssize_t n = ::write(fd, line.constData(), line.size());
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }
    const QList<QByteArray> delay = qgetenv("KELVO_JJ_DELAY").split('=');
    if (delay.size() == 2)
        for (int i = 1; i < argc; ++i)
            if (delay[0] == argv[i]) {
                ::usleep(useconds_t(delay[1].toInt()) * 1000);
                break;
            }
    const QByteArray hold = qgetenv("KELVO_JJ_HOLD");
    if (const qsizetype at = hold.indexOf('='); at > 0)
        for (int i = 1; i < argc; ++i)
            if (hold.left(at) == argv[i]) {
                while (::access(hold.mid(at + 1).constData(), F_OK) == 0)
                    ::usleep(20'000);
                break;
            }
    argv[0] = const_cast<char*>(real.constData());
    ::execv(real.constData(), argv);
    std::perror("jj recorder: exec");
    return 127;
}
