/*
 * Derives what the board's columns display from a repository state that it only reads: chips on
 * commits, a workspace's lane and stacks, the base under a bookmark, and the commits behind a
 * conflict. Chips are built in one place, and both the lookup by commit and the workspace column
 * go through it, so they agree on what a chip says. Commits are looked up by ID in the state, and
 * an ID that is not there is skipped. Lists of names are sorted last, because the containers they
 * come from are not in the board's order.
 */
#include "app/window/ColumnWiring.h"

#include "ZUVer/base/Counted.h"

#include "app/window/NameOrder.h"

#include <functional>
#include <set>

namespace kelvo {

// Each workspace gives an entry, also when it has no role for the bookmark: that entry carries a
// default-made role. A null state gives an empty list.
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

// The parameter `tipCommitID` is the commit the chip is drawn on, while the field of that name
// becomes the bookmark's own tip. For a bookmark with commits c3, c2 drawn on c2, the field is c3
// and the chip is an older attachment; drawn on c3 it is not.
InlineBookmarkTip inlineBookmarkTip(const QString& name, const Bookmark& bookmark, const QString& tipCommitID,
                                    const InlineTipReads& reads)
{
    InlineBookmarkTip tip;
    tip.name = name;
    tip.isLocal = bookmark.origin.as<BookmarkOrigin::Local>() != nullptr;
    tip.isRealBookmark = true;
    const bool hasCommits = !bookmark.commitIDs.isEmpty();
    tip.tipCommitID = hasCommits ? bookmark.commitIDs.first() : tipCommitID;
    // Without a set of shown bookmarks the column counts as hidden.
    tip.isColumnHidden = !(reads.shownBookmarks && reads.shownBookmarks->contains(name));
    tip.isBehindTrunk = reads.state && BoardBookmarks::isBehindTrunk(*reads.state, bookmark);
    tip.isAdvancing = hasCommits && reads.advancingCommitIDs && reads.advancingCommitIDs->contains(tip.tipCommitID);
    // A bookmark without commits has no tip to compare, so it counts as an older attachment
    // although its tip field was just filled with the drawn commit.
    tip.isOlderAttachment = !hasCommits || tip.tipCommitID != tipCommitID;
    if (hasCommits && reads.state)
        if (const JJCommit* commit = findCommit(reads.state->commits, tip.tipCommitID))
            tip.isImmutable = commit->immutable;
    return tip;
}

// Sorting comes after the chips are made, as the index holds the names in no order this code may
// rely on. A null state or an unlisted commit gives an empty list.
QList<InlineBookmarkTip> inlineBookmarkTipsAt(const TipNamesByCommitID& tips, const QString& commitID,
                                              const InlineTipReads& reads)
{
    QList<InlineBookmarkTip> list;
    const auto names = tips.constFind(commitID);
    if (names == tips.cend() || !reads.state)
        return list;
    for (const QString& name : *names)
        if (const auto it = reads.state->bookmarks.find(name); it != reads.state->bookmarks.end())
            list.append(inlineBookmarkTip(name, it->second, commitID, reads));
    sortByName(list, [](const InlineBookmarkTip& t) { return t.name; });
    return list;
}

// The steps build on each other: the lane gives the inputs, the inputs their chips, and the chips
// decide which inputs accept dropped work and which count as unnamed. Keep that order when adding
// a step. A null state returns everything empty.
WorkingCopyColumnData workingCopyColumnData(const WorkspaceState& workspace, const InlineTipReads& reads)
{
    WorkingCopyColumnData data;
    if (!reads.state)
        return data;
    const RepoState& state = *reads.state;
    data.lane = WorkspaceLaneProjection::build(workspace, state, WorkspaceLaneProjection::Parts::laneOnly);
    for (const JJCommit& input : data.lane.inputs) {
        QList<InlineBookmarkTip> list;
        for (const JJCommitRef& ref : input.localBookmarks) {
            const auto it = state.bookmarks.find(ref.name);
            if (it != state.bookmarks.end())
                list.append(inlineBookmarkTip(ref.name, it->second, input.commitID, reads));
        }
        // The test is on the commit's own refs, not on the list of chips: an input whose refs are
        // all unknown to the state gets no chip and no guess either.
        if (input.localBookmarks.isEmpty()) {
            // A composition may use an older commit of a bookmark, and a workspace may stand on
            // one: name it when exactly one bookmark is attached there or owns it.
            std::set<QString> attached;
            for (const auto& [name, bookmark] : state.bookmarks) {
                if (bookmark.isDivergent)
                    continue;
                const auto role = workspace.bookmarkRoles.find(name);
                if (role == workspace.bookmarkRoles.end())
                    continue;
                const auto* partial = role->second.as<BookmarkInclusionRole::Partial>();
                if (partial && partial->commitID == input.commitID)
                    attached.insert(name);
            }
            // The set counts a bookmark once when it is found both by its role and as owner.
            // Looking up the owner with at() requires that an owner is a key of the state's
            // bookmarks.
            if (const std::optional<QString> owner = state.ownerOf(input.commitID);
                owner && !state.ownerOf(input.commitID, *owner) && !state.bookmarks.at(*owner).isDivergent)
                attached.insert(*owner);
            // With two or more candidates the choice would be arbitrary, so the input stays
            // without a chip.
            if (attached.size() == 1) {
                const Bookmark& bookmark = state.bookmarks.at(*attached.begin());
                list.append(inlineBookmarkTip(bookmark.name, bookmark, input.commitID, reads));
            }
        }
        if (list.isEmpty())
            continue;
        sortByName(list, [](const InlineBookmarkTip& t) { return t.name; });
        data.tips[input.commitID] = list;
    }
    // Two chips on one commit leave it out, since dropped work could not be routed to a single
    // bookmark. A lone chip found through a role or an owner counts as well, so the commit may be
    // an older one of that bookmark.
    for (const auto& [commitID, list] : data.tips) {
        QStringList named;
        for (const InlineBookmarkTip& tip : list)
            if (state.bookmarks.count(tip.name))
                named.append(tip.name);
        if (named.size() == 1)
            data.commitBookmarks[commitID] = named.first();
    }
    for (const JJCommit& commit : data.lane.localCommits)
        if (!commit.immutable && !commit.workingCopy)
            data.composableCommitIDs.insert(commit.commitID);
    // Both tests are needed: an input without labels may still have received a chip from its role
    // or owner above.
    for (const JJCommit& input : data.lane.inputs)
        if (input.bookmarkLabels().isEmpty() && !data.tips.contains(input.commitID))
            data.unnamedInputIDs.insert(input.commitID);

    const QList<JJCommit> commits = data.lane.commits();
    // This is a reference into the result, so the assignments below fill the returned data. One
    // conflicted commit anywhere in the lane marks the whole lane as conflicted.
    Bookmark& lane = data.laneBookmark;
    lane.name = QStringLiteral("@") + workspace.workspace.name;
    if (!commits.isEmpty())
        lane.changeIDs = {commits.first().changeID};
    for (const JJCommit& commit : commits) {
        lane.commitIDs.append(commit.commitID);
        lane.hasConflict = lane.hasConflict || commit.conflict;
    }
    lane.origin = BookmarkOrigin::local();
    lane.remoteSyncState = RemoteSyncState::Untracked{};
    return data;
}

QString composeExplanation(qsizetype commitCount, const QString& baseCommitID, const QString& firstChangeID,
                           const QString& workspaceName)
{
    // The four values go in with a single arg() call, so a percent sign followed by a digit in a
    // workspace name is not taken for a placeholder, as it could be with chained calls.
    return QStringLiteral("Move %1 onto trunk (%2), create a wip/%3 bookmark, and include it in "
                          "%4. Other composition inputs are retained. This uses multiple operations; failures may "
                          "require inspection in Operation Log. Nothing is pushed.")
        .arg(counted(commitCount, QStringLiteral("selected commit"), QStringLiteral("selected commits")),
             baseCommitID.left(12), firstChangeID.left(8), workspaceName);
}

// The result follows the order of the given IDs, and an ID given twice yields its commit twice.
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

LaneBase laneBase(const RepoState& state, const Bookmark& bookmark)
{
    LaneBase base;
    for (const BaseAnchor& anchor : state.baseAnchors(bookmark.name)) {
        const JJCommit* commit = findCommit(state.commits, anchor.commitID);
        // An anchor inside the bookmark's own lane would show a commit both in the lane and below
        // it.
        if (!commit || bookmark.commitIDs.contains(commit->commitID))
            continue;
        base.commits.append(*commit);
        if (!commit->immutable)
            base.mutableBookmarkNames.append(anchor.bookmarkNames);
    }
    return base;
}

QString relativeTimeText(const QDateTime& then, const QDateTime& now)
{
    // A time in the future, as from a clock that runs ahead, reads as "0 sec. ago". The divisions
    // below round down: 119 seconds give "1 min. ago" and 172799 seconds still "1 day ago".
    const qint64 seconds = qMax<qint64>(0, then.secsTo(now));
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" sec. ago");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" min. ago");
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QStringLiteral(" hr. ago");
    const qint64 days = seconds / 86400;
    return QString::number(days) + (days == 1 ? QStringLiteral(" day ago") : QStringLiteral(" days ago"));
}

// Take feat-b (b2, b1) on feat-a (a1) on trunk t, with b2 as input. The commits come out as b2,
// b1, a1 and the base as t; `standsOn` has b2 for feat-b and a1 for feat-a, and `standers` maps a1
// to feat-b.
WorkspaceStacks workspaceStacks(const RepoState& state, const WorkspaceState& workspace,
                                const WorkspaceLaneProjection& lane)
{
    WorkspaceStacks stacks;
    // Holds what is already placed. The lane's own commits go in first, so that a walk from one
    // input cannot draw another input or a local commit a second time.
    std::set<QString> seen;
    for (const JJCommit& commit : lane.commits())
        seen.insert(commit.commitID);
    stacks.commits = lane.localCommits;
    if (lane.boundary)
        stacks.commits << *lane.boundary;

    // A stack may begin at a commit without a bookmark on it, when the upper stack left the lower
    // one below its tip; then the owner's name stands in.
    const auto bookmarksAt = [&](const JJCommit& commit, const QString& owner) {
        QStringList names;
        for (const JJCommitRef& ref : commit.localBookmarks)
            if (!names.contains(ref.name))
                names << ref.name;
        return names.isEmpty() ? QStringList{owner} : names;
    };

    // One stack: the commits below `head` that belong to the same bookmark (or, below a commit no
    // bookmark owns, the unowned ones), depth first, first parents first. A mutable commit of
    // another owner begins a stack this one stands on: each is drawn after this one, with all it
    // stands on, before the next input. Immutable commits go to the base.
    std::function<void(const JJCommit&, const std::optional<QString>&)> drawStack;
    drawStack = [&](const JJCommit& head, const std::optional<QString>& owner) {
        QStringList below;
        QStringList pending;
        // The last entry is taken first, so parents are pushed in reverse. For parents p1, p2 the
        // list is p2, p1: p1 and what it leads to are walked before p2.
        for (auto parent = head.parents.rbegin(); parent != head.parents.rend(); ++parent)
            pending.append(*parent);
        while (!pending.isEmpty()) {
            const QString id = pending.takeLast();
            // Tested when an ID is taken, not when it is pushed, because a merge can put the same
            // commit on the list by two ways.
            if (seen.count(id))
                continue;
            const JJCommit* commit = findCommit(state.commits, id);
            if (!commit)
                continue;
            if (commit->immutable) {
                seen.insert(id);
                stacks.base << *commit;
                continue;
            }
            // The commit is only noted, not marked as seen: it has to stay free for the pass
            // below, or for a deeper stack that reaches it first.
            if (state.ownerOf(id) != owner) {
                if (!below.contains(id))
                    below << id;
                continue;
            }
            seen.insert(id);
            stacks.commits << *commit;
            for (auto parent = commit->parents.rbegin(); parent != commit->parents.rend(); ++parent)
                pending.append(*parent);
        }
        for (const QString& id : below) {
            // Another stack drawn meanwhile may have reached it first.
            if (!seen.insert(id).second)
                continue;
            // The pointer needs no check, as only IDs whose commit was found above get into this
            // list.
            const JJCommit* commit = findCommit(state.commits, id);
            const std::optional<QString> next = state.ownerOf(id);
            stacks.commits << *commit;
            if (next) {
                stacks.standsOn[id] = bookmarksAt(*commit, *next);
                if (owner)
                    stacks.standers[id] = *owner;
            }
            // The recursion goes one level deeper per stack, not per commit, since commits of the
            // same owner are handled by the loop.
            drawStack(*commit, next);
        }
    };

    // Each input with the stacks below it. An input on trunk is drawn as the lane's own input; the
    // window moves it below the rebase offer when trunk has moved past it.
    for (const JJCommit& input : lane.inputs) {
        stacks.commits << input;
        if (input.immutable)
            continue;
        const std::optional<QString> owner = state.ownerOf(input.commitID);
        // No stander is recorded for an input: the workspace itself stands on it.
        if (owner)
            stacks.standsOn[input.commitID] = bookmarksAt(input, *owner);
        drawStack(input, owner);
    }
    // The anchors come last, so that one already reached as the end of a stack is not repeated in
    // the base.
    for (const BaseAnchor& anchor : workspace.baseAnchors)
        if (seen.insert(anchor.commitID).second)
            if (const JJCommit* commit = findCommit(state.commits, anchor.commitID))
                stacks.base << *commit;
    return stacks;
}

// The lane is searched from its end, which gives the lowest conflicted commit, and the walk then
// follows conflicted parents. If c3 and c2 are conflicted and c2's parent c1 is not, the answer is
// c2. Without a state the walk is skipped and the lane's own commit is returned.
std::optional<JJCommit> conflictOrigin(const RepoState* state, const QList<JJCommit>& laneCommits)
{
    std::optional<JJCommit> origin;
    for (auto it = laneCommits.rbegin(); it != laneCommits.rend() && !origin; ++it)
        if (it->conflict)
            origin = *it;
    if (!origin || !state)
        return origin;
    std::set<QString> seen{origin->commitID};
    for (bool moved = true; moved;) {
        moved = false;
        for (const QString& parent : origin->parents) {
            const JJCommit* commit = findCommit(state->commits, parent);
            if (commit && commit->conflict && seen.insert(commit->commitID).second) {
                origin = *commit;
                moved = true;
                // The loop must end here: assigning `origin` has replaced the very parent list it
                // was running over. The outer loop starts again with the new commit's parents.
                break;
            }
        }
    }
    return origin;
}

QList<JJCommit> workingCopyStackCommits(const RepoState* state, const std::optional<QString>& workspaceName)
{
    if (!state)
        return {};
    for (const auto& [key, workspace] : state->workspaces) {
        // An absent name is unequal to any workspace's name, so it falls through to the empty
        // result.
        if (workspace.workspace.name != workspaceName)
            continue;
        QStringList ids = workspace.ancestryCommitIDs;
        // The working copy is put in front only when the ancestry does not list it already;
        // otherwise it would appear twice.
        if (!ids.contains(workspace.workspace.commitID))
            ids.prepend(workspace.workspace.commitID);
        return commitsOf(state, ids);
    }
    return {};
}

} // namespace kelvo
