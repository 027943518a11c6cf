#pragma once

#include "app/board/BookmarkColumnInputs.h"

#include <QList>
#include <QString>

#include <functional>

namespace kelvo {

// One entry of a column's menus, as plain data: tests read it without a window and the widget
// turns it into QActions.
struct ColumnMenuEntry {
    enum class Kind { action, separator, submenu };
    Kind kind = Kind::action;
    QString title;
    bool enabled = true;
    bool destructive = false;
    // Shown with a check mark.
    bool checked = false;
    QString help;
    std::function<void()> run;
    QList<ColumnMenuEntry> children;

    static ColumnMenuEntry separator() { return {Kind::separator, {}, true, false, false, {}, {}, {}}; }
};

namespace ColumnMenus {

// One item per workspace placement: a check mark for an included workspace, and a click that asks
// for the opposite. Inherited inclusions cannot be changed here.
QList<ColumnMenuEntry> workspaceItems(const BookmarkColumnInputs& in);

// The entries of the bookmark action list, given how to report a chosen action.
using ActionListBuilder = std::function<QList<ColumnMenuEntry>(const BookmarkColumnInputs&,
                                                               const std::function<void(const BookmarkAction&)>&)>;

// The lane menu of the header block: three entries of its own on a one-off lane, nothing on a
// working-copy lane, and for a bookmark lane the "Working Copies" submenu, the bookmark action list
// and the trunk-history switch. A chosen rename opens the header's own field (`beginRename`)
// instead of being reported.
QList<ColumnMenuEntry> laneMenu(const BookmarkColumnInputs& in, const std::function<void()>& beginRename,
                                const ActionListBuilder& actionList);

// The bookmark action list of a column's lane menu, with the board items, reporting through `onAction`.
QList<ColumnMenuEntry> bookmarkActionList(const BookmarkColumnInputs& in,
                                          const std::function<void(const BookmarkAction&)>& onAction);

// The menu of another bookmark's tip chip.
QList<ColumnMenuEntry> inlineTipMenu(const BookmarkColumnInputs& in, const InlineBookmarkTip& tip,
                                     const std::function<void()>& beginRename);
// What the chip's own buttons do (its eye, its advance arrow), as items for the menus that stand in
// for the pointer: the card's menu lists them under the chip's name.
QList<ColumnMenuEntry> inlineTipButtonItems(const BookmarkColumnInputs& in, const InlineBookmarkTip& tip);

} // namespace ColumnMenus

} // namespace kelvo
