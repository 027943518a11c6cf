#pragma once

#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/OrphanWIP.h"
#include "ZUVer/records/JJRecords.h"

#include <optional>

namespace kelvo {

// Which sheet, alert and focus a repository window shows. The sheets read their target here and
// clear it when they close; nothing of it is saved.
struct RepoWindowState {
    bool showCreateSheet = false;
    bool showConflictSheet = false;
    // The conflicted commit the conflict sheet resolves in; absent: the working copy.
    std::optional<JJCommit> conflictTarget;
    std::optional<Bookmark> renameTarget;
    std::optional<Bookmark> rebaseTarget;
    std::optional<Bookmark> createPRTarget;
    std::optional<Bookmark> addTagTarget;
    std::optional<JJCommit> describeTarget;
    std::optional<JJCommit> splitTarget;
    std::optional<JJCommit> unnamedBookmarkTarget;
    std::optional<OrphanWIP> promoteOneOffTarget;
    bool rootFocused = false;

    bool operator==(const RepoWindowState&) const = default;
};

} // namespace kelvo
