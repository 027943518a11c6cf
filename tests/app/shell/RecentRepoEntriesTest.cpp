#include "app/shell/RecentRepoEntries.h"
#include "ZUVer/persistence/ReferenceDate.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::RecentRepoEntries;

namespace {

QList<RecentRepo> recents(const QStringList& paths)
{
    QList<RecentRepo> list;
    for (const QString& path : paths)
        list << RecentRepo{path, ReferenceDate{}};
    return list;
}

// A path counts as present unless it contains "gone": /src/app is there, /src/gone is missing.
bool onlyExisting(const QString& path)
{
    return !path.contains(QLatin1String("gone"));
}

} // namespace

TEST(RecentRepoEntries, RowsKeepTheStoresOrderAndMarkFoldersWithoutARepository)
{
    const std::vector<Row> rows = RecentRepoEntries::rows(recents({"/src/app", "/src/gone", "/other/app"}), onlyExisting);
    // Both app folders get the title "app", so only the path tells them apart.
    EXPECT_EQ(rows, (std::vector<Row>{{"app", "/src/app", false}, {"gone", "/src/gone", true}, {"app", "/other/app", false}}));
    EXPECT_EQ(clickAction(rows[0]), Action::Open);
    EXPECT_EQ(clickAction(rows[1]), Action::Remove);
}

TEST(RecentRepoEntries, ContextMenuDisablesOpenOnlyWhileMissing)
{
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing);
        const std::vector<MenuItem> items = contextMenu(Row{"app", "/src/app", missing});
        // Asserted, since the checks below index both items.
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].title, "Open");
        EXPECT_EQ(items[0].enabled, !missing);
        EXPECT_EQ(items[0].action, Action::Open);
        EXPECT_EQ(items[1].title, "Remove from Recent");
        EXPECT_TRUE(items[1].enabled);
        EXPECT_EQ(items[1].action, Action::Remove);
    }
}

TEST(RecentRepoEntries, OpenRecentMenu)
{
    using Kind = MenuItem::Kind;
    EXPECT_EQ(openRecentMenu({}, onlyExisting), (std::vector<MenuItem>{{Kind::Note, "No Recent Repos", {}, false, std::nullopt}}));
    // Qt menus read a single & as a shortcut mark, so the title doubles it while the path stays as
    // it is.
    EXPECT_EQ(openRecentMenu(recents({"/src/R&D", "/src/gone"}), onlyExisting),
              (std::vector<MenuItem>{
                  {Kind::Entry, "R&&D", "/src/R&D", true, Action::Open},
                  {Kind::Entry, "gone", "/src/gone", false, Action::Open},
                  {Kind::Separator, {}, {}, true, std::nullopt},
                  {Kind::Entry, "Clear Menu", {}, true, Action::Clear},
              }));
}
