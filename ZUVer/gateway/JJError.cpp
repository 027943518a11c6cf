/*
 * Words the gateway's failures for display. A JJError builds its message once, when constructed,
 * and keeps it as UTF-8 in what_. A DecodingError words itself through describe(), which adds the
 * place in the JSON that pathString() gives.
 */
#include "ZUVer/gateway/JJError.h"

namespace kelvo {

QString DecodingError::pathString() const
{
    // A path of "parents" and "0" reads "parents.0"; an empty one means the fault lies in the
    // outermost value.
    return codingPath.isEmpty() ? QStringLiteral("<root>") : codingPath.join(u'.');
}

QString DecodingError::describe() const
{
    switch (kind) {
    case Kind::typeMismatch:
        return QStringLiteral("type mismatch (expected ") + expectedType + QStringLiteral(") at ") + pathString()
               + QStringLiteral(": ") + explanation;
    case Kind::valueNotFound:
        return QStringLiteral("value missing (expected ") + expectedType + QStringLiteral(") at ") + pathString();
    case Kind::keyNotFound:
        return QStringLiteral("missing key `") + key + QStringLiteral("` at ") + pathString();
    case Kind::dataCorrupted:
        return QStringLiteral("data corrupted at ") + pathString() + QStringLiteral(": ") + explanation;
    }
    return QString();
}

QString DecodingError::genericMessage()
{
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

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
        // Only a StringParseError supplies its own words here. Any other underlying error shows
        // the generic sentence, without the coding path that describe() would give.
        const QString message = std::holds_alternative<StringParseError>(e->underlying)
                                    ? std::get<StringParseError>(e->underlying).description
                                    : DecodingError::genericMessage();
        return QStringLiteral("Parse error (") + e->context + QStringLiteral("): ") + message;
    }
    if (const auto* e = as<LaunchFailed>())
        return QStringLiteral("jj could not be started: ") + e->reason;
    // Whatever matched no test above ends here, so a new case needs its own branch before this
    // line.
    return QStringLiteral("jj not found in PATH");
}

} // namespace kelvo
