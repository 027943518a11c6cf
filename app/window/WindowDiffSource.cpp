/*
 * Joins a window's selection store and view model to the interface a diff column reads. Changes of
 * the selection or the repository state go out as selectionChanged, changes of the diff text or
 * its loading flag as diffChanged. The getters keep no copy: each call reads the two objects
 * afresh. A load request goes to the view model, whose own signals then announce the outcome.
 */
#include "app/window/WindowDiffSource.h"

#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"

namespace kelvo {

WindowDiffSource::WindowDiffSource(RepoViewModel* viewModel, SelectionStore* selection, QObject* parent)
    : DiffColumnSource(parent)
    , viewModel_(viewModel)
    , selection_(selection)
{
    // The braced list deduces a single element type, so a signal added here needs the same
    // signature as the others.
    for (const auto signal : {&SelectionStore::selectedCommitIDsChanged, &SelectionStore::selectedBookmarkNameChanged,
                              &SelectionStore::columnChangeIDsChanged})
        connect(selection_, signal, this, &DiffColumnSource::selectionChanged);
    connect(viewModel_, &RepoViewModel::repoStateChanged, this, &DiffColumnSource::selectionChanged);
    connect(viewModel_, &RepoViewModel::diffTextChanged, this, &DiffColumnSource::diffChanged);
    connect(viewModel_, &RepoViewModel::isDiffLoadingChanged, this, &DiffColumnSource::diffChanged);
}

DiffSelection WindowDiffSource::diffSelection() const
{
    return {selection_->selectedCommitIDs(), selection_->selectedBookmarkName(), selection_->columnChangeIDs()};
}

// The two callbacks live differently: the commit lookup asks the live view model through a raw
// pointer and must not outlive it, while the bookmark lookup shares ownership of the snapshot
// current at this call.
DiffLookup WindowDiffSource::diffLookup() const
{
    const RepoViewModel* viewModel = viewModel_;
    const std::shared_ptr<const RepoState> state = viewModel_->repoState();
    DiffLookup lookup;
    lookup.commit = [viewModel](const QString& changeID) -> std::optional<DiffCommitSummary> {
        // The view model's lookup also knows the history loaded below a lane.
        if (const JJCommit* commit = viewModel->commit(changeID))
            return DiffCommitSummary{commit->changeID, commit->commitID, commit->description};
        return std::nullopt;
    };
    lookup.bookmarkCommitIDs = [state](const QString& name) -> std::optional<QStringList> {
        if (!state)
            return std::nullopt;
        const auto it = state->bookmarks.find(name);
        if (it == state->bookmarks.end())
            return std::nullopt;
        return it->second.commitIDs;
    };
    return lookup;
}

DiffText WindowDiffSource::diffText() const
{
    return {viewModel_->diffText(), viewModel_->diffError()};
}

bool WindowDiffSource::isDiffLoading() const
{
    return viewModel_->isDiffLoading();
}

void WindowDiffSource::loadDiff(const DiffLoadRequest::Value& request)
{
    if (const auto* changes = std::get_if<DiffLoadRequest::Changes>(&request)) {
        viewModel_->loadDiff(changes->changeIDs);
    } else if (const auto* lane = std::get_if<DiffLoadRequest::BookmarkLane>(&request)) {
        // A lane is resolved by name at load time; if the snapshot or the bookmark is gone, no
        // load starts.
        const auto& state = viewModel_->repoState();
        if (!state)
            return;
        const auto it = state->bookmarks.find(lane->name);
        if (it != state->bookmarks.end())
            viewModel_->loadDiff(it->second);
    }
}

} // namespace kelvo
