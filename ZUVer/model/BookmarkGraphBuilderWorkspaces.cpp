// Workspace states: what each working copy stands on and how it composes bookmark stacks.
#include "ZUVer/model/BookmarkGraphBuilderGraph.h"

#include "ZUVer/base/Text.h"

#include <unordered_map>

namespace kelvo {

// Walks down from `from` through mutable commits only, `from` itself coming first. An immutable
// commit is neither listed nor walked through, so an immutable `from` gives an empty list, just as
// a negative one does. Callers pass the result of graph.find, which is negative for a commit the
// graph does not hold.
QStringList BookmarkGraphBuilder::mutableAncestry(const Graph& graph, int from)
{
    QStringList result;
    if (from < 0)
        return result;
    Marks visited(graph.size());
    NodeQueue queue;
    queue.push(from);
    while (!queue.empty()) {
        const int node = queue.pop();
        // visit must run before the immutable check is acted on; it turns down a node met a second
        // time, which happens when a merge reaches it by two paths.
        if (!visited.visit(node) || graph.immutable(node))
            continue;
        result.append(graph.commit(node).commitID);
        queue.pushAll(graph.parents[size_t(node)]);
    }
    return result;
}

// Follows the same mutable commits as mutableAncestry, but keeps the immutable commits where each
// path stops. With C on B and M, and B on M, where only M is immutable, both paths end at M and it
// is listed once. An immutable `from` is its own single anchor.
QList<BaseAnchor> BookmarkGraphBuilder::immutableFrontier(const Graph& graph, int from, const Bookmarks& bookmarks,
                                                          const std::vector<int>& tipToBookmark)
{
    if (from < 0)
        return {};
    // Nodes are numbered in commit ID order, so an ordered map by node lists anchors by ID.
    std::map<int, BaseAnchor> anchors;
    Marks visited(graph.size());
    NodeQueue queue;
    queue.push(from);
    while (!queue.empty()) {
        const int node = queue.pop();
        if (!visited.visit(node))
            continue;
        if (!graph.immutable(node)) {
            queue.pushAll(graph.parents[size_t(node)]);
            continue;
        }
        const JJCommit& commit = graph.commit(node);
        std::set<QString> names;
        for (const JJCommitRef& ref : commit.localBookmarks)
            names.insert(ref.name);
        for (const JJCommitRef& ref : commit.remoteBookmarks)
            names.insert(ref.name);
        // The graph's tip table can name a bookmark that the commit's own refs lack; the set folds
        // the two sources together when they agree.
        if (const int b = tipToBookmark[size_t(node)]; b >= 0)
            names.insert(bookmarks.names[size_t(b)]);
        // Remote names count here too, so a commit that carries only a remote "main" is still
        // marked as trunk.
        const bool trunk = std::any_of(names.begin(), names.end(), isTrunkName);
        QStringList sortedNames(names.begin(), names.end());
        text::sortTexts(sortedNames);
        anchors[node] = BaseAnchor{commit.commitID, commit.changeID, sortedNames, trunk};
    }
    QList<BaseAnchor> result;
    for (auto& [node, anchor] : anchors)
        result.append(std::move(anchor));
    return result;
}

// First builds tables over the whole graph, then gives each workspace its ancestry, anchors,
// composition and one role per bookmark. The roles depend on the composition, so it has to be
// settled first.
std::map<QString, WorkspaceState> BookmarkGraphBuilder::buildWorkspaces(
    const std::vector<JJWorkspace>& refs, const Graph& graph, const Bookmarks& bookmarks,
    const std::map<QString, QString>& compositionChangeIDs, const JJCommit* legacyApex,
    const std::optional<QString>& trunkCommitID)
{
    const int count = int(bookmarks.names.size());
    // In these tables -1 means none. The first bookmark to claim a commit keeps it: if bookmarks 0
    // and 1 both have node 7 as tip, tipToBookmark[7] is 0, while tipOf is 7 for both.
    std::vector<int> tipToBookmark(static_cast<size_t>(graph.size()), -1);
    std::vector<int> commitOwner(static_cast<size_t>(graph.size()), -1);
    std::vector<int> tipOf(static_cast<size_t>(count), -1);
    for (int b = 0; b < count; ++b) {
        const std::vector<int>& owned = bookmarks.owned[size_t(b)];
        if (owned.empty())
            continue;
        tipOf[size_t(b)] = owned.front();
        if (tipToBookmark[size_t(owned.front())] < 0)
            tipToBookmark[size_t(owned.front())] = b;
        for (const int node : owned) {
            if (commitOwner[size_t(node)] < 0)
                commitOwner[size_t(node)] = b;
        }
    }

    // Filled for all workspaces before the main loop, because deciding whether a composition is
    // shared needs the reach of the later ones as well.
    std::vector<std::vector<char>> reachable;
    for (const JJWorkspace& workspace : refs)
        reachable.push_back(graph.ancestors(graph.find(workspace.commitID)));

    // Ancestor sets of bookmark tips, computed when a role first asks for one.
    std::unordered_map<int, std::vector<char>> tipAncestors;
    // The cache is keyed by the descendant and lives outside the workspace loop, so each tip's
    // ancestors are computed at most once however many workspaces ask.
    auto isAncestor = [&](int ancestor, int of) {
        auto it = tipAncestors.find(of);
        if (it == tipAncestors.end())
            it = tipAncestors.emplace(of, graph.ancestors(of)).first;
        return it->second[size_t(ancestor)] != 0;
    };

    const int legacyApexNode = legacyApex ? graph.find(legacyApex->commitID) : -1;
    std::map<QString, WorkspaceState> result;
    for (size_t w = 0; w < refs.size(); ++w) {
        const JJWorkspace& workspace = refs[w];
        const std::vector<char>& reach = reachable[w];
        const int workingCopy = graph.find(workspace.commitID);
        WorkspaceState state;
        state.workspace = workspace;
        state.ancestryCommitIDs = mutableAncestry(graph, workingCopy);
        state.baseAnchors = immutableFrontier(graph, workingCopy, bookmarks, tipToBookmark);

        // A remembered composition the working copy no longer stands on is not its composition.
        // Of several commits of one (divergent) change, the first reachable one by commit ID.
        int composition = -1;
        if (const auto remembered = compositionChangeIDs.find(workspace.name);
            remembered != compositionChangeIDs.end()) {
            for (int node = 0; node < graph.size(); ++node) {
                if (reach[size_t(node)] && graph.commit(node).changeID == remembered->second) {
                    composition = node;
                    break;
                }
            }
        }
        // The fallback covers both a workspace with nothing remembered and one that has moved off
        // its remembered composition, but only if it stands on the legacy apex.
        if (composition < 0 && legacyApexNode >= 0 && reach[size_t(legacyApexNode)])
            composition = legacyApexNode;

        if (composition >= 0) {
            const JJCommit& commit = graph.commit(composition);
            std::set<QString> directParents;
            for (const QString& parent : commit.parents) {
                // Immutable parents and those the graph lacks give no direct parent bookmark,
                // though they still appear among the attachments. A parent in the middle of a
                // stack adds no name either, as it is no bookmark's tip.
                const int node = graph.find(parent);
                if (node < 0 || graph.immutable(node))
                    continue;
                if (const int b = tipToBookmark[size_t(node)]; b >= 0)
                    directParents.insert(bookmarks.names[size_t(b)]);
            }
            state.composition.attachments = CompositionAttachment::project(commit.parents, graph.index, trunkCommitID);
            int sharing = 0;
            // The count includes this workspace, so 1 means that nobody else stands on the
            // composition. With two workspaces on it the count is 2, the kind becomes LegacyShared
            // and directParentBookmarks stays empty.
            for (const std::vector<char>& other : reachable)
                sharing += other[size_t(composition)] ? 1 : 0;
            if (sharing < 2) {
                state.composition.kind = WorkspaceComposition::Kind::Materialized{commit.changeID, commit.commitID};
                state.composition.directParentBookmarks = std::move(directParents);
            } else {
                state.composition.kind = WorkspaceComposition::Kind::LegacyShared{commit.changeID, commit.commitID};
            }
        }
        const bool materialized = state.composition.kind.as<WorkspaceComposition::Kind::Materialized>() != nullptr;

        for (int b = 0; b < count; ++b) {
            const QString& name = bookmarks.names[size_t(b)];
            const int tip = tipOf[size_t(b)];
            BookmarkInclusionRole role = BookmarkInclusionRole::Absent{};
            // The order of the tests matters: a direct parent is reachable too and would otherwise
            // be reported as merely inherited, and trunk is settled before the search so that it
            // never gets a `via`.
            if (tip >= 0 && reach[size_t(tip)]) {
                if (materialized && state.composition.directParentBookmarks.count(name)) {
                    role = BookmarkInclusionRole::DirectParent{};
                } else if (bookmarks.isTrunk[size_t(b)]) {
                    role = BookmarkInclusionRole::Inherited{};
                } else {
                    std::optional<QString> via;
                    // Looks for another reachable bookmark stacked above this one. If B sits on A
                    // and both are reached, A is inherited via B, while B has no `via` unless
                    // something sits on it. The first match in bookmark order wins, not the
                    // nearest. Bookmarks sharing this tip are skipped, since a shared commit does
                    // not put one above the other.
                    for (int m = 0; m < count; ++m) {
                        const int otherTip = tipOf[size_t(m)];
                        if (m == b || otherTip < 0 || otherTip == tip || !reach[size_t(otherTip)])
                            continue;
                        if (isAncestor(tip, otherTip)) {
                            via = bookmarks.names[size_t(m)];
                            break;
                        }
                    }
                    role = BookmarkInclusionRole::Inherited{via};
                }
            } else if (composition >= 0) {
                // The tip is out of reach, but the composition may stand lower in the same stack.
                // For a stack of t, m, b with m as a composition parent, m is owned by this
                // bookmark without being its tip, so the role is Partial at m.
                for (const QString& parent : graph.commit(composition).parents) {
                    const int node = graph.find(parent);
                    if (node >= 0 && commitOwner[size_t(node)] == b && tipToBookmark[size_t(node)] != b) {
                        role = BookmarkInclusionRole::Partial{parent};
                        break;
                    }
                }
            }
            // The end hint makes insertion cheap when names come in ascending order; in another
            // order the map is still right, only slower to fill.
            state.bookmarkRoles.emplace_hint(state.bookmarkRoles.end(), name, std::move(role));
        }

        state.hasConflict = workingCopy >= 0 && graph.commit(workingCopy).conflict;
        // Workspace names are unique in jj; should two ever share one, the first stays.
        result.emplace(workspace.name, std::move(state));
    }
    return result;
}

} // namespace kelvo
