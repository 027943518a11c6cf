#pragma once

#include <QString>

#include <functional>

namespace kelvo {

// The system log: one line per event of a child process, under a tag ("jj-exec", "gh-exec").
// Lines go to syslog(3), where the journal keeps them; tests put a sink of their own in its
// place to read the lines back. Credentials in URLs never reach a line.
class SystemLog {
public:
    using Sink = std::function<void(const QString& tag, const QString& line)>;

    SystemLog() = delete;

    // Writes `line` (already formatted, tag included) after removing URL credentials.
    static void write(const QString& tag, const QString& line);

    // Replaces the syslog(3) sink for the whole process; an empty sink restores syslog(3).
    static void setSink(Sink sink);

    // `scheme://user:password@host` and `scheme://token@host` lose their user part.
    static QString redactCredentials(const QString& text);
};

} // namespace kelvo
