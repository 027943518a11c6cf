#include "ZUVer/github/GitHubPR.h"

#include <QJsonArray>

#include <cmath>

namespace kelvo {

namespace {

QString jsonTypeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a text");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: return QStringLiteral("nothing");
    }
    return QStringLiteral("nothing");
}

[[noreturn]] void fail(const QString& key, const QString& problem)
{
    throw GitHubPRDecodingError(QStringLiteral("pull request field \"%1\" %2").arg(key, problem));
}

QJsonValue required(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        fail(key, QStringLiteral("is missing"));
    if (value.isNull())
        fail(key, QStringLiteral("is null"));
    return value;
}

[[noreturn]] void wrongType(const QString& key, const QJsonValue& value, const char* expected)
{
    fail(key, QStringLiteral("is %1, expected %2").arg(jsonTypeName(value), QString::fromLatin1(expected)));
}

QString requiredText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        wrongType(key, value, "a text");
    return value.toString();
}

} // namespace

QString GitHubPR::rawValue(State state)
{
    switch (state) {
    case State::open: return QStringLiteral("OPEN");
    case State::closed: return QStringLiteral("CLOSED");
    case State::merged: return QStringLiteral("MERGED");
    case State::unknown: return QStringLiteral("UNKNOWN");
    }
    return QStringLiteral("UNKNOWN");
}

QString GitHubPR::rawValue(ReviewDecision decision)
{
    switch (decision) {
    case ReviewDecision::approved: return QStringLiteral("APPROVED");
    case ReviewDecision::changesRequested: return QStringLiteral("CHANGES_REQUESTED");
    case ReviewDecision::reviewRequired: return QStringLiteral("REVIEW_REQUIRED");
    }
    return {};
}

std::optional<GitHubPR::State> GitHubPR::stateFromRawValue(const QString& raw)
{
    for (const State state : {State::open, State::closed, State::merged, State::unknown}) {
        if (raw == rawValue(state))
            return state;
    }
    return std::nullopt;
}

std::optional<GitHubPR::ReviewDecision> GitHubPR::reviewDecisionFromRawValue(const QString& raw)
{
    for (const ReviewDecision decision :
         {ReviewDecision::approved, ReviewDecision::changesRequested, ReviewDecision::reviewRequired}) {
        if (raw == rawValue(decision))
            return decision;
    }
    return std::nullopt;
}

GitHubPR GitHubPR::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw GitHubPRDecodingError(QStringLiteral("a pull request is %1, expected an object").arg(jsonTypeName(value)));
    const QJsonObject object = value.toObject();
    GitHubPR pr;

    const QString numberKey = QStringLiteral("number");
    const QJsonValue number = required(object, numberKey);
    const double numeric = number.toDouble();
    // JSON has one number type; a pull request number must be a whole number that fits.
    if (!number.isDouble() || std::trunc(numeric) != numeric || std::abs(numeric) > 9.0e15)
        wrongType(numberKey, number, "a whole number");
    pr.number = static_cast<qint64>(numeric);

    const QString urlText = requiredText(object, QStringLiteral("url"));
    pr.url = QUrl(urlText, QUrl::StrictMode);
    if (urlText.isEmpty() || !pr.url.isValid())
        fail(QStringLiteral("url"), QStringLiteral("is not a URL: \"%1\"").arg(urlText));

    pr.state = stateFromRawValue(requiredText(object, QStringLiteral("state"))).value_or(State::unknown);

    const QJsonValue draft = required(object, QStringLiteral("isDraft"));
    if (!draft.isBool())
        wrongType(QStringLiteral("isDraft"), draft, "a Boolean");
    pr.isDraft = draft.toBool();

    pr.title = requiredText(object, QStringLiteral("title"));

    const QJsonValue decision = object.value(QStringLiteral("reviewDecision"));
    if (decision.isString())
        pr.reviewDecision = reviewDecisionFromRawValue(decision.toString());
    else if (!decision.isUndefined() && !decision.isNull())
        wrongType(QStringLiteral("reviewDecision"), decision, "a text");

    const QJsonValue comments = object.value(QStringLiteral("comments"));
    if (comments.isArray())
        pr.reviewCommentCount = static_cast<int>(comments.toArray().size());
    else if (!comments.isUndefined() && !comments.isNull())
        wrongType(QStringLiteral("comments"), comments, "an array");

    return pr;
}

QJsonObject GitHubPR::toJson() const
{
    QJsonObject object{
        {QStringLiteral("number"), number},
        {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("state"), rawValue(state)},
        {QStringLiteral("isDraft"), isDraft},
        {QStringLiteral("title"), title},
    };
    if (reviewDecision)
        object.insert(QStringLiteral("reviewDecision"), rawValue(*reviewDecision));
    return object;
}

} // namespace kelvo
