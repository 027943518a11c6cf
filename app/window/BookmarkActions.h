#pragma once

#include "app/viewmodel/ColumnID.h"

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
#include <variant>

namespace kelvo {

// What the user asks of one bookmark, from a column's menu, the Bookmark menu or the toolbar.
class BookmarkAction {
public:
    struct ReparentToTrunk {
        bool bypassPRGuard = false;
        bool operator==(const ReparentToTrunk&) const = default;
    };
    struct SetStrategy {
        UpdateStrategy strategy = UpdateStrategy::rebase;
        bool operator==(const SetStrategy&) const = default;
    };
    struct ToggleTag {
        QString tag;
        bool operator==(const ToggleTag&) const = default;
    };
#define KELVO_BOOKMARK_ACTION_CASE(Name)                                                                       \
    struct Name {                                                                                              \
        bool operator==(const Name&) const = default;                                                          \
    };
    KELVO_BOOKMARK_ACTION_CASE(Rename)
    KELVO_BOOKMARK_ACTION_CASE(Rebase)
    KELVO_BOOKMARK_ACTION_CASE(Delete)
    KELVO_BOOKMARK_ACTION_CASE(Abandon)
    KELVO_BOOKMARK_ACTION_CASE(Sync)
    KELVO_BOOKMARK_ACTION_CASE(SquashToSingle)
    KELVO_BOOKMARK_ACTION_CASE(Push)
    KELVO_BOOKMARK_ACTION_CASE(ViewPR)
    KELVO_BOOKMARK_ACTION_CASE(CreatePR)
    KELVO_BOOKMARK_ACTION_CASE(RefreshPR)
    KELVO_BOOKMARK_ACTION_CASE(AddTag)
    KELVO_BOOKMARK_ACTION_CASE(TogglePinned)
    KELVO_BOOKMARK_ACTION_CASE(ToggleColumnVisibility)
#undef KELVO_BOOKMARK_ACTION_CASE

    using Value = std::variant<ReparentToTrunk, SetStrategy, ToggleTag, Rename, Rebase, Delete, Abandon, Sync,
                               SquashToSingle, Push, ViewPR, CreatePR, RefreshPR, AddTag, TogglePinned,
                               ToggleColumnVisibility>;

    template <class Case>
        requires(std::is_constructible_v<Value, Case>)
    BookmarkAction(Case c) : value_(std::move(c))
    {
    }
    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    bool operator==(const BookmarkAction&) const = default;

private:
    Value value_;
};

// What the user asks of one commit.
enum class CommitAction { describe, split };

// The sheets a bookmark action opens.
enum class BookmarkSheet { none, rename, rebase, createPR, addTag };

// A question the window asks before it acts: "Confirm" sends the command, "Cancel" sends nothing.
struct BookmarkConfirmation {
    QString title;
    QString message;
    RepoCommand command;
};

// How the window answers one bookmark action. At most one of the reactions is set; with none set
// the action does nothing (nothing to act on).
struct BookmarkActionReaction {
    BookmarkSheet sheet = BookmarkSheet::none;
    // Sent at once.
    std::optional<RepoCommand> command;
    std::optional<BookmarkConfirmation> confirmation;
    // Opens the local stack update with these bookmarks preselected.
    std::optional<QStringList> localStackRebase;
    std::optional<QString> openURL;
    // Refreshes the pull-request statuses, fetching these branches again.
    std::optional<std::set<QString>> refreshPRBranches;
    // The selection lies in the column about to be hidden: clear it before sending.
    bool clearSelectionFirst = false;
};

// The window's one answer to a bookmark action; runs nothing itself. `prURL` is the bookmark's
// known pull request, if any; only an http or https address is ever opened.
BookmarkActionReaction reactToBookmarkAction(const BookmarkAction& action, const Bookmark& bookmark,
                                             const std::optional<ColumnID>& selectionColumn,
                                             const std::optional<QString>& prURL);

// The title a new pull request starts with: the tip commit's summary, else the bookmark's name.
QString defaultPRTitle(const Bookmark& bookmark, const RepoState* state);

} // namespace kelvo
