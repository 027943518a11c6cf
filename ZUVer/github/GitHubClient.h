#pragma once

#include "ZUVer/base/Error.h"
#include "ZUVer/github/GitHubPR.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <variant>

namespace kelvo {

struct ProcessResult;

// Why a gh run did not give an answer. Its text is what the user reads.
class GitHubClientError : public ErrorOf<GitHubClientError> {
public:
    struct CommandFailed {
        QString standardError;
        bool operator==(const CommandFailed&) const = default;
    };
    struct GHNotFound {
        bool operator==(const GHNotFound&) const = default;
    };
    struct UnexpectedEmptyResponse {
        bool operator==(const UnexpectedEmptyResponse&) const = default;
    };
    using Case = std::variant<CommandFailed, GHNotFound, UnexpectedEmptyResponse>;

    explicit GitHubClientError(Case c);
    static GitHubClientError commandFailed(const QString& standardError) { return GitHubClientError(CommandFailed{standardError}); }
    static GitHubClientError ghNotFound() { return GitHubClientError(GHNotFound{}); }
    static GitHubClientError unexpectedEmptyResponse() { return GitHubClientError(UnexpectedEmptyResponse{}); }

    const Case& kind() const { return case_; }
    template <typename T> bool is() const { return std::holds_alternative<T>(case_); }

    bool operator==(const GitHubClientError& other) const { return case_ == other.case_; }

private:
    // "gh command failed", "gh: <standard error>", "gh CLI not found on PATH", "gh returned no data".
    static QString describe(const Case& c);

    Case case_;
};

// The only road to GitHub: runs the gh tool in the repository's directory through the process
// runner and decodes what it prints. It holds no credentials and speaks no network protocol: gh
// finds the remote and the login itself. Thread-safe; calls may overlap, each running its own
// child. The operations are virtual so that the layers above can stand a fake in for it.
class GitHubClient {
public:
    explicit GitHubClient(QString workingDirectory);
    virtual ~GitHubClient() = default;
    GitHubClient(const GitHubClient&) = delete;
    GitHubClient& operator=(const GitHubClient&) = delete;

    const QString& workingDirectory() const { return workingDirectory_; }

    // Whether `gh --version` runs and exits with status 0. The first answer is kept for the life
    // of the client: installing or logging into gh takes effect with a new client.
    virtual bool isAvailable();

    // The branch's pull request in any state, or none. Throws GitHubClientError or
    // GitHubPRDecodingError.
    virtual std::optional<GitHubPR> prForBranch(const QString& branch);

    // Creates a pull request and looks it up again; when the lookup finds none yet, the address gh
    // printed stands for it. Throws GitHubClientError (unexpectedEmptyResponse when there is neither)
    // or GitHubPRDecodingError.
    virtual GitHubPR createPR(const QString& head, const QString& base, const QString& title, const QString& body,
                              bool draft);

    // The first pull request of `gh pr list --json ...` output; none for empty output or an empty
    // list. Throws GitHubPRDecodingError for anything else that is not a list of pull requests.
    static std::optional<GitHubPR> parseFirstPR(const QString& from);
    // The open pull request whose address `gh pr create` printed (its last such line); none when
    // it printed none.
    static std::optional<GitHubPR> printedPR(const QString& output);

private:
    ProcessResult execute(const QStringList& arguments);

    const QString workingDirectory_;
    std::mutex mutex_; // guards availabilityCache_ only; never held while gh runs
    std::optional<bool> availabilityCache_;
};

} // namespace kelvo
