#pragma once

#include "ZUVer/base/Error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace kelvo {

// gh printed, or the pull-request cache held, something that is not a pull request (or a list of
// them). The text says what was wrong and where, in the system's own words.
class GitHubPRDecodingError : public ErrorOf<GitHubPRDecodingError> {
public:
    explicit GitHubPRDecodingError(QString description) : ErrorOf(std::move(description)) {}
};

// One pull request as gh reports it. Its identity is its number.
struct GitHubPR {
    enum class State { open, closed, merged, unknown };
    enum class ReviewDecision { approved, changesRequested, reviewRequired };

    qint64 number = 0;
    QUrl url;
    State state = State::unknown;
    bool isDraft = false;
    QString title;
    std::optional<ReviewDecision> reviewDecision;
    int reviewCommentCount = 0;

    qint64 id() const { return number; }
    bool operator==(const GitHubPR&) const = default;

    static QString rawValue(State state);
    static QString rawValue(ReviewDecision decision);
    // Exact raw values only; nothing for any other text.
    static std::optional<State> stateFromRawValue(const QString& raw);
    static std::optional<ReviewDecision> reviewDecisionFromRawValue(const QString& raw);

    // Decodes one object of gh's JSON ("number", "url", "state", "isDraft", "title" required;
    // "reviewDecision" and "comments" optional), which is also the encoded form. An unknown state
    // becomes `unknown`, an unknown review decision none. Throws GitHubPRDecodingError.
    static GitHubPR fromJson(const QJsonValue& value);
    // The encoded form: everything but the comment count, the review decision only when present.
    QJsonObject toJson() const;
};

} // namespace kelvo
