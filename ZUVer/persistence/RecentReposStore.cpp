#include "ZUVer/persistence/RecentReposStore.h"

#include "ZUVer/persistence/Preferences.h"
#include "ZUVer/persistence/ReferenceDate.h"
#include "ZUVer/persistence/JsonFile.h"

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

namespace {

// The stored list, or none when a value exists that does not decode.
std::optional<QList<RecentRepo>> decode(const QJsonValue& value, QString* reason)
{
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

QJsonArray encode(const QList<RecentRepo>& repos)
{
    QJsonArray array;
    for (const RecentRepo& repo : repos)
        array.append(repo.toJson());
    return array;
}

} // namespace

QList<RecentRepo> RecentReposStore::all() const
{
    QMutexLocker lock(&mutex_);
    return decode(preferences_.value(key_), nullptr).value_or(QList<RecentRepo>());
}

// Each change is one update of the preferences: the list is read, changed and written back under
// the file's lock, so two windows or two Kelvo instances recording at once both keep their entry.
void RecentReposStore::record(const QString& path)
{
    QMutexLocker lock(&mutex_);
    const ReferenceDate now = clock_();
    QString reason;
    QString asideKey;
    const bool written = preferences_.update([&](QJsonObject& document) {
        std::optional<QList<RecentRepo>> stored = decode(document.value(key_), &reason);
        if (!stored) {
            // The list would be rebuilt from nothing; keep what the user had where it can be found.
            asideKey = Preferences::keepAside(document, key_);
            stored = QList<RecentRepo>();
        }
        QList<RecentRepo> list = *stored;
        list.removeIf([&path](const RecentRepo& repo) { return repo.path == path; });
        list.prepend({path, now});
        if (list.size() > maxEntries_)
            list.resize(maxEntries_);
        document.insert(key_, encode(list));
        return true;
    });
    if (written && !asideKey.isEmpty())
        Preferences::reportKeptAside(key_, reason, asideKey);
}

void RecentReposStore::remove(const QString& path)
{
    QMutexLocker lock(&mutex_);
    preferences_.update([&](QJsonObject& document) {
        std::optional<QList<RecentRepo>> stored = decode(document.value(key_), nullptr);
        // Nothing readable to remove from: the stored value stays as it is.
        if (!stored || stored->removeIf([&path](const RecentRepo& repo) { return repo.path == path; }) == 0)
            return false;
        document.insert(key_, encode(*stored));
        return true;
    });
}

void RecentReposStore::removeAll()
{
    QMutexLocker lock(&mutex_);
    preferences_.remove(key_);
}

} // namespace kelvo
