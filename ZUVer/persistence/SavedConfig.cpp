/*
 * Turns a saved board setup into JSON and back. The optional base strategy goes through its own
 * pair of functions, which store the variant as an object whose key names the alternative. Reading
 * is strict: a malformed member throws JsonDecodeFailure, so no half-filled setup is returned.
 */
#include "ZUVer/persistence/SavedConfig.h"

#include "ZUVer/persistence/JsonFile.h"

#include <QJsonArray>

namespace kelvo {

QJsonObject SavedConfig::baseStrategyToJson(const BaseStrategy& strategy)
{
    if (std::holds_alternative<TrunkTip>(strategy))
        return {{QStringLiteral("trunkTip"), QJsonObject()}};
    if (std::holds_alternative<WorkingCopy>(strategy))
        return {{QStringLiteral("workingCopy"), QJsonObject()}};
    // Only SpecificCommit is left here; an alternative added to the variant needs its own branch
    // above, or std::get throws.
    return {{QStringLiteral("specificCommit"),
             QJsonObject{{QStringLiteral("_0"), std::get<SpecificCommit>(strategy).commit}}}};
}

SavedConfig::BaseStrategy SavedConfig::baseStrategyFromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value, QStringLiteral("baseStrategy"));
    const QStringList caseKeys{QStringLiteral("trunkTip"), QStringLiteral("workingCopy"), QStringLiteral("specificCommit")};
    QString found;
    int count = 0;
    for (const QString& key : caseKeys) {
        if (object.contains(key)) {
            found = key;
            ++count;
        }
    }
    // The last match wins in found, so it is meaningful only when count is 1: {} gives 0 and two
    // case keys give 2, both rejected.
    if (count != 1)
        throw JsonDecodeFailure(QStringLiteral("Invalid number of keys found, expected one."));
    // Fetched for every case, so trunkTip and workingCopy need an object value too, though its
    // contents are ignored.
    const QJsonObject payload = json::requiredObject(object, found);
    if (found == QLatin1String("trunkTip"))
        return TrunkTip{};
    if (found == QLatin1String("workingCopy"))
        return WorkingCopy{};
    return SpecificCommit{json::requiredString(payload, QStringLiteral("_0"))};
}

QJsonObject SavedConfig::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("enabledBookmarks"), json::toArray(enabledBookmarks));
    if (baseStrategy)
        object.insert(QStringLiteral("baseStrategy"), baseStrategyToJson(*baseStrategy));
    return object;
}

SavedConfig SavedConfig::fromJson(const QJsonObject& object)
{
    SavedConfig config;
    config.name = json::requiredString(object, QStringLiteral("name"));
    config.enabledBookmarks = json::stringArray(json::requiredValue(object, QStringLiteral("enabledBookmarks")),
                                                QStringLiteral("enabledBookmarks"));
    // Absent and null both mean no strategy; toJson() then omits the key.
    const QJsonValue base = object.value(QStringLiteral("baseStrategy"));
    if (!base.isUndefined() && !base.isNull())
        config.baseStrategy = baseStrategyFromJson(base);
    return config;
}

} // namespace kelvo
