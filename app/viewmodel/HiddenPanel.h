#pragma once

#include "feature/session/HiddenPanelRow.h"

#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace kelvo {

// What the hidden bookmarks column decides; the view model carries the decisions out.
namespace HiddenPanel {

// "name@remote": what the column shows and pins an untracked remote bookmark by.
QString remoteLabel(const kelvo::Bookmark& bookmark);

// The untracked remote bookmark a row names: by its "name@remote" label first, then by bare name
// (the first remote in order).
std::optional<kelvo::Bookmark> findUntracked(const QList<kelvo::Bookmark>& untracked, const QString& name);

// What pinning a row of the column does.
struct ExpandOneOff {
    QString laneID;
    bool operator==(const ExpandOneOff&) const = default;
};
struct TrackRemote {
    kelvo::Bookmark bookmark;
    bool operator==(const TrackRemote&) const = default;
};
struct TogglePinned {
    QString name;
    bool operator==(const TogglePinned&) const = default;
};
using PinAction = std::variant<ExpandOneOff, TrackRemote, TogglePinned>;

// A one-off lane's display name puts that lane on the board; an untracked remote bookmark is tracked
// and pinned; anything else has its pin toggled.
PinAction pinAction(const QString& name, const QList<OneOffLane>& availableLanes,
                    const QList<kelvo::Bookmark>& untracked, const RepoState* state);

// The remote and tip to track a bookmark with: only an upstream bookmark with commits has them.
struct TrackTarget {
    QString name;
    QString remote;
    QString tipCommitID;
    bool operator==(const TrackTarget&) const = default;
};
std::optional<TrackTarget> trackTarget(const kelvo::Bookmark& bookmark);

// The rename an inline edit asks for: the draft trimmed, when it is not empty and differs.
struct Rename {
    QString oldName;
    QString newName;
    bool operator==(const Rename&) const = default;
};
std::optional<Rename> renameFromDraft(const QString& oldName, const QString& draft);

// The "[hidden-panel] " line: written at once to standard error.
void log(const QString& message);

} // namespace HiddenPanel

} // namespace kelvo
