/*
 * Answers questions about workspaces, commits and bookmarks by searching one repository state that
 * the caller passes in, and keeps nothing between calls. Where the state is a pointer, null gives
 * the same answer as finding nothing. Choices among several names go through nameLess, so they do
 * not hang on the order of the maps. Both source-bookmark queries run the same search and differ
 * in a single flag.
 */
#include "app/viewmodel/WorkspaceLanes.h"

#include "app/viewmodel/TextOrder.h"

#include <algorithm>

namespace kelvo::WorkspaceLanes {

const WorkspaceState* selectedWorkspace(const RepoState* state, const std::optional<QString>& name)
{
    if (!state || !name)
        return nullptr;
    // The result points into the state's own map, so it must not be kept longer than that state.
    const auto it = state->workspaces.find(*name);
    return it == state->workspaces.end() ? nullptr : &it->second;
}

std::optional<QString> workspaceToShow(const RepoState& state, const std::optional<QString>& shownBefore)
{
    if (shownBefore && state.workspaces.count(*shownBefore))
        return shownBefore;
    // Returned without a lookup in the map; selectedWorkspace answers null for a name that is
    // missing there.
    if (state.selectedWorkspaceName)
        return state.selectedWorkspaceName;
    if (state.workspaces.empty())
        return std::nullopt;
    QStringList names;
    for (const auto& [name, workspace] : state.workspaces)
        names.append(name);
    // The empty check above guarantees a name here, so the iterator can be dereferenced.
    return *std::min_element(names.begin(), names.end(), nameLess);
}

bool isWorkspaceLocalSelection(const RepoState* state, const QStringList& commitIDs, const LocalCommitsOf& localCommits)
{
    // An empty selection has to be refused here, because all_of over no IDs would be true for the
    // first workspace.
    if (!state || commitIDs.isEmpty())
        return false;
    for (const auto& [name, workspace] : state->workspaces) {
        // The set starts afresh for each workspace: with a in one and b only in another, selecting
        // a and b gives false.
        QSet<QString> own;
        for (const JJCommit& commit : localCommits(workspace, *state)) {
            if (!commit.workingCopy && !commit.immutable)
                own.insert(commit.commitID);
        }
        if (std::all_of(commitIDs.begin(), commitIDs.end(), [&](const QString& id) { return own.contains(id); }))
            return true;
    }
    return false;
}

QList<WorkspaceCompositionPoint> compositionPoints(const RepoState* state, const Bookmark& bookmark)
{
    QList<WorkspaceCompositionPoint> points;
    if (!state)
        return points;
    for (const auto& [name, workspace] : state->workspaces) {
        const auto role = workspace.bookmarkRoles.find(bookmark.name);
        if (role == workspace.bookmarkRoles.end())
            continue;
        // A partial role carries its own commit, while a direct parent uses the bookmark's first
        // commit. Other roles, and a direct parent without commits, add no point.
        if (const auto* partial = role->second.as<BookmarkInclusionRole::Partial>())
            points.append({workspace.workspace.name, partial->commitID, true});
        else if (role->second.as<BookmarkInclusionRole::DirectParent>() && !bookmark.commitIDs.isEmpty())
            points.append({workspace.workspace.name, bookmark.commitIDs.first(), true});
    }
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
        return nameLess(a.workspaceName, b.workspaceName);
    });
    return points;
}

namespace {

std::optional<Bookmark> sourceBookmark(const RepoState* state, const QStringList& draggedCommitIDs,
                                       const Bookmark& target, const QString& commitID, bool localOnly)
{
    // A bookmark's commits run from tip to bottom, so first() is the tip, and a drop on a lower
    // commit finds nothing.
    if (!state || target.commitIDs.isEmpty() || target.commitIDs.first() != commitID)
        return std::nullopt;
    const QSet<QString> dragged(draggedCommitIDs.begin(), draggedCommitIDs.end());
    const Bookmark* answer = nullptr;
    for (const auto& [name, source] : state->bookmarks) {
        if (name == target.name || source.commitIDs.isEmpty())
            continue;
        if (localOnly && (source.isDivergent || !source.origin.as<BookmarkOrigin::Local>()))
            continue;
        // Compared as sets, so the order of dragging does not matter, but a part of the stack does
        // not match: for commits C, B, dragging only C fails.
        if (QSet<QString>(source.commitIDs.begin(), source.commitIDs.end()) != dragged)
            continue;
        // The last commit is the bottom of the stack. With commits C, B and target tip T, B must
        // have T among its parents.
        const JJCommit* bottom = findCommit(state->commits, source.commitIDs.last());
        if (bottom && bottom->parents.contains(commitID) && (!answer || nameLess(name, answer->name)))
            answer = &source;
    }
    // The pointer leads into the state; the caller gets a copy.
    return answer ? std::optional(*answer) : std::nullopt;
}

} // namespace

std::optional<Bookmark> absorbableSourceBookmark(const RepoState* state, const QStringList& draggedCommitIDs,
                                                 const Bookmark& target, const QString& commitID)
{
    return sourceBookmark(state, draggedCommitIDs, target, commitID, true);
}

std::optional<Bookmark> wholeLaneSourceBookmark(const RepoState* state, const QStringList& draggedCommitIDs,
                                                const Bookmark& target, const QString& commitID)
{
    return sourceBookmark(state, draggedCommitIDs, target, commitID, false);
}

} // namespace kelvo::WorkspaceLanes
