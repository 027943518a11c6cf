#pragma once

// How the gateway runs jj and reads what jj prints. Only the gateway's own files include this
// header: every other part of the program asks JJClient for what it needs by name, so that the
// jj argument lists live in one place and stay exactly as the gateway's tests pin them.

#include "ZUVer/gateway/ProcessExecutor.h"
#include "ZUVer/records/JJError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace kelvo {

class JJInvocation {
public:
    // `readsAt`: every run reads the repository at that operation (`--at-operation`), unless its
    // arguments name one of their own.
    explicit JJInvocation(QString repositoryPath, std::optional<QString> readsAt = std::nullopt);

    // Runs `jj <JJClient::globalOptions> [-R <repositoryPath>] <arguments>` with the workspace
    // root as the working directory. An exit status outside `allowedExitCodes`, a jj ended by a signal
    // or a lost exit status writes the "[jj:error] " block to standard error and throws
    // JJError::CommandFailed; a jj that cannot be started throws JJError::LaunchFailed with the
    // system's reason.
    ProcessResult run(const QStringList& arguments, const QString& reason, bool includeRepoFlag = true,
                      const std::set<int>& allowedExitCodes = {0},
                      const StderrLineCallback& stderrLine = {}) const;
    // `run` that hands jj's standard output to `pieces` while jj prints it (see
    // ProcessExecutor::execute); the result's standard output stays empty. The pieces a failed
    // jj printed are handed on too: the failure is thrown after them. Each piece but the last
    // ends in `recordEnd`.
    // A `stop` requested ends jj (see ProcessExecutor::execute) and throws JJError::CommandFailed
    // without the "[jj:error] " block: the caller wanted it so.
    ProcessResult runStreaming(const QStringList& arguments, const QString& reason,
                               const StdoutPieceCallback& pieces, char recordEnd = '\n',
                               std::stop_token stop = {}) const;
    // `run` with `standardInput` on jj's standard input.
    ProcessResult runFeeding(const QStringList& arguments, const QByteArray& standardInput,
                             const QString& reason) const;
    // `run` that `stop` can end, with everything jj started (see ProcessExecutor::execute).
    ProcessResult runStoppable(const QStringList& arguments, const QString& reason, std::stop_token stop) const;

    // Every log the gateway reads is "log --no-graph --ignore-working-copy" with a template and
    // one or more "-r" options. The logs of commit records name the template first, the
    // one-column reads name the revset first; both orders are what jj's children show in the
    // system log and what the tests compare.
    enum class LogOrder { revsetFirst, templateFirst };
    static QStringList logArguments(const QString& revset, const QString& logTemplate,
                                    LogOrder order = LogOrder::revsetFirst,
                                    const std::optional<QString>& atOperation = std::nullopt);
    // The same with the "-r" options given whole (several of them for a long list of IDs).
    static QStringList logArguments(const QStringList& revsetOptions, const QString& logTemplate,
                                    LogOrder order, const std::optional<QString>& atOperation = std::nullopt);
    // One-column templates: one ID per line.
    static const QString commitIDLines;
    static const QString changeIDLines;
    // The first line of a one-column log, when it is a full change ID.
    static std::optional<QString> firstFullChangeID(const QString& output);

    // Decodes one record per non-empty line with T::fromJson (which throws DecodingError). The
    // first line that fails writes the "[Kelvo] parse failure (" line and throws
    // JJError::ParseError: no partial list is ever returned.
    template <typename T> static std::vector<T> parseNDJSON(const QByteArray& text, const QString& context)
    {
        std::vector<T> records;
        if (const std::optional<NDJSONLineFailure> failure = forEachNDJSONLine(
                text, 0, text.size(), [&](const QJsonValue& value) { records.push_back(T::fromJson(value)); },
                nullptr, lineDecoder(records)))
            throwNDJSONFailure(context, *failure);
        return records;
    }

    // The first template line that did not decode, numbered among the non-empty lines read.
    struct NDJSONLineFailure {
        qsizetype lineNumber = 0;
        QByteArray line;
        DecodingError error;
    };
    // Hands every non-empty line of text[from, to) to `decodeLine` until one fails; `from` is the
    // start of a line. `linesRead` (when given) receives the number of non-empty lines decoded.
    // `decodeRawLine`, when given, is tried first on each line's bytes; a line it declines
    // (returns false) goes through the JSON document and `decodeLine`.
    static std::optional<NDJSONLineFailure>
    forEachNDJSONLine(const QByteArray& text, qsizetype from, qsizetype to,
                      const std::function<void(const QJsonValue&)>& decodeLine,
                      qsizetype* linesRead = nullptr,
                      const std::function<bool(QByteArrayView)>& decodeRawLine = {});
    // The raw-line decoder of records that can read a well-formed line straight from its bytes.
    template <typename T> static std::function<bool(QByteArrayView)> lineDecoder(std::vector<T>& records)
    {
        if constexpr (requires(QByteArrayView line) { T::fromJsonLine(line); }) {
            return [&records](QByteArrayView line) {
                std::optional<T> record = T::fromJsonLine(line);
                if (!record)
                    return false;
                records.push_back(std::move(*record));
                return true;
            };
        } else {
            return {};
        }
    }
    // Writes the "[Kelvo] parse failure (" line and throws JJError::ParseError.
    [[noreturn]] static void throwNDJSONFailure(const QString& context, const NDJSONLineFailure& failure);

private:
    // Runs a complete jj argument list ("jj" first); any exit status is returned.
    ProcessResult execute(const QStringList& fullArguments, const QString& reason,
                          const StderrLineCallback& stderrLine, const std::optional<QByteArray>& standardInput,
                          const StdoutPieceCallback& stdoutPieces, std::stop_token stop,
                          char recordEnd) const;
    // jj refused to write a commit because exactly that commit already exists (one an undo or a
    // restore hid within the same second).
    static bool recreatesAHiddenCommit(const ProcessResult& result);
    ProcessResult runChecked(const QStringList& arguments, const QString& reason, bool includeRepoFlag,
                             const std::set<int>& allowedExitCodes, const StderrLineCallback& stderrLine,
                             const std::optional<QByteArray>& standardInput,
                             const StdoutPieceCallback& stdoutPieces = {}, std::stop_token stop = {},
                             char recordEnd = '\n', bool quietWhenStopped = false) const;

    QString repositoryPath_;
    std::optional<QString> readsAt_;
};

} // namespace kelvo
