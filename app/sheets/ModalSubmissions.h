#pragma once

#include "app/viewmodel/PendingRequests.h"

#include "feature/commands/CreateBookmarkInput.h"

#include "ZUVer/diffeditor/DiffEditorProtocol.h"
#include "ZUVer/model/UnifiedDiff.h"
#include "ZUVer/records/JJRecords.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the window's modals turn a sheet's answer into, apart from any widget so that each rule can
// be checked from a table.
namespace kelvo::modals {

// The alert before restoring the repository to `op`; none when `op` is the operation the log
// showed as current (`expectedOperationID`), since restoring to it changes nothing. Confirming it
// sends the restore with the expected ID, so a repository changed since refuses it.
// `dropped`: the workspaces that did not exist at `op`, which the restore drops: the alert names
// each, its folder, and that its work stays in its working-copy commit.
std::optional<ConfirmationRequest> restoreRequest(const JJOp& op, const QString& expectedOperationID,
                                                  const std::vector<JJWorkspace>& dropped = {});
QString restoreMessage();

// The create-bookmark sheet's answer.
struct CreateBookmarkAnswer {
    QString name;
    std::optional<QString> parent;
    BookmarkStartingPoint startingPoint;
    bool enableAfterCreating = true;
    bool trackUpstream = false;
    // Hunks carved out of the working copy, by ordinal into `shown`.
    std::optional<DiffEditorProtocol::HunkSelection> hunks;
    // The working-copy diff the sheet showed when the hunks were chosen.
    std::optional<UnifiedDiff> shown;
};

// The input to create from the answer. A carved answer needs the companion (`helperPath`): none
// without it. Carved hunks carry the diff as the sheet showed it, so a file saved since is refused
// instead of carved at the wrong place, and carving never adds the bookmark to the workspace (its
// hunks just left the working copy there).
std::optional<CreateBookmarkInput> createBookmarkInput(const CreateBookmarkAnswer& answer,
                                                       const std::optional<QString>& helperPath);

} // namespace kelvo::modals
