// Older history of expanded lanes, in pages, every page tied to the commit it was read below.
#include "BoardFixture.h"

#include "app/viewmodel/LanePages.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

QList<JJCommit> page(const QString& prefix, int count)
{
    QList<JJCommit> commits;
    for (int i = 0; i < count; ++i)
        commits.append(commit(prefix + QString::number(i)));
    return commits;
}

} // namespace

TEST(LanePages, TrunkPagesFollowEachOtherAndReadTheTotalOnce)
{
    LanePages pages;
    EXPECT_FALSE(pages.begin("main", "T")) << "a collapsed lane reads nothing";
    pages.expand("main");
    const auto first = pages.begin("main", "T");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->skip, 0);
    EXPECT_TRUE(first->needsTotal);
    EXPECT_FALSE(pages.begin("main", "T")) << "a second click while the page is on its way";
    EXPECT_TRUE(pages.finish(*first, page("a", 30), 75));

    const auto second = pages.begin("main", "T");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->skip, 30);
    EXPECT_FALSE(second->needsTotal);
    // A failed page appends nothing; the next one asks from the same place.
    EXPECT_TRUE(pages.finish(*second, std::nullopt, std::nullopt));
    EXPECT_EQ(pages.begin("main", "T")->skip, 30);
    EXPECT_EQ(pages.totals().at("main"), 75);
    EXPECT_EQ(pages.ancestors().at("main").size(), 30);

    pages.collapse("main");
    EXPECT_FALSE(pages.isExpanded("main"));
    EXPECT_FALSE(pages.ancestors().count("main"));
    EXPECT_FALSE(pages.totals().count("main"));
}

TEST(LanePages, ABookmarkLanePagesOnPastItsForkPoint)
{
    // Below a bookmark's own commits lies its branch and then trunk's history: it is paged like
    // trunk's, not cut at the commit it forks from.
    LanePages pages;
    pages.expand("feat");
    const auto read = pages.begin("feat", "F");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->needsTotal);
    EXPECT_TRUE(pages.finish(*read, page("h", 30), 45));
    EXPECT_EQ(pages.totals().at("feat"), 45);
    EXPECT_EQ(pages.begin("feat", "F")->skip, 30);
}

TEST(LanePages, AnswersForACollapsedLaneAreDropped)
{
    LanePages pages;
    pages.expand("main");
    const auto asked = pages.begin("main", "T");
    pages.collapse("main");
    pages.expand("main");
    EXPECT_FALSE(pages.finish(*asked, page("a", 30), 40));
    EXPECT_FALSE(pages.ancestors().count("main"));
    EXPECT_EQ(pages.begin("main", "T")->skip, 0);
}

TEST(LanePages, AMovedTipDropsThePagesAndReadsFromTheStart)
{
    LanePages pages;
    pages.expand("main");
    pages.expand("feat");
    pages.finish(*pages.begin("main", "T"), page("a", 30), 75);
    pages.finish(*pages.begin("feat", "F"), page("h", 2), std::nullopt);
    const auto inFlight = pages.begin("main", "T");

    std::map<QString, QString> tips = {{"main", "T2"}, {"feat", "F"}};
    const auto tipOf = [&](const QString& name) -> std::optional<QString> {
        const auto it = tips.find(name);
        return it == tips.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(pages.tipsChanged(tipOf), QStringList{"main"});
    EXPECT_FALSE(pages.ancestors().count("main"));
    EXPECT_EQ(pages.ancestors().at("feat").size(), 2) << "an unmoved tip keeps its pages";
    EXPECT_FALSE(pages.finish(*inFlight, page("b", 30), std::nullopt)) << "read below the old tip";

    const auto again = pages.begin("main", "T2");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->skip, 0);
    EXPECT_TRUE(again->needsTotal);

    // A bookmark that is gone loses its pages but stays expanded with nothing to read.
    tips.erase("feat");
    EXPECT_TRUE(pages.tipsChanged(tipOf).isEmpty());
    EXPECT_FALSE(pages.ancestors().count("feat"));
    EXPECT_TRUE(pages.isExpanded("feat"));
}
