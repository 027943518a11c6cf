#include "app/sheets/ConflictResolveSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

namespace kelvo {

// The conflict list stays open while merge tools run; each click resolves one file, and the list
// follows the conflicted files of every new read.
void attachConflictResolveModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (modals.state().showConflictSheet)
            return QStringLiteral("conflicts");
        return std::nullopt;
    };
    modal.build = [vm, &modals](QWidget* parent) -> QDialog* {
        return new ConflictResolveSheet(
            vm->conflictedFiles(), [&modals](const QString& path) { modals.submit(RepoCommand::ResolveFile{path}); },
            parent);
    };
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.showConflictSheet = false; }); };
    modal.refresh = [vm](QDialog* dialog) {
        if (auto* sheet = qobject_cast<ConflictResolveSheet*>(dialog))
            sheet->setConflictedFiles(vm->conflictedFiles());
    };
    modals.attach(RepoModals::Slot::conflictResolve, std::move(modal));
}

} // namespace kelvo
