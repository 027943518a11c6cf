/*
 * Checks that reading jj's operation store directly gives the same answers as asking jj, and that
 * it gives none where the files cannot settle the matter. The first test collects jj's answers
 * while jj works, then puts a failing jj in its place and asks the same client again, so that
 * equal results can only come from the files. The second brings about what the reader must
 * decline: two heads, a merge, and damaged or missing operation files. There the client still
 * answers by way of jj.
 */
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/gateway/OwnOperations.h"
#include "ZUVer/gateway/internal/OperationFiles.h"

#include "GatewayTestSupport.h"
#include "support/TestRepo.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::ScriptedJJ;
using kelvo::test::TestRepo;

namespace {

// What jj's own log says: a gateway that reads at an operation always asks jj.
std::optional<std::vector<JJClient::MarkedOperation>> jjsOwn(const JJClient& client, const QString& head,
                                                             const QString& since, const QStringList& marks,
                                                             qint64 limit)
{
    return client.readingAt(head)->operationsSince(since, marks, limit, "jj's own");
}

} // namespace

TEST(OperationFiles, TheLogSinceAnOperationReadFromTheStoreIsJJsOwn)
{
    TestRepo repo;
    const QString start = repo.operationId();
    // The mark travels on the command line as a config value, and operationsSince later reports
    // which operations carry it.
    repo.jj({"--config=kelvo.step=\"one/1\"", "describe", "-m", "first\n\nwith a body"});
    const QString described = repo.operationId();
    repo.writeFile("typed.txt", "typed\n");
    // The status command is here for its side effect: it snapshots typed.txt, which adds an
    // operation of its own.
    repo.jj({"--config=kelvo.run=\"r-2\"", "status"});
    // Marked as a run of this process, so that ownOperationsSince can pick out this one operation
    // among those the test made.
    repo.jj({"--config=kelvo.run=\"" + ownRunMark() + "\"", "new"});
    const QString ours = repo.operationId();
    const QString second = repo.addWorkspace("second");
    const QString head = repo.operationId();
    const JJClient client(repo.root());
    const QStringList marks{"one/1", "r-2", "absent"};

    struct Case {
        const char* what;
        QString since;
        qint64 limit;
    };
    // Since start there are five operations: the describe, the snapshot, the new and two for the
    // added workspace. Counted from the newest, start itself is the sixth, so a limit of 6 only
    // just reaches it.
    const Case cases[] = {
        {"from the start", start, 10},
        {"from the describe", described, 10},
        {"by a prefix", start.left(12), 10},
        {"the head itself", head, 10},
        {"since at the limit", start, 6},
    };
    std::vector<std::pair<const char*, std::vector<JJClient::MarkedOperation>>> answers;
    for (const Case& c : cases) {
        const auto own = jjsOwn(client, head, c.since, marks, c.limit);
        ASSERT_TRUE(own) << c.what;
        answers.emplace_back(c.what, *own);
    }
    const std::vector<JJClient::MarkedOperation>& all = answers.front().second;
    ASSERT_EQ(all.size(), 5u) << "two for the added workspace";
    // The list runs from newest to oldest: 0 and 1 belong to the added workspace, 2 is the new, 3
    // the snapshot and 4 the describe.
    EXPECT_TRUE(all[3].snapshot);
    // One flag for each entry of marks, in the same order; a mark that no operation carries is
    // simply false.
    EXPECT_EQ(all[4].marked, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(all[4].description.contains('\n'));
    // Each workspace's working copy at an operation, as jj places it.
    const QStringList names{"default", "second", "absent"};
    // Only names that have a working copy at that operation get an entry, so "absent" never
    // appears and "second" is missing until its workspace exists.
    std::map<QString, QString> placed;
    for (const JJClient::CommitPlace& place : client.commitPlaces({}, names, described, "jj's own"))
        for (const QString& name : place.workingCopies)
            placed[name] = place.commitID;
    ASSERT_EQ(placed.size(), 1u) << "the second workspace came later";
    std::map<QString, QString> placedNow;
    for (const JJClient::CommitPlace& place : client.commitPlaces({}, names, head, "jj's own"))
        for (const QString& name : place.workingCopies)
            placedNow[name] = place.commitID;
    ASSERT_EQ(placedNow.size(), 2u);

    // Without a jj to run, the store's files give the same answers.
    const ScriptedJJ broken("exit 3");
    // Both lists share the index, so cases and answers must keep the same order.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(client.operationsSince(cases[i].since, marks, cases[i].limit, "files"), answers[i].second)
            << cases[i].what;
    // Entry 0 is the state now and the operations asked for follow it, hence at(1).
    EXPECT_EQ(client.workingCopiesAt(names, {described}, "files").at(1), placed);
    EXPECT_EQ(client.workingCopiesAt(names, {head}, "files").at(1), placedNow);
    EXPECT_EQ(client.workingCopiesAt(names, {head.left(12)}, "files").at(1), placedNow) << "by the prefix jj names it by";
    EXPECT_EQ(client.workingCopiesAt(names, {described}, "files"), (std::vector{placedNow, placed})) << "now, then";
    EXPECT_EQ(client.readingAt(described)->workingCopiesAt(names, {}, "files"), (std::vector{placed}))
        << "now, for a gateway that reads at an operation";
    EXPECT_EQ(ownOperationsSince(repo.root(), start, 10), QStringList{ours}) << "this process's own";
    const OperationFiles files(JJRepoDetector::sharedRepositoryPath(repo.root()));
    // One below the limit that reaches start. The result is nullopt rather than the five
    // operations found, because a partial list could pass for a complete one.
    EXPECT_EQ(files.since(start, 5), std::nullopt) << "not among the newest five";
}

TEST(OperationFiles, WhatTheFilesCannotTellIsLeftToJJ)
{
    TestRepo repo;
    const QString start = repo.operationId();
    repo.describe("one");
    const QString one = repo.operationId();
    const JJClient client(repo.root());
    const QString store = JJRepoDetector::sharedRepositoryPath(repo.root());
    const OperationFiles files(store);

    // Two heads (a run at an older operation): jj merges them, and lists the merge.
    repo.jj({"--at-operation", start, "--ignore-working-copy", "describe", "-m", "beside"});
    EXPECT_EQ(files.since(start, 10), std::nullopt) << "two heads";
    // Given no answer by the files, the client turns to jj, which merges the heads. The three
    // operations are the two describes and that merge.
    const auto merged = client.operationsSince(start, {}, 10, "merged");
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->size(), 3u);
    // There is a single head again, but it has two parents, so the files still give no answer.
    EXPECT_EQ(files.since(start, 10), std::nullopt) << "a merge";

    // An operation file that is not jj's is no answer, never a wrong one.
    const QString path = store + "/op_store/operations/" + one;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray jjs = file.readAll();
    file.close();
    // Shows that the untouched file can be read, so the failures below come from the changed bytes
    // and not from the path or the ID.
    ASSERT_TRUE(files.read(one));
    const std::pair<const char*, QByteArray> bad[] = {
        {"empty", QByteArray()},
        {"cut short", jjs.left(jjs.size() - 3)},
        {"text", QByteArray("operation deadbeef\n")},
    };
    for (const auto& [what, bytes] : bad) {
        QFile::remove(path);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closed before the read so that the bytes have reached the file.
        out.close();
        EXPECT_EQ(files.read(one), std::nullopt) << what;
    }
    QFile::remove(path);
    EXPECT_EQ(files.read(one), std::nullopt) << "missing";
    EXPECT_EQ(files.read("../" + one.left(8)), std::nullopt) << "not an operation ID";
}
