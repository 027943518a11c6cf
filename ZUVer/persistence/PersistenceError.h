#pragma once

#include "ZUVer/base/Error.h"

namespace kelvo {

// A file or database of the persistence layer could not be written, listed or opened. The message is
// a whole sentence naming the file and the system's reason.
class PersistenceError : public ErrorOf<PersistenceError> {
public:
    explicit PersistenceError(QString message) : ErrorOf(std::move(message)) {}
};

} // namespace kelvo
