/*
 * Converts pull requests between JSON and GitHubPR. The rawValue overloads hold the text for each
 * enumerator, and the two FromRawValue functions search those same texts, so both directions
 * agree. Decoding reads the fields first, turns a reader's failure into GitHubPRDecodingError, and
 * checks the address last. Encoding writes the same keys, so its result can be decoded again, with
 * the comment count back at 0.
 */
#include "ZUVer/github/GitHubPR.h"

#include "ZUVer/base/JsonDecoding.h"

#include <QJsonArray>

namespace kelvo {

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
    // A new State must be added to this list by hand: if left out, its text gives nothing here and
    // fromJson turns it into unknown.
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
    // A throw below discards this partly filled value, so callers get a complete pull request or
    // none.
    GitHubPR pr;
    QString urlText;
    try {
        const JsonObjectReader reader(value);
        pr.number = reader.integer(QStringLiteral("number"));
        urlText = reader.string(QStringLiteral("url"));
        pr.state = stateFromRawValue(reader.string(QStringLiteral("state"))).value_or(State::unknown);
        pr.isDraft = reader.boolean(QStringLiteral("isDraft"));
        pr.title = reader.string(QStringLiteral("title"));
        // An absent decision and a text matching none of the three, such as "COMMENTED", both
        // leave the field unset without failing the decode.
        if (const std::optional<QString> decision = reader.optionalString(QStringLiteral("reviewDecision")))
            pr.reviewDecision = reviewDecisionFromRawValue(*decision);
        // gh lists the comments themselves; only their number is kept, whatever their shape.
        if (const std::optional<QJsonArray> comments = reader.optionalArray(QStringLiteral("comments")))
            pr.reviewCommentCount = static_cast<int>(comments->size());
    } catch (const DecodingError& error) {
        // Only a value that is no object at all has no field to name.
        const bool whole = error.codingPath.isEmpty() && error.kind != DecodingError::Kind::keyNotFound;
        throw GitHubPRDecodingError(whole
                                        ? QStringLiteral("a pull request: ") + error.plainDescription()
                                        : QStringLiteral("pull request ") + error.plainDescription(QStringLiteral("field")));
    }
    // Strict mode makes malformed text invalid, where QUrl's default mode would try to repair it:
    // an address with a raw space is refused, not stored as "%20".
    pr.url = QUrl(urlText, QUrl::StrictMode);
    if (urlText.isEmpty() || !pr.url.isValid())
        throw GitHubPRDecodingError(QStringLiteral("pull request field \"url\" is not a URL: \"%1\"").arg(urlText));
    return pr;
}

QJsonObject GitHubPR::toJson() const
{
    // The address is written fully percent-encoded so that the strict parse in fromJson accepts it
    // again.
    QJsonObject object{
        {QStringLiteral("number"), number},
        {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("state"), rawValue(state)},
        {QStringLiteral("isDraft"), isDraft},
        {QStringLiteral("title"), title},
    };
    // Leaving the key out reads back as no decision, since fromJson treats it as optional.
    if (reviewDecision)
        object.insert(QStringLiteral("reviewDecision"), rawValue(*reviewDecision));
    return object;
}

} // namespace kelvo
