/*
 * Converts one bookmark's settings to and from JSON and supplies defaults for a bookmark that has
 * none stored. The update strategy travels as its raw text: toJson writes it and fromJson resolves
 * it by searching allCases, so a strategy left out of that list could be saved but would fail to
 * load again.
 */
#include "ZUVer/persistence/BookmarkSettings.h"

#include "ZUVer/persistence/JsonFile.h"

#include <QJsonArray>

namespace kelvo {

namespace UpdateStrategies {

const QList<UpdateStrategy>& allCases()
{
    static const QList<UpdateStrategy> cases{UpdateStrategy::rebase, UpdateStrategy::mergeIn};
    return cases;
}

QString rawValue(UpdateStrategy strategy)
{
    switch (strategy) {
    case UpdateStrategy::rebase:
        return QStringLiteral("rebase");
    case UpdateStrategy::mergeIn:
        return QStringLiteral("mergeIn");
    }
    // Reached only by a value outside the enumerators; fromRawValue accepts no empty text, so such
    // a value cannot be read back.
    return {};
}

std::optional<UpdateStrategy> fromRawValue(const QString& raw)
{
    for (UpdateStrategy strategy : allCases())
        if (rawValue(strategy) == raw)
            return strategy;
    return std::nullopt;
}

QString displayName(UpdateStrategy strategy)
{
    switch (strategy) {
    case UpdateStrategy::rebase:
        return QStringLiteral("Rebase");
    case UpdateStrategy::mergeIn:
        return QStringLiteral("Merge trunk in");
    }
    return {};
}

} // namespace UpdateStrategies

BookmarkSettings BookmarkSettings::defaultFor(const BookmarkOrigin& origin)
{
    BookmarkSettings settings;
    // Only the strategy depends on the origin; the other fields keep their member defaults.
    settings.updateStrategy = origin.as<BookmarkOrigin::Upstream>() ? UpdateStrategy::mergeIn : UpdateStrategy::rebase;
    return settings;
}

QJsonObject BookmarkSettings::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("updateStrategy"), UpdateStrategies::rawValue(updateStrategy));
    json::putOptional(object, QStringLiteral("lastPushedCommitID"), lastPushedCommitID);
    // No number leaves the key out altogether, instead of storing a 0 that would read back as a
    // real number.
    if (cachedPRNumber)
        object.insert(QStringLiteral("cachedPRNumber"), *cachedPRNumber);
    object.insert(QStringLiteral("tags"), json::toArray(tags));
    object.insert(QStringLiteral("pinned"), pinned);
    object.insert(QStringLiteral("columnVisible"), columnVisible);
    return object;
}

BookmarkSettings BookmarkSettings::fromJson(const QJsonObject& object)
{
    BookmarkSettings settings;
    const QString raw = json::requiredString(object, QStringLiteral("updateStrategy"));
    const auto strategy = UpdateStrategies::fromRawValue(raw);
    if (!strategy)
        throw JsonDecodeFailure(QStringLiteral("key \"updateStrategy\": unknown strategy \"%1\"").arg(raw));
    settings.updateStrategy = *strategy;
    settings.lastPushedCommitID = json::optionalString(object, QStringLiteral("lastPushedCommitID"));
    settings.cachedPRNumber = json::optionalInteger(object, QStringLiteral("cachedPRNumber"));
    // A missing key and an explicit null both leave the list empty; anything else must pass
    // stringArray.
    const QJsonValue tags = object.value(QStringLiteral("tags"));
    if (!tags.isUndefined() && !tags.isNull())
        settings.tags = json::stringArray(tags, QStringLiteral("tags"));
    // Both flags fall back to false when nothing is stored, so an object holding just the strategy
    // still loads.
    settings.pinned = json::optionalBool(object, QStringLiteral("pinned")).value_or(false);
    settings.columnVisible = json::optionalBool(object, QStringLiteral("columnVisible")).value_or(false);
    return settings;
}

} // namespace kelvo
