#pragma once

#include "ZUVer/persistence/RecentReposStore.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace kelvo {

// What the recent repositories offer, in the launcher's list and in the File menu's "Open Recent":
// an entry whose folder no longer holds a repository is shown, but never opened.
namespace RecentRepoEntries {

// Whether a folder may be reopened; RepoPathResolver::holdsRepository in the application.
using OpenableTest = std::function<bool(const QString& path)>;

struct Row {
    QString displayName;
    QString path;
    bool missing = false; // shown with the "missing" badge

    bool operator==(const Row&) const = default;
};

// One row per entry, in the store's order (newest first).
std::vector<Row> rows(const QList<RecentRepo>& recents, const OpenableTest& isOpenable);

enum class Action { Open, Remove, Clear };

// Clicking a row opens it; clicking a missing one takes it off the list.
Action clickAction(const Row& row);

struct MenuItem {
    enum class Kind { Entry, Separator, Note };

    Kind kind = Kind::Entry;
    QString title; // as a QAction text: '&' doubled
    QString path;  // for entries
    bool enabled = true;
    std::optional<Action> action; // for entries

    bool operator==(const MenuItem&) const = default;
};

// A row's context menu: "Open" (disabled while missing), "Remove from Recent".
std::vector<MenuItem> contextMenu(const Row& row);

// "Open Recent": "No Recent Repos" alone when the list is empty; otherwise one entry per recent
// repository titled with its name (disabled while its folder holds no repository), a separator and
// "Clear Menu".
std::vector<MenuItem> openRecentMenu(const QList<RecentRepo>& recents, const OpenableTest& isOpenable);

inline const QString missingBadge = QStringLiteral("missing");
inline const QString openTitle = QStringLiteral("Open");
inline const QString removeTitle = QStringLiteral("Remove from Recent");
inline const QString noRecentTitle = QStringLiteral("No Recent Repos");
inline const QString clearTitle = QStringLiteral("Clear Menu");

// Data that becomes a QAction text: a single '&' would underline the next letter.
QString actionText(const QString& text);

} // namespace RecentRepoEntries

} // namespace kelvo
