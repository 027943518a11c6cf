#include "app/window/RepoCommandTarget.h"

#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"

#include <QApplication>
#include <QWidget>

namespace kelvo {

RepoCommandTarget::RepoCommandTarget(RepoViewModel* viewModel, SelectionStore* selection, Actions actions)
    : viewModel_(viewModel)
    , selection_(selection)
    , actions_(std::move(actions))
{
}

std::optional<Bookmark> RepoCommandTarget::selectedBookmark() const
{
    const std::optional<QString>& name = selection_->selectedBookmarkName();
    const auto& state = viewModel_->repoState();
    if (!name || !state)
        return std::nullopt;
    const auto it = state->bookmarks.find(*name);
    if (it == state->bookmarks.end())
        return std::nullopt;
    return it->second;
}

std::optional<JJCommit> RepoCommandTarget::selectedCommit() const
{
    const QStringList& ids = selection_->selectedCommitIDs();
    const auto& state = viewModel_->repoState();
    if (ids.isEmpty() || !state)
        return std::nullopt;
    return commitOfChange(*state, ids.first());
}

RepoCommandTarget* RepoCommandTarget::focused()
{
    QWidget* active = QApplication::activeWindow();
    const auto* publisher = dynamic_cast<const RepoTargetPublisher*>(active);
    return publisher ? publisher->repoTarget() : nullptr;
}

std::optional<JJCommit> commitOfChange(const RepoState& state, const QString& changeID)
{
    const JJCommit* found = nullptr;
    for (const auto& [id, commit] : state.commits) {
        if (commit.changeID != changeID)
            continue;
        if (!found)
            found = &commit;
        // A divergent change: prefer the copy the user sees on the board.
        if (commit.workingCopy || !commit.localBookmarks.isEmpty()) {
            found = &commit;
            break;
        }
    }
    if (!found)
        return std::nullopt;
    return *found;
}

} // namespace kelvo
