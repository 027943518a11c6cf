/*
 * Builds the menus of a column and of the bookmark tips inside its lane as lists of entries, whose
 * closures report a choice through the callbacks in the inputs. laneMenu picks the entries by the
 * kind of lane, nests workspaceItems as a submenu and adds what the given builder returns.
 * bookmarkActionList takes the same arguments as such a builder and turns the entries of
 * BookmarkActionMenuItems into column entries through converted. Closures capture copies, so they
 * act on the state from when the menu was built and do not need the inputs to stay alive.
 */
#include "app/board/ColumnMenus.h"

#include "app/board/ActionMenus.h"
#include "app/board/ColumnTexts.h"

namespace kelvo::ColumnMenus {

namespace {
// Leaves the kind, check mark, help and children at the defaults of ColumnMenuEntry; callers set
// what they need on the returned entry.
ColumnMenuEntry action(const QString& title, std::function<void()> run, bool enabled = true, bool destructive = false)
{
    ColumnMenuEntry e;
    e.title = title;
    e.run = std::move(run);
    e.enabled = enabled;
    e.destructive = destructive;
    return e;
}
} // namespace

QList<ColumnMenuEntry> workspaceItems(const BookmarkColumnInputs& in)
{
    QList<ColumnMenuEntry> items;
    for (const auto& placement : in.workspacePlacements) {
        const bool included = placement.role.isIncluded();
        const QString workspace = placement.workspaceName;
        const auto report = in.onSetWorkspaceInclusion;
        // The new state is the opposite of the one captured here: an entry built as checked
        // reports false when chosen, even if the inclusion has changed in the meantime.
        ColumnMenuEntry e = action(workspace, [report, workspace, included] {
            if (report)
                report(workspace, !included);
        });
        e.checked = included;
        // Replaces the enabled default from action(). An inherited role cannot be switched from
        // this entry, though its check mark still follows isIncluded().
        e.enabled = bool(report) && !placement.role.as<BookmarkInclusionRole::Inherited>();
        e.help = ColumnTexts::workspacePlacementHelp(in.bookmark.name, placement);
        items << e;
    }
    return items;
}

QList<ColumnMenuEntry> laneMenu(const BookmarkColumnInputs& in, const std::function<void()>& beginRename,
                                const ActionListBuilder& actionList)
{
    const auto report = in.onContextAction;
    // Wraps the callback so that the entries below can call it without a test: with no
    // onContextAction a choice does nothing.
    const auto send = [report](const BookmarkAction& a) {
        if (report)
            report(a);
    };
    if (in.isSyntheticOneOff) {
        const auto promote = in.onPromoteOneOff;
        // A one-off lane gets this fixed list only, without the workspace submenu or the builder's
        // actions. Rebasing is enabled only while the lane is behind trunk; the last entry is
        // marked destructive.
        return {
            action(QStringLiteral("Name Bookmark\u2026"), [promote] { if (promote) promote(); }),
            action(QStringLiteral("Rebase onto Current Trunk"),
                   [send] { send(BookmarkAction::reparentToTrunk(false)); }, in.isBehindTrunk),
            ColumnMenuEntry::separator(),
            action(QStringLiteral("Abandon Tip Commit"), [send] { send(BookmarkAction::Simple::abandon); }, true, true),
        };
    }
    if (in.isWorkingCopyLane)
        return {};

    QList<ColumnMenuEntry> entries;
    ColumnMenuEntry copies;
    copies.kind = ColumnMenuEntry::Kind::submenu;
    copies.title = QStringLiteral("Working Copies");
    // The submenu is added even when there are no placements; it then has no children.
    copies.children = workspaceItems(in);
    entries << copies << ColumnMenuEntry::separator();
    if (actionList) {
        const auto relay = [send, beginRename](const BookmarkAction& a) {
            // Renaming happens in the header's own field; only its committed text is reported.
            if (a.is(BookmarkAction::Simple::rename)) {
                // Returns even when beginRename is empty, so a rename chosen from the builder's
                // list never reaches onContextAction.
                if (beginRename)
                    beginRename();
                return;
            }
            send(a);
        };
        entries += actionList(in, relay);
    }
    // Only a lane without parent bookmarks gets this toggle. The title follows isExpanded, the
    // same flag by which listCommits() adds the ancestors.
    if (in.bookmark.parentBookmarks.isEmpty()) {
        const auto toggle = in.onToggleExpand;
        entries << ColumnMenuEntry::separator()
                << action(in.isExpanded ? QStringLiteral("Hide Trunk History") : QStringLiteral("Show Trunk History"),
                          [toggle] { if (toggle) toggle(); });
    }
    return entries;
}

namespace {
// Keeps order and nesting, one entry out for each one in. Submenus recurse with the same onAction,
// so a nested command reports just as a top-level one does.
QList<ColumnMenuEntry> converted(const QList<MenuEntry<BookmarkAction>>& entries,
                                 const std::function<void(const BookmarkAction&)>& onAction)
{
    QList<ColumnMenuEntry> out;
    for (const auto& e : entries) {
        ColumnMenuEntry c;
        c.title = e.title;
        c.enabled = e.enabled;
        c.destructive = e.destructive;
        c.checked = e.checked;
        c.help = e.help;
        switch (e.kind) {
        case MenuEntry<BookmarkAction>::Kind::divider: c.kind = ColumnMenuEntry::Kind::separator; break;
        case MenuEntry<BookmarkAction>::Kind::submenu:
            c.kind = ColumnMenuEntry::Kind::submenu;
            c.children = converted(e.children, onAction);
            break;
        case MenuEntry<BookmarkAction>::Kind::action:
        case MenuEntry<BookmarkAction>::Kind::toggle:
            c.kind = ColumnMenuEntry::Kind::action;
            if (e.command) {
                // Copied out of the entry, so the closure stays valid after the source list is
                // gone. An entry without a command gets no run function.
                const BookmarkAction action = *e.command;
                c.run = [onAction, action] {
                    if (onAction)
                        onAction(action);
                };
            }
            break;
        }
        out << c;
    }
    return out;
}
} // namespace

QList<ColumnMenuEntry> bookmarkActionList(const BookmarkColumnInputs& in,
                                          const std::function<void(const BookmarkAction&)>& onAction)
{
    BookmarkActionMenuItems items;
    items.bookmark = in.bookmark;
    items.strategy = in.updateStrategy;
    // Nothing in a column's menu waits for a running command: the window decides what a choice
    // made meanwhile does.
    items.isMutating = false;
    items.isPushing = false;
    items.pr = in.pr;
    items.githubAvailable = in.githubAvailable;
    items.tags = in.tags;
    items.allTagsInUse = in.allTagsInUse;
    items.isPinned = in.isPinned;
    // Inclusion in the selected workspace decides whether the menu may offer collapsing.
    items.canCollapse = in.isEnabled;
    items.includeBoardItems = true;
    items.includeShortcuts = false;
    return converted(items.entries(), onAction);
}

QList<ColumnMenuEntry> inlineTipMenu(const BookmarkColumnInputs& in, const InlineBookmarkTip& tip,
                                     const std::function<void()>& beginRename)
{
    QList<ColumnMenuEntry> entries;
    if (!tip.isRealBookmark)
        return entries;
    // The callback is tested only for presence: choosing the entry runs beginRename, which does
    // not receive the tip or its name. Here an absent callback leaves the entry out, where
    // laneMenu keeps it and does nothing.
    if (in.onRenameInlineBookmark)
        entries << action(QStringLiteral("Rename Bookmark"), beginRename);
    // Needed only between the two entries, so a menu with just one of them has no stray separator.
    if (in.onRenameInlineBookmark && in.onDeleteInlineBookmark)
        entries << ColumnMenuEntry::separator();
    if (in.onDeleteInlineBookmark) {
        const auto remove = in.onDeleteInlineBookmark;
        const QString name = tip.name;
        entries << action(QStringLiteral("Delete Bookmark"), [remove, name] { remove(name); }, true, true);
    }
    return entries;
}

QList<ColumnMenuEntry> inlineTipButtonItems(const BookmarkColumnInputs& in, const InlineBookmarkTip& tip)
{
    QList<ColumnMenuEntry> entries;
    if (const auto toggle = in.onToggleInlineBookmarkVisibility) {
        const QString name = tip.name;
        ColumnMenuEntry eye = action(tip.isColumnHidden ? QStringLiteral("Show Column") : QStringLiteral("Hide Column"),
                                     [toggle, name] { toggle(name); });
        eye.help = ColumnTexts::inlineTipVisibilityHelp(tip);
        entries << eye;
    }
    if (const auto advance = in.onAdvanceInlineBookmark) {
        // Captures the whole tip, as the callback takes the tip and not just its name. When
        // advancing is not possible the entry stays in place but disabled, with its own help text.
        ColumnMenuEntry rebase = action(QStringLiteral("Rebase onto Current Trunk"), [advance, tip] { advance(tip); },
                                        ColumnTexts::isInlineTipAdvanceEnabled(tip));
        rebase.help = ColumnTexts::inlineTipAdvanceHelp(tip);
        entries << rebase;
    }
    return entries;
}

} // namespace kelvo::ColumnMenus
