/*
 * Turns the recent repositories into plain descriptions of rows and menu entries, without making
 * any widget; the caller draws them and carries out the chosen action. Whether a folder can be
 * opened is asked through the given test on each call, so no answer is kept between calls.
 */
#include "app/shell/RecentRepoEntries.h"

namespace kelvo::RecentRepoEntries {

std::vector<Row> rows(const QList<RecentRepo>& recents, const OpenableTest& isOpenable)
{
    std::vector<Row> result;
    result.reserve(size_t(recents.size()));
    for (const RecentRepo& repo : recents)
        result.push_back(Row{repo.displayName(), repo.path, !isOpenable(repo.path)});
    return result;
}

Action clickAction(const Row& row)
{
    return row.missing ? Action::Remove : Action::Open;
}

std::vector<MenuItem> contextMenu(const Row& row)
{
    return {
        MenuItem{MenuItem::Kind::Entry, openTitle, row.path, !row.missing, Action::Open},
        MenuItem{MenuItem::Kind::Entry, removeTitle, row.path, true, Action::Remove},
    };
}

std::vector<MenuItem> openRecentMenu(const QList<RecentRepo>& recents, const OpenableTest& isOpenable)
{
    if (recents.isEmpty())
        return {MenuItem{MenuItem::Kind::Note, noRecentTitle, {}, false, std::nullopt}};
    std::vector<MenuItem> items;
    // Only the title is escaped. The path stays as stored, because it is what gets opened:
    // "/src/a&b" keeps its single ampersand while the title reads "a&&b".
    for (const RecentRepo& repo : recents)
        items.push_back(MenuItem{MenuItem::Kind::Entry, actionText(repo.displayName()), repo.path,
                                 isOpenable(repo.path), Action::Open});
    items.push_back(MenuItem{MenuItem::Kind::Separator, {}, {}, true, std::nullopt});
    items.push_back(MenuItem{MenuItem::Kind::Entry, clearTitle, {}, true, Action::Clear});
    return items;
}

QString actionText(const QString& text)
{
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

} // namespace kelvo::RecentRepoEntries
