#include "ZUVer/model/BookmarkGraphBuilder.h"

#include <deque>

namespace kelvo {

RepoState BookmarkGraphBuilder::build(const std::vector<JJCommit>& from,
                                      const std::set<QString>& mineChangeIDs,
                                      const std::optional<QString>& apexChangeID,
                                      const std::set<QString>& behindTrunkCommitIDs,
                                      const std::vector<JJWorkspace>& workspaces,
                                      const std::optional<QString>& selectedWorkspaceName,
                                      const std::map<QString, QString>& compositionChangeIDs,
                                      const std::optional<QString>& trunkCommitID)
{
    CommitIndex commitIndex;
    for (const JJCommit& commit : from)
        commitIndex.emplace(commit.commitID, commit); // the first occurrence wins
    const CommitLookup lookup(commitIndex);

    // The settings may remember an apex that was rewritten or abandoned since; the marker in the
    // log then finds the current one.
    const JJCommit* apexCommit = nullptr;
    if (apexChangeID) {
        for (const JJCommit& commit : from) {
            if (commit.changeID == *apexChangeID) {
                apexCommit = &commit;
                break;
            }
        }
    }
    if (!apexCommit) {
        for (const JJCommit& commit : from) {
            if (Apex::isApexDescription(commit.description)) {
                apexCommit = &commit;
                break;
            }
        }
    }
    const std::optional<QString> effectiveApexChangeID =
        apexCommit ? std::optional<QString>(apexCommit->changeID) : std::nullopt;

    BookmarkTips bookmarkTips;
    for (const JJCommit& commit : from) {
        for (const JJCommitRef& ref : commit.localBookmarks) {
            QStringList& tips = bookmarkTips[ref.name];
            if (!tips.contains(commit.commitID))
                tips.append(commit.commitID);
        }
    }

    const QStringList order = leafFirstOrder(bookmarkTips, lookup);

    Claims claimed;
    claimed.reserve(qsizetype(from.size()));
    for (const auto& [name, tips] : bookmarkTips) {
        for (const QString& tip : tips) {
            if (!claimed.contains(tip))
                claimed.insert(tip, name);
        }
    }

    const TrackedRemotes remotes = trackedRemotes(from);
    std::map<QString, Bookmark> bookmarks;
    for (const QString& name : order) {
        const QStringList& tips = bookmarkTips.at(name);
        Ownership ownership = walkOwnership(name, tips, lookup, effectiveApexChangeID, claimed);
        Bookmark bookmark;
        bookmark.name = name;
        bookmark.origin = determineOrigin(name, remotes);
        for (const QString& tip : tips) {
            if (const JJCommit* commit = lookup.find(tip))
                bookmark.changeIDs.append(commit->changeID);
        }
        for (const QString& id : ownership.owned) {
            const JJCommit* commit = lookup.find(id);
            if (commit && commit->conflict) {
                bookmark.hasConflict = true;
                break;
            }
        }
        bookmark.remoteSyncState = determineRemoteSyncState(name, tips, from, remotes, lookup);
        bookmark.parentBookmarks = QStringList(ownership.parentBookmarks.begin(), ownership.parentBookmarks.end());
        bookmark.commitIDs = std::move(ownership.owned);
        bookmark.isDivergent = tips.size() > 1;
        bookmarks.emplace(name, std::move(bookmark));
    }

    bookmarks = annotateLandedParents(std::move(bookmarks), bookmarkTips, lookup);

    RepoState state;
    state.conflicts = detectConflicts(from, claimed);
    state.workingCopy = buildWorkingCopy(from, lookup, claimed);
    state.apex = buildApex(apexCommit, lookup, trunkCommitID);
    state.workspaces = buildWorkspaces(workspaces, lookup, bookmarks, compositionChangeIDs, apexCommit,
                                       trunkCommitID);

    const QSet<QString> remoteOwned = remoteBookmarkOwnership(from, lookup, claimed, effectiveApexChangeID);
    std::set<QString> starts;
    for (const JJWorkspace& workspace : workspaces)
        starts.insert(workspace.commitID);
    std::set<QString> compositionIDs;
    for (const auto& [workspace, changeID] : compositionChangeIDs)
        compositionIDs.insert(changeID);
    const QSet<QString> stacks =
        workspaceStackCommitIDs(starts, lookup, claimed, compositionIDs, effectiveApexChangeID);
    state.orphanWIPs = buildOrphanWIPs(from, claimed, remoteOwned, mineChangeIDs, compositionIDs, stacks,
                                       effectiveApexChangeID);

    state.bookmarks = std::move(bookmarks);
    state.commits = std::move(commitIndex);
    state.selectedWorkspaceName = selectedWorkspaceName;
    state.mineChangeIDs = mineChangeIDs;
    state.behindTrunkCommitIDs = behindTrunkCommitIDs;
    return state;
}

QStringList BookmarkGraphBuilder::leafFirstOrder(const BookmarkTips& bookmarkTips, const CommitLookup& commitIndex)
{
    QHash<QString, QString> tipOwner;
    for (const auto& [name, tips] : bookmarkTips) {
        for (const QString& tip : tips) {
            if (!tipOwner.contains(tip))
                tipOwner.insert(tip, name);
        }
    }

    std::map<QString, std::set<QString>> dependencies;
    for (const auto& [name, tips] : bookmarkTips) {
        std::set<QString>& deps = dependencies[name];
        std::deque<QString> queue;
        for (const QString& tip : tips) {
            if (const JJCommit* commit = commitIndex.find(tip))
                queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
        }
        QSet<QString> visited;
        while (!queue.empty()) {
            const QString id = queue.front();
            queue.pop_front();
            if (visited.contains(id))
                continue;
            visited.insert(id);
            const auto owner = tipOwner.constFind(id);
            if (owner != tipOwner.constEnd() && *owner != name) {
                deps.insert(*owner);
                continue;
            }
            const JJCommit* commit = commitIndex.find(id);
            if (commit && !commit->immutable)
                queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
        }
    }

    std::map<QString, int> inDegree;
    for (const auto& [name, deps] : dependencies)
        inDegree[name];
    for (const auto& [name, deps] : dependencies) {
        for (const QString& dep : deps)
            ++inDegree[dep];
    }

    // A sorted set keeps the ready list in name order as names join it.
    std::set<QString> ready;
    for (const auto& [name, count] : inDegree) {
        if (count == 0)
            ready.insert(name);
    }
    QStringList result;
    QSet<QString> placed;
    while (!ready.empty()) {
        const QString name = *ready.begin();
        ready.erase(ready.begin());
        result.append(name);
        placed.insert(name);
        for (const QString& dep : dependencies[name]) {
            if (--inDegree[dep] == 0)
                ready.insert(dep);
        }
    }
    // Divergent bookmarks can stand on each other; such a cycle never becomes ready.
    for (const auto& [name, tips] : bookmarkTips) {
        if (!placed.contains(name))
            result.append(name);
    }
    return result;
}

BookmarkGraphBuilder::Ownership BookmarkGraphBuilder::walkOwnership(const QString& bookmarkName,
                                                                    const QStringList& tipCommitIDs,
                                                                    const CommitLookup& commitIndex,
                                                                    const std::optional<QString>& apexChangeID,
                                                                    Claims& claimed)
{
    Ownership result;
    if (tipCommitIDs.isEmpty())
        return result;

    bool anyImmutableTip = false;
    for (const QString& tip : tipCommitIDs) {
        const JJCommit* commit = commitIndex.find(tip);
        anyImmutableTip = anyImmutableTip || (commit && commit->immutable);
    }

    std::deque<QString> queue(tipCommitIDs.begin(), tipCommitIDs.end());
    QSet<QString> visited;
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const JJCommit* commit = commitIndex.find(id);
        if (!commit)
            continue;
        if (tipCommitIDs.contains(id)) {
            result.owned.append(id);
            queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
            continue;
        }
        const auto owner = claimed.constFind(id);
        const bool ownedByOther = owner != claimed.constEnd() && *owner != bookmarkName;
        if (commit->immutable) {
            // Landing on trunk is where every stack ends; only a landed non-trunk bookmark is a
            // parent worth naming.
            if (ownedByOther && !isTrunkName(*owner))
                result.parentBookmarks.insert(*owner);
            continue;
        }
        if ((apexChangeID && commit->changeID == *apexChangeID) || Apex::isApexDescription(commit->description))
            continue;
        if (ownedByOther) {
            result.parentBookmarks.insert(*owner);
            continue;
        }
        claimed.insert(id, bookmarkName);
        result.owned.append(id);
        queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
    }

    if (anyImmutableTip)
        result.owned = expandImmutableDisplayStack(tipCommitIDs, commitIndex, claimed, bookmarkName,
                                                   result.parentBookmarks);
    return result;
}

QStringList BookmarkGraphBuilder::expandImmutableDisplayStack(const QStringList& tipCommitIDs,
                                                              const CommitLookup& commitIndex, const Claims& claimed,
                                                              const QString& bookmarkName,
                                                              std::set<QString>& parentBookmarks)
{
    QStringList listed;
    std::deque<QString> queue(tipCommitIDs.begin(), tipCommitIDs.end());
    QSet<QString> visited;
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const JJCommit* commit = commitIndex.find(id);
        if (!commit)
            continue;
        const auto owner = claimed.constFind(id);
        if (owner != claimed.constEnd() && *owner != bookmarkName) {
            if (isTrunkName(*owner))
                continue;
            parentBookmarks.insert(*owner);
        }
        listed.append(id);
        queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
    }
    return listed;
}

BookmarkGraphBuilder::TrackedRemotes BookmarkGraphBuilder::trackedRemotes(const std::vector<JJCommit>& commits)
{
    // One pass over the log instead of one per bookmark: the first qualifying reference of each
    // name in log order, exactly what a per-bookmark scan would find.
    TrackedRemotes remotes;
    for (const JJCommit& commit : commits) {
        for (const JJCommitRef& ref : commit.remoteBookmarks) {
            if (!ref.remote || *ref.remote == u"git" || !ref.trackingTarget)
                continue;
            if (!remotes.contains(ref.name))
                remotes.insert(ref.name, TrackedRemote{*ref.remote, commit.commitID});
        }
    }
    return remotes;
}

BookmarkOrigin BookmarkGraphBuilder::determineOrigin(const QString& bookmarkName, const TrackedRemotes& remotes)
{
    const auto it = remotes.constFind(bookmarkName);
    if (it == remotes.constEnd())
        return BookmarkOrigin::local();
    return BookmarkOrigin::upstream(it->remote);
}

namespace {

QSet<QString> ancestorsWithin(const QString& start, const CommitLookup& commitIndex)
{
    QSet<QString> seen;
    std::vector<QString> stack{start};
    while (!stack.empty()) {
        const QString id = stack.back();
        stack.pop_back();
        const JJCommit* commit = commitIndex.find(id);
        if (!commit || seen.contains(id))
            continue;
        seen.insert(id);
        stack.insert(stack.end(), commit->parents.begin(), commit->parents.end());
    }
    return seen;
}

} // namespace

RemoteSyncState BookmarkGraphBuilder::determineRemoteSyncState(const QString& bookmarkName,
                                                               const QStringList& localTipCommitIDs,
                                                               const std::vector<JJCommit>& commits,
                                                               const TrackedRemotes& remotes,
                                                               const CommitLookup& commitIndex)
{
    if (localTipCommitIDs.size() != 1 || commits.empty())
        return RemoteSyncState::Untracked{};
    const auto it = remotes.constFind(bookmarkName);
    if (it == remotes.constEnd())
        return RemoteSyncState::Untracked{};
    const QString& local = localTipCommitIDs.first();
    const QString& remote = it->remote;
    if (local == it->commitID)
        return RemoteSyncState::UpToDate{remote};

    const QSet<QString> localAncestors = ancestorsWithin(local, commitIndex);
    const QSet<QString> remoteAncestors = ancestorsWithin(it->commitID, commitIndex);
    qint64 ahead = 0;
    for (const QString& id : localAncestors)
        ahead += remoteAncestors.contains(id) ? 0 : 1;
    qint64 behind = 0;
    for (const QString& id : remoteAncestors)
        behind += localAncestors.contains(id) ? 0 : 1;

    if (ahead == 0 && behind == 0)
        return RemoteSyncState::UpToDate{remote};
    if (behind == 0)
        return RemoteSyncState::Ahead{remote, ahead};
    if (ahead == 0)
        return RemoteSyncState::Behind{remote, behind};
    return RemoteSyncState::Diverged{remote, ahead, behind};
}

std::map<QString, Bookmark> BookmarkGraphBuilder::annotateLandedParents(std::map<QString, Bookmark> bookmarks,
                                                                        const BookmarkTips& bookmarkTips,
                                                                        const CommitLookup& commitIndex)
{
    QHash<QString, QString> landedTips;
    for (const auto& [name, tips] : bookmarkTips) {
        for (const QString& tip : tips) {
            const JJCommit* commit = commitIndex.find(tip);
            if (commit && commit->immutable && !commit->parents.isEmpty() && !landedTips.contains(tip))
                landedTips.insert(tip, name);
        }
    }
    if (landedTips.isEmpty())
        return bookmarks;

    for (auto& [name, bookmark] : bookmarks) {
        std::set<QString> landed;
        for (const QString& id : bookmark.commitIDs) {
            const JJCommit* commit = commitIndex.find(id);
            if (!commit)
                continue;
            for (const QString& parent : commit->parents) {
                const auto it = landedTips.constFind(parent);
                if (it != landedTips.constEnd() && *it != name)
                    landed.insert(*it);
            }
        }
        if (!landed.empty())
            bookmark.landedUpstreamParents = QStringList(landed.begin(), landed.end());
    }
    return bookmarks;
}

QList<BookmarkConflict> BookmarkGraphBuilder::detectConflicts(const std::vector<JJCommit>& commits, const Claims& claimed)
{
    std::map<QString, BookmarkConflict> pairs;
    for (const JJCommit& commit : commits) {
        if (!commit.conflict)
            continue;
        std::set<QString> names;
        for (const QString& parent : commit.parents) {
            if (const auto it = claimed.constFind(parent); it != claimed.constEnd())
                names.insert(*it);
        }
        for (auto a = names.begin(); a != names.end(); ++a) {
            for (auto b = std::next(a); b != names.end(); ++b) {
                const BookmarkConflict conflict(*a, *b);
                pairs.emplace(conflict.id(), conflict);
            }
        }
    }
    QList<BookmarkConflict> result;
    for (const auto& [id, conflict] : pairs)
        result.append(conflict);
    return result;
}

} // namespace kelvo
