#include "app/sheets/DescribeCommitSheet.h"
#include "app/sheets/RepoModals.h"

namespace kelvo {

namespace {

// jj ends every stored description with a line feed. The editor shows the text as the user wrote
// it: with that line feed kept, text typed at the end would start a second line. jj adds it back
// when the text is saved.
QString asWritten(const QString& description)
{
    return description.endsWith(QLatin1Char('\n')) ? description.chopped(1) : description;
}

} // namespace

void attachDescribeCommitModal(RepoModals& modals)
{
    RepoModals::Modal modal;
    modal.key = [&modals]() -> std::optional<QString> {
        if (const auto& target = modals.state().describeTarget)
            return target->changeID;
        return std::nullopt;
    };
    modal.build = [&modals](QWidget* parent) -> QDialog* {
        const JJCommit commit = *modals.state().describeTarget;
        // A description jj refused comes back in the editor instead of the stored one.
        const std::optional<SheetDrafts::Draft> draft =
            modals.drafts().draft(SheetDrafts::Kind::description, commit.changeID);
        const auto onSave = [&modals, commit](const QString& message) {
            modals.submit(RepoCommand::DescribeCommit{commit.changeID, message, commit.immutable})
                .then(&modals, [&modals, changeID = commit.changeID, message](bool succeeded) {
                    if (succeeded)
                        modals.drafts().drop(SheetDrafts::Kind::description, changeID);
                    else
                        modals.drafts().keep(SheetDrafts::Kind::description, changeID, {QString(), message});
                });
        };
        const QString current = asWritten(commit.description);
        return new DescribeCommitSheet(commit.changeID, current, draft ? draft->body : current, commit.immutable,
                                       onSave, parent);
    };
    modal.closed = [&modals] { modals.updateState([](RepoWindowState& s) { s.describeTarget.reset(); }); };
    modals.attach(RepoModals::Slot::describeCommit, std::move(modal));
}

} // namespace kelvo
