/*
 * Picks two kinds of warning out of a jj run's standard error and passes them, reworded, to the
 * listeners of that repository. report() parses the text through noticesIn() and then calls the
 * matching listeners on its own thread. The registry and the ID counter are shared by all threads,
 * and registryMutex guards both.
 */
#include "ZUVer/gateway/JJWarnings.h"

#include <QRegularExpression>

#include <map>
#include <mutex>

namespace kelvo {

namespace {

struct Registration {
    QString repositoryPath;
    JJWarnings::Listener listener;
};

// Listeners are called under the lock, so that stopListening cannot return while one runs.
std::recursive_mutex registryMutex;
std::map<quint64, Registration>& registry()
{
    static std::map<quint64, Registration> registrations;
    return registrations;
}
// Incremented before use, so the first ID is 1 and 0 is never the first one handed out.
quint64 lastID = 0;

QString trunkNotice(const QString& reason)
{
    return QStringLiteral("jj could not resolve your trunk() (revset-aliases.\"trunk()\": ") + reason
           + QStringLiteral(") and takes the root commit for trunk, so every bookmark shows as work in progress. "
                            "Set revset-aliases.\"trunk()\" in your jj configuration to your main branch.");
}

QString refusedFilesNotice(const QStringList& paths, const QString& limit)
{
    return QStringLiteral("jj left ") + paths.join(QStringLiteral(", "))
           + QStringLiteral(" out of the working copy: new files larger than snapshot.max-new-file-size (") + limit
           + QStringLiteral(") stay untracked. Raise snapshot.max-new-file-size or add them to .gitignore.");
}

} // namespace

QStringList JJWarnings::noticesIn(const QString& standardError)
{
    QStringList notices;
    if (!standardError.contains(QLatin1String("Warning: ")))
        return notices;
    static const QRegularExpression trunk(QStringLiteral("^Warning: Failed to resolve `revset-aliases\\.trunk\\(\\)`: (.*)$"));
    // The line "  a.bin: 5.0MiB (5242880 bytes); the maximum size allowed is 1.0MiB (1048576
    // bytes)" yields "a.bin" and "1.0MiB". The greedy first group keeps a path that itself
    // contains ": " whole.
    static const QRegularExpression refusedFile(
        QStringLiteral("^\\s+(.+): [^;]+; the maximum size allowed is (.+?)(?: \\(\\d+ bytes\\))?$"));
    const QStringList lines = standardError.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed().isEmpty() ? QString() : lines[i];
        if (const QRegularExpressionMatch m = trunk.match(line); m.hasMatch()) {
            const QString notice = trunkNotice(m.captured(1).trimmed());
            if (!notices.contains(notice))
                notices << notice;
        } else if (line.startsWith(QLatin1String("Warning: Refused to snapshot some files:"))) {
            QStringList paths;
            QString limit;
            // The file lines are those indented right below the header. The outer loop meets them
            // again, but neither of its tests matches an indented line.
            for (qsizetype j = i + 1; j < lines.size() && lines[j].startsWith(u' '); ++j) {
                if (const QRegularExpressionMatch f = refusedFile.match(lines[j]); f.hasMatch()) {
                    paths << f.captured(1);
                    // Each match overwrites the limit, so the notice quotes the last one.
                    limit = f.captured(2);
                }
            }
            if (!paths.isEmpty())
                notices << refusedFilesNotice(paths, limit);
        }
    }
    return notices;
}

quint64 JJWarnings::listen(const QString& repositoryPath, Listener listener)
{
    const std::lock_guard lock(registryMutex);
    const quint64 id = ++lastID;
    registry()[id] = Registration{repositoryPath, std::move(listener)};
    return id;
}

void JJWarnings::stopListening(quint64 id)
{
    const std::lock_guard lock(registryMutex);
    registry().erase(id);
}

void JJWarnings::report(const QString& repositoryPath, const QString& standardError)
{
    // Parsing comes before locking, so a run without notices never waits for a listener.
    const QStringList notices = noticesIn(standardError);
    if (notices.isEmpty())
        return;
    const std::lock_guard lock(registryMutex);
    for (const auto& [id, registration] : registry()) {
        // Paths are compared as plain text: "/repo" and "/repo/" count as different repositories.
        if (registration.repositoryPath != repositoryPath)
            continue;
        for (const QString& notice : notices)
            registration.listener(notice);
    }
}

} // namespace kelvo
