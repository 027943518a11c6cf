#pragma once

#include "app/window/BookmarkActions.h"

#include "ZUVer/model/Bookmark.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>
#include <set>

namespace kelvo {

// What the menu bar and the toolbar read of the focused window to decide which items work.
struct RepoChromeState {
    // A repository window is focused (menus only; the toolbar always has its window).
    bool hasTarget = true;
    // The window has found its repository's root.
    bool isLoaded = false;
    bool isMutating = false;
    bool fetchInFlight = false;
    bool undoInFlight = false;
    bool hasWorkingCopyCommit = false;
    std::set<QString> pushInFlight;
    // Why the window has no repository to act on (its folder holds none): every repository action
    // is off and says this instead of its help.
    std::optional<QString> noRepository;
};

// The items of the "Repo" menu and the View menu's additions, top to bottom.
enum class RepoMenuItem {
    fetch,
    rebaseLocalStacks,
    moveToFeature,
    attachFeature,
    newBookmark,
    commit,
    undo,
    opLog,
    filterBookmarks,
    clearFilters,
};

struct RepoMenuEntry {
    RepoMenuItem item;
    QString title;
    // A freedesktop icon name.
    QString icon;
    QKeySequence shortcut;
    bool enabled = false;
    bool separatorBefore = false;
};

QList<RepoMenuEntry> repoMenuEntries(const RepoChromeState& state);
QList<RepoMenuEntry> viewMenuEntries(const RepoChromeState& state);

// The toolbar's buttons, in order; "undo" and "op-log" only after the user adds them.
enum class ToolbarItem { newBookmark, fetch, rebaseLocalStacks, commit, push, bookmarkMenu, undo, opLog };

struct ToolbarEntry {
    ToolbarItem item;
    // The item's identifier in the user's toolbar arrangement.
    QString id;
    QString title;
    QString icon;
    QString help;
    bool enabled = false;
    // Shows a small spinner instead of its label.
    bool busy = false;
    bool shownByDefault = true;
    // Drawn in orange: the push that would rewrite the remote.
    bool warns = false;
};

// The push button for the selected bookmark (absent when none is selected).
struct PushButtonState {
    QString title;
    bool force = false;
    bool enabled = false;
    bool busy = false;
    QString help;
    bool operator==(const PushButtonState&) const = default;
};

PushButtonState pushButtonState(const std::optional<Bookmark>& selected, const RepoChromeState& state);

QList<ToolbarEntry> toolbarEntries(const RepoChromeState& state, const std::optional<Bookmark>& selectedBookmark);

// "Actions for <name>", or the hint to select a lane.
QString bookmarkMenuHelp(const std::optional<Bookmark>& bookmark);

} // namespace kelvo

