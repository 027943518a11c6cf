#include "app/links/CommitDescriptionText.h"
#include "app/sheets/PromoteOneOffSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

namespace kelvo {

namespace {

// The one-off work to name: a one-off lane's tip, else a commit a column shows as an unnamed
// branch, taken as one-off work with that commit's description.
std::optional<OrphanWIP> workToName(const RepoWindowState& state)
{
    if (state.promoteOneOffTarget)
        return state.promoteOneOffTarget;
    if (const auto& commit = state.unnamedBookmarkTarget) {
        OrphanWIP wip;
        wip.changeID = commit->changeID;
        wip.commitID = commit->commitID;
        wip.description = commit->description;
        return wip;
    }
    return std::nullopt;
}

} // namespace

void attachPromoteOneOffModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (const std::optional<OrphanWIP> wip = workToName(modals.state()))
            return wip->changeID;
        return std::nullopt;
    };
    modal.build = [vm, &modals](QWidget* parent) -> QDialog* {
        const OrphanWIP wip = *workToName(modals.state());
        QSet<QString> names;
        if (const auto& state = vm->repoState())
            for (const auto& [name, bookmark] : state->bookmarks)
                names.insert(name);
        const QString changeID = wip.changeID;
        auto* sheet = new PromoteOneOffSheet(
            wip, names,
            [&modals, changeID](const QString& name) {
                modals.submit(RepoCommand::CreateBookmark{
                    CreateBookmarkInput{name, std::nullopt, BookmarkStartingPoint::SpecificRevision{changeID},
                                        /*enableAfterCreating=*/true, /*trackUpstream=*/false}});
            },
            parent);
        // The board asks for the sheet of an unnamed branch from inside its content, so the links
        // of its description follow this repository's rules too; a one-off lane's sheet comes from
        // the window and sees only the rules for every repository.
        if (!modals.state().promoteOneOffTarget && modals.state().unnamedBookmarkTarget)
            CommitDescriptionText::setCommitLinkRepository(sheet, vm->repoRoot().value_or(QString()));
        return sheet;
    };
    modal.closed = [&modals] {
        modals.updateState([](RepoWindowState& s) {
            s.promoteOneOffTarget.reset();
            s.unnamedBookmarkTarget.reset();
        });
    };
    modals.attach(RepoModals::Slot::promoteOneOff, std::move(modal));
}

} // namespace kelvo
