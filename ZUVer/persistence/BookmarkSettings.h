#pragma once

#include "ZUVer/model/Bookmark.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// How a bookmark follows trunk.
enum class UpdateStrategy {
    rebase,  // the bookmark's stack is rebased onto trunk
    mergeIn, // trunk is merged into the bookmark
};

namespace UpdateStrategies {
// In declaration order.
const QList<UpdateStrategy>& allCases();
// The stored text: "rebase", "mergeIn".
QString rawValue(UpdateStrategy strategy);
// Exactly the two stored texts, case-sensitive; anything else gives none.
std::optional<UpdateStrategy> fromRawValue(const QString& raw);
// What the user sees: "Rebase", "Merge trunk in". Never parsed.
QString displayName(UpdateStrategy strategy);
} // namespace UpdateStrategies

// What Kelvo remembers about one bookmark beyond what jj knows.
struct BookmarkSettings {
    UpdateStrategy updateStrategy = UpdateStrategy::rebase;
    std::optional<QString> lastPushedCommitID;
    std::optional<qint64> cachedPRNumber;
    QStringList tags;
    bool pinned = false;
    bool columnVisible = false;

    bool operator==(const BookmarkSettings&) const = default;

    // The settings of a bookmark without stored ones: a bookmark that also exists on a remote takes
    // trunk in by merging, a local one is rebased.
    static BookmarkSettings defaultFor(const BookmarkOrigin& origin);

    QJsonObject toJson() const;
    // Strict: throws JsonDecodeFailure for a missing or unknown strategy or a value of the wrong type.
    static BookmarkSettings fromJson(const QJsonObject& object);
};

} // namespace kelvo
