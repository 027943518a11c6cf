/*
 * Exercises the hand-over of folder paths from a second start to the running application through a
 * Unix domain socket. A client sends one JSON line and gets one answer line; the server then
 * reports the paths by a signal in the thread that made it, so a test must run its event loop
 * before it counts requests. The helpers play the other side: a client on its own thread, a raw
 * client, or a socket file without a listener. The socket tests each use a fresh temporary folder,
 * so they cannot meet a real instance or each other.
 */
#include "app/shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kelvo;

namespace {

// forward() blocks on its answer, which the server gives from this thread's event loop.
SingleInstance::Forwarded forwardWhileServing(const QString& path, const QStringList& paths, QString* reply = nullptr)
{
    // The captured references stay valid because get() below ends the call before this function
    // returns. Its limit of 5000 ms lies under the 8000 ms wait, so a missing answer shows as a
    // forward() result first.
    auto result = std::async(std::launch::async, [&] { return SingleInstance::forward(path, paths, reply, 5000); });
    // A zero wait only polls the future, which leaves this thread free to process events between
    // checks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 8000));
    return result.get();
}

// Sends raw bytes the way any local program could, and returns the answer line.
QByteArray sendRaw(const QString& path, const QByteArray& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    EXPECT_TRUE(socket.waitForConnected(2000));
    socket.write(bytes);
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
        },
        5000);
    // Picks up bytes that came in together with the disconnect, after the last read in the loop.
    answer += socket.readAll();
    return answer;
}

// A socket file that nobody listens on any more, as a killed Kelvo leaves it.
void leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    // bind() creates the file and close() does not remove it. As listen() is never called, a
    // connection to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// Changes one environment variable for the length of a scope and puts it back at the end. A null
// value unsets the variable, while an empty one that is not null sets it to nothing. The name is
// kept as a pointer, so it must outlive the object, as a string literal does.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QByteArray& value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , saved_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    // Kept apart from the saved bytes so that a variable that was unset is unset again, not left
    // empty.
    bool had_;
    QByteArray saved_;
};

} // namespace

TEST(SingleInstance, RequestLines)
{
    const QByteArray message = SingleInstance::openMessage({"/a b", "/c\nd", "/\u00e9"});
    // The newline inside the second path must travel escaped: a raw one would end the request
    // early, so the only one left is the terminator.
    EXPECT_EQ(message.count('\n'), 1);
    EXPECT_TRUE(message.endsWith('\n'));
    // The reader takes the line without its newline, hence the chop.
    EXPECT_EQ(SingleInstance::readOpenMessage(message.chopped(1)), (QStringList{"/a b", "/c\nd", "/\u00e9"}));

    struct Case {
        const char* line;
        std::optional<QStringList> paths;
    };
    // An empty list is a valid request and differs from nullopt, which means malformed. Unknown
    // keys are ignored, but one entry that is not a string rejects the whole list.
    const Case cases[] = {
        {R"({"open":[]})", QStringList{}},
        {R"({"open":["/x"],"other":1})", QStringList{"/x"}},
        {R"({"open":"/x"})", std::nullopt},
        {R"({"open":["/x",2]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(["/x"])", std::nullopt},
        {"open /x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SingleInstance::readOpenMessage(QByteArray(c.line)), c.paths);
    }
}

TEST(SingleInstance, ASecondStartHandsItsPathsToTheRunningOne)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/kelvo.sock";
    EXPECT_EQ(SingleInstance::forward(path, {"/x"}), SingleInstance::Forwarded::NoInstance);
    EXPECT_FALSE(SingleInstance::answers(path));

    SingleInstanceServer server;
    ASSERT_TRUE(server.listen(path));
    EXPECT_TRUE(SingleInstance::answers(path));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask keeps the group and other bits: 0600 gives 0, while 0640 would give 040.
    EXPECT_EQ(info.st_mode & 077, 0u) << "only its user may connect";

    QSignalSpy requests(&server, &SingleInstanceServer::openRequested);
    EXPECT_EQ(forwardWhileServing(path, {"/home/me/repo", "/tmp/other"}), SingleInstance::Forwarded::Delivered);
    EXPECT_EQ(forwardWhileServing(path, {}), SingleInstance::Forwarded::Delivered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() >= 2; }, 5000));
    // Fails only if a third request turns up, so the full 50 ms pass in a good run.
    EXPECT_FALSE(QTest::qWaitFor([&] { return requests.size() > 2; }, 50)) << "the probe of answers() asks for nothing";
    EXPECT_EQ(requests[0][0].toStringList(), (QStringList{"/home/me/repo", "/tmp/other"}));
    // A start without folders still reaches the running one, as a request with an empty list.
    EXPECT_EQ(requests[1][0].toStringList(), QStringList{});
}

// The running Kelvo's window thread may be busy for seconds (the web engine starting on a loaded
// machine): the hand-over is answered all the same, and the paths arrive once that thread is free.
TEST(SingleInstance, ASecondStartIsAnsweredWhileTheRunningOnesThreadIsBusy)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/kelvo.sock";
    SingleInstanceServer server;
    ASSERT_TRUE(server.listen(path));
    QSignalSpy requests(&server, &SingleInstanceServer::openRequested);

    // This thread runs no events while it forwards: it stands for a window thread that is busy.
    QString reply;
    // Called directly, not through forwardWhileServing(): with this thread blocked, Delivered
    // proves that the answer needs no event loop here.
    EXPECT_EQ(SingleInstance::forward(path, {"/home/me/repo"}, &reply, 3000), SingleInstance::Forwarded::Delivered)
        << reply.toStdString();
    EXPECT_EQ(requests.size(), 0) << "the paths wait for the thread that made the server";
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 1; }, 5000));
    EXPECT_EQ(requests[0][0].toStringList(), QStringList{"/home/me/repo"});
}

// A listener that has not answered yet is waited for, and the wait is said once: an answer after
// that is taken, and only a wait past the caller's limit refuses.
TEST(SingleInstance, ASlowAnswerIsWaitedForAndTheWaitIsSaid)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/kelvo.sock";
    // A bare socket takes the server's place so that the test decides when, or whether, an answer
    // is sent.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);

    // Answers "ok" only once the caller said that it waits.
    std::promise<void> saidWaiting;
    // Waiting on the promise fixes the order, notice first and answer second, without relying on
    // timing. The connection is returned still open, so it is closed only after forward() has
    // finished.
    auto answering = std::async(std::launch::async, [&] {
        const int connection = ::accept(fd, nullptr, nullptr);
        saidWaiting.get_future().wait();
        (void)::send(connection, "ok\n", 3, MSG_NOSIGNAL);
        return connection;
    });
    int said = 0;
    EXPECT_EQ(SingleInstance::forward(path, {"/x"}, nullptr, 30000, 50,
                                      [&] {
                                          // A promise can be set only once and throws the second
                                          // time; the guard lets a repeated notice show up in the
                                          // count instead.
                                          if (++said == 1)
                                              saidWaiting.set_value();
                                      }),
              SingleInstance::Forwarded::Delivered);
    EXPECT_EQ(said, 1);
    ::close(answering.get());

    // Nobody accepts this one: the kernel queues the connection and nothing answers it.
    said = 0;
    QString reply;
    // Something is listening, so running out of time gives Refused and not NoInstance, which would
    // mean that no other instance runs.
    EXPECT_EQ(SingleInstance::forward(path, {"/x"}, &reply, 300, 50, [&] { ++said; }),
              SingleInstance::Forwarded::Refused);
    EXPECT_EQ(said, 1);
    EXPECT_EQ(reply, "the running Kelvo did not answer");
    ::close(fd);
}

TEST(SingleInstance, OversizedAndMalformedRequestsAreRefusedUnopened)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/kelvo.sock";
    SingleInstanceServer server;
    ASSERT_TRUE(server.listen(path));
    QSignalSpy requests(&server, &SingleInstanceServer::openRequested);

    // The filler alone fills the limit; the JSON around it and the newline add 14 bytes.
    const QByteArray huge = R"({"open":[")" + QByteArray(SingleInstance::maxMessageBytes, 'a') + "\"]}\n";
    EXPECT_EQ(sendRaw(path, huge), "refused: request too long\n");
    EXPECT_EQ(sendRaw(path, "{\"open\":[1]}\n"), "refused: malformed request\n");
    EXPECT_EQ(sendRaw(path, "not json\n"), "refused: malformed request\n");

    QString reply;
    // The path alone is as long as the limit, so the request around it must exceed it. The reply
    // speaks of folders, unlike the server's answer to raw bytes above.
    EXPECT_EQ(SingleInstance::forward(path, {QString(SingleInstance::maxMessageBytes, u'a')}, &reply),
              SingleInstance::Forwarded::Refused);
    EXPECT_EQ(reply, "too many folders to hand over at once");
    EXPECT_EQ(requests.size(), 0);
}

TEST(SingleInstance, ASocketLeftByAKilledKelvoIsReplacedButALiveOneIsNot)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/kelvo.sock";
    leaveStaleSocket(path);
    ASSERT_TRUE(QFile::exists(path));
    // The file exists but nobody listens, which must count the same as no file at all.
    EXPECT_EQ(SingleInstance::forward(path, {"/x"}), SingleInstance::Forwarded::NoInstance);

    SingleInstanceServer first;
    ASSERT_TRUE(first.listen(path));
    SingleInstanceServer second;
    QString error;
    EXPECT_FALSE(second.listen(path, &error));
    EXPECT_EQ(error, "another Kelvo is listening at " + path);
    // The failed second listen() must leave the first one's socket in place and answering.
    EXPECT_TRUE(SingleInstance::answers(path));
}

TEST(SingleInstance, SocketLivesInTheUsersPrivateRuntimeFolder)
{
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    // Expected whenever the runtime folder is unset or open to others; the user id keeps users
    // apart in the shared temporary folder.
    const QString fallback = QDir::tempPath() + "/kelvo-" + QString::number(::getuid()) + "/kelvo.sock";
    {
        // Lives until the end of its block, so each case starts from the original environment.
        EnvironmentValue xdg("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        EXPECT_EQ(SingleInstance::socketPath(), runtime.path() + "/kelvo.sock");
    }
    {
        QTemporaryDir open;
        ::chmod(QFile::encodeName(open.path()).constData(), 0755);
        EnvironmentValue xdg("XDG_RUNTIME_DIR", open.path().toUtf8());
        EXPECT_EQ(SingleInstance::socketPath(), fallback) << "others could reach a socket in a folder they can enter";
    }
    {
        // A null array unsets the variable.
        EnvironmentValue xdg("XDG_RUNTIME_DIR", QByteArray());
        EXPECT_EQ(SingleInstance::socketPath(), fallback);
        struct stat info {};
        // The test never makes this folder itself, so its presence and its 0700 mode come from
        // socketPath().
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(fallback).path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}
