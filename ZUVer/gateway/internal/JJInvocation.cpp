#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/JJWarnings.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/base/StandardError.h"
#include "ZUVer/base/SystemLog.h"
#include "ZUVer/records/VanishedFile.h"

#include <QDateTime>
#include <QThread>
#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace kelvo {

namespace {

// The first `limit` user-perceived characters of `text`, or nothing when it has no more.
std::optional<QString> graphemePrefix(const QString& text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return std::nullopt;
        ++count;
        if (count > limit)
            return text.left(position);
        position = next;
    }
}

QString repositoryName(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

} // namespace

const QString JJInvocation::commitIDLines = QStringLiteral("self.commit_id() ++ \"\\n\"");
const QString JJInvocation::changeIDLines = QStringLiteral("self.change_id() ++ \"\\n\"");

JJInvocation::JJInvocation(QString repositoryPath, std::optional<QString> readsAt)
    : repositoryPath_(std::move(repositoryPath)), readsAt_(std::move(readsAt))
{
}

ProcessResult JJInvocation::execute(const QStringList& fullArguments, const QString& reason,
                                    const StderrLineCallback& stderrLine,
                                    const std::optional<QByteArray>& standardInput,
                                    const StdoutPieceCallback& stdoutPieces, std::stop_token stop,
                                    char recordEnd) const
{
    const QString label = repositoryName(repositoryPath_) + QStringLiteral(" | ") + reason;
    // jj prints some paths (the conflicted-file list) relative to its working directory, so it
    // runs in the workspace root. A root that does not exist is left to jj to report; as the
    // working directory it would fail the launch and read as "jj not found".
    std::optional<QString> workingDirectory;
    if (!repositoryPath_.isEmpty() && QFileInfo(repositoryPath_).isDir())
        workingDirectory = repositoryPath_;
    try {
        return ProcessExecutor::execute(fullArguments, workingDirectory, QStringLiteral("jj-exec"), label,
                                        stderrLine, standardInput, stdoutPieces, std::move(stop), recordEnd);
    } catch (const ProcessExecutor::SpawnFailure& failure) {
        // A missing jj is reported by env (status 127); a launch that fails is something else,
        // most often an argument list over the kernel's limits, and says so.
        throw JJError::launchFailed(failure.reason());
    }
}

ProcessResult JJInvocation::run(const QStringList& arguments, const QString& reason, bool includeRepoFlag,
                                const std::set<int>& allowedExitCodes,
                                const StderrLineCallback& stderrLine) const
{
    return runChecked(arguments, reason, includeRepoFlag, allowedExitCodes, stderrLine, std::nullopt);
}

ProcessResult JJInvocation::runStreaming(const QStringList& arguments, const QString& reason,
                                         const StdoutPieceCallback& pieces, char recordEnd, std::stop_token stop) const
{
    return runChecked(arguments, reason, true, {0}, {}, std::nullopt, pieces, std::move(stop), recordEnd, true);
}

ProcessResult JJInvocation::runFeeding(const QStringList& arguments, const QByteArray& standardInput,
                                       const QString& reason) const
{
    return runChecked(arguments, reason, true, {0}, {}, standardInput);
}

ProcessResult JJInvocation::runStoppable(const QStringList& arguments, const QString& reason,
                                         std::stop_token stop) const
{
    return runChecked(arguments, reason, true, {0}, {}, std::nullopt, {}, std::move(stop));
}

namespace {

QString errorText(const ProcessResult& result)
{
    return result.standardError.isEmpty() ? QString::fromUtf8(result.standardErrorData) : result.standardError;
}

} // namespace

bool JJInvocation::recreatesAHiddenCommit(const ProcessResult& result)
{
    const QString standardError = errorText(result);
    return standardError.contains(QLatin1String("Newly-created commit"))
           && standardError.contains(QLatin1String("already exists"));
}

ProcessResult JJInvocation::runChecked(const QStringList& arguments, const QString& reason,
                                       bool includeRepoFlag, const std::set<int>& allowedExitCodes,
                                       const StderrLineCallback& stderrLine,
                                       const std::optional<QByteArray>& standardInput,
                                       const StdoutPieceCallback& stdoutPieces, std::stop_token stop,
                                       char recordEnd, bool quietWhenStopped) const
{
    // An argument vector cannot carry a NUL: it would silently cut the argument short.
    for (const QString& argument : arguments) {
        if (argument.contains(QChar(0)))
            throw JJError::unsafeOperation(
                QStringLiteral("A jj argument holds a NUL character; nothing was run."));
    }
    QStringList full{QStringLiteral("jj")};
    full << JJClient::globalOptions();
    if (includeRepoFlag)
        full << QStringLiteral("-R") << repositoryPath_;
    if (readsAt_ && !arguments.contains(QStringLiteral("--at-operation")) && !arguments.contains(QStringLiteral("--at-op")))
        full << QStringLiteral("--at-operation") << *readsAt_;
    full << arguments;
    ProcessResult result =
        execute(full, reason, stderrLine, standardInput, stdoutPieces, stop, recordEnd);
    // jj keeps a commit's times in whole seconds. A rewrite that comes out exactly like a commit an
    // undo or restore hid in the same second is refused as already existing, and jj leaves the
    // repository as it was; once the clock is in the next second the same command makes a commit of
    // its own. (A streamed read never writes a commit.)
    if (!stdoutPieces && result.signal == 0 && !result.statusLost && !allowedExitCodes.count(result.exitCode)
        && !stop.stop_requested() && recreatesAHiddenCommit(result)) {
        const qint64 intoNextSecond = 1000 - QDateTime::currentMSecsSinceEpoch() % 1000 + 20;
        QThread::msleep(static_cast<unsigned long>(intoNextSecond));
        result = execute(full, reason + QStringLiteral(" (again, in the next second)"), stderrLine, standardInput,
                         stdoutPieces, stop, recordEnd);
    }
    // An editor that saves by replacing a file can take it away between jj's listing of the working
    // copy and its reading of the file; jj then stops before it changes anything. Run again: the
    // next listing sees the file as it is now.
    for (int again = 1; again <= 2 && !stdoutPieces && result.signal == 0 && !result.statusLost
                        && !allowedExitCodes.count(result.exitCode) && !stop.stop_requested()
                        && fileVanishedWhileRecording(errorText(result));
         ++again)
        result = execute(full, reason + QStringLiteral(" (again, a file changed while jj read it)"), stderrLine,
                         standardInput, stdoutPieces, stop, recordEnd);
    JJWarnings::report(repositoryPath_, result.standardError);
    // A signal's number must not pass for an exit status jj gives on purpose (SIGINT is 2).
    if (result.signal == 0 && !result.statusLost && allowedExitCodes.count(result.exitCode))
        return result;
    // jj's message must survive a stray non-UTF-8 byte (a file name, a remote's reply).
    const QString standardError = result.standardError.isEmpty() && !result.standardErrorData.isEmpty()
                                      ? QString::fromUtf8(result.standardErrorData)
                                      : result.standardError;
    if (quietWhenStopped && stop.stop_requested())
        throw JJError::commandFailed(arguments, result.exitCode, standardError, result.signal);
    writeStandardError(SystemLog::redactCredentials(
                           QStringLiteral("[jj:error] ") + arguments.join(u' ') + QStringLiteral(" exit=") +
                           QString::number(result.exitCode) + u'\n' + standardError + u'\n')
                           .toUtf8());
    throw JJError::commandFailed(arguments, result.exitCode, standardError, result.signal);
}

std::optional<JJInvocation::NDJSONLineFailure>
JJInvocation::forEachNDJSONLine(const QByteArray& text, qsizetype from, qsizetype to,
                                const std::function<void(const QJsonValue&)>& decodeLine,
                                qsizetype* linesRead,
                                const std::function<bool(QByteArrayView)>& decodeRawLine)
{
    qsizetype lineNumber = 0;
    qsizetype start = from;
    while (start <= to) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0 || end > to)
            end = to;
        const qsizetype length = end - start;
        const qsizetype lineStart = start;
        start = end + 1;
        if (length == 0)
            continue;
        if (decodeRawLine && decodeRawLine(QByteArrayView(text.constData() + lineStart, length))) {
            ++lineNumber;
            continue;
        }
        const QByteArray line = QByteArray::fromRawData(text.constData() + lineStart, length);
        try {
            if (ProcessExecutor::decodeStrictUtf8(line).isEmpty()) {
                DecodingError e;
                e.kind = DecodingError::Kind::dataCorrupted;
                e.explanation = QStringLiteral("The given data was not valid UTF-8.");
                throw e;
            }
            decodeLine(parseJsonValue(line));
        } catch (const DecodingError& error) {
            if (linesRead)
                *linesRead = lineNumber;
            return NDJSONLineFailure{lineNumber, QByteArray(line.constData(), line.size()), error};
        }
        ++lineNumber;
    }
    if (linesRead)
        *linesRead = lineNumber;
    return std::nullopt;
}

void JJInvocation::throwNDJSONFailure(const QString& context, const NDJSONLineFailure& failure)
{
    const QString lineText = QString::fromUtf8(failure.line);
    const std::optional<QString> prefix = graphemePrefix(lineText, 400);
    const QString shown = prefix ? *prefix + QStringLiteral("…(truncated)") : lineText;
    writeStandardError((QStringLiteral("[Kelvo] parse failure (") + context + QStringLiteral(") line ") +
                        QString::number(failure.lineNumber) + QStringLiteral(": ") +
                        failure.error.describe() + QStringLiteral("\n  line: ") + shown + u'\n')
                           .toUtf8());
    throw JJError::parseError(context, failure.error);
}

std::optional<QString> JJInvocation::firstFullChangeID(const QString& output)
{
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty() || !Revset::isFullChangeID(lines.first().trimmed()))
        return std::nullopt;
    return lines.first().trimmed();
}

QStringList JJInvocation::logArguments(const QString& revset, const QString& logTemplate, LogOrder order,
                                       const std::optional<QString>& atOperation)
{
    return logArguments(QStringList{QStringLiteral("-r"), revset}, logTemplate, order, atOperation);
}

QStringList JJInvocation::logArguments(const QStringList& revsetOptions, const QString& logTemplate,
                                       LogOrder order, const std::optional<QString>& atOperation)
{
    QStringList arguments{QStringLiteral("log"), QStringLiteral("--no-graph"),
                          QStringLiteral("--ignore-working-copy")};
    const QStringList templateOption{QStringLiteral("-T"), logTemplate};
    if (order == LogOrder::templateFirst)
        arguments << templateOption << revsetOptions;
    else
        arguments << revsetOptions << templateOption;
    if (atOperation)
        arguments << QStringLiteral("--at-operation") << *atOperation;
    return arguments;
}

} // namespace kelvo
