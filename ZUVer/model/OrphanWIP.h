#pragma once

#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/CommitIndex.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace kelvo {

// A mutable commit that no bookmark lane owns (or the user's own one that a lane owns), shown
// as one-off work.
struct OrphanWIP {
    QString changeID;
    QString commitID;
    QString description;
    std::optional<QString> ownerBookmark;
    bool isMine = false;
    bool hasConflict = false;
    // Change IDs of the parents the log holds, in parent order.
    QStringList parentChangeIDs;
    // The committer's timestamp as jj prints it.
    QString timestamp;

    QString id() const { return changeID; }
    bool operator==(const OrphanWIP&) const = default;
};

// A stack of one-off work shown as a lane.
struct OneOffLane {
    OrphanWIP tip;
    // The tip first.
    QList<JJCommit> commits;
    // Ascending.
    QStringList parentBookmarkNames;
    // For each parent bookmark, the commits of it that the stack's commits have as parents.
    std::map<QString, QStringList> parentBookmarkAttachments;

    QString id() const { return tip.commitID; }
    bool operator==(const OneOffLane&) const = default;

    // "one-off/" and the first 8 characters of the tip's change ID.
    QString displayName() const;
    // The lane as a bookmark, so the board can show and handle it like one.
    Bookmark bookmark() const;
};

} // namespace kelvo
