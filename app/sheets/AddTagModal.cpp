#include "app/sheets/AddTagSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

namespace kelvo {

// The sheet's additions go through the window's one queue of tag additions (RepoModals::addTag):
// one at a time, each merged with the bookmark's tags as stored when its command runs.
void attachAddTagModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (const auto& bookmark = modals.state().addTagTarget)
            return bookmark->name;
        return std::nullopt;
    };
    modal.build = [vm, &modals](QWidget* parent) -> QDialog* {
        const QString name = modals.state().addTagTarget->name;
        const auto settings = vm->settingsByName().find(name);
        const QStringList tags = settings == vm->settingsByName().end() ? QStringList() : settings->second.tags;
        return new AddTagSheet(
            name, tags, [&modals, name](const QString& tag) { modals.addTag(name, tag); }, parent);
    };
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.addTagTarget.reset(); }); };
    modals.attach(RepoModals::Slot::addTag, std::move(modal));
}

} // namespace kelvo
