#pragma once

#include <QByteArrayView>

namespace kelvo {

// How the timing aids read their environment switches. Each facility reads its variables once, at
// first use; these functions hold only the rules, so that they can be checked without a new process.
struct PerfSettings {
    PerfSettings() = delete;

    // KELVO_PERF: spans and actions are off exactly when the variable is the text "0".
    // `value` is null when the variable is absent.
    static bool enabledFromValue(const char* value);

    // KELVO_BENCH_MS: a whole C-locale floating-point text without leading white space, in
    // milliseconds; 50 otherwise. No range check: zero or less makes everything slow.
    static double thresholdMsFromValue(const char* value);
};

// Writes one diagnostic line or report to the standard-error file descriptor as it stands, in one
// write(2) (continued only when the kernel takes part of it), bypassing every buffer, so that lines
// written from several threads never interleave inside a line.
void writeStandardError(QByteArrayView text);

} // namespace kelvo
