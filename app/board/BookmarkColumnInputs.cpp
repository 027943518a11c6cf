/*
 * Decides whether a board column or its header still shows the same, and derives from the inputs
 * which commits a lane lists and what it allows. operator== covers the whole column and sameHeader
 * only its header, so the rows can change while the header stays. Both are field lists kept by
 * hand: a new displayed field left out of them would not count as a change. listCommits fixes the
 * row order on which visibleChangeOrder and keyCommits build, and the small predicates treat
 * one-off and working-copy lanes apart from bookmark lanes.
 */
#include "app/board/BookmarkColumnInputs.h"

#include "ZUVer/records/RootCommit.h"

namespace kelvo {

bool BookmarkColumnInputs::sameCommits(const QList<JJCommit>& a, const QList<JJCommit>& b)
{
    // With equal lengths the loop can index b by a's positions. Without this check a shorter b
    // would be read past its end, and a longer one with the same start would pass as equal.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const JJCommit& l = a[i];
        const JJCommit& r = b[i];
        if (l.commitID != r.commitID || l.localBookmarks != r.localBookmarks || l.remoteBookmarks != r.remoteBookmarks
            || l.immutable != r.immutable || l.workingCopy != r.workingCopy)
            return false;
    }
    return true;
}

bool BookmarkColumnInputs::operator==(const BookmarkColumnInputs& o) const
{
    // Two std::function values cannot be compared with each other, so only set or unset counts:
    // swapping one set callback for another still compares equal, while clearing it does not.
    const auto samePresence = [](const auto& a, const auto& b) { return bool(a) == bool(b); };
    // Cheapest and likeliest differences first: this runs for every column on every update.
    return bookmark == o.bookmark && sameCommits(commits, o.commits) && conflictPartners == o.conflictPartners
        && isEnabled == o.isEnabled && isActive == o.isActive && inclusionRole == o.inclusionRole
        && workspacePlacements == o.workspacePlacements && sameCommits(stackedCommits, o.stackedCommits)
        && compositionPoints == o.compositionPoints && isSyntheticOneOff == o.isSyntheticOneOff
        && isWorkingCopyLane == o.isWorkingCopyLane && samePresence(onClose, o.onClose)
        && sameCommits(baseCommits, o.baseCommits) && workspaceLocalCommitIDs == o.workspaceLocalCommitIDs
        && unnamedInputIDs == o.unnamedInputIDs && unnamedInputsBehindTrunk == o.unnamedInputsBehindTrunk
        && samePresence(onNameUnnamedInput, o.onNameUnnamedInput)
        && samePresence(onAdvanceUnnamedInput, o.onAdvanceUnnamedInput)
        && unresolvedInputIDs == o.unresolvedInputIDs && mutableBaseBookmarkNames == o.mutableBaseBookmarkNames
        && standsOnBookmarks == o.standsOnBookmarks && standsOnStanders == o.standsOnStanders
        && inlineBookmarkTips == o.inlineBookmarkTips && selectionColumnID == o.selectionColumnID
        && isExpanded == o.isExpanded && sameCommits(ancestorCommits, o.ancestorCommits)
        && ancestorTotal == o.ancestorTotal && updateStrategy == o.updateStrategy && pr == o.pr
        && githubAvailable == o.githubAvailable && tags == o.tags && allTagsInUse == o.allTagsInUse
        && isPinned == o.isPinned && isMergedIntoTrunk == o.isMergedIntoTrunk && routingRules == o.routingRules
        && commitDropTargetIDs == o.commitDropTargetIDs && composableCommitIDs == o.composableCommitIDs
        && isTrunk == o.isTrunk && isBehindTrunk == o.isBehindTrunk && fetchRelativeTime == o.fetchRelativeTime
        && upstreamShortCommitID == o.upstreamShortCommitID;
}

// Unlike operator==, this compares the selection pointer, and it sees the lane's commits only
// through isTopCommitImmutable(). A mutable tip replaced by another mutable tip keeps the header
// equal; an immutable one in its place does not. Likewise two placements growing to three are
// equal, but one dropping to none is not.
bool BookmarkColumnInputs::sameHeader(const BookmarkColumnInputs& o) const
{
    const auto samePresence = [](const auto& a, const auto& b) { return bool(a) == bool(b); };
    const Bookmark& a = bookmark;
    const Bookmark& b = o.bookmark;
    // Not the bookmark's commits: the header never lists them, and they change with every rewrite.
    return a.name == b.name && a.remoteSyncState == b.remoteSyncState && a.origin == b.origin
        && a.parentBookmarks == b.parentBookmarks && a.isDivergent == b.isDivergent && a.hasConflict == b.hasConflict
        && isTopCommitImmutable() == o.isTopCommitImmutable() && conflictPartners == o.conflictPartners
        && isEnabled == o.isEnabled && inclusionRole == o.inclusionRole
        // The workspace menu reads the placements when it opens; the header only shows its button.
        && workspacePlacements.isEmpty() == o.workspacePlacements.isEmpty()
        && isSyntheticOneOff == o.isSyntheticOneOff && isWorkingCopyLane == o.isWorkingCopyLane
        && selection == o.selection && selectionColumnID == o.selectionColumnID && pr == o.pr
        && isPinned == o.isPinned && isMergedIntoTrunk == o.isMergedIntoTrunk && isTrunk == o.isTrunk
        && routingRules == o.routingRules && fetchRelativeTime == o.fetchRelativeTime
        && upstreamShortCommitID == o.upstreamShortCommitID && samePresence(onToggle, o.onToggle)
        && samePresence(onClose, o.onClose) && samePresence(onContextAction, o.onContextAction)
        && samePresence(onAdvanceTrunk, o.onAdvanceTrunk);
}

LaneKind BookmarkColumnInputs::laneKind() const
{
    // Tested first, so a lane with both flags set counts as a one-off.
    if (isSyntheticOneOff)
        return LaneKind::oneOff;
    if (isWorkingCopyLane)
        return LaneKind::workingCopy;
    return LaneKind::bookmark;
}

ColumnID BookmarkColumnInputs::columnIdentity() const
{
    return selectionColumnID.value_or(ColumnID::bookmark(bookmark.name));
}

QList<JJCommit> BookmarkColumnInputs::listCommits() const
{
    QList<JJCommit> list;
    // An upper bound, since the loop below drops the root commit. Two stacked, three own and four
    // ancestors with the root among them reserve nine and yield eight when expanded; collapsed,
    // both numbers are five.
    list.reserve(stackedCommits.size() + commits.size() + (isExpanded ? ancestorCommits.size() : 0));
    list += stackedCommits;
    list += commits;
    if (isExpanded)
        for (const JJCommit& c : ancestorCommits)
            if (!rootCommit::is(c))
                list.append(c);
    return list;
}

QStringList BookmarkColumnInputs::visibleChangeOrder() const
{
    QStringList order;
    for (const JJCommit& c : listCommits())
        order << c.changeID;
    return order;
}

QList<JJCommit> BookmarkColumnInputs::keyCommits(qsizetype* listCount) const
{
    QList<JJCommit> keys = listCommits();
    // Written before the early return and before a base commit is appended, so it is right on both
    // paths: indexes below it are listCommits() rows, the rest are base cards.
    if (listCount)
        *listCount = keys.size();
    if (baseCommits.isEmpty())
        return keys;
    QSet<QString> listed;
    for (const JJCommit& c : keys)
        listed.insert(c.changeID);
    for (const JJCommit& c : baseCommits)
        if (!listed.contains(c.changeID)) {
            // Recording the change here also drops repeats within the base: list changes a, b with
            // base changes b, c, c give a, b, c and a count of 2. Repeats within the list itself
            // stay.
            listed.insert(c.changeID);
            keys << c;
        }
    return keys;
}

bool BookmarkColumnInputs::isTopCommitImmutable() const
{
    // first() needs a non-empty list, hence the order of the tests. Stacked commits above the lane
    // play no part.
    return !isSyntheticOneOff && !commits.isEmpty() && commits.first().immutable;
}

bool BookmarkColumnInputs::hasOpenReviewPR() const
{
    return pr && !isWorkingCopyLane && !isSyntheticOneOff && pr->state == GitHubPR::State::open && !pr->isDraft;
}

bool BookmarkColumnInputs::showsMergedBanner() const
{
    // Ruled out before the pull request is looked at, so even a merged one brings these lanes no
    // banner.
    if (isTrunk || isWorkingCopyLane || isSyntheticOneOff)
        return false;
    if (isMergedIntoTrunk)
        return true;
    return pr && pr->state == GitHubPR::State::merged;
}

bool BookmarkColumnInputs::isMovable(const JJCommit& commit) const
{
    // Looked up by commit ID, not change ID, so a rewritten commit is movable in a working-copy
    // lane only once the set holds its new ID. An empty set makes nothing movable there.
    return !commit.immutable && (!isWorkingCopyLane || workspaceLocalCommitIDs.contains(commit.commitID));
}

} // namespace kelvo
