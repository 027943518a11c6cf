#include "ZUVer/gateway/ProcessExecutor.h"

#include "ZUVer/base/Text.h"
#include "ZUVer/base/SystemLog.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <utility>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelvo {

namespace {

// The children running now, each the leader of its own session and process group, so that quitting
// can end them. A number is taken out before its child's status is collected: until then it cannot
// pass to another process, so signalling a listed group never reaches a stranger.
struct RunningChildren {
    std::mutex mutex;
    std::set<pid_t> leaders;
    bool ending = false;

    static RunningChildren& shared()
    {
        // Never destroyed: a child may still be collected while the process's statics go.
        static RunningChildren* const running = new RunningChildren;
        return *running;
    }
    // Lists a child just started; false when quitting has begun (the child's group is then ended
    // at once).
    bool add(pid_t pid)
    {
        const std::lock_guard lock(mutex);
        leaders.insert(pid);
        if (ending)
            ::kill(-pid, SIGTERM);
        return !ending;
    }
    void remove(pid_t pid)
    {
        const std::lock_guard lock(mutex);
        leaders.erase(pid);
    }
    bool isEnding()
    {
        const std::lock_guard lock(mutex);
        return ending;
    }
    void signalAll(int sig)
    {
        const std::lock_guard lock(mutex);
        for (pid_t pid : leaders)
            ::kill(-pid, sig);
    }
};

// A process started with standard input (or output) closed hands descriptor 0 (or 1, 2) to the
// next file any of its threads opens, and frees it again when that file is closed. A child's
// output file holding one of those numbers would be replaced by the child's own standard input
// (/dev/null) before it is set up as standard output, and jj's answer would be lost: an empty
// read that looks like a repository with nothing in it. Every descriptor a child is given is
// therefore moved above them when it is made; filling the free numbers once would not do, as a
// file another thread has open at that moment leaves the number to be freed later.
int aboveStandardDescriptors(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

QString envValue(const char* name, bool* present = nullptr)
{
    const char* value = ::getenv(name);
    if (present)
        *present = value != nullptr;
    return value ? QString::fromLocal8Bit(value) : QString();
}

// The environment of every child: inherited, with the rebuilt search path and every prompt
// turned into a fast failure. A child that waits for a password or an editor would hold the
// repository's command gate for ever. ssh needs nothing of ours: in its own session the child has
// no terminal to ask on and askpass is switched off, so a key that needs a passphrase or an
// unknown host fails at once. Setting GIT_SSH_COMMAND for batch mode would also override the
// user's own core.sshCommand (git gives the variable priority), so it is left as the user has it.
std::vector<QByteArray> childEnvironment()
{
    std::vector<QByteArray> env;
    QString inheritedPath;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        const qsizetype eq = entry.indexOf('=');
        const QByteArray name = eq < 0 ? entry : entry.left(eq);
        if (name == "PATH") {
            inheritedPath = QString::fromLocal8Bit(entry.mid(eq + 1));
            continue;
        }
        if (name == "GIT_TERMINAL_PROMPT" || name == "JJ_EDITOR" || name == "SSH_ASKPASS_REQUIRE")
            continue;
        env.push_back(entry);
    }
    QString home = envValue("HOME");
    if (home.isEmpty()) {
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = QString::fromLocal8Bit(pw->pw_dir);
    }
    env.push_back("PATH=" + ProcessExecutor::childSearchPath(inheritedPath, ProcessExecutor::userName(), home)
                                .toLocal8Bit());
    env.push_back("GIT_TERMINAL_PROMPT=0");
    env.push_back("JJ_EDITOR=false");
    env.push_back("SSH_ASKPASS_REQUIRE=never");
    return env;
}

// Splits the pending standard-error bytes into lines at CR or LF and delivers the non-empty
// ones. With `atEnd` the unterminated rest is a line too.
// A callback that throws gets no further lines; its exception is kept in `failure` and thrown
// once the child has ended, because leaving now would stop draining the pipes and the child
// would block on a full one for ever.
void deliverLines(QByteArray& pending, bool atEnd, const QString& logTag, const QString& logLabel,
                  const StderrLineCallback& stderrLine, std::exception_ptr& failure)
{
    auto deliver = [&](const QByteArray& bytes) {
        const QString line = text::trimBlanks(ProcessExecutor::decodeStrictUtf8(bytes));
        if (line.isEmpty())
            return;
        SystemLog::write(logTag, QStringLiteral("[%1] STDERR %2 | %3").arg(logTag, logLabel, line));
        if (failure)
            return;
        try {
            stderrLine(line);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const char c = pending.at(i);
        if (c == '\r' || c == '\n') {
            deliver(pending.mid(start, i - start));
            start = i + 1;
        }
    }
    pending.remove(0, start);
    if (atEnd && !pending.isEmpty()) {
        deliver(pending);
        pending.clear();
    }
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// A process started with SIGCHLD ignored (some launchers and shells leave it so) has its children
// reaped by the kernel: waitpid() then fails and every child would read as having exited with 0,
// a rejected push as a success. The disposition is put back to the default before each child
// starts; a handler someone installed stays, without the flag that discards the status.
void keepChildStatusCollectable()
{
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) != 0)
        return;
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    if (!ignored && !(current.sa_flags & SA_NOCLDWAIT))
        return;
    if (ignored) {
        current.sa_handler = SIG_DFL;
        sigemptyset(&current.sa_mask);
    }
    current.sa_flags &= ~SA_NOCLDWAIT;
    ::sigaction(SIGCHLD, &current, nullptr);
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// What a child wrote to its memory file from `from` up to `to`, appended to `out`, in as few
// reads as the kernel allows. What a process left behind by the child writes after this is not
// waited for.
void readMemoryFile(int fd, qsizetype from, qsizetype to, QByteArray& out)
{
    const qsizetype start = out.size();
    out.resize(start + (to - from));
    qsizetype done = 0;
    while (done < to - from) {
        const ssize_t n = ::pread(fd, out.data() + start + done, size_t(to - from - done), off_t(from + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    out.truncate(start + done);
}

qsizetype memoryFileSize(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0)
        return 0;
    return qsizetype(info.st_size);
}

} // namespace

ProcessExecutor::SpawnFailure::SpawnFailure(int error)
    : ErrorOf(QStringLiteral("child process could not be started: ") + describe(error)), error_(error)
{
}

QString ProcessExecutor::SpawnFailure::describe(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString ProcessExecutor::decodeStrictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    return text;
}

QString ProcessExecutor::userName()
{
    bool present = false;
    QString name = envValue("USER", &present);
    if (present)
        return name;
    name = envValue("LOGNAME", &present);
    if (present)
        return name;
    if (const passwd* pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    if (const char* login = ::getlogin())
        return QString::fromLocal8Bit(login);
    return QString();
}

void ProcessExecutor::endAllChildren(std::chrono::milliseconds grace)
{
    RunningChildren& running = RunningChildren::shared();
    {
        const std::lock_guard lock(running.mutex);
        if (std::exchange(running.ending, true))
            return;
    }
    SystemLog::write(QStringLiteral("jj-exec"), QStringLiteral("[jj-exec] QUIT  ending every child process"));
    running.signalAll(SIGTERM);
    // Detached: the caller is on its way out and must not wait; what the signal left alive is
    // killed after the grace period, if this process still exists by then.
    std::thread([grace] {
        std::this_thread::sleep_for(grace);
        RunningChildren::shared().signalAll(SIGKILL);
    }).detach();
}

namespace {
std::atomic<bool> endingNoted{false};
} // namespace

void ProcessExecutor::noteEnding()
{
    endingNoted.store(true);
}

bool ProcessExecutor::ending()
{
    return endingNoted.load() || RunningChildren::shared().isEnding();
}

void ProcessExecutor::endRemainingChildren(std::chrono::milliseconds grace)
{
    RunningChildren& running = RunningChildren::shared();
    {
        const std::lock_guard lock(running.mutex);
        running.ending = true;
        if (running.leaders.empty())
            return;
    }
    running.signalAll(SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < until) {
        {
            const std::lock_guard lock(running.mutex);
            if (running.leaders.empty())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    running.signalAll(SIGKILL);
}

int ProcessExecutor::handOff(const QStringList& arguments, const QString& logTag, const QString& logLabel)
{
    std::vector<QByteArray> argStore;
    argStore.push_back("/usr/bin/env");
    for (const QString& a : arguments)
        argStore.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore = childEnvironment();
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    SystemLog::write(logTag, QStringLiteral("[%1] START %2").arg(logTag, logLabel));
    keepChildStatusCollectable();
    pid_t pid = -1;
    int spawnError = 0;
    {
        SpawnSetup setup;
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP,
                        SIGTTIN, SIGTTOU})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&setup.attr, &none);
        posix_spawnattr_setsigdefault(&setup.attr, &defaults);
        posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        spawnError = ::posix_spawn(&pid, "/usr/bin/env", &setup.actions, &setup.attr, argv.data(), envp.data());
    }
    if (spawnError != 0) {
        SystemLog::write(logTag, QStringLiteral("[%1] SPAWN-FAIL %2 %3")
                                     .arg(logTag, logLabel, QString::fromLocal8Bit(std::strerror(spawnError))));
        throw SpawnFailure(spawnError);
    }
    int status = 0;
    bool collected = true;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // Reaped by someone else: nothing says the desktop took it.
            collected = false;
            break;
        }
    }
    const int exitCode = collected && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    SystemLog::write(logTag, u'[' + logTag + QStringLiteral("] END   ") + logLabel + QStringLiteral(" exit=")
                                 + QString::number(exitCode));
    return exitCode;
}

QString ProcessExecutor::childSearchPath(const QString& inheritedPath, const QString& userName, const QString& home)
{
    QStringList parts;
    for (const QString& part : inheritedPath.split(u':')) {
        // An empty or relative entry would make the tool lookup depend on the child's working
        // directory, which is the repository: a repository could then supply its own `jj`.
        if (part.startsWith(u'/'))
            parts << part;
    }
    QStringList fixed{QStringLiteral("/etc/profiles/per-user/") + userName + QStringLiteral("/bin"),
                      QStringLiteral("/run/current-system/sw/bin")};
    if (home.startsWith(u'/')) {
        const QString base = home.endsWith(u'/') ? home.chopped(1) : home;
        fixed << base + QStringLiteral("/.cargo/bin") << base + QStringLiteral("/.local/bin");
    }
    fixed << QStringLiteral("/usr/local/bin") << QStringLiteral("/home/linuxbrew/.linuxbrew/bin")
          << QStringLiteral("/usr/bin") << QStringLiteral("/bin") << QStringLiteral("/usr/sbin")
          << QStringLiteral("/sbin");
    for (const QString& dir : fixed) {
        if (!parts.contains(dir))
            parts << dir;
    }
    return parts.join(u':');
}

ProcessResult ProcessExecutor::execute(const QStringList& arguments, const std::optional<QString>& workingDirectory,
                                       const QString& logTag, const QString& logLabel,
                                       const StderrLineCallback& stderrLine,
                                       const std::optional<QByteArray>& standardInput,
                                       const StdoutPieceCallback& stdoutPieces, std::stop_token stop,
                                       char pieceEnd)
{
    std::vector<QByteArray> argStore;
    argStore.push_back("/usr/bin/env");
    for (const QString& a : arguments)
        argStore.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore = childEnvironment();
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto wallStart = std::chrono::steady_clock::now();
    const quint64 spanStartNs = Perf::nowNs();
    SystemLog::write(logTag, QStringLiteral("[%1] START %2").arg(logTag, logLabel));

    auto spawnFailed = [&](int error) -> ProcessResult {
        SystemLog::write(logTag, QStringLiteral("[%1] SPAWN-FAIL %2 %3")
                                     .arg(logTag, logLabel, QString::fromLocal8Bit(std::strerror(error))));
        throw SpawnFailure(error);
    };
    // The process is quitting: a child started now would only be ended again.
    if (RunningChildren::shared().isEnding())
        return spawnFailed(ECANCELED);

    // Standard output goes to a memory file when the system has them: the child writes at its
    // own pace without ever waking us (jj writes each log line in two calls, and a pipe would
    // hand us every one of them), and nothing stalls on a full pipe. It is read in one piece
    // once the child has ended. Without memory files it is a pipe, drained beside standard error.
    // Close-on-exec descriptors: a child started concurrently by another thread must not inherit
    // our ends, or our reads would wait for its end instead of this child's.
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Standard input given as text is a memory file too, written whole before the start.
    int inFile = -1;
    if (standardInput) {
        inFile = aboveStandardDescriptors(::memfd_create("kelvo-child-stdin", MFD_CLOEXEC));
        if (inFile < 0)
            return spawnFailed(errno);
        qsizetype written = 0;
        while (written < standardInput->size()) {
            const ssize_t n = ::write(inFile, standardInput->constData() + written, size_t(standardInput->size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                closeFd(inFile);
                return spawnFailed(error);
            }
            written += n;
        }
        ::lseek(inFile, 0, SEEK_SET);
    }
    const auto makePipe = [](int ends[2]) {
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        ends[0] = aboveStandardDescriptors(ends[0]);
        ends[1] = aboveStandardDescriptors(ends[1]);
        if (ends[0] >= 0 && ends[1] >= 0)
            return true;
        const int error = errno;
        closeFd(ends[0]);
        closeFd(ends[1]);
        errno = error;
        return false;
    };
    int outFile = aboveStandardDescriptors(::memfd_create("kelvo-child-stdout", MFD_CLOEXEC));
    if (outFile < 0 && !makePipe(outPipe)) {
        const int error = errno;
        closeFd(inFile);
        return spawnFailed(error);
    }
    if (!makePipe(errPipe)) {
        const int error = errno;
        closeFd(inFile);
        closeFd(outFile);
        closeFd(outPipe[0]);
        closeFd(outPipe[1]);
        return spawnFailed(error);
    }

    keepChildStatusCollectable();
    pid_t pid = -1;
    int spawnError = 0;
    {
        SpawnSetup setup;
        if (inFile >= 0)
            posix_spawn_file_actions_adddup2(&setup.actions, inFile, 0);
        else
            posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, outFile >= 0 ? outFile : outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&setup.actions, errPipe[1], 2);
        QByteArray dir;
        if (workingDirectory) {
            dir = workingDirectory->toLocal8Bit();
            posix_spawn_file_actions_addchdir_np(&setup.actions, dir.constData());
        }
        // Own session: a Ctrl-C in the terminal that started us must not kill jj mid-operation.
        // Signal dispositions and mask start from the defaults, whatever this process changed.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP,
                        SIGTTIN, SIGTTOU})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&setup.attr, &none);
        posix_spawnattr_setsigdefault(&setup.attr, &defaults);
        posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        spawnError = ::posix_spawn(&pid, "/usr/bin/env", &setup.actions, &setup.attr, argv.data(), envp.data());
    }
    closeFd(inFile);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    if (spawnError != 0) {
        closeFd(outFile);
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        return spawnFailed(spawnError);
    }

    RunningChildren::shared().add(pid);

    // Both streams are drained together, so a child that fills one pipe never blocks while we
    // wait on the other.
    QByteArray out;
    QByteArray err;
    QByteArray pending;
    std::exception_ptr callbackFailure;
    std::vector<char> buffer(1 << 18);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Standard output handed on while the child runs: how much of the memory file was read, and
    // in `out` the bytes not handed on yet.
    const bool streaming = bool(stdoutPieces);
    qsizetype memoryFileRead = 0;
    qsizetype outTotal = 0;
    const auto handOnOutput = [&](bool atEnd) {
        if (outFile >= 0) {
            const qsizetype size = memoryFileSize(outFile);
            if (!atEnd && size - memoryFileRead < stdoutPieceBytes)
                return;
            if (size > memoryFileRead) {
                readMemoryFile(outFile, memoryFileRead, size, out);
                memoryFileRead = size;
            }
        }
        const qsizetype cut = atEnd ? out.size() : out.lastIndexOf(pieceEnd) + 1;
        if (cut <= 0)
            return;
        QByteArray rest = out.mid(cut);
        out.truncate(cut);
        QByteArray piece = std::exchange(out, std::move(rest));
        if (callbackFailure)
            return;
        try {
            stdoutPieces(std::move(piece));
        } catch (...) {
            callbackFailure = std::current_exception();
        }
    };
    // The child leads a session of its own, so its process group holds what it started too (a
    // tool that moves itself into a session of its own is beyond reach). Until the child's status
    // is collected its number cannot pass to another process, so the group is signalled only
    // before that.
    const bool groupIsOurs = stop.stop_possible();
    std::optional<std::chrono::steady_clock::time_point> killAt;
    const auto endGroup = [pid](int sig) { ::kill(-pid, sig); };
    int open = outPipe[0] >= 0 ? 2 : 1;
    // A process that the child left behind (an ssh connection master started by git, say) may
    // hold the pipes open long after the child ended; the call must not wait for it, or the
    // repository's command gate would stay taken. Once the child has ended, what is still
    // unread after a short grace period is given up. Nothing is killed unless the caller can stop
    // the child (see `stop`).
    // The check also runs while data flows, or a leftover process that keeps writing would keep
    // the call going for as long as it lives.
    bool childEnded = false;
    std::chrono::steady_clock::time_point giveUpAt;
    auto lastEndCheck = std::chrono::steady_clock::now();
    const auto checkChildEnded = [&] {
        lastEndCheck = std::chrono::steady_clock::now();
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            childEnded = true;
            giveUpAt = lastEndCheck + std::chrono::milliseconds(orphanedPipeGraceMs);
        }
    };
    while (open > 0) {
        if (groupIsOurs && !childEnded && stop.stop_requested()) {
            const auto now = std::chrono::steady_clock::now();
            if (!killAt) {
                SystemLog::write(logTag, u'[' + logTag + QStringLiteral("] STOP  ") + logLabel);
                endGroup(SIGTERM);
                killAt = now + std::chrono::milliseconds(stopGraceMs);
            } else if (now >= *killAt) {
                endGroup(SIGKILL);
                killAt = now + std::chrono::hours(1);
            }
        }
        if (!childEnded && std::chrono::steady_clock::now() - lastEndCheck >= std::chrono::milliseconds(250))
            checkChildEnded();
        // What the child left running would hold its pipes open for the grace period; it ends now.
        // So too when the process is quitting: nothing waits for what the child left behind.
        if (childEnded && (groupIsOurs || RunningChildren::shared().isEnding()))
            endGroup(SIGKILL);
        // The memory file gives no sign of new output: while it is handed on as it comes, it is
        // looked at a few times in each of jj's milliseconds of work.
        int timeoutMs = streaming && outFile >= 0 ? 4 : groupIsOurs ? 50 : 250;
        if (childEnded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  giveUpAt - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                break;
            timeoutMs = int(left);
        }
        const int ready = ::poll(fds, 2, timeoutMs);
        if (streaming && outFile >= 0)
            handOnOutput(false);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            if (!childEnded)
                checkChildEnded();
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (i == 0) {
                out.append(buffer.data(), n);
                outTotal += n;
                if (streaming && out.size() >= stdoutPieceBytes)
                    handOnOutput(false);
            } else {
                err.append(buffer.data(), n);
                if (stderrLine) {
                    pending.append(buffer.data(), n);
                    deliverLines(pending, false, logTag, logLabel, stderrLine, callbackFailure);
                }
            }
        }
    }
    // What the child started and left running goes with it.
    if (groupIsOurs) {
        if (stop.stop_requested())
            endGroup(SIGKILL);
        siginfo_t info{};
        while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        endGroup(SIGKILL);
    }
    for (pollfd& f : fds) {
        if (f.fd >= 0)
            ::close(f.fd);
    }
    if (stderrLine)
        deliverLines(pending, true, logTag, logLabel, stderrLine, callbackFailure);

    int status = 0;
    bool statusLost = false;
    RunningChildren::shared().remove(pid);
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR)
            continue;
        // Reaped by someone else (SIGCHLD ignored again by another thread, a stray waitpid(-1)):
        // the outcome is unknown, which must never read as success.
        statusLost = true;
        SystemLog::write(logTag, QStringLiteral("[%1] STATUS-LOST %2 %3")
                                     .arg(logTag, logLabel, QString::fromLocal8Bit(std::strerror(errno))));
        break;
    }
    if (outFile >= 0) {
        const qsizetype size = memoryFileSize(outFile);
        outTotal = size;
        if (!streaming)
            readMemoryFile(outFile, 0, size, out);
    }
    if (streaming)
        handOnOutput(true);
    closeFd(outFile);
    int exitCode = -1;
    int signal = 0;
    if (!statusLost && WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
    } else if (!statusLost && WIFSIGNALED(status)) {
        signal = WTERMSIG(status);
        exitCode = signal;
    }

    const auto durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wallStart).count();
    // Concatenated, not formatted: a label may itself hold "%1" (a revset, a bookmark name).
    SystemLog::write(logTag, u'[' + logTag + QStringLiteral("] END   ") + logLabel + QStringLiteral(" exit=")
                                 + QString::number(exitCode) + QStringLiteral(" dur=")
                                 + QString::number(qint64(durationMs)) + QStringLiteral("ms bytes=")
                                 + QString::number(outTotal));

    if (Perf::isEnabled())
        Perf::record(logLabel, PerfCategory::subprocess, spanStartNs);
    if (callbackFailure)
        std::rethrow_exception(callbackFailure);

    ProcessResult result;
    result.standardOutput = decodeStrictUtf8(out);
    result.standardError = decodeStrictUtf8(err);
    result.exitCode = exitCode;
    result.signal = signal;
    result.statusLost = statusLost;
    result.standardOutputData = std::move(out);
    result.standardErrorData = std::move(err);
    return result;
}

} // namespace kelvo
