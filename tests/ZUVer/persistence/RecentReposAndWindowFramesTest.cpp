/*
 * Covers two small stores that live as values inside the preferences document: a capped list of
 * recently opened repositories, and window frames kept by path. A fake clock makes the times of
 * the list predictable, down to the bytes of a golden file that holds both stores together. Much
 * of the rest is about damaged values. Reading one gives nothing and leaves it as stored, and a
 * write that has to replace it first keeps it under another key.
 */
#include "ZUVer/persistence/Preferences.h"
#include "ZUVer/persistence/RecentReposStore.h"
#include "ZUVer/persistence/WindowFramesStore.h"

#include "ZUVer/persistence/Golden.h"
#include "ZUVer/persistence/ReferenceDate.h"
#include "ZUVer/persistence/JsonFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::golden;
using kelvo::test::readBytes;

namespace {

const QString recentKey = QStringLiteral("com.orvane.Kelvo.recentRepos");

// A clock that ticks one and a half seconds per reading, from a fixed start.
RecentReposStore::Clock tickingClock()
{
    // The counter is shared through a pointer, so copies of the returned function go on from the
    // same count and do not each start anew.
    auto next = std::make_shared<double>(787986000.0);
    return [next] {
        // The time is taken before the step, so the first reading is the start itself and the
        // reading after n others is start + n * 1.5.
        const ReferenceDate now{*next};
        *next += 1.5;
        return now;
    };
}

QStringList paths(const QList<RecentRepo>& repos)
{
    QStringList out;
    for (const RecentRepo& repo : repos)
        out.append(repo.path);
    return out;
}

} // namespace

TEST(RecentRepos, NewestFirstDeduplicatedByExactPathAndCapped)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    RecentReposStore store(prefs, recentKey, 10, tickingClock());
    EXPECT_TRUE(store.all().isEmpty());

    // Eleven entries for a capacity of ten, each using up one reading of the clock.
    for (int i = 1; i <= 11; ++i)
        store.record(QStringLiteral("/r/%1").arg(i));
    QStringList expected;
    for (int i = 11; i >= 2; --i)
        expected.append(QStringLiteral("/r/%1").arg(i));
    EXPECT_EQ(paths(store.all()), expected); // the 11th drops the oldest

    store.record(QStringLiteral("/r/5"));   // moves to the front with a new time
    store.record(QStringLiteral("/r/5/"));  // a different entry
    const QList<RecentRepo> list = store.all();
    // Moving "/r/5" to the front keeps the count at ten. The new "/r/5/" would make eleven, so
    // "/r/2", by then the oldest, falls out.
    EXPECT_EQ(list.size(), 10);
    EXPECT_EQ(list[0].path, QStringLiteral("/r/5/"));
    EXPECT_EQ(list[1].path, QStringLiteral("/r/5"));
    // The loop used readings 0 to 10, so this record got the one at 11 * 1.5 = 16.5 seconds after
    // the start. The old time of "/r/5" would be 4 * 1.5 = 6 seconds after it.
    EXPECT_EQ(list[1].lastOpenedAt, ReferenceDate{787986000.0 + 11 * 1.5});
    EXPECT_EQ(paths(list).count(QStringLiteral("/r/5")), 1);

    // A removal of an absent path writes nothing.
    const QByteArray before = readBytes(prefs.filePath());
    store.remove(QStringLiteral("/r/none"));
    EXPECT_EQ(readBytes(prefs.filePath()), before);
    store.remove(QStringLiteral("/r/5"));
    EXPECT_FALSE(paths(store.all()).contains(QStringLiteral("/r/5")));
    store.removeAll();
    // Clearing the list removes the key altogether, whereas a store with no capacity writes an
    // empty array.
    EXPECT_FALSE(prefs.contains(recentKey));
    EXPECT_TRUE(store.all().isEmpty());
}

TEST(RecentRepos, DisplayNamesAndZeroCapacity)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // A trailing slash does not count for the name, although it does for the identity of an entry.
    // The root has no last component and shows as itself rather than as an empty name.
    const Case cases[] = {{"/Users/a/src/app/", "app"}, {"/Users/a/src/app", "app"}, {"/", "/"}, {"relative", "relative"}};
    for (const Case& c : cases)
        EXPECT_EQ((RecentRepo{QString::fromUtf8(c.path), {}}.displayName()), QString::fromUtf8(c.name)) << c.path;

    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    // With a capacity of zero the new entry is cut off at once, but the list is still written, so
    // the key exists and holds an empty array.
    RecentReposStore none(prefs, recentKey, 0, tickingClock());
    none.record(QStringLiteral("/a"));
    EXPECT_EQ(prefs.value(recentKey), QJsonValue(QJsonArray()));
}

TEST(RecentRepos, AnUndecodableListIsKeptAsideNotOverwritten)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    const QJsonArray corrupt{QJsonObject{{"path", "/kept"}}}; // no "lastOpenedAt"
    prefs.setValue(recentKey, corrupt);
    RecentReposStore store(prefs, recentKey, 10, tickingClock());
    // One entry that cannot be decoded makes the whole list read as empty; it is not skipped on
    // its own.
    EXPECT_TRUE(store.all().isEmpty());

    // The path does occur in the damaged list, but a removal has nothing it can decode to work on
    // and so must not write.
    store.remove(QStringLiteral("/kept"));
    EXPECT_EQ(prefs.value(recentKey), QJsonValue(corrupt)); // untouched

    testing::internal::CaptureStderr();
    // Recording has to write a new list, so the damaged one is first copied to a key of its own in
    // the same preferences, and the message on stderr names the key concerned.
    store.record(QStringLiteral("/new"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("com.orvane.Kelvo.recentRepos"), std::string::npos) << err;
    EXPECT_EQ(paths(store.all()), QStringList{"/new"});
    // Looked up by prefix, as the end of the key is not fixed by the test.
    QStringList aside = prefs.keys().filter(QStringLiteral("com.orvane.Kelvo.recentRepos.unreadable-"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(prefs.value(aside.first()), QJsonValue(corrupt));
}

TEST(WindowFrames, FramesAreKeptPerPath)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    const QString key = WindowFramesStore::defaultKey();
    EXPECT_EQ(key, QStringLiteral("com.orvane.Kelvo.windowFrames"));
    EXPECT_EQ(WindowFramesStore::frame(QStringLiteral("/a"), prefs), std::nullopt);

    WindowFramesStore::save(QRectF(10, 20.5, 800, 600), QStringLiteral("/a"), prefs);
    WindowFramesStore::save(QRectF(-100, 0, 0, -1), QStringLiteral("/b"), prefs);
    EXPECT_EQ(WindowFramesStore::frame(QStringLiteral("/a"), prefs), QRectF(10, 20.5, 800, 600));
    EXPECT_EQ(WindowFramesStore::frame(QStringLiteral("/b"), prefs), QRectF(-100, 0, 0, -1)); // not validated
    // Paths are compared as they stand, so a trailing slash makes another window.
    EXPECT_EQ(WindowFramesStore::frame(QStringLiteral("/a/"), prefs), std::nullopt);

    // Recent repositories and window frames, as they lie in the preferences file.
    RecentReposStore recent(prefs, recentKey, 10, tickingClock());
    // The clock starts afresh for this store: "/a" gets the start time and "/b" one 1.5 seconds
    // later, so the golden file lists "/b" first.
    recent.record(QStringLiteral("/a"));
    recent.record(QStringLiteral("/b"));
    EXPECT_EQ(readBytes(prefs.filePath()), golden(QStringLiteral("preferences-recent-and-frames.json")));
}

TEST(WindowFrames, OneMalformedEntryDoesNotEraseTheOthers)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    const QString key = WindowFramesStore::defaultKey();
    // One usable frame among three broken ones: too few numbers, too many, and the right count
    // with texts in place of numbers.
    prefs.setValue(key, QJsonObject{
                            {"/good", QJsonArray{1, 2, 3, 4}},
                            {"/three", QJsonArray{1, 2, 3}},
                            {"/five", QJsonArray{1, 2, 3, 4, 5}},
                            {"/text", QJsonArray{"a", "b", "c", "d"}},
                        });
    EXPECT_EQ(WindowFramesStore::frame(QStringLiteral("/good"), prefs), QRectF(1, 2, 3, 4));
    for (const char* path : {"/three", "/five", "/text"})
        EXPECT_EQ(WindowFramesStore::frame(QString::fromUtf8(path), prefs), std::nullopt) << path;

    // Saving must change just its own entry and carry the others over as raw JSON. Decoding them
    // all and writing back the readable ones would lose "/text".
    WindowFramesStore::save(QRectF(5, 6, 7, 8), QStringLiteral("/new"), prefs);
    const QJsonObject stored = prefs.value(key).toObject();
    EXPECT_EQ(stored.value(QStringLiteral("/good")), QJsonValue(QJsonArray{1, 2, 3, 4}));
    EXPECT_EQ(stored.value(QStringLiteral("/text")), QJsonValue(QJsonArray{"a", "b", "c", "d"})); // left untouched
    EXPECT_EQ(WindowFramesStore::frame(QStringLiteral("/new"), prefs), QRectF(5, 6, 7, 8));

    // A value that is no dictionary at all is kept aside, then replaced.
    prefs.setValue(key, QJsonArray{1, 2});
    testing::internal::CaptureStderr();
    WindowFramesStore::save(QRectF(0, 0, 1, 1), QStringLiteral("/x"), prefs);
    testing::internal::GetCapturedStderr();
    // Nothing of the array is merged into the new object, which holds just the frame saved now.
    EXPECT_EQ(prefs.value(key).toObject().keys(), QStringList{"/x"});
    EXPECT_EQ(prefs.keys().filter(QStringLiteral(".windowFrames.unreadable-")).size(), 1);
}

TEST(WindowFrames, RepoWindowIdentityIsTheExactPath)
{
    const RepoWindowID a{QStringLiteral("/a/b")};
    const RepoWindowID slash{QStringLiteral("/a/b/")};
    EXPECT_NE(a, slash);
    // Three values go in and two stay: the repeated "/a/b" collapses, so equality and hash both go
    // by the exact path.
    EXPECT_EQ(QSet<RepoWindowID>({a, slash, RepoWindowID{QStringLiteral("/a/b")}}).size(), 2);
    EXPECT_EQ(QJsonDocument(a.toJson()).toJson(QJsonDocument::Compact), QByteArray(R"({"path":"/a/b"})"));
    EXPECT_EQ(RepoWindowID::fromJson(a.toJson()), a);
    // An object without a path must throw; an identity with an empty path would make unrelated
    // windows equal.
    EXPECT_THROW(RepoWindowID::fromJson(QJsonObject{}), JsonDecodeFailure);
}

TEST(WindowFrames, UnreadableFramesAreReportedAndLeftAsStored)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    const QString key = WindowFramesStore::defaultKey();
    // The two markers take the path and the decoder's own message. The two-argument arg() fills
    // both in one pass, so a percent sign in the first text could not be taken for a marker.
    const QString where = QStringLiteral("the stored frame of \"%1\" under \"com.orvane.Kelvo.windowFrames\" could not be read (%2)");
    struct Case {
        const char* name;
        QJsonValue stored;
        QString path;
        QString problem;
    };
    // "/bad" is broken but is not the path asked for, so no case may report it.
    const QJsonObject others{{"/good", QJsonArray{1, 2, 3, 4}}, {"/bad", QJsonArray{"a"}}};
    QJsonObject three = others;
    three.insert("/w", QJsonArray{1, 2, 3});
    QJsonObject text = others;
    // Only the second element is a text, which is why the expected message points to index 1,
    // counted from zero.
    text.insert("/w", QJsonArray{1, "2", 3, 4});
    QJsonObject object = others;
    object.insert("/w", QJsonObject{{"x", 1}});
    // The first three cases name the key at fault. In the fourth the value as a whole has the
    // wrong type, so its message has no key. In the last the frame is merely absent, which counts
    // as no problem.
    const Case cases[] = {
        {"three numbers", three, "/w", where.arg("/w", "key \"/w\": expected 4 numbers (x, y, width, height), found 3")},
        {"a text among the numbers", text, "/w", where.arg("/w", "key \"/w[1]\": expected a number, found a string")},
        {"an object for a frame", object, "/w", where.arg("/w", "key \"/w\": expected an array, found an object")},
        {"frames not an object", QJsonArray{1, 2}, "/w", where.arg("/w", "expected an object, found an array")},
        {"other entries broken, this one absent", others, "/w", QString()},
    };
    for (const Case& c : cases) {
        prefs.setValue(key, c.stored);
        // Declared inside the loop so that it starts empty for each case; otherwise the last one,
        // which expects no message, could see the text of the case before.
        QString problem;
        EXPECT_EQ(WindowFramesStore::frame(c.path, prefs, key, &problem), std::nullopt) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
        // Compared after the read because reading must not repair, move or drop a damaged value;
        // setting one aside is left to a write.
        EXPECT_EQ(prefs.value(key), c.stored) << c.name << ": reading changed what is stored";
    }
}
