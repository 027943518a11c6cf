#pragma once

#include "app/board/MenuEntries.h"
#include "app/viewmodel/BookmarkAction.h"

#include "ZUVer/github/GitHubPR.h"
#include "ZUVer/model/Bookmark.h"
#include "ZUVer/persistence/BookmarkSettings.h"
#include "ZUVer/records/JJRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// The push item's wording, by the bookmark's state against its remote (the remote's name is never
// part of it).
struct BookmarkPushPresentation {
    BookmarkPushPresentation() = delete;
    static QString menuTitle(const std::optional<Bookmark>& bookmark);
    static QString tooltip(const std::optional<Bookmark>& bookmark);
};

// The items of every menu that acts on one bookmark: a column's context menu (with the board
// group), the menu bar's Bookmark menu (with shortcuts) and the toolbar's menu. The list runs
// nothing: each item reports one BookmarkAction and the embedding menu decides.
// The tooltip of the pull-request items while GitHub's command-line tool cannot be found.
inline const QString ghMissingHelp = QStringLiteral("GitHub's command-line tool `gh` was not found");

struct BookmarkActionMenuItems {
    std::optional<Bookmark> bookmark;
    UpdateStrategy strategy = UpdateStrategy::rebase;
    bool isMutating = false;
    bool isPushing = false;
    std::optional<GitHubPR> pr;
    bool githubAvailable = false;
    QStringList tags;
    QStringList allTagsInUse;
    bool isPinned = false;
    bool canCollapse = true;
    bool includeBoardItems = false;
    bool includeShortcuts = false;

    QList<MenuEntry<BookmarkAction>> entries() const;
};

// What the commit items of the Bookmark menu report.
enum class CommitAction { describe, split };

// The two items that act on the window's selected commit; never hidden, and blind to immutability
// (jj refuses, and says why, if the commit is protected).
struct CommitActionMenuItems {
    std::optional<JJCommit> commit;
    bool isMutating = false;
    // No key is fixed for these two; the flag is taken so that every embedding menu builds them alike.
    bool includeShortcuts = false;

    QList<MenuEntry<CommitAction>> entries() const;
};

} // namespace kelvo
