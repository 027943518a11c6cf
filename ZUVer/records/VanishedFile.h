#pragma once

#include <QString>

namespace kelvo {

// Whether jj stopped while recording the working copy because a file it had listed was gone when
// it came to read it: an editor that saves by replacing the file. jj changed nothing, and the same
// command run again normally gets through.
bool fileVanishedWhileRecording(const QString& standardError);

} // namespace kelvo
