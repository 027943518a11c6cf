#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kelvo {

// A named board setup of one repository; the name is its identity.
struct SavedConfig {
    struct TrunkTip {
        bool operator==(const TrunkTip&) const = default;
    };
    struct WorkingCopy {
        bool operator==(const WorkingCopy&) const = default;
    };
    struct SpecificCommit {
        QString commit;
        bool operator==(const SpecificCommit&) const = default;
    };
    using BaseStrategy = std::variant<TrunkTip, WorkingCopy, SpecificCommit>;

    QString name;
    QStringList enabledBookmarks;
    std::optional<BaseStrategy> baseStrategy;

    const QString& id() const { return name; }
    bool operator==(const SavedConfig&) const = default;

    QJsonObject toJson() const;
    // Strict: throws JsonDecodeFailure.
    static SavedConfig fromJson(const QJsonObject& object);

    // A base strategy is an object with exactly one member naming its case:
    // {"trunkTip": {}}, {"workingCopy": {}}, {"specificCommit": {"_0": s}}.
    static QJsonObject baseStrategyToJson(const BaseStrategy& strategy);
    static BaseStrategy baseStrategyFromJson(const QJsonValue& value);
};

} // namespace kelvo
