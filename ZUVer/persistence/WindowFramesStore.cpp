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

namespace {

// The entry of `path` in the stored frames, or none when it has none. Throws JsonDecodeFailure for a
// stored value that is not an object of frames, or an entry that is not four numbers.
std::optional<QRectF> storedFrame(const QJsonValue& stored, const QString& path)
{
    return json::strictly([&]() -> std::optional<QRectF> {
        const JsonObjectReader frames(stored);
        if (!frames.object().contains(path))
            return std::nullopt;
        const QJsonArray numbers = frames.array(path);
        if (numbers.size() != 4)
            throw JsonDecodeFailure(QStringLiteral("key \"%1\": expected 4 numbers (x, y, width, height), found %2")
                                        .arg(path)
                                        .arg(numbers.size()));
        double values[4];
        for (qsizetype i = 0; i < 4; ++i)
            values[i] = JsonObjectReader::number(numbers.at(i), frames.pathTo(path) << JsonObjectReader::indexKey(i));
        // Not validated further: the window code decides what to do with an empty or off-screen frame.
        return QRectF(values[0], values[1], values[2], values[3]);
    });
}

} // namespace

std::optional<QRectF> WindowFramesStore::frame(const QString& path, Preferences& preferences, const QString& key,
                                               QString* problem)
{
    const QJsonValue stored = preferences.value(key);
    if (stored.isUndefined())
        return std::nullopt;
    try {
        return storedFrame(stored, path);
    } catch (const JsonDecodeFailure& failure) {
        if (problem)
            *problem = QStringLiteral("the stored frame of \"%1\" under \"%2\" could not be read (%3)")
                           .arg(path, key, failure.message());
        return std::nullopt;
    }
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

bool WindowFramesStore::isMaximized(const QString& path, Preferences& preferences)
{
    return preferences.value(maximizedKey()).toObject().value(path).toBool(false);
}

void WindowFramesStore::saveMaximized(bool maximized, const QString& path, Preferences& preferences)
{
    preferences.update([&](QJsonObject& document) {
        // Only maximized windows have an entry; anything unreadable there counts as none.
        QJsonObject maximizedPaths = document.value(maximizedKey()).toObject();
        if (maximizedPaths.value(path).toBool(false) == maximized && (maximized || !maximizedPaths.contains(path)))
            return false;
        if (maximized)
            maximizedPaths.insert(path, true);
        else
            maximizedPaths.remove(path);
        document.insert(maximizedKey(), maximizedPaths);
        return true;
    });
}

} // namespace kelvo
