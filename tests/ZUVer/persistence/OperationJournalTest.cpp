/*
 * Exercises the journal that keeps one JSON file per operation, from the coding of a single record
 * up to a whole folder read back. Small builders derive a pending, a final and a conflicted record
 * from one another, so the three share an identity, a start time and a plan. Other helpers write
 * bytes straight into a journal's folder, past the journal's own save, to plant files that loading
 * has to judge. The tests then load, and compare the records and the exact warning texts. The last
 * two leave the folder aside: one picks recovery advice from a record, the other checks where a
 * repository's journal lives.
 */
#include "ZUVer/persistence/OperationJournal.h"

#include "ZUVer/persistence/Golden.h"
#include "support/TestRepo.h"

#include "ZUVer/records/JJError.h"
#include "ZUVer/persistence/StoredIdentifier.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvo;
using kelvo::test::golden;
using kelvo::test::readBytes;

namespace {

using UpdatePlan = StoredPlanJson<JournalDirectory::localStackUpdate>;
using AppendPlan = StoredPlanJson<JournalDirectory::featureAppend>;
using Record = OperationRecord<AppendPlan>;

// The golden files and the expected file name spell this in upper case. QUuid parses either case
// and prints lower case by default, so the upper case in the output is the journal's own doing.
const QUuid recordID = QUuid::fromString(QStringLiteral("3C5E7A90-1B2D-4F6A-8C9E-0D1F2A3B4C5D"));

// A plan as a plan type codes itself: nested commits and workspaces, an integer beyond 2^53 and a
// fraction, so that the round trip shows nothing of the plan is lost or reordered.
QJsonObject samplePlan()
{
    // If the bytes do not parse, Qt gives an empty object and no error here. Such a fault shows
    // only later, as a mismatch with the golden records.
    return QJsonDocument::fromJson(golden(QStringLiteral("journal/plan.json"))).object();
}

Record pendingRecord()
{
    // The two nullopts are the receipt and the steps. Their absence marks the record as pending,
    // and the golden pending record depends on it. The start time carries six decimals to show
    // that fractions of a second survive the coding.
    return {1, recordID, {787986123.456789}, {samplePlan()}, std::nullopt, std::nullopt};
}

Record finalRecord()
{
    // Building on the pending record keeps the identity equal, so saving this one after the
    // pending one must land in the same file.
    Record record = pendingRecord();
    // The operation after the run, bbbb1111, differs on purpose from the cccc2222 that the first
    // step ends on, so a mix-up of receipt and step fields would show in the golden bytes.
    record.receipt = LocalStackUpdateReceipt{QStringLiteral("aaaa0000"), QStringLiteral("bbbb1111"), std::nullopt,
                                             {QStringLiteral("default"), QStringLiteral("second")}, {}, {QStringLiteral("kxqnwzsp")}, {}};
    // The second step starts at cccc2222, where the first one ended, and has no end operation.
    // Together the two cover a present and an absent operation ID, and both values of the flag.
    record.steps = QList<OperationStep>{
        {QStringLiteral("Move commits and update descendant edges"), QStringLiteral("aaaa0000"), QStringLiteral("cccc2222"), true},
        {QStringLiteral("Advance feature bookmark"), QStringLiteral("cccc2222"), std::nullopt, false},
    };
    return record;
}

// A final record whose run left a working copy conflicted: the receipt names it and its files.
Record conflictedRecord()
{
    // Writing through the receipt on the next line is valid only because finalRecord() sets one.
    // On a pending record it would be undefined behaviour.
    Record record = finalRecord();
    record.receipt->conflictedWorkingCopies = {{QStringLiteral("default"), {QStringLiteral("notes.md"), QStringLiteral("src/a.c")}}};
    return record;
}

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper, so the
// calling test is marked as failed but goes on.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    // A journal's folder comes into being with its first save, so a file planted before that needs
    // the folder made here.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes are flushed when the QFile goes out of scope at the end of this function, hence
    // before a test loads the folder.
    file.write(bytes);
}

// Writes the text of a small record by hand, so that a test can pair a version, an identity and a
// file name that do not belong together. The extra text goes in behind the plan and has to bring
// its own leading comma: with R"(, "receipt": null)" the record ends in {"k": 1}, "receipt":
// null}.
QByteArray recordBytes(qint64 schemaVersion, const QString& id, double startedAt, const char* extra = "")
{
    // Each arg() call fills the lowest marker left, so the order of the calls matters. Seventeen
    // significant digits are enough to give back any double exactly, which the equal and ordered
    // start times in the loading test rely on; 300.25 comes out as 300.25.
    return QStringLiteral(R"({"schemaVersion": %1, "id": "%2", "startedAt": %3, "plan": {"k": 1}%4})")
        .arg(schemaVersion)
        .arg(id)
        .arg(startedAt, 0, 'g', 17)
        .arg(QString::fromUtf8(extra))
        .toUtf8();
}

} // namespace

// Encoding and decoding are each held against the same golden bytes. A round trip alone would let
// one mistake made in both directions pass.
TEST(OperationJournal, RecordsRoundTripAgainstGoldenFiles)
{
    struct Case {
        const char* golden;
        Record record;
    };
    const Case cases[] = {{"journal/pending-record.json", pendingRecord()},
                          {"journal/final-record.json", finalRecord()},
                          {"journal/conflicted-record.json", conflictedRecord()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const QByteArray bytes = golden(QString::fromUtf8(c.golden));
        // Ends the test when the golden file gives nothing, so that this is not reported as a
        // coding mismatch.
        ASSERT_FALSE(bytes.isEmpty());
        // The comparison is byte for byte, so key order, indentation and the final line break of
        // Qt's indented form all count.
        EXPECT_EQ(QJsonDocument(c.record.toJson()).toJson(QJsonDocument::Indented), bytes);
        EXPECT_EQ(Record::fromJson(QJsonDocument::fromJson(bytes).object()), c.record);
    }
}

TEST(OperationJournal, SavingPendingThenFinalLeavesOneFileWithTheFinalRecord)
{
    QTemporaryDir store;
    // Takes the store folder itself, without looking for a repository. The name of the folder
    // below it comes from the plan type, here the one for feature appends.
    const auto journal = OperationJournal<AppendPlan>::inSharedStore(store.path());
    EXPECT_EQ(journal.directory(), store.filePath(QStringLiteral("Kelvo-feature-append-receipts")));
    journal.save(pendingRecord());
    journal.save(finalRecord());
    // Hidden files are listed too, so a temporary dot file left over by a save would fail the
    // test.
    const QStringList files = QDir(journal.directory()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, QStringList{"3C5E7A90-1B2D-4F6A-8C9E-0D1F2A3B4C5D.json"});
    // value(0) gives an empty string for an empty list, where an index would abort, so a failed
    // check above still ends in a readable report.
    EXPECT_EQ(readBytes(journal.directory() + QStringLiteral("/") + files.value(0)), golden(QStringLiteral("journal/final-record.json")));

    const auto loaded = journal.load();
    EXPECT_TRUE(loaded.warnings.isEmpty());
    ASSERT_EQ(loaded.records.size(), 1);
    EXPECT_EQ(loaded.records.first(), finalRecord());
}

TEST(OperationJournal, APendingRecordGetsAFreshUpperCaseIdentity)
{
    // Only the plan is passed in; the version, the identity and the start time are filled in by
    // pending().
    const auto record = OperationRecord<UpdatePlan>::pending(UpdatePlan{});
    EXPECT_EQ(record.schemaVersion, 1);
    // Tests whether the optionals hold a value, not what they hold: an empty list of steps would
    // count as present and fail here.
    EXPECT_FALSE(record.receipt || record.steps);
    const QString name = JournalFiles::fileNameFor(record.id);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.json$")).match(name).hasMatch())
        << name.toStdString();
    // The identity in the JSON and the one in the file name must have the same spelling, because
    // loading refuses a file whose name does not match its record.
    EXPECT_EQ(record.toJson().value(QStringLiteral("id")).toString() + QStringLiteral(".json"), name);
    // Two records of equal plans must differ in identity, or saving the second would overwrite the
    // first.
    EXPECT_NE(OperationRecord<UpdatePlan>::pending(UpdatePlan{}).id, record.id);
}

TEST(OperationJournal, LoadingTakesValidRecordsAndWarnsForTheRestInFileNameOrder)
{
    QTemporaryDir store;
    const auto journal = OperationJournal<UpdatePlan>::inSharedStore(store.path());
    const QString dir = journal.directory();
    // The leading digits rise from 1 to 6, and to 8 with the two names written out below, so the
    // file name order, and with it the order of the warnings, can be read off the names.
    const QString a = QStringLiteral("1A000000-0000-4000-8000-000000000001");
    const QString b = QStringLiteral("2B000000-0000-4000-8000-000000000002");
    const QString c = QStringLiteral("3C000000-0000-4000-8000-000000000003");
    const QString d = QStringLiteral("4D000000-0000-4000-8000-000000000004");
    const QString e = QStringLiteral("5E000000-0000-4000-8000-000000000005");
    const QString f = QStringLiteral("6F000000-0000-4000-8000-00000000000F");

    writeRaw(dir + "/" + a + ".json", recordBytes(1, a, 100.5));                          // taken
    writeRaw(dir + "/" + b + ".json", recordBytes(1, b, 300.25, R"(, "receipt": null)")); // pending, newest
    writeRaw(dir + "/" + c + ".json", recordBytes(1, c, 100.5));                          // same time as a
    // The files to be refused or passed over carry start times from 400 to 800, later than the
    // 300.25 of b. If one of them were taken, it would come out ahead of b and spoil the list of
    // identities.
    writeRaw(dir + "/" + d + ".json", recordBytes(2, d, 400));                            // schema version 2
    writeRaw(dir + "/" + e + ".json", recordBytes(1, a, 500));                            // another record's id
    writeRaw(dir + "/" + f.toLower() + ".json", recordBytes(1, f, 600));                 // lower-case file name
    writeRaw(dir + "/7A000000-0000-4000-8000-000000000007.json", "{\"schemaVersion\": 1,");  // broken JSON
    // This receipt is an object but lacks verificationWarnings. The whole file must then be
    // refused; reading it as a record without a receipt would wrongly show a finished run as
    // pending.
    writeRaw(dir + "/8B000000-0000-4000-8000-000000000008.json",
             recordBytes(1, QStringLiteral("8B000000-0000-4000-8000-000000000008"), 700,
                         R"(, "receipt": {"beforeOperationID": "x", "affectedWorkspaceNames": [], "conflictedChangeIDs": []})"));
    // This file and the next two are no journal files by their names. They must give neither a
    // record nor a warning, which is why the expected warnings do not mention them.
    writeRaw(dir + "/notes.txt", "not a record");
    writeRaw(dir + "/" + a.left(8) + ".JSON", recordBytes(1, a, 800)); // extension is case-sensitive
    writeRaw(dir + "/.hidden", "x");

    const auto loaded = journal.load();
    QStringList ids;
    for (const auto& record : loaded.records)
        ids.append(canonicalUuidText(record.id));
    // Newest first: b at 300.25, then a and c, which share 100.5 and so fall back on the order of
    // their names.
    EXPECT_EQ(ids, (QStringList{b, a, c}));
    // An explicit null for the receipt reads the same as a key that is absent.
    EXPECT_FALSE(loaded.records.first().receipt.has_value());

    const QString unsupported = QStringLiteral("Unsupported receipt version or mismatched identity.");
    // Warnings follow the file names and not the start times. The offset 20 in the broken file is
    // the end of its text: {"schemaVersion": 1, is exactly twenty characters long.
    const QStringList expected{
        QStringLiteral("Could not read operation receipt ") + d + QStringLiteral(".json: ") + unsupported,
        QStringLiteral("Could not read operation receipt ") + e + QStringLiteral(".json: ") + unsupported,
        QStringLiteral("Could not read operation receipt ") + f.toLower() + QStringLiteral(".json: ") + unsupported,
        QStringLiteral("Could not read operation receipt 7A000000-0000-4000-8000-000000000007.json: unterminated object at offset 20"),
        QStringLiteral("Could not read operation receipt 8B000000-0000-4000-8000-000000000008.json: key \"verificationWarnings\" is missing"),
    };
    EXPECT_EQ(loaded.warnings, expected);
}

// The kind and the size of a file have to be checked before it is read. A loader that simply
// opened everything would hang in this test instead of failing it.
TEST(OperationJournal, OnlyRegularFilesOfAReceiptsSizeAreRead)
{
    QTemporaryDir store;
    const auto journal = OperationJournal<UpdatePlan>::inSharedStore(store.path());
    const QString dir = journal.directory();
    const QString good = QStringLiteral("1A000000-0000-4000-8000-000000000001");
    const QString fifo = QStringLiteral("2B000000-0000-4000-8000-000000000002");
    const QString endless = QStringLiteral("3C000000-0000-4000-8000-000000000003");
    const QString huge = QStringLiteral("4D000000-0000-4000-8000-000000000004");
    const QString folder = QStringLiteral("5E000000-0000-4000-8000-000000000005");
    writeRaw(dir + "/" + good + ".json", recordBytes(1, good, 100));
    // Opening a FIFO for reading blocks until a writer turns up, and none ever does here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/" + fifo + ".json").constData(), 0600), 0);
    // Reading through this link would never reach an end. The expected warning speaks of the link,
    // not of the device behind it, so the link itself has to be examined without being followed.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir + "/" + endless + ".json"));
    {
        // Sparse: the size is what counts, not the blocks on disk.
        QFile file(dir + "/" + huge + ".json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte above the limit, 16777216 + 1, gives the 16777217 quoted in the warning and
        // pins the boundary from above.
        ASSERT_TRUE(file.resize(JournalFiles::maxRecordBytes + 1));
    }
    ASSERT_TRUE(QDir().mkpath(dir + "/" + folder + ".json"));

    const auto loaded = journal.load();
    // The four refused files must not cost the good one its place in the result.
    ASSERT_EQ(loaded.records.size(), 1);
    EXPECT_EQ(canonicalUuidText(loaded.records.first().id), good);
    const QString prefix = QStringLiteral("Could not read operation receipt ");
    const QStringList expected{
        prefix + fifo + QStringLiteral(".json: not a regular file"),
        prefix + endless + QStringLiteral(".json: it is a symbolic link, and Kelvo does not read its files through links"),
        prefix + huge + QStringLiteral(".json: the file holds 16777217 bytes, more than a receipt's limit of 16777216"),
        prefix + folder + QStringLiteral(".json: not a regular file"),
    };
    EXPECT_EQ(loaded.warnings, expected);
}

TEST(OperationJournal, MissingAndUnlistableFolders)
{
    QTemporaryDir store;
    const auto journal = OperationJournal<UpdatePlan>::inSharedStore(store.path());
    // No folder yet is the normal state before a first save, so it loads as empty and without a
    // warning.
    const auto empty = journal.load();
    EXPECT_TRUE(empty.records.isEmpty());
    EXPECT_TRUE(empty.warnings.isEmpty());

    // With a file in the folder's place nothing can be listed or created. Both calls must throw,
    // since an empty result would look like a journal without records.
    writeRaw(journal.directory(), "a file where the folder should be");
    EXPECT_THROW(journal.load(), PersistenceError);
    EXPECT_THROW(journal.save(OperationRecord<UpdatePlan>::pending(UpdatePlan{})), PersistenceError);
}

TEST(OperationJournal, RecoveryGuidanceTable)
{
    // The five texts stand in order of precedence. A missing receipt decides first, then a missing
    // operation on either side, then two operations that differ, and only for equal ones does the
    // outcome of the run matter.
    const QString rule1 = QStringLiteral("No final outcome was saved. Execution may not have started, may still be running, or may have finished. Inspect the operation log before retrying or recovering.");
    const QString rule2 = QStringLiteral("The current or resulting operation is unavailable. Refresh and inspect the operation log before choosing recovery.");
    const QString rule3 = QStringLiteral("The repository has changed since this receipt. Restoring its starting operation could discard later work. Review intervening operations; do not restore blindly.");
    const QString rule4 = QStringLiteral("The observed operation matches this result, but the action needs inspection. Compare the recorded before/after operations before choosing recovery.");
    const QString rule5 = QStringLiteral("The observed operation matches the verified result. Inspect any reported conflicts; no automatic recovery is needed.");

    // The base for the variants below. Each changes a single field, so a different guidance can be
    // traced to that field alone.
    const LocalStackUpdateReceipt clean{QStringLiteral("before"), QStringLiteral("after"), std::nullopt, {}, {}, {}, {}};
    LocalStackUpdateReceipt failed = clean;
    failed.commandError = QStringLiteral("jj rebase failed (1): boom");
    LocalStackUpdateReceipt warned = clean;
    warned.verificationWarnings = {QStringLiteral("kxqnwzspmlyt moved elsewhere")};
    LocalStackUpdateReceipt conflicted = clean;
    conflicted.conflictedChangeIDs = {QStringLiteral("kxqnwzspmlyt")};
    LocalStackUpdateReceipt noAfter = clean;
    noAfter.afterOperationID.reset();

    struct Case {
        const char* name;
        std::optional<LocalStackUpdateReceipt> receipt;
        std::optional<QString> current;
        QString expected;
    };
    const Case cases[] = {
        {"no receipt, no current operation", std::nullopt, std::nullopt, rule1},
        {"no receipt", std::nullopt, QStringLiteral("after"), rule1},
        {"receipt, no current operation", clean, std::nullopt, rule2},
        {"receipt without after operation", noAfter, QStringLiteral("after"), rule2},
        {"repository moved on", clean, QStringLiteral("later"), rule3},
        {"failed command, matching operation", failed, QStringLiteral("after"), rule4},
        {"warnings, matching operation", warned, QStringLiteral("after"), rule4},
        {"only conflicts, matching operation", conflicted, QStringLiteral("after"), rule5},
        {"clean", clean, QStringLiteral("after"), rule5},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so no receipt carries over from the one before. For
        // "repository moved on" the receipt ends on "after" while the current operation is
        // "later", which gives rule3 although the run itself was clean.
        Record record = pendingRecord();
        record.receipt = c.receipt;
        EXPECT_EQ(record.recoveryGuidance(c.current), c.expected) << c.name;
    }
    EXPECT_FALSE(warned.succeeded());
    EXPECT_FALSE(failed.succeeded());
    // Conflicts alone do not make a run a failure, which is why the conflicted case gets rule5 and
    // not rule4.
    EXPECT_TRUE(conflicted.succeeded());
}

TEST(OperationJournal, AllWorkspacesOfARepositoryShareOneJournal)
{
    kelvo::test::TestRepo repo;
    const QString secondary = repo.addWorkspace(QStringLiteral("second"));
    const OperationJournal<UpdatePlan> mainJournal(repo.root());
    // This constructor takes a workspace root and finds the shared store itself. The expected path
    // is canonical, so the comparison also holds when the temporary folder is reached through a
    // symbolic link.
    EXPECT_EQ(mainJournal.directory(),
              QFileInfo(repo.root() + QStringLiteral("/.jj/repo")).canonicalFilePath() + QStringLiteral("/Kelvo-update-receipts"));
    EXPECT_FALSE(QFileInfo::exists(mainJournal.directory())); // created by the first save only

    const OperationJournal<UpdatePlan> secondaryJournal(secondary);
    EXPECT_EQ(secondaryJournal.directory(), mainJournal.directory());
    const auto record = OperationRecord<UpdatePlan>::pending(UpdatePlan{QJsonObject{{"operationID", "abc"}}});
    // Saved through one workspace and loaded through the other, which shows that the folder is
    // shared in practice and not just equal in name.
    secondaryJournal.save(record);
    const auto loaded = mainJournal.load();
    ASSERT_EQ(loaded.records.size(), 1);
    EXPECT_EQ(loaded.records.first(), record);

    QTemporaryDir notARepository;
    // The store is looked up during construction, so a folder without a repository fails here and
    // not at the first load or save. The error is a JJError, unlike the PersistenceError of an
    // unusable folder.
    EXPECT_THROW(OperationJournal<UpdatePlan>{notARepository.path()}, JJError);
}
