#pragma once

#include "feature/commands/RepoCommand.h"

#include "ZUVer/model/RepoState.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// What a window shows while a command runs, decided by the command alone: which running mark it
// puts on, its progress label and the commits the board draws as advancing.
namespace CommandMarks {

enum class Kind {
    // fetchInFlight; starting clears fetchError.
    fetch,
    // the bookmark in pushInFlight; starting clears pushError.
    push,
    // undoInFlight; starting clears undoError.
    undo,
    // undoInFlight; an earlier undoError stays.
    restore,
    // isMutating without a label; mutationError stays.
    pullRequest,
    // nothing at all.
    refresh,
    // isMutating with a progress label; starting clears mutationError.
    general,
};

Kind kind(const RepoCommand& command);
// The name a push command marks; none for other commands.
std::optional<QString> pushedBookmark(const RepoCommand& command);
// The label shown while a general command runs ("Working…" for any other).
QString progressLabel(const RepoCommand& command);
// The commit IDs drawn as advancing while the command runs; none for most commands. A bookmark
// moved to trunk marks its tip as the state holds it now.
std::optional<QStringList> advancedCommitIDs(const RepoCommand& command, const RepoState* state);

} // namespace CommandMarks

} // namespace kelvo
