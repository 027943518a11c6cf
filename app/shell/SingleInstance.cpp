/*
 * Lets a later start of Kelvo hand its folders to the running one over a Unix socket: one line of
 * JSON goes in, one line of plain text comes back. forward() is the sending side and needs no
 * event loop. SingleInstanceListener receives on a thread of its own, so it can answer while the
 * thread of SingleInstanceServer is busy. Accepted paths reach the server through a queued signal;
 * the server's own calls to the listener block until they are done, so they must not be made from
 * the listener's thread.
 */
#include "app/shell/SingleInstance.h"

#include "app/shell/ShellLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvo {

namespace {

// How long a connection may take to deliver its request before it is dropped.
constexpr int requestTimeoutMs = 5000;

// True only for a real folder owned by this user with no rights for group or others. lstat() does
// not follow a link, so a link to such a folder is turned down too. Mode 0700 passes; 0750 leaves
// 050 under the mask and fails.
bool isPrivateDirectory(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Closes the descriptor at the end of the scope, on each early return as well. Copying is ruled
// out because two owners would close the same number twice; a negative value is held but not
// closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Connects to the socket at `path`; -1 when nobody answers there.
int connectTo(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    // A path that exactly fills sun_path is refused too, which leaves at least one zero byte from
    // the initialisation as the terminator: with the 108 bytes of Linux, 107 is the longest path.
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Never below zero, because poll() takes a negative timeout as a wait without end.
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<qint64>(0, left.count()));
}

} // namespace

namespace SingleInstance {

QString socketPath()
{
    static constexpr char name[] = "/kelvo.sock";
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QByteArray directory;
    if (runtime.startsWith('/') && isPrivateDirectory(runtime)) {
        directory = runtime;
    } else {
        // The result of mkdir() is not looked at: the folder usually exists from an earlier start,
        // and the check that follows decides in either case.
        directory = QFile::encodeName(QDir::tempPath()) + "/kelvo-" + QByteArray::number(::getuid());
        ::mkdir(directory.constData(), 0700);
        // Someone else may have made it first: only a folder that is ours alone will do.
        if (!isPrivateDirectory(directory))
            return {};
    }
    const QByteArray path = directory + name;
    // The same limit as in connectTo(), so a path returned here can also be connected to. An empty
    // result means that there is no usable place for the socket.
    if (size_t(path.size()) >= sizeof(sockaddr_un::sun_path))
        return {};
    return QFile::decodeName(path);
}

// The newline ends the message. Compact JSON writes a line break inside a path as the two
// characters \n, so the only raw newline is the last byte.
QByteArray openMessage(const QStringList& paths)
{
    QJsonObject request;
    request.insert(QStringLiteral("open"), QJsonArray::fromStringList(paths));
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

// Takes the line whole or not at all: {"open":["/a",3]} gives nullopt rather than just "/a".
// {"open":[]} is valid and gives an empty list, which callers must tell apart from nullopt.
std::optional<QStringList> readOpenMessage(QByteArrayView line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue open = document.object().value(QStringLiteral("open"));
    if (!open.isArray())
        return std::nullopt;
    QStringList paths;
    for (const QJsonValue& path : open.toArray()) {
        if (!path.isString())
            return std::nullopt;
        paths.append(path.toString());
    }
    return paths;
}

// Connects and hangs up without sending anything; the listener sees a connection that ends without
// a request.
bool answers(const QString& socketPath)
{
    const FileDescriptor fd(connectTo(socketPath));
    return fd.get() >= 0;
}

// NoInstance means that no connection was made. Once connected, anything but a complete send
// followed by "ok" is Refused. `reply` is written only for Refused, so on other results it keeps
// what the caller had in it.
Forwarded forward(const QString& socketPath, const QStringList& paths, QString* reply, int timeoutMs, int quietMs,
                  const std::function<void()>& waiting)
{
    const auto fail = [&](const QString& why) {
        if (reply)
            *reply = why;
        return Forwarded::Refused;
    };
    // Checked before connecting, so a list that is too long is Refused even when no Kelvo is
    // running.
    const QByteArray message = openMessage(paths);
    if (message.size() > maxMessageBytes)
        return fail(QStringLiteral("too many folders to hand over at once"));

    const FileDescriptor fd(connectTo(socketPath));
    if (fd.get() < 0)
        return Forwarded::NoInstance;

    const auto now = std::chrono::steady_clock::now();
    // Sending and receiving wait against this one deadline, so partial progress does not start the
    // time anew.
    const auto deadline = now + std::chrono::milliseconds(timeoutMs);
    std::optional<std::chrono::steady_clock::time_point> quietEnds;
    if (waiting && quietMs >= 0)
        quietEnds = now + std::chrono::milliseconds(quietMs);
    // Whether the socket is ready for `events` before the deadline; says once that it waits.
    const auto ready = [&](short events) {
        for (;;) {
            const bool quiet = quietEnds.has_value();
            pollfd socket{fd.get(), events, 0};
            // With timeoutMs 5000 and quietMs 300, the first poll lasts at most 300 ms; then
            // waiting() is called and the next poll gets what is left, about 4700 ms. If quietMs
            // is not below timeoutMs, the deadline comes first and waiting() is not called.
            const int n = ::poll(&socket, 1, remainingMs(quiet ? std::min(*quietEnds, deadline) : deadline));
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
                return true;
            if (n < 0 || !quiet || std::chrono::steady_clock::now() >= deadline)
                return false;
            // Reset before the callback, so that waiting() runs at most once in a forward(),
            // whichever loop is waiting.
            quietEnds.reset();
            waiting();
        }
    };

    qsizetype sent = 0;
    while (sent < message.size()) {
        if (!ready(POLLOUT))
            return fail(QStringLiteral("the running Kelvo did not take the request"));
        // Without MSG_NOSIGNAL, a peer that has hung up would raise SIGPIPE, which ends the
        // process by default, instead of returning an error.
        const ssize_t n = ::send(fd.get(), message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // it hung up: its answer, if any, says why
        sent += n;
    }

    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 4096) {
        if (!ready(POLLIN))
            break;
        char buffer[512];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    const QString text = QString::fromUtf8(answer.left(answer.indexOf('\n'))).trimmed();
    // An "ok" alone is not enough: the whole message must have been sent as well.
    if (sent == message.size() && text == QLatin1String("ok"))
        return Forwarded::Delivered;
    return fail(text.isEmpty() ? QStringLiteral("the running Kelvo did not answer") : text);
}

} // namespace SingleInstance

// The socket's end on the server's thread.
class SingleInstanceListener : public QObject {
    Q_OBJECT

public:
    // The QLocalServer is a child of this object, so it moves to the thread along with it.
    SingleInstanceListener()
        : server_(new QLocalServer(this))
    {
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstanceListener::accept);
    }

    bool listen(const QString& path, QString* error)
    {
        if (server_->listen(path))
            return true;
        // The name is taken, so the socket file is removed and listening is tried once more. This
        // must run only after SingleInstanceServer::listen() has found that nobody answers there,
        // or it would cut off a live instance.
        if (server_->serverError() == QAbstractSocket::AddressInUseError) {
            QLocalServer::removeServer(path);
            if (server_->listen(path))
                return true;
        }
        if (error)
            *error = server_->errorString();
        return false;
    }
    QString path() const { return server_->fullServerName(); }
    void close() { server_->close(); }

signals:
    void requested(const QStringList& paths);

private:
    void accept()
    {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
            // The socket is the timer's context, so the timer lapses if the socket is deleted
            // first. Aborting leads to the disconnected signal, which deletes the socket.
            QTimer::singleShot(requestTimeoutMs, socket, [socket] { socket->abort(); });
            // Data may have arrived before readyRead was connected, and no further signal need
            // follow for it.
            if (socket->bytesAvailable() > 0)
                read(socket);
        }
    }

    void read(QLocalSocket* socket)
    {
        // The request so far lives on the socket until its line is complete.
        static constexpr char bufferProperty[] = "kelvoRequest";
        // One request per connection: whatever comes after the answer is read and thrown away.
        if (socket->property("kelvoAnswered").toBool()) {
            socket->readAll();
            return;
        }
        QByteArray request = socket->property(bufferProperty).toByteArray();
        // Reads at most one byte beyond the limit, which is enough to tell a full request from an
        // overlong one. Without a newline, exactly maxMessageBytes is stored to wait for more, and
        // one byte more is refused.
        request += socket->read(SingleInstance::maxMessageBytes + 1 - request.size());
        const qsizetype end = request.indexOf('\n');
        if (end < 0) {
            if (request.size() > SingleInstance::maxMessageBytes) {
                ShellLog::error(QStringLiteral("refused a request from another start: longer than %1 bytes")
                                    .arg(SingleInstance::maxMessageBytes));
                answer(socket, "refused: request too long");
            } else {
                socket->setProperty(bufferProperty, request);
            }
            return;
        }
        const std::optional<QStringList> paths =
            SingleInstance::readOpenMessage(QByteArrayView(request).first(end));
        if (!paths) {
            answer(socket, "refused: malformed request");
            return;
        }
        // The answer goes out before the paths are handled, so "ok" tells the other start that the
        // request was taken, not that a window has opened.
        answer(socket, "ok");
        emit requested(*paths);
    }

    void answer(QLocalSocket* socket, QByteArrayView text)
    {
        // Marked first, so that a later readyRead on this socket finds the request settled.
        socket->setProperty("kelvoAnswered", true);
        socket->write(text.toByteArray() + '\n');
        socket->flush();
        socket->disconnectFromServer();
    }

    QLocalServer* server_;
};

// The listener gets no parent, because an object with a parent cannot be moved to another thread.
// It is deleted through the thread's finished signal instead.
SingleInstanceServer::SingleInstanceServer(QObject* parent)
    : QObject(parent)
    , thread_(new QThread(this))
    , listener_(new SingleInstanceListener)
{
    thread_->setObjectName(QStringLiteral("kelvo-single-instance"));
    listener_->moveToThread(thread_);
    // Queued: the paths are taken on this object's thread, in the order the requests came.
    connect(listener_, &SingleInstanceListener::requested, this, &SingleInstanceServer::openRequested, Qt::QueuedConnection);
    connect(thread_, &QThread::finished, listener_, &QObject::deleteLater);
    thread_->start();
}

SingleInstanceServer::~SingleInstanceServer()
{
    // The socket file goes before this returns: a start right after finds nobody there.
    QMetaObject::invokeMethod(listener_, [listener = listener_] { listener->close(); }, Qt::BlockingQueuedConnection);
    // Quitting comes after the blocking close, which needs the thread's event loop still running.
    // The wait then lets the thread end before its QThread is destroyed as a child of this object.
    thread_->quit();
    thread_->wait();
}

QString SingleInstanceServer::path() const
{
    QString path;
    // The lambda writes to a local by reference, which holds only because this call waits for it
    // to finish.
    QMetaObject::invokeMethod(listener_, [&] { path = listener_->path(); }, Qt::BlockingQueuedConnection);
    return path;
}

// `error` is written on the listener's thread when listening fails there, while the caller is
// blocked, so the two do not touch it at once.
bool SingleInstanceServer::listen(const QString& path, QString* error)
{
    // Only a socket that nobody answers may be replaced; a live Kelvo keeps its own. (With the
    // access option set, Qt puts its socket in place by renaming it over whatever is there.)
    if (SingleInstance::answers(path)) {
        if (error)
            *error = QStringLiteral("another Kelvo is listening at %1").arg(path);
        return false;
    }
    bool listening = false;
    QMetaObject::invokeMethod(
        listener_, [&] { listening = listener_->listen(path, error); }, Qt::BlockingQueuedConnection);
    return listening;
}

} // namespace kelvo

#include "SingleInstance.moc"
