#pragma once

#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvo {

// Where a workspace composes a bookmark, as the bookmark's column marks it.
struct WorkspaceCompositionPoint {
    QString workspaceName;
    QString commitID;
    bool isDraggable = true;

    bool operator==(const WorkspaceCompositionPoint&) const = default;
};

// The board's questions about workspaces and bookmark lanes. Plain functions over one state.
namespace WorkspaceLanes {

// The named workspace of the state, inside it; null without a name or when the state has no such
// workspace.
const WorkspaceState* selectedWorkspace(const RepoState* state, const std::optional<QString>& name);

// The workspace a newly applied state shows: the one shown before while it still exists, else the
// state's own choice, else the first name in order; none without workspaces.
std::optional<QString> workspaceToShow(const RepoState& state, const std::optional<QString>& shownBefore);

// The local commits of a workspace's working-copy lane (its lane projection's local commits).
using LocalCommitsOf = std::function<QList<JJCommit>(const WorkspaceState&, const RepoState&)>;

// Whether all the commits are the own local work of one and the same workspace (neither a
// working-copy commit nor immutable).
bool isWorkspaceLocalSelection(const RepoState* state, const QStringList& commitIDs, const LocalCommitsOf& localCommits);

// One point per workspace that composes the bookmark partially (at that commit) or as a direct
// parent (at its tip), by workspace name.
QList<WorkspaceCompositionPoint> compositionPoints(const RepoState* state, const Bookmark& bookmark);

// The bookmark that dropping the dragged commits on the target's tip would absorb: a local,
// non-divergent bookmark other than the target whose commits are exactly the dragged ones and whose
// stack sits directly on the target's tip. When several qualify, the first by name; the others stay.
std::optional<Bookmark> absorbableSourceBookmark(const RepoState* state, const QStringList& draggedCommitIDs,
                                                 const Bookmark& target, const QString& commitID);

// The bookmark such a drop would absorb if only local, non-divergent ones were not required: what
// the drag looks like to the user ("this whole lane onto that tip"), so the refusal can name it.
std::optional<Bookmark> wholeLaneSourceBookmark(const RepoState* state, const QStringList& draggedCommitIDs,
                                                const Bookmark& target, const QString& commitID);

} // namespace WorkspaceLanes

} // namespace kelvo
