#include "app/sheets/ConfirmationAlert.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

namespace kelvo {

// Attached last: the alert is built over whatever dialog is on top then, so that it also blocks an
// operation log that asked for it.
void attachConfirmationModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [vm]() -> std::optional<QString> {
        if (const auto& request = vm->confirmationRequest())
            return request->id.toString();
        return std::nullopt;
    };
    modal.build = [vm, &modals](QWidget*) -> QDialog* {
        return new ConfirmationAlert(*vm->confirmationRequest(), vm, modals.topmost());
    };
    modals.attach(RepoModals::Slot::confirmation, std::move(modal));
}

} // namespace kelvo
