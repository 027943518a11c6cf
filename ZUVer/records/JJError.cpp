/*
 * Turns each kind of jj failure into the text a user reads. The constructor runs describe on the
 * case before storing it, so the text is fixed at creation while callers can still ask the stored
 * case for its details. For a failed command the wording is chosen from the signal, then the
 * standard error, then the exit code.
 */
#include "ZUVer/records/JJError.h"
#include "ZUVer/records/VanishedFile.h"

#include <cstring>

namespace kelvo {

namespace {

// The command as a message shows it: a template or a revset can run to thousands of characters,
// and jj's reason must not disappear behind it.
QString shownCommand(const QStringList& command)
{
    // An argument of 80 characters stays whole; one of 81 becomes its first 40 and an ellipsis.
    constexpr qsizetype longest = 80;
    QStringList shown;
    shown.reserve(command.size());
    for (const QString& argument : command)
        shown << (argument.size() > longest ? argument.left(longest / 2) + QStringLiteral("…") : argument);
    return shown.join(u' ');
}

QString signalName(int signal)
{
    const char* description = ::sigdescr_np(signal);
    return description ? QString::fromLocal8Bit(description) : QStringLiteral("unknown signal");
}

} // namespace

// The base is initialised before case_, so describe reads c before it is moved from.
JJError::JJError(Case c) : ErrorOf(describe(c)), case_(std::move(c)) {}

bool fileVanishedWhileRecording(const QString& standardError)
{
    // A missing file alone is not enough: the failure must also come from recording the working
    // copy.
    return standardError.contains(QLatin1String("Failed to snapshot the working copy"))
           && (standardError.contains(QLatin1String("(os error 2)"))
               || standardError.contains(QLatin1String("No such file or directory")));
}

QString JJError::describe(const Case& c)
{
    if (const auto* e = std::get_if<UnsafeOperation>(&c))
        return e->message;
    if (const auto* e = std::get_if<IncompatibleVersion>(&c))
        return QStringLiteral("jj ") + e->found + QStringLiteral(" too old, need ") + e->minimum + u'+';
    if (const auto* e = std::get_if<CommandFailed>(&c)) {
        const QString command = QStringLiteral("jj ") + shownCommand(e->command);
        // The line break belongs to this text, so a silent jj leaves no empty line after the
        // command.
        const QString said = e->standardError.isEmpty() ? QString() : QStringLiteral("\n") + e->standardError;
        if (e->signal > 0)
            return QStringLiteral("jj was killed by signal ") + QString::number(e->signal) + QStringLiteral(" (")
                   + signalName(e->signal) + QStringLiteral(") while running: ") + command + said;
        if (fileVanishedWhileRecording(e->standardError))
            return QStringLiteral("A file changed while jj was reading the working copy, so nothing was changed. "
                                  "Your files are kept as they are on disk. Try again.");
        if (e->exitCode < 0)
            return QStringLiteral("jj ended but its exit status was lost, so whether it succeeded is unknown: ")
                   + command + said;
        return command + QStringLiteral(" failed (") + QString::number(e->exitCode) + QStringLiteral("): ")
               + e->standardError;
    }
    if (const auto* e = std::get_if<ParseError>(&c)) {
        // Only a StringParseError shows its own words; a decoder's details stay in the stored
        // case.
        const QString message = std::holds_alternative<StringParseError>(e->underlying)
                                    ? std::get<StringParseError>(e->underlying).description
                                    : DecodingError::genericMessage();
        return QStringLiteral("Parse error (") + e->context + QStringLiteral("): ") + message;
    }
    if (const auto* e = std::get_if<LaunchFailed>(&c))
        return QStringLiteral("jj could not be started: ") + e->reason;
    // Only JJNotFound is left here; an alternative added to Case without its own branch would get
    // this text too.
    return QStringLiteral("jj not found in PATH");
}

} // namespace kelvo
