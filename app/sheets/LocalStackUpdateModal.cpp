#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

namespace kelvo {

// Shown while the view model's flag is up. The sheet reads the view model itself, so a new read of
// the repository needs no refresh from here.
void attachLocalStackUpdateModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [vm]() -> std::optional<QString> {
        if (vm->isSheetShown(RepoViewModel::Sheet::localStackUpdate))
            return QStringLiteral("localStackUpdate");
        return std::nullopt;
    };
    modal.build = [vm](QWidget* parent) -> QDialog* { return new LocalStackUpdateSheet(vm, parent); };
    modal.closed = [vm] { vm->closeSheet(RepoViewModel::Sheet::localStackUpdate); };
    modals.attach(RepoModals::Slot::localStackUpdate, std::move(modal));
}

} // namespace kelvo
