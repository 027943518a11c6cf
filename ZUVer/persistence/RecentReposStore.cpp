#include "ZUVer/persistence/RecentReposStore.h"

#include "ZUVer/persistence/Preferences.h"

#include <QJsonArray>
#include <QMutexLocker>

#include <algorithm>

namespace kelvo {

QString RecentRepo::displayName() const
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QJsonObject RecentRepo::toJson() const
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("lastOpenedAt"), lastOpenedAt.secondsSince2001}};
}

RecentRepo RecentRepo::fromJson(const QJsonObject& object)
{
    return {json::requiredString(object, QStringLiteral("path")), json::requiredDate(object, QStringLiteral("lastOpenedAt"))};
}

RecentReposStore::RecentReposStore(Preferences& preferences, QString key, int maxEntries, Clock clock)
    : preferences_(preferences)
    , key_(std::move(key))
    , maxEntries_(std::max(0, maxEntries))
    , clock_(std::move(clock))
{
}

RecentReposStore& RecentReposStore::shared()
{
    static RecentReposStore store(Preferences::shared(), defaultKey(), defaultMaxEntries);
    return store;
}

std::optional<QList<RecentRepo>> RecentReposStore::readLocked(QString* reason) const
{
    const QJsonValue value = preferences_.value(key_);
    if (value.isUndefined())
        return QList<RecentRepo>();
    try {
        if (!value.isArray())
            throw JsonDecodeFailure(QStringLiteral("expected an array"));
        QList<RecentRepo> repos;
        for (const QJsonValue& element : value.toArray())
            repos.append(RecentRepo::fromJson(json::asObject(element, QStringLiteral("entry"))));
        return repos;
    } catch (const JsonDecodeFailure& failure) {
        if (reason)
            *reason = failure.message();
        return std::nullopt;
    }
}

void RecentReposStore::writeLocked(const QList<RecentRepo>& repos)
{
    QJsonArray array;
    for (const RecentRepo& repo : repos)
        array.append(repo.toJson());
    preferences_.setValue(key_, array);
}

QList<RecentRepo> RecentReposStore::all() const
{
    QMutexLocker lock(&mutex_);
    return readLocked(nullptr).value_or(QList<RecentRepo>());
}

void RecentReposStore::record(const QString& path)
{
    QMutexLocker lock(&mutex_);
    QString reason;
    std::optional<QList<RecentRepo>> stored = readLocked(&reason);
    if (!stored) {
        // The list would be rebuilt from nothing; keep what the user had where it can be found.
        if (preferences_.moveAside(key_, reason).isEmpty())
            return;
        stored = QList<RecentRepo>();
    }
    QList<RecentRepo> list = *stored;
    list.removeIf([&path](const RecentRepo& repo) { return repo.path == path; });
    list.prepend({path, clock_()});
    if (list.size() > maxEntries_)
        list.resize(maxEntries_);
    writeLocked(list);
}

void RecentReposStore::remove(const QString& path)
{
    QMutexLocker lock(&mutex_);
    std::optional<QList<RecentRepo>> stored = readLocked(nullptr);
    if (!stored)
        return; // nothing readable to remove from; the stored value stays as it is
    if (stored->removeIf([&path](const RecentRepo& repo) { return repo.path == path; }) > 0)
        writeLocked(*stored);
}

void RecentReposStore::removeAll()
{
    QMutexLocker lock(&mutex_);
    preferences_.remove(key_);
}

} // namespace kelvo
