#pragma once

#include "app/board/BookmarkColumnInputs.h"

#include <QString>

#include <optional>

namespace kelvo {

// The colours a column's texts and badges mean; the widgets map them onto the palette.
enum class ColumnTone { primary, secondary, tertiary, accent, orange, green, blue, red, purple, gray };

// Every text a bookmark column shows or explains, derived from its inputs alone, so that tests
// compare them exactly and the widgets only place them.
namespace ColumnTexts {

// --- Header line ---------------------------------------------------------------------------------
// The name's tooltip.
QString nameHelp(const BookmarkColumnInputs& in);
// The name is drawn dimmed: the lane's top commit is immutable (never on a one-off lane).
bool isNameDimmed(const BookmarkColumnInputs& in);
QString divergenceHelp(const QString& name);
QString conflictHelp();
QString closeHelp();
QString copyHelp();
QString conflictLine(const QStringList& partners);

// --- Inclusion -----------------------------------------------------------------------------------
QString inclusionHelp(const BookmarkInclusionRole& role);
// The checkbox takes clicks: a toggle callback and a role that is not inherited.
bool isInclusionToggleEnabled(const BookmarkColumnInputs& in);
QString workspaceMenuHelp(const QString& bookmarkName);
QString workspacePlacementHelp(const QString& bookmarkName, const WorkspaceBookmarkPlacement& placement);

// --- Lane line -----------------------------------------------------------------------------------
// The parent arrow's text: the first parent bookmark, "trunk", or none on the trunk lane itself.
std::optional<QString> parentArrowText(const BookmarkColumnInputs& in);
// The parent arrow's help: it shows the column of the bookmark (or trunk) the lane stands on.
QString parentArrowHelp(const QString& parent);

// --- Remote sync ---------------------------------------------------------------------------------
// Where the bookmark stands against its remote, as the tools line shows it.
struct SyncPresentation {
    QString text;
    QString help;
    ColumnTone tone = ColumnTone::secondary;
    // "Push" reads the push wording of the bookmark's state; "Sync" pulls the remote's commits.
    QString pushTitle;
    QString pushHelp;
    bool pushEnabled = false;
    bool syncEnabled = false;

    bool operator==(const SyncPresentation&) const = default;
};
SyncPresentation syncPresentation(const Bookmark& bookmark);

// --- Pull-request badge --------------------------------------------------------------------------
// Whether a badge shows at all: a pull request that is not closed.
bool showsPRBadge(const std::optional<GitHubPR>& pr);
std::optional<QString> badgeDecoration(const GitHubPR& pr);
ColumnTone badgeColor(const GitHubPR& pr);
QString badgeTooltip(const GitHubPR& pr);
QString badgeLabel(const GitHubPR& pr);

// --- Trunk box and merged banner -----------------------------------------------------------------
QString pinnedRemoteSummary(const BookmarkColumnInputs& in);
QString mergedBannerText(const BookmarkColumnInputs& in);
QString unpinHelp();

// --- Commit list ---------------------------------------------------------------------------------
// The middle of the divider above the immutable base.
struct BaseDividerPresentation {
    enum class Kind { rebaseButton, stackedOn, immutableBase } kind = Kind::immutableBase;
    QString text;
    QString help;
    bool showsLock = false;
    ColumnTone tone = ColumnTone::secondary;

    bool operator==(const BaseDividerPresentation&) const = default;
};
BaseDividerPresentation baseDivider(const BookmarkColumnInputs& in);
// The divider above a bookmark's stack that a working-copy lane stands on: "@default on feat-a". It
// names the lane, so that two inputs of a composition read as two stacks the workspace stands on,
// not as one stacked on the other; below another bookmark's stack it names that bookmark, the
// `stander` ("feat-b on feat-a").
QString standsOnText(const BookmarkColumnInputs& in, const QStringList& bookmarks, const QString& stander = {});
QString standsOnHelp(const BookmarkColumnInputs& in, const QStringList& bookmarks, const QString& stander = {});
// The stander of the stands-on divider above `commitID`: empty for the lane itself.
QString standsOnStander(const BookmarkColumnInputs& in, const QString& commitID);
// "Load more" shows: the history is shown, some is loaded and the total says there is more.
bool showsLoadMore(const BookmarkColumnInputs& in);

// Why a card of this column cannot be dragged (empty when it can): said by the tooltip and beside
// the forbidden pointer when the user tries.
QString cardDragRefusal(const BookmarkColumnInputs& in, const JJCommit& commit, bool isBaseRow);

QString unnamedNameHelp(const JJCommit& commit);
QString unnamedRebaseHelp(const JJCommit& commit, bool behindTrunk);
QString unavailableInputText(const QString& id);
QString unavailableInputHelp(const QString& id);

// --- Marker chips --------------------------------------------------------------------------------
QString compositionLabel(const BookmarkColumnInputs& in, const WorkspaceCompositionPoint& point);
QString compositionHelp(const WorkspaceCompositionPoint& point);
ColumnTone bookmarkChipTone(const BookmarkColumnInputs& in);
QString bookmarkChipHelp();
ColumnTone inlineTipTone(const InlineBookmarkTip& tip);
QString inlineTipKind(const InlineBookmarkTip& tip);
QString inlineTipNameHelp(const InlineBookmarkTip& tip);
QString inlineTipVisibilityHelp(const InlineBookmarkTip& tip);
QString inlineTipAdvanceHelp(const InlineBookmarkTip& tip);
bool isInlineTipAdvanceEnabled(const InlineBookmarkTip& tip);
QString olderRevisionHelp(const BookmarkColumnInputs& in, const InlineBookmarkTip& tip);
QString namedBookmarkHelp(const QString& name);

// --- Routing rules strip -------------------------------------------------------------------------
QString routesHelp();
// "(2)" after "routes", empty without rules.
QString routesCount(const QList<FileRoutingRule>& rules);

} // namespace ColumnTexts

} // namespace kelvo
