/*
 * Turns the inputs of one column into the flat list of rows its view shows, reading nothing but
 * those inputs and keeping no state between calls. The build step walks the stacked, own,
 * ancestor, unresolved and base commits in that order and puts the rows that announce a commit
 * directly ahead of its card. Small helpers fill in one row each, and the two lookups for points
 * and tips feed both the marker dividers and the cards, so a card knows which names the divider
 * above it already shows.
 */
#include "app/board/ColumnRows.h"

#include "app/board/ColumnTexts.h"

#include "ZUVer/records/RootCommit.h"

namespace kelvo::ColumnRows {

// A linear scan that keeps the order of the inputs; a commit without points gives an empty list,
// which callers take as nothing to mark.
QList<WorkspaceCompositionPoint> compositionPointsAt(const BookmarkColumnInputs& in, const QString& commitID)
{
    QList<WorkspaceCompositionPoint> points;
    for (const auto& p : in.compositionPoints)
        if (p.commitID == commitID)
            points << p;
    return points;
}

// The lane's own bookmark is filtered out because a divider shows it through showBookmark; left
// in, it would appear twice at the same commit. A commit that is missing from the map gives an
// empty list.
QList<InlineBookmarkTip> otherBookmarkTipsAt(const BookmarkColumnInputs& in, const QString& commitID)
{
    const auto it = in.inlineBookmarkTips.find(commitID);
    if (it == in.inlineBookmarkTips.end())
        return {};
    QList<InlineBookmarkTip> tips;
    for (const auto& t : it->second)
        if (t.name != in.bookmark.name)
            tips << t;
    return tips;
}

namespace {

// Callers make a divider only when there is a point, a bookmark or a tip to show, so with no
// points and no bookmark it holds tips alone. Only then, and with both inline-bookmark callbacks
// set, are the separator rules left out.
ColumnRow divider(const BookmarkColumnInputs& in, ColumnRow::Section section, const JJCommit& c,
                  const QList<WorkspaceCompositionPoint>& points, bool showBookmark, const QList<InlineBookmarkTip>& tips)
{
    ColumnRow row;
    row.kind = ColumnRow::Kind::markerDivider;
    row.section = section;
    // The extra "base:" keeps a base divider's identity apart from that of a divider for the same
    // commit in another section.
    row.identity = (section == ColumnRow::Section::base ? "markers:base:" : "markers:") + c.commitID;
    row.commit = c;
    row.points = points;
    row.showBookmark = showBookmark;
    row.tips = tips;
    // Tip chips draw their own lines and span the row when they carry both of their buttons.
    row.rules = !(in.onToggleInlineBookmarkVisibility && in.onAdvanceInlineBookmark && points.isEmpty() && !showBookmark);
    return row;
}

// The section decides most of what a card permits: base cards refuse drags, drops and commit
// actions, and history cards offer commit actions but take neither markers nor composition points.
ColumnRow card(const BookmarkColumnInputs& in, ColumnRow::Section section, const JJCommit& c)
{
    ColumnRow row;
    row.kind = ColumnRow::Kind::card;
    row.section = section;
    row.commit = c;
    const bool base = section == ColumnRow::Section::base;
    row.identity = base ? "base:" + c.commitID : c.commitID;
    row.opacity = section == ColumnRow::Section::history ? 0.55 : base ? 0.62 : 1.0;
    row.draggable = !base && in.isMovable(c);
    // Without a set of drop targets every card outside the base takes commit drops; with one, only
    // the commits it lists do, so an empty set refuses them all.
    row.takesCommitDrops = !base && (!in.commitDropTargetIDs || in.commitDropTargetIDs->contains(c.commitID));
    const bool isTip = !in.commits.isEmpty() && in.commits.first().commitID == c.commitID;
    // This must stay the same condition as in build(), which shows the lane's bookmark marker at
    // the first own commit only when it holds. The own cards below that tip then accept the
    // marker, while the tip refuses it because the marker is already there.
    const bool markersInLane = !in.stackedCommits.isEmpty() || !in.compositionPoints.isEmpty();
    if (section == ColumnRow::Section::stacked)
        row.acceptsBookmark = true;
    else if (section == ColumnRow::Section::own)
        row.acceptsBookmark = markersInLane && !isTip;
    row.acceptsCompositionPoint = (section == ColumnRow::Section::stacked || section == ColumnRow::Section::own)
        && bool(in.onMoveCompositionPoint);
    row.offersCommitActions = !base;
    // first() needs a non-empty list, which holds because stacked cards are made only while
    // build() walks stackedCommits.
    row.offersStackActions = section == ColumnRow::Section::stacked && in.stackedCommits.first().commitID == c.commitID;
    row.offersMoveToBookmark = section == ColumnRow::Section::own && in.composableCommitIDs.contains(c.commitID);
    // History cards get no marker divider, so their names are not marked as represented.
    if (section != ColumnRow::Section::history)
        for (const auto& t : otherBookmarkTipsAt(in, c.commitID))
            row.representedBookmarkNames.insert(t.name);
    if (section == ColumnRow::Section::own) {
        row.representedBookmarkNames.insert(in.bookmark.name);
        // In the working-copy lane a composition point at the commit also stands for its first
        // local bookmark; any further local bookmarks are not added here.
        if (in.isWorkingCopyLane && !compositionPointsAt(in, c.commitID).isEmpty() && !c.localBookmarks.isEmpty())
            row.representedBookmarkNames.insert(c.localBookmarks.first().name);
    }
    return row;
}

// Commit and text keep their defaults; a caller whose row needs them sets them afterwards.
ColumnRow plain(ColumnRow::Kind kind, ColumnRow::Section section, const QString& identity)
{
    ColumnRow row;
    row.kind = kind;
    row.section = section;
    row.identity = identity;
    return row;
}

} // namespace

QList<ColumnRow> build(const BookmarkColumnInputs& in)
{
    using S = ColumnRow::Section;
    QList<ColumnRow> rows;
    // An estimate that only saves reallocations: 2 stacked, 3 own and 1 base commit reserve 2 + 6
    // + 1 + 4 = 13 rows, and the list still grows past that when history or more dividers need it.
    rows.reserve(in.stackedCommits.size() + in.commits.size() * 2 + in.baseCommits.size() + 4);

    for (const JJCommit& c : in.stackedCommits) {
        const auto points = compositionPointsAt(in, c.commitID);
        const auto tips = otherBookmarkTipsAt(in, c.commitID);
        // The lane's own bookmark is passed as false here, since its marker belongs to the first
        // own commit and not to the stack above it.
        if (!points.isEmpty() || !tips.isEmpty())
            rows << divider(in, S::stacked, c, points, false, tips);
        rows << card(in, S::stacked, c);
    }

    const bool markersInLane = !in.stackedCommits.isEmpty() || !in.compositionPoints.isEmpty();
    for (const JJCommit& c : in.commits) {
        if (const auto on = in.standsOnBookmarks.find(c.commitID); on != in.standsOnBookmarks.end()) {
            // This local hides the divider() function until the block ends; the call further down
            // lies outside it. The "on:", "unnamed:" and "markers:" prefixes keep up to three rows
            // above one card distinct by identity.
            ColumnRow divider = plain(ColumnRow::Kind::standsOnDivider, S::own, "on:" + c.commitID);
            divider.commit = c;
            divider.text = ColumnTexts::standsOnText(in, on->second, ColumnTexts::standsOnStander(in, c.commitID));
            rows << divider;
        }
        if (in.unnamedInputIDs.contains(c.commitID)) {
            ColumnRow banner = plain(ColumnRow::Kind::unnamedBanner, S::own, "unnamed:" + c.commitID);
            banner.commit = c;
            rows << banner;
        }
        const auto points = compositionPointsAt(in, c.commitID);
        const auto tips = otherBookmarkTipsAt(in, c.commitID);
        const bool showBookmark = in.commits.first().commitID == c.commitID && markersInLane;
        if (!points.isEmpty() || showBookmark || !tips.isEmpty())
            rows << divider(in, S::own, c, points, showBookmark, tips);
        rows << card(in, S::own, c);
    }

    // "Load more" sits inside this block, so a collapsed column or one without ancestors never
    // offers it.
    if (in.isExpanded && !in.ancestorCommits.isEmpty()) {
        rows << plain(ColumnRow::Kind::historyDivider, S::history, QStringLiteral("divider:history"));
        // The history ends at the root commit, which has nothing of its own to show.
        for (const JJCommit& c : in.ancestorCommits)
            if (!rootCommit::is(c))
                rows << card(in, S::history, c);
        if (ColumnTexts::showsLoadMore(in))
            rows << plain(ColumnRow::Kind::loadMore, S::history, QStringLiteral("loadMore"));
    }

    for (const QString& id : in.unresolvedInputIDs) {
        ColumnRow row = plain(ColumnRow::Kind::unavailableInput, S::unavailable, "unavailable:" + id);
        row.text = id;
        rows << row;
    }

    if (!in.baseCommits.isEmpty()) {
        // The lock and "immutable base" stand only above what jj reports immutable: mutable
        // commits the lane stands on (a stack below whose bookmark is not named here) come first,
        // above that divider, and without any immutable commit there is none.
        qsizetype dividerAt = 0;
        // For base commits that are mutable, mutable, immutable this stops at 2, so the divider
        // lands above the third. If none is immutable it reaches the size and the loop below never
        // meets it. For the other kinds of divider it stays 0, above the first base commit.
        if (ColumnTexts::baseDivider(in).kind == ColumnTexts::BaseDividerPresentation::Kind::immutableBase)
            while (dividerAt < in.baseCommits.size() && !in.baseCommits[dividerAt].immutable)
                ++dividerAt;
        for (qsizetype i = 0; i < in.baseCommits.size(); ++i) {
            const JJCommit& c = in.baseCommits[i];
            // Tested before the root commit is skipped, so the divider still appears when the root
            // is the very commit it stands above.
            if (i == dividerAt)
                rows << plain(ColumnRow::Kind::baseDivider, S::base, QStringLiteral("divider:base"));
            // The root commit is named by the divider above it, never drawn as a card.
            if (rootCommit::is(c))
                continue;
            const auto tips = otherBookmarkTipsAt(in, c.commitID);
            if (!tips.isEmpty())
                rows << divider(in, S::base, c, {}, false, tips);
            rows << card(in, S::base, c);
        }
    }
    // A bookmark whose commits could not be found (two trunk names on one commit can leave one of
    // them without a lane) still says what it stands for instead of showing an empty frame.
    if (rows.isEmpty() && in.laneKind() == LaneKind::bookmark) {
        // The first commit ID names the missing lane, or the bookmark's name when it lists no
        // commits.
        const QString id = in.bookmark.commitIDs.isEmpty() ? in.bookmark.name : in.bookmark.commitIDs.first();
        ColumnRow row = plain(ColumnRow::Kind::unavailableInput, S::unavailable, "unavailable:" + id);
        row.text = id;
        rows << row;
    }
    return rows;
}

} // namespace kelvo::ColumnRows
