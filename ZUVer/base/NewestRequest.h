#pragma once

#include <QtGlobal>

#include <atomic>

namespace kelvo {

// Only the newest answer counts. Every request takes the next number; an answer is applied only
// while its request is still the newest, so a slow answer to an older request never replaces a
// newer one. Safe to use from several threads.
class NewestRequest {
public:
    using Number = quint64;

    // Starts a request; answers to every earlier one are stale from now on.
    Number start() { return ++newest_; }
    bool isNewest(Number request) const { return request == newest_.load(); }
    // Whether any request has started.
    bool hasStarted() const { return newest_.load() > 0; }

private:
    std::atomic<Number> newest_{0};
};

} // namespace kelvo
