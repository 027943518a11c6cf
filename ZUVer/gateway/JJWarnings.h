#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kelvo {

// jj's warnings that change the meaning of what Kelvo shows, turned into notices in plain words.
// jj prints them on standard error of whichever run meets the condition (a read that evaluates
// trunk(), a command that records the working copy), so every jj run of the gateway hands its
// standard error here, and whoever shows a repository listens for that repository's notices.
class JJWarnings {
public:
    JJWarnings() = delete;

    // The notices that one run's standard error holds, in order:
    // - trunk() could not be resolved, and jj took the root commit for it;
    // - snapshot.max-new-file-size kept new files out of the working-copy commit.
    static QStringList noticesIn(const QString& standardError);

    using Listener = std::function<void(const QString& notice)>;
    // `listener` receives the notices of the jj runs in `repositoryPath` (a workspace root, as the
    // gateway was made with), on the thread of the run, until stopListening(id).
    static quint64 listen(const QString& repositoryPath, Listener listener);
    // Once it returns, the listener is not running and is never called again.
    static void stopListening(quint64 id);

    // Hands the notices of one run in `repositoryPath` to its listeners.
    static void report(const QString& repositoryPath, const QString& standardError);
};

} // namespace kelvo
