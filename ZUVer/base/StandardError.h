#pragma once

#include <QByteArrayView>

namespace kelvo {

// Writes one diagnostic line or report to the standard-error file descriptor as it stands, in one
// write(2) (continued only when the kernel takes part of it), bypassing every buffer, so that lines
// written from several threads never interleave inside a line.
void writeStandardError(QByteArrayView text);

} // namespace kelvo
