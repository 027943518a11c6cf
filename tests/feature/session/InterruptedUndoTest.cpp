// An Undo or a "Restore to here" of a rebase that moved the working copies of two workspaces, both
// with typed files, killed before each of its jj runs in turn; then a fresh start, then jj's own
// hint. Whatever the cut, every byte typed in either workspace is on disk, nothing is divergent,
// conflicted or stale, and the rewrite is whole or not done. Against the real jj, with the command
// run in a process of its own that is really killed. The cuts run in groups, each an entry of its
// own, so that they run side by side.
#include "feature/session/RepoSession.h"

#include "ZUVer/journal/CarryJournal.h"

#include "support/CutGroups.h"
#include "support/TypedWorkFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString sessionCommand = QStringLiteral(KELVO_TEST_SESSION_COMMAND);

// The cuts of each table in entries of this many, the last entry taking the rest (the command
// takes some 18 runs).
constexpr int cutsPerEntry = 6;
constexpr int entries = 3;

struct Variant {
    bool restore = false;
    bool autoUpdateStale = false;
    // A file saved in each workspace after the kill, before the start.
    bool saveAfterCut = false;
    // A terminal's `jj new` in the default workspace after the kill: the start then leaves the
    // rewrite as it is, and the user finishes it.
    bool terminalNewAfterCut = false;
    // A terminal's `jj commit` in the second workspace after the kill: it records that disk as the
    // cut left it, side.txt included when the Undo had not yet taken it off, into the user's commit.
    bool terminalCommitInWs2AfterCut = false;
    // A terminal's jj run after the kill whose command line carries the journal's ID and the
    // marks of each workspace's file update: it is still someone else's, and takes no step's place.
    bool terminalRunCarryingMarksAfterCut = false;
};

QStringList commandOf(const RebasedAndTyped& base, bool restore)
{
    return restore ? QStringList{"restore", base.beforeRebase, base.reviewed} : QStringList{"undo"};
}

QStringList without(QStringList listing, const QString& prefix)
{
    listing.erase(std::remove_if(listing.begin(), listing.end(), [&](const QString& e) { return e.startsWith(prefix); }),
                  listing.end());
    return listing;
}

void cutAtEveryStep(const Variant& v, const CutGroup& group)
{
    const RebasedAndTyped base(v.autoUpdateStale);
    // The whole rewrite, once, uncut: how many runs it takes, and what each disk holds after it.
    int runs = 0;
    QStringList wholeDefault;
    QStringList wholeWs2;
    {
        const CopiedWorkspaces whole(base);
        const KillingJJ counting(0);
        QString said;
        ASSERT_TRUE(runSessionCommand(sessionCommand, whole.repo.root(), commandOf(base, v.restore), counting, &said));
        ASSERT_TRUE(whole.rebaseTakenBack()) << said.toStdString();
        runs = counting.runs();
        wholeDefault = diskListing(whole.repo.root());
        wholeWs2 = diskListing(whole.ws2);
        // Everything typed stayed, and side.txt, which only the rebase brought, went.
        EXPECT_EQ(without(diskListing(base.repo.root()), "side.txt"), wholeDefault);
        EXPECT_EQ(without(diskListing(base.ws2), "side.txt"), wholeWs2);
    }
    ASSERT_GT(runs, 3);
    if (group.first > runs)
        GTEST_SKIP() << "the command takes " << runs << " runs, none of them in " << group.name();
    for (int cut = group.first; cut <= group.lastFor(runs); ++cut) {
        const std::string label = std::string(v.restore ? "restore" : "undo") + " cut before run " + std::to_string(cut);
        const CopiedWorkspaces c(base);
        const QStringList beforeDefault = diskListing(c.repo.root());
        const QStringList beforeWs2 = diskListing(c.ws2);
        // The number of runs may differ by one or two from the uncut run's (a check that finds
        // nothing to do skips its read): a command that ends before its cut must be whole.
        bool ended = false;
        {
            const KillingJJ killing(cut);
            ended = runSessionCommand(sessionCommand, c.repo.root(), commandOf(base, v.restore), killing);
        }
        if (v.saveAfterCut) {
            for (const QString& root : {c.repo.root(), c.ws2}) {
                QFile saved(root + "/saved-after-cut.txt");
                ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
                saved.write("saved after the cut\n");
            }
        }
        if (v.terminalNewAfterCut)
            c.repo.jj({"new"});
        if (v.terminalCommitInWs2AfterCut)
            c.repo.jj({"commit", "-m", "typed in ws2"}, c.ws2);
        if (v.terminalRunCarryingMarksAfterCut) {
            QStringList run;
            for (const CarryJournal& journal : CarryJournals(c.repo.root()).load().journals) {
                run << "--config=kelvo.journal=\"" + journal.id + "\"";
                for (size_t i = 0; i < journal.workspaces.size(); ++i)
                    run << "--config=kelvo.step" + QString::number(i) + "=\"" + journal.groupMark(i, 0) + "\"";
            }
            c.repo.jj(run + QStringList{"bookmark", "create", "marked", "-r", "@-"});
        }
        const QStringList ws2BeforeStart = diskListing(c.ws2);
        // The next start: it finishes the rewrite, or says what is left, and the user finishes it.
        {
            RepoSession next(c.repo.root());
            next.bootstrap();
            const std::vector<TypedWorkCarry::Interrupted> left = next.interruptedRewrites();
            if (!left.empty()) {
                EXPECT_TRUE(v.terminalNewAfterCut || v.terminalCommitInWs2AfterCut || v.terminalRunCarryingMarksAfterCut)
                    << label << ": " << left.front().text.toStdString();
                EXPECT_TRUE(left.front().text.contains("another jj command changed the repository")) << label;
                const RepoCommandResult finished = next.execute(RepoCommand::FinishInterruptedUndo{left.front().journalID});
                EXPECT_TRUE(next.interruptedRewrites().empty()) << label;
                if (v.terminalCommitInWs2AfterCut) {
                    // Finish says what it did and where side.txt went, never that it brought
                    // every workspace up to date while it left one as it was.
                    const auto* toast = finished.as<RepoCommandResult::Toast>();
                    const QString said = toast ? toast->text : QString();
                    if (said.contains("is no longer the one the Undo gave it")) {
                        EXPECT_FALSE(said.contains("every workspace")) << label << ": " << said.toStdString();
                    }
                    const QString intoCommit = c.repo.log("description(exact:\"typed in ws2\n\") & files(\"side.txt\")",
                                                          "change_id.short(12)").value(0);
                    if (!intoCommit.isEmpty()) {
                        EXPECT_TRUE(said.contains("side.txt is in commit \u201ctyped in ws2\u201d (" + intoCommit + ")"))
                            << label << ": " << said.toStdString();
                    }
                }
            }
        }
        if (v.terminalCommitInWs2AfterCut) {
            // The user's commit holds what the second disk held; nothing typed left either disk,
            // and nothing is divergent, conflicted or stale. Whether the rewrite is whole is the
            // user's to say now: their commit holds side.txt or not, as the disk did.
            EXPECT_EQ(without(diskListing(c.ws2), "side.txt"), without(ws2BeforeStart, "side.txt")) << label;
            EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{}) << label;
            EXPECT_EQ(c.repo.log("conflicts()", "change_id"), QStringList{}) << label;
            EXPECT_FALSE(c.stale(c.repo.root())) << label;
            EXPECT_FALSE(c.stale(c.ws2)) << label;
            continue;
        }
        EXPECT_FALSE(c.stale(c.repo.root())) << label;
        EXPECT_FALSE(c.stale(c.ws2)) << label;
        c.followJJsHint(c.repo.root());
        c.followJJsHint(c.ws2);

        const bool whole = c.rebaseTakenBack();
        EXPECT_TRUE(whole || !ended) << label << ": ended without being cut, yet not whole";
        QStringList listedDefault = diskListing(c.repo.root());
        QStringList listedWs2 = diskListing(c.ws2);
        if (v.saveAfterCut) {
            EXPECT_EQ(c.repo.readFile("saved-after-cut.txt"), "saved after the cut\n") << label;
            QFile there(c.ws2 + "/saved-after-cut.txt");
            EXPECT_TRUE(there.open(QIODevice::ReadOnly) && there.readAll() == "saved after the cut\n") << label;
            listedDefault = without(listedDefault, "saved-after-cut.txt");
            listedWs2 = without(listedWs2, "saved-after-cut.txt");
        }
        EXPECT_EQ(listedDefault, whole ? wholeDefault : beforeDefault) << label << (whole ? " (whole)" : " (not done)");
        EXPECT_EQ(listedWs2, whole ? wholeWs2 : beforeWs2) << label << (whole ? " (whole)" : " (not done)");
        // Not done means not begun: the rebase stands as it was, with both working copies on it.
        if (!whole) {
            EXPECT_FALSE(c.repo.log("side & ::default@ & ::ws2@", "commit_id").isEmpty()) << label;
        }
        EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{}) << label;
        EXPECT_EQ(c.repo.log("conflicts()", "change_id"), QStringList{}) << label;
        EXPECT_FALSE(c.stale(c.repo.root())) << label;
        EXPECT_FALSE(c.stale(c.ws2)) << label;
    }
}

} // namespace

class InterruptedUndo : public testing::TestWithParam<CutGroup> {};

TEST_P(InterruptedUndo, AnUndoKilledAtAnyStepIsWholeOrNotDoneAfterTheNextStart)
{
    cutAtEveryStep({}, GetParam());
}

TEST_P(InterruptedUndo, ARestoreKilledAtAnyStepIsWholeOrNotDoneAfterTheNextStart)
{
    cutAtEveryStep({.restore = true}, GetParam());
}

// jj's own update of a stale working copy would run at every jj command here, and files are
// saved after the kill: nothing may be stale for it to update, and the saves stay.
TEST_P(InterruptedUndo, AKilledUndoKeepsSavesMadeAfterTheCutWithJJUpdatingStaleWorkspacesItself)
{
    cutAtEveryStep({.autoUpdateStale = true, .saveAfterCut = true}, GetParam());
}

TEST_P(InterruptedUndo, AKilledRestoreKeepsSavesMadeAfterTheCutWithJJUpdatingStaleWorkspacesItself)
{
    cutAtEveryStep({.restore = true, .autoUpdateStale = true, .saveAfterCut = true}, GetParam());
}

// A terminal's `jj new` after the kill: the start rewrites nothing, says what is left, and Finish
// completes it.
TEST_P(InterruptedUndo, AKilledUndoThatATerminalMovedOnFromIsFinishedWhenTheUserAsks)
{
    cutAtEveryStep({.terminalNewAfterCut = true}, GetParam());
}

TEST_P(InterruptedUndo, AKilledRestoreThatATerminalMovedOnFromIsFinishedWhenTheUserAsks)
{
    cutAtEveryStep({.restore = true, .terminalNewAfterCut = true}, GetParam());
}

// A terminal's `jj commit` in the second workspace after the kill: Finish leaves that workspace's
// files as they are and says where side.txt went.
TEST_P(InterruptedUndo, AKilledUndoThatATerminalCommitFollowedSaysTrulyWhatFinishDid)
{
    cutAtEveryStep({.terminalCommitInWs2AfterCut = true}, GetParam());
}

TEST_P(InterruptedUndo, AKilledUndoThatATerminalRunCarryingItsMarksFollowedIsFinishedWhenTheUserAsks)
{
    cutAtEveryStep({.terminalRunCarryingMarksAfterCut = true}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kill, InterruptedUndo, testing::ValuesIn(cutGroups(cutsPerEntry, entries)), cutGroupName);

namespace {

// The typed files of RebasedAndTyped::type, as typed in the workspace at `root`.
void expectTyped(const QString& root, const QByteArray& who, const std::string& label)
{
    const auto read = [&root](const QString& name) {
        QFile file(root + "/" + name);
        return file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll()) : std::nullopt;
    };
    EXPECT_EQ(read("feat.txt"), std::optional<QByteArray>("feat\ntyped in " + who + "\n")) << label;
    EXPECT_TRUE(QFileInfo(root + "/run.sh").permissions().testFlag(QFile::ExeOwner)) << label << ": run.sh lost its +x";
    EXPECT_EQ(read("run.sh"), std::optional<QByteArray>("#!/bin/sh\n")) << label;
    EXPECT_EQ(read("typed-" + QString::fromUtf8(who) + ".txt"), std::optional<QByteArray>("new in " + who + "\n")) << label;
    EXPECT_EQ(read("renamed.txt"), std::optional<QByteArray>("old\n")) << label;
    EXPECT_FALSE(QFileInfo::exists(root + "/old.txt")) << label;
    EXPECT_FALSE(QFileInfo::exists(root + "/gone.txt")) << label;
}

} // namespace

// A journal left on disk says what a rewrite meant to write, and a start does not take its word:
// an Undo or restore killed right after it published, whose journal then names every typed file
// among the files to write, still leaves every typed byte and mode on disk after the next start,
// and after jj's hint.
class InterruptedJournalNamingTypedFiles : public testing::TestWithParam<bool> {};

TEST_P(InterruptedJournalNamingTypedFiles, TheNextStartKeepsEveryTypedFile)
{
    const bool restore = GetParam();
    const std::string label = restore ? "restore" : "undo";
    const RebasedAndTyped base;
    // The uncut command: the run that publishes it (a revert in sight of everyone).
    int published = 0;
    {
        const CopiedWorkspaces whole(base);
        const KillingJJ counting(0);
        ASSERT_TRUE(runSessionCommand(sessionCommand, whole.repo.root(), commandOf(base, restore), counting));
        const QStringList runs = counting.runArguments();
        for (int n = 0; n < runs.size() && published == 0; ++n) {
            if (runs[n].contains(" op revert ") && !runs[n].contains("--no-integrate-operation"))
                published = n + 1;
        }
    }
    ASSERT_GT(published, 0) << label << ": no publishing run";

    const CopiedWorkspaces c(base);
    {
        const KillingJJ killing(published + 1);
        ASSERT_FALSE(runSessionCommand(sessionCommand, c.repo.root(), commandOf(base, restore), killing)) << label;
    }
    const QDir journals(c.repo.root() + "/.jj/repo/Kelvo-carry");
    const QStringList names = journals.entryList({"*.json"}, QDir::Files);
    ASSERT_EQ(names.size(), 1) << label;
    QFile file(journals.filePath(names.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject journal = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray workspaces = journal.value("workspaces").toArray();
    ASSERT_EQ(workspaces.size(), 2) << label;
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        QJsonObject w = workspaces.at(i).toObject();
        QJsonArray paths = w.value("paths").toArray();
        ASSERT_TRUE(paths.contains("side.txt")) << label << ": the files were written before the cut";
        for (const char* typed : {"feat.txt", "run.sh", "renamed.txt", "old.txt", "gone.txt", "typed-default.txt", "typed-ws2.txt"})
            paths.append(typed);
        w.insert("paths", paths);
        workspaces.replace(i, w);
    }
    journal.insert("workspaces", workspaces);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(journal).toJson(QJsonDocument::Compact));
    file.close();

    {
        RepoSession next(c.repo.root());
        next.bootstrap();
        EXPECT_TRUE(next.interruptedRewrites().empty()) << label;
    }
    expectTyped(c.repo.root(), "default", label);
    expectTyped(c.ws2, "ws2", label);
    EXPECT_TRUE(c.rebaseTakenBack()) << label;
    EXPECT_FALSE(QFileInfo::exists(c.repo.root() + "/side.txt")) << label;
    c.followJJsHint(c.repo.root());
    c.followJJsHint(c.ws2);
    expectTyped(c.repo.root(), "default", label + " after jj's hint");
    expectTyped(c.ws2, "ws2", label + " after jj's hint");
    EXPECT_FALSE(c.stale(c.repo.root())) << label;
    EXPECT_FALSE(c.stale(c.ws2)) << label;
}

INSTANTIATE_TEST_SUITE_P(Kill, InterruptedJournalNamingTypedFiles, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Restore" : "Undo"; });
