/*
 * Turns the inputs of a bookmark column into the words, tones and enabled flags its parts show.
 * The functions read their arguments and keep no state, so they can be called in any order. Where
 * several conditions can hold at once the first match wins, so the order of the checks is part of
 * the meaning. Some functions must agree with each other: badge label with badge colour, marker
 * kind with marker tone, and the stands-on texts with the stander looked up for them. The longest
 * decision, cardDragRefusal, explains why a card cannot be dragged and returns an empty string
 * when it can.
 */
#include "app/board/ColumnTexts.h"

#include "app/board/ActionMenus.h"

#include "ZUVer/records/RootCommit.h"

#include <algorithm>

namespace kelvo::ColumnTexts {

namespace {
// Written as escapes, so the characters do not depend on the encoding the source is read in.
const QString ellipsis = QStringLiteral("\u2026");
const QString emDash = QStringLiteral("\u2014");
} // namespace

QString nameHelp(const BookmarkColumnInputs& in)
{
    return in.isSyntheticOneOff ? QStringLiteral("Synthetic bookmark for an unowned branch") : in.bookmark.name;
}

bool isNameDimmed(const BookmarkColumnInputs& in)
{
    return in.isTopCommitImmutable();
}

QString divergenceHelp(const QString& name)
{
    return "Divergent bookmark: " + name + " has multiple target commits, rather than a single tip.";
}

QString conflictHelp()
{
    return QStringLiteral("This bookmark\u2019s commit stack contains unresolved conflicts.");
}

QString closeHelp()
{
    return QStringLiteral("Close this column and unpin it. The bookmark and its workspace inclusion are unchanged.");
}

QString copyHelp()
{
    return QStringLiteral("Copy bookmark name");
}

QString conflictLine(const QStringList& partners)
{
    return "conflicts with " + partners.join(QStringLiteral(", "));
}

// as<>() yields a pointer that is null when the role is another kind, so the checks try one kind
// after another. The last sentence serves whatever is left, a bookmark that is not included yet.
QString inclusionHelp(const BookmarkInclusionRole& role)
{
    if (role.as<BookmarkInclusionRole::Partial>())
        return QStringLiteral("Included through the marked composition point; newer commits above it are not "
                              "included. Drag the marker to change the boundary.");
    if (const auto* inherited = role.as<BookmarkInclusionRole::Inherited>()) {
        if (inherited->via)
            return "Included through " + *inherited->via + "; rebase the containing history to remove it.";
        return QStringLiteral("Included through the workspace ancestry; its base cannot be toggled.");
    }
    if (role.as<BookmarkInclusionRole::DirectParent>())
        return QStringLiteral("Direct composition parent; uncheck to remove it from this workspace.");
    return QStringLiteral("Enable in the selected workspace. This materializes a composition point when needed.");
}

// Needs a handler to call and a role the user can change here. Inherited inclusion comes from the
// containing history, so there is nothing at this bookmark to switch off, as inclusionHelp tells
// the user.
bool isInclusionToggleEnabled(const BookmarkColumnInputs& in)
{
    return in.onToggle && !in.inclusionRole.as<BookmarkInclusionRole::Inherited>();
}

QString workspaceMenuHelp(const QString& bookmarkName)
{
    return "Choose which working copies include " + bookmarkName;
}

// Tries the roles in the same order as inclusionHelp but words them as the menu's action: partial
// and direct inclusion offer removal, inherited inclusion points to the history that must change,
// and anything else offers to include the bookmark.
QString workspacePlacementHelp(const QString& b, const WorkspaceBookmarkPlacement& placement)
{
    const QString& w = placement.workspaceName;
    const BookmarkInclusionRole& role = placement.role;
    if (role.as<BookmarkInclusionRole::Partial>())
        return "Remove " + b + "'s partial composition from " + w;
    if (const auto* inherited = role.as<BookmarkInclusionRole::Inherited>()) {
        if (inherited->via)
            return "Included in " + w + " through " + *inherited->via + "; change that containing history to remove it";
        return "Inherited by " + w + "; change its containing history to remove it";
    }
    if (role.as<BookmarkInclusionRole::DirectParent>())
        return "Remove " + b + " from " + w;
    return "Include " + b + " in " + w;
}

// Names just the first parent when there are several. The trunk check comes second, so a trunk
// column with a parent bookmark still names it; without one it has no arrow, and any other column
// falls back to "trunk".
std::optional<QString> parentArrowText(const BookmarkColumnInputs& in)
{
    if (!in.bookmark.parentBookmarks.isEmpty())
        return in.bookmark.parentBookmarks.first();
    if (in.isTrunk)
        return std::nullopt;
    return QStringLiteral("trunk");
}

QString parentArrowHelp(const QString& parent)
{
    return QStringLiteral("Stands on ") + parent + QStringLiteral(". Click to show its column.");
}

namespace {
// Only exactly 1 is singular: "0 commits", "1 commit", "2 commits".
QString plural(qint64 n, const QString& word)
{
    return QString::number(n) + " " + word + (n == 1 ? QString() : QStringLiteral("s"));
}
} // namespace

// Each branch sets the flags it turns on and leaves the others at the struct's defaults. Pushing
// is enabled in every state but up to date; syncing is enabled only where the remote has commits
// missing here, that is behind or diverged.
SyncPresentation syncPresentation(const Bookmark& bookmark)
{
    SyncPresentation p;
    const RemoteSyncState& s = bookmark.remoteSyncState;
    if (const auto* c = s.as<RemoteSyncState::UpToDate>()) {
        p.text = QStringLiteral("up to date");
        p.help = "Same commits as " + bookmark.name + "@" + c->remote;
        p.tone = ColumnTone::green;
    } else if (const auto* c = s.as<RemoteSyncState::Ahead>()) {
        p.text = QString::number(c->commits) + " ahead";
        p.help = plural(c->commits, QStringLiteral("commit")) + " not yet on " + c->remote;
        p.tone = ColumnTone::blue;
        p.pushEnabled = true;
    } else if (const auto* c = s.as<RemoteSyncState::Behind>()) {
        p.text = QString::number(c->commits) + " behind";
        p.help = plural(c->commits, QStringLiteral("commit")) + " on " + c->remote + " not here yet";
        p.tone = ColumnTone::orange;
        p.pushEnabled = true;
        p.syncEnabled = true;
    } else if (const auto* c = s.as<RemoteSyncState::Diverged>()) {
        // The label leaves out the numbers and the help gives both: 2 ahead and 3 behind reads
        // "Diverged from origin: 2 ahead, 3 behind" for a remote called origin.
        p.text = QStringLiteral("diverged");
        p.help = "Diverged from " + c->remote + ": " + QString::number(c->ahead) + " ahead, "
            + QString::number(c->behind) + " behind";
        p.tone = ColumnTone::red;
        p.pushEnabled = true;
        p.syncEnabled = true;
    } else {
        // A bookmark that never left this machine reads differently from one whose remote
        // bookmark exists but is not followed.
        const bool localOnly = bookmark.origin.as<BookmarkOrigin::Local>() != nullptr;
        p.text = localOnly ? QStringLiteral("local only") : QStringLiteral("untracked");
        p.help = localOnly ? QStringLiteral("Not on any remote yet")
                           : QStringLiteral("The remote bookmark is not tracked");
        p.tone = ColumnTone::tertiary;
        p.pushEnabled = true;
    }
    // The push wording is the bookmark menus' own.
    p.pushTitle = BookmarkPushPresentation::menuTitle(bookmark);
    p.pushHelp = BookmarkPushPresentation::tooltip(bookmark);
    return p;
}

// A closed pull request counts as none; a merged one keeps its badge.
bool showsPRBadge(const std::optional<GitHubPR>& pr)
{
    return pr && pr->state != GitHubPR::State::closed;
}

// The order ranks the states: merged hides everything else, and draft hides the review, so an
// approved draft reads "draft" without a tick. Nothing is returned for an open pull request
// without a verdict of approval or requested changes.
std::optional<QString> badgeDecoration(const GitHubPR& pr)
{
    if (pr.state == GitHubPR::State::merged)
        return QStringLiteral("merged");
    if (pr.isDraft)
        return QStringLiteral("draft");
    if (pr.reviewDecision == GitHubPR::ReviewDecision::approved)
        return QStringLiteral("\u2713");
    if (pr.reviewDecision == GitHubPR::ReviewDecision::changesRequested)
        return QStringLiteral("\u2717");
    return std::nullopt;
}

// Checks the same conditions in the same order as badgeDecoration, so that word and colour
// describe one state. A change to the ranking has to be made in both; blue stands for the case
// without decoration.
ColumnTone badgeColor(const GitHubPR& pr)
{
    if (pr.state == GitHubPR::State::merged)
        return ColumnTone::purple;
    if (pr.isDraft)
        return ColumnTone::secondary;
    if (pr.reviewDecision == GitHubPR::ReviewDecision::approved)
        return ColumnTone::green;
    if (pr.reviewDecision == GitHubPR::ReviewDecision::changesRequested)
        return ColumnTone::red;
    return ColumnTone::blue;
}

// The state is lowercased, while the review decision only has its underscores turned into spaces.
// The decision's part, with its dot, is left out when there is none.
QString badgeTooltip(const GitHubPR& pr)
{
    const QString dot = QStringLiteral(" \u00b7 ");
    QString text = "PR #" + QString::number(pr.number) + dot + GitHubPR::rawValue(pr.state).toLower();
    if (pr.reviewDecision)
        text += dot + GitHubPR::rawValue(*pr.reviewDecision).replace('_', ' ');
    return text + QStringLiteral(". Click to open in browser.");
}

// Gives "#12 draft" for a draft numbered 12, or plain "#12" when there is no decoration.
QString badgeLabel(const GitHubPR& pr)
{
    QString label = "#" + QString::number(pr.number);
    if (const auto decoration = badgeDecoration(pr))
        label += " " + *decoration;
    return label;
}

// Builds the name from the parts that are known: remote origin, bookmark feature and short ID
// 1a2b3c give "origin/feature@1a2b3c". A bookmark that is not an upstream one has no remote
// prefix, and a missing ID drops the "@" as well.
QString pinnedRemoteSummary(const BookmarkColumnInputs& in)
{
    QString text = in.bookmark.name;
    if (const auto* upstream = in.bookmark.origin.as<BookmarkOrigin::Upstream>())
        text = upstream->remote + "/" + text;
    if (in.upstreamShortCommitID)
        text += "@" + *in.upstreamShortCommitID;
    return text;
}

QString mergedBannerText(const BookmarkColumnInputs& in)
{
    return in.isMergedIntoTrunk ? QStringLiteral("merged into trunk") : QStringLiteral("PR merged");
}

QString unpinHelp()
{
    return "This bookmark has merged " + emDash + " unpin it to remove this column from the board.";
}

// Being behind trunk is checked first, so a lane that is both behind and stacked gets the rebase
// button instead of the names it stands on. Fields a branch does not set keep the struct's
// defaults.
BaseDividerPresentation baseDivider(const BookmarkColumnInputs& in)
{
    BaseDividerPresentation p;
    if (in.isBehindTrunk) {
        // An open review changes the look and the warning, not the kind: the divider is still a
        // rebase button, now with a lock and a quieter tone. hasOpenReviewPR() must imply that
        // `pr` is set, since its number is read below without another check.
        const bool guarded = in.hasOpenReviewPR();
        p.kind = BaseDividerPresentation::Kind::rebaseButton;
        p.showsLock = guarded;
        p.tone = guarded ? ColumnTone::secondary : ColumnTone::orange;
        p.text = (in.isWorkingCopyLane ? QStringLiteral("Rebase Local Stacks") : QStringLiteral("Rebase Local Stack"))
            + ellipsis;
        // Picks the most pressing reason: the published review, then the working-copy lane with
        // its several stacks, then a parent that has landed, and last a stale base in general. A
        // lane with both an open review and a landed parent therefore shows the review text.
        if (guarded)
            p.help = "PR #" + QString::number(in.pr->number)
                + " is open for review. Preview the rebase before rewriting published history; the next push may "
                  "require a force-push.";
        else if (in.isWorkingCopyLane)
            p.help = QStringLiteral("Preview rebasing local stacks onto current trunk, preserving protected "
                                    "dependencies and composition inputs.");
        else if (!in.bookmark.landedUpstreamParents.isEmpty())
            p.help = "Upstream parent " + in.bookmark.landedUpstreamParents.join(QStringLiteral(", "))
                + " has landed in trunk " + emDash + " re-parent this bookmark directly onto trunk.";
        else
            p.help = "This bookmark's root is based on a stale trunk ancestor " + emDash
                + " rebase onto current trunk. Immutable commits are untouched.";
        return p;
    }
    // Several bases are joined, so bases a and b read "on a, b".
    if (!in.mutableBaseBookmarkNames.isEmpty()) {
        p.kind = BaseDividerPresentation::Kind::stackedOn;
        p.text = "on " + in.mutableBaseBookmarkNames.join(QStringLiteral(", "));
        p.help = "This lane is stacked on another bookmark's lane " + emDash + " its base is that bookmark, not trunk.";
        return p;
    }
    p.kind = BaseDividerPresentation::Kind::immutableBase;
    p.showsLock = true;
    // Work that stands right on the root commit (a repository just made, or a clone whose remote
    // HEAD names no branch) has no trunk below it: the divider names the root as jj does, and the
    // root itself gets no card, having no author, date or content to show.
    const auto firstImmutable = std::find_if(in.baseCommits.begin(), in.baseCommits.end(),
                                             [](const JJCommit& c) { return c.immutable; });
    // Mutable rows before the first immutable one were skipped by the search. The end check must
    // come first, because a list without an immutable commit leaves nothing to look at; that case
    // falls through to the general text.
    if (firstImmutable != in.baseCommits.end() && rootCommit::is(*firstImmutable)) {
        p.text = rootCommit::name;
        p.help = QStringLiteral("These commits stand on the root commit, where every history starts: no trunk or "
                                "bookmark is below them.");
        return p;
    }
    p.text = QStringLiteral("immutable base");
    return p;
}

// An empty `stander` means the column's own bookmark: bookmark feature over a and b reads "feature
// on a, b".
QString standsOnText(const BookmarkColumnInputs& in, const QStringList& bookmarks, const QString& stander)
{
    return (stander.isEmpty() ? in.bookmark.name : stander) + QStringLiteral(" on ") + bookmarks.join(QStringLiteral(", "));
}

// Uses the same rule for an empty `stander`, which also changes the ending to "not to the
// workspace". With the stander x over a, it reads "x stands on a — the commits below belong to
// that bookmark, not to x."
QString standsOnHelp(const BookmarkColumnInputs& in, const QStringList& bookmarks, const QString& stander)
{
    return (stander.isEmpty() ? in.bookmark.name : stander) + QStringLiteral(" stands on ")
        + bookmarks.join(QStringLiteral(", ")) + u' ' + emDash
        + (bookmarks.size() == 1 ? QStringLiteral(" the commits below belong to that bookmark")
                                 : QStringLiteral(" the commits below belong to those bookmarks"))
        + (stander.isEmpty() ? QStringLiteral(", not to the workspace.") : ", not to " + stander + u'.');
}

// Returns an empty string for a commit without an entry, which is what standsOnText and
// standsOnHelp take to mean the column's own bookmark.
QString standsOnStander(const BookmarkColumnInputs& in, const QString& commitID)
{
    const auto it = in.standsOnStanders.find(commitID);
    return it == in.standsOnStanders.end() ? QString() : it->second;
}

// An unknown total hides the control, and it is tested before it is read. With 20 ancestors loaded
// of 57 it shows; with 57 of 57 it does not, nor while the column is collapsed or before a first
// ancestor has been loaded.
bool showsLoadMore(const BookmarkColumnInputs& in)
{
    return in.isExpanded && !in.ancestorCommits.isEmpty() && in.ancestorTotal
        && in.ancestorCommits.size() < *in.ancestorTotal;
}

namespace {

// Whether a bookmark has a column on the board, as the lane's markers of it know; a bookmark no
// marker here names is taken to have one.
bool hasColumn(const BookmarkColumnInputs& in, const QString& name)
{
    // The first marker with this name decides, even if a later commit carries another of the same
    // name.
    for (const auto& [commitID, tips] : in.inlineBookmarkTips)
        for (const InlineBookmarkTip& tip : tips)
            if (tip.name == name)
                return !tip.isColumnHidden;
    return true;
}

// How to reach a bookmark's column from here when the board shows none.
QString showColumnHint(const QString& name)
{
    return ", which has no column on the board: show one with the eye on " + name + QStringLiteral("\u2019s marker");
}

// The one bookmark whose stack, below a stands-on divider of the lane's own rows, holds `commitID`.
QString standsOnOwner(const BookmarkColumnInputs& in, const QString& commitID)
{
    // Walks the rows in order, with `group` holding the bookmarks of the latest divider. A divider
    // row replaces it, and a row of the workspace's own or an unnamed input ends it. For rows c1
    // (divider naming a), c2 and c3 (workspace-local), c1 and c2 belong to a and c3 to nobody.
    QStringList group;
    for (const JJCommit& c : in.commits) {
        if (const auto on = in.standsOnBookmarks.find(c.commitID); on != in.standsOnBookmarks.end())
            group = on->second;
        else if (c.workingCopy || in.unnamedInputIDs.contains(c.commitID)
                 || in.workspaceLocalCommitIDs.contains(c.commitID))
            group.clear();
        // Tested after `group` is updated, so the row that carries the divider already counts as
        // below it. Two or more names give an empty answer, since the rows do not tell which of
        // them owns the commit.
        if (c.commitID == commitID)
            return group.size() == 1 ? group.first() : QString();
    }
    return {};
}

} // namespace

// An empty result means the card may be dragged; any other text is the reason shown to the user.
// The checks go from the firmest reason to the most general, and each names the place where the
// commit can be moved, if there is one.
QString cardDragRefusal(const BookmarkColumnInputs& in, const JJCommit& commit, bool isBaseRow)
{
    if (commit.immutable)
        return QStringLiteral("This commit is immutable: it cannot be moved.");
    // The one way to an allowed drag. Base rows are excluded even if isMovable would accept the
    // commit.
    if (!isBaseRow && in.isMovable(commit))
        return {};
    // A commit another bookmark owns moves with that bookmark, from its column: a column the
    // board may not show (one the workspace includes has none until its eye shows it).
    QString owner;
    // A foreign bookmark with a column ends the search at once, because the user can go straight
    // there. Hidden ones are only remembered, the first of them winning: with a hidden and b shown
    // on the commit, the text names b whatever their order.
    for (const auto& bookmark : commit.localBookmarks) {
        if (bookmark.name == in.bookmark.name)
            continue;
        if (hasColumn(in, bookmark.name))
            return QStringLiteral("This commit belongs to ") + bookmark.name + QStringLiteral(": drag it from ")
                + bookmark.name + QStringLiteral("\u2019s column.");
        if (owner.isEmpty())
            owner = bookmark.name;
    }
    // Below a tip, in a working-copy lane: the bookmark named by the stands-on divider above it.
    if (owner.isEmpty() && !isBaseRow)
        owner = standsOnOwner(in, commit.commitID);
    // An owner remembered by the loop is known to have no column, but one found through the
    // divider may have one, so the question is asked again here.
    if (!owner.isEmpty()) {
        if (hasColumn(in, owner))
            return QStringLiteral("This commit belongs to ") + owner + QStringLiteral(": drag it from ") + owner
                + QStringLiteral("\u2019s column.");
        return QStringLiteral("This commit belongs to ") + owner + showColumnHint(owner)
            + QStringLiteral(", then drag it from there.");
    }
    // Every base row that got this far ends in this block. A single base bookmark can be named;
    // with none or several the text stays general instead of guessing which one owns the commit.
    if (isBaseRow) {
        if (in.mutableBaseBookmarkNames.size() == 1) {
            const QString& base = in.mutableBaseBookmarkNames.first();
            if (hasColumn(in, base))
                return QStringLiteral("This lane stands on ") + base + QStringLiteral(": drag this commit from ") + base
                    + QStringLiteral("\u2019s column.");
            return QStringLiteral("This lane stands on ") + base + showColumnHint(base)
                + QStringLiteral(", then move this commit from there.");
        }
        return QStringLiteral("The commits this lane stands on move in their own columns.");
    }
    // The working copy's own change where it is not one of the workspace's movable commits: the
    // merge that composes the workspace. It stays; what it holds of its own leaves it by carving.
    if (commit.workingCopy) {
        const QString stays = QStringLiteral("The working copy composes this workspace\u2019s inputs and stays here.");
        // An empty change holds no hunks, so the hint about carving would lead nowhere and is left
        // out.
        if (commit.empty)
            return stays;
        return stays + QStringLiteral("\nNew Bookmark\u2026 (Ctrl+N) can carve hunks of it into a bookmark of their own.");
    }
    // An unnamed branch the workspace composes has no bookmark, so nothing on the board moves it yet.
    if (in.unnamedInputIDs.contains(commit.commitID))
        return QStringLiteral("This branch has no bookmark, so no column moves it: name it with + on its banner, then "
                              "show that bookmark\u2019s column with the eye on its marker.");
    // What remains are mutable commits that no bookmark, divider or unnamed input above accounts
    // for.
    return QStringLiteral("Only the workspace\u2019s own commits move from this column; what it builds on moves in "
                          "its bookmarks\u2019 columns.");
}

QString unnamedNameHelp(const JJCommit& commit)
{
    return "Add a bookmark at " + commit.shortChangeID() + ". This names the existing branch without moving its commits.";
}

// Immutability is checked first, since a protected branch that is also behind trunk must not be
// offered a rebase. A branch not known to be behind still gets the preview, which finds out
// whether anything moves.
QString unnamedRebaseHelp(const JJCommit& commit, bool behindTrunk)
{
    if (commit.immutable)
        return QStringLiteral("Protected input: immutable history stays in place.");
    if (behindTrunk)
        return QStringLiteral("This branch is behind trunk. Preview rebasing its local stack and affected descendants "
                              "onto current trunk.");
    return QStringLiteral("Preview rebasing this local stack onto current trunk. The preview checks whether anything "
                          "needs to move.");
}

// The first 12 characters are enough for a label, and a shorter ID is shown whole.
// unavailableInputHelp gives the full one.
QString unavailableInputText(const QString& id)
{
    return QStringLiteral("Unavailable composition input \u00b7 ") + id.left(12);
}

QString unavailableInputHelp(const QString& id)
{
    return "The composition directly references " + id
        + ", but its commit details could not be read. Refresh the repository to retry. This input has not been "
          "omitted from the composition.";
}

// Outside a working-copy lane the point belongs to some workspace, so that name is used. Inside
// one, the first local bookmark on the point's commit is more telling and replaces it; the
// workspace name stays when the commit has no bookmark or is not among the lane's rows.
QString compositionLabel(const BookmarkColumnInputs& in, const WorkspaceCompositionPoint& point)
{
    if (!in.isWorkingCopyLane)
        return point.workspaceName + " composition point";
    QString name = point.workspaceName;
    for (const JJCommit& c : in.commits) {
        if (c.commitID == point.commitID) {
            if (!c.localBookmarks.isEmpty())
                name = c.localBookmarks.first().name;
            // Stops at the matching row even when it has no bookmark, so a later row cannot supply
            // the name.
            break;
        }
    }
    return QStringLiteral("Composition \u00b7 ") + name;
}

QString compositionHelp(const WorkspaceCompositionPoint& point)
{
    // A draggable point is a boundary the user may move along the lane; a fixed one is the
    // workspace's own composing commit, so its text offers no action.
    if (point.isDraggable)
        return "This commit is " + point.workspaceName
            + "'s composition boundary. Drag it to another commit in this lane to change that workspace's view.";
    return "This workspace-local commit composes " + point.workspaceName
        + "'s working line with directly included bookmarks.";
}

// Immutable wins over upstream, so an upstream bookmark whose top commit is immutable is gray, not
// green. inlineTipTone ranks its markers the same way, which keeps a colour's meaning the same for
// both.
ColumnTone bookmarkChipTone(const BookmarkColumnInputs& in)
{
    if (in.isTopCommitImmutable())
        return ColumnTone::gray;
    if (in.bookmark.origin.as<BookmarkOrigin::Upstream>())
        return ColumnTone::green;
    return ColumnTone::blue;
}

QString bookmarkChipHelp()
{
    return "The bookmark points at the commit below " + emDash
        + " commits above are not included when pushing. Drag onto a commit to move the bookmark there.";
}

ColumnTone inlineTipTone(const InlineBookmarkTip& tip)
{
    if (tip.isImmutable)
        return ColumnTone::gray;
    return tip.isLocal ? ColumnTone::blue : ColumnTone::green;
}

// Spells out the colour that inlineTipTone picks for the same tip, for readers who cannot tell it
// by sight. The two must change together, or the words would contradict the marker.
QString inlineTipKind(const InlineBookmarkTip& tip)
{
    if (tip.isImmutable)
        return QStringLiteral("immutable tip (gray)");
    return tip.isLocal ? QStringLiteral("local bookmark (blue)") : QStringLiteral("upstream bookmark (green)");
}

QString inlineTipNameHelp(const InlineBookmarkTip& tip)
{
    return tip.name + " " + emDash + " " + inlineTipKind(tip) + ". This marker identifies its work in this lane.";
}

// States the present visibility and then what a click does, which is the opposite. Both texts add
// that inclusion is unchanged, because hiding a column is easily taken for removing the bookmark
// from the workspace.
QString inlineTipVisibilityHelp(const InlineBookmarkTip& tip)
{
    if (tip.isColumnHidden)
        return "Standalone column hidden. Click to show " + tip.name
            + " in its own column; workspace inclusion is unchanged.";
    return "Standalone column visible. Click to hide " + tip.name
        + QStringLiteral("\u2019s column; workspace inclusion is unchanged.");
}

// A running rebase is reported before the behind flag is looked at, since a tip can still count as
// behind while it is being moved.
QString inlineTipAdvanceHelp(const InlineBookmarkTip& tip)
{
    if (tip.isAdvancing)
        return "Rebasing " + tip.name + " onto current trunk" + ellipsis;
    if (tip.isBehindTrunk)
        return "Rebase " + tip.name + " onto current trunk";
    return tip.name + " is based on current trunk";
}

// True in exactly the case where inlineTipAdvanceHelp offers the rebase. A tip already advancing
// is refused, so a second click cannot start another rebase of it.
bool isInlineTipAdvanceEnabled(const InlineBookmarkTip& tip)
{
    return tip.isBehindTrunk && !tip.isAdvancing;
}

// Outside a working-copy lane the text speaks of a composition without looking further; inside one
// that depends on whether there are composition points.
QString olderRevisionHelp(const BookmarkColumnInputs& in, const InlineBookmarkTip& tip)
{
    // A workspace without a composition stands on the older commit; it uses nothing.
    const bool composes = !in.isWorkingCopyLane || !in.compositionPoints.isEmpty();
    return (composes ? QStringLiteral("This composition uses an older commit from ")
                     : QStringLiteral("This workspace stands on an older commit of "))
        + tip.name + ", not its current tip. Reveal the bookmark column to inspect the newer work.";
}

QString namedBookmarkHelp(const QString& name)
{
    return "Named bookmark: " + name;
}

QString routesHelp()
{
    return QStringLiteral("Files matching these patterns auto-squash into this bookmark's tip after refresh.");
}

// Three rules give "(3)"; no rules give an empty string instead of "(0)".
QString routesCount(const QList<FileRoutingRule>& rules)
{
    return rules.isEmpty() ? QString() : "(" + QString::number(rules.size()) + ")";
}

} // namespace kelvo::ColumnTexts
