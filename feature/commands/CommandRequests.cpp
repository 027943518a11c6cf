#include "feature/commands/CommandRequests.h"

#include "ZUVer/records/JJError.h"
#include "ZUVer/github/GitHubClient.h"
#include "ZUVer/persistence/PersistenceError.h"

#include <QUnhandledException>

namespace kelvo {

RepoCommandError::RepoCommandError(RepoCommand command, QString message)
    : command_(std::move(command)), message_(std::move(message)), what_(message_.toUtf8())
{
}

QString userMessage(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const RepoCommandError*>(&error))
        return e->message();
    if (const auto* e = dynamic_cast<const JJError*>(&error))
        return e->errorDescription();
    if (const auto* e = dynamic_cast<const GitHubClientError*>(&error))
        return e->errorDescription();
    if (const auto* e = dynamic_cast<const PersistenceError*>(&error))
        return e->message();
    if (const auto* e = dynamic_cast<const QUnhandledException*>(&error)) {
        if (e->exception())
            return userMessage(e->exception());
    }
    return QString::fromUtf8(error.what());
}

QString userMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userMessage(e);
    } catch (...) {
        return QStringLiteral("The command failed for an unknown reason.");
    }
}

} // namespace kelvo
