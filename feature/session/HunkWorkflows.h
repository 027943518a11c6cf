#pragma once

#include "feature/commands/RepoCommandResult.h"
#include "feature/session/RepoSession.h"

#include "ZUVer/diffeditor/DiffEditorProtocol.h"

#include <QString>

#include <optional>
#include <set>

namespace kelvo::workflow {

// Moving single hunks instead of whole files, through the companion KelvoDiffApply as jj's diff
// editor. Each runs inside a command, with the repository's command gate held. `diffCommitID` is
// the commit whose diff the window showed: the hunks taken are those of that diff, and when the
// file changed since, nothing changes and the command fails with a sentence that says so.

// Squashes the chosen hunks of one working-copy file into `into`.
RepoCommandResult performStageHunks(RepoSession& session, const QString& filePath, const std::set<int>& hunkOrdinals,
                                    const QString& into, const QString& helperPath,
                                    const std::optional<QString>& diffCommitID = std::nullopt);

// Splits a commit in two; the chosen hunks stay in the first.
RepoCommandResult performSplitCommitByHunks(RepoSession& session, const QString& changeID,
                                            const DiffEditorProtocol::HunkSelection& selection,
                                            const QString& helperPath, bool ignoreImmutable,
                                            const std::optional<QString>& diffCommitID = std::nullopt);

} // namespace kelvo::workflow
