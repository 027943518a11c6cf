#pragma once

#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QString>

#include <optional>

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
    // A stack of the user's own that the rebase cannot take, because another author's commits lie
    // on it (below the user's, or on top of them) and other people's work stays in place. The
    // sheet lists it apart, with why, instead of offering a choice jj's plan would refuse.
    struct HeldBack {
        // The bookmark on its tip; none for an unnamed stack.
        std::optional<QString> bookmarkName;
        JJCommit tip;
        // The workspace whose working copy the tip is, if any.
        std::optional<QString> workspaceName;
        // The nearest commit of another author on the stack, and the bookmark that names it or whose
        // stack holds it (none when no bookmark does).
        JJCommit other;
        std::optional<QString> otherBookmark;
        // That commit stands on the stack rather than under it.
        bool otherAbove = false;

        bool operator==(const HeldBack&) const = default;
    };
    // In the order of the offered lists: bookmarks by name first, then unnamed tips by change ID.
    std::vector<HeldBack> heldBack;
    // Whether one of the offered stacks stands on an older trunk: the sheet would move it.
    bool behindTrunk = false;
    // The workspaces whose working copy that move takes along (it lies on such a stack or above one).
    std::set<QString> workspacesBehindTrunk;

    bool operator==(const LocalStackOffer&) const = default;

    // From the state and every bookmark of it in board order.
    static LocalStackOffer make(const RepoState& state, const QList<Bookmark>& boardOrder);
};

} // namespace kelvo
