#include "app/board/ColumnMenus.h"

#include "app/board/ColumnTexts.h"

namespace kelvo::ColumnMenus {

namespace {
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
        ColumnMenuEntry e = action(workspace, [report, workspace, included] {
            if (report)
                report(workspace, !included);
        });
        e.checked = included;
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
    const auto send = [report](const BookmarkAction& a) {
        if (report)
            report(a);
    };
    if (in.isSyntheticOneOff) {
        const auto promote = in.onPromoteOneOff;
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
    copies.children = workspaceItems(in);
    entries << copies << ColumnMenuEntry::separator();
    if (actionList) {
        const auto relay = [send, beginRename](const BookmarkAction& a) {
            // Renaming happens in the header's own field; only its committed text is reported.
            if (a.is(BookmarkAction::Simple::rename)) {
                if (beginRename)
                    beginRename();
                return;
            }
            send(a);
        };
        entries += actionList(in, relay);
    }
    if (in.bookmark.parentBookmarks.isEmpty()) {
        const auto toggle = in.onToggleExpand;
        entries << ColumnMenuEntry::separator()
                << action(in.isExpanded ? QStringLiteral("Hide Trunk History") : QStringLiteral("Show Trunk History"),
                          [toggle] { if (toggle) toggle(); });
    }
    return entries;
}

QList<ColumnMenuEntry> inlineTipMenu(const BookmarkColumnInputs& in, const InlineBookmarkTip& tip,
                                     const std::function<void()>& beginRename)
{
    QList<ColumnMenuEntry> entries;
    if (!tip.isRealBookmark)
        return entries;
    if (in.onRenameInlineBookmark)
        entries << action(QStringLiteral("Rename Bookmark"), beginRename);
    if (in.onRenameInlineBookmark && in.onDeleteInlineBookmark)
        entries << ColumnMenuEntry::separator();
    if (in.onDeleteInlineBookmark) {
        const auto remove = in.onDeleteInlineBookmark;
        const QString name = tip.name;
        entries << action(QStringLiteral("Delete Bookmark"), [remove, name] { remove(name); }, true, true);
    }
    return entries;
}

} // namespace kelvo::ColumnMenus
