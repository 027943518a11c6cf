#pragma once

#include "app/board/DragPayloads.h"
#include "app/viewmodel/BookmarkAction.h"
#include "app/viewmodel/ColumnID.h"
#include "app/viewmodel/WorkspaceLanes.h"

#include "ZUVer/github/GitHubPR.h"
#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/WorkspaceState.h"
#include "ZUVer/persistence/BookmarkSettings.h"
#include "ZUVer/persistence/FileRoutingRule.h"
#include "ZUVer/records/JJRecords.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace kelvo {

class SelectionStore;

// Another bookmark whose tip is one of a lane's commits; its chip sits above that commit.
struct InlineBookmarkTip {
    QString name;
    bool isLocal = false;
    bool isRealBookmark = true;
    QString tipCommitID;
    // The bookmark's own column is hidden.
    bool isColumnHidden = false;
    bool isBehindTrunk = false;
    bool isAdvancing = false;
    // The lane holds an older commit of the bookmark, not its current tip.
    bool isOlderAttachment = false;
    bool isImmutable = false;

    bool operator==(const InlineBookmarkTip&) const = default;
};

// The part a bookmark plays in one workspace.
struct WorkspaceBookmarkPlacement {
    QString workspaceName;
    BookmarkInclusionRole role;

    bool operator==(const WorkspaceBookmarkPlacement&) const = default;
};

enum class LaneKind { bookmark, workingCopy, oneOff };

// Everything one board column shows and every way it reports back, built anew by the window on
// each update. Plain values and optional callbacks: an absent callback makes its control do
// nothing (or hides it where the column says so). Two values compare equal exactly when the column
// would show the same thing, so the window skips columns whose inputs compare equal: only the
// presence of three callbacks is compared, never the callbacks themselves, and commit lists are
// compared by the fields that can change without a new commit ID.
struct BookmarkColumnInputs {
    // The window's selection; never compared (the views that show it follow it directly).
    SelectionStore* selection = nullptr;
    Bookmark bookmark;
    // The lane's own commits, its tip first.
    QList<JJCommit> commits;
    QStringList conflictPartners;
    // Included in the selected workspace (the inclusion checkbox).
    bool isEnabled = true;
    // When present, decides alone whether the column is drawn at full strength.
    std::optional<bool> isActive;
    BookmarkInclusionRole inclusionRole;
    QList<WorkspaceBookmarkPlacement> workspacePlacements;
    std::function<void(const QString& workspaceName, bool include)> onSetWorkspaceInclusion;
    // Commits stacked above the lane, shown before its own commits.
    QList<JJCommit> stackedCommits;
    QList<WorkspaceCompositionPoint> compositionPoints;
    std::function<void(const QString& workspaceName, const QString& targetCommitID)> onMoveCompositionPoint;
    std::function<void()> onPromoteStacked;
    std::function<void()> onAbandonStacked;
    // The flag allows moving the bookmark backwards: true from the lane's own rows.
    std::function<void(const QString& targetCommitID, bool allowBackwards)> onMoveBookmarkTip;
    bool isSyntheticOneOff = false;
    bool isWorkingCopyLane = false;
    // The immutable base below the lane's own commits.
    QList<JJCommit> baseCommits;
    QSet<QString> workspaceLocalCommitIDs;
    QSet<QString> unnamedInputIDs;
    QSet<QString> unnamedInputsBehindTrunk;
    std::function<void(const JJCommit&)> onNameUnnamedInput;
    std::function<void(const JJCommit&)> onAdvanceUnnamedInput;
    // Composition inputs whose commits could not be read.
    QStringList unresolvedInputIDs;
    // By commit ID: in a working-copy lane, the bookmarks whose stack begins at that commit of the
    // lane's own rows, as what the workspace stands on. A divider above the commit names them, so that
    // a bookmark's commits never read as the workspace's own, nor as part of the stack above them.
    std::map<QString, QStringList> standsOnBookmarks;
    // By the same commit IDs: the bookmark that stands on that stack where it is not the lane itself
    // (feat-b on feat-a, below feat-b's commits); the divider names it in place of the lane.
    std::map<QString, QString> standsOnStanders;
    QStringList mutableBaseBookmarkNames;
    // By commit ID, the other bookmarks whose tips lie on that commit of the lane.
    std::map<QString, QList<InlineBookmarkTip>> inlineBookmarkTips;
    std::function<void(const QString& name)> onToggleInlineBookmarkVisibility;
    std::function<void(const InlineBookmarkTip&)> onAdvanceInlineBookmark;
    std::function<void(const QString& oldName, const QString& newName)> onRenameInlineBookmark;
    std::function<void(const QString& name)> onDeleteInlineBookmark;
    // Absent: the bookmark's column.
    std::optional<ColumnID> selectionColumnID;
    // The lane's trunk history is shown.
    bool isExpanded = false;
    QList<JJCommit> ancestorCommits;
    std::optional<qint64> ancestorTotal;
    UpdateStrategy updateStrategy = UpdateStrategy::rebase;
    std::optional<GitHubPR> pr;
    bool githubAvailable = false;
    QStringList tags;
    QStringList allTagsInUse;
    bool isPinned = false;
    bool isMergedIntoTrunk = false;
    QList<FileRoutingRule> routingRules;
    std::function<void(const QList<FileRoutingRule>&)> onSetRoutingRules;
    bool isTrunk = false;
    bool isBehindTrunk = false;
    // Already worded ("5 minutes ago").
    std::optional<QString> fetchRelativeTime;
    std::optional<QString> upstreamShortCommitID;
    std::function<void()> onAdvanceTrunk;
    std::function<void()> onSelect;
    std::function<void()> onToggle;
    std::function<void()> onToggleExpand;
    // The parent arrow: bring the column of the bookmark this lane stands on (or trunk's) to view.
    std::function<void()> onRevealParent;
    std::function<void()> onClose;
    std::function<void()> onLoadMore;
    std::function<void(const BookmarkAction&)> onContextAction;
    std::function<void()> onPromoteOneOff;
    std::function<void(const QString& newName)> onRename;
    // Texts (file paths) dropped on the column.
    std::function<void(const QStringList&)> onDropFiles;
    std::function<void(const QString& bookmarkName)> onDropBookmark;
    std::function<void(const CommitDragPayload&, const QString& targetCommitID, bool isCopy)> onDropCommit;
    // The board's own reason to refuse dropping these commits on that commit (a drop that would
    // change nothing); empty when it takes them. Asked while the drag hovers.
    std::function<QString(const CommitDragPayload&, const QString& targetCommitID)> commitDropRefusal;
    // As commitDropRefusal, for moving the commits there only (a copy is still taken): a move that
    // would open Move to Feature on commits that sheet cannot move.
    std::function<QString(const CommitDragPayload&, const QString& targetCommitID)> commitMoveRefusal;
    // What moving these commits onto the target would do beyond moving them (working copies that
    // move with them, bookmarks that leave a composition); empty when nothing.
    std::function<QString(const CommitDragPayload&, const QString& targetCommitID)> commitDropNote;
    // When present, only the rows of these commits take commit drops.
    std::optional<QSet<QString>> commitDropTargetIDs;
    QSet<QString> composableCommitIDs;
    std::function<void(const CommitDragPayload&)> onMoveWorkspaceCommits;
    std::function<void(const CommitDragPayload&)> onComposeCommits;
    std::function<void(const CommitDragPayload&)> onDropCommitsAtCompositionPoint;
    std::function<void()> onResolveConflict;
    // A click on a card's conflict warning: resolve that commit's conflicts.
    std::function<void(const JJCommit&)> onResolveCommitConflict;
    std::function<void(const JJCommit&)> onDescribeCommit;
    std::function<void(const JJCommit&)> onSplitCommit;
    std::function<QFuture<QList<ChangedFile>>(const JJCommit&)> onLoadCommitFiles;

    bool operator==(const BookmarkColumnInputs& other) const;

    // Same length and, position by position, the same commit ID, bookmarks, immutability and
    // working-copy mark: the fields that can change while the commit ID stays.
    static bool sameCommits(const QList<JJCommit>& a, const QList<JJCommit>& b);
    // Whether the column's header (name line, lane line, tools line, trunk box, banners, routing
    // rules, conflict line) shows the same with these inputs: every value it reads when it is
    // built, and the presence of the callbacks that enable or show its controls. The rows may
    // still differ: a new commit in the lane leaves the header as it is.
    bool sameHeader(const BookmarkColumnInputs& other) const;

    LaneKind laneKind() const;
    // selectionColumnID, else the bookmark's column.
    ColumnID columnIdentity() const;
    // The commits the list walks for selection, keys and drags: stacked, own, then the trunk
    // history while it is shown. Never the base.
    QList<JJCommit> listCommits() const;
    // The change IDs of listCommits(), duplicates kept.
    QStringList visibleChangeOrder() const;
    // The cards Up and Down walk: every card a click selects, so listCommits() and then the base
    // commits whose change the list does not hold already (a base card selects its change as the
    // list's card of it does). `listCount` is how many lead from listCommits().
    QList<JJCommit> keyCommits(qsizetype* listCount = nullptr) const;
    // A one-off lane never counts as immutable.
    bool isTopCommitImmutable() const;
    bool isFullStrength() const { return isActive.value_or(isEnabled); }
    // An open, non-draft pull request of a bookmark lane.
    bool hasOpenReviewPR() const;
    bool showsMergedBanner() const;
    // A commit may be dragged: mutable and, in a working-copy lane, local to it.
    bool isMovable(const JJCommit& commit) const;
};

} // namespace kelvo
