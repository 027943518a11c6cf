#pragma once

#include "app/board/DragPayloads.h"

#include <QSet>
#include <QUrl>
#include <QString>

#include <functional>

class QMimeData;

namespace kelvo {

// What the pointer shows over a drop target.
enum class DropOperation { move, copy, forbidden };

// What a drop target may know about a drag: which of the board's payload types it carries (only
// counting an item from this target's repository whose token is the one of the drag that filled
// the slot of that type) and whether the copy modifier is held.
struct DropInfo {
    bool hasCommit = false;
    bool hasBookmark = false;
    bool hasLaneMarker = false;
    // Alt, or Ctrl where the window manager takes Alt-drag for moving windows.
    bool copyModifier = false;

    // A drag from another window's repository, from another process, or one that carries none of
    // the board's types (plain text, files) has none of the three.
    static DropInfo from(const QMimeData* mime, const QString& targetRepositoryRoot, Qt::KeyboardModifiers modifiers);
};

// Why a drop target refuses a drag: short sentences the pointer shows beside the forbidden cursor.
namespace DropRefusals {
inline const QString onItself = QStringLiteral("A commit cannot be dropped on itself.");
inline const QString noCommits = QStringLiteral("Commits cannot be dropped here.");
inline const QString immutableMove = QStringLiteral("Immutable commits can only be copied: hold Ctrl to copy them.");
inline const QString notComposable = QStringLiteral("Only this workspace's own work can be composed here.");
inline const QString otherColumnMarker = QStringLiteral("A marker moves only within its own column.");
inline const QString markerNotHere = QStringLiteral("The marker cannot be moved onto this commit.");
inline const QString noBookmarks = QStringLiteral("Bookmarks cannot be dropped here.");
inline const QString nothingHere = QStringLiteral("Nothing can be dropped here.");
inline const QString onTheHeader = QStringLiteral("Drop onto one of the column's commits.");
inline const QString onTheBase = QStringLiteral("The commits this lane stands on take no drops.");
inline const QString markerOffLane = QStringLiteral("A marker moves only onto its lane's own or stacked commits.");
inline const QString markerAlreadyHere = QStringLiteral("The bookmark already points at this commit.");
inline const QString onHiddenColumn =
    QStringLiteral("The hidden bookmarks take no drops: hide a bookmark with the eye on its column.");
inline const QString hiddenBookmarkGoes =
    QStringLiteral("Drop the bookmark on a working copy's column to include it there.");
inline const QString onNewBookmarkColumn =
    QStringLiteral("The new bookmark column takes no drops: click it to create a bookmark.");
} // namespace DropRefusals

// The rules of one kind of drop target, in the five calls of a drag over it: validate first; the
// others only for a drag that validated. An accepted drop empties the slot it read; a refused one
// leaves it.
class DropDelegate {
public:
    virtual ~DropDelegate() = default;
    // Why this target refuses the drag (it did not validate, or its operation is forbidden);
    // empty when it takes it.
    virtual QString refusal(const DropInfo& info) const = 0;
    virtual bool validateDrop(const DropInfo& info) const = 0;
    virtual void dropEntered(const DropInfo& info) = 0;
    virtual DropOperation dropUpdated(const DropInfo& info) const = 0;
    virtual void dropExited(const DropInfo& info) = 0;
    virtual bool performDrop(const DropInfo& info) = 0;
    // What a drop taken here would do beyond the dragged items (a working copy that moves with
    // them), said beside the pointer while the drag hovers; empty when there is nothing to say.
    virtual QString note(const DropInfo&) const { return {}; }
};

// A bookmark dragged from the hidden bookmarks column onto a bookmark column.
class BookmarkInclusionDropDelegate : public DropDelegate {
public:
    bool isEnabled = false;
    std::function<void(const QString& bookmarkName)> onDrop;
    std::function<void(bool)> setTargeted;

    QString refusal(const DropInfo& info) const override;
    bool validateDrop(const DropInfo& info) const override;
    void dropEntered(const DropInfo& info) override;
    DropOperation dropUpdated(const DropInfo& info) const override;
    void dropExited(const DropInfo& info) override;
    bool performDrop(const DropInfo& info) override;

private:
    bool isReady() const;
};

// A place that takes nothing dropped on it, and says why.
class RefusingDropDelegate : public DropDelegate {
public:
    explicit RefusingDropDelegate(QString reason, QString bookmarkReason = {})
        : reason_(std::move(reason)), bookmarkReason_(std::move(bookmarkReason))
    {
    }

    QString refusal(const DropInfo& info) const override
    {
        return info.hasBookmark && !bookmarkReason_.isEmpty() ? bookmarkReason_ : reason_;
    }
    bool validateDrop(const DropInfo&) const override { return false; }
    void dropEntered(const DropInfo&) override {}
    DropOperation dropUpdated(const DropInfo&) const override { return DropOperation::forbidden; }
    void dropExited(const DropInfo&) override {}
    bool performDrop(const DropInfo&) override { return false; }

private:
    QString reason_;
    QString bookmarkReason_;
};

// Commits dropped on a commit list, a commit row or a composition point.
class CommitDropDelegate : public DropDelegate {
public:
    // A payload holding this commit is refused (a commit dropped on its own row).
    std::optional<QString> excludedCommitID;
    bool isEnabled = false;
    std::function<void(const CommitDragPayload&, bool isCopy)> onDrop;
    std::function<void(bool)> setTargeted;
    // Absent: every payload.
    std::function<bool(const CommitDragPayload&)> acceptsPayload;
    // Only then can the copy modifier turn the drop into a copy.
    bool allowsCopy = false;
    // A further rule of the board (a drop that would change nothing): the reason it refuses the
    // payload, empty when it takes it.
    std::function<QString(const CommitDragPayload&)> refusePayload;
    // As refusePayload, for moving the payload here only: a copy is still taken.
    std::function<QString(const CommitDragPayload&)> refuseMove;
    // What moving the payload here would do beyond moving it (see DropDelegate::note).
    std::function<QString(const CommitDragPayload&)> notePayload;
    // The bookmark of the column this target belongs to: a lane marker of that column is told
    // where it may go instead of being sent to its own column.
    QString laneBookmarkName;

    // A commit row: refuses its own commit, copies with the modifier.
    static CommitDropDelegate commitRow(const QString& targetCommitID,
                                        std::function<void(const CommitDragPayload&, const QString&, bool)> onDropCommit,
                                        std::function<void(bool)> setTargeted);
    // A composition point: only non-empty payloads of mutable commits that are all composable;
    // never a copy.
    static CommitDropDelegate compositionPoint(QSet<QString> composableCommitIDs,
                                               std::function<void(const CommitDragPayload&)> onDrop,
                                               std::function<void(bool)> setTargeted);

    std::optional<CommitDragPayload> activePayload() const;

    QString refusal(const DropInfo& info) const override;
    bool validateDrop(const DropInfo& info) const override;
    void dropEntered(const DropInfo& info) override;
    DropOperation dropUpdated(const DropInfo& info) const override;
    void dropExited(const DropInfo& info) override;
    bool performDrop(const DropInfo& info) override;
    QString note(const DropInfo& info) const override;
};

// A commit row of a bookmark column, which also takes its own column's lane markers.
class CommitAndLaneDropDelegate : public DropDelegate {
public:
    QString targetCommitID;
    bool commitDropEnabled = false;
    std::function<void(const CommitDragPayload&, bool isCopy)> onDropCommit;
    QString bookmarkName;
    bool acceptsBookmark = false;
    bool acceptsCompositionPoint = false;
    std::function<void()> onDropBookmark;
    std::function<void(const QString& workspaceName)> onDropCompositionPoint;
    std::function<void(bool)> setTargeted;
    // As CommitDropDelegate's.
    std::function<QString(const CommitDragPayload&)> refusePayload;
    std::function<QString(const CommitDragPayload&)> refuseMove;
    std::function<QString(const CommitDragPayload&)> notePayload;
    // The row holds the lane's tip, where the bookmark marker already stands.
    bool isLaneTip = false;

    bool isMarkerAcceptable() const;
    std::optional<CommitDragPayload> activePayload() const;

    QString refusal(const DropInfo& info) const override;
    bool validateDrop(const DropInfo& info) const override;
    void dropEntered(const DropInfo& info) override;
    DropOperation dropUpdated(const DropInfo& info) const override;
    void dropExited(const DropInfo& info) override;
    bool performDrop(const DropInfo& info) override;
    QString note(const DropInfo& info) const override;
};

// Files dropped from outside: each path as a fileset literal rooted at the workspace
// ("root:\"src/a.c\""), or nothing at all when any path lies outside the workspace root (after
// resolving symbolic links), is not a local file, or is the root itself.
std::optional<QStringList> droppedFilesets(const QList<QUrl>& urls, const QString& workspaceRoot);
// The same check, giving the paths relative to the workspace root, for commands that encode their
// paths themselves (staging files into a commit).
std::optional<QStringList> droppedPaths(const QList<QUrl>& urls, const QString& workspaceRoot);

} // namespace kelvo
