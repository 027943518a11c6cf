#pragma once

#include <QByteArray>
#include <QString>

namespace kelvo {

// The one way a file is written, and the one way a failed write is said: the parent folder is
// created, the bytes go to a temporary file beside the target, and the target is replaced in one
// rename, so that a crash or a full disk leaves either the old file or the new one, never half of
// either. Returns an empty string on success, otherwise a sentence naming the file and the
// system's reason ("Cannot write <path>: File too large"); the caller throws or shows it as its
// own error.
QString writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace kelvo
