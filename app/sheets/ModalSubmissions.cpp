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

std::optional<ConfirmationRequest> restoreRequest(const JJOp& op, const QString& expectedOperationID)
{
    if (op.opID == expectedOperationID)
        return std::nullopt;
    return ConfirmationRequest{QUuid::createUuid(), QStringLiteral("Restore to ") + op.shortOpID() + u'?',
                               restoreMessage(), RepoCommand::RestoreToOp{op, expectedOperationID}};
}

std::optional<CreateBookmarkInput> createBookmarkInput(const CreateBookmarkAnswer& answer,
                                                       const std::optional<QString>& helperPath)
{
    CreateBookmarkInput input;
    input.name = answer.name;
    input.parent = answer.parent;
    input.trackUpstream = answer.trackUpstream;
    if (!answer.hunks) {
        input.startingPoint = answer.startingPoint;
        input.enableAfterCreating = answer.enableAfterCreating;
        return input;
    }
    if (!helperPath)
        return std::nullopt;
    const DiffEditorProtocol::HunkSelection selection =
        answer.shown ? answer.hunks->attachingHunks(*answer.shown) : *answer.hunks;
    input.startingPoint = BookmarkStartingPoint::WorkingCopyCarveHunks{selection, *helperPath, std::nullopt};
    input.enableAfterCreating = false;
    return input;
}

} // namespace kelvo::modals
