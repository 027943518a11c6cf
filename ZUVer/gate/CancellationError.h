#pragma once

#include "ZUVer/base/Error.h"

namespace kelvo {

// The one error with which a cancelled wait or task reports that it stopped before doing its
// work.
class CancellationError : public ErrorOf<CancellationError> {
public:
    CancellationError() : ErrorOf(QStringLiteral("The operation was cancelled.")) {}
};

} // namespace kelvo
