#include "feature/session/RepoSession.h"

#include "ZUVer/base/Counted.h"

#include <algorithm>

namespace kelvo {

namespace {

// The remote a push names: an upstream bookmark's own remote; for a local one the remote of its
// sync state, and none (jj's default) when it is untracked.
std::optional<QString> pushRemote(const Bookmark& bookmark)
{
    if (const auto* upstream = bookmark.origin.as<BookmarkOrigin::Upstream>())
        return upstream->remote;
    return bookmark.remoteSyncState.remote();
}

bool refusesToReplaceRemoteCommits(const JJError& error)
{
    const auto* refusal = error.as<JJError::UnsafeOperation>();
    return refusal && refusal->message.contains(QStringLiteral("would replace commits on the remote"));
}

// Names in the order of their Unicode scalar values, canonically equivalent names as equal.
bool nameLess(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_C).toUcs4() < b.normalized(QString::NormalizationForm_C).toUcs4();
}

bool rewritesRemote(const RemoteSyncState& state)
{
    return state.as<RemoteSyncState::Behind>() || state.as<RemoteSyncState::Diverged>();
}

} // namespace

RemoteSyncState RepoSession::countedSyncState(const Bookmark& bookmark) const
{
    // The board counts only the commits its read logged; the warning says what the force push
    // replaces, so it counts as jj counts, over the whole repository.
    const std::optional<QString> remote = pushRemote(bookmark);
    if (!remote)
        return bookmark.remoteSyncState;
    const JJClient::RemoteDivergence counted = client_.remoteDivergence(bookmark.name, *remote);
    if (counted.ahead == 0 && counted.behind == 0)
        return RemoteSyncState::UpToDate{*remote};
    if (counted.behind == 0)
        return RemoteSyncState::Ahead{*remote, counted.ahead};
    if (counted.ahead == 0)
        return RemoteSyncState::Behind{*remote, counted.behind};
    return RemoteSyncState::Diverged{*remote, counted.ahead, counted.behind};
}

RepoCommandResult RepoSession::performPush(const Bookmark& bookmark, bool alreadyConfirmed)
{
    const RemoteSyncState& state = bookmark.remoteSyncState;
    if (state.as<RemoteSyncState::UpToDate>())
        return RepoCommandResult::Toast{CommandNotices::alreadyUpToDate(bookmark.name)};
    if (rewritesRemote(state) && !alreadyConfirmed) {
        const RemoteSyncState counted = countedSyncState(bookmark);
        // Only what still rewrites the remote is asked about; a push that no longer does goes
        // on, checked by the gateway against the remote as any unforced push is.
        if (rewritesRemote(counted))
            return RepoCommandResult::ForcePushRequired{ForcePushRequestData(bookmark, counted)};
        if (counted.as<RemoteSyncState::UpToDate>())
            return RepoCommandResult::Toast{CommandNotices::alreadyUpToDate(bookmark.name)};
    }

    try {
        // Only a push the user confirmed may replace commits on the remote; every other push is
        // checked by the gateway against what the remote holds now, not against the window's view.
        return pushBookmark(bookmark, alreadyConfirmed);
    } catch (const JJError& error) {
        if (alreadyConfirmed || !refusesToReplaceRemoteCommits(error))
            throw;
        // The window still showed the bookmark ahead, but the remote moved: ask the user first,
        // with the counts jj knows now (the window's were those of an ahead bookmark).
        const RepoSnapshotPtr fresh = readSnapshot();
        yieldSnapshot(fresh);
        const auto now = fresh->repoState.bookmarks.find(bookmark.name);
        if (now == fresh->repoState.bookmarks.end() || !rewritesRemote(now->second.remoteSyncState))
            throw;
        const RemoteSyncState counted = countedSyncState(now->second);
        if (!rewritesRemote(counted))
            throw;
        return RepoCommandResult::ForcePushRequired{ForcePushRequestData(now->second, counted)};
    }
}

RepoCommandResult RepoSession::pushBookmark(const Bookmark& bookmark, bool allowForce)
{
    client_.gitPush(bookmark.name, pushRemote(bookmark), allowForce);
    if (!bookmark.commitIDs.isEmpty()) {
        const QString pushed = bookmark.commitIDs.first();
        try {
            settingsStore_->update(bookmark.name, BookmarkSettings::defaultFor(bookmark.origin),
                                   [&](BookmarkSettings& settings) {
                                       settings.lastPushedCommitID = pushed;
                                       return true;
                                   });
        } catch (const std::exception&) {
            // The push is done; only its note in the settings is lost.
        }
    }
    return refreshTail();
}

RepoCommandResult RepoSession::performSync()
{
    client_.gitFetch(std::nullopt);
    const RepoSnapshotPtr fetched = readSnapshot();

    const std::set<QString> enabled = fetched->repoState.boardEnabledBookmarkNames();
    std::vector<Bookmark> candidates;
    for (const auto& [name, bookmark] : fetched->repoState.bookmarks) {
        if (enabled.contains(name) && bookmark.remoteSyncState.as<RemoteSyncState::Ahead>())
            candidates.push_back(bookmark);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Bookmark& a, const Bookmark& b) { return nameLess(a.name, b.name); });
    if (candidates.empty())
        return noticeTail(QStringLiteral("Fetch complete · nothing to push"));

    // A sync never forces: a bookmark that is ahead replaces nothing, and one whose remote moved
    // meanwhile is refused by the gateway and ends the sync.
    for (const Bookmark& bookmark : candidates)
        pushBookmark(bookmark, false);
    const qsizetype count = qsizetype(candidates.size());
    return noticeTail(QStringLiteral("Pushed ") + counted(count, QStringLiteral("bookmark"), QStringLiteral("bookmarks")));
}

} // namespace kelvo
