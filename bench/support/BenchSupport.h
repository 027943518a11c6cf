#pragma once

// What the benchmarks share. Only Qt and the no-GUI layer: a bench that drives a window brings its
// own, and none of it depends on the test framework.
#include "ZUVer/records/JJRecords.h"
#include "ZUVer/model/RepoState.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvo::bench {

// The middle value, or the mean of the two middle values of an even count; 0 of none.
double median(std::vector<double> values);

// Runs the event loop without pause until `done` holds or `timeoutMs` has passed; whether it holds.
// For spans whose end is timed: the clock is read the moment `done` holds.
bool spinUntil(const std::function<bool()>& done, int timeoutMs);

// Two turns of the event loop: what changed is laid out and drawn.
void flush();

// Runs an event loop for `ms` milliseconds, sleeping while there is nothing to do.
void spin(int ms);

// Checks `condition` every 5 ms of a sleeping event loop until it holds or `timeoutMs` has passed;
// whether it held. For waits on the web engine's processes, which a busy loop would slow down.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Takes `flag` and the number after it out of `args`: that number, at least `minimum`, or
// `fallback` when the flag is not there.
int takeCount(QStringList& args, const QString& flag, int fallback, int minimum = 1);

// Takes `flag` and the text after it out of `args`: that text, or empty.
QString takeText(QStringList& args, const QString& flag);

// The canonical path of `given` when it is the root of a jj workspace; otherwise prints
// "<program>: <given> is not the root of a jj workspace" and returns empty.
QString workspaceRoot(const QString& given, const char* program);

// The state of the workspace at `root`, read as a window's first snapshot reads it, with the
// workspace's own bookmark settings. Throws JJError.
RepoState readWorkspaceState(const QString& root);

// The names of the workspace's bookmarks other than main, in name order; on a failed read prints
// "<program>: <jj's message>" and returns nothing.
std::optional<QStringList> bookmarksBesideMain(const QString& root, const char* program);

// Offscreen unless a platform is named, and Chromium's sandbox off for root, as the program itself
// does: Chromium ends a root process that keeps its sandbox, and the diff page loads only Kelvo's
// own files. Before the application object.
void prepareOffscreen();

// Sets up a bench of the web diff page: as prepareOffscreen(), with no GPU (the caller defers the
// shared GL context as the application does).
// Before the application object.
void prepareWebBench();

// A commit of a synthetic state: Ada's, authored and committed at one fixed time.
JJCommit syntheticCommit(const QString& id, const QString& parent, const QString& description);

} // namespace kelvo::bench
