#pragma once

#include <QObject>

class QSocketNotifier;

namespace kelvo {

// Turns SIGINT and SIGTERM into a Qt signal on the application's thread, so that Ctrl-C in the
// terminal or a session's request to end goes through the same quit as the menu: windows close and
// save their frames, and the process exits 0. The handler only writes the signal's number to a
// socket pair; the event loop reads it. The signals are caught, never ignored: an ignored signal
// would be inherited by every jj child.
class UnixSignalWatcher : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; one watcher per process. `inHandler`, when given, runs inside the
    // handler itself, before the event loop hears of the signal (which may be a while when the
    // window's thread is busy): it must be async-signal-safe.
    explicit UnixSignalWatcher(void (*inHandler)() = nullptr, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    bool isInstalled() const { return notifier_ != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignals();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kelvo
