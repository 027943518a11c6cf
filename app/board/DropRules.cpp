/*
 * Decides which drags a drop target takes, whether the drop moves or copies, and which text
 * explains a refusal. The mime data only yields flags, namely the kinds that match this repository
 * and a filled slot, and whether a copy key is held; the payload is then read from the drag
 * session slots. Delegates judge while the drag hovers and check again at the drop, because the
 * slot and the modifiers may have changed. A taken drop runs its callback and then empties the
 * slot, while a refused one leaves it filled. Separately, dropped file URLs become
 * workspace-relative paths, all or none.
 */
#include "app/board/DropRules.h"

#include "app/board/DragSessions.h"

#include "ZUVer/base/Revset.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace kelvo {

namespace {

// The callback is optional, and calling an empty std::function would throw.
void callTargeted(const std::function<void(bool)>& setTargeted, bool value)
{
    if (setTargeted)
        setTargeted(value);
}

} // namespace

DropInfo DropInfo::from(const QMimeData* mime, const QString& targetRepositoryRoot, Qt::KeyboardModifiers modifiers)
{
    DropInfo info;
    // Either key alone is enough. It is set before the early returns, so it is valid even for an
    // item whose kind flags all stay false.
    info.copyModifier = modifiers.testAnyFlags(Qt::AltModifier | Qt::ControlModifier);
    if (!mime)
        return info;
    const QByteArray root = mime->data(QString::fromLatin1(DragContentType::repositoryRoot));
    // The roots are compared byte for byte, so both sides must spell the path the same way. An
    // empty target root is refused first; otherwise it would equal the empty data of an item that
    // carries no root.
    if (targetRepositoryRoot.isEmpty() || root != targetRepositoryRoot.toUtf8())
        return info;
    const QByteArray token = mime->data(QString::fromLatin1(DragContentType::dragToken));
    // A slot that was never filled, or was cleared, has an empty token, so an item without one
    // would otherwise match it.
    if (token.isEmpty())
        return info;
    // Both the type and the token must match. If a cancelled bookmark drag left token "4321:3" and
    // a commit drag then began with "4321:4", the commit's item sets hasCommit alone, although the
    // bookmark slot is still filled.
    auto carries = [&](const char* type, const QByteArray& slotToken) {
        return mime->hasFormat(QString::fromLatin1(type)) && token == slotToken;
    };
    info.hasCommit = carries(DragContentType::commit, CommitDragSession::token());
    info.hasBookmark = carries(DragContentType::bookmark, BookmarkDragSession::token());
    info.hasLaneMarker = carries(DragContentType::laneMarker, LaneMarkerDragSession::token());
    return info;
}

// --- Bookmark inclusion -----------------------------------------------------------------

bool BookmarkInclusionDropDelegate::isReady() const
{
    return isEnabled && BookmarkDragSession::current().has_value();
}

// An empty string means the drop is accepted. A bookmark over a target that is not ready gets
// noBookmarks; an item that is no bookmark gets nothingHere.
QString BookmarkInclusionDropDelegate::refusal(const DropInfo& info) const
{
    if (info.hasBookmark && isReady())
        return {};
    return info.hasBookmark ? DropRefusals::noBookmarks : DropRefusals::nothingHere;
}

bool BookmarkInclusionDropDelegate::validateDrop(const DropInfo& info) const
{
    return info.hasBookmark && isReady();
}

void BookmarkInclusionDropDelegate::dropEntered(const DropInfo& info)
{
    if (info.hasBookmark && isReady())
        callTargeted(setTargeted, true);
}

DropOperation BookmarkInclusionDropDelegate::dropUpdated(const DropInfo&) const
{
    return isReady() ? DropOperation::move : DropOperation::forbidden;
}

void BookmarkInclusionDropDelegate::dropExited(const DropInfo&)
{
    callTargeted(setTargeted, false);
}

bool BookmarkInclusionDropDelegate::performDrop(const DropInfo&)
{
    // Done before any check, so the highlight goes away on the refused paths too.
    callTargeted(setTargeted, false);
    if (!isEnabled)
        return false;
    // A copy, because current() refers to the slot itself and the name must outlast whatever the
    // callback does to it.
    const std::optional<QString> name = BookmarkDragSession::current();
    if (!name)
        return false;
    if (onDrop)
        onDrop(*name);
    // Cleared after the callback and also when none is set, since the drop counts as accepted
    // either way.
    BookmarkDragSession::clear();
    return true;
}

// --- Commits ----------------------------------------------------------------------------

CommitDropDelegate CommitDropDelegate::commitRow(
    const QString& targetCommitID, std::function<void(const CommitDragPayload&, const QString&, bool)> onDropCommit,
    std::function<void(bool)> setTargeted)
{
    CommitDropDelegate delegate;
    delegate.excludedCommitID = targetCommitID;
    // The wrapper below calls onDropCommit without testing it. Being disabled when it is empty
    // makes activePayload() return nothing, so performDrop never reaches that call.
    delegate.isEnabled = static_cast<bool>(onDropCommit);
    delegate.onDrop = [onDropCommit, targetCommitID](const CommitDragPayload& payload, bool isCopy) {
        onDropCommit(payload, targetCommitID, isCopy);
    };
    delegate.setTargeted = std::move(setTargeted);
    delegate.allowsCopy = true;
    return delegate;
}

CommitDropDelegate CommitDropDelegate::compositionPoint(QSet<QString> composableCommitIDs,
                                                        std::function<void(const CommitDragPayload&)> onDrop,
                                                        std::function<void(bool)> setTargeted)
{
    CommitDropDelegate delegate;
    delegate.isEnabled = static_cast<bool>(onDrop);
    // The copy flag is dropped because allowsCopy is false here, so performDrop can only pass
    // false.
    delegate.onDrop = [onDrop](const CommitDragPayload& payload, bool) { onDrop(payload); };
    delegate.setTargeted = std::move(setTargeted);
    delegate.allowsCopy = false;
    delegate.acceptsPayload = [composable = std::move(composableCommitIDs)](const CommitDragPayload& payload) {
        // Needed because all_of is true for an empty list, which would otherwise count as
        // composable. Beyond that, one immutable or unlisted commit refuses the whole payload.
        if (payload.commits.isEmpty())
            return false;
        return std::all_of(payload.commits.begin(), payload.commits.end(), [&](const CommitDragPayload::Item& item) {
            return !item.immutable && composable.contains(item.commitID);
        });
    };
    return delegate;
}

// The payload if the rules that do not depend on modifiers allow it, else nothing. Immutable
// commits and refuseMove matter only to a move, so callers test those themselves. The result is a
// copy and stays valid after the slot is cleared.
std::optional<CommitDragPayload> CommitDropDelegate::activePayload() const
{
    if (!isEnabled)
        return std::nullopt;
    const std::optional<CommitDragPayload>& payload = CommitDragSession::current();
    if (!payload)
        return std::nullopt;
    // The target may be anywhere in the selection: dragging A and B onto B is refused as a whole,
    // not reduced to A.
    if (excludedCommitID && payload->commitIDs().contains(*excludedCommitID))
        return std::nullopt;
    if (acceptsPayload && !acceptsPayload(*payload))
        return std::nullopt;
    // refusePayload answers with a reason, and an empty one means it has no objection.
    if (refusePayload && !refusePayload(*payload).isEmpty())
        return std::nullopt;
    return payload;
}

namespace {

// The reason shared by both commit targets, in the order their rules apply.
QString markerRefusal(const QString& laneBookmarkName, const QString& ownColumnReason)
{
    // An empty lane name means the target belongs to no lane, so a marker is always foreign to it.
    // With lane "main", a marker of "main" gets the caller's reason and a marker of "dev" gets
    // otherColumnMarker.
    const std::optional<LaneMarkerDragPayload>& marker = LaneMarkerDragSession::current();
    return marker && !laneBookmarkName.isEmpty() && marker->bookmarkName == laneBookmarkName
        ? ownColumnReason
        : DropRefusals::otherColumnMarker;
}

// Why moving the payload is refused; nothing for a copy, which the rule does not concern.
QString moveRefusal(const std::function<QString(const CommitDragPayload&)>& refuseMove, const CommitDragPayload& payload,
                    bool isCopy)
{
    return refuseMove && !isCopy ? refuseMove(payload) : QString();
}

// The first rule that fails supplies the text, and an empty result means no objection. From the
// enabled test to `refuses`, the order follows activePayload(), so a change to the rules there has
// to be repeated here or the text will disagree with the outcome. Rules that concern only moves
// come last.
QString commitRefusal(const DropInfo& info, bool enabled, const std::optional<QString>& excluded,
                      const std::function<bool(const CommitDragPayload&)>& accepts,
                      const std::function<QString(const CommitDragPayload&)>& refuses, bool allowsCopy,
                      const QString& laneBookmarkName,
                      const std::function<QString(const CommitDragPayload&)>& refuseMove)
{
    if (info.hasLaneMarker)
        return markerRefusal(laneBookmarkName, DropRefusals::markerOffLane);
    if (info.hasBookmark && !info.hasCommit)
        return DropRefusals::noBookmarks;
    const std::optional<CommitDragPayload>& payload = CommitDragSession::current();
    if (!info.hasCommit || !payload)
        return DropRefusals::nothingHere;
    if (!enabled)
        return DropRefusals::noCommits;
    if (excluded && payload->commitIDs().contains(*excluded))
        return DropRefusals::onItself;
    if (accepts && !accepts(*payload))
        return DropRefusals::notComposable;
    if (refuses)
        if (QString reason = refuses(*payload); !reason.isEmpty())
            return reason;
    // The modifier counts only where the target allows copies. On a composition point, holding it
    // does not lift this refusal.
    if (payload->hasImmutable() && !(allowsCopy && info.copyModifier))
        return DropRefusals::immutableMove;
    return moveRefusal(refuseMove, *payload, allowsCopy && info.copyModifier);
}

} // namespace

QString CommitDropDelegate::note(const DropInfo& info) const
{
    // A copy moves nothing.
    if (!info.hasCommit || !notePayload || (allowsCopy && info.copyModifier))
        return {};
    // Goes through the acceptance rules first, so a payload they refuse gets no note beside its
    // refusal.
    const std::optional<CommitDragPayload> payload = activePayload();
    return payload ? notePayload(*payload) : QString();
}

QString CommitDropDelegate::refusal(const DropInfo& info) const
{
    return commitRefusal(info, isEnabled, excludedCommitID, acceptsPayload, refusePayload, allowsCopy,
                         laneBookmarkName, refuseMove);
}

// Immutable commits are not tested here: a payload holding one can pass, and dropUpdated and
// performDrop then forbid it unless the drop is a copy.
bool CommitDropDelegate::validateDrop(const DropInfo& info) const
{
    const std::optional<CommitDragPayload> payload = activePayload();
    return info.hasCommit && payload
        && moveRefusal(refuseMove, *payload, allowsCopy && info.copyModifier).isEmpty();
}

void CommitDropDelegate::dropEntered(const DropInfo&)
{
    callTargeted(setTargeted, true);
}

DropOperation CommitDropDelegate::dropUpdated(const DropInfo& info) const
{
    const std::optional<CommitDragPayload> payload = activePayload();
    if (!payload)
        return DropOperation::forbidden;
    // Must come before the move rules: a copy may include immutable commits and is not subject to
    // refuseMove.
    if (allowsCopy && info.copyModifier)
        return DropOperation::copy;
    if (payload->hasImmutable() || !moveRefusal(refuseMove, *payload, false).isEmpty())
        return DropOperation::forbidden;
    return DropOperation::move;
}

void CommitDropDelegate::dropExited(const DropInfo&)
{
    callTargeted(setTargeted, false);
}

bool CommitDropDelegate::performDrop(const DropInfo& info)
{
    callTargeted(setTargeted, false);
    const std::optional<CommitDragPayload> payload = activePayload();
    if (!payload)
        return false;
    // Read from the modifiers passed with the drop itself, so letting go of the key just before
    // the drop turns a copy back into a move, with the move rules applied.
    const bool isCopy = allowsCopy && info.copyModifier;
    if (payload->hasImmutable() && !isCopy)
        return false;
    if (!moveRefusal(refuseMove, *payload, isCopy).isEmpty())
        return false;
    if (onDrop)
        onDrop(*payload, isCopy);
    // Reached only when the drop is accepted; the returns above keep the payload in the slot.
    CommitDragSession::clear();
    return true;
}

// --- Commits and lane markers -------------------------------------------------------------

bool CommitAndLaneDropDelegate::isMarkerAcceptable() const
{
    const std::optional<LaneMarkerDragPayload>& marker = LaneMarkerDragSession::current();
    if (!marker || marker->bookmarkName != bookmarkName)
        return false;
    if (marker->kind == LaneMarkerDragPayload::Kind::bookmark)
        return acceptsBookmark;
    // performDrop dereferences the workspace name without testing it and relies on this check. An
    // empty name is still present and passes.
    return acceptsCompositionPoint && marker->workspaceName.has_value();
}

// Has the same role as in CommitDropDelegate, except that the target commit is always excluded and
// there is no composability rule.
std::optional<CommitDragPayload> CommitAndLaneDropDelegate::activePayload() const
{
    if (!commitDropEnabled)
        return std::nullopt;
    const std::optional<CommitDragPayload>& payload = CommitDragSession::current();
    if (!payload || payload->commitIDs().contains(targetCommitID))
        return std::nullopt;
    if (refusePayload && !refusePayload(*payload).isEmpty())
        return std::nullopt;
    return payload;
}

QString CommitAndLaneDropDelegate::note(const DropInfo& info) const
{
    if (info.hasLaneMarker || !info.hasCommit || !notePayload || info.copyModifier)
        return {};
    const std::optional<CommitDragPayload> payload = activePayload();
    return payload ? notePayload(*payload) : QString();
}

QString CommitAndLaneDropDelegate::refusal(const DropInfo& info) const
{
    // Markers are settled first and never reach the commit rules; the other methods that look at
    // the item use the same order.
    if (info.hasLaneMarker) {
        if (isMarkerAcceptable())
            return {};
        const std::optional<LaneMarkerDragPayload>& marker = LaneMarkerDragSession::current();
        // A bookmark marker over the tip of its lane is already where it would be put, so it gets
        // a reason of its own. markerRefusal uses either text only if the marker belongs to this
        // lane.
        const bool bookmarkOnItsTip = marker && marker->kind == LaneMarkerDragPayload::Kind::bookmark && isLaneTip;
        return markerRefusal(bookmarkName, bookmarkOnItsTip ? DropRefusals::markerAlreadyHere
                                                            : DropRefusals::markerNotHere);
    }
    // The empty function skips the composability rule, and `true` means this target allows copies,
    // which is why its methods test the modifier alone.
    return commitRefusal(info, commitDropEnabled, targetCommitID, {}, refusePayload, true, bookmarkName, refuseMove);
}

bool CommitAndLaneDropDelegate::validateDrop(const DropInfo& info) const
{
    if (info.hasLaneMarker)
        return isMarkerAcceptable();
    const std::optional<CommitDragPayload> payload = activePayload();
    return info.hasCommit && payload && moveRefusal(refuseMove, *payload, info.copyModifier).isEmpty();
}

void CommitAndLaneDropDelegate::dropEntered(const DropInfo& info)
{
    // Only an item that could be dropped lights the target up, so a marker from another lane
    // passes over without a highlight.
    if (validateDrop(info))
        callTargeted(setTargeted, true);
}

DropOperation CommitAndLaneDropDelegate::dropUpdated(const DropInfo& info) const
{
    if (info.hasLaneMarker)
        return isMarkerAcceptable() ? DropOperation::move : DropOperation::forbidden;
    const std::optional<CommitDragPayload> payload = activePayload();
    if (!payload)
        return DropOperation::forbidden;
    if (info.copyModifier)
        return DropOperation::copy;
    if (payload->hasImmutable() || !moveRefusal(refuseMove, *payload, false).isEmpty())
        return DropOperation::forbidden;
    return DropOperation::move;
}

void CommitAndLaneDropDelegate::dropExited(const DropInfo&)
{
    callTargeted(setTargeted, false);
}

bool CommitAndLaneDropDelegate::performDrop(const DropInfo& info)
{
    callTargeted(setTargeted, false);
    if (info.hasLaneMarker) {
        if (!isMarkerAcceptable())
            return false;
        // The dereference relies on isMarkerAcceptable() having found the slot filled. The copy
        // keeps kind and workspace name independent of the slot while the callback runs.
        const LaneMarkerDragPayload marker = *LaneMarkerDragSession::current();
        if (marker.kind == LaneMarkerDragPayload::Kind::compositionPoint) {
            if (onDropCompositionPoint)
                onDropCompositionPoint(*marker.workspaceName);
        } else if (onDropBookmark) {
            onDropBookmark();
        }
        // Clears the marker slot only; a commit payload left by an earlier drag stays in its own.
        LaneMarkerDragSession::clear();
        return true;
    }
    const std::optional<CommitDragPayload> payload = activePayload();
    if (!payload)
        return false;
    const bool isCopy = info.copyModifier;
    if (payload->hasImmutable() && !isCopy)
        return false;
    if (!moveRefusal(refuseMove, *payload, isCopy).isEmpty())
        return false;
    if (onDropCommit)
        onDropCommit(*payload, isCopy);
    CommitDragSession::clear();
    return true;
}

// --- Files --------------------------------------------------------------------------------

std::optional<QStringList> droppedFilesets(const QList<QUrl>& urls, const QString& workspaceRoot)
{
    const std::optional<QStringList> paths = droppedPaths(urls, workspaceRoot);
    if (!paths)
        return std::nullopt;
    return Revset::rootFilesets(*paths);
}

std::optional<QStringList> droppedPaths(const QList<QUrl>& urls, const QString& workspaceRoot)
{
    // Resolves links and is empty when the directory does not exist. The root has to be canonical
    // because it is compared with canonical file paths below; a workspace opened through a link
    // would otherwise match none of its files.
    const QString root = QFileInfo(workspaceRoot).canonicalFilePath();
    if (root.isEmpty() || urls.isEmpty())
        return std::nullopt;
    const QDir rootDir(root);
    QStringList paths;
    for (const QUrl& url : urls) {
        // A relative path ("file:src/a.c" in a dropped text) would be read against the
        // application's own working directory, not the workspace: only absolute paths name a file.
        if (!url.isLocalFile() || !QDir::isAbsolutePath(url.toLocalFile()))
            return std::nullopt;
        // Resolving links first keeps a link inside the workspace that points out of it from
        // naming a file jj would then look for under the root.
        const QFileInfo info(url.toLocalFile());
        // Empty for a path that does not exist, so one vanished file refuses the whole drop rather
        // than being skipped.
        const QString canonical = info.canonicalFilePath();
        // The slash keeps sibling directories out: with root /w/app, the file /w/app2/a.c shares
        // the prefix "/w/app" but not "/w/app/". The root itself is refused as well.
        if (canonical.isEmpty() || !canonical.startsWith(root + u'/'))
            return std::nullopt;
        // Names the link's target, not the link: if /w/app/l.c points to /w/app/src/a.c, the
        // result is "src/a.c". Order follows the URLs, and duplicates are kept.
        paths << rootDir.relativeFilePath(canonical);
    }
    return paths;
}

} // namespace kelvo
