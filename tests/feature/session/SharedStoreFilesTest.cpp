// Files in the repository's shared store that are not what Kelvo wrote there (a FIFO, a link to
// an endless device, a file of hundreds of megabytes) never stall or exhaust a read: the
// repository still opens, the settings read as empty, and the snapshot names the file.
#include "feature/session/RepoSession.h"

#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/persistence/PRCacheStore.h"

#include "support/TestRepo.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvo;
using namespace kelvo::test;

TEST(SharedStoreFiles, ASettingsFileThatIsNotAFileIsNamedAndTheRepositoryStillOpens)
{
    struct Case {
        const char* label;
        std::function<void(const QString& path)> make;
        QString reason;
    };
    const Case cases[] = {
        {"fifo", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "not a regular file"},
        {"link to /dev/zero", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
         "it is a symbolic link, and Kelvo does not read its files through links"},
        {"300 MB",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(300ll * 1024 * 1024)); // sparse: costs no disk
         },
         "the file holds 314572800 bytes, more than a settings file's limit of 8388608"},
    };
    for (const Case& c : cases) {
        TestRepo repo;
        repo.commit("base", {{"a.txt", "a\n"}});
        const QString path = QDir(JJRepoDetector::sharedRepositoryPath(repo.root())).filePath("Kelvo-settings.json");
        c.make(path);
        RepoSession session(repo.root());
        const RepoSnapshotPtr snapshot = session.bootstrap();
        ASSERT_TRUE(snapshot) << c.label;
        EXPECT_EQ(snapshot->storeProblem, "Could not read " + path + ": " + c.reason
                                              + ". Bookmark settings and routing rules read as empty until it is replaced.")
            << c.label;
        EXPECT_TRUE(snapshot->settingsByName.empty()) << c.label;
        EXPECT_FALSE(snapshot->repoState.commits.empty()) << c.label;
    }
}

TEST(SharedStoreFiles, APullRequestCacheThatIsNotAFileIsLeftAlone)
{
    TestRepo repo;
    const QString path = repo.root() + "/.jj/Kelvo-pr-cache.sqlite";
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    RepoSession session(repo.root());
    EXPECT_EQ(session.prCacheStore(), nullptr);
}
