#pragma once

#include "ZUVer/base/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace kelvo {

// The outcome of one child process. `standardOutput` and `standardError` are the streams decoded as UTF-8
// (a stream that is not valid UTF-8 as a whole is empty text); the raw bytes stay beside them
// for readers that must not lose a whole stream to one bad byte (diff text, template lines).
struct ProcessResult {
    QString standardOutput;
    QString standardError;
    // The child's exit status; for a child ended by a signal, the signal's number (see `signal`),
    // and -1 when the status was lost (see `statusLost`).
    int exitCode = 0;
    QByteArray standardOutputData;
    QByteArray standardErrorData;
    // The signal that ended the child, or 0 when it exited on its own.
    int signal = 0;
    // The child ended but its status could not be collected: nothing can say whether it succeeded,
    // so exitCode reads -1, never 0.
    bool statusLost = false;

    bool operator==(const ProcessResult&) const = default;
};

using StderrLineCallback = std::function<void(const QString& line)>;
// Receives a child's standard output while the child runs, in pieces that each end just after a
// line feed (only the last piece may end without one), in order, on the calling thread.
using StdoutPieceCallback = std::function<void(QByteArray piece)>;

// The only place that starts a child process. Children run through /usr/bin/env with an
// argument vector (never a shell), standard input from /dev/null, in a session of their own,
// with prompts disabled; the call blocks until the child has ended and both of its output
// streams are drained. There is no time-out; a running child is ended only when its caller
// asks to stop it.
class ProcessExecutor {
public:
    // The child could not be started at all; `error` is the system's reason (an errno value,
    // E2BIG for an argument list over the kernel's limits), also written in the SPAWN-FAIL line.
    class SpawnFailure : public ErrorOf<SpawnFailure> {
    public:
        explicit SpawnFailure(int error = 0);
        int error() const { return error_; }
        // The system's description of `error`.
        QString reason() const { return describe(error_); }

    private:
        static QString describe(int error);
        int error_ = 0;
    };

    ProcessExecutor() = delete;

    // How long output is still read after the child ended while something else keeps its pipes
    // open.
    static constexpr int orphanedPipeGraceMs = 2000;

    // `arguments` starts with the tool's name. `stderrLine` receives every non-empty line of
    // standard error as it arrives, on the calling thread, in order. When it throws, it gets no
    // more lines and its exception is thrown after the child has ended.
    // `standardInput`, when given, is what the child reads on its standard input (instead of
    // /dev/null): the way to hand a child a text too long for an argument.
    // `stdoutPieces`, when given, receives standard output while it is written (a long output is
    // then decoded while the child still works) and the result's standard output stays empty.
    // Every piece but the last ends in `pieceEnd`, so that no record is cut in two.
    // Like `stderrLine`, when it throws it gets no more pieces, and its exception is thrown after
    // the child has ended.
    // `stop`, when it can be requested, makes the child's session (it and whatever it started:
    // a merge tool's windows, say) the caller's to end: a request ends every process of it
    // (SIGTERM, then SIGKILL after stopGraceMs), and once the child has ended, whatever of it is
    // still running is ended too, so nothing it started outlives the call.
    static ProcessResult execute(const QStringList& arguments, const std::optional<QString>& workingDirectory,
                                 const QString& logTag, const QString& logLabel,
                                 const StderrLineCallback& stderrLine = {},
                                 const std::optional<QByteArray>& standardInput = std::nullopt,
                                 const StdoutPieceCallback& stdoutPieces = {}, std::stop_token stop = {},
                                 char pieceEnd = '\n');

    // Starts a child that hands something over to the desktop (xdg-open with a web address) and
    // waits for its exit status, which says whether the desktop took it. Set up as every child is
    // (argument vector through /usr/bin/env, its own session, /dev/null as input), with two
    // differences: its output goes to /dev/null, because what it starts (the user's browser)
    // inherits it and may write for as long as it runs; and it is never ended, at a quit either,
    // because that browser may run inside its session. The wait may therefore last as long as the
    // browser does: call it on a thread of its own. Returns the exit status, or -1 when the child
    // was ended by a signal or its status was lost; throws SpawnFailure when it cannot start.
    static int handOff(const QStringList& arguments, const QString& logTag, const QString& logLabel);

    // How long a stopped child's processes have after SIGTERM before SIGKILL.
    static constexpr int stopGraceMs = 2000;

    // For quitting only (while the process runs, a running child is never killed): ends the
    // session of every child running now (SIGTERM to its process group, SIGKILL to what is left
    // after `grace`), and from now on refuses to start a child (SpawnFailure with ECANCELED), so
    // that every call waiting on a child returns and nothing the process started outlives it.
    // Returns at once; any thread; a second call does nothing.
    static void endAllChildren(std::chrono::milliseconds grace);
    // The same at the very end of the process, whatever came before: every child still running
    // (a merge tool its window left open, a run whose thread the process abandons) has its session
    // ended here and now, SIGTERM first and SIGKILL for what is left after `grace`, so that
    // nothing started by this process outlives it.
    static void endRemainingChildren(std::chrono::milliseconds grace);
    // The process is on its way out (a quit began, or the user chose to cut running work off):
    // work that keeps a record for the next start (an Undo's journal) keeps it from now on, since
    // no window will show what it did. Any thread; never undone.
    static void noteEnding();
    // Whether noteEnding, endAllChildren or endRemainingChildren was called.
    static bool ending();

    // The least output handed to `stdoutPieces` at once while the child runs.
    static constexpr qsizetype stdoutPieceBytes = 256 * 1024;

    // The child's search path: the inherited one without empty or relative entries, then each
    // fixed tool directory that is not already there.
    static QString childSearchPath(const QString& inheritedPath, const QString& userName, const QString& home);

    // USER, else LOGNAME (present but empty counts), else the login name of the process's user.
    static QString userName();

    // Decodes `bytes` as UTF-8; empty text when any byte sequence is invalid.
    static QString decodeStrictUtf8(const QByteArray& bytes);
};

} // namespace kelvo
