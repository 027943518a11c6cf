// Workspace states: what each working copy stands on and how it composes bookmark stacks.
#include "ZUVer/model/BookmarkGraphBuilder.h"

#include <deque>

namespace kelvo {

namespace {

// Every commit reachable from `start` through parents within the index, `start` included.
QSet<QString> reachableWithin(const QString& start, const CommitLookup& commits)
{
    QSet<QString> seen;
    std::vector<QString> stack{start};
    while (!stack.empty()) {
        const QString id = stack.back();
        stack.pop_back();
        if (seen.contains(id))
            continue;
        const JJCommit* commit = commits.find(id);
        if (!commit)
            continue;
        seen.insert(id);
        stack.insert(stack.end(), commit->parents.begin(), commit->parents.end());
    }
    return seen;
}

} // namespace

QStringList BookmarkGraphBuilder::mutableAncestry(const QString& from, const CommitLookup& commits)
{
    QStringList result;
    std::deque<QString> queue{from};
    QSet<QString> visited;
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const JJCommit* commit = commits.find(id);
        if (!commit || commit->immutable)
            continue;
        result.append(id);
        queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
    }
    return result;
}

QList<BaseAnchor> BookmarkGraphBuilder::immutableFrontier(const QString& from, const CommitLookup& commits,
                                                          const QHash<QString, QString>& tipToBookmark)
{
    std::map<QString, BaseAnchor> anchors;
    std::deque<QString> queue{from};
    QSet<QString> visited;
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const JJCommit* commit = commits.find(id);
        if (!commit)
            continue;
        if (!commit->immutable) {
            queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
            continue;
        }
        std::set<QString> names;
        for (const JJCommitRef& ref : commit->localBookmarks)
            names.insert(ref.name);
        for (const JJCommitRef& ref : commit->remoteBookmarks)
            names.insert(ref.name);
        if (const auto it = tipToBookmark.constFind(id); it != tipToBookmark.constEnd())
            names.insert(*it);
        const bool trunk = std::any_of(names.begin(), names.end(), isTrunkName);
        anchors[id] = BaseAnchor{id, commit->changeID, QStringList(names.begin(), names.end()), trunk};
    }
    QList<BaseAnchor> result;
    for (auto& [id, anchor] : anchors)
        result.append(std::move(anchor));
    return result;
}

std::map<QString, WorkspaceState> BookmarkGraphBuilder::buildWorkspaces(
    const std::vector<JJWorkspace>& refs, const CommitLookup& commits, const std::map<QString, Bookmark>& bookmarks,
    const std::map<QString, QString>& compositionChangeIDs, const JJCommit* legacyApex,
    const std::optional<QString>& trunkCommitID)
{
    QHash<QString, QString> tipToBookmark;
    QHash<QString, QString> commitOwner;
    for (const auto& [name, bookmark] : bookmarks) {
        if (!bookmark.commitIDs.isEmpty() && !tipToBookmark.contains(bookmark.commitIDs.first()))
            tipToBookmark.insert(bookmark.commitIDs.first(), name);
        for (const QString& id : bookmark.commitIDs) {
            if (!commitOwner.contains(id))
                commitOwner.insert(id, name);
        }
    }

    std::vector<QSet<QString>> reachable;
    for (const JJWorkspace& workspace : refs)
        reachable.push_back(reachableWithin(workspace.commitID, commits));

    // Ancestor sets of bookmark tips, computed when a role first asks for one.
    QHash<QString, QSet<QString>> tipAncestors;
    auto ancestorsOf = [&](const QString& tip) -> const QSet<QString>& {
        auto it = tipAncestors.find(tip);
        if (it == tipAncestors.end())
            it = tipAncestors.insert(tip, reachableWithin(tip, commits));
        return *it;
    };

    std::map<QString, WorkspaceState> result;
    for (size_t w = 0; w < refs.size(); ++w) {
        const JJWorkspace& workspace = refs[w];
        const QSet<QString>& reach = reachable[w];
        WorkspaceState state;
        state.workspace = workspace;
        state.ancestryCommitIDs = mutableAncestry(workspace.commitID, commits);
        state.baseAnchors = immutableFrontier(workspace.commitID, commits, tipToBookmark);

        // A remembered composition the working copy no longer stands on is not its composition.
        // Of several commits of one (divergent) change, the first reachable one by commit ID.
        const JJCommit* composition = nullptr;
        if (const auto remembered = compositionChangeIDs.find(workspace.name);
            remembered != compositionChangeIDs.end()) {
            for (const auto& [id, commit] : commits.index()) {
                if (commit.changeID == remembered->second && reach.contains(id)) {
                    composition = &commit;
                    break;
                }
            }
        }
        if (!composition && legacyApex && reach.contains(legacyApex->commitID))
            composition = legacyApex;

        std::set<QString> directParents;
        if (composition) {
            for (const QString& parent : composition->parents) {
                const JJCommit* commit = commits.find(parent);
                if (!commit || commit->immutable)
                    continue;
                if (const auto it = tipToBookmark.constFind(parent); it != tipToBookmark.constEnd())
                    directParents.insert(*it);
            }
            state.composition.attachments =
                CompositionAttachment::project(composition->parents, commits.index(), trunkCommitID);
            int sharing = 0;
            for (const QSet<QString>& other : reachable)
                sharing += other.contains(composition->commitID) ? 1 : 0;
            if (sharing < 2) {
                state.composition.kind =
                    WorkspaceComposition::Kind::Materialized{composition->changeID, composition->commitID};
                state.composition.directParentBookmarks = directParents;
            } else {
                state.composition.kind =
                    WorkspaceComposition::Kind::LegacyShared{composition->changeID, composition->commitID};
            }
        }
        const bool materialized = state.composition.kind.as<WorkspaceComposition::Kind::Materialized>() != nullptr;

        for (const auto& [name, bookmark] : bookmarks) {
            const std::optional<QString> tip =
                bookmark.commitIDs.isEmpty() ? std::nullopt : std::optional<QString>(bookmark.commitIDs.first());
            BookmarkInclusionRole role = BookmarkInclusionRole::Absent{};
            if (tip && reach.contains(*tip)) {
                if (materialized && state.composition.directParentBookmarks.count(name)) {
                    role = BookmarkInclusionRole::DirectParent{};
                } else if (isTrunkName(name)) {
                    role = BookmarkInclusionRole::Inherited{};
                } else {
                    std::optional<QString> via;
                    for (const auto& [otherName, other] : bookmarks) {
                        if (otherName == name || other.commitIDs.isEmpty())
                            continue;
                        const QString& otherTip = other.commitIDs.first();
                        if (otherTip == *tip || !reach.contains(otherTip))
                            continue;
                        if (ancestorsOf(otherTip).contains(*tip)) {
                            via = otherName;
                            break;
                        }
                    }
                    role = BookmarkInclusionRole::Inherited{via};
                }
            } else if (composition) {
                for (const QString& parent : composition->parents) {
                    if (commitOwner.value(parent) == name && tipToBookmark.value(parent) != name) {
                        role = BookmarkInclusionRole::Partial{parent};
                        break;
                    }
                }
            }
            state.bookmarkRoles.emplace(name, std::move(role));
        }

        const JJCommit* workingCopy = commits.find(workspace.commitID);
        state.hasConflict = workingCopy && workingCopy->conflict;
        // Workspace names are unique in jj; should two ever share one, the first stays.
        result.emplace(workspace.name, std::move(state));
    }
    return result;
}

} // namespace kelvo
