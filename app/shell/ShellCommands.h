#pragma once

#include "app/shell/RecentRepoEntries.h"

#include <QString>

#include <functional>

class QMenu;
class QMenuBar;
class QWidget;

namespace kelvo {

class RecentReposStore;

// The File menu that comes first in every repository window's menu bar: "Open Repo…", "Open
// Recent", "Close Window" and "Quit". There is no "Check for Updates...": on Linux the package
// manager updates Kelvo.
class ShellCommands {
public:
    struct Actions {
        std::function<void(QWidget* window)> openRepoPicker;
        std::function<void(const QString& path)> openRecent;
        std::function<void()> quit;
    };

    ShellCommands(RecentReposStore& recents, RecentRepoEntries::OpenableTest isOpenable, Actions actions);

    static inline const QString fileTitle = QStringLiteral("&File");
    static inline const QString openRepoTitle = QStringLiteral("Open Repo\u2026");
    static inline const QString openRecentTitle = QStringLiteral("Open Recent");
    static inline const QString closeWindowTitle = QStringLiteral("Close Window");
    static inline const QString quitTitle = QStringLiteral("Quit");

    // Puts the File menu before the menus the window already has.
    QMenu* installFileMenu(QMenuBar* bar, QWidget* window) const;
    // Fills "Open Recent" from the stored list; the menu does so itself each time it opens.
    void fillOpenRecent(QMenu* menu) const;

private:
    RecentReposStore& recents_;
    RecentRepoEntries::OpenableTest isOpenable_;
    Actions actions_;
};

} // namespace kelvo
