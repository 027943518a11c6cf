#pragma once

#include "app/shell/RecentRepoEntries.h"

#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;

namespace kelvo {

class FocusFrame;
class Preferences;
class RecentReposStore;

// The launcher: Kelvo's name, "Open Repo…" and the recently opened repositories. A row whose folder
// no longer holds a repository carries a "missing" badge; clicking it takes it off the list. The
// list is read again each time the launcher is shown and whenever the stored list changes while it
// is on screen (another window or another Kelvo may have opened something).
class LauncherView : public QWidget {
    Q_OBJECT

public:
    LauncherView(RecentReposStore& recents, Preferences& preferences,
                 RecentRepoEntries::OpenableTest isOpenable, QWidget* parent = nullptr);
    ~LauncherView() override;

    static inline const QString title = QStringLiteral("Kelvo");
    static inline const QString tagline = QStringLiteral("Bookmark-centric jj client");
    static inline const QString openRepoTitle = QStringLiteral("Open Repo\u2026");
    static inline const QString recentHeading = QStringLiteral("Recent");
    static inline const QString preferencesTitle = QStringLiteral("Preferences\u2026");
    static inline const QString emptyTitle = QStringLiteral("No recent repos.");
    static inline const QString emptyHint =
        QStringLiteral("Open a directory containing a <code>.jj/</code> folder to get started.");

    // The rows shown now.
    const std::vector<RecentRepoEntries::Row>& rows() const { return rows_; }
    // Reads the stored list again.
    void reloadRecents();

    QPushButton* openRepoButton() const { return openRepo_; }
    QPushButton* preferencesButton() const { return preferences_; }
    QListView* recentsList() const { return list_; }
    bool showsEmptyState() const;
    // The actions of a row's context menu, as it would be shown.
    QList<QAction*> contextActions(int row, QWidget* menuParent);

signals:
    void openRequested(const QString& path);
    void openPickerRequested();
    // The settings (the commit-link rules), which need no repository.
    void preferencesRequested();
    void quitRequested();
    // The user closed the launcher's window.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activateRow(int row);
    void run(RecentRepoEntries::Action action, const QString& path);
    void showContextMenu(const QPoint& position);
    void showKeyboardMenu();
    void applyPalette();

    RecentReposStore& recents_;
    RecentRepoEntries::OpenableTest isOpenable_;
    std::vector<RecentRepoEntries::Row> rows_;

    QLabel* icon_ = nullptr;
    QLabel* tagline_ = nullptr;
    QPushButton* openRepo_ = nullptr;
    QPushButton* preferences_ = nullptr;
    QStackedWidget* recentsStack_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    // The accent frame around the button that has the keys: the flat Preferences button draws
    // none of its own, and "Open Repo…" one too faint to find.
    FocusFrame* focusFrame_ = nullptr;
    QMetaObject::Connection focusWatch_;
};

} // namespace kelvo
