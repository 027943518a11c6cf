#pragma once

#include <QException>

namespace kelvo {

// The one error with which a cancelled wait or task reports that it stopped before doing its
// work. It derives from QException so that it crosses QtConcurrent intact.
class CancellationError : public QException {
public:
    void raise() const override { throw *this; }
    CancellationError* clone() const override { return new CancellationError(*this); }
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

} // namespace kelvo
