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
    const auto& state = viewModel_->repoState();
    if (!state)
        return std::nullopt;
    const auto named = [&](const QString& name) -> std::optional<Bookmark> {
        const auto it = state->bookmarks.find(name);
        if (it == state->bookmarks.end())
            return std::nullopt;
        return it->second;
    };
    // A column selected as a whole names its lane; a name the state no longer holds (or a lane
    // that is no bookmark, like a working copy's) gives none.
    if (const std::optional<QString>& name = selection_->selectedBookmarkName())
        return named(*name);
    // A card selected in a bookmark's column acts on that bookmark, as the column's own menu does.
    if (const std::optional<ColumnID>& column = selection_->selectionColumn())
        if (const auto* bookmark = column->as<ColumnID::Bookmark>())
            return named(bookmark->name);
    // Elsewhere (a working copy's stack, a one-off lane, the hidden column) a selected card acts on
    // the bookmark it carries.
    if (const std::optional<JJCommit> commit = selectedCommit())
        for (const JJCommitRef& ref : commit->localBookmarks)
            if (std::optional<Bookmark> bookmark = named(ref.name))
                return bookmark;
    return std::nullopt;
}

std::optional<JJCommit> RepoCommandTarget::selectedCommit() const
{
    const QStringList& ids = selection_->selectedCommitIDs();
    if (ids.isEmpty())
        return std::nullopt;
    // Asked on every click and every notice: the read indexed its commits by change once.
    if (const JJCommit* commit = viewModel_->board().commitOfChange(ids.first()))
        return *commit;
    return std::nullopt;
}

RepoCommandTarget* RepoCommandTarget::focused()
{
    QWidget* active = QApplication::activeWindow();
    const auto* publisher = qobject_cast<RepoTargetPublisher*>(active);
    return publisher ? publisher->repoTarget() : nullptr;
}

} // namespace kelvo
