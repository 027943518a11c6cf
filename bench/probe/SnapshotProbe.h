#pragma once

#include <QString>

namespace kelvo::probe {

// Prints the repository's full snapshot as pretty JSON with sorted keys.
int printSnapshot(const QString& root);

// Watches the repository and prints one compact line per delivered snapshot until SIGINT or
// SIGTERM; exits 0.
int watchSnapshots(const QString& root);

// Times `runs` full snapshot reads, each against the same jj children launched side by side by
// the tool itself (the floor). Prints one line per run; returns the medians for the last line.
struct SnapshotBenchFigures {
    double snapshotMs = 0;
    double floorMs = 0;
};
SnapshotBenchFigures benchSnapshot(const QString& root, int runs);

} // namespace kelvo::probe
