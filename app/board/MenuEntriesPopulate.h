/*
 * Turns a list of menu entries into live QMenu items, calling itself for submenus so that a choice
 * at any depth reaches the same callback.
 */
#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>

namespace kelvo::menus {

template <class Command>
void populate(QMenu* menu, const QList<MenuEntry<Command>>& entries, const std::function<void(const Command&)>& onCommand)
{
    using Entry = MenuEntry<Command>;
    for (const Entry& entry : entries) {
        const QString text = entry.titleIsData ? literalActionText(entry.title) : entry.title;
        switch (entry.kind) {
        case Entry::Kind::divider:
            menu->addSeparator();
            break;
        case Entry::Kind::submenu: {
            QMenu* sub = menu->addMenu(QIcon::fromTheme(entry.icon), text);
            sub->setEnabled(entry.enabled);
            populate(sub, entry.children, onCommand);
            break;
        }
        case Entry::Kind::action:
        case Entry::Kind::toggle: {
            QAction* action = menu->addAction(entry.icon.isEmpty() ? QIcon() : QIcon::fromTheme(entry.icon), text);
            action->setEnabled(entry.enabled);
            if (!entry.help.isEmpty()) {
                action->setToolTip(entry.help);
                // A QMenu does not show its actions' tooltips unless told to, so one entry with
                // help switches them on for this whole menu, though not for its parent or
                // submenus.
                menu->setToolTipsVisible(true);
            }
            if (!entry.shortcut.isEmpty())
                action->setShortcut(entry.shortcut);
            if (entry.kind == Entry::Kind::toggle) {
                action->setCheckable(true);
                action->setChecked(entry.checked);
            }
            if (entry.destructive)
                action->setProperty("kelvoDestructive", true);
            // An entry without a command still appears in the menu; choosing it reports nothing.
            if (!entry.command)
                break;
            // Copied, as is the callback, because the entry list may be gone by the time the user
            // chooses. With the menu as context, the connection ends when that menu is destroyed.
            const Command command = *entry.command;
            QObject::connect(action, &QAction::triggered, menu, [onCommand, command] {
                if (onCommand)
                    onCommand(command);
            });
            break;
        }
        }
    }
}

} // namespace kelvo::menus
