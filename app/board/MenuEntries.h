#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QAction;

namespace kelvo {

// One entry of a context or menu-bar menu as plain data, so that which items a menu offers, how they
// read and which are enabled is decided (and tested) without a window. `Command` is the value the
// entry reports when chosen.
template <class Command>
struct MenuEntry {
    enum class Kind { action, divider, submenu, toggle };

    Kind kind = Kind::action;
    QString title;
    // A freedesktop icon name; empty for a text-only item.
    QString icon;
    QKeySequence shortcut;
    bool enabled = true;
    // For toggles: shown as on.
    bool checked = false;
    bool destructive = false;
    // The title holds repository text (a tag, a bookmark name): shown literally, never as a mnemonic.
    bool titleIsData = false;
    // Shown as the item's tooltip: why a disabled item cannot be chosen.
    QString help;
    // Absent for dividers and submenus.
    std::optional<Command> command;
    QList<MenuEntry> children;

    static MenuEntry action(QString title, Command command, QString icon = {})
    {
        MenuEntry entry;
        entry.title = std::move(title);
        entry.command = std::move(command);
        entry.icon = std::move(icon);
        return entry;
    }
    static MenuEntry divider()
    {
        MenuEntry entry;
        entry.kind = Kind::divider;
        return entry;
    }
};

namespace menus {

// "&" doubled, so that a QAction shows the text as it is instead of taking a mnemonic from it.
QString literalActionText(const QString& text);

// Adds one QAction (or a submenu, or a separator) per entry to `menu`; choosing one calls `onCommand`
// with its command. Icons come from the theme with no fallback: a missing icon leaves the text alone.
// For a menu opened by keys (the menu key, Shift+F10): once it shows, its first enabled item is
// active, as a menu bar's menu opens, so that Return chooses it and the arrows start from it.
void activateFirstItemOnShow(QMenu* menu);

template <class Command>
void populate(QMenu* menu, const QList<MenuEntry<Command>>& entries, const std::function<void(const Command&)>& onCommand);

} // namespace menus

} // namespace kelvo

#include "app/board/MenuEntriesPopulate.h"
