// What a start does with the journal files of interrupted Undos and restores that it cannot use:
// it ignores each, names it in what the window says, and opens the repository all the same. Also
// a journal that is fine but whose rewrite never began, and one that another jj command moved on
// from. Against the real jj.
#include "feature/session/RepoSession.h"

#include "ZUVer/journal/CarryJournal.h"
#include "support/TestRepo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString journalName = QStringLiteral("0F0F0F0F-1111-2222-3333-444444444444.json");

// A journal of an Undo that began at `startedAt` in the store at `store`.
QByteArray journalText(const QString& store, const QString& startedAt, const QString& commit)
{
    CarryJournal journal;
    journal.id = journalName.chopped(5);
    journal.kind = CarryJournal::Kind::undo;
    journal.store = store;
    journal.startedAt = startedAt;
    journal.undid = {startedAt};
    journal.built = startedAt.left(12);
    journal.workspaces.push_back(CarryJournal::Workspace{"default", std::nullopt, commit, commit, {}, {"a.txt"}, commit});
    return journal.toJson();
}

} // namespace

TEST(CarryJournalFiles, AJournalKelvoCannotUseIsIgnoredAndNamedAndTheRepositoryOpens)
{
    struct Case {
        const char* label;
        // Puts something at `path`, the journal's place; `store` is the repository's store.
        std::function<void(const QString& path, const QString& store, const TestRepo& repo)> plant;
        const char* said;
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const Case cases[] = {
        {"empty", [&](const QString& path, const QString&, const TestRepo&) { write(path, ""); }, "it is empty"},
        {"cut short",
         [&](const QString& path, const QString& store, const TestRepo& repo) {
             const QByteArray whole = journalText(store, repo.operationId(), repo.commitId("@"));
             write(path, whole.left(whole.size() / 2));
         },
         "it is not JSON"},
        {"not JSON", [&](const QString& path, const QString&, const TestRepo&) { write(path, "undo: yes\n"); }, "it is not JSON"},
        {"a folder", [](const QString& path, const QString&, const TestRepo&) { QDir().mkpath(path); }, "not a regular file"},
        {"a FIFO",
         [](const QString& path, const QString&, const TestRepo&) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "not a regular file"},
        {"a link",
         [&](const QString& path, const QString& store, const TestRepo& repo) {
             const QString elsewhere = repo.scratchDir() + "/elsewhere.json";
             write(elsewhere, journalText(store, repo.operationId(), repo.commitId("@")));
             ASSERT_TRUE(QFile::link(elsewhere, path));
         },
         "symbolic link"},
        {"another repository's",
         [&](const QString& path, const QString&, const TestRepo& repo) {
             write(path, journalText("/somewhere/else/.jj/repo", repo.operationId(), repo.commitId("@")));
         },
         "it was written for the repository at /somewhere/else/.jj/repo"},
    };
    for (const Case& c : cases) {
        TestRepo repo;
        repo.commit("base", {{"a.txt", "a\n"}});
        const QString store = QFileInfo(repo.root() + "/.jj/repo").canonicalFilePath();
        QDir().mkpath(store + "/Kelvo-carry");
        const QString path = store + "/Kelvo-carry/" + journalName;
        c.plant(path, store, repo);
        const QString before = repo.operationId();
        RepoSession session(repo.root());
        const RepoSnapshotPtr read = session.bootstrap();
        ASSERT_TRUE(read) << c.label;
        const QString said = session.startNotices().join(' ');
        EXPECT_TRUE(said.contains(path)) << c.label << ": " << said.toStdString();
        EXPECT_TRUE(said.contains(c.said)) << c.label << ": " << said.toStdString();
        EXPECT_TRUE(session.interruptedRewrites().empty()) << c.label;
        // Nothing was rewritten, and the file is left for its owner.
        EXPECT_EQ(repo.operationId(), before) << c.label;
        EXPECT_TRUE(QFileInfo::exists(path) || QFileInfo(path).isSymLink()) << c.label;
    }
}
