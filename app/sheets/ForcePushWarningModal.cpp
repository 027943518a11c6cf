#include "app/sheets/ForcePushWarningSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

#include <QTimer>

namespace kelvo {

void attachForcePushWarningModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [vm]() -> std::optional<QString> {
        if (const auto& request = vm->forcePushConfirmation())
            return request->id.toString();
        return std::nullopt;
    };
    modal.build = [vm](QWidget* parent) -> QDialog* {
        const ForcePushRequest request = *vm->forcePushConfirmation();
        const AffectedPullRequest pr =
            affectedPullRequest(vm->prStatuses(), vm->settingsByName(), request.bookmark.name);
        auto* sheet = new ForcePushWarningSheet(
            request.bookmark.name, request.syncState, pr.number, pr.reviewCommentCount,
            // The push of exactly the bookmark the warning was raised for, once the sheet is closing.
            [vm, request] { QTimer::singleShot(0, vm, [vm, request] { vm->confirmForcePush(request); }); }, parent);
        QObject::connect(sheet, &QDialog::rejected, vm, [vm, id = request.id] { vm->dismissForcePush(id); });
        return sheet;
    };
    modal.closed = [vm] {
        // Accepted or not, this warning is answered; the confirmed push clears it as well.
        if (const auto& request = vm->forcePushConfirmation())
            QTimer::singleShot(0, vm, [vm, id = request->id] { vm->dismissForcePush(id); });
    };
    modals.attach(RepoModals::Slot::forcePushWarning, std::move(modal));
}

} // namespace kelvo
