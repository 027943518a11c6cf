// The playground's computation: errors per rule in its own scope, the preview in the selected
// rule's scope, and overlap warnings.
#include "app/links/CommitLinkPlayground.h"
#include "ZUVer/links/CommitLinkEngine.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Holds two references, ZEP-3407 at the start and orvane/Kelvo#128 from index 44, so a test can
// tell text order from rule order.
const QString initialSample = QStringLiteral("ZEP-3407 Improve conflict resolution; fixes orvane/Kelvo#128.");

// The link template takes its value from a capture called x, so each pattern passed in names its
// group x.
CommitLinkRule custom(const QString& name, const QString& pattern)
{
    return CommitLinkRule(name, pattern, QStringLiteral("https://host.test/${x}"));
}

// Keeps the order of the matches, so comparing the result checks their sequence as well as their
// text.
QStringList references(const QList<CommitLinkMatch>& matches)
{
    QStringList out;
    for (const CommitLinkMatch& m : matches)
        out << m.reference;
    return out;
}

} // namespace

TEST(CommitLinkPlayground, PresetsOnTheInitialSample)
{
    CommitLinkPlaygroundResult r = CommitLinkPlayground::run({}, initialSample, QString());
    EXPECT_EQ(r, CommitLinkPlaygroundResult{});

    r = CommitLinkPlayground::run({CommitLinkRule::github()}, initialSample, QString());
    ASSERT_EQ(r.preview.size(), 1);
    EXPECT_EQ(r.preview[0].reference, QStringLiteral("orvane/Kelvo#128"));
    EXPECT_EQ(CommitLinkPlayground::captureLine(r.preview[0]), QStringLiteral("number = 128, org = orvane, repo = Kelvo"));
    EXPECT_EQ(CommitLinkPlayground::titleLine(r.preview[0]), QStringLiteral("orvane/Kelvo#128 \u00b7 GitHub"));

    // The preset result is dereferenced unchecked, which relies on a workspace and a prefix that
    // the preset accepts.
    const CommitLinkRule linear = *CommitLinkRule::linear(QStringLiteral("acme"), QStringLiteral("ZEP"));
    r = CommitLinkPlayground::run({CommitLinkRule::github(), linear}, initialSample, QString());
    // The GitHub rule is first in the list, yet ZEP-3407 is expected first: the preview follows
    // positions in the sample, not rule order.
    EXPECT_EQ(references(r.preview), (QStringList{QStringLiteral("ZEP-3407"), QStringLiteral("orvane/Kelvo#128")}));
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_TRUE(r.warnings.isEmpty());
}

TEST(CommitLinkPlayground, OverlapWarningsAndScopes)
{
    const CommitLinkRule first = custom(QStringLiteral("First"), QStringLiteral("(?<x>ZEP-\\d+)"));
    // Matches "3407 Improve", which shares the digits 3407 with what First matches.
    const CommitLinkRule second = custom(QStringLiteral("Second"), QStringLiteral("(?<x>\\d+) Improve"));
    // Its match " Improve" starts exactly where ZEP-3407 ends, so the two ranges meet without
    // sharing a character.
    const CommitLinkRule touching = custom(QStringLiteral("Touching"), QStringLiteral("(?<x> Improve)"));
    CommitLinkRule disabledFirst = first;
    disabledFirst.enabled = false;
    CommitLinkRule elsewhere = first;
    elsewhere.repositoryPath = QStringLiteral("/other");
    // The group is never closed, so this pattern cannot compile.
    CommitLinkRule broken = custom(QStringLiteral("Broken"), QStringLiteral("(?<x>"));
    broken.repositoryPath = QStringLiteral("/other");

    struct Case {
        const char* name;
        QList<CommitLinkRule> rules;
        QString scope;
        QStringList preview;
        QStringList warnings;
        qsizetype errors;
    };
    const QString overlap = CommitLinkPlayground::overlapWarning;
    // Second has no repository path and so also applies under /other. There the earlier rule takes
    // ZEP-3407 and Second is left with a warning; with no scope selected that rule stays out and
    // Second gets its match. In the last row the broken rule belongs to /other, yet its error is
    // expected while no scope is selected.
    const Case cases[] = {
        {"same text twice", {first, second}, {}, {QStringLiteral("ZEP-3407")}, {QStringLiteral("Second") + overlap}, 0},
        {"only touching", {first, touching}, {}, {QStringLiteral("ZEP-3407"), QStringLiteral(" Improve")}, {}, 0},
        {"disabled earlier rule", {disabledFirst, second}, {}, {QStringLiteral("3407 Improve")}, {}, 0},
        {"other repository", {elsewhere, second}, {}, {QStringLiteral("3407 Improve")}, {}, 0},
        {"other repository selected", {elsewhere, second}, QStringLiteral("/other"), {QStringLiteral("ZEP-3407")},
         {QStringLiteral("Second") + overlap}, 0},
        {"broken rule elsewhere still reports", {broken, first}, {}, {QStringLiteral("ZEP-3407")}, {}, 1},
    };
    for (const Case& c : cases) {
        const CommitLinkPlaygroundResult r = CommitLinkPlayground::run(c.rules, initialSample, c.scope);
        EXPECT_EQ(references(r.preview), c.preview) << c.name;
        EXPECT_EQ(r.warnings, c.warnings) << c.name;
        EXPECT_EQ(r.errors.size(), c.errors) << c.name;
    }
}

TEST(CommitLinkPlayground, HighlightsOnlyMatchesThatStillFitTheSample)
{
    const QList<CommitLinkMatch> preview =
        CommitLinkPlayground::run({CommitLinkRule::github()}, initialSample, QString()).preview;
    EXPECT_EQ(CommitLinkPlayground::highlightedRanges(initialSample, preview).size(), 1);
    // The match starts at index 44, far past the end of this five-character text.
    EXPECT_TRUE(CommitLinkPlayground::highlightedRanges(QStringLiteral("short"), preview).isEmpty());
    QString edited = initialSample;
    // The replacement has the same length, so the old range still lies inside the text. Only
    // comparing the text itself, with case, can reject it.
    edited.replace(QStringLiteral("orvane"), QStringLiteral("ORVANE"));
    EXPECT_TRUE(CommitLinkPlayground::highlightedRanges(edited, preview).isEmpty());
}

TEST(CommitLinkPlayground, DestinationsShowAsTheLinkCarriesThem)
{
    // The capture is "a b/cé". The slash must be escaped or it would split the path, and é becomes
    // its two UTF-8 bytes, C3 A9.
    CommitLinkRule spaced(QStringLiteral("Spaced"), QStringLiteral("<(?<x>[^>]*)>"), QStringLiteral("https://host.test/q/${x}"));
    spaced.appTemplate = QStringLiteral("linear://host.test/q/${x}");
    const CommitLinkPlaygroundResult r = CommitLinkPlayground::run({spaced}, QStringLiteral("see <a b/c\u00e9>"), QString());
    ASSERT_EQ(r.preview.size(), 1);
    EXPECT_EQ(CommitLinkPlayground::urlText(r.preview[0].webURL), QStringLiteral("https://host.test/q/a%20b%2Fc%C3%A9"));
    // The app link is optional, so the test stops here rather than dereference an empty one.
    ASSERT_TRUE(r.preview[0].appURL);
    EXPECT_EQ(CommitLinkPlayground::urlText(*r.preview[0].appURL), QStringLiteral("linear://host.test/q/a%20b%2Fc%C3%A9"));
}
