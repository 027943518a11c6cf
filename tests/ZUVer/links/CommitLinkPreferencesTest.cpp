// The stored form of the rule list and the built-in rules: exact JSON out, tolerant and
// rule-by-rule reading in.
#include "ZUVer/links/CommitLinkEngine.h"
#include "ZUVer/links/CommitLinkPreferences.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// The same id is written out in sampleJson. The tests replace it there to make variants, so the
// two must be changed together, or replace() would find nothing.
const QString ruleId = QStringLiteral("0F8C2A51-3B7D-4E69-9A10-5C2B7E4D8F31");

// Sets the fields that the constructor leaves at their defaults, so a round trip would show one
// that is not stored. The exception is enabled, which keeps its default of true.
CommitLinkRule sampleRule()
{
    CommitLinkRule r(QStringLiteral("Linear \u2014 acme"), QStringLiteral(R"((?<issue>ZEP-\d+))"),
                     QStringLiteral("https://linear.app/acme/issue/${issue}"));
    r.id = ruleId;
    r.appTemplate = QStringLiteral("linear://linear.app/acme/issue/${issue}");
    r.preferApp = true;
    r.repositoryPath = QStringLiteral("/home/me/src/kelvo");
    return r;
}

// Keys are in alphabetical order with no white space, and the pattern's backslash is doubled as
// JSON requires. The raw strings need the delimiter j because the text itself contains a
// parenthesis followed by a quote, which would end a plain raw string.
const QString sampleJson = QString::fromUtf8(
    R"j([{"appTemplate":"linear://linear.app/acme/issue/${issue}","enabled":true,)j"
    R"j("id":"0F8C2A51-3B7D-4E69-9A10-5C2B7E4D8F31","name":"Linear — acme","pattern":"(?<issue>ZEP-\\d+)",)j"
    R"j("preferApp":true,"repositoryPath":"/home/me/src/kelvo","webTemplate":"https://linear.app/acme/issue/${issue}"}])j");

} // namespace

TEST(CommitLinkPreferences, EncodesCompactSortedJson)
{
    // Compared as text, not as parsed JSON, so a change in key order, spacing or escaping fails
    // here.
    EXPECT_EQ(CommitLinkPreferences::encode({sampleRule()}), sampleJson);
    EXPECT_EQ(CommitLinkPreferences::encode({}), QStringLiteral("[]"));
    EXPECT_EQ(CommitLinkPreferences::decode(sampleJson), QList<CommitLinkRule>{sampleRule()});
}

TEST(CommitLinkPreferences, DecodesStoredTexts)
{
    // Equality includes the id, so this comparison works only because github() returns the same
    // rule, with the same id, on each call.
    const QList<CommitLinkRule> github{CommitLinkRule::github()};
    QString lowerIdSpaced = sampleJson;
    // A comma followed by a quote occurs only between members in this text, so the new line and
    // spaces fall outside the strings and the JSON keeps its meaning.
    lowerIdSpaced.replace(ruleId, ruleId.toLower()).replace(QStringLiteral(",\""), QStringLiteral(",\n  \""));
    QString extraMember = sampleJson;
    extraMember.replace(QStringLiteral("{\"app"), QStringLiteral("{\"comment\":\"mine\",\"app"));

    struct Case {
        const char* name;
        QString stored;
        QList<CommitLinkRule> rules;
        qsizetype unreadable;
    };
    // Nothing stored gives the built-in GitHub rule, but a stored "[]" means that there are no
    // rules and stays empty. Text that cannot be read also falls back to GitHub, and so does an
    // array whose only rule is unreadable; both are counted.
    const Case cases[] = {
        {"nothing stored", QString(), github, 0},
        {"empty array", QStringLiteral("[]"), {}, 0},
        {"not JSON", QStringLiteral("{oops"), github, 1},
        {"an object, not an array", QStringLiteral("{}"), github, 1},
        {"white space and lower-case id", lowerIdSpaced, {sampleRule()}, 0},
        {"extra member ignored", extraMember, {sampleRule()}, 0},
        {"only element unreadable", QStringLiteral(R"([{"name":"x"}])"), github, 1},
    };
    for (const Case& c : cases) {
        const CommitLinkDecoding d = CommitLinkPreferences::decodeDetailed(c.stored);
        EXPECT_EQ(d.rules, c.rules) << c.name;
        EXPECT_EQ(d.unreadable.size(), c.unreadable) << c.name;
    }
    EXPECT_EQ(CommitLinkPreferences::decode({}), CommitLinkPreferences::decode({})) << "same GitHub id in one run";
}

TEST(CommitLinkPreferences, OneBrokenRuleKeepsTheOthersAndItsTextAside)
{
    // Takes off the outer brackets, leaving one rule as a bare object that can be joined with
    // others in a new array.
    const QString good = sampleJson.mid(1, sampleJson.size() - 2);
    struct Case {
        const char* name;
        QString broken;
    };
    QString badId = good;
    badId.replace(ruleId, QStringLiteral("not-a-uuid"));
    QString noPath = good;
    // The comma goes together with the member, so the text is still valid JSON and the missing key
    // is its only fault. It is not filled in with a default.
    noPath.replace(QString::fromUtf8(R"j("repositoryPath":"/home/me/src/kelvo",)j"), QString());
    QString wrongType = good;
    wrongType.replace(QStringLiteral(R"("enabled":true)"), QStringLiteral(R"("enabled":"yes")"));
    const Case cases[] = {{"id not a UUID", badId}, {"member missing", noPath}, {"wrong JSON type", wrongType},
                          {"not an object", QStringLiteral("42")}};
    for (const Case& c : cases) {
        // The broken element comes first, so reading has to go on after a failure to reach the
        // good one.
        const CommitLinkDecoding d =
            CommitLinkPreferences::decodeDetailed(QLatin1Char('[') + c.broken + QLatin1Char(',') + good + QLatin1Char(']'));
        EXPECT_EQ(d.rules, QList<CommitLinkRule>{sampleRule()}) << c.name;
        // The text is kept as it was stored, so a rule that cannot be read is not lost.
        EXPECT_EQ(d.unreadable, QStringList{c.broken}) << c.name;
    }
}

TEST(CommitLinkRules, BuiltInRules)
{
    const CommitLinkRule& gh = CommitLinkRule::github();
    EXPECT_EQ(gh.pattern.size(), 110);
    EXPECT_EQ(gh.webTemplate, QStringLiteral("https://github.com/${org}/${repo}/issues/${number}"));
    // Compares addresses: both calls must return the same object, not two equal ones.
    EXPECT_EQ(&gh, &CommitLinkRule::github());

    // The list is split at commas, trimmed, and cleared of empty parts, so " ZEP , ,ABC," leaves
    // ZEP and ABC.
    const auto linear = CommitLinkRule::linear(QStringLiteral("acme"), QStringLiteral(" ZEP , ,ABC,"));
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear->name, QStringLiteral("Linear \u2014 acme"));
    EXPECT_EQ(linear->pattern, QStringLiteral(R"((?<![\w-])(?<issue>(?:ZEP|ABC)-\d+)(?![\w-]))"));
    EXPECT_EQ(linear->appTemplate, QStringLiteral("linear://linear.app/acme/issue/${issue}"));
    // Each call makes a new id, so two rules for the same workspace remain distinct.
    EXPECT_NE(linear->id, CommitLinkRule::linear(QStringLiteral("acme"), QStringLiteral("ZEP"))->id);

    // Prefixes are plain text, not patterns, so the dot and the plus must be escaped. Unescaped,
    // "A.B" would also link AxB-1, and the count below would be three instead of two.
    const auto dotted = CommitLinkRule::linear(QStringLiteral("acme"), QStringLiteral("A.B,\tC+"));
    ASSERT_TRUE(dotted);
    EXPECT_TRUE(dotted->pattern.contains(QStringLiteral(R"((?:A\.B|C\+))")));
    const CommitLinkEngine engine({*dotted}, QString());
    ASSERT_TRUE(engine.errors().isEmpty());
    EXPECT_EQ(engine.matches(QStringLiteral("AxB-1 A.B-2 C+-3")).size(), 2);

    // No prefix left after cleaning: no rule, rather than one that links every bare "-42".
    EXPECT_FALSE(CommitLinkRule::linear(QStringLiteral("acme"), QStringLiteral(" , \t,")));
    EXPECT_FALSE(CommitLinkRule::linear(QStringLiteral("acme"), QString()));

    // The copy differs from the original in nothing but its id, which is enough to make them
    // unequal.
    CommitLinkRule copy = gh;
    copy.id = CommitLinkRule::newId();
    EXPECT_NE(copy, gh);
}

TEST(CommitLinkPreferences, StoredValueOfAnyTypeBecomesText)
{
    // Already in the compact form, so the row that stores a native array must give back exactly
    // this text.
    const QString array = CommitLinkPreferences::encode({CommitLinkRule::github()});
    struct Case {
        const char* name;
        QJsonValue value;
        QString text;
    };
    // A string is passed on unchanged, without quotes, while other types are written out as JSON.
    // An absent value gives an empty text, which decoding treats as nothing stored.
    const Case cases[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), QString()},
        {"string", QJsonValue(QStringLiteral("[]")), QStringLiteral("[]")},
        {"array stored natively", QJsonDocument::fromJson(array.toUtf8()).array(), array},
        {"number", QJsonValue(42), QStringLiteral("42")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommitLinkPreferences::storedText(c.value), c.text) << c.name;
}

TEST(CommitLinkPreferences, UnreadableRulesSayWhatIsWrong)
{
    const QString good = sampleJson.mid(1, sampleJson.size() - 2);
    QString badId = good;
    badId.replace(ruleId, QStringLiteral("not-a-uuid"));
    QString wrongType = good;
    wrongType.replace(QStringLiteral(R"("enabled":true)"), QStringLiteral(R"("enabled":"yes")"));
    struct Case {
        const char* name;
        QString stored;
        QString problem; // the start of the only problem
    };
    // Rules are counted from one, so 42 after a good rule is rule 2. The object with only a name
    // lacks several keys, yet it gives one problem, which names id. For text that is not JSON the
    // expected start ends at the parenthesis, because the rest describes the parse error.
    const Case cases[] = {
        {"not JSON", QStringLiteral("{oops"), "the stored rules are not JSON ("},
        {"an object", QStringLiteral("{}"), "the stored rules are not a JSON array"},
        {"a number for a rule", "[" + good + ",42]", "rule 2: expected an object, found the number 42"},
        {"member missing", QStringLiteral(R"([{"name":"x"}])"), "rule 1: key \"id\" is missing"},
        {"wrong JSON type", "[" + wrongType + "]", "rule 1: key \"enabled\": expected a boolean, found a string"},
        {"id not a UUID", "[" + badId + "]", "rule 1: key \"id\": \"not-a-uuid\" is not a UUID"},
    };
    for (const Case& c : cases) {
        const CommitLinkDecoding d = CommitLinkPreferences::decodeDetailed(c.stored);
        // Must hold before first() is called below, which needs a list that is not empty.
        ASSERT_EQ(d.problems.size(), 1) << c.name;
        EXPECT_EQ(d.unreadable.size(), 1) << c.name;
        EXPECT_TRUE(d.problems.first().startsWith(c.problem)) << c.name << ": " << d.problems.first().toStdString();
    }
}
