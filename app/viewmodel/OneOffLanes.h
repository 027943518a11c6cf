#pragma once

#include "feature/session/BoardBookmarks.h"

#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <set>

namespace kelvo {

// The window's view of one-off lanes: which fold into the column of the bookmark they stand on,
// which stand as lanes of their own, which of those the board shows and which wait in the hidden
// column. A lane's identity is its tip's commit ID, so rewriting the tip takes it off the board.
namespace OneOffLanes {

// The user's own commits that no bookmark owns, one per commit, in the state's order.
QList<OrphanWIP> mineOneOffs(const RepoState& state);

// The stacked lanes whose bookmark has a column on the board, by bookmark name. Each bookmark has at
// most one stacked lane (two lanes on one tip both stay lanes of their own); a lane stacked on a
// bookmark without a column stays a lane of its own.
std::map<QString, OneOffLane> folded(const std::map<QString, OneOffLane>& stacked,
                                     const QList<Bookmark>& boardBookmarks);

// The lanes not folded into a column, in the state's order.
QList<OneOffLane> available(const QList<OneOffLane>& lanes, const std::map<QString, OneOffLane>& folded);

// Available lanes the user has not put on the board; the filters play no part.
QList<OneOffLane> hidden(const QList<OneOffLane>& available, const QSet<QString>& expandedIDs);

// Available lanes the filters let through: none under a tag filter (lanes carry no tags); with a
// filter text, those whose display name, or one of whose commits' change ID, commit ID or summary,
// contains it in any letter case.
QList<OneOffLane> filtered(const QList<OneOffLane>& available, const BoardFilters& filters);

// Filtered lanes the user has put on the board: the board's one-off columns.
QList<OneOffLane> expanded(const QList<OneOffLane>& filtered, const QSet<QString>& expandedIDs);

// The first available lane with exactly this display name.
std::optional<OneOffLane> laneNamed(const QList<OneOffLane>& available, const QString& name);

// Whether some commit of the lane lies in the workspace's ancestry.
bool isEnabled(const OneOffLane& lane, const WorkspaceState* selectedWorkspace);

} // namespace OneOffLanes

} // namespace kelvo
