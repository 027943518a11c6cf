#include "ZUVer/github/GitHubClient.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/gateway/ProcessExecutor.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace kelvo {

namespace {

// gh's message shown to the user: a stray invalid byte must not blank the whole text.
QString failureText(const ProcessResult& result)
{
    return QString::fromUtf8(result.standardErrorData);
}

} // namespace

GitHubClientError::GitHubClientError(Case c) : ErrorOf(describe(c)), case_(std::move(c)) {}

QString GitHubClientError::describe(const Case& c)
{
    if (const auto* failed = std::get_if<CommandFailed>(&c))
        return failed->standardError.isEmpty() ? QStringLiteral("gh command failed") : QStringLiteral("gh: ") + failed->standardError;
    if (std::holds_alternative<GHNotFound>(c))
        return QStringLiteral("gh CLI not found on PATH");
    return QStringLiteral("gh returned no data");
}

GitHubClient::GitHubClient(QString workingDirectory)
    : workingDirectory_(std::move(workingDirectory))
{
}

ProcessResult GitHubClient::execute(const QStringList& arguments)
{
    // The log names the operation and the branch; the JSON field list and the texts of a new pull
    // request stay out of the system log.
    const QString label = arguments.mid(1, 4).join(QLatin1Char(' '));
    // An argument vector cannot carry a NUL: the title or body would be cut short there and the
    // pull request created with the rest of the user's text missing.
    for (const QString& argument : arguments) {
        if (argument.contains(QChar(0)))
            throw GitHubClientError::commandFailed(QStringLiteral("an argument holds a NUL character; nothing was run"));
    }
    try {
        return ProcessExecutor::execute(arguments, workingDirectory_, QStringLiteral("gh-exec"), label);
    } catch (const ProcessExecutor::SpawnFailure&) {
        throw GitHubClientError::ghNotFound();
    }
}

bool GitHubClient::isAvailable()
{
    {
        const std::lock_guard guard(mutex_);
        if (availabilityCache_)
            return *availabilityCache_;
    }
    bool available = false;
    try {
        available = execute({QStringLiteral("gh"), QStringLiteral("--version")}).exitCode == 0;
    } catch (...) {
        available = false;
    }
    const std::lock_guard guard(mutex_);
    availabilityCache_ = available;
    return available;
}

std::optional<GitHubPR> GitHubClient::prForBranch(const QString& branch)
{
    const ProcessResult result = execute({
        QStringLiteral("gh"),
        QStringLiteral("pr"),
        QStringLiteral("list"),
        QStringLiteral("--head"),
        branch,
        QStringLiteral("--state"),
        QStringLiteral("all"),
        QStringLiteral("--json"),
        QStringLiteral("number,url,state,isDraft,title,reviewDecision,comments"),
        QStringLiteral("--limit"),
        QStringLiteral("1"),
    });
    if (result.exitCode != 0)
        throw GitHubClientError::commandFailed(failureText(result));
    // The runner's text is empty for output that is not UTF-8; that is garbage, not "no pull request".
    if (result.standardOutput.isEmpty() && !result.standardOutputData.isEmpty())
        throw GitHubPRDecodingError(QStringLiteral("gh printed output that is not UTF-8 text"));
    return parseFirstPR(result.standardOutput);
}

GitHubPR GitHubClient::createPR(const QString& head, const QString& base, const QString& title, const QString& body,
                                bool draft)
{
    // gh reads "--title -x" as a title "-x" today, but a title or body is the user's free text:
    // the joined form keeps it a value whatever it starts with, in every option parser.
    QStringList arguments{
        QStringLiteral("gh"),
        QStringLiteral("pr"),
        QStringLiteral("create"),
        QStringLiteral("--head"),
        head,
        QStringLiteral("--base"),
        base,
        QStringLiteral("--title=") + title,
        QStringLiteral("--body=") + body,
    };
    if (draft)
        arguments << QStringLiteral("--draft");
    const ProcessResult result = execute(arguments);
    if (result.exitCode != 0)
        throw GitHubClientError::commandFailed(failureText(result));
    if (const std::optional<GitHubPR> created = prForBranch(head))
        return *created;
    // GitHub's list may not show a pull request made a moment ago; gh printed its address.
    if (std::optional<GitHubPR> printed = printedPR(result.standardOutput)) {
        printed->isDraft = draft;
        printed->title = title;
        return *printed;
    }
    throw GitHubClientError::unexpectedEmptyResponse();
}

std::optional<GitHubPR> GitHubClient::printedPR(const QString& output)
{
    // The last line that is a web address of a pull request ("https://github.com/o/r/pull/9").
    static const QRegularExpression address(QStringLiteral(R"(^https?://\S+/pull/(\d+)/?$)"));
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QRegularExpressionMatch match = address.match(line->trimmed());
        if (!match.hasMatch())
            continue;
        GitHubPR pr;
        pr.number = match.captured(1).toLongLong();
        pr.url = QUrl(line->trimmed());
        pr.state = GitHubPR::State::open;
        if (pr.number > 0 && pr.url.isValid())
            return pr;
    }
    return std::nullopt;
}

std::optional<GitHubPR> GitHubClient::parseFirstPR(const QString& from)
{
    const QString trimmed = from.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString problem;
    const std::optional<QJsonValue> document = parseJsonDocument(trimmed.toUtf8(), &problem);
    if (!document)
        throw GitHubPRDecodingError(QStringLiteral("gh printed text that is not JSON (%1)").arg(problem));
    if (!document->isArray())
        throw GitHubPRDecodingError(QStringLiteral("gh printed JSON that is not a list of pull requests"));
    const QJsonArray list = document->toArray();
    std::optional<GitHubPR> first;
    // Every element must be a pull request, as gh promises for --json; a stray one means the
    // output is not what was asked for.
    for (qsizetype i = 0; i < list.size(); ++i) {
        try {
            GitHubPR pr = GitHubPR::fromJson(list.at(i));
            if (!first)
                first = std::move(pr);
        } catch (const GitHubPRDecodingError& error) {
            throw GitHubPRDecodingError(QStringLiteral("gh printed an unreadable pull request (item %1): %2")
                                            .arg(i)
                                            .arg(error.message()));
        }
    }
    return first;
}

} // namespace kelvo
