#include "ZUVer/records/JJError.h"

namespace kelvo {

JJError::JJError(Case c) : case_(std::move(c))
{
    what_ = errorDescription().toUtf8();
}

QString JJError::errorDescription() const
{
    if (const auto* e = as<UnsafeOperation>())
        return e->message;
    if (const auto* e = as<IncompatibleVersion>())
        return QStringLiteral("jj ") + e->found + QStringLiteral(" too old, need ") + e->minimum + u'+';
    if (const auto* e = as<CommandFailed>())
        return QStringLiteral("jj ") + e->command.join(u' ') + QStringLiteral(" failed (")
               + QString::number(e->exitCode) + QStringLiteral("): ") + e->stderr;
    if (const auto* e = as<ParseError>()) {
        const QString message = std::holds_alternative<StringParseError>(e->underlying)
                                    ? std::get<StringParseError>(e->underlying).description
                                    : DecodingError::genericMessage();
        return QStringLiteral("Parse error (") + e->context + QStringLiteral("): ") + message;
    }
    if (const auto* e = as<LaunchFailed>())
        return QStringLiteral("jj could not be started: ") + e->reason;
    return QStringLiteral("jj not found in PATH");
}

} // namespace kelvo
