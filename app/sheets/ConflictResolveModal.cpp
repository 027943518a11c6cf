#include "app/sheets/ConflictResolveSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

#include <QPointer>

#include <deque>
#include <memory>

namespace kelvo {

namespace {

// A conflicted commit other than the working copy. Resolving a file rewrites the commit, so the
// sheet follows it by change ID and reads its files again whenever its commit ID moves.
struct ConflictTarget {
    JJCommit commit;
    QString loadedFor;
};

QString subjectOf(const JJCommit& commit)
{
    QString subject = QStringLiteral("In ") + commit.shortChangeID();
    if (const QString summary = commit.summary(); !summary.isEmpty())
        subject += QStringLiteral(" \u00b7 ") + summary;
    return subject;
}

// The target's commit as the newest state holds it; the old value when the state no longer has
// exactly one commit of its change.
JJCommit currentCommit(const RepoViewModel& vm, const JJCommit& commit)
{
    const auto& state = vm.repoState();
    if (!state)
        return commit;
    std::optional<JJCommit> found;
    for (const auto& [id, candidate] : state->commits) {
        if (candidate.changeID != commit.changeID)
            continue;
        if (found)
            return commit;
        found = candidate;
    }
    return found.value_or(commit);
}

void loadFiles(RepoViewModel* vm, ConflictResolveSheet* sheet, const std::shared_ptr<ConflictTarget>& target)
{
    target->commit = currentCommit(*vm, target->commit);
    if (target->loadedFor == target->commit.commitID)
        return;
    target->loadedFor = target->commit.commitID;
    sheet->setSubject(subjectOf(target->commit));
    sheet->setLoading(true);
    QPointer<ConflictResolveSheet> guarded(sheet);
    const QString asked = target->commit.commitID;
    vm->loadConflictedFiles(asked).then(sheet, [guarded, target, asked](std::optional<QStringList> files) {
        if (!guarded || target->loadedFor != asked)
            return;
        guarded->setLoading(false);
        guarded->setConflictedFiles(files.value_or(QStringList{}));
    });
}

// The files sent from one sheet, in order: commands run one at a time, so the first is the one
// whose tool runs, and each answer ends the first. The sheet shows it and offers to stop it.
struct ToolRuns {
    QPointer<ConflictResolveSheet> sheet;
    std::deque<QString> paths;

    void show() const
    {
        if (sheet)
            sheet->setRunningTool(paths.empty() ? std::nullopt : std::optional<QString>(paths.front()));
    }
    // The sheet stands in front of the status area: a tool that could not run is said in the sheet.
    void send(RepoModals& modals, RepoCommand::ResolveFile command, const std::shared_ptr<ToolRuns>& self)
    {
        paths.push_back(command.path);
        if (sheet)
            sheet->setToolError(command.path, std::nullopt);
        show();
        RepoViewModel* vm = modals.viewModel();
        modals.submit(command).then(&modals, [self, vm, path = command.path](bool done) {
            if (!self->paths.empty())
                self->paths.pop_front();
            self->show();
            if (!done && self->sheet && vm->mutationError())
                self->sheet->setToolError(path, vm->mutationError());
        });
    }
};

} // namespace

// The conflict list stays open while merge tools run; each click resolves one file, and the list
// follows the conflicted files of every new read: the working copy's, or those of the conflicted
// commit the sheet was opened for. While a tool runs, the sheet offers to stop it.
void attachConflictResolveModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (!modals.state().showConflictSheet)
            return std::nullopt;
        if (const auto& target = modals.state().conflictTarget)
            return QStringLiteral("conflicts:") + target->changeID;
        return QStringLiteral("conflicts");
    };
    modal.build = [vm, &modals](QWidget* parent) -> QDialog* {
        const std::optional<JJCommit> opened = modals.state().conflictTarget;
        auto runs = std::make_shared<ToolRuns>();
        if (!opened) {
            auto* sheet = new ConflictResolveSheet(
                vm->conflictedFiles(),
                [vm, &modals, runs](const QString& path) {
                    runs->send(modals, RepoCommand::ResolveFile{path, std::nullopt, vm->mergeToolStop()}, runs);
                },
                parent);
            runs->sheet = sheet;
            sheet->setOnStop([vm] { vm->stopMergeTool(); });
            return sheet;
        }
        auto target = std::make_shared<ConflictTarget>(ConflictTarget{*opened, {}});
        auto* sheet = new ConflictResolveSheet(
            {},
            [vm, &modals, target, runs](const QString& path) {
                runs->send(modals, RepoCommand::ResolveFile{path, target->commit.commitID, vm->mergeToolStop()}, runs);
            },
            parent);
        runs->sheet = sheet;
        sheet->setOnStop([vm] { vm->stopMergeTool(); });
        loadFiles(vm, sheet, target);
        // Every new read may have rewritten the commit (a resolved file does).
        QObject::connect(vm, &RepoViewModel::repoStateChanged, sheet, [vm, sheet, target] { loadFiles(vm, sheet, target); });
        return sheet;
    };
    modal.closed = [&modals] {
        modals.updateState([](RepoWindowState& s) {
            s.showConflictSheet = false;
            s.conflictTarget.reset();
        });
    };
    modal.refresh = [vm, &modals](QDialog* dialog) {
        if (modals.state().conflictTarget)
            return;
        if (auto* sheet = qobject_cast<ConflictResolveSheet*>(dialog))
            sheet->setConflictedFiles(vm->conflictedFiles());
    };
    modals.attach(RepoModals::Slot::conflictResolve, std::move(modal));
}

} // namespace kelvo
