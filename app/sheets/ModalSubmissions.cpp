/*
 * Turns what was chosen in a modal into the request or input that is passed on, without touching a
 * widget. Both builders return an empty optional when there is nothing to send, so callers have to
 * test the result before using it.
 */
#include "app/sheets/ModalSubmissions.h"

#include "app/viewmodel/TextOrder.h"

#include <QUuid>

#include <algorithm>

namespace kelvo::modals {

QString restoreMessage()
{
    return QStringLiteral(
        "This restores repository state from before every later operation. It does not undo remote pushes. A "
        "detected change to the repository or working copy since this log was loaded will require fresh "
        "confirmation.");
}

std::optional<ConfirmationRequest> restoreRequest(const JJOp& op, const QString& expectedOperationID,
                                                  const std::vector<JJWorkspace>& dropped)
{
    if (op.opID == expectedOperationID)
        return std::nullopt;
    QString message = restoreMessage();
    // No commit is named yet: what was typed there since jj last recorded it goes into a new
    // commit when the restore records the workspace, and the notice afterwards names that one.
    for (const JJWorkspace& workspace : dropped)
        message += QStringLiteral(" Workspace \"") + workspace.name + u'"'
                   + (workspace.root ? QStringLiteral(" (") + *workspace.root + u')' : QString())
                   + QStringLiteral(" did not exist then: jj forgets it. Its folder stays as it is, and Kelvo names the "
                                    "commit that keeps its work once the restore is done.");
    // The new UUID gives two requests for the same operation different IDs.
    return ConfirmationRequest{QUuid::createUuid(), QStringLiteral("Restore to ") + op.shortOpID() + u'?', message,
                               RepoCommand::RestoreToOp{op, expectedOperationID}};
}

std::optional<CreateBookmarkInput> createBookmarkInput(const CreateBookmarkAnswer& answer,
                                                       const std::optional<QString>& helperPath)
{
    CreateBookmarkInput input;
    input.name = answer.name;
    input.parent = answer.parent;
    input.trackUpstream = answer.trackUpstream;
    // The presence of a selection decides, not its size: an empty one also takes the carving path
    // below, where the answer's own starting point is ignored.
    if (!answer.hunks) {
        input.startingPoint = answer.startingPoint;
        input.enableAfterCreating = answer.enableAfterCreating;
        return input;
    }
    // Tested only after the plain path has returned, so a missing helper does not stop an ordinary
    // bookmark from being created.
    if (!helperPath)
        return std::nullopt;
    // Without a shown diff the selection goes on exactly as it was chosen, with no hunks attached.
    const DiffEditorProtocol::HunkSelection selection =
        answer.shown ? answer.hunks->attachingHunks(*answer.shown) : *answer.hunks;
    input.startingPoint = BookmarkStartingPoint::WorkingCopyCarveHunks{selection, *helperPath, std::nullopt};
    input.enableAfterCreating = false;
    return input;
}

} // namespace kelvo::modals
