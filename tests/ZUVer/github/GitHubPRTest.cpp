/*
 * Checks the translation between gh's JSON and GitHubPR in both directions, without running gh.
 * Most tests start from one valid object, openPR, change a single field with withField and decode
 * the result, so a difference can only come from that field. Unknown texts for state and review
 * decision are accepted, while a wrong JSON type or a missing required field raises
 * GitHubPRDecodingError with a message that names the field. Encoding leaves the comment count
 * out, so it does not survive a round trip.
 */
#include "ZUVer/github/GitHubPR.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Text that does not parse yields an empty object and no error, so a typing mistake in a test's
// JSON shows up as a missing field.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// An undefined value removes the key, while a null value stays in the object as null; the tests
// need both, as "missing" and "null" are different inputs. The base is taken by value, so the
// caller's object is unchanged.
QJsonObject withField(QJsonObject base, const char* key, const QJsonValue& value)
{
    if (value.isUndefined())
        base.remove(QString::fromLatin1(key));
    else
        base.insert(QString::fromLatin1(key), value);
    return base;
}

// The comments array mixes an object, a number and null and still counts as 3, because its entries
// are not looked at. headRefName is a key the decoder does not know and has to ignore.
const char* const openPR = R"({"number": 17, "url": "https://github.com/o/r/pull/17", "state": "OPEN",
    "isDraft": false, "title": "Add lanes", "reviewDecision": "APPROVED",
    "comments": [{"body": "a"}, 1, null], "headRefName": "feat/x"})";

} // namespace

TEST(GitHubPR, DecodesEveryFieldOfGhOutput)
{
    const GitHubPR pr = GitHubPR::fromJson(object(openPR));
    EXPECT_EQ(pr.number, 17);
    EXPECT_EQ(pr.id(), 17);
    EXPECT_EQ(pr.url, QUrl(QStringLiteral("https://github.com/o/r/pull/17")));
    EXPECT_EQ(pr.state, GitHubPR::State::open);
    EXPECT_FALSE(pr.isDraft);
    EXPECT_EQ(pr.title, QStringLiteral("Add lanes"));
    EXPECT_EQ(pr.reviewDecision, GitHubPR::ReviewDecision::approved);
    EXPECT_EQ(pr.reviewCommentCount, 3);
}

TEST(GitHubPR, StatesAndReviewDecisionsDecodeLeniently)
{
    struct Case {
        const char* name;
        QJsonValue state;
        GitHubPR::State expected;
    };
    // Matching is exact, including letter case: "open" is as unknown as "DRAFTED". A text that is
    // not recognised gives the unknown state and no error, so one unfamiliar word does not lose
    // the whole pull request.
    const Case states[] = {
        {"open", QStringLiteral("OPEN"), GitHubPR::State::open},
        {"closed", QStringLiteral("CLOSED"), GitHubPR::State::closed},
        {"merged", QStringLiteral("MERGED"), GitHubPR::State::merged},
        {"unknown", QStringLiteral("UNKNOWN"), GitHubPR::State::unknown},
        {"other text", QStringLiteral("DRAFTED"), GitHubPR::State::unknown},
        {"lower case", QStringLiteral("open"), GitHubPR::State::unknown},
    };
    for (const Case& c : states)
        EXPECT_EQ(GitHubPR::fromJson(withField(object(openPR), "state", c.state)).state, c.expected) << c.name;

    struct DecisionCase {
        const char* name;
        QJsonValue decision;
        std::optional<GitHubPR::ReviewDecision> expected;
    };
    // Unlike the state, the review decision has no "unknown" value: an unrecognised or empty text,
    // null and a missing key all decode to no decision.
    const DecisionCase decisions[] = {
        {"approved", QStringLiteral("APPROVED"), GitHubPR::ReviewDecision::approved},
        {"changes", QStringLiteral("CHANGES_REQUESTED"), GitHubPR::ReviewDecision::changesRequested},
        {"required", QStringLiteral("REVIEW_REQUIRED"), GitHubPR::ReviewDecision::reviewRequired},
        {"empty", QStringLiteral(""), std::nullopt},
        {"other", QStringLiteral("DISMISSED"), std::nullopt},
        {"null", QJsonValue(QJsonValue::Null), std::nullopt},
        {"missing", QJsonValue(QJsonValue::Undefined), std::nullopt},
    };
    for (const DecisionCase& c : decisions) {
        EXPECT_EQ(GitHubPR::fromJson(withField(object(openPR), "reviewDecision", c.decision)).reviewDecision, c.expected)
            << c.name;
    }
    // Null and missing comments both count as 0. A value of another type, such as the text "3", is
    // an error, as the next test shows.
    EXPECT_EQ(GitHubPR::fromJson(withField(object(openPR), "comments", QJsonValue::Null)).reviewCommentCount, 0);
    EXPECT_EQ(GitHubPR::fromJson(withField(object(openPR), "comments", QJsonValue::Undefined)).reviewCommentCount, 0);
    // The raw conversion reports an unrecognised text as no value. Falling back to the unknown
    // state happens in fromJson, so direct callers have to handle the empty result themselves.
    EXPECT_EQ(GitHubPR::stateFromRawValue(QStringLiteral("DRAFTED")), std::nullopt);
    EXPECT_EQ(GitHubPR::reviewDecisionFromRawValue(QStringLiteral("")), std::nullopt);
}

TEST(GitHubPR, MissingOrMistypedRequiredFieldsFailWithTheFieldName)
{
    struct Case {
        const char* key;
        QJsonValue value;
    };
    const Case cases[] = {
        {"number", QJsonValue::Undefined},  {"number", QStringLiteral("17")}, {"number", 17.5},
        {"url", QJsonValue::Undefined},     {"url", QStringLiteral("")},      {"url", QStringLiteral("http://a b")},
        {"state", QJsonValue::Null},        {"state", 1},                     {"isDraft", QJsonValue::Undefined},
        {"isDraft", QStringLiteral("no")},  {"title", QJsonValue::Undefined}, {"title", QJsonArray{}},
        {"reviewDecision", 3},              {"comments", QStringLiteral("3")},
    };
    for (const Case& c : cases) {
        const QJsonObject broken = withField(object(openPR), c.key, c.value);
        try {
            GitHubPR::fromJson(broken);
            // Several cases share a key, so the failure prints the whole object to tell them
            // apart.
            ADD_FAILURE() << c.key << " " << QJsonDocument(broken).toJson(QJsonDocument::Compact).toStdString();
        } catch (const GitHubPRDecodingError& error) {
            // Looks for the key in quotes, so the word turning up elsewhere in the message does
            // not satisfy the check.
            EXPECT_TRUE(error.message().contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(c.key))))
                << error.message().toStdString();
        }
    }
    EXPECT_THROW(GitHubPR::fromJson(QJsonValue(QStringLiteral("17"))), GitHubPRDecodingError);
}

TEST(GitHubPR, EncodedFormRoundTripsWithoutTheCommentCount)
{
    const GitHubPR pr = GitHubPR::fromJson(object(openPR));
    const QJsonObject encoded = pr.toJson();
    // The comparison covers the complete object, so an extra key would fail it. Neither comments
    // nor the ignored headRefName may come back.
    EXPECT_EQ(encoded, object(R"({"number": 17, "url": "https://github.com/o/r/pull/17", "state": "OPEN",
        "isDraft": false, "title": "Add lanes", "reviewDecision": "APPROVED"})"));
    GitHubPR expected = pr;
    // The original count is 3, but the encoded form carries none and decodes to 0; without this
    // reset the comparison would fail.
    expected.reviewCommentCount = 0;
    EXPECT_EQ(GitHubPR::fromJson(encoded), expected);

    // Without a decision the key is left out and not written as null. The unknown state is written
    // as "UNKNOWN", which decodes to unknown again, so this value survives the round trip too.
    GitHubPR undecided = expected;
    undecided.reviewDecision = std::nullopt;
    undecided.state = GitHubPR::State::unknown;
    EXPECT_FALSE(undecided.toJson().contains(QStringLiteral("reviewDecision")));
    EXPECT_EQ(undecided.toJson().value(QStringLiteral("state")), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(GitHubPR::fromJson(undecided.toJson()), undecided);
}

TEST(GitHubPR, MalformedInputsSayWhatIsWrongAndWhere)
{
    struct Case {
        const char* name;
        QJsonValue value;
        QString message;
    };
    // Messages about the whole value begin with "a pull request", those about one field with "pull
    // request field" and its name. A wrong type is described by its kind, but a fractional number
    // is shown as 17.5, since "found a number" would not explain why it was refused.
    const Case cases[] = {
        {"not an object", QStringLiteral("17"), "a pull request: expected an object, found a string"},
        {"null", QJsonValue::Null, "a pull request: expected an object, found null"},
        {"no number", withField(object(openPR), "number", QJsonValue::Undefined),
         "pull request field \"number\" is missing"},
        {"number as text", withField(object(openPR), "number", QStringLiteral("17")),
         "pull request field \"number\": expected an integer, found a string"},
        {"fractional number", withField(object(openPR), "number", 17.5),
         "pull request field \"number\": expected an integer, found the number 17.5"},
        {"null draft flag", withField(object(openPR), "isDraft", QJsonValue::Null),
         "pull request field \"isDraft\": expected a boolean, found null"},
        {"comments as object", withField(object(openPR), "comments", QJsonObject{}),
         "pull request field \"comments\": expected an array, found an object"},
        {"empty url", withField(object(openPR), "url", QStringLiteral("")), "pull request field \"url\" is not a URL: \"\""},
    };
    for (const Case& c : cases) {
        try {
            GitHubPR::fromJson(c.value);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const GitHubPRDecodingError& error) {
            // Compared as std::string so that googletest prints both messages readably when they
            // differ.
            EXPECT_EQ(error.message().toStdString(), c.message.toStdString()) << c.name;
        }
    }
}
