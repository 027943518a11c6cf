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

// What naming creates, by the kind of work. A one-off stack is named at its tip's change and
// joins the selected workspace, as the work the user has in front of them. A single unnamed commit
// is named exactly where it is and joins nothing: it may be an input of another workspace's
// working copy, and enabling it here would make this window's working copy a merge that includes it.
CreateBookmarkInput namingInput(const RepoWindowState& state, const OrphanWIP& wip)
{
    if (state.promoteOneOffTarget)
        return CreateBookmarkInput{QString(), std::nullopt, BookmarkStartingPoint::SpecificRevision{wip.changeID},
                                   /*enableAfterCreating=*/true, /*trackUpstream=*/false};
    return CreateBookmarkInput{QString(), std::nullopt,
                               BookmarkStartingPoint::SpecificRevision{"commit_id(" + wip.commitID + ")"},
                               /*enableAfterCreating=*/false, /*trackUpstream=*/false};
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
        const CreateBookmarkInput input = namingInput(modals.state(), wip);
        auto* sheet = new PromoteOneOffSheet(
            wip, names,
            [&modals, input](const QString& name) {
                CreateBookmarkInput named = input;
                named.name = name;
                modals.submit(RepoCommand::CreateBookmark{named});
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
