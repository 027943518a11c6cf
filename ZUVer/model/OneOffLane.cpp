/*
 * Turns a one-off lane into a bookmark value named after its tip, keeping the commits in the
 * lane's order.
 */
#include "ZUVer/model/OrphanWIP.h"

namespace kelvo {

QString OneOffLane::displayName() const
{
    return QStringLiteral("one-off/") + tip.changeID.left(8);
}

Bookmark OneOffLane::bookmark() const
{
    Bookmark lane;
    lane.name = displayName();
    lane.changeIDs = {tip.changeID};
    for (const JJCommit& commit : commits) {
        lane.commitIDs.append(commit.commitID);
        // One conflicted commit anywhere marks the whole lane.
        lane.hasConflict = lane.hasConflict || commit.conflict;
    }
    lane.parentBookmarks = parentBookmarkNames;
    return lane;
}

} // namespace kelvo
