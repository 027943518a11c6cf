#pragma once

#include <QString>

namespace kelvo::probe {

// Runs the user's common actions one after another through one session, as a window would, on a
// fresh copy of a generated repository (`generated` holds `repo` and `origin.git`, as bench/gen-repo
// makes them), `runs` times. A counting wrapper stands in front of jj, so each action's line gives
// the jj processes it started and its wall time, beyond the session's first read. With `verbose`,
// each action's jj command lines follow it; with `timeline`, its jj runs with when each started
// and how long it ran; with `stateFile`, the last run's repository state (as
// `kelvo-probe state` prints it) is written there, so that two builds can be compared. The jj
// children run with fixed timestamps and seeds taken from their own arguments, so that the same
// commands give the same commits. Returns the exit status.
int runActionBench(const QString& generated, int runs, bool verbose, bool timeline, const QString& stateFile);

} // namespace kelvo::probe
