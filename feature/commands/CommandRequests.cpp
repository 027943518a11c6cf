#include "feature/commands/CommandRequests.h"

#include "ZUVer/records/JJError.h"
#include "ZUVer/records/JJRecords.h"

#include <QUnhandledException>

namespace kelvo {

RepoCommandError::RepoCommandError(RepoCommand command, QString message)
    : ErrorOf(std::move(message)), command_(std::move(command))
{
}

namespace {

// Every child runs through /usr/bin/env, which answers for a tool missing from the search path
// with status 127 and a line of its own; the user needs to hear what to do about it instead.
bool isMissingJJ(const JJError& error)
{
    const auto* failed = error.as<JJError::CommandFailed>();
    return failed && failed->signal == 0 && failed->exitCode == 127
           && failed->standardError.startsWith(QLatin1String("/usr/bin/env:"));
}

} // namespace

QString userMessage(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const JJError*>(&error); e && isMissingJJ(*e))
        return JJError::jjNotFound().message()
               + QStringLiteral(": Kelvo runs jj %1 or newer for every read and change. Install it, or put the folder "
                                "that holds it on the search path, and open the repository again.")
                     .arg(JJVersion::minimumSupported().raw);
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
