#pragma once

#include "ZUVer/gateway/JJError.h"
#include "ZUVer/gateway/ProcessExecutor.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvo {

// The gateway to jj for one repository (the root of one workspace). It holds only its path:
// every operation is a blocking, thread-safe call that runs jj as a child process, so several
// operations of one gateway run their children at the same time. Callers choose the thread.
//
// Operations are grouped by family below; each family has its own implementation file
// (JJClientInvocation.cpp, JJClientReads.cpp, ...). Add a new family as a block of its own.
class JJClient {
public:
    explicit JJClient(QString repositoryPath);

    const QString& repositoryPath() const { return repositoryPath_; }

    // ===================================================================================
    // Invocation (JJClientInvocation.cpp)
    // ===================================================================================

    // Runs `jj --no-pager --color=never [-R <repositoryPath>] <arguments>` with the workspace root
    // as the working directory. An exit status outside `allowedExitCodes` writes the
    // "[jj:error] " block to standard error and throws JJError::CommandFailed; a jj that cannot
    // be started throws JJError::JJNotFound.
    ProcessResult run(const QStringList& arguments, const QString& reason, bool includeRepoFlag = true,
                      const std::set<int>& allowedExitCodes = {0}, const StderrLineCallback& stderrLine = {}) const;

    // Decodes one record per non-empty line with T::fromJson (which throws DecodingError). The
    // first line that fails writes the "[Kelvo] parse failure (" line and throws
    // JJError::ParseError: no partial list is ever returned.
    template <typename T> static std::vector<T> parseNDJSON(const QByteArray& text, const QString& context)
    {
        std::vector<T> records;
        forEachNDJSONLine(text, context, [&](const QJsonValue& value) { records.push_back(T::fromJson(value)); });
        return records;
    }

    // The change ID that jj names in a "Created new commit " line of standard error, or none.
    static std::optional<QString> parseCreatedChangeID(const QString& stderr);

    // The one literal encoder of the revset and fileset languages: a double-quoted string with
    // backslash, double quote and control characters escaped.
    static QString quoteLiteral(const QString& text);
    // "bookmarks(exact:\"<name>\")"
    static QString bookmarkSetRevset(const QString& name);
    // "latest(bookmarks(exact:\"<name>\"))"
    static QString bookmarkTipRevset(const QString& name);
    // "root:\"<path>\"" for each path, in order.
    static QStringList rootFilesets(const QStringList& paths);

    // Checks for IDs that are spliced into a revset without quoting.
    static bool isCommitID(const QString& text);
    static bool isFullChangeID(const QString& text);
    static bool isOperationID(const QString& text);

    // Writes one block to standard error in one write, unbuffered (diagnostic lines of the
    // gateway: "[jj:error] ", "[Kelvo] parse failure (").
    static void writeDiagnostic(const QString& text);

private:
    // Runs a complete jj argument list ("jj" first); any exit status is returned.
    ProcessResult execute(const QStringList& fullArguments, const QString& reason,
                          const StderrLineCallback& stderrLine) const;

    static void forEachNDJSONLine(const QByteArray& text, const QString& context,
                                  const std::function<void(const QJsonValue&)>& decodeLine);

    QString repositoryPath_;
};

} // namespace kelvo
