#pragma once

#include "feature/session/RepoSnapshot.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace kelvo {

class RepoSession;

// The first reads of the repositories named on the command line, started before Kelvo's windows
// exist. On a cold start, bringing up Qt's windowing, the launcher and the first window takes
// longer than the read itself; started first, the read runs beside all of that. The window that
// loads the repository then takes the session with its read instead of starting its own, so that
// the board still waits for exactly one read.
class EarlyLoads {
public:
    struct Load {
        std::shared_ptr<RepoSession> session;
        QFuture<RepoSnapshotPtr> read;
    };

    // Starts the first read of the repository that holds `directory`; nothing happens for a
    // directory outside any repository (its window says so when it opens).
    static void start(const QString& directory);
    // The load started for this repository root, handed over once; nothing when none was started.
    static std::optional<Load> take(const QString& root);
    // Ends the loads no window took, waiting for their reads.
    static void clear();
};

} // namespace kelvo
