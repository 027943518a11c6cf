#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QThread;

namespace kelvo {

// One Kelvo per user: a second start hands its folders to the running one over a local socket in
// the user's runtime directory and ends. The exchange is one line each way: the request
// {"open":[...absolute paths...]} and the answer "ok" or "refused: <reason>". An empty list asks the
// running Kelvo to come forward.
namespace SingleInstance {

// A request longer than this is refused unread: whatever sits on the other end of the socket
// cannot make the running Kelvo hold an unbounded amount of memory.
inline constexpr qsizetype maxMessageBytes = 256 * 1024;

// "$XDG_RUNTIME_DIR/kelvo.sock"; when that variable does not name a folder that only this user can
// enter, "<temp>/kelvo-<uid>/kelvo.sock" (made with mode 0700). Empty when neither is usable:
// then every start runs on its own.
QString socketPath();

// The request line, newline included.
QByteArray openMessage(const QStringList& paths);
// The paths of one request line (without its newline); nothing when it is not a well-formed request.
std::optional<QStringList> readOpenMessage(QByteArrayView line);

// True when a Kelvo listens at `socketPath`; asks it for nothing.
bool answers(const QString& socketPath);

enum class Forwarded {
    Delivered,  // the running Kelvo took the request
    NoInstance, // nobody answers at the socket
    Refused,    // it answered, but not with "ok"; `reply` says why
};

// Hands the paths to the Kelvo listening at `socketPath`, waiting at most `timeoutMs` for its
// answer; `waiting` runs once when no answer came within `quietMs`, so that a caller can say why it
// waits. Plain POSIX sockets, so that it runs before any Qt application object exists (a second
// start needs no display).
Forwarded forward(const QString& socketPath, const QStringList& paths, QString* reply = nullptr,
                  int timeoutMs = 5000, int quietMs = -1, const std::function<void()>& waiting = {});

} // namespace SingleInstance

class SingleInstanceListener;

// The running Kelvo's end of the socket. It answers on a thread of its own: a second start is told
// "ok" at once even while the windows' thread is busy for seconds (the web engine starting on a
// loaded machine), and its paths reach openRequested on the thread that made the server, in turn.
class SingleInstanceServer : public QObject {
    Q_OBJECT

public:
    explicit SingleInstanceServer(QObject* parent = nullptr);
    ~SingleInstanceServer() override;

    // Listens at `path`. A socket file that no process answers any more (left by a Kelvo that was
    // killed) is replaced; false when another Kelvo answers there or listening failed.
    bool listen(const QString& path, QString* error = nullptr);
    QString path() const;

signals:
    // A well-formed request arrived and was answered "ok".
    void openRequested(const QStringList& paths);

private:
    QThread* thread_;
    SingleInstanceListener* listener_;
};

} // namespace kelvo
