// The commit-link engine on real ICU patterns: which references become links, where (UTF-16
// offsets), which rule wins, what each URL holds, and how rules are rejected.
#include "ZUVer/links/CommitLinkEngine.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>

#include <ctime>
#include <random>

using namespace kelvo;

namespace {

// Converts to UTF-8, since gtest failure messages are streamed as std::string.
std::string s(const QString& text) { return text.toStdString(); }

} // namespace

namespace {

// The result of linear() is dereferenced without a check. That holds because "ZEP, ABC" leaves two
// prefixes; a list with none left gives an empty optional.
CommitLinkRule linearAcme() { return *CommitLinkRule::linear(QStringLiteral("acme"), QStringLiteral("ZEP, ABC")); }

// Without the last argument the app template stays empty, so the rule builds a web URL only. Other
// fields keep the values the constructor gives them, and a test that needs a different one sets it
// on the returned copy.
CommitLinkRule rule(const QString& name, const QString& pattern, const QString& web, const QString& app = {})
{
    CommitLinkRule r(name, pattern, web);
    r.appTemplate = app;
    return r;
}

// "reference@location" for each link, so that a table row reads as the expected outcome.
QStringList summary(const QList<CommitLinkMatch>& matches)
{
    QStringList out;
    // Keeps the engine's order, so comparing summaries also checks that links come sorted by
    // position, not by rule.
    for (const CommitLinkMatch& m : matches)
        out << QStringLiteral("%1@%2").arg(m.reference).arg(m.range.location);
    return out;
}

} // namespace

TEST(CommitLinkEngine, PresetsFindReferencesWhereTheyStand)
{
    // Both presets run on every row, so a row also shows that neither rule links what belongs to
    // the other.
    const CommitLinkEngine engine({CommitLinkRule::github(), linearAcme()}, QString());
    // Stops here if a preset is rejected; otherwise each row that expects links would fail for a
    // reason unrelated to its text.
    ASSERT_TRUE(engine.errors().isEmpty()) << s(engine.errors().join('\n'));

    struct Case {
        const char* name;
        QString text;
        QStringList links;
    };
    // Offsets count UTF-16 units. In the Markdown row the link fills units 0 to 32 and a space
    // follows, so ZEP-1 stands at 34; two emoji take four units and the space a fifth, so ZEP-5
    // stands at 5. In "ZEP-12-3" a shorter match does not help either: after "ZEP-1" comes a
    // digit, after "ZEP-12" a hyphen, and the pattern allows neither behind a reference.
    const Case cases[] = {
        {"at the start", QStringLiteral("team/project#42 fixed"), {QStringLiteral("team/project#42@0")}},
        {"at the end", QStringLiteral("fixes team/project#42"), {QStringLiteral("team/project#42@6")}},
        {"linear at start and end", QStringLiteral("ZEP-1 and ABC-22"),
         {QStringLiteral("ZEP-1@0"), QStringLiteral("ABC-22@10")}},
        {"inside a word", QStringLiteral("xZEP-1 ZEP-1x a.b/c#1 ZEP-12-3"), {}},
        {"leading zero and word end", QStringLiteral("a/b#012 a/b#12x"), {}},
        {"inside a markdown link", QStringLiteral("[team/project#42](https://host/x) ZEP-1"), {QStringLiteral("ZEP-1@34")}},
        {"markdown link text is protected, the rest is not",
         QStringLiteral("see [ZEP-9](x) then ZEP-10"), {QStringLiteral("ZEP-10@20")}},
        {"inside a bare web address", QStringLiteral("https://linear.app/acme/issue/ZEP-1 https://github.com/team/project#42"), {}},
        {"after a web address ends", QStringLiteral("<https://h/x> ZEP-7"), {QStringLiteral("ZEP-7@14")}},
        {"after emoji (two UTF-16 units each)", QStringLiteral("\U0001F680\U0001F680 ZEP-5"), {QStringLiteral("ZEP-5@5")}},
        {"after a combining mark", QStringLiteral("e\u0301 a/b#3"), {QStringLiteral("a/b#3@3")}},
        {"empty text", QString(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summary(engine.matches(c.text)), c.links) << c.name;
}

TEST(CommitLinkEngine, MatchCarriesCapturesAndBothURLs)
{
    const CommitLinkEngine engine({CommitLinkRule::github(), linearAcme()}, QString());
    const QList<CommitLinkMatch> links = engine.matches(QStringLiteral("see team/project#42 now, ZEP-3407"));
    ASSERT_EQ(links.size(), 2);
    // The reference points into links, which is const and lives to the end of the test. The size
    // check above must come first, because indexing past the end of a list is undefined.
    const CommitLinkMatch& gh = links[0];
    // "see " takes four units and "team/project#42" fifteen: the second number is a length, not an
    // end offset.
    EXPECT_EQ(gh.range, (CommitLinkMatch::Range{4, 15}));
    EXPECT_EQ(gh.ruleName, QStringLiteral("GitHub"));
    EXPECT_EQ(gh.webURL.toString(), QStringLiteral("https://github.com/team/project/issues/42"));
    EXPECT_FALSE(gh.appURL.has_value());
    // The whole map is compared, so an extra entry, for example one for the full match or for a
    // group number, would fail as well as a missing one.
    const std::map<QString, QString> expected{
        {QStringLiteral("org"), QStringLiteral("team")},
        {QStringLiteral("repo"), QStringLiteral("project")},
        {QStringLiteral("number"), QStringLiteral("42")}};
    EXPECT_EQ(gh.captures, expected);

    const CommitLinkMatch& lin = links[1];
    EXPECT_EQ(lin.reference, QStringLiteral("ZEP-3407"));
    EXPECT_EQ(lin.ruleName, QStringLiteral("Linear \u2014 acme"));
    EXPECT_EQ(lin.webURL.toString(), QStringLiteral("https://linear.app/acme/issue/ZEP-3407"));
    // Must stop the test when no app URL was built, because the next line dereferences the
    // optional.
    ASSERT_TRUE(lin.appURL.has_value());
    EXPECT_EQ(lin.appURL->toString(), QStringLiteral("linear://linear.app/acme/issue/ZEP-3407"));
}

TEST(CommitLinkEngine, EarlierRuleWinsOverlapsEvenWhenLaterMatchStartsFirst)
{
    // On "ZEP-12 fixes" rule A matches units 4 to 11 and rule B units 0 to 5, so they share the
    // "12". Whichever rule stands first in the list keeps its match and the other's is dropped
    // whole, not shortened.
    const CommitLinkRule a = rule(QStringLiteral("A"), QStringLiteral(R"((?<n>12) fixes)"),
                                  QStringLiteral("https://a.test/${n}"));
    const CommitLinkRule b = rule(QStringLiteral("B"), QStringLiteral(R"((?<k>ZEP-12))"),
                                  QStringLiteral("https://b.test/${k}"));
    // The same two rules run in both orders, so only their place in the list can explain the
    // different results.
    const QString text = QStringLiteral("ZEP-12 fixes");
    EXPECT_EQ(summary(CommitLinkEngine({a, b}, QString()).matches(text)), QStringList{QStringLiteral("12 fixes@4")});
    EXPECT_EQ(summary(CommitLinkEngine({b, a}, QString()).matches(text)), QStringList{QStringLiteral("ZEP-12@0")});

    // Touching ranges do not overlap.
    const CommitLinkRule c = rule(QStringLiteral("C"), QStringLiteral(R"((?<w>fixes))"),
                                  QStringLiteral("https://c.test/${w}"));
    // "ZEP-12" ends before unit 6 and "fixes" begins at 6. An overlap test that counted the end
    // offset as part of the range would lose the second link.
    EXPECT_EQ(summary(CommitLinkEngine({b, c}, QString()).matches(QStringLiteral("ZEP-12fixes"))),
              (QStringList{QStringLiteral("ZEP-12@0"), QStringLiteral("fixes@6")}));
}

TEST(CommitLinkEngine, StopsAtOneHundredLinksAndLaterRulesAddNone)
{
    QStringList refs;
    // Makes ZEP-1 to ZEP-150, fifty more than the limit, so the hundredth link is ZEP-100.
    for (int i = 1; i <= 150; ++i)
        refs << QStringLiteral("ZEP-%1").arg(i);
    // The reference at the end belongs to the second rule. The first rule has already used up the
    // limit, so this one must not be added, nor push out an earlier link.
    const QString text = refs.join(' ') + QStringLiteral(" team/project#1");
    const CommitLinkEngine engine({linearAcme(), CommitLinkRule::github()}, QString());
    const CommitLinkSearch found = engine.search(text);
    // An assertion rather than an expectation, because last() must not be called on an empty list.
    ASSERT_EQ(found.matches.size(), 100);
    EXPECT_EQ(found.matches.last().reference, QStringLiteral("ZEP-100"));
    // Reaching the link limit still counts as a complete search. The flag turns false when a
    // pattern runs out of its budget, as the backtracking test further down shows.
    EXPECT_TRUE(found.complete);
}

TEST(CommitLinkEngine, SearchesOnlyTheFirst16384Characters)
{
    const CommitLinkEngine engine({linearAcme()}, QString());
    // 16,380 spaces and the four characters of "ZEP-" make exactly 16,384, so the first digit is
    // already outside.
    const QString padding(16380, QLatin1Char(' '));
    // "ZEP-12345" straddles the boundary: only "ZEP-" stands inside, which is no link.
    EXPECT_TRUE(engine.matches(padding + QStringLiteral("ZEP-12345")).isEmpty());
    // The part inside may still match on its own: "ZEP-1" then a boundary.
    EXPECT_EQ(summary(engine.matches(QString(16378, QLatin1Char(' ')) + QStringLiteral("ZEP-12345"))),
              QStringList{QStringLiteral("ZEP-12@16378")});
    // Characters are user-perceived: a letter with a combining mark counts once.
    QString marked;
    // Each round adds one perceived character made of two UTF-16 units, 32,760 units in all.
    for (int i = 0; i < 16380; ++i)
        marked += QStringLiteral("e\u0301");
    // left() cuts by units, so the first part holds 8,190 characters, and ZEP-7 lies well inside
    // the limit. Its last two units are at offsets 16,384 and 16,385, so a limit counted in UTF-16
    // units would cut it to "ZEP" and find nothing.
    EXPECT_EQ(summary(engine.matches(marked.left(16380) + QStringLiteral(" ZEP-7 ") + marked)).size(), 1);
}

TEST(CommitLinkEngine, CapturesArePercentEncoded)
{
    // The pattern captures whatever stands between angle brackets, so each row can pass its
    // characters through a real match and into the URL's path.
    const CommitLinkRule r = rule(QStringLiteral("Any"), QStringLiteral(R"(<(?<v>[^>]*)>)"),
                                  QStringLiteral("https://host.test/q/${v}"));
    const CommitLinkEngine engine({r}, QString());
    struct Case {
        QString capture;
        QString encoded;
    };
    // Letters, digits and "-._~" stay as they are, and so does the non-ASCII letter; the emoji
    // becomes its four UTF-8 bytes. A percent sign is escaped too: "%2F" turns into "%252F", so
    // that decoding the URL gives back the captured text and not a slash.
    const Case cases[] = {
        {QStringLiteral("a b/c"), QStringLiteral("a%20b%2Fc")},
        {QStringLiteral("\u00e9"), QStringLiteral("\u00e9")},
        {QStringLiteral("x?y#z&w"), QStringLiteral("x%3Fy%23z%26w")},
        {QStringLiteral("-._~"), QStringLiteral("-._~")},
        {QStringLiteral("\U0001F680"), QStringLiteral("%F0%9F%9A%80")},
        {QStringLiteral("%2F"), QStringLiteral("%252F")},
    };
    for (const Case& c : cases) {
        // Checks the encoder by itself first, so a failure below with none here points to how the
        // URL is put together.
        EXPECT_EQ(CommitLinkEngine::percentEncoded(c.capture), c.encoded) << s(c.capture);
        const QList<CommitLinkMatch> links = engine.matches(QLatin1Char('<') + c.capture + QLatin1Char('>'));
        ASSERT_EQ(links.size(), 1) << s(c.capture);
        EXPECT_EQ(links[0].webURL.path(QUrl::FullyEncoded).mid(3),
                  QString::fromUtf8(QUrl::toPercentEncoding(c.encoded, "%")).replace("%25", "%"))
            << s(c.capture);
        // Characters such as "/", "?" and "#" in a capture must not change how the URL is divided,
        // so the host stays the one in the template.
        EXPECT_EQ(links[0].webURL.host(), QStringLiteral("host.test")) << s(c.capture);
    }
    // Half of a surrogate pair has no UTF-8 form, so there are no bytes to escape and the result
    // is empty.
    EXPECT_EQ(CommitLinkEngine::percentEncoded(QString(QChar(0xD800))), QString());
}

TEST(CommitLinkEngine, OptionalGroupsDecideWhichURLsAreBuilt)
{
    // The group sub is optional and only the app template uses it, so a reference without it loses
    // the app URL but is still a link.
    CommitLinkRule r = rule(QStringLiteral("Opt"), QStringLiteral(R"((?<id>T-\d+)(?:/(?<sub>\d+))?)"),
                            QStringLiteral("https://t.test/${id}"), QStringLiteral("linear://t.test/${sub}"));
    r.preferApp = true;
    // Here the web template needs the optional group. Without a web URL there is no link at all,
    // which is why S-1 is absent from the result while S-2/5 is found.
    CommitLinkRule webNeedsSub = rule(QStringLiteral("Sub"), QStringLiteral(R"((?<id>S-\d+)(?:/(?<sub>\d+))?)"),
                                      QStringLiteral("https://s.test/${id}/${sub}"));
    const CommitLinkEngine engine({r, webNeedsSub}, QString());
    const QList<CommitLinkMatch> links = engine.matches(QStringLiteral("T-1 T-2/9 S-1 S-2/5"));
    ASSERT_EQ(summary(links), (QStringList{QStringLiteral("T-1@0"), QStringLiteral("T-2/9@4"), QStringLiteral("S-2/5@14")}));
    EXPECT_FALSE(links[0].appURL.has_value());
    // A group that took no part in the match has no entry, rather than an entry with an empty
    // string.
    EXPECT_EQ(links[0].captures.count(QStringLiteral("sub")), 0u);
    // The flag is copied from the rule even when no app URL could be built, so code that reads it
    // must also check appURL.
    EXPECT_TRUE(links[0].preferApp);
    EXPECT_EQ(links[1].appURL->toString(), QStringLiteral("linear://t.test/9"));

    // "x*" also matches the empty string, for example before "a". Such matches of length zero are
    // dropped, and the search goes on to the real ones at 3 and 8.
    const CommitLinkEngine empties({rule(QStringLiteral("E"), QStringLiteral("(?<x>x*)"), QStringLiteral("https://e.test/${x}"))},
                                   QString());
    EXPECT_EQ(summary(empties.matches(QStringLiteral("ab xx c x"))), (QStringList{QStringLiteral("xx@3"), QStringLiteral("x@8")}));
}

TEST(CommitLinkEngine, RejectsRulesWithTheirMessages)
{
    const QString webIssue = QStringLiteral("https://host/${issue}");
    // Two named groups, org and issue; most rows pair this pattern with a template that is at
    // fault, so the message can come only from the template.
    const QString pattern = QStringLiteral(R"((?<org>[a-z]+)-(?<issue>\d+))");
    struct Case {
        const char* name;
        CommitLinkRule rule;
        QString error; // empty: accepted
    };
    QString longest(2048, QLatin1Char('a'));
    // 2,046 letters and a rocket of two units make 2,048. With one more letter the pattern is
    // 2,049 units long but only 2,048 code points, so this row fails the limit only if units are
    // counted.
    QString astral = QString(2046, QLatin1Char('a')) + QStringLiteral("\U0001F680");
    // Some rows fix details that are easy to lose. With two unknown captures the last one is
    // named. "(?<x>" inside square brackets is a set of characters, so it defines no group. The
    // web scheme is accepted in upper case. An app template may not be an https address, and when
    // the web template is missing too, the fault in the app template is the one reported.
    const Case cases[] = {
        {"2,048 units pass", rule(QStringLiteral("L"), longest, QStringLiteral("https://h/x")), {}},
        {"2,049 units fail", rule(QStringLiteral("L"), longest + 'a', QStringLiteral("https://h/x")),
         QStringLiteral("L: Pattern exceeds 2,048 characters")},
        {"astral counts two", rule(QStringLiteral("L"), astral + 'a', QStringLiteral("https://h/x")),
         QStringLiteral("L: Pattern exceeds 2,048 characters")},
        {"unbalanced parenthesis", rule(QStringLiteral("P"), QStringLiteral("(abc"), QStringLiteral("https://h/x")),
         QStringLiteral("P: Incorrectly nested parentheses at line 1, character 4")},
        {"unknown capture", rule(QStringLiteral("GitHub"), pattern, QStringLiteral("https://h/${owner}/${issue}")),
         QStringLiteral("GitHub: Unknown capture: owner")},
        {"last unknown named", rule(QStringLiteral("U"), pattern, QStringLiteral("https://h/${a}/${b}")),
         QStringLiteral("U: Unknown capture: b")},
        {"group only inside a class", rule(QStringLiteral("C"), QStringLiteral("[(?<x>]+"), QStringLiteral("https://h/${x}")),
         QStringLiteral("C: Unknown capture: x")},
        {"numbered placeholder", rule(QStringLiteral("N"), pattern, QStringLiteral("https://host/${1}")),
         QStringLiteral("N: ") + CommitLinkEngine::urlMessage},
        {"open placeholder", rule(QStringLiteral("O"), pattern, QStringLiteral("https://host/${issue")),
         QStringLiteral("O: ") + CommitLinkEngine::urlMessage},
        {"ftp", rule(QStringLiteral("F"), pattern, QStringLiteral("ftp://host/${issue}")),
         QStringLiteral("F: ") + CommitLinkEngine::urlMessage},
        {"no host", rule(QStringLiteral("H"), pattern, QStringLiteral("https:///${issue}")),
         QStringLiteral("H: ") + CommitLinkEngine::urlMessage},
        {"user name", rule(QStringLiteral("U"), pattern, QStringLiteral("https://me@host/${issue}")),
         QStringLiteral("U: ") + CommitLinkEngine::urlMessage},
        {"password", rule(QStringLiteral("W"), pattern, QStringLiteral("https://me:pw@host/${issue}")),
         QStringLiteral("W: ") + CommitLinkEngine::urlMessage},
        {"upper-case scheme", rule(QStringLiteral("S"), pattern, QStringLiteral("HTTPS://host/${issue}")), {}},
        {"capture as host", rule(QStringLiteral("X"), pattern, QStringLiteral("https://${org}/x")),
         QStringLiteral("X: ") + CommitLinkEngine::captureInHostMessage},
        {"capture in host", rule(QStringLiteral("Y"), pattern, QStringLiteral("https://a${org}.test/x")),
         QStringLiteral("Y: ") + CommitLinkEngine::captureInHostMessage},
        {"capture in app host", rule(QStringLiteral("Z"), pattern, webIssue, QStringLiteral("linear://${org}/x")),
         QStringLiteral("Z: ") + CommitLinkEngine::captureInHostMessage},
        {"web template as app", rule(QStringLiteral("A"), pattern, webIssue, webIssue),
         QStringLiteral("A: ") + CommitLinkEngine::urlMessage},
        {"linear app", rule(QStringLiteral("B"), pattern, webIssue, QStringLiteral("linear://host/${issue}")), {}},
        {"no web template", rule(QStringLiteral("M"), pattern, {}, QStringLiteral("linear://host/${issue}")),
         QStringLiteral("M: ") + CommitLinkEngine::missingWebMessage},
        {"no web, bad app", rule(QStringLiteral("M"), pattern, {}, QStringLiteral("https://host/${issue}")),
         QStringLiteral("M: ") + CommitLinkEngine::urlMessage},
    };
    for (const Case& c : cases) {
        // A new engine for each row, so that the error list can hold nothing from another rule.
        const CommitLinkEngine engine({c.rule}, QString());
        // Compares the complete list: a rejected rule gives exactly one message, starting with its
        // name, even where two things are wrong.
        EXPECT_EQ(engine.errors(), c.error.isEmpty() ? QStringList() : QStringList{c.error}) << c.name;
        // There is one entry for each accepted rule, also when its pattern has no groups, as in
        // the row of 2,048 letters. A rejected rule leaves no entry.
        EXPECT_EQ(engine.captureNames().size(), c.error.isEmpty() ? 1 : 0) << c.name;
    }
}

TEST(CommitLinkEngine, RejectedRuleLeavesTheOthersAndSkippedRulesSayNothing)
{
    CommitLinkRule broken = rule(QStringLiteral("Broken"), QStringLiteral("(abc"), QStringLiteral("https://h/x"));
    // Copied before being switched off, so it has the same bad pattern as the enabled rule. If
    // disabled rules were compiled as well, there would be two errors instead of one.
    CommitLinkRule disabledBroken = broken;
    disabledBroken.enabled = false;
    CommitLinkRule elsewhere = linearAcme();
    elsewhere.repositoryPath = QStringLiteral("/repos/other");

    // The engine belongs to /repos/mine. The GitHub rule names no repository and applies there,
    // while the Linear rule is bound to another path and is left out without a message.
    const CommitLinkEngine engine({disabledBroken, broken, elsewhere, CommitLinkRule::github()},
                                  QStringLiteral("/repos/mine"));
    ASSERT_EQ(engine.errors().size(), 1);
    EXPECT_TRUE(engine.errors()[0].startsWith(QStringLiteral("Broken: ")));
    // Names come in the order of the groups in the pattern, not sorted, and neither the rejected
    // rule nor the two skipped ones add a list.
    EXPECT_EQ(engine.captureNames(),
              (QList<QStringList>{{QStringLiteral("org"), QStringLiteral("repo"), QStringLiteral("number")}}));
    EXPECT_EQ(summary(engine.matches(QStringLiteral("ZEP-1 a/b#2"))), QStringList{QStringLiteral("a/b#2@6")});

    // The rule itself is unchanged except for its path, which now equals the engine's, so the same
    // reference is linked.
    elsewhere.repositoryPath = QStringLiteral("/repos/mine");
    EXPECT_EQ(summary(CommitLinkEngine({elsewhere}, QStringLiteral("/repos/mine")).matches(QStringLiteral("ZEP-1"))),
              QStringList{QStringLiteral("ZEP-1@0")});
    // An engine without a repository path does not use a rule that is bound to one.
    EXPECT_TRUE(CommitLinkEngine({elsewhere}, QString()).matches(QStringLiteral("ZEP-1")).isEmpty());
}

TEST(CommitLinkEngine, BacktrackingPatternStopsAtTheBudgetAndKeepsEarlierLinks)
{
    // The nested repeats can split 60 letters in about 2^59 ways, and with no "b" in the text each
    // would have to be tried before the match fails.
    const CommitLinkRule slow = rule(QStringLiteral("Slow"), QStringLiteral(R"((?<x>(a+)+)b)"),
                                     QStringLiteral("https://s.test/${x}"));
    const CommitLinkEngine engine({CommitLinkRule::github(), slow}, QString());
    // The pattern is valid, so building the engine reports nothing; its cost shows only during a
    // search.
    ASSERT_TRUE(engine.errors().isEmpty());
    const CommitLinkSearch found = engine.search(QStringLiteral("a/b#1 ") + QString(60, QLatin1Char('a')));
    EXPECT_FALSE(found.complete);
    // The GitHub rule comes first and its link was found before the slow rule ran. Giving up on
    // one rule must not throw away what others found.
    EXPECT_EQ(summary(found.matches), QStringList{QStringLiteral("a/b#1@0")});
}

TEST(CommitLinkEngine, OneEngineSearchesOnSeveralThreadsAtOnce)
{
    // One const engine is shared by all the calls; the lambda below holds it by reference, which
    // is sound because blockingMapped returns only after the last call has finished.
    const CommitLinkEngine engine({CommitLinkRule::github(), linearAcme()}, QString());
    QStringList texts;
    for (int i = 1; i <= 64; ++i)
        texts << QStringLiteral("ZEP-%1 then org%1/repo#%1 and ABC-%1").arg(i);
    // Filled on this thread alone before the parallel run, so it is the result to compare with.
    QList<QList<CommitLinkMatch>> expected;
    for (const QString& text : texts)
        expected << engine.matches(text);
    // The results keep the order of the input whichever thread finishes first, so the two lists
    // can be compared as they are.
    const QList<QList<CommitLinkMatch>> parallel = QtConcurrent::blockingMapped(
        texts, [&engine](const QString& text) { return engine.matches(text); });
    EXPECT_EQ(parallel, expected);
    // Guards against both runs being equal because both are empty: index 5 holds "ZEP-6 then
    // org6/repo#6 and ABC-6", which has three links.
    EXPECT_EQ(expected[5].size(), 3);
}

TEST(CommitLinkEngine, AddressesAndMarkdownLinksAreFoundAsTheirPatternFindsThem)
{
    // The scan must agree with the plain pattern it replaced on every text; random texts over the
    // characters that matter show it, with a fixed seed so that a failure repeats.
    const QRegularExpression pattern(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s<>]+|\[[^\]\n]*\]\([^\)\n]*\))"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    // Holds the characters that start, continue or end an address or a Markdown link. The no-break
    // space and the line separator are there because \s matches them under the Unicode option, so
    // they end an address; the combining mark does not.
    const QString alphabet = QStringLiteral("ab1+.-:/ <>[]()\n\t\u00A0\u2028\u0301x");
    // The C++ standard fixes the numbers mt19937 gives for a seed. Taking remainders below,
    // instead of using a library distribution, keeps the texts the same with every standard
    // library.
    std::mt19937 random(20261212);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // Lengths run from 0 to 23, so the empty text is among them.
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i)
            text += alphabet[qsizetype(random() % alphabet.size())];
        // globalMatch goes from left to right without overlaps, which is also the order and form
        // protectedRanges must return, with offsets in UTF-16 units.
        QList<CommitLinkMatch::Range> expected;
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            expected << CommitLinkMatch::Range{m.capturedStart(), m.capturedLength()};
        }
        // Stops at the first difference and prints its text, instead of reporting perhaps
        // thousands of rounds.
        ASSERT_EQ(CommitLinkEngine::protectedRanges(text), expected) << s(text);
    }
}

TEST(CommitLinkEngine, HostileDescriptionsAreScannedInOnePass)
{
    // Texts that made the address and Markdown search backtrack from every start: seconds for a
    // long run of letters or brackets, more than a minute with combining marks between them.
    const CommitLinkEngine engine({linearAcme()}, QString());
    // Seven marks on one base letter are still one perceived character, so these texts grow to
    // eight units for each character without reaching the search limit sooner.
    const QString accents = QString(7, QChar(0x0301));
    struct Case {
        const char* name;
        QString hostile;
    };
    // Each text has at most 16,000 perceived characters. With "ZEP-1 " in front and the address
    // behind, that is 16,027, under the limit of 16,384, so the engine really has to scan to the
    // end.
    const Case cases[] = {
        {"letters", QString(16000, QLatin1Char('a'))},
        {"letters and colons", QStringLiteral("a:").repeated(8000)},
        {"open brackets", QString(16000, QLatin1Char('['))},
        {"labels without targets", QStringLiteral("[](").repeated(5333)},
        {"brackets with combining marks", (QStringLiteral("[") + accents).repeated(16000)},
        {"letters with combining marks", (QStringLiteral("a") + accents).repeated(16000)},
    };
    // The thread's own processor time, not the clock's: other work on a loaded machine does not
    // count, only what the matching itself spends.
    const auto cpuNow = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        // Milliseconds, with the remainder dropped. The clock covers the calling thread only, so
        // matching moved to other threads would not be measured.
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    // Read once before the loop, so the bound of 20,000 ms applies to all six texts together.
    const qint64 cpuBefore = cpuNow();
    for (const Case& c : cases) {
        const QString address = QStringLiteral("https://x.test/ZEP-2");
        const QString text = QStringLiteral("ZEP-1 ") + c.hostile + QLatin1Char(' ') + address;
        // The address at the end must be the only protected range. This shows that the scan got
        // through the hostile part without taking any of it for an address or a link, and that
        // ZEP-2 is not linked.
        const QList<CommitLinkMatch::Range> expected{{text.size() - address.size(), address.size()}};
        EXPECT_EQ(CommitLinkEngine::protectedRanges(text), expected) << c.name;
        EXPECT_EQ(summary(engine.matches(text)), QStringList{QStringLiteral("ZEP-1@0")}) << c.name;
    }
    // Not a speed measure: a bound far above what one pass takes, far below what backtracking took.
    EXPECT_LT(cpuNow() - cpuBefore, 20000);
}
