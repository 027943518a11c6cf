#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvo {

// Reads a file Kelvo keeps in a repository's shared store (settings, receipts, the undo history)
// only when it is a regular file of at most `maxBytes`. Anyone who can write to the store can put
// something else under such a name: opened plainly, a FIFO would block every read of the
// repository for good, a link to /dev/zero would be read until memory runs out, and a file of
// hundreds of megabytes would cost seconds and memory on every read.
// Nothing (no throw) when no file exists at `path`. Throws PersistenceError with the reason in
// plain words ("not a regular file", "the file holds N bytes, more than <limitName> of M") for
// everything else that cannot be read; the caller names the file.
std::optional<QByteArray> readBoundedRegularFile(const QString& path, qint64 maxBytes, const QString& limitName);

} // namespace kelvo
