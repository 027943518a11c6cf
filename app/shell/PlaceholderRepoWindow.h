#pragma once

#include "app/shell/RepoWindowFactory.h"

#include <QMainWindow>

#include <set>

class QLabel;
class QListWidget;

namespace kelvo {

// The window a repository opens in until its board exists: it names the repository, says plainly
// that the board is not there yet, and lists the bookmarks, read once through jj off the GUI thread.
class PlaceholderRepoWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit PlaceholderRepoWindow(const RepoWindowRequest& request, QWidget* parent = nullptr);

    static QMainWindow* make(const RepoWindowRequest& request) { return new PlaceholderRepoWindow(request); }

    static inline const QString boardMissingText =
        QStringLiteral("The board of this repository is not built yet. Kelvo shows its bookmarks below.");
    static inline const QString noRepositoryText =
        QStringLiteral("There is no jj repository in this folder or above it.");
    static inline const QString readingText = QStringLiteral("Reading bookmarks\u2026");
    static inline const QString noBookmarksText = QStringLiteral("This repository has no bookmarks.");

    // What the bookmark area says now, for tests.
    QString bookmarkStatus() const;
    QStringList bookmarkNames() const;

signals:
    // The bookmark read ended, with names or with an error.
    void bookmarksLoaded();

private:
    void readBookmarks();
    void showBookmarks(const std::set<QString>& names);
    void showError(const QString& message);

    QString path_;
    QLabel* status_ = nullptr;
    QListWidget* bookmarks_ = nullptr;
};

} // namespace kelvo
