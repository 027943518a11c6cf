#pragma once

#include "ZUVer/persistence/ReferenceDate.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>

namespace kelvo {

class Preferences;

// One repository the user opened, for the launcher and the "Open Recent" menu.
struct RecentRepo {
    QString path; // as the caller gave it, not normalised
    ReferenceDate lastOpenedAt;

    const QString& id() const { return path; }
    // The last path component, a trailing slash ignored: "/home/a/src/app/" shows as "app".
    QString displayName() const;

    bool operator==(const RecentRepo&) const = default;
    QJsonObject toJson() const;
    static RecentRepo fromJson(const QJsonObject& object);
};

// The recently opened repositories, newest first, as one JSON array under one preference key.
// Paths are distinct by exact string comparison. Operations run one at a time.
class RecentReposStore {
public:
    using Clock = std::function<ReferenceDate()>;

    // `maxEntries` below 0 counts as 0.
    RecentReposStore(Preferences& preferences, QString key, int maxEntries, Clock clock = &ReferenceDate::now);

    static QString defaultKey() { return QStringLiteral("com.orvane.Kelvo.recentRepos"); }
    static constexpr int defaultMaxEntries = 10;

    // Preferences::shared(), defaultKey(), at most defaultMaxEntries entries.
    static RecentReposStore& shared();

    const QString& key() const { return key_; }

    // The stored list; a missing or undecodable value reads as empty.
    QList<RecentRepo> all() const;
    // Puts the path first with the current time, dropping its older entry and the oldest beyond the
    // maximum. A stored value that does not decode is kept aside under another key first.
    void record(const QString& path);
    // Removes the path's entries; writes only when one was removed.
    void remove(const QString& path);
    // Removes the key, so that all() gives an empty list.
    void removeAll();

private:
    Preferences& preferences_;
    const QString key_;
    const int maxEntries_;
    const Clock clock_;
    mutable QMutex mutex_;
};

} // namespace kelvo
