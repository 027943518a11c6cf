#include "app/window/ColumnWiring.h"

#include "app/window/NameOrder.h"

namespace kelvo {

QList<WorkspaceBookmarkPlacement> workspaceBookmarkPlacements(const RepoState* state, const QString& bookmarkName)
{
    QList<WorkspaceBookmarkPlacement> placements;
    if (!state)
        return placements;
    for (const auto& [key, workspace] : state->workspaces) {
        const auto role = workspace.bookmarkRoles.find(bookmarkName);
        placements.append({workspace.workspace.name,
                           role == workspace.bookmarkRoles.end() ? BookmarkInclusionRole() : role->second});
    }
    sortByName(placements, [](const WorkspaceBookmarkPlacement& p) { return p.workspaceName; });
    return placements;
}

std::map<QString, QList<InlineBookmarkTip>> inlineBookmarkTipsByCommitID(const RepoState& state,
                                                                         const SettingsByName& settings,
                                                                         const std::set<QString>& shownBookmarks)
{
    std::map<QString, QList<InlineBookmarkTip>> tips;
    for (const auto& [name, bookmark] : state.bookmarks) {
        if (bookmark.commitIDs.isEmpty())
            continue;
        InlineBookmarkTip tip;
        tip.name = name;
        tip.isLocal = bookmark.origin.as<BookmarkOrigin::Local>() != nullptr;
        tip.tipCommitID = bookmark.commitIDs.first();
        tip.isColumnHidden = !shownBookmarks.contains(name) && !BoardBookmarks::isPinned(settings, name);
        tip.isBehindTrunk = BoardBookmarks::isBehindTrunk(state, bookmark);
        if (const JJCommit* commit = findCommit(state.commits, tip.tipCommitID))
            tip.isImmutable = commit->immutable;
        tips[tip.tipCommitID].append(tip);
    }
    for (auto& [commitID, list] : tips)
        sortByName(list, [](const InlineBookmarkTip& t) { return t.name; });
    return tips;
}

QList<JJCommit> commitsOf(const RepoState* state, const QStringList& commitIDs)
{
    QList<JJCommit> commits;
    if (!state)
        return commits;
    for (const QString& id : commitIDs)
        if (const JJCommit* commit = findCommit(state->commits, id))
            commits.append(*commit);
    return commits;
}

QList<JJCommit> workingCopyStackCommits(const RepoState* state, const std::optional<QString>& workspaceName)
{
    if (!state)
        return {};
    for (const auto& [key, workspace] : state->workspaces) {
        if (workspace.workspace.name != workspaceName)
            continue;
        QStringList ids = workspace.ancestryCommitIDs;
        if (!ids.contains(workspace.workspace.commitID))
            ids.prepend(workspace.workspace.commitID);
        return commitsOf(state, ids);
    }
    return {};
}

} // namespace kelvo
