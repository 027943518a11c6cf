/*
 * Connects the renameTarget of the window state to the rename sheet.
 */
#include "app/sheets/RenameBookmarkSheet.h"
#include "app/sheets/RepoModals.h"

namespace kelvo {

void attachRenameBookmarkModal(RepoModals& modals)
{
    RepoModals::Modal modal;
    // The name is the key, so a target with another name replaces the open sheet.
    modal.key = [&modals]() -> std::optional<QString> {
        if (const auto& target = modals.state().renameTarget)
            return target->name;
        return std::nullopt;
    };
    modal.build = [&modals](QWidget* parent) -> QDialog* {
        // sync() builds only after key() gave a name, so the target is set here.
        const QString oldName = modals.state().renameTarget->name;
        return new RenameBookmarkSheet(
            oldName, [&modals, oldName](const QString& newName) { modals.submit(RepoCommand::RenameBookmark{oldName, newName}); },
            parent);
    };
    // Without this reset the key would remain and the sheet would open again.
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.renameTarget.reset(); }); };
    modals.attach(RepoModals::Slot::renameBookmark, std::move(modal));
}

} // namespace kelvo
