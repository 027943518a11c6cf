/*
 * Exercises a key-value store kept in one JSON document, which several instances may share. The
 * tests change values through one instance and judge the outcome by the file's bytes, by a freshly
 * opened instance and by the valueChanged signals caught in a spy. Two instances on one path play
 * the part of separate processes, so merging and watching can be tried inside a single test. The
 * last tests cover a document that cannot be decoded and a folder that cannot be created.
 */
#include "ZUVer/persistence/Preferences.h"

#include "ZUVer/persistence/Golden.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>


using namespace kelvo;

namespace {

using kelvo::test::goldenPath;
QByteArray readAll(const QString& path) { return kelvo::test::readBytes(path); }

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(Preferences, DefaultPathFollowsXdgConfigHome)
{
    // The environment belongs to the whole process, so the value is put back at the end for the
    // tests that follow.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/kelvo-xdg");
    EXPECT_EQ(Preferences::defaultFilePath(), QStringLiteral("/tmp/kelvo-xdg/Kelvo/preferences.json"));
    // A relative value is ignored, as the XDG base directory rules ask, and gives the same path as
    // no value at all.
    qputenv("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(Preferences::defaultFilePath(), QDir::homePath() + QStringLiteral("/.config/Kelvo/preferences.json"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Preferences::defaultFilePath(), QDir::homePath() + QStringLiteral("/.config/Kelvo/preferences.json"));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(Preferences, KeysAreKeptVerbatimAndTheFileIsSortedPrettyJson)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kelvo/preferences.json"));
    Preferences prefs(path);
    // Dots, colons, slashes and backslashes are ordinary characters of a flat key. None of them
    // may be taken as a path into nested objects or be rewritten.
    ASSERT_TRUE(prefs.setValue(QStringLiteral("kelvo.columnWidth.bm:feat/x"), 240));
    ASSERT_TRUE(prefs.setValue(QStringLiteral("com.orvane.Kelvo.recentRepos"),
                               QJsonArray{QJsonObject{{"path", "/a\\b"}, {"lastOpenedAt", 786000000.5}}}));
    ASSERT_TRUE(prefs.setValue(QStringLiteral("a/b\\c"), true));

    EXPECT_EQ(readAll(path), readAll(goldenPath(QStringLiteral("preferences.json"))));
    // Nothing but the document is left in the folder: the write went through a rename.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"preferences.json"});

    Preferences reopened(path);
    EXPECT_EQ(reopened.number(QStringLiteral("kelvo.columnWidth.bm:feat/x")), 240.0);
    EXPECT_EQ(reopened.boolean(QStringLiteral("a/b\\c")), true);
    // Reading with the wrong type gives nothing; the stored true is not turned into the text
    // "true".
    EXPECT_EQ(reopened.string(QStringLiteral("a/b\\c")), std::nullopt);
    EXPECT_EQ(reopened.keys().size(), 3);
    ASSERT_TRUE(reopened.remove(QStringLiteral("a/b\\c")));
    // A new instance has only the file to go by, so this shows that the removal was written and
    // not just made in memory.
    EXPECT_FALSE(Preferences(path).contains(QStringLiteral("a/b\\c")));
}

TEST(Preferences, EachChangedKeyIsSignalledOnce)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    QSignalSpy spy(&prefs, &Preferences::valueChanged);
    prefs.setValue(QStringLiteral("k"), 1);
    prefs.setValue(QStringLiteral("k"), 1); // equal value: no signal, no write
    prefs.setValue(QStringLiteral("k"), 2);
    prefs.remove(QStringLiteral("k"));
    prefs.remove(QStringLiteral("k"));
    // Five calls, three changes: absent to 1, 1 to 2, and 2 to absent. The repeated value and the
    // second removal change nothing and stay silent.
    ASSERT_EQ(spy.count(), 3);
    for (const auto& args : spy)
        EXPECT_EQ(args.at(0).toString(), QStringLiteral("k"));
}

TEST(Preferences, AWriteKeepsWhatAnotherProcessWroteMeanwhile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    Preferences first(path);
    Preferences second(path); // stands for another Kelvo process on the same file
    ASSERT_TRUE(first.setValue(QStringLiteral("a"), 1));
    // This instance was made before "a" was written, yet it returns the value, so a read has to
    // notice that the file has changed.
    EXPECT_EQ(second.number(QStringLiteral("a")), 1.0);
    ASSERT_TRUE(second.setValue(QStringLiteral("b"), 2));

    // Attached only now, so the signal for "a" is not among those counted below.
    QSignalSpy spy(&first, &Preferences::valueChanged);
    // The write has to take in "b" from the file first. Writing out just what this instance knew
    // would erase the other one's key.
    ASSERT_TRUE(first.setValue(QStringLiteral("c"), 3));
    EXPECT_EQ(Preferences(path).keys(), (QStringList{"a", "b", "c"}));
    // The first store noticed the other writer's key and said so.
    QStringList signalled;
    for (const auto& args : spy)
        signalled.append(args.at(0).toString());
    // Sorted because the test demands both signals but no order between them.
    signalled.sort();
    EXPECT_EQ(signalled, (QStringList{"b", "c"}));
}

TEST(Preferences, LiveReadersHearOfChangesByOtherProcesses)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kelvo/preferences.json"));
    Preferences writer(path);
    // Written before the reader starts to watch, so the file and its folder already exist and the
    // next write is a change to a known value.
    ASSERT_TRUE(writer.setValue(QStringLiteral("w"), 1));
    Preferences reader(path);
    reader.watchForChanges();
    QSignalSpy spy(&reader, &Preferences::valueChanged);
    ASSERT_TRUE(writer.setValue(QStringLiteral("w"), 2));
    // Runs the event loop until the first signal or for five seconds at most. Without a running
    // loop no file notification would be delivered.
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("w"));
    EXPECT_EQ(reader.number(QStringLiteral("w")), 2.0);
}

TEST(Preferences, AnUndecodableDocumentIsMovedAsideBeforeTheFirstWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QByteArray garbage = "{\"kelvo.commitLinks.v1\": [tru";
    writeRaw(path, garbage);
    Preferences prefs(path);
    // A document that cannot be decoded reads as if it had no keys, even for a key whose name can
    // still be seen in its text.
    EXPECT_FALSE(prefs.contains(QStringLiteral("kelvo.commitLinks.v1")));
    EXPECT_EQ(readAll(path), garbage); // reading never touches it

    testing::internal::CaptureStderr();
    ASSERT_TRUE(prefs.setValue(QStringLiteral("x"), 1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("moved aside"), std::string::npos) << err;

    // The match uses a wildcard because the end of the name is not fixed. Exactly one such file
    // must exist, holding the old bytes unchanged.
    const QStringList aside = QDir(dir.path()).entryList({"preferences.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside.first())), garbage);
    EXPECT_EQ(Preferences(path).number(QStringLiteral("x")), 1.0);
}

TEST(Preferences, AFailedWriteReportsItAndChangesNothing)
{
    QTemporaryDir dir;
    // The folder cannot be created because a file stands in its place (this fails for root too).
    writeRaw(dir.filePath(QStringLiteral("Kelvo")), "not a folder");
    Preferences prefs(dir.filePath(QStringLiteral("Kelvo/preferences.json")));
    QSignalSpy spy(&prefs, &Preferences::valueChanged);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(prefs.setValue(QStringLiteral("k"), 2));
    // Ends the capture begun above; the text is dropped, since the test relies on lastError()
    // instead.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(prefs.lastError().isEmpty());
    // The value in memory must not run ahead of the file: after a failed write the key is as
    // absent as before, and no listener is told of it.
    EXPECT_FALSE(prefs.contains(QStringLiteral("k")));
    EXPECT_EQ(spy.count(), 0);
}
