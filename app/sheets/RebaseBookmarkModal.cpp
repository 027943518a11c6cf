#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

#include <QPointer>

namespace kelvo {

namespace {

struct RebaseInputs {
    QStringList targets;
    qsizetype commitCount = 0;
    QString currentParent;
    QStringList dependents;
};

// Read afresh from the repository for the bookmark named `name` (the value the sheet was opened
// for while the repository no longer has it).
RebaseInputs rebaseInputs(const RepoViewModel& vm, const Bookmark& opened)
{
    Bookmark bookmark = opened;
    if (const auto& state = vm.repoState())
        if (const auto found = state->bookmarks.find(opened.name); found != state->bookmarks.end())
            bookmark = found->second;
    RebaseInputs in;
    in.dependents = vm.repoState() ? vm.repoState()->dependents(bookmark.name) : QStringList{};
    // A bookmark stacked on this one cannot become its parent: jj would refuse the cycle only
    // after the user chose it.
    for (const Bookmark& candidate : vm.board().mutableBookmarks)
        if (candidate.name != bookmark.name && !in.dependents.contains(candidate.name))
            in.targets.append(candidate.name);
    in.commitCount = bookmark.commitIDs.size();
    in.currentParent = bookmark.parentBookmarks.isEmpty() ? QStringLiteral("trunk()") : bookmark.parentBookmarks.first();
    return in;
}

} // namespace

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
        const RebaseInputs in = rebaseInputs(*vm, bookmark);
        const QString name = bookmark.name;
        auto* sheet = new RebaseBookmarkSheet(
            name, in.targets, in.commitCount, in.currentParent, in.dependents,
            [&modals, name](const QString& target) { modals.submit(RepoCommand::RebaseBookmark{name, target}); },
            parent);
        // Each chosen target is checked as the rebase itself would check it, read-only: the
        // preview's count is what the rebase moves, and a refusal shows before "Rebase" is offered.
        QPointer<RebaseBookmarkSheet> guarded(sheet);
        sheet->setChecker([vm, guarded, name](const QString& target) {
            vm->checkBookmarkRebase(name, target).then(guarded, [guarded, target](RepoViewModel::BookmarkRebaseCheck check) {
                if (guarded)
                    guarded->setVerdict(target, {check.commitCount, check.refusal, check.children});
            });
        });
        return sheet;
    };
    // An open sheet follows the repository: a bookmark stacked on this one meanwhile is no target.
    modal.refresh = [&modals, vm](QDialog* dialog) {
        auto* sheet = qobject_cast<RebaseBookmarkSheet*>(dialog);
        if (!sheet || !modals.state().rebaseTarget)
            return;
        const RebaseInputs in = rebaseInputs(*vm, *modals.state().rebaseTarget);
        sheet->setInputs(in.targets, in.commitCount, in.currentParent, in.dependents);
    };
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.rebaseTarget.reset(); }); };
    modals.attach(RepoModals::Slot::rebaseBookmark, std::move(modal));
}

} // namespace kelvo
