#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvo {

// The one way a file is written, and the one way a failed write is said: the parent folder is
// created, the bytes go to a temporary file beside the target, and the target is replaced in one
// rename, so that a crash or a full disk leaves either the old file or the new one, never half of
// either. Returns an empty string on success, otherwise a sentence naming the file and the
// system's reason ("Cannot write <path>: File too large"); the caller throws or shows it as its
// own error.
//
// Nothing is written through a symbolic link: a folder of a repository can come from someone else,
// and a store file planted as a link to ~/.bashrc would otherwise have that file replaced. The
// write is refused, naming the link, when `path` itself is a link, or when a folder on the way to
// it below `linkFreeBelow` is one (`linkFreeBelow` itself and the folders above it are the
// caller's: a home folder or a repository reached through a link is the user's own choice). An
// existing file keeps its permissions; a new one gets the usual ones (0666 less the umask).
QString writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& linkFreeBelow = {});

// The first symbolic link among `path` and the folders between `linkFreeBelow` (not included) and
// it, when there is one; with `linkFreeBelow` empty, only `path` itself is looked at.
std::optional<QString> symbolicLinkOnTheWay(const QString& path, const QString& linkFreeBelow = {});

// The refusal for a file or folder that is a symbolic link, naming it.
QString symbolicLinkRefusal(const QString& link);

} // namespace kelvo
