#pragma once

#include "ZUVer/model/RepoState.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace kelvo {

// A row of the hidden bookmarks column that the keyboard cursor can stand on.
class HiddenPanelRow {
public:
    // A hidden bookmark, an untracked remote bookmark (by its "name@remote" label) or a one-off lane.
    struct Bookmark {
        QString name;
        bool operator==(const Bookmark&) const = default;
    };
    // A commit listed under the expanded bookmark.
    struct Commit {
        QString bookmark;
        QString commitID;
        QString changeID;
        bool operator==(const Commit&) const = default;
    };
    using Value = std::variant<Bookmark, Commit>;

    HiddenPanelRow(Bookmark c) : value_(std::move(c)) {}
    HiddenPanelRow(Commit c) : value_(std::move(c)) {}
    static HiddenPanelRow bookmark(const QString& name) { return Bookmark{name}; }
    static HiddenPanelRow commit(const QString& bookmark, const QString& commitID, const QString& changeID)
    {
        return Commit{bookmark, commitID, changeID};
    }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }

    // The form of the cursor's log line: bookmark(name: "x") or
    // commit(bookmark: "b", commitID: "c", changeID: "d").
    QString description() const;

    bool operator==(const HiddenPanelRow&) const = default;

private:
    Value value_;
};

size_t qHash(const HiddenPanelRow& row, size_t seed = 0);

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
