#pragma once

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

} // namespace kelvo
