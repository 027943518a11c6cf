#include "feature/commands/CommandRequests.h"

#include <QUnhandledException>

namespace kelvo {

RepoCommandError::RepoCommandError(RepoCommand command, QString message)
    : ErrorOf(std::move(message)), command_(std::move(command))
{
}

QString userMessage(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const Error*>(&error))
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
