// Files the user typed never leave the disk: Undo steps over the operations that only recorded a
// working copy and takes back whole actions, a restore keeps the edits, and a rewrite run from
// one workspace records every other workspace first and brings it up to date after. Against the
// real jj.
#include "feature/session/RepoSession.h"

#include "WorkflowTestSupport.h"

#include "ZUVer/journal/ActionHistory.h"
#include "support/DiskListing.h"
#include "support/FileSaver.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/TypedWorkFixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cctype>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

QString descriptionOf(const TestRepo& repo, const QString& changeID)
{
    return repo.log("change_id(" + changeID + ")", "description").join("").trimmed();
}

QString divergentChanges(const TestRepo& repo)
{
    return repo.log("divergent()", "change_id").join(",");
}

QByteArray fileIn(const QString& root, const QString& relative)
{
    QFile file(root + "/" + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// main on origin; feat one commit on it ("first"); trunk moved on past feat's base; the working
// copy an empty change on feat.
struct FeatureBehindTrunk {
    TestRepo repo{TestRepo::Remote::Origin};
    QString first;

    FeatureBehindTrunk()
    {
        forbidEditors();
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.jj({"new", "main"});
        repo.commit("trunk moves", {{"t.txt", "t\n"}});
        repo.setBookmark("main");
        repo.push("main");
        repo.jj({"new", "main-"});
        first = repo.commit("first", {{"f.txt", "1\n"}});
        repo.createBookmark("feat");
    }
};

} // namespace

// Two ways an operation that only records typed files becomes the newest one: a terminal's
// `jj st`, and Kelvo's own refusal of an expired preview, which records the edits before it
// compares. Undo must step over it to the user's last action.
TEST(TypedWork, UndoStepsOverRecordedEditsToTheLastActionAndKeepsThem)
{
    struct Case {
        const char* label;
        std::function<void(FeatureBehindTrunk&, RepoSession&, const RepoCommandResult& plan, const QString& before)> after;
    };
    const Case cases[] = {
        {"jj st in a terminal",
         [](FeatureBehindTrunk& f, RepoSession&, const RepoCommandResult&, const QString&) { f.repo.jj({"st"}); }},
        {"expired preview refused",
         [](FeatureBehindTrunk&, RepoSession& session, const RepoCommandResult& planned, const QString&) {
             const auto* plan = planned.as<RepoCommandResult::LocalStackUpdatePlan>();
             ASSERT_TRUE(plan);
             // A preview that typed files alone would not spoil runs; this one no longer matches
             // what jj finds once it has recorded them.
             LocalStackUpdatePlan spoiled = plan->plan;
             spoiled.affectedCommits.pop_back();
             const QString refusal =
                 refusalOf([&] { session.execute(RepoCommand::ExecuteLocalStackUpdate{spoiled}); });
             EXPECT_FALSE(refusal.isEmpty());
         }},
    };
    for (const Case& c : cases) {
        FeatureBehindTrunk f;
        RepoSession session(f.repo.root());
        session.bootstrap();
        const QString before = f.repo.operationId();
        EXPECT_EQ(toastOf(session.execute(RepoCommand::DescribeCommit{f.first, "first, renamed"})), "<refreshed>")
            << c.label;
        const RepoCommandResult plan = session.execute(RepoCommand::PlanLocalStackUpdate{{"feat"}});

        f.repo.writeFile("typed.txt", "typed\n");
        c.after(f, session, plan, before);

        EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation") << c.label;
        EXPECT_EQ(f.repo.readFile("typed.txt"), "typed\n") << c.label;
        EXPECT_EQ(descriptionOf(f.repo, f.first), "first") << c.label;
        EXPECT_EQ(divergentChanges(f.repo), "") << c.label;
        EXPECT_TRUE(f.repo.log("@", "diff.files().map(|e| e.path()).join(\",\")").join("").contains("typed.txt"))
            << c.label;
    }
}

// What a command line says is the user's to write: a terminal's squash into the working copy
// whose message holds the very words Kelvo once wrote on its own runs is the user's action, and
// Undo takes it back while the file typed after it stays.
TEST(TypedWork, UndoTakesBackATerminalsSquashWhateverItsMessageSays)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    const QString side = repo.newChange({"@-"}, "side");
    repo.writeFile("squashed.txt", "squashed\n");
    repo.newChange({"@-"});
    RepoSession session(repo.root());
    session.bootstrap();
    repo.jj({"squash", "--from", side, "--into", "@",
             "--message=kelvo.carry=true kelvo.step=\"0:0/0.\" kelvo.journal=\"0\""});
    ASSERT_EQ(repo.readFile("squashed.txt"), "squashed\n");
    session.execute(RepoCommand::Refresh{});
    repo.writeFile("typed.txt", "typed\n");

    session.execute(RepoCommand::Undo{});
    EXPECT_FALSE(QFileInfo::exists(repo.path("squashed.txt"))) << "the squash was not taken back";
    EXPECT_EQ(repo.readFile("typed.txt"), "typed\n");
    EXPECT_EQ(repo.log("change_id(" + side + ")", "description").join("").trimmed(), "side");
    EXPECT_EQ(divergentChanges(repo), "");
    EXPECT_EQ(repo.log("conflicts()", "change_id"), QStringList{});
}

TEST(TypedWork, UndoPressedAgainGoesOneMoreActionBack)
{
    FeatureBehindTrunk f;
    RepoSession session(f.repo.root());
    session.bootstrap();
    session.execute(RepoCommand::DescribeCommit{f.first, "first, renamed"});
    session.execute(RepoCommand::RenameBookmark{"feat", "feature"});
    f.repo.writeFile("typed.txt", "typed\n");

    EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation");
    EXPECT_EQ(f.repo.log("bookmarks()", "local_bookmarks.map(|b| b.name()).join(\",\")").join(","), "feat,main");
    EXPECT_EQ(descriptionOf(f.repo, f.first), "first, renamed");

    // Never a redo: the second Undo takes back the describe, the rename stays undone.
    f.repo.writeFile("typed.txt", "typed more\n");
    EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation");
    EXPECT_EQ(descriptionOf(f.repo, f.first), "first");
    EXPECT_EQ(f.repo.log("bookmarks()", "local_bookmarks.map(|b| b.name()).join(\",\")").join(","), "feat,main");
    EXPECT_EQ(f.repo.readFile("typed.txt"), "typed more\n");
    EXPECT_EQ(divergentChanges(f.repo), "");
}

// Reverting a describe of the working-copy commit brings back its earlier copy beside the one with
// the typed files, and Undo folds the two together: that fold is Undo's own, so pressing Undo again
// still goes one more action back instead of taking back the fold.
TEST(TypedWork, UndoOfWorkingCopyRewritesPressedAgainGoesOneMoreActionBack)
{
    FeatureBehindTrunk f;
    RepoSession session(f.repo.root());
    session.bootstrap();
    const QString workingCopy = f.repo.log("@", "change_id").join("").trimmed();
    session.execute(RepoCommand::DescribeCommit{workingCopy, "two"});
    session.execute(RepoCommand::DescribeCommit{workingCopy, "three"});
    f.repo.writeFile("typed.txt", "typed\n");

    EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation");
    EXPECT_EQ(descriptionOf(f.repo, workingCopy), "two");
    EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation");
    EXPECT_EQ(descriptionOf(f.repo, workingCopy), "");
    EXPECT_EQ(f.repo.readFile("typed.txt"), "typed\n");
    EXPECT_EQ(divergentChanges(f.repo), "");
}

// Abandoning a bookmark is three jj operations (detach, abandon, delete): one Undo brings back the
// commit and the bookmark on it, not the bookmark alone.
TEST(TypedWork, UndoTakesBackEveryOperationOfOneAction)
{
    FeatureBehindTrunk f;
    const QString firstCommit = f.repo.commitId(f.first);
    RepoSession session(f.repo.root());
    session.bootstrap();
    const QString before = f.repo.operationId();
    EXPECT_EQ(toastOf(session.execute(RepoCommand::AbandonBookmark{"feat"})), "<refreshed>");
    ASSERT_EQ(f.repo.log("bookmarks(exact:\"feat\")", "commit_id"), QStringList{});
    const std::vector<RecordedAction> recorded = ActionHistory(f.repo.root()).load();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back().command, "abandonBookmark");
    EXPECT_GE(recorded.back().operationIDs.size(), 2);

    f.repo.writeFile("typed.txt", "typed\n");
    EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation");
    EXPECT_EQ(f.repo.commitId("feat"), firstCommit);
    EXPECT_EQ(f.repo.readFile("typed.txt"), "typed\n");
    EXPECT_EQ(divergentChanges(f.repo), "") << f.repo.jj({"log", "--ignore-working-copy", "-r", "all()"}).toStdString() << f.repo.jj({"op", "log", "--ignore-working-copy", "-n", "12"}).toStdString();
    EXPECT_NE(f.repo.operationId(), before);
}

// Every rewrite of the stack another workspace stands on, journaled or not, records that
// workspace's typed files first and brings it up to date after: jj answers there without "stale",
// and the files stay on its disk.
TEST(TypedWork, RewritesUnderAnotherWorkspaceKeepItsFilesAndLeaveItUpToDate)
{
    struct Case {
        const char* label;
        std::function<RepoCommandResult(FeatureBehindTrunk&, RepoSession&)> run;
    };
    const Case cases[] = {
        {"local stack update",
         [](FeatureBehindTrunk&, RepoSession& session) {
             const RepoCommandResult planned = session.execute(RepoCommand::PlanLocalStackUpdate{{"feat"}});
             const auto* plan = planned.as<RepoCommandResult::LocalStackUpdatePlan>();
             EXPECT_TRUE(plan);
             return plan ? session.execute(RepoCommand::ExecuteLocalStackUpdate{plan->plan}) : planned;
         }},
        {"reparent to trunk",
         [](FeatureBehindTrunk&, RepoSession& session) { return session.execute(RepoCommand::ReparentToTrunk{"feat"}); }},
        {"stage hunks",
         [](FeatureBehindTrunk& f, RepoSession& session) {
             f.repo.writeFile("f.txt", "1\nstaged\n");
             return session.execute(RepoCommand::StageHunks{"f.txt", {0}, "feat", helperPath(), std::nullopt});
         }},
        {"describe",
         [](FeatureBehindTrunk& f, RepoSession& session) {
             return session.execute(RepoCommand::DescribeCommit{f.first, "first, renamed"});
         }},
    };
    for (const Case& c : cases) {
        FeatureBehindTrunk f;
        const QString ws2 = f.repo.addWorkspace("ws2", "feat");
        RepoSession session(f.repo.root());
        session.bootstrap();
        {
            QFile typed(ws2 + "/typed-there.txt");
            ASSERT_TRUE(typed.open(QIODevice::WriteOnly));
            typed.write("typed there\n");
        }
        const RepoCommandResult result = c.run(f, session);
        EXPECT_NE(toastOf(result), "") << c.label;
        const RunResult status = f.repo.tryJJ({"st"}, ws2);
        EXPECT_EQ(status.exitCode, 0) << c.label << " " << status.err.toStdString();
        EXPECT_FALSE(status.err.contains("stale")) << c.label << " " << status.err.toStdString();
        EXPECT_EQ(fileIn(ws2, "typed-there.txt"), "typed there\n") << c.label;
        EXPECT_EQ(divergentChanges(f.repo), "") << c.label;
    }
}

namespace {

bool conflicted(const TestRepo& repo, const QString& revision, const QString& workingDirectory = {})
{
    return repo.jj({"log", "--no-graph", "-r", revision, "-T", "conflict"}, workingDirectory).trimmed() == "true";
}

QStringList localBookmarks(const TestRepo& repo)
{
    return repo.jj({"bookmark", "list", "-T", "name ++ if(conflict, \"(conflicted)\") ++ \"\\n\""})
        .split('\n', Qt::SkipEmptyParts);
}

JJOp operation(const QString& id)
{
    JJOp op;
    op.opID = id;
    return op;
}

} // namespace

namespace {

struct TakeBackRun {
    FeatureBehindTrunk& f;
    RepoSession& session;
    QString ws2;          // the second workspace's root, when the case has one
    QString startOp;      // the operation before the action
    QString workingCopy;  // the change of the workspace the file is typed in
};
struct TakeBackCase {
    const char* label;
    bool secondWorkspace;
    std::function<void(TakeBackRun&)> act;
    std::function<void(TakeBackRun&)> takeBack;
    std::function<void(TakeBackRun&, const std::string&)> takenBack;
};

// One action taken back by Undo or "Restore to here", typed work saved before and after it.
std::vector<TakeBackCase> takeBackCases()
{
    const auto undo = [](TakeBackRun& r) {
        EXPECT_EQ(toastOf(r.session.execute(RepoCommand::Undo{})), "Undid last operation");
    };
    const auto restore = [](TakeBackRun& r) {
        EXPECT_EQ(toastOf(r.session.execute(RepoCommand::RestoreToOp{operation(r.startOp), r.f.repo.operationId()})),
                  "Restored to " + r.startOp.left(12));
    };
    const auto undescribed = [](TakeBackRun& r, const std::string& label) {
        EXPECT_EQ(descriptionOf(r.f.repo, r.workingCopy), "") << label;
    };
    const std::vector<TakeBackCase> cases = {
        {"undo", false, [](TakeBackRun& r) { r.session.execute(RepoCommand::DescribeCommit{r.workingCopy, "described"}); },
         undo, undescribed},
        {"two undos", false,
         [](TakeBackRun& r) {
             r.session.execute(RepoCommand::DescribeCommit{r.workingCopy, "once"});
             r.session.execute(RepoCommand::DescribeCommit{r.workingCopy, "twice"});
         },
         [undo](TakeBackRun& r) {
             undo(r);
             EXPECT_EQ(descriptionOf(r.f.repo, r.workingCopy), "once");
             undo(r);
         },
         undescribed},
        {"restore", false, [](TakeBackRun& r) { r.session.execute(RepoCommand::DescribeCommit{r.workingCopy, "described"}); },
         restore, undescribed},
        {"restore with a second workspace", true,
         [](TakeBackRun& r) {
             r.session.execute(RepoCommand::DescribeCommit{r.workingCopy, "described"});
             // Typed in this workspace too: the restore carries two workspaces, one after the other.
             r.f.repo.writeFile("own.txt", "own\n");
             r.f.repo.jj({"st"});
         },
         restore,
         [undescribed](TakeBackRun& r, const std::string& label) {
             undescribed(r, label);
             EXPECT_EQ(r.f.repo.readFile("own.txt"), "own\n") << label;
         }},
        {"undo of create from the working copy", false,
         [](TakeBackRun& r) {
             r.session.execute(RepoCommand::CreateBookmark{
                 {"fromwc", std::nullopt, BookmarkStartingPoint::WorkingCopy{}, false, false}});
             ASSERT_TRUE(localBookmarks(r.f.repo).contains("fromwc"));
         },
         undo,
         [](TakeBackRun& r, const std::string& label) {
             EXPECT_EQ(localBookmarks(r.f.repo), QStringList({"feat", "main"})) << label;
         }},
        {"undo of create and include", false,
         [](TakeBackRun& r) {
             const QStringList parents = parentIDs(r.f.repo, "@");
             r.session.execute(RepoCommand::CreateBookmark{
                 {"fresh", std::nullopt, BookmarkStartingPoint::TipOfParent{}, true, false}});
             ASSERT_NE(parentIDs(r.f.repo, "@"), parents);
         },
         undo,
         [](TakeBackRun& r, const std::string& label) {
             EXPECT_EQ(localBookmarks(r.f.repo), QStringList({"feat", "main"})) << label;
             EXPECT_EQ(parentIDs(r.f.repo, "@"), QStringList({r.f.repo.commitId("feat")})) << label;
         }},
        // The remote holds what was pushed whatever Undo does here: it says so, not "Undid".
        {"undo of a push", false,
         [](TakeBackRun& r) {
             const Bookmark feat = r.session.refreshSnapshot()->repoState.bookmarks.at("feat");
             r.session.execute(RepoCommand::Push{feat});
             ASSERT_EQ(r.f.repo.log("feat@origin", "commit_id"), QStringList({r.f.repo.commitId("feat")}));
         },
         [](TakeBackRun& r) {
             EXPECT_EQ(toastOf(r.session.execute(RepoCommand::Undo{})),
                       "Undo could not take everything back: the remote keeps what was pushed. Only this "
                       "repository's record of the push was taken back, and a fetch brings that back too.");
         },
         [](TakeBackRun& r, const std::string& label) {
             EXPECT_EQ(r.f.repo.log("present(feat@origin)", "commit_id"), QStringList{}) << label;
             const RunResult remote = run("git", {"--git-dir", r.f.repo.remotePath(), "rev-parse", "refs/heads/feat"});
             EXPECT_EQ(remote.out.trimmed(), r.f.repo.commitId("feat")) << label;
         }},
    };
    return cases;
}

class TakingAnActionBack : public ::testing::TestWithParam<size_t> {};

} // namespace

// A file already in the working-copy commit, typed on after an action, then the action taken
// back: the file holds exactly the typed bytes, nothing is made conflicted, and the action is
// gone. jj's revert or restore brings back an older text of that file; the typed one must win
// whole, never as a three-way merge of the two.
TEST_P(TakingAnActionBack, KeepsTypedFilesByteForByte)
{
    const TakeBackCase c = takeBackCases().at(GetParam());
    const std::string label = c.label;
    FeatureBehindTrunk f;
    const QString ws2 = c.secondWorkspace ? f.repo.addWorkspace("ws2", "feat") : QString();
    const QString typedIn = c.secondWorkspace ? ws2 : f.repo.root();
    const auto type = [&](const QByteArray& text, bool append) {
        QFile file(typedIn + "/notes.txt");
        ASSERT_TRUE(file.open(append ? QIODevice::Append : QIODevice::WriteOnly));
        file.write(text);
    };
    type("one\n", false);
    f.repo.jj({"st"}, typedIn);
    RepoSession session(f.repo.root());
    session.bootstrap();
    TakeBackRun run{f, session, ws2, f.repo.operationId(), f.repo.jj({"log", "--no-graph", "-r", "@", "-T", "change_id"}, typedIn).trimmed()};
    c.act(run);
    type("two\n", true);
    if (!c.secondWorkspace)
        f.repo.jj({"st"}, typedIn);
    c.takeBack(run);

    EXPECT_EQ(fileIn(typedIn, "notes.txt"), "one\ntwo\n") << label;
    EXPECT_FALSE(conflicted(f.repo, "@", typedIn)) << label;
    EXPECT_EQ(f.repo.log("conflicts()", "commit_id"), QStringList{}) << label;
    EXPECT_EQ(divergentChanges(f.repo), "") << label << f.repo.jj({"log", "--ignore-working-copy", "-r", "all()"}).toStdString() << f.repo.jj({"op", "log", "--ignore-working-copy", "-n", "12", "-T", "description ++ \"\\n\""}).toStdString();
    EXPECT_EQ(f.repo.jj({"log", "--no-graph", "-r", "@", "-T", "change_id"}, typedIn).trimmed(), run.workingCopy)
        << label;
    c.takenBack(run, label);
}

// One entry a case, so that ctest runs them side by side.
INSTANTIATE_TEST_SUITE_P(TypedWork, TakingAnActionBack, ::testing::Range<size_t>(0, takeBackCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = takeBackCases().at(info.param).label;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Two jj commands that ran at once leave two operation heads, which jj joins into a merge
// operation at its next run; jj cannot revert that one. Undo takes back the joined actions one
// press at a time instead of failing on every press.
TEST(TypedWork, UndoStepsOverJJsJoinOfTwoOperations)
{
    FeatureBehindTrunk f;
    const QString fork = f.repo.operationId();
    f.repo.jj({"bookmark", "create", "left", "-r", "feat"});
    f.repo.jj({"--at-op", fork, "bookmark", "create", "right", "-r", "feat"});
    f.repo.jj({"st"});
    ASSERT_EQ(f.repo.jj({"op", "log", "-n", "1", "--no-graph", "-T", "self.parents().len()"}).trimmed(), "2");
    RepoSession session(f.repo.root());
    session.bootstrap();

    EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation");
    const QStringList afterOne = localBookmarks(f.repo);
    EXPECT_EQ(afterOne.size(), 3) << afterOne.join(",").toStdString();
    EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation");
    EXPECT_EQ(localBookmarks(f.repo), QStringList({"feat", "main"}));
}

// A terminal's jj run that lands while a Kelvo action runs is not part of that action: Undo takes
// back the action alone, and the terminal's operation is the action before it.
TEST(TypedWork, AnOperationFromATerminalDuringAnActionIsNotRecordedWithIt)
{
    FeatureBehindTrunk f;
    RepoSession session(f.repo.root());
    session.bootstrap();
    QTemporaryDir wrapper;
    {
        // The terminal's run starts just before Kelvo's describe does.
        QFile script(wrapper.path() + "/jj");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\ncase \" $* \" in *\" describe \"*) '" + realJJPath() + "' -R '" +
                      f.repo.root() + "' bookmark create terminal -r feat >/dev/null 2>&1 ;; esac\nexec '" +
                      realJJPath() + "' \"$@\"\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    {
        const PathPrepend path(wrapper.path());
        session.execute(RepoCommand::DescribeCommit{f.first, "first, renamed"});
    }
    ASSERT_TRUE(localBookmarks(f.repo).contains("terminal"));
    const QString terminalOp =
        f.repo.jj({"op", "log", "--no-graph", "-T", "if(self.description().contains(\"create bookmark terminal\"), self.id())"})
            .trimmed();
    ASSERT_FALSE(terminalOp.isEmpty());
    const std::vector<RecordedAction> recorded = ActionHistory(f.repo.root()).load();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back().command, "describeCommit");
    EXPECT_FALSE(recorded.back().operationIDs.contains(terminalOp));

    EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation");
    EXPECT_EQ(descriptionOf(f.repo, f.first), "first");
    EXPECT_TRUE(localBookmarks(f.repo).contains("terminal"));
}

namespace {

// A working copy that adds a file and changes another on top of a base, then described: the
// action an Undo or a restore to the operation before it takes back. `start` is that operation,
// `described` the one after the action.
struct DescribedWorkingCopy {
    TestRepo repo;
    QString change;
    QString start;
    QString described;

    DescribedWorkingCopy()
    {
        forbidEditors();
        repo.jj({"config", "set", "--repo", "working-copy.eol-conversion", "input"});
        repo.commit("base", {{"t.txt", "renamed later\n"},
                             {"m.txt", "parent\n"},
                             {"becomes-folder", "a file\n"},
                             {"crlf.txt", "a\nb\n"},
                             {"run.sh", "#!/bin/sh\n"}});
        repo.writeFile("added.txt", "added by the working copy\n");
        repo.writeFile("m.txt", "changed by the working copy\n");
        repo.jj({"st"});
        change = repo.changeId("@");
        start = repo.operationId();
    }

    void act(RepoSession& session)
    {
        EXPECT_EQ(toastOf(session.execute(RepoCommand::DescribeCommit{change, "described"})), "<refreshed>");
        described = repo.operationId();
    }

    // One of each kind of typed change, none of them recorded yet.
    void type() const
    {
        QFile::rename(repo.path("t.txt"), repo.path("u.txt"));
        repo.writeFile("line\nfeed.txt", "a name with a line feed\n");
        repo.removeFile("added.txt");
        repo.writeFile("m.txt", "parent\n");
        repo.removeFile("becomes-folder");
        QDir(repo.root()).mkpath("becomes-folder");
        repo.writeFile("becomes-folder/inside.txt", "inside\n");
        repo.writeFile("crlf.txt", "a\r\nb\r\nc\r\n");
        QFile(repo.path("run.sh")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    RepoCommandResult takeBack(RepoSession& session, bool restore) const
    {
        if (!restore)
            return session.execute(RepoCommand::Undo{});
        // Reviewed before the files were typed: Kelvo's own recording of them is no change of
        // someone else's.
        return session.execute(RepoCommand::RestoreToOp{operation(start), described});
    }
};

} // namespace

// Undo and "Restore to here" leave every kind of typed change exactly as it is on disk: a rename
// (not a copy), a name with a line feed, a deleted file the working copy added, an edit back to
// the parent's text, a file replaced by a folder, CRLF text under eol-conversion "input" and an
// executable bit. The restore goes through at the first try although the typed files were
// recorded after the log was reviewed.
TEST(TypedWork, UndoAndRestoreLeaveEveryKindOfTypedChangeAsItIsOnDisk)
{
    for (const bool restore : {false, true}) {
        const std::string label = restore ? "restore" : "undo";
        DescribedWorkingCopy f;
        RepoSession session(f.repo.root());
        session.bootstrap();
        f.act(session);
        f.type();
        const QStringList before = diskListing(f.repo.root());
        const QString said = toastOf(f.takeBack(session, restore));
        EXPECT_EQ(said, restore ? "Restored to " + f.start.left(12) : QString("Undid last operation")) << label;
        EXPECT_EQ(diskListing(f.repo.root()), before) << label;
        EXPECT_EQ(f.repo.readFile("crlf.txt"), "a\r\nb\r\nc\r\n") << label;
        EXPECT_EQ(descriptionOf(f.repo, f.change), "") << label;
        EXPECT_FALSE(conflicted(f.repo, "@", f.repo.root())) << label;
        EXPECT_EQ(divergentChanges(f.repo), "") << label;
        // jj agrees: its record of the working copy is what the disk holds, nothing more to record.
        const QString status = f.repo.jj({"diff", "--summary", "-r", "@"});
        EXPECT_TRUE(status.contains("R {t.txt => u.txt}") || (status.contains("D t.txt") && status.contains("A u.txt")))
            << label << ": " << status.toStdString();
        EXPECT_FALSE(status.contains("added.txt")) << label << ": " << status.toStdString();
        EXPECT_FALSE(status.contains("m.txt")) << label << ": " << status.toStdString();
    }
}

// Files saved while an Undo or a restore runs, by a jj in front of the real one that saves just
// before each of its runs (a new file, and a line added to a file already typed), and by a saver
// on a timer: every one is on disk afterwards with its last bytes.
TEST(TypedWork, FilesSavedWhileUndoOrRestoreRunsStayOnDisk)
{
    for (const bool restore : {false, true}) {
        const std::string label = restore ? "restore" : "undo";
        DescribedWorkingCopy f;
        RepoSession session(f.repo.root());
        session.bootstrap();
        f.act(session);
        f.repo.writeFile("typed.txt", "typed\n");
        QTemporaryDir wrapper;
        QFile script(wrapper.path() + "/jj");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\n{ flock 9\nn=$(( $(cat '" + wrapper.path() + "/count' 2>/dev/null || echo 0) + 1 ))\n"
                      "echo $n > '" + wrapper.path() + "/count'\n"
                      "echo \"before run $n\" > \"" + f.repo.root() + "/before-run-$n.txt\"\n"
                      "echo \"line $n\" >> '" + f.repo.root() + "/typed.txt'\n"
                      "} 9>'" + wrapper.path() + "/lock'\n"
                      "exec '" + realJJPath() + "' \"$@\"\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        FileSaver saver(f.repo.root(), std::chrono::milliseconds(10));
        QString said;
        {
            const PathPrepend path(wrapper.path());
            said = toastOf(f.takeBack(session, restore));
        }
        const int saved = saver.stop();
        EXPECT_EQ(said, restore ? "Restored to " + f.start.left(12) : QString("Undid last operation")) << label;
        EXPECT_EQ(descriptionOf(f.repo, f.change), "") << label;

        QFile counted(wrapper.path() + "/count");
        ASSERT_TRUE(counted.open(QIODevice::ReadOnly));
        const int runs = counted.readAll().trimmed().toInt();
        ASSERT_GT(runs, 2) << label;
        const QByteArray typed = f.repo.readFile("typed.txt");
        EXPECT_TRUE(typed.startsWith("typed\n")) << label;
        for (int n = 1; n <= runs; ++n) {
            EXPECT_EQ(f.repo.readFile("before-run-" + QString::number(n) + ".txt"), "before run " + QByteArray::number(n) + "\n")
                << label << " run " << n;
            EXPECT_TRUE(typed.contains("\nline " + QByteArray::number(n) + "\n")) << label << " run " << n;
        }
        for (int n = 0; n < saved; ++n)
            EXPECT_EQ(f.repo.readFile("saved-" + QString::number(n) + ".txt"), FileSaver::content(n))
                << label << " save " << n;
        // Recorded now, the saves are the working copy's own files, nothing conflicted.
        EXPECT_FALSE(conflicted(f.repo, "@", f.repo.root())) << label;
        EXPECT_TRUE(f.repo.jj({"diff", "--summary", "-r", "@"}).contains("saved-0.txt")) << label;
    }
}

namespace {

class CutOffAtAnyStep : public ::testing::TestWithParam<bool> {};

} // namespace

// An Undo or a restore that stops at any of its jj runs (the process was killed there: no later
// run happens) leaves every typed file on disk, and jj's own advice for the state it left
// (`jj workspace update-stale`) keeps them, as does the next start.
TEST_P(CutOffAtAnyStep, LeavesTypedFilesForJJsOwnUpdate)
{
    const bool restore = GetParam();
    for (int cut = 1;; ++cut) {
        const std::string label = std::string(restore ? "restore" : "undo") + " cut at run " + std::to_string(cut);
        DescribedWorkingCopy f;
        std::optional<RepoSession> session(std::in_place, f.repo.root());
        session->bootstrap();
        f.act(*session);
        f.type();
        f.repo.writeFile("typed.txt", "typed\n");
        const QStringList before = diskListing(f.repo.root());

        QTemporaryDir wrapper;
        QFile script(wrapper.path() + "/jj");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nn=$(( $(cat '" + wrapper.path() + "/count' 2>/dev/null || echo 0) + 1 ))\n"
                      "echo $n > '" + wrapper.path() + "/count'\n"
                      "[ $n -ge " + QString::number(cut) + " ] && exit 1\n"
                      "exec '" + realJJPath() + "' \"$@\"\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            const PathPrepend path(wrapper.path());
            try {
                f.takeBack(*session, restore);
            } catch (...) {
            }
        }
        session.reset();
        QFile counted(wrapper.path() + "/count");
        ASSERT_TRUE(counted.open(QIODevice::ReadOnly));
        const bool finished = counted.readAll().trimmed().toInt() < cut;

        // What a user would do next: start again, and follow jj's advice.
        RepoSession next(f.repo.root());
        next.bootstrap();
        f.repo.tryJJ({"workspace", "update-stale"});
        f.repo.jj({"st"});
        EXPECT_EQ(diskListing(f.repo.root()), before) << label;
        EXPECT_EQ(f.repo.readFile("typed.txt"), "typed\n") << label;
        EXPECT_EQ(f.repo.readFile("crlf.txt"), "a\r\nb\r\nc\r\n") << label;
        if (finished)
            break;
    }
}

// The Undo and the restore are one entry each, so that ctest runs them side by side.
INSTANTIATE_TEST_SUITE_P(TypedWork, CutOffAtAnyStep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Restore" : "Undo");
                         });

namespace {

// What a user reads of the repository: every visible commit with its change, description,
// bookmarks, parents, the working copies on it and its whole change (bytes and modes), but for
// files named `later.txt`. Commit IDs are left out: a rewrite that gives back the same commits
// under new IDs gives back the same state.
QString repositoryState(const TestRepo& repo)
{
    return repo.jj({"--ignore-working-copy", "log", "--no-graph", "-r", "all() ~ root()", "-T",
                    "self.change_id() ++ \" \" ++ self.description().first_line() ++ \" [\" ++ "
                    "self.local_bookmarks().map(|b| b.name()).join(\",\") ++ \"] on \" ++ "
                    "self.parents().map(|p| p.change_id()).join(\",\") ++ \" wc:\" ++ self.working_copies() ++ "
                    "if(self.divergent(), \" divergent\") ++ if(self.conflict(), \" conflicted\") ++ \"\\n\" ++ "
                    "self.diff(\"~glob:'**/later.txt'\").git() ++ \"\\n\""});
}

} // namespace

// A "Restore to here" with files typed since the operation it goes back to carries them, and is
// an action like any other: Undo right after it takes the restore back, whole, in every workspace,
// with every typed file on disk, and the Undo after that goes on to the action before the restore.
TEST(TypedWork, UndoTakesBackARestoreThatCarriedTypedFiles)
{
    struct Case {
        const char* label;
        // Files typed in both workspaces between the restore and the Undo: the Undo carries them.
        bool typedAfterRestore;
    };
    const Case cases[] = {
        {"nothing typed after the restore", false},
        {"typed after the restore", true},
    };
    for (const Case& c : cases) {
        const std::string label = c.label;
        RebasedAndTyped f;
        RepoSession session(f.repo.root());
        session.bootstrap();
        const QString feat = f.repo.log("feat", "change_id").join("").trimmed();
        EXPECT_EQ(toastOf(session.execute(RepoCommand::DescribeCommit{feat, "feat, described"})), "<refreshed>") << label;
        const QString described =
            f.repo.jj({"--ignore-working-copy", "op", "log", "--no-graph", "-n1", "-T", "id"}).trimmed();
        const QString stateBefore = repositoryState(f.repo);
        ASSERT_TRUE(stateBefore.contains("feat, described [feat]")) << label;

        const QStringList beforeDefault = diskListing(f.repo.root());
        const QStringList beforeWs2 = diskListing(f.ws2);
        QStringList diskDefault = beforeDefault;
        QStringList diskWs2 = beforeWs2;
        // Every file where the step left it, and jj agrees with every workspace about its files.
        const auto checkDisks = [&](const std::string& step) {
            EXPECT_EQ(diskListing(f.repo.root()), diskDefault) << label << ", " << step;
            EXPECT_EQ(diskListing(f.ws2), diskWs2) << label << ", " << step;
            EXPECT_EQ(divergentChanges(f.repo), "") << label << ", " << step;
            EXPECT_EQ(f.repo.log("conflicts()", "change_id"), QStringList{}) << label << ", " << step;
            for (const QString& root : {f.repo.root(), f.ws2}) {
                const RunResult status = f.repo.tryJJ({"--config", "snapshot.auto-update-stale=false", "st"}, root);
                EXPECT_FALSE(status.err.contains("stale")) << label << ", " << step << ": " << status.err.toStdString();
            }
        };
        // Back to the operation right before the typed files were recorded (the describe's own
        // recording): the restore carries them in both workspaces and writes no other file.
        EXPECT_EQ(toastOf(session.execute(RepoCommand::RestoreToOp{operation(f.reviewed), described})),
                  "Restored to " + f.reviewed.left(12))
            << label;
        ASSERT_TRUE(f.repo.jj({"--ignore-working-copy", "op", "log", "--no-graph", "-n1", "-T", "description"})
                        .startsWith("revert operation "))
            << label << ": the restore did not carry";
        EXPECT_EQ(descriptionOf(f.repo, feat), "feat") << label;
        checkDisks("restored");

        if (c.typedAfterRestore) {
            for (const QString& root : {f.repo.root(), f.ws2}) {
                QFile later(root + "/later.txt");
                ASSERT_TRUE(later.open(QIODevice::WriteOnly));
                later.write("typed after the restore\n");
            }
        }
        EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation") << label;
        EXPECT_EQ(repositoryState(f.repo), stateBefore)
            << label << "\n"
            << f.repo.jj({"--ignore-working-copy", "op", "log", "-n", "14"}).toStdString();
        // The disks as before the restore, with what was typed after it.
        diskDefault = beforeDefault;
        diskWs2 = beforeWs2;
        if (c.typedAfterRestore) {
            const QString later = "later.txt\tfile\t"
                                  + QCryptographicHash::hash("typed after the restore\n", QCryptographicHash::Sha256).toHex();
            diskDefault << later;
            diskWs2 << later;
            diskDefault.sort();
            diskWs2.sort();
        }
        checkDisks("restore undone");

        // The next Undo takes back the describe, as it would have without the restore; the rebase stays.
        EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation") << label;
        EXPECT_EQ(descriptionOf(f.repo, feat), "feat") << label;
        EXPECT_FALSE(f.repo.log("side & ::feat & ::default@ & ::ws2@", "commit_id").isEmpty()) << label;
        checkDisks("describe undone");
    }
}

// A terminal's `jj edit` of a commit that was there before moves the working copy onto it; taking
// that back brings the working copy home and leaves the commit where it was, files and all.
TEST(TypedWork, TakingBackAnEditOfAnOlderCommitKeepsThatCommit)
{
    const char* cases[] = {"undo", "restore", "undo after another undo"};
    for (const std::string label : cases) {
        TestRepo repo;
        forbidEditors();
        const QString x = repo.commit("x", {{"x.txt", "x\n"}});
        const QString y = repo.commit("y", {{"y.txt", "y\n"}});
        repo.jj({"new", "root()"});
        repo.writeFile("w.txt", "w\n");
        repo.jj({"st"});
        const QString home = repo.changeId("@");
        RepoSession session(repo.root());
        session.bootstrap();
        const QString beforeEdit = repo.operationId();
        repo.jj({"edit", y});
        session.execute(RepoCommand::Refresh{});

        if (label == "restore") {
            EXPECT_TRUE(toastOf(session.execute(RepoCommand::RestoreToOp{operation(beforeEdit), repo.operationId()}))
                            .startsWith("Restored to"))
                << label;
        } else {
            if (label == "undo after another undo") {
                session.execute(RepoCommand::DescribeCommit{x, "x, renamed"});
                EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation") << label;
            }
            EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), "Undid last operation") << label;
        }

        EXPECT_EQ(repo.log("description(exact:\"y\\n\")", "diff.files().map(|e| e.path()).join(\",\")").join(","), "y.txt")
            << label;
        EXPECT_EQ(repo.changeId("@"), home) << label;
        EXPECT_EQ(repo.readFile("w.txt"), "w\n") << label;
        EXPECT_FALSE(QFileInfo::exists(repo.root() + "/y.txt")) << label;
        EXPECT_EQ(divergentChanges(repo), "") << label;
    }
}
