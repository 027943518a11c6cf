#pragma once

#include "app/board/BookmarkColumnInputs.h"
#include "feature/session/BoardBookmarks.h"

#include "feature/session/WorkspaceLaneProjection.h"

#include "ZUVer/model/RepoState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace kelvo {

// The workspace menu of a bookmark's column: one entry per workspace, its role for the bookmark
// (absent when the workspace does not name it), in the board's name order.
QList<WorkspaceBookmarkPlacement> workspaceBookmarkPlacements(const RepoState* state, const QString& bookmarkName);

// What a chip is decided from, beside its bookmark. The reads are the window's own, never copied:
// a board of thousands of bookmarks would copy thousands of settings for each column.
struct InlineTipReads {
    const RepoState* state = nullptr;
    // The bookmarks with a column on the board now.
    const QSet<QString>* shownBookmarks = nullptr;
    // Tips that a running update is moving.
    const std::set<QString>* advancingCommitIDs = nullptr;
};

// The chip of one bookmark drawn on the commit `tipCommitID`: the bookmark's own tip, or an older
// commit of it that a composition uses (then it is an older attachment).
InlineBookmarkTip inlineBookmarkTip(const QString& name, const Bookmark& bookmark, const QString& tipCommitID,
                                    const InlineTipReads& reads);

// The chips of the bookmarks whose tip is at the commit, in the board's name order: asked only for
// the commits a column shows, so that a board of thousands of bookmarks makes only the chips it
// draws. A name `tips` holds that the state no longer has is left out.
QList<InlineBookmarkTip> inlineBookmarkTipsAt(const TipNamesByCommitID& tips, const QString& commitID,
                                              const InlineTipReads& reads);

// A workspace's stack as its column shows it: the lane, the chips on its inputs and what its
// callbacks decide from.
struct WorkingCopyColumnData {
    WorkspaceLaneProjection lane;
    // Keyed by input commit ID, each list in the board's name order.
    std::map<QString, QList<InlineBookmarkTip>> tips;
    // Input commits that are the tip of exactly one bookmark: dropping work there routes it into
    // that bookmark.
    std::map<QString, QString> commitBookmarks;
    // The workspace's own mutable commits below the working copy: what may be composed.
    QSet<QString> composableCommitIDs;
    // Inputs that no bookmark names.
    QSet<QString> unnamedInputIDs;
    // The made-up bookmark of the lane: "@" and the workspace's name.
    Bookmark laneBookmark;
};
WorkingCopyColumnData workingCopyColumnData(const WorkspaceState& workspace, const InlineTipReads& reads);

// The question asked before dragged work becomes a bookmark of its own in a workspace.
QString composeExplanation(qsizetype commitCount, const QString& baseCommitID, const QString& firstChangeID,
                           const QString& workspaceName);
inline const QString composeConfirmationTitle = QStringLiteral("Create a branch from selected work?");
inline const QString composeConfirmationButton = QStringLiteral("Create Branch");

// The commits of a bookmark's lane as the state holds them, tip first; IDs the read did not load
// are left out.
QList<JJCommit> commitsOf(const RepoState* state, const QStringList& commitIDs);

// What a bookmark's lane stands on: the commits of its base anchors, in anchor order (an anchor
// whose commit the state lacks, or that is one of the lane's own commits, gives nothing), and the
// names of the anchors whose commit is still mutable (their chips lead to those columns).
struct LaneBase {
    QList<JJCommit> commits;
    QStringList mutableBookmarkNames;
};
LaneBase laneBase(const RepoState& state, const Bookmark& bookmark);

// "12 sec. ago", "5 min. ago", "3 hr. ago", "2 days ago": how long ago `then` was.
QString relativeTimeText(const QDateTime& then, const QDateTime& now);

// What a workspace's column lists: its own commits, its composition, then each input followed by the
// rest of the stack it belongs to and, below that, each stack that one stands on, down to trunk, so
// that every bookmark's commits stand together under its marker and below a divider that says what
// stands on them. A composition's inputs come one after the other, each with all it stands on, never
// one below another's stack. The base section holds only immutable commits: where the stacks leave
// trunk, and the workspace's own immutable anchors; an input on trunk stays among the inputs. Each
// commit once.
struct WorkspaceStacks {
    QList<JJCommit> commits;
    // By the commit ID where a bookmark's stack begins: the bookmarks whose stack begins there.
    std::map<QString, QStringList> standsOn;
    // By the same commit IDs: the bookmark that stands on that stack, where it is not the workspace
    // itself (feat-b on feat-a).
    std::map<QString, QString> standers;
    QList<JJCommit> base;
};
WorkspaceStacks workspaceStacks(const RepoState& state, const WorkspaceState& workspace,
                                const WorkspaceLaneProjection& lane);

// Where the conflict of a lane's commits is to be resolved: jj carries a conflict into every
// descendant, so from the lane's lowest conflicted commit down its conflicted parents to the commit
// where it arose (which may lie in the lane below). None when no commit of the lane is conflicted.
std::optional<JJCommit> conflictOrigin(const RepoState* state, const QList<JJCommit>& laneCommits);

// A workspace's stack: its working-copy commit, then its own mutable commits below it.
QList<JJCommit> workingCopyStackCommits(const RepoState* state, const std::optional<QString>& workspaceName);

} // namespace kelvo
