// Kelvo never writes through a symbolic link it did not make. Each writer of a file meets a link
// planted where its file (or its folder) belongs, pointing at a file of the user's outside the
// store: the write is refused with an error naming the link, and the outside file keeps its bytes.
#include "ZUVer/base/FileWrite.h"
#include "ZUVer/diffeditor/HunkApplier.h"
#include "ZUVer/journal/ActionHistory.h"
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/OperationJournal.h"
#include "ZUVer/persistence/PRCacheStore.h"
#include "ZUVer/persistence/PersistenceError.h"
#include "ZUVer/persistence/Preferences.h"

#include "support/TestRepo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs a writer; the error it reported (thrown or returned), empty when it wrote.
using Writer = std::function<QString()>;

QString thrown(const std::function<void()>& write)
{
    try {
        write();
    } catch (const PersistenceError& error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST(StoreLinks, EveryWriterRefusesALinkAndLeavesTheFileOutsideUnchanged)
{
    kelvo::test::TestRepo repo;
    const QString store = repo.path(".jj/repo");
    QTemporaryDir outside;
    const QString config = outside.filePath("config");
    const QString receipts = store + "/Kelvo-update-receipts";

    struct Case {
        const char* name;
        QString link;  // where the link is planted
        bool linkIsFolder;
        Writer write;
    };
    const Case cases[] = {
        {"preferences file", config + "/Kelvo/preferences.json", false,
         [&] {
             Preferences preferences(config + "/Kelvo/preferences.json");
             return preferences.setValue("kelvo.test", 1) ? QString() : preferences.lastError();
         }},
        {"bookmark settings file", store + "/Kelvo-settings.json", false,
         [&] {
             BookmarkSettingsStore settings(repo.root());
             return thrown([&] { settings.setApexChangeID(QString(32, 'k')); });
         }},
        {"action history file", store + "/Kelvo-action-history.json", false,
         [&] {
             return thrown([&] { ActionHistory(repo.root()).record({"describe", {QString(128, 'a')}}); });
         }},
        {"journal folder", receipts, true,
         [&] {
             return thrown([&] { JournalFiles::save(receipts, QUuid::createUuid(), "{}"); });
         }},
        {"journal receipt file", receipts + "/00000000-0000-0000-0000-000000000001.json", false,
         [&] {
             return thrown([&] {
                 JournalFiles::save(receipts, QUuid("00000000-0000-0000-0000-000000000001"), "{}");
             });
         }},
        {"pull-request cache", repo.path(".jj/Kelvo-pr-cache.sqlite"), false,
         [&] { return thrown([&] { PRCacheStore cache(repo.root()); }); }},
        {"a store file in a linked folder, by the one writer", store + "/linked", true,
         [&] { return writeFileAtomically(store + "/linked/Kelvo-settings.json", "{}", store); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir target;
        // The user's file, or the folder holding the user's file, that the link points at.
        const QString usersFile = c.linkIsFolder ? target.filePath("Kelvo-settings.json") : target.filePath("authorized_keys");
        const QByteArray usersBytes = "ssh-ed25519 AAAA... user@host\n";
        if (c.linkIsFolder) {
            for (const QString& name : {QStringLiteral("Kelvo-settings.json"),
                                        QStringLiteral("00000000-0000-0000-0000-000000000001.json")})
                put(target.filePath(name), usersBytes);
        } else {
            put(usersFile, usersBytes);
        }
        QDir().mkpath(QFileInfo(c.link).absolutePath());
        ASSERT_TRUE(QFile::link(c.linkIsFolder ? target.path() : usersFile, c.link));

        const QString error = c.write();

        EXPECT_TRUE(error.contains(c.link)) << error.toStdString();
        EXPECT_TRUE(error.contains("symbolic link")) << error.toStdString();
        EXPECT_EQ(contentOf(usersFile), usersBytes);
        EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                  c.linkIsFolder ? 2 : 1)
            << "nothing new beside the user's file";
        EXPECT_TRUE(QFileInfo(c.link).isSymLink()) << "the link is left for the user to see";
        QFile::remove(c.link);
    }
}

TEST(StoreLinks, ALinkedStoreFileReadsAsAProblemNamingIt)
{
    kelvo::test::TestRepo repo;
    QTemporaryDir outside;
    const QString usersFile = outside.filePath("settings.json");
    put(usersFile, R"({"bookmarks": {}})");
    const QString link = repo.path(".jj/repo/Kelvo-settings.json");
    ASSERT_TRUE(QFile::link(usersFile, link));
    const QString history = repo.path(".jj/repo/Kelvo-action-history.json");
    ASSERT_TRUE(QFile::link(usersFile, history));

    BookmarkSettingsStore settings(repo.root());
    EXPECT_TRUE(settings.all().empty());
    EXPECT_TRUE(settings.readProblem().contains(link)) << settings.readProblem().toStdString();
    EXPECT_TRUE(settings.readProblem().contains("symbolic link")) << settings.readProblem().toStdString();
    const QString historyProblem = thrown([&] { ActionHistory(repo.root()).load(); });
    EXPECT_TRUE(historyProblem.contains(history)) << historyProblem.toStdString();
    EXPECT_TRUE(historyProblem.contains("symbolic link")) << historyProblem.toStdString();
}

// The diff editor's own rule for the working copy: a file of the right side that is a link is
// taken away as the link it is, and the left side's file comes back in its place; the file the link
// pointed at is never written.
TEST(StoreLinks, AWorkingCopyLinkIsReplacedNeverWrittenThrough)
{
    QTemporaryDir dir;
    const QString left = dir.filePath("left");
    const QString right = dir.filePath("right");
    const QString usersFile = dir.filePath("outside/notes.txt");
    put(left + "/f.txt", "left\n");
    put(usersFile, "the user's notes\n");
    QDir().mkpath(right);
    ASSERT_TRUE(QFile::link(usersFile, right + "/f.txt"));

    DiffEditorProtocol::applySelection({}, left, right);

    EXPECT_EQ(contentOf(usersFile), "the user's notes\n");
    EXPECT_FALSE(QFileInfo(right + "/f.txt").isSymLink());
    EXPECT_EQ(contentOf(right + "/f.txt"), "left\n");
}
