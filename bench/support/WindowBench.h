#pragma once

// What the benchmarks of a whole repository window share.
#include <QString>

class QTemporaryDir;

namespace kelvo {
class RepoWindow;
}

namespace kelvo::bench {

// Sets up a bench that opens a repository window: as prepareOffscreen() (the window prepares its
// diff page once the board shows), with preferences in `config` (never the user's) and the perf
// trace on. Before the application object.
void prepareWindowBench(const QTemporaryDir& config);

// Shows `window` at 1600 x 1000 and runs the event loop until its first load has ended and the
// board is drawn; on a time-out prints "<program>: the repository did not load" and returns false.
bool showLoaded(RepoWindow& window, int timeoutMs, const char* program);

} // namespace kelvo::bench
