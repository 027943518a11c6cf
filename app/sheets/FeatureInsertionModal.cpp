#include "app/sheets/FeatureInsertionSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

namespace kelvo {

// Shown while the view model's flag is up; the sheet takes the routing seeds over when it is made.
void attachFeatureInsertionModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [vm]() -> std::optional<QString> {
        if (vm->isSheetShown(RepoViewModel::Sheet::featureInsertion))
            return QStringLiteral("featureInsertion");
        return std::nullopt;
    };
    modal.build = [vm](QWidget* parent) -> QDialog* { return new FeatureInsertionSheet(vm, parent); };
    modal.closed = [vm] { vm->closeSheet(RepoViewModel::Sheet::featureInsertion); };
    modals.attach(RepoModals::Slot::featureInsertion, std::move(modal));
}

} // namespace kelvo
