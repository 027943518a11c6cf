/*
 * A process-wide socket pair carries each signal from the handler, where few calls are allowed, to
 * readSignals, which emits it on the watcher's thread. The constructor opens the pair and stores
 * the hook before it installs the handlers, since a signal may arrive as soon as they are in
 * place. The pair stays open after the watcher ends, and a later watcher uses it again.
 */
#include "app/shell/UnixSignalWatcher.h"

#include "app/shell/ShellLog.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvo {

namespace {

// [0] is written by the handler, [1] read by the notifier.
int signalPipe[2] = {-1, -1};
std::atomic<void (*)()> handlerHook{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read in the signal handler");

void onSignal(int signalNumber)
{
    // The interrupted code may be about to look at errno, which the hook and write can change.
    const int savedErrno = errno;
    if (void (*hook)() = handlerHook.load())
        hook();
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The socket does not block: when its buffer is full, the write fails and the handler returns.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(void (*inHandler)(), QObject* parent)
    : QObject(parent)
{
    if (signalPipe[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        ShellLog::error(QStringLiteral("cannot watch for SIGINT and SIGTERM: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    handlerHook.store(inHandler);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignalWatcher::readSignals);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    if (!notifier_)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    handlerHook.store(nullptr);
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void UnixSignalWatcher::readSignals()
{
    unsigned char bytes[16];
    ssize_t n;
    // One activation may stand for several signals, so this reads until nothing is left. On EINTR
    // n is -1: the inner loop does nothing and the read is tried again.
    while ((n = ::read(signalPipe[1], bytes, sizeof(bytes))) > 0 || (n < 0 && errno == EINTR))
        for (ssize_t i = 0; i < n; ++i)
            emit terminationRequested(bytes[i]);
}

} // namespace kelvo
