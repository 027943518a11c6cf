#pragma once

#include "ZUVer/base/Error.h"
#include "ZUVer/base/JsonDecoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>

namespace kelvo {

// A parse failure that has no decoder error to carry ("cannot parse: " + jj's output, ...).
struct StringParseError {
    QString description;

    bool operator==(const StringParseError&) const = default;
};

// The one error type of the gateway and of every operation built on it.
class JJError : public ErrorOf<JJError> {
public:
    struct UnsafeOperation {
        QString message;
        bool operator==(const UnsafeOperation&) const = default;
    };
    struct IncompatibleVersion {
        QString found;
        QString minimum;
        bool operator==(const IncompatibleVersion&) const = default;
    };
    struct CommandFailed {
        QStringList command; // the operation's arguments, without "jj", global options or -R
        int exitCode = 0;    // -1: jj ended but its status was lost
        QString standardError;
        int signal = 0; // the signal that killed jj, or 0 when it exited on its own
        bool operator==(const CommandFailed&) const = default;
    };
    struct ParseError {
        QString context;
        std::variant<StringParseError, DecodingError> underlying;
        bool operator==(const ParseError&) const = default;
    };
    // jj could not be started at all; `reason` is the system's (for example "Argument list too
    // long").
    struct LaunchFailed {
        QString reason;
        bool operator==(const LaunchFailed&) const = default;
    };
    struct JJNotFound {
        bool operator==(const JJNotFound&) const = default;
    };
    using Case = std::variant<UnsafeOperation, IncompatibleVersion, CommandFailed, ParseError, LaunchFailed, JJNotFound>;

    explicit JJError(Case c);

    static JJError unsafeOperation(const QString& message) { return JJError(UnsafeOperation{message}); }
    static JJError incompatibleVersion(const QString& found, const QString& minimum)
    {
        return JJError(IncompatibleVersion{found, minimum});
    }
    static JJError commandFailed(const QStringList& command, int exitCode, const QString& standardError, int signal = 0)
    {
        return JJError(CommandFailed{command, exitCode, standardError, signal});
    }
    static JJError parseError(const QString& context, std::variant<StringParseError, DecodingError> underlying)
    {
        return JJError(ParseError{context, std::move(underlying)});
    }
    static JJError launchFailed(const QString& reason) { return JJError(LaunchFailed{reason}); }
    static JJError jjNotFound() { return JJError(JJNotFound{}); }

    const Case& kind() const { return case_; }
    template <typename T> const T* as() const { return std::get_if<T>(&case_); }
    template <typename T> bool is() const { return std::holds_alternative<T>(case_); }

    bool operator==(const JJError& other) const { return case_ == other.case_; }

private:
    // The user-facing text of each case.
    static QString describe(const Case& c);

    Case case_;
};

} // namespace kelvo
