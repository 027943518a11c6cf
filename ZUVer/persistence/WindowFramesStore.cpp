#include "ZUVer/persistence/WindowFramesStore.h"

#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/Preferences.h"

#include <QJsonArray>

namespace kelvo {

QJsonObject RepoWindowID::toJson() const
{
    return {{QStringLiteral("path"), path}};
}

RepoWindowID RepoWindowID::fromJson(const QJsonObject& object)
{
    return {json::requiredString(object, QStringLiteral("path"))};
}

std::optional<QRectF> WindowFramesStore::frame(const QString& path, Preferences& preferences, const QString& key)
{
    const QJsonValue stored = preferences.value(key);
    if (!stored.isObject())
        return std::nullopt;
    const QJsonValue entry = stored.toObject().value(path);
    if (!entry.isArray())
        return std::nullopt;
    const QJsonArray numbers = entry.toArray();
    if (numbers.size() != 4)
        return std::nullopt;
    for (const QJsonValue& number : numbers)
        if (!number.isDouble())
            return std::nullopt;
    // Not validated further: the window code decides what to do with an empty or off-screen frame.
    return QRectF(numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(), numbers[3].toDouble());
}

void WindowFramesStore::save(const QRectF& frame, const QString& path, Preferences& preferences, const QString& key)
{
    // One update under the file's lock: windows closing at once, in one Kelvo or several, each keep
    // their frame.
    QString asideKey;
    const bool written = preferences.update([&](QJsonObject& document) {
        const QJsonValue stored = document.value(key);
        if (!stored.isUndefined() && !stored.isObject())
            asideKey = Preferences::keepAside(document, key);
        QJsonObject frames = document.value(key).toObject();
        frames.insert(path, QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()});
        document.insert(key, frames);
        return true;
    });
    if (written && !asideKey.isEmpty())
        Preferences::reportKeptAside(key, QStringLiteral("not an object of window frames"), asideKey);
}

} // namespace kelvo
