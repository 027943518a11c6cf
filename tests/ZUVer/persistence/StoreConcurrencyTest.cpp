// Several writers on one store file at once: other Kelvo processes, several stores of one file in
// one process (the windows of one repository) and several threads on one store. Every writer's
// every update must survive.
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/PRCacheStore.h"
#include "ZUVer/persistence/Preferences.h"
#include "ZUVer/persistence/RecentReposStore.h"
#include "ZUVer/persistence/WindowFramesStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kelvo;

namespace {

// Used both for the child processes, as an argument, and for the threads, so the writers and the
// expected sets agree on the count.
constexpr int updatesPerWriter = 30;

// Names have the form tag-number: the tag "t0" with a count of 2 gives "t0-0" and "t0-1". Since no
// two writers share a name, a lost update shows up as a missing name and cannot be hidden by
// another writer's value.
QSet<QString> expectedNames(const QStringList& tags, int count)
{
    QSet<QString> names;
    for (const QString& tag : tags)
        for (int n = 0; n < count; ++n)
            names.insert(tag + QLatin1Char('-') + QString::number(n));
    return names;
}

// The entry names each kind of store holds in `dir`.
QSet<QString> storedNames(const QString& kind, const QString& dir)
{
    // Opens stores of its own on the files, so the result reflects what was saved and not what a
    // writer still has in memory. A kind that is not handled here yields an empty set, which fails
    // the comparison.
    QSet<QString> names;
    if (kind == QLatin1String("prcache")) {
        for (const auto& [branch, entry] : PRCacheStore::openDatabase(dir + "/cache.sqlite").all())
            names.insert(branch);
        return names;
    }
    if (kind == QLatin1String("bookmarks")) {
        for (const auto& [name, settings] : BookmarkSettingsStore(dir, dir).all())
            names.insert(name);
        return names;
    }
    // The remaining three kinds share one preferences file, each looking at a different part of
    // it.
    Preferences preferences(dir + "/preferences.json");
    if (kind == QLatin1String("preferences")) {
        for (const QString& key : preferences.keys())
            names.insert(key);
    } else if (kind == QLatin1String("recent")) {
        for (const RecentRepo& repo : RecentReposStore(preferences, QStringLiteral("recent"), 100000).all())
            names.insert(repo.path);
    } else if (kind == QLatin1String("frames")) {
        // All window frames sit in one JSON object under a single preference key. Each save
        // therefore has to merge its entry into the current object, or it would wipe out the
        // entries of other writers.
        for (const QString& key : preferences.value(WindowFramesStore::defaultKey()).toObject().keys())
            names.insert(key);
    }
    return names;
}

// These paths have to agree with the ones storedNames opens, or the writers would fill one file
// and the check would read another.
QString fileOf(const QString& kind, const QString& dir)
{
    if (kind == QLatin1String("prcache"))
        return dir + "/cache.sqlite";
    if (kind == QLatin1String("bookmarks"))
        return dir + "/Kelvo-settings.json";
    return dir + "/preferences.json";
}

const char* const kinds[] = {"preferences", "recent", "frames", "bookmarks", "prcache"};

// For "/tmp/d/preferences.json" this gives "/tmp/d/.preferences.json.lock". It has to be the name
// the stores themselves lock; otherwise the holder below would block nobody.
QString lockFileOf(const QString& file)
{
    const QFileInfo info(file);
    return info.absolutePath() + "/." + info.fileName() + ".lock";
}

// Whether a process holds the lock file now (tried without waiting, and let go at once if free).
bool lockHeldElsewhere(const QString& lockPath)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // LOCK_NB makes flock return at once, and EWOULDBLOCK is the one error that means somebody
    // else has the lock. If the lock was free, this call has just taken it, and closing the
    // descriptor gives it back.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Another process holds the lock of a store's file for some seconds, as a second Kelvo slowed down
// by a loaded machine does in the middle of its write; the constructor returns once it holds it.
struct LockHeldByAnotherProcess {
    QProcess holder;
    LockHeldByAnotherProcess(const QString& file, int seconds)
    {
        // The flock tool takes the lock, runs sleep while holding it, and lets go when sleep ends.
        // By default it waits for a busy lock, so a probe that holds the lock for a moment delays
        // it but does not make it fail.
        holder.start(QStringLiteral("flock"), {lockFileOf(file), QStringLiteral("sleep"), QString::number(seconds)});
        if (!holder.waitForStarted(60000))
            throw std::runtime_error("flock did not start");
        const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A started process does not yet hold the lock, so the constructor polls until the lock is
        // taken. It gives up after 60 seconds, or earlier if the tool has exited.
        while (!lockHeldElsewhere(lockFileOf(file))) {
            if (std::chrono::steady_clock::now() > cap || holder.state() == QProcess::NotRunning)
                throw std::runtime_error("flock never took the lock");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Waits for the holder to exit, so code after the end of the scope can count on the lock being
    // free again.
    ~LockHeldByAnotherProcess() { holder.waitForFinished(120000); }
};

} // namespace

TEST(StoreConcurrency, UpdatesFromTwoProcessesAtOnceAreAllKept)
{
    for (const char* kind : kinds) {
        QTemporaryDir dir;
        const QStringList tags{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QProcess>> writers;
        for (const QString& tag : tags) {
            auto& writer = writers.emplace_back(std::make_unique<QProcess>());
            // All three writers are started before the first one is waited for, so that their
            // updates overlap.
            writer->start(QStringLiteral(KELVO_TEST_STORE_WRITER),
                          {QLatin1String(kind), fileOf(QLatin1String(kind), dir.path()), tag,
                           QString::number(updatesPerWriter)});
        }
        for (auto& writer : writers) {
            ASSERT_TRUE(writer->waitForFinished(120000)) << kind;
            EXPECT_EQ(writer->exitCode(), 0) << kind << ": " << writer->readAllStandardError().toStdString();
        }
        // Three tags with 30 updates each: 90 names must be there, and no others.
        EXPECT_EQ(storedNames(QLatin1String(kind), dir.path()), expectedNames(tags, updatesPerWriter)) << kind;
    }
}

TEST(StoreConcurrency, UpdatesFromThreadsAndFromSeveralStoresOfOneFileAreAllKept)
{
    QTemporaryDir dir;
    const QString preferencesFile = dir.filePath(QStringLiteral("preferences.json"));
    // Two preference stores on one file, as two windows would have, each shared by two threads.
    Preferences firstPreferences(preferencesFile);
    Preferences secondPreferences(preferencesFile);
    BookmarkSettingsStore firstBookmarks(dir.path(), dir.path());
    BookmarkSettingsStore secondBookmarks(dir.path(), dir.path());
    const QStringList tags{QStringLiteral("t0"), QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")};

    std::vector<std::thread> threads;
    for (int t = 0; t < tags.size(); ++t) {
        threads.emplace_back([&, t] {
            // Threads 0 and 2 share the first pair of stores, 1 and 3 the second. One run thus
            // covers two threads on one store as well as two stores on one file.
            Preferences& preferences = t % 2 ? secondPreferences : firstPreferences;
            BookmarkSettingsStore& bookmarks = t % 2 ? secondBookmarks : firstBookmarks;
            RecentReposStore recent(preferences, QStringLiteral("recent"), 100000);
            for (int n = 0; n < updatesPerWriter; ++n) {
                // The same name goes into all four places, so one expected set of 4 times 30 names
                // serves every check below.
                const QString name = tags[t] + QLatin1Char('-') + QString::number(n);
                preferences.setValue(name, n);
                recent.record(name);
                WindowFramesStore::save(QRectF(n, n, 10, 10), name, preferences);
                BookmarkSettings settings;
                settings.pinned = true;
                bookmarks.set(settings, name);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const QSet<QString> expected = expectedNames(tags, updatesPerWriter);
    QSet<QString> preferenceKeys = storedNames(QStringLiteral("preferences"), dir.path());
    // The recent list and the window frames are themselves entries of the preferences file.
    // Without removing their two keys, the set would hold 122 names instead of 120.
    preferenceKeys.remove(QStringLiteral("recent"));
    preferenceKeys.remove(WindowFramesStore::defaultKey());
    EXPECT_EQ(preferenceKeys, expected);
    EXPECT_EQ(storedNames(QStringLiteral("recent"), dir.path()), expected);
    EXPECT_EQ(storedNames(QStringLiteral("frames"), dir.path()), expected);
    EXPECT_EQ(storedNames(QStringLiteral("bookmarks"), dir.path()), expected);
}

// A settings change made while another process holds the store's lock for a few seconds waits
// for it, and is kept.
TEST(StoreConcurrency, AChangeWaitsOutAnotherProcessHoldingTheLockForSeconds)
{
    for (const char* kind : {"preferences", "bookmarks"}) {
        QTemporaryDir dir;
        // The constructor returns with the lock already taken, so the change below has to wait for
        // most of the three seconds.
        const LockHeldByAnotherProcess held(fileOf(QLatin1String(kind), dir.path()), 3);
        if (QLatin1String(kind) == QLatin1String("preferences")) {
            Preferences preferences(fileOf(QLatin1String(kind), dir.path()));
            // The two stores report a failure differently: preferences return false and keep an
            // error text, while the bookmark store throws.
            EXPECT_TRUE(preferences.setValue(QStringLiteral("held-0"), 1)) << preferences.lastError().toStdString();
        } else {
            BookmarkSettings settings;
            settings.pinned = true;
            EXPECT_NO_THROW(BookmarkSettingsStore(dir.path(), dir.path()).set(settings, QStringLiteral("held-0")));
        }
        EXPECT_EQ(storedNames(QLatin1String(kind), dir.path()), QSet<QString>{QStringLiteral("held-0")}) << kind;
    }
}

// A hold longer than the store waits: the change is not dropped. Reads see it, the store says it
// is kept, and the next write saves it, or an explicit save once the lock is free.
TEST(StoreConcurrency, APreferenceChangeTheLockHeldBackIsKeptAndSavedByTheNextWrite)
{
    // Both ways of saving a kept change start from the same situation, each with a file of its
    // own.
    for (const bool explicitSave : {false, true}) {
        SCOPED_TRACE(explicitSave ? "saved by saveKept()" : "saved by the next change");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("preferences.json"));
        Preferences preferences(file);
        // A limit of 300 milliseconds runs out well within the three seconds of the hold, so the
        // change cannot reach the file.
        preferences.setLockLimit(std::chrono::milliseconds(300));
        {
            const LockHeldByAnotherProcess held(file, 3);
            EXPECT_FALSE(preferences.setValue(QStringLiteral("kept"), 1));
            EXPECT_TRUE(preferences.lastError().contains(QStringLiteral("The change is kept")))
                << preferences.lastError().toStdString();
            EXPECT_EQ(preferences.value(QStringLiteral("kept")), QJsonValue(1));
            EXPECT_TRUE(preferences.hasKept());
            // A new store on the same file does not see the value, which shows that it exists only
            // in the memory of the first one.
            EXPECT_FALSE(Preferences(file).contains(QStringLiteral("kept")));
        }
        // The holder has gone by now, since its destructor waited for it. The normal limit is
        // restored so that the save below is not cut short.
        preferences.setLockLimit(FileUpdateLock::settingsLimit);
        if (explicitSave)
            EXPECT_TRUE(preferences.saveKept()) << preferences.lastError().toStdString();
        else
            EXPECT_TRUE(preferences.setValue(QStringLiteral("next"), 2)) << preferences.lastError().toStdString();
        EXPECT_FALSE(preferences.hasKept());
        Preferences reread(file);
        EXPECT_EQ(reread.value(QStringLiteral("kept")), QJsonValue(1));
        // "next" is written only in the round without an explicit save; in the other round
        // saveKept must store the kept change and nothing more.
        EXPECT_EQ(reread.contains(QStringLiteral("next")), !explicitSave);
    }
}
