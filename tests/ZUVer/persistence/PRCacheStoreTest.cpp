/*
 * Checks the SQLite cache that keeps a tip commit, an optional pull request and a time for each
 * branch. The tests write through the store and then look into the same file over a second, raw
 * connection, which also plants rows and schema versions for the store to cope with. The remaining
 * tests cover opening: which files are refused, and that a refusal leaves nothing in Qt's
 * process-wide list of connections.
 */
#include "ZUVer/persistence/PRCacheStore.h"
#include "ZUVer/persistence/PersistenceError.h"

#include "ZUVer/persistence/Golden.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// The title holds quotes, an ampersand and letters beyond ASCII to try the JSON escaping. The
// comment count is set because it is kept apart from the payload and has to be restored
// separately.
GitHubPR samplePR(GitHubPR::State state = GitHubPR::State::open)
{
    GitHubPR pr;
    pr.number = 17;
    pr.url = QUrl(QStringLiteral("https://github.com/acme/app/pull/17"));
    pr.state = state;
    pr.isDraft = true;
    pr.title = QStringLiteral("Add \"quotes\" & ünïcode");
    pr.reviewDecision = GitHubPR::ReviewDecision::changesRequested;
    pr.reviewCommentCount = 5;
    return pr;
}

// Runs SQL on the cache file from outside the store, as another tool or an older build would.
QVariant rawQuery(const QString& path, const QString& sql, const QVariantList& values = {})
{
    // Holds the first column of the first row, and stays an invalid QVariant when the statement
    // returns no row. It lives outside the block because the query and the connection must be gone
    // before the connection is removed.
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.prepare(sql));
        for (const QVariant& value : values)
            query.addBindValue(value);
        EXPECT_TRUE(query.exec()) << sql.toStdString();
        if (query.next())
            result = query.value(0);
    }
    // Must come after the block: Qt warns about a connection still in use if a QSqlDatabase or
    // QSqlQuery on it is alive. Removing it also frees the fixed name for the next call.
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return result;
}

} // namespace

TEST(PRCacheStore, EntriesRoundTripAndSurviveAReopen)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("ws"));
    const PRCacheStore::Entry withPR{QStringLiteral("0123abcd"), samplePR(), {787986123.456789}};
    const PRCacheStore::Entry withoutPR{QStringLiteral("4567cdef"), std::nullopt, {787986000.25}};
    {
        // The scope ends this store before the next one opens, so the entries compared below can
        // only come from the file.
        PRCacheStore store(root);
        EXPECT_EQ(store.databasePath(), root + QStringLiteral("/.jj/Kelvo-pr-cache.sqlite"));
        // An unknown branch gives no entry at all. That differs from "docs" below, which has an
        // entry whose pull request is absent: looked up, and none found.
        EXPECT_EQ(store.entry(QStringLiteral("feat/x")), std::nullopt);
        store.set(withPR, QStringLiteral("feat/x"));
        store.set(withoutPR, QStringLiteral("docs"));
    }
    PRCacheStore reopened(root);
    EXPECT_EQ(reopened.entry(QStringLiteral("feat/x")), withPR); // the review comment count is kept
    EXPECT_EQ(reopened.entry(QStringLiteral("docs")), withoutPR);
    EXPECT_EQ(reopened.all().size(), 2u);

    const QString path = reopened.databasePath();
    EXPECT_EQ(rawQuery(path, QStringLiteral("PRAGMA user_version")).toInt(), PRCacheStore::schemaVersion);
    // The payload is the pull request's own compact coding, without the comment count.
    EXPECT_EQ(rawQuery(path, QStringLiteral("SELECT pr_data FROM pr_cache WHERE branch = ?"), {QStringLiteral("feat/x")}).toByteArray(),
              QByteArray(R"({"isDraft":true,"number":17,"reviewDecision":"CHANGES_REQUESTED","state":"OPEN",)"
                         R"("title":"Add \"quotes\" & ünïcode","url":"https://github.com/acme/app/pull/17"})"));
    // A missing row would give a null as well, but the reopened store has already returned the
    // "docs" entry, so this null is the column's value.
    EXPECT_TRUE(rawQuery(path, QStringLiteral("SELECT pr_data FROM pr_cache WHERE branch = ?"), {QStringLiteral("docs")}).isNull());
}

TEST(PRCacheStore, SettingTwiceKeepsOneRowAndBranchesCompareExactly)
{
    QTemporaryDir dir;
    PRCacheStore store(dir.path());
    store.set({QStringLiteral("a"), samplePR(), {1}}, QStringLiteral("feat"));
    const PRCacheStore::Entry second{QStringLiteral("b"), samplePR(GitHubPR::State::unknown), {2}};
    store.set(second, QStringLiteral("feat"));
    // Differs from the earlier branch in case only and must get a row of its own.
    store.set({QStringLiteral("c"), std::nullopt, {3}}, QStringLiteral("Feat"));

    // Three calls to set, two rows: the second "feat" replaced the first, and "Feat" stands beside
    // it.
    EXPECT_EQ(rawQuery(store.databasePath(), QStringLiteral("SELECT count(*) FROM pr_cache")).toInt(), 2);
    const auto all = store.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(QStringLiteral("feat")), second);
    EXPECT_EQ(all.at(QStringLiteral("feat")).pr->state, GitHubPR::State::unknown);
    EXPECT_EQ(all.at(QStringLiteral("Feat")).tipCommitID, QStringLiteral("c"));
    EXPECT_TRUE(rawQuery(store.databasePath(), QStringLiteral("SELECT pr_data FROM pr_cache WHERE branch = 'feat'"))
                    .toByteArray()
                    .contains("\"state\":\"UNKNOWN\""));

    store.remove(QStringLiteral("feat"));
    // Removing a branch that has no row must pass without an exception and leave the others alone.
    store.remove(QStringLiteral("never-stored"));
    EXPECT_EQ(store.entry(QStringLiteral("feat")), std::nullopt);
    EXPECT_EQ(store.all().size(), 1u);
}

TEST(PRCacheStore, AnUndecodableRowFailsItsReadsUntilReplaced)
{
    QTemporaryDir dir;
    PRCacheStore store(dir.path());
    store.set({QStringLiteral("a"), samplePR(), {1}}, QStringLiteral("good"));
    // Goes past the store's own coding to plant a payload that is valid JSON but has a text where
    // the pull request's number belongs.
    rawQuery(store.databasePath(),
             QStringLiteral("INSERT INTO pr_cache (branch, tip_commit_id, pr_data, fetched_at) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("bad"), QStringLiteral("b"), QByteArray(R"({"number": "seven"})"), 2.0});

    EXPECT_THROW(store.entry(QStringLiteral("bad")), GitHubPRDecodingError);
    // all() decodes each row, so a single bad one fails the whole call, while entry() touches just
    // the branch asked for and still reads "good".
    EXPECT_THROW(store.all(), GitHubPRDecodingError);
    EXPECT_TRUE(store.entry(QStringLiteral("good")).has_value());

    // Overwriting is the way out: set does not fail on the old payload, and afterwards both rows
    // can be read again.
    store.set({QStringLiteral("b2"), std::nullopt, {3}}, QStringLiteral("bad"));
    EXPECT_EQ(store.all().size(), 2u);
}

TEST(PRCacheStore, RefusesWhatItCannotOpen)
{
    QTemporaryDir dir;
    // Not a database.
    const QString junk = dir.filePath(QStringLiteral("junk/.jj/Kelvo-pr-cache.sqlite"));
    QDir().mkpath(QFileInfo(junk).absolutePath());
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // SQLite can accept a foreign file when opening it and complain only once it reads the
        // header. The constructor therefore has to get as far as a real access before it returns.
        file.write(QByteArray(4096, 'x'));
    }
    EXPECT_THROW(PRCacheStore(dir.filePath(QStringLiteral("junk"))), PersistenceError);

    // A newer schema is left alone rather than misread.
    const QString newer = dir.filePath(QStringLiteral("newer.sqlite"));
    // The raw connection creates the file and stamps it with version 9, which stands for a schema
    // later than the store knows.
    rawQuery(newer, QStringLiteral("PRAGMA user_version = 9"));
    EXPECT_THROW(PRCacheStore::openDatabase(newer), PersistenceError);

    // The ".jj" folder cannot be created where a file stands.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path names a plain file, so ".jj" cannot be made below it, whatever rights the test runs
    // with.
    EXPECT_THROW(PRCacheStore(dir.filePath(QStringLiteral("blocked"))), PersistenceError);
}

TEST(PRCacheStore, AFailedOpenLeavesNoConnectionBehind)
{
    QTemporaryDir dir;
    // A folder where the database file should be: SQLite cannot open it.
    const QString folder = dir.filePath(QStringLiteral("folder.sqlite"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Connection names are global to the process, so the test compares the list before and after
    // and does not assume that it starts empty.
    const QStringList before = QSqlDatabase::connectionNames();
    EXPECT_THROW(PRCacheStore::openDatabase(folder), PersistenceError);
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
}
