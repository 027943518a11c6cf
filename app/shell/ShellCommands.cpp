/*
 * Builds the File menu of a window and connects its entries to the callbacks given at
 * construction. "Open Recent" is described by RecentRepoEntries and only turned into actions here,
 * from the store's list at that moment. The menus call back into this object and its store, so
 * both must outlive every menu installed.
 */
#include "app/shell/ShellCommands.h"
#include "app/shell/PlainText.h"

#include "ZUVer/persistence/RecentReposStore.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace kelvo {

ShellCommands::ShellCommands(RecentReposStore& recents, RecentRepoEntries::OpenableTest isOpenable, Actions actions)
    : recents_(recents)
    , isOpenable_(std::move(isOpenable))
    , actions_(std::move(actions))
{
}

QMenu* ShellCommands::installFileMenu(QMenuBar* bar, QWidget* window) const
{
    auto* file = new QMenu(fileTitle, bar);
    QAction* openRepo = file->addAction(QIcon::fromTheme(QStringLiteral("folder-open")), openRepoTitle);
    openRepo->setShortcut(QKeySequence::Open);
    // The callback is copied into the connection, and the window as context ends the connection
    // when it is destroyed, so the captured pointer is not used after that.
    QObject::connect(openRepo, &QAction::triggered, window, [open = actions_.openRepoPicker, window] { open(window); });

    QMenu* recent = file->addMenu(openRecentTitle);
    QObject::connect(recent, &QMenu::aboutToShow, recent, [this, recent] { fillOpenRecent(recent); });
    // Filled once now as well, so that the submenu has entries before it is first opened.
    fillOpenRecent(recent);

    file->addSeparator();
    QAction* close = file->addAction(QIcon::fromTheme(QStringLiteral("window-close")), closeWindowTitle);
    close->setShortcut(QKeySequence::Close);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    QAction* quit = file->addAction(QIcon::fromTheme(QStringLiteral("application-exit")), quitTitle);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, window, [quit = actions_.quit] { quit(); });

    const QList<QAction*> existing = bar->actions();
    // With no menu in the bar yet, the null position makes insertMenu() append.
    bar->insertMenu(existing.isEmpty() ? nullptr : existing.first(), file);
    return file;
}

void ShellCommands::fillOpenRecent(QMenu* menu) const
{
    // Clearing deletes the actions the menu owns, and their connections with them, so a refill
    // leaves no old entry behind.
    menu->clear();
    for (const RecentRepoEntries::MenuItem& item : RecentRepoEntries::openRecentMenu(recents_.all(), isOpenable_)) {
        if (item.kind == RecentRepoEntries::MenuItem::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setEnabled(item.enabled);
        if (item.kind == RecentRepoEntries::MenuItem::Kind::Entry && item.path.size())
            action->setToolTip(plainTooltip(item.path));
        if (!item.action)
            continue;
        if (*item.action == RecentRepoEntries::Action::Clear) {
            // The menu is filled again each time it opens, so it shows "No Recent Repos" next time.
            QObject::connect(action, &QAction::triggered, menu, [this] { recents_.removeAll(); });
        } else {
            // The path is copied, since the list of items is gone by the time the entry is
            // clicked.
            QObject::connect(action, &QAction::triggered, menu, [open = actions_.openRecent, path = item.path] { open(path); });
        }
    }
    // A QMenu does not show its actions' tooltips unless told to.
    menu->setToolTipsVisible(true);
}

} // namespace kelvo
