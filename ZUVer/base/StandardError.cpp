#include "ZUVer/base/StandardError.h"

#include <cerrno>
#include <unistd.h>

namespace kelvo {

void writeStandardError(QByteArrayView text)
{
    const char* data = text.data();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return; // a closed standard error loses diagnostics, never the work they describe
        }
        data += written;
        left -= written;
    }
}

} // namespace kelvo
