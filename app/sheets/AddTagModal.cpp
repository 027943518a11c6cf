#include "app/sheets/AddTagSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

#include <memory>
#include <set>

namespace kelvo {

namespace {

bool carries(const RepoViewModel& vm, const QString& bookmark, const QString& tag)
{
    const auto settings = vm.settingsByName().find(bookmark);
    if (settings == vm.settingsByName().end())
        return false;
    const QString canonical = tag.normalized(QString::NormalizationForm_C);
    for (const QString& stored : settings->second.tags)
        if (stored.normalized(QString::NormalizationForm_C) == canonical)
            return true;
    return false;
}

} // namespace

// The new tag is merged with the bookmark's tags as they are stored when its command runs, under
// the settings file's lock, not with a list this window read earlier: the window's copy of the
// settings can lag behind a tag it has just stored (a read that started before the write may land
// after it), and a whole list built from it would drop that tag again. The toggle command is that
// merge; it is sent only for a tag the window neither shows nor is adding already, so that it
// always adds.
void attachAddTagModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    auto adding = std::make_shared<std::set<std::pair<QString, QString>>>();
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (const auto& bookmark = modals.state().addTagTarget)
            return bookmark->name;
        return std::nullopt;
    };
    modal.build = [vm, &modals, adding](QWidget* parent) -> QDialog* {
        const QString name = modals.state().addTagTarget->name;
        const auto settings = vm->settingsByName().find(name);
        const QStringList tags = settings == vm->settingsByName().end() ? QStringList() : settings->second.tags;
        return new AddTagSheet(
            name, tags,
            [vm, &modals, adding, name](const QString& tag) {
                const auto key = std::make_pair(name, tag.normalized(QString::NormalizationForm_C));
                if (carries(*vm, name, tag) || adding->contains(key))
                    return;
                adding->insert(key);
                modals.submit(RepoCommand::ToggleTag{tag, name}).then(vm, [adding, key](bool) { adding->erase(key); });
            },
            parent);
    };
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.addTagTarget.reset(); }); };
    modals.attach(RepoModals::Slot::addTag, std::move(modal));
}

} // namespace kelvo
