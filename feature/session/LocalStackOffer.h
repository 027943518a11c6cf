#pragma once

#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QString>

#include <set>
#include <vector>

namespace kelvo {

// What "Rebase Local Stacks" offers in one repository state, and what of it stands on an older trunk.
// Worked out once per read, on the read's worker: the sheet lists it, and the window asks on every
// click and every notice whether to raise "Local stacks have an older base", which must cost the
// window nothing however many commits the state holds. Opened without seeds, the sheet chooses every
// offered stack, so what it would move is exactly what is offered and behind trunk.
struct LocalStackOffer {
    // The bookmarks that head the user's own linear mutable stacks, in the file browser's name order
    // (case-insensitive, digits by value); names that compare equal keep the board's order.
    QList<Bookmark> bookmarks;
    // The tips of the user's unbookmarked stacks (a working copy's own among them), the apex excepted.
    std::vector<JJCommit> oneOffs;
    // Whether one of the offered stacks stands on an older trunk: the sheet would move it.
    bool behindTrunk = false;
    // The workspaces whose working copy that move takes along (it lies on such a stack or above one).
    std::set<QString> workspacesBehindTrunk;

    bool operator==(const LocalStackOffer&) const = default;

    // From the state and every bookmark of it in board order.
    static LocalStackOffer make(const RepoState& state, const QList<Bookmark>& boardOrder);
};

} // namespace kelvo
