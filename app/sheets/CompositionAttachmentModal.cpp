#include "app/sheets/CompositionAttachmentSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

namespace kelvo {

// The composition attachment sheet, while the view model asks for it; closing it clears that.
void attachCompositionAttachmentModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [vm]() -> std::optional<QString> {
        if (vm->isSheetShown(RepoViewModel::Sheet::compositionAttachment))
            return QStringLiteral("compositionAttachment");
        return std::nullopt;
    };
    modal.build = [vm](QWidget* parent) -> QDialog* { return new CompositionAttachmentSheet(vm, parent); };
    modal.closed = [vm] { vm->closeSheet(RepoViewModel::Sheet::compositionAttachment); };
    modals.attach(RepoModals::Slot::compositionAttachment, std::move(modal));
}

} // namespace kelvo
