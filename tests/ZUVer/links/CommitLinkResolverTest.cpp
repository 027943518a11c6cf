// The process-wide resolver: which rules it applies, what it keeps and when it forgets.
#include "ZUVer/links/CommitLinkPreferences.h"
#include "ZUVer/links/CommitLinkResolver.h"

#include <gtest/gtest.h>

using namespace kelvo;

TEST(CommitLinkResolver, StoredTextDecidesTheRules)
{
    CommitLinkResolver resolver;
    const QString text = QStringLiteral("fixes team/project#42");
    EXPECT_EQ(resolver.matches(text, QString(), QString()).size(), 1) << "nothing stored: GitHub alone";
    EXPECT_TRUE(resolver.matches(text, QStringLiteral("[]"), QString()).isEmpty()) << "stored empty list";
    // Text that does not parse counts like nothing stored, so the one GitHub link comes back,
    // while a well-formed empty list leaves no rule at all.
    EXPECT_EQ(resolver.matches(text, QStringLiteral("garbage"), QString()).size(), 1);
}

TEST(CommitLinkResolver, CacheEmptiesAt512TextsAndOnEveryRuleOrRepositorySwitch)
{
    CommitLinkResolver resolver;
    for (int i = 0; i < 512; ++i)
        resolver.matches(QStringLiteral("text %1 a/b#%2").arg(i).arg(i + 1), QString(), QString());
    EXPECT_EQ(resolver.cachedCount(), 512);
    // The cache is emptied as a whole rather than trimmed: with 512 texts held, the next new text
    // drops them and is then stored itself, which leaves a count of 1.
    resolver.matches(QStringLiteral("the 513th"), QString(), QString());
    EXPECT_EQ(resolver.cachedCount(), 1);
    EXPECT_TRUE(resolver.isCached(QStringLiteral("the 513th")));

    // Two windows of different repositories in turn: a rule scoped to one repository.
    CommitLinkRule scoped = *CommitLinkRule::linear(QStringLiteral("acme"), QStringLiteral("ZEP"));
    scoped.repositoryPath = QStringLiteral("/r/one");
    const QString stored = CommitLinkPreferences::encode({scoped});
    // The second round returns to repositories seen before. Text and stored rules stay the same,
    // so an entry kept across the switch would hand /r/two the link found for /r/one.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(resolver.matches(QStringLiteral("ZEP-1"), stored, QStringLiteral("/r/one")).size(), 1);
        EXPECT_EQ(resolver.cachedCount(), 1);
        EXPECT_TRUE(resolver.matches(QStringLiteral("ZEP-1"), stored, QStringLiteral("/r/two")).isEmpty());
        EXPECT_EQ(resolver.cachedCount(), 1);
    }
}

TEST(CommitLinkResolver, SearchCutShortByTheBudgetIsNotCached)
{
    CommitLinkResolver resolver;
    CommitLinkRule slow(QStringLiteral("Slow"), QStringLiteral(R"((?<x>(a+)+)b)"), QStringLiteral("https://s.test/${x}"));
    const QString stored = CommitLinkPreferences::encode({CommitLinkRule::github(), slow});
    // Sixty letters a with no b after them give the nested quantifiers exponentially many ways to
    // split the run, so the slow rule uses up the budget. The GitHub link at the front is still
    // returned.
    const QString text = QStringLiteral("a/b#1 ") + QString(60, QLatin1Char('a'));
    EXPECT_EQ(resolver.matches(text, stored, QString()).size(), 1);
    EXPECT_FALSE(resolver.isCached(text));
    EXPECT_EQ(resolver.matches(QStringLiteral("quick a/b#2"), stored, QString()).size(), 1);
    EXPECT_TRUE(resolver.isCached(QStringLiteral("quick a/b#2")));
}
