#pragma once

#include "ZUVer/github/GitHubPR.h"
#include "ZUVer/persistence/ReferenceDate.h"

#include <QMutex>
#include <QString>

#include <map>
#include <optional>

namespace kelvo {

// The outcome of the last pull-request lookup of each branch (bookmark) of one workspace, in
// "<root>/.jj/Kelvo-pr-cache.sqlite". The cache belongs to one workspace; it is not shared between the
// workspaces of a repository. When to trust an entry is the caller's rule.
//
// SQLite through QtSql, bound parameters only. A QtSql connection may only be used by the thread that
// opened it, so each operation opens its own short-lived connection; a mutex runs them one at a time.
class PRCacheStore {
public:
    struct Entry {
        QString tipCommitID;
        std::optional<GitHubPR> pr;
        ReferenceDate fetchedAt;

        bool operator==(const Entry&) const = default;
    };

    // Opens, creating if needed, the cache of the workspace at `repoRoot`. Throws PersistenceError
    // when the ".jj" folder cannot be created or the database cannot be opened, is not a database, or
    // was written by a newer schema.
    explicit PRCacheStore(const QString& repoRoot);
    // The same over any database file (tests, tools).
    static PRCacheStore openDatabase(const QString& databasePath);

    QString databasePath() const { return databasePath_; }

    // The branch's entry, or none. A stored pull request that does not decode throws
    // GitHubPRDecodingError; database errors throw PersistenceError.
    std::optional<Entry> entry(const QString& branch) const;
    // Every entry by branch; the first undecodable row makes the whole call throw.
    std::map<QString, Entry> all() const;
    // Inserts or replaces the branch's row.
    void set(const Entry& entry, const QString& branch);
    // Deletes the branch's row; nothing happens when there is none.
    void remove(const QString& branch);

    // The schema this build writes, kept in PRAGMA user_version.
    static constexpr int schemaVersion = 1;

private:
    struct OpenTag {};
    PRCacheStore(const QString& databasePath, OpenTag);

    QString databasePath_;
    mutable QMutex mutex_;
};

} // namespace kelvo
