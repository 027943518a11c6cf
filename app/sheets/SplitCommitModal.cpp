#include "app/sheets/RepoModals.h"
#include "app/sheets/SplitCommitSheet.h"
#include "app/viewmodel/RepoViewModel.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace kelvo {

void attachSplitCommitModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    auto presentation = std::make_shared<quint64>(0);
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (const auto& target = modals.state().splitTarget)
            return target->changeID;
        return std::nullopt;
    };
    modal.build = [&modals, vm, presentation](QWidget* parent) -> QDialog* {
        const quint64 serial = ++*presentation;
        const JJCommit commit = *modals.state().splitTarget;
        const auto onSplit = [&modals, commit](const QStringList& paths) {
            modals.submit(RepoCommand::SplitCommit{commit.changeID, paths, commit.immutable});
        };
        // The hunks leave with the diff they were chosen from: a commit rewritten since is refused
        // instead of split at whatever now sits at those positions.
        const auto onSplitHunks = [&modals, vm, commit](const DiffEditorProtocol::HunkSelection& selection,
                                                        const UnifiedDiff& shown) {
            QTimer::singleShot(0, &modals, [vm, commit, selection, shown] {
                vm->splitCommitByHunks(commit.changeID, selection, shown, commit.immutable);
            });
        };
        auto* sheet =
            new SplitCommitSheet(commit.changeID, commit.changedFiles, std::nullopt, commit.immutable, onSplit,
                                 onSplitHunks, parent);
        QPointer<SplitCommitSheet> guard(sheet);
        // A commit from a read that did not list its files has them read now.
        if (commit.changedFiles.isEmpty() && vm->windowSession())
            vm->loadChangedFiles(commit.commitID)
                .then(sheet, [guard](const std::optional<std::vector<ChangedFile>>& files) {
                    if (guard && files && !files->empty())
                        guard->setFiles(QList<ChangedFile>(files->begin(), files->end()));
                });
        // Read through the commit ID: a divergent change must not show its sibling's hunks.
        if (vm->windowSession())
            vm->loadCommitDiff(commit.commitID).then(sheet, [guard, presentation, serial](RepoViewModel::CommitDiff read) {
            if (!guard || serial != *presentation)
                return;
            guard->setDiff(read.diff.value_or(UnifiedDiff{}));
        });
        return sheet;
    };
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.splitTarget.reset(); }); };
    modals.attach(RepoModals::Slot::splitCommit, std::move(modal));
}

} // namespace kelvo
