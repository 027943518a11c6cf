/*
 * Sets the process environment a window benchmark runs in, then shows the window and waits for its
 * first load.
 */
#include "bench/support/WindowBench.h"

#include "bench/support/BenchSupport.h"

#include "app/viewmodel/RepoViewModel.h"
#include "app/window/RepoWindow.h"

#include <QTemporaryDir>

#include <cstdio>

namespace kelvo::bench {

void prepareWindowBench(const QTemporaryDir& config)
{
    prepareOffscreen();
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("KELVO_PERF", "1");
}

bool showLoaded(RepoWindow& window, int timeoutMs, const char* program)
{
    window.resize(1600, 1000);
    window.show();
    // Both conditions are needed: a state may be there while a load still runs, and an idle view
    // model may have no state.
    if (!spinUntil([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, timeoutMs)) {
        std::fprintf(stderr, "%s: the repository did not load\n", program);
        return false;
    }
    flush();
    return true;
}

} // namespace kelvo::bench
