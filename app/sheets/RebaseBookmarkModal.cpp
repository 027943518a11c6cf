#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

namespace kelvo {

void attachRebaseBookmarkModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (const auto& target = modals.state().rebaseTarget)
            return target->name;
        return std::nullopt;
    };
    modal.build = [&modals, vm](QWidget* parent) -> QDialog* {
        const Bookmark bookmark = *modals.state().rebaseTarget;
        const QStringList dependents =
            vm->repoState() ? vm->repoState()->dependents(bookmark.name) : QStringList{};
        // A bookmark stacked on this one cannot become its parent: jj would refuse the cycle only
        // after the user chose it.
        QStringList targets;
        for (const Bookmark& candidate : vm->board().mutableBookmarks)
            if (candidate.name != bookmark.name && !dependents.contains(candidate.name))
                targets.append(candidate.name);
        const QString currentParent =
            bookmark.parentBookmarks.isEmpty() ? QStringLiteral("trunk()") : bookmark.parentBookmarks.first();
        const QString name = bookmark.name;
        return new RebaseBookmarkSheet(
            name, targets, bookmark.commitIDs.size(), currentParent, dependents,
            [&modals, name](const QString& target) { modals.submit(RepoCommand::RebaseBookmark{name, target}); },
            parent);
    };
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.rebaseTarget.reset(); }); };
    modals.attach(RepoModals::Slot::rebaseBookmark, std::move(modal));
}

} // namespace kelvo
