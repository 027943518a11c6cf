#pragma once

#include "ZUVer/model/Apex.h"
#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/BookmarkConflict.h"
#include "ZUVer/model/CommitIndex.h"
#include "ZUVer/model/CommitOwners.h"
#include "ZUVer/model/OrphanWIP.h"
#include "ZUVer/model/WorkingCopy.h"
#include "ZUVer/model/WorkspaceState.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kelvo {

// The trunk names: a bookmark is trunk when its name equals one of them exactly.
bool isTrunkName(const QString& name);

// One read of a repository. Immutable once built; every query computes its answer afresh.
struct RepoState {
    std::map<QString, Bookmark> bookmarks;
    CommitIndex commits;
    QList<BookmarkConflict> conflicts;
    std::optional<WorkingCopy> workingCopy;
    std::map<QString, WorkspaceState> workspaces;
    std::optional<QString> selectedWorkspaceName;
    std::optional<Apex> apex;
    QList<OrphanWIP> orphanWIPs;
    std::set<QString> mineChangeIDs;
    std::set<QString> behindTrunkCommitIDs;
    // Derived from `bookmarks` by indexOwners(), and no part of the value: two states with the same
    // bookmarks compare equal whether or not either has it. Copies share it; a copy whose bookmarks
    // change stops using it by itself (see CommitOwners::describes).
    struct OwnerIndex {
        std::shared_ptr<const CommitOwners> index;
        bool operator==(const OwnerIndex&) const { return true; }
    };
    OwnerIndex owners;

    bool operator==(const RepoState&) const = default;

    // Indexes the owners of the bookmarks' commits for baseAnchors(). A state is indexed before it is
    // shared; without the index the answers are the same, worked out by scanning the bookmarks.
    void indexOwners();

    std::optional<WorkspaceState> selectedWorkspace() const;
    BookmarkInclusionRole inclusionRole(const QString& of, const QString& in) const;
    // The commits on which the bookmark's stack stands, ascending by commit ID.
    QList<BaseAnchor> baseAnchors(const QString& forBookmark) const;
    // The first bookmark by name, other than `except`, whose commits hold `commitID`.
    std::optional<QString> ownerOf(const QString& commitID, const QString& except = {}) const;
    // Remote bookmarks without a local bookmark of the same name, one-commit lanes by name.
    QList<Bookmark> untrackedRemoteBookmarks() const;
    // Names of the bookmarks that stand on `of`, directly or through others, ascending.
    QStringList dependents(const QString& of) const;
    std::set<QString> transitiveDependencies(const QString& of) const;
    bool workingCopyIsAttachedToApex() const;
    std::set<QString> boardEnabledBookmarkNames() const;
    // Lanes of the user's own unbookmarked work, in the order of orphanWIPs.
    QList<OneOffLane> oneOffLanes() const;
    // One-off lanes that sit alone on the tip of a bookmark, by that bookmark's name.
    std::map<QString, OneOffLane> stackedOneOffLanesByBookmark() const;
    // The same, from the lanes oneOffLanes() gave, for a caller that needs both without walking twice.
    std::map<QString, OneOffLane> stackedOneOffLanesByBookmark(const QList<OneOffLane>& lanes) const;
};

} // namespace kelvo
