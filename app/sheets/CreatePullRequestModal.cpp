/*
 * Registers the pull request sheet with the window's modals. The key is the name of the bookmark
 * in createPRTarget, build makes a sheet for that bookmark, and closed empties the target again.
 */
#include "app/sheets/CreatePRSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

namespace kelvo {

// A pull request gh refused leaves its title and body as the bookmark's draft, filled in when the
// sheet opens for that bookmark again.
void attachCreatePullRequestModal(RepoModals& modals)
{
    RepoViewModel* vm = modals.viewModel();
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (const auto& bookmark = modals.state().createPRTarget)
            return bookmark->name;
        return std::nullopt;
    };
    modal.build = [vm, &modals](QWidget* parent) -> QDialog* {
        // The target is read without a test, so build relies on the condition under which key
        // gives a name. The bookmark is copied because the callback below keeps it beyond this
        // call, while closed resets the target.
        const Bookmark bookmark = *modals.state().createPRTarget;
        // A board without a trunk bookmark proposes "main".
        const QString base = vm->board().trunkBookmarkName.value_or(QStringLiteral("main"));
        auto* sheet = new CreatePRSheet(
            bookmark.name, modals.defaultPRTitle(bookmark), base,
            [&modals, bookmark](const QString& title, const QString& body, const QString& base, bool draft) {
                modals.createPullRequest(bookmark, title, body, base, draft);
            },
            parent);
        if (const auto draft = modals.drafts().draft(SheetDrafts::Kind::pullRequest, bookmark.name))
            sheet->fillFromDraft(draft->title, draft->body);
        return sheet;
    };
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.createPRTarget.reset(); }); };
    modals.attach(RepoModals::Slot::createPullRequest, std::move(modal));
}

} // namespace kelvo
