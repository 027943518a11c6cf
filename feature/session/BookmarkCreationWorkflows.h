#pragma once

#include "feature/commands/CreateBookmarkInput.h"
#include "feature/commands/RepoCommandResult.h"
#include "feature/session/RepoSession.h"

#include <optional>

namespace kelvo::workflow {

// Creates the bookmark where its starting point says, tracks it on "origin" when asked, and
// includes it in the selected workspace when asked. Runs inside a command, with the repository's
// command gate held.
RepoCommandResult performCreateBookmark(RepoSession& session, const CreateBookmarkInput& input);

// Carves the selected hunks out of the working copy into a new commit and puts the new bookmark
// there. The working copy keeps its change (a composition merge stays the merge) and the rest of
// its edits. `diffCommitID` is the commit whose diff the window showed, for selections that
// carry no hunks of their own.
RepoCommandResult performCreateBookmarkWithCarve(RepoSession& session, const CreateBookmarkInput& input,
                                                 const DiffEditorProtocol::HunkSelection& selection,
                                                 const QString& helperPath,
                                                 const std::optional<QString>& diffCommitID = std::nullopt);

} // namespace kelvo::workflow
