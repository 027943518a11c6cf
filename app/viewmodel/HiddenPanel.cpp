/*
 * Makes the decisions behind the hidden bookmarks column without carrying them out: which bookmark
 * a row's text means, what pinning it does, what is needed to track it and whether an edit is a
 * rename. Each answer is a plain value computed from the arguments.
 */
#include "app/viewmodel/HiddenPanel.h"

#include "app/viewmodel/OneOffLanes.h"
#include "app/viewmodel/TextOrder.h"

#include "feature/session/HiddenColumnList.h"

#include "ZUVer/base/StandardError.h"

#include <algorithm>
#include <map>

namespace kelvo {

namespace HiddenPanel {

QString remoteLabel(const kelvo::Bookmark& bookmark)
{
    return HiddenColumnList::remoteLabel(bookmark);
}

std::optional<kelvo::Bookmark> findUntracked(const QList<kelvo::Bookmark>& untracked, const QString& name)
{
    // A full pass over the labels comes first, so an exact "name@remote" wins even over a
    // bare-name match earlier in the list.
    for (const kelvo::Bookmark& bookmark : untracked) {
        if (remoteLabel(bookmark) == name)
            return bookmark;
    }
    for (const kelvo::Bookmark& bookmark : untracked) {
        if (bookmark.name == name)
            return bookmark;
    }
    return std::nullopt;
}

PinAction pinAction(const QString& name, const QList<OneOffLane>& availableLanes,
                    const QList<kelvo::Bookmark>& untracked, const RepoState* state)
{
    if (const auto lane = OneOffLanes::laneNamed(availableLanes, name))
        return ExpandOneOff{lane->id()};
    // A remote is tracked only when a state is at hand and holds no bookmark of that bare name;
    // otherwise the row falls through to toggling its pin.
    if (const auto remote = findUntracked(untracked, name); remote && state && !state->bookmarks.count(remote->name))
        return TrackRemote{*remote};
    return TogglePinned{name};
}

std::optional<TrackTarget> trackTarget(const kelvo::Bookmark& bookmark)
{
    const auto* upstream = bookmark.origin.as<BookmarkOrigin::Upstream>();
    if (!upstream || bookmark.commitIDs.isEmpty())
        return std::nullopt;
    return TrackTarget{bookmark.name, upstream->remote, bookmark.commitIDs.first()};
}

std::optional<Rename> renameFromDraft(const QString& oldName, const QString& draft)
{
    // Trimming comes before the comparison, so " fix " typed over "fix" is no rename.
    const QString newName = draft.trimmed();
    if (newName.isEmpty() || newName == oldName)
        return std::nullopt;
    return Rename{oldName, newName};
}

void log(const QString& message)
{
    writeStandardError(QString(QStringLiteral("[hidden-panel] ") + message + u'\n').toUtf8());
}

} // namespace HiddenPanel

} // namespace kelvo
