#include "ZUVer/persistence/PRCacheStore.h"

#include "ZUVer/base/FileWrite.h"
#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/persistence/PersistenceError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace kelvo {

namespace {

// One connection for the span of one operation, on the calling thread.
class Connection {
public:
    explicit Connection(const QString& path)
        : name_(QStringLiteral("kelvo-pr-cache-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        // SQLite opens whatever is there and blocks on a FIFO for good: only a regular file (or
        // none, which it creates) is opened.
        const QFileInfo info(path);
        // Nor a link: SQLite would write its tables and journal wherever the link points.
        if (info.isSymLink())
            throw PersistenceError(symbolicLinkRefusal(path));
        if ((info.exists() || info.isSymLink()) && !info.isFile())
            throw PersistenceError(QStringLiteral("Could not open the pull-request cache ") + path
                                   + QStringLiteral(": not a regular file"));
        QSqlError error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
            db.setDatabaseName(path);
            // Two windows on one workspace may write at the same moment; wait instead of failing.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open())
                return;
            error = db.lastError();
        }
        // The destructor does not run for a constructor that throws: unregister the connection
        // here, or every failed open would leave one behind for the life of the process.
        QSqlDatabase::removeDatabase(name_);
        fail(QStringLiteral("open"), error);
    }
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

    QSqlQuery prepare(const QString& sql) const
    {
        QSqlQuery query(db());
        if (!query.prepare(sql))
            fail(sql, query.lastError());
        return query;
    }

    static void exec(QSqlQuery& query)
    {
        if (!query.exec())
            fail(query.lastQuery(), query.lastError());
    }

    [[noreturn]] static void fail(const QString& what, const QSqlError& error)
    {
        throw PersistenceError(QStringLiteral("The pull-request cache failed (%1): %2").arg(what, error.text()));
    }

private:
    QString name_;
};

QString cachePath(const QString& repoRoot)
{
    return QDir(repoRoot).filePath(QStringLiteral(".jj/Kelvo-pr-cache.sqlite"));
}

PRCacheStore::Entry entryFromRow(const QSqlQuery& query)
{
    PRCacheStore::Entry entry;
    entry.tipCommitID = query.value(1).toString();
    const QVariant data = query.value(2);
    if (!data.isNull()) {
        QString problem;
        const std::optional<QJsonValue> document = parseJsonDocument(data.toByteArray(), &problem);
        if (!document)
            throw GitHubPRDecodingError(QStringLiteral("cached pull request of \"%1\": not JSON (%2)")
                                            .arg(query.value(0).toString(), problem));
        GitHubPR pr = GitHubPR::fromJson(*document);
        // The pull request's coding has no comment count, so the cache keeps it beside the payload.
        pr.reviewCommentCount = query.value(3).toInt();
        entry.pr = pr;
    }
    entry.fetchedAt = {query.value(4).toDouble()};
    return entry;
}

const QString selectColumns = QStringLiteral("SELECT branch, tip_commit_id, pr_data, review_comment_count, fetched_at FROM pr_cache");

} // namespace

PRCacheStore::PRCacheStore(const QString& repoRoot)
    : PRCacheStore(cachePath(repoRoot), OpenTag{})
{
}

PRCacheStore PRCacheStore::openDatabase(const QString& databasePath)
{
    return PRCacheStore(databasePath, OpenTag{});
}

PRCacheStore::PRCacheStore(const QString& databasePath, OpenTag)
    : databasePath_(databasePath)
{
    const QString folder = QFileInfo(databasePath_).absolutePath();
    if (!QDir().mkpath(folder))
        throw PersistenceError(QStringLiteral("Cannot create the folder %1 for the pull-request cache.").arg(folder));

    Connection connection(databasePath_);
    QSqlQuery version = connection.prepare(QStringLiteral("PRAGMA user_version"));
    Connection::exec(version);
    const int found = version.next() ? version.value(0).toInt() : 0;
    // An unfinished statement keeps its read lock, and SQLite refuses a connection that holds one
    // the wait for the write lock below ("database is locked" at once, not after the busy time-out).
    version.finish();
    if (found > schemaVersion)
        throw PersistenceError(QStringLiteral("The pull-request cache %1 was written by a newer Kelvo (schema %2).")
                                   .arg(databasePath_)
                                   .arg(found));
    if (found < schemaVersion) {
        QSqlDatabase db = connection.db();
        // IMMEDIATE takes the write lock first, waiting out another window that creates the table at
        // the same moment; a deferred transaction would read first and then fail to upgrade.
        QSqlQuery begin = connection.prepare(QStringLiteral("BEGIN IMMEDIATE"));
        Connection::exec(begin);
        begin.finish();
        // Branch names compare exactly (BINARY collation): "feat" and "Feat" are two branches.
        QSqlQuery create = connection.prepare(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS pr_cache ("
            " branch TEXT NOT NULL PRIMARY KEY,"
            " tip_commit_id TEXT NOT NULL,"
            " pr_data BLOB,"
            " review_comment_count INTEGER NOT NULL DEFAULT 0,"
            " fetched_at REAL NOT NULL)"));
        Connection::exec(create);
        QSqlQuery stamp = connection.prepare(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
        Connection::exec(stamp);
        if (!db.commit())
            Connection::fail(QStringLiteral("commit"), db.lastError());
    }
}

std::optional<PRCacheStore::Entry> PRCacheStore::entry(const QString& branch) const
{
    QMutexLocker lock(&mutex_);
    Connection connection(databasePath_);
    QSqlQuery query = connection.prepare(selectColumns + QStringLiteral(" WHERE branch = ? LIMIT 1"));
    query.addBindValue(branch);
    Connection::exec(query);
    if (!query.next())
        return std::nullopt;
    return entryFromRow(query);
}

std::map<QString, PRCacheStore::Entry> PRCacheStore::all() const
{
    QMutexLocker lock(&mutex_);
    Connection connection(databasePath_);
    QSqlQuery query = connection.prepare(selectColumns);
    Connection::exec(query);
    std::map<QString, Entry> entries;
    while (query.next())
        entries.insert_or_assign(query.value(0).toString(), entryFromRow(query));
    return entries;
}

void PRCacheStore::set(const Entry& entry, const QString& branch)
{
    QVariant payload(QMetaType::fromType<QByteArray>());
    if (entry.pr)
        payload = QJsonDocument(entry.pr->toJson()).toJson(QJsonDocument::Compact);

    QMutexLocker lock(&mutex_);
    Connection connection(databasePath_);
    QSqlQuery query = connection.prepare(QStringLiteral(
        "INSERT INTO pr_cache (branch, tip_commit_id, pr_data, review_comment_count, fetched_at)"
        " VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT(branch) DO UPDATE SET tip_commit_id = excluded.tip_commit_id, pr_data = excluded.pr_data,"
        " review_comment_count = excluded.review_comment_count, fetched_at = excluded.fetched_at"));
    query.addBindValue(branch);
    query.addBindValue(entry.tipCommitID);
    query.addBindValue(payload);
    query.addBindValue(entry.pr ? entry.pr->reviewCommentCount : 0);
    query.addBindValue(entry.fetchedAt.secondsSince2001);
    Connection::exec(query);
}

void PRCacheStore::remove(const QString& branch)
{
    QMutexLocker lock(&mutex_);
    Connection connection(databasePath_);
    QSqlQuery query = connection.prepare(QStringLiteral("DELETE FROM pr_cache WHERE branch = ?"));
    query.addBindValue(branch);
    Connection::exec(query);
}

} // namespace kelvo
