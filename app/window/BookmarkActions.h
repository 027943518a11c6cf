#pragma once

#include "app/board/ActionMenus.h"
#include "app/viewmodel/BookmarkAction.h"
#include "app/viewmodel/ColumnID.h"
#include "app/viewmodel/PendingRequests.h"

#include "feature/commands/RepoCommand.h"

#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/RepoState.h"
#include "ZUVer/persistence/BookmarkSettings.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>

namespace kelvo {

// The sheets a bookmark action opens.
enum class BookmarkSheet { none, rename, rebase, createPR, addTag };

// How the window answers one bookmark action. At most one of the reactions is set; with none set
// the action does nothing (nothing to act on).
struct BookmarkActionReaction {
    BookmarkSheet sheet = BookmarkSheet::none;
    // Sent at once.
    std::optional<RepoCommand> command;
    // Asked first: "Confirm" sends its follow-up, "Cancel" nothing. Each gets a fresh id.
    std::optional<ConfirmationRequest> confirmation;
    // Opens the local stack update with these bookmarks preselected.
    std::optional<QStringList> localStackRebase;
    std::optional<QString> openURL;
    // Refreshes the pull-request statuses, fetching these branches again.
    std::optional<std::set<QString>> refreshPRBranches;
    // The selection lies in the column about to be hidden: clear it before sending.
    bool clearSelectionFirst = false;
};

// The window's one answer to a bookmark action; runs nothing itself. `prURL` is the bookmark's
// known pull request, if any; only an http or https address is ever opened. `state` tells which
// working copies an abandon would touch.
BookmarkActionReaction reactToBookmarkAction(const BookmarkAction& action, const Bookmark& bookmark,
                                             const std::optional<ColumnID>& selectionColumn,
                                             const std::optional<QString>& prURL, const RepoState* state = nullptr);

// What abandoning the bookmark does, as its confirmation says it: the bookmark goes with its tip
// commit (its only commit, or the commits below stay); a tip that is a workspace's working copy stays
// with its files.
QString abandonConfirmationMessage(const Bookmark& bookmark, const RepoState* state);

// The title a new pull request starts with: the tip commit's summary, else the bookmark's name.
QString defaultPRTitle(const Bookmark& bookmark, const RepoState* state);

} // namespace kelvo
