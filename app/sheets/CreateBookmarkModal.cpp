#include "app/sheets/CreateBookmarkSheet.h"
#include "app/sheets/ModalSubmissions.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

#include <QPointer>

#include <memory>

namespace kelvo {

void attachCreateBookmarkModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    // Every opening reads the working copy's diff again; an answer for an earlier opening is
    // dropped, so hunks are never offered from a diff the sheet did not ask for.
    auto presentation = std::make_shared<quint64>(0);
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (modals.state().showCreateSheet)
            return QStringLiteral("create");
        return std::nullopt;
    };
    modal.build = [&modals, vm, presentation](QWidget* parent) -> QDialog* {
        const quint64 serial = ++*presentation;
        const BoardModel& board = vm->board();
        const auto onCreate = [&modals, vm](const CreateBookmarkForm::Answer& answer, const UnifiedDiff* shown) {
            modals::CreateBookmarkAnswer sent;
            sent.name = answer.name;
            sent.parent = answer.parent;
            sent.startingPoint = answer.startingPoint;
            sent.enableAfterCreating = answer.enableAfterCreating;
            sent.trackUpstream = answer.trackUpstream;
            sent.hunks = answer.hunks;
            if (shown)
                sent.shown = *shown;
            // The companion is looked for when the carve is submitted, so a rebuilt one is found.
            const std::optional<QString> helper =
                answer.hunks ? modals.helperPath() : std::optional<QString>();
            const std::optional<CreateBookmarkInput> input = modals::createBookmarkInput(sent, helper);
            if (!input) {
                vm->setMutationError(RepoViewModel::missingHelperMessage());
                return;
            }
            modals.submit(RepoCommand::CreateBookmark{*input});
        };
        auto* sheet = new CreateBookmarkSheet(board.mutableBookmarks,
                                              board.trunkBookmarkName.value_or(QStringLiteral("trunk")),
                                              std::nullopt, onCreate, parent);
        QPointer<CreateBookmarkSheet> guard(sheet);
        if (vm->windowSession())
            vm->loadCommitDiff(QStringLiteral("@")).then(sheet, [guard, presentation, serial](RepoViewModel::CommitDiff read) {
            if (!guard || serial != *presentation)
                return;
            // A failed read offers no hunks, like a working copy without changes.
            guard->setWorkingCopyDiff(read.diff.value_or(UnifiedDiff{}));
        });
        return sheet;
    };
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.showCreateSheet = false; }); };
    modals.attach(RepoModals::Slot::createBookmark, std::move(modal));
}

} // namespace kelvo
