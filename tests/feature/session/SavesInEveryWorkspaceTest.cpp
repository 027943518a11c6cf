// A file saved in any workspace while Kelvo rewrites is never deleted: saves in a second workspace
// through ordinary actions, Undo and Restore run from the first; a save into a file the undone
// action changed, just before each step; a save just before jj's own restore, when a restore has
// nothing to carry; and a terminal's jj run just before each step. Against the real jj.
#include "feature/session/RepoSession.h"

#include "support/FileSaver.h"
#include "support/QtPrinters.h"
#include "support/TypedWorkFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

QString toastText(const RepoCommandResult& result)
{
    if (const auto* toast = result.as<RepoCommandResult::Toast>())
        return toast->text;
    return QStringLiteral("<") + result.caseName() + u'>';
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A jj in front of the real one that runs `shell` (POSIX shell text, in which $JJ is the real jj,
// $ROOT the first workspace's folder and $WS2 the second's) before the `at`-th run of the command
// it stands in front of, counted from its first recording of a working copy, or before every such
// run when `at` is 0; with a `marker`, once, before the first run whose arguments hold it. The
// folders are shell variables, not text put into `shell`: a temporary folder's random name can
// hold any letters. `shell` runs between the command's steps, as a person's would: once none of
// its counted runs is still going (its reads overlap its steps), and none starts until it is done.
class MeddlingJJ {
public:
    MeddlingJJ(const QString& shell, int at, const QString& marker = {}, const QString& root = {}, const QString& ws2 = {})
    {
        QFile script(dir_.path() + "/jj");
        if (!script.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the jj wrapper");
        const QString d = dir_.path();
        script.write(("#!/bin/sh\n"
                      "d='" + d + "'\n"
                      "JJ='" + realJJPath() + "'; ROOT='" + root + "'; WS2='" + ws2 + "'\n"
                      "if [ ! -e \"$d/started\" ]; then\n"
                      "  case \" $* \" in\n"
                      "    *\" --ignore-working-copy \"*) ;;\n"
                      "    *\" util snapshot \"*|*\" op log \"*) : > \"$d/started\" ;;\n"
                      "  esac\n"
                      "fi\n"
                      "if [ -e \"$d/started\" ]; then\n"
                      "  n=$( (flock 9; n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$d/count\"; echo $n; echo \"$n $PWD $*\" >> \"$d/runs\") 9>\"$d/lock\")\n"
                      + (marker.isEmpty()
                             ? "  if [ " + QString::number(at) + " -eq 0 ] || [ \"$n\" -eq " + QString::number(at) + " ]; then\n"
                             : "  if [ ! -e \"$d/done\" ] && case \" $* \" in *'" + marker + "'*) true ;; *) false ;; esac; then\n"
                               "    : > \"$d/done\"\n")
                      + "    ( flock 8; ( " + shell + " ) >/dev/null 2>&1 ) 8>\"$d/between\"; : > \"$d/ran\"\n"
                      "  fi\n"
                      "  exec flock -s -o \"$d/between\" \"$JJ\" \"$@\"\n"
                      "fi\n"
                      "exec \"$JJ\" \"$@\"\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path_.emplace(dir_.path());
    }
    // Whether the shell text ran: a command with fewer runs than `at` never gets to it.
    bool ran() const { return QFile::exists(dir_.path() + "/ran"); }
    // Each counted run: its number, folder and arguments.
    QByteArray runLog() const
    {
        QFile log(dir_.path() + "/runs");
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    int runs() const
    {
        QFile count(dir_.path() + "/count");
        return count.open(QIODevice::ReadOnly) ? count.readAll().trimmed().toInt() : 0;
    }

private:
    QTemporaryDir dir_;
    std::optional<PathPrepend> path_;
};

RepoCommandResult takeBack(RepoSession& session, const RebasedAndTyped& base, const CopiedWorkspaces& c, bool restore)
{
    if (!restore)
        return session.execute(RepoCommand::Undo{});
    JJOp op;
    op.opID = base.beforeRebase;
    (void)c;
    return session.execute(RepoCommand::RestoreToOp{op, base.reviewed});
}

} // namespace

// An editor saving a new file every 10 ms in the second workspace while the first one's window
// describes ws2's parent, rebases it, and takes the rebase back with Undo and with Restore: every
// save is on disk, also after jj's hint, and nothing is divergent.
TEST(SavesInEveryWorkspace, AnEditorSavingInTheSecondWorkspaceLosesNothingThroughAnyRewrite)
{
    const RebasedAndTyped base;
    struct Case {
        const char* label;
        std::function<RepoCommandResult(RepoSession&, const CopiedWorkspaces&)> run;
    };
    const Case cases[] = {
        {"describe", [](RepoSession& s, const CopiedWorkspaces& c) {
             return s.execute(RepoCommand::DescribeCommit{c.repo.changeId("feat"), "feat, described"});
         }},
        // side alone onto main: feat and the working copies on it go onto main, without side.txt.
        {"rebase", [](RepoSession& s, const CopiedWorkspaces& c) {
             return s.execute(RepoCommand::RebaseCommits{{c.repo.commitId("side")}, c.repo.commitId("main")});
         }},
        {"undo", [&base](RepoSession& s, const CopiedWorkspaces& c) { return takeBack(s, base, c, false); }},
        {"restore", [&base](RepoSession& s, const CopiedWorkspaces& c) { return takeBack(s, base, c, true); }},
    };
    for (const Case& k : cases) {
        const CopiedWorkspaces c(base);
        RepoSession session(c.repo.root());
        session.bootstrap();
        FileSaver saver(c.ws2, std::chrono::milliseconds(10));
        const QString said = toastText(k.run(session, c));
        const int saved = saver.stop();
        ASSERT_GT(saved, 0) << k.label;
        const auto everySave = [&](const char* when) {
            for (int n = 0; n < saved; ++n)
                EXPECT_EQ(bytesOf(saver.path(n)), FileSaver::content(n)) << k.label << " " << when << " save " << n;
        };
        everySave("after the rewrite");
        EXPECT_FALSE(c.stale(c.ws2)) << k.label << ": " << said.toStdString();
        c.followJJsHint(c.ws2);
        everySave("after jj's hint");
        EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{}) << k.label << ": " << said.toStdString();
        EXPECT_EQ(c.repo.log("conflicts()", "change_id"), QStringList{}) << k.label;
        // The typed files of the second workspace are there too.
        EXPECT_EQ(bytesOf(c.ws2 + "/typed-ws2.txt"), "new in ws2\n") << k.label;
    }
}

// Just before each step of an Undo and of a Restore, the user saves a line into side.txt in both
// workspaces: a file the rebase brought, which taking it back would delete. The file keeps every
// line the user saved, and the notice names it.
TEST(SavesInEveryWorkspace, AFileTheUndoneActionChangedKeepsEverySaveMadeDuringTheUndo)
{
    const RebasedAndTyped base;
    for (const bool restore : {false, true}) {
        // How many steps there are: one uncut run.
        int steps = 0;
        {
            const CopiedWorkspaces c(base);
            RepoSession session(c.repo.root());
            session.bootstrap();
            const MeddlingJJ counting("true", -1);
            takeBack(session, base, c, restore);
            steps = counting.runs();
        }
        ASSERT_GT(steps, 3);
        // Every third run, the last included: the steps come in groups of reads and one write, and
        // each group is hit while the whole stays within a test's time.
        for (int at = steps; at >= 1; at -= 3) {
            const std::string label = std::string(restore ? "restore" : "undo") + " save before run " + std::to_string(at);
            const CopiedWorkspaces c(base);
            RepoSession session(c.repo.root());
            session.bootstrap();
            QString said;
            bool saved = false;
            int runs = 0;
            QByteArray runLog;
            {
                const MeddlingJJ saving(R"(echo 'saved in default' >> "$ROOT/side.txt"; echo 'saved in ws2' >> "$WS2/side.txt")",
                                        at, {}, c.repo.root(), c.ws2);
                said = toastText(takeBack(session, base, c, restore));
                saved = saving.ran();
                runs = saving.runs();
                runLog = saving.runLog();
            }
            // Saved before the files were written: the save, on the file as it was. After: the
            // rewrite had taken side.txt away, and the save made it anew. Without a save (this
            // run made fewer jj runs than the counting one), the rebase's side.txt is gone.
            const QByteArray inDefault = bytesOf(c.repo.root() + "/side.txt");
            const QByteArray inWs2 = bytesOf(c.ws2 + "/side.txt");
            const std::string seen = label + ": " + said.toStdString() + "; saved: " + (saved ? "yes" : "no") + " (" +
                                     std::to_string(runs) + " of " + std::to_string(steps) + " runs); side.txt in default: " +
                                     inDefault.toStdString() + "; in ws2: " + inWs2.toStdString() + "; the runs:\n" +
                                     runLog.toStdString();
            const QStringList keptDefault = saved ? QStringList{"side\nsaved in default\n", "saved in default\n"}
                                                  : QStringList{"<missing>"};
            const QStringList keptWs2 = saved ? QStringList{"side\nsaved in ws2\n", "saved in ws2\n"} : QStringList{"<missing>"};
            const bool kept = keptDefault.contains(QString::fromUtf8(inDefault)) && keptWs2.contains(QString::fromUtf8(inWs2));
            EXPECT_TRUE(kept) << seen;
            if (!kept) {
                // What jj recorded, to tell where the save went.
                const QString evolved = "self.commit().commit_id().short() ++ \" \" ++ self.operation().id().short() ++ \" \" ++ "
                                      "self.operation().description().first_line() ++ \"\\n\"";
                for (const QString& workspace : {QStringLiteral("default"), QStringLiteral("ws2")})
                    ADD_FAILURE() << label << ": " << workspace.toStdString() << "@ evolved:\n"
                                  << c.repo.jj({"--ignore-working-copy", "evolog", "--no-graph", "-r", workspace + "@", "-T", evolved})
                                         .toStdString();
                ADD_FAILURE() << label << ": operations:\n"
                              << c.repo.jj({"--ignore-working-copy", "op", "log", "--no-graph", "-n", "30", "-T",
                                            "self.id().short() ++ \" \" ++ self.description().first_line() ++ \"\\n\""})
                                     .toStdString();
            }
            EXPECT_TRUE(c.rebaseTakenBack()) << label << ": " << said.toStdString();
            // The board shows the repository as the command left it: its read comes after the
            // last file was written (a read started beside the last steps is read again), and
            // only recordings of the disk (the save's, by jj's next run) may follow it.
            const RepoSnapshotPtr shown = session.snapshots().takePending();
            ASSERT_TRUE(shown && shown->operationID) << label;
            const QStringList newest = c.repo.jj({"--ignore-working-copy", "op", "log", "--no-graph", "-n", "10", "-T",
                                                  R"(self.id() ++ " " ++ if(self.snapshot(), "recording", "other") ++ "\n")"})
                                           .split('\n', Qt::SkipEmptyParts);
            QStringList after;
            for (const QString& line : newest) {
                if (line.startsWith(*shown->operationID))
                    break;
                after << line.section(u' ', 1);
            }
            EXPECT_EQ(after.size(), after.count("recording")) << label << ": after the read: " << after.join(", ").toStdString();
            EXPECT_LT(after.size(), newest.size()) << label << ": the read's operation is not among the newest";
            EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{}) << label;
            EXPECT_FALSE(c.stale(c.repo.root())) << label;
            EXPECT_FALSE(c.stale(c.ws2)) << label;
        }
    }
}

// A terminal's jj run just before each step of an Undo and of a Restore, and just before the one
// run that publishes it: `jj st` in the second workspace right after a save there, `jj describe`,
// `jj new` and `jj undo` in the first. Every typed byte stays on disk, nothing is divergent, the
// terminal's commits stay, and what Kelvo says is its own words about what it did: no jj error text.
namespace {

struct Terminal {
    const char* name;
    const char* label;
    // Shell text for MeddlingJJ.
    const char* shell;
};

const Terminal terminals[] = {
    {"StInWs2", "jj st in ws2 after a save", R"(cd "$WS2" && printf 'saved\n' > by-terminal.txt && "$JJ" st)"},
    {"Describe", "jj describe", R"(cd "$ROOT" && "$JJ" describe -m outside)"},
    {"New", "jj new", R"(cd "$ROOT" && "$JJ" new)"},
    {"Undo", "jj undo", R"(cd "$ROOT" && "$JJ" undo)"},
};

} // namespace

// One entry per command taken back and terminal command, so that ctest runs them side by side.
class ATerminalsJJBetweenTheSteps : public testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(ATerminalsJJBetweenTheSteps, IsNeverUndoneAndNothingTypedIsLost)
{
    const RebasedAndTyped base;
    const auto [restoreParam, terminalIndex] = GetParam();
    const Terminal& t = terminals[terminalIndex];
    for (const bool restore : {restoreParam}) {
        int steps = 0;
        {
            const CopiedWorkspaces c(base);
            RepoSession session(c.repo.root());
            session.bootstrap();
            const MeddlingJJ counting("true", -1);
            takeBack(session, base, c, restore);
            steps = counting.runs();
        }
        // Every third run, and the publishing one.
        std::vector<int> positions;
        for (int at = steps; at >= 1; at -= 3)
            positions.push_back(at);
        positions.push_back(-1);
        {
            for (const int at : positions) {
                const std::string label = std::string(restore ? "restore, " : "undo, ") + t.label
                                          + (at < 0 ? std::string(" before the publishing run")
                                                    : " before run " + std::to_string(at));
                const CopiedWorkspaces c(base);
                RepoSession session(c.repo.root());
                session.bootstrap();
                QString said;
                bool terminalRan = false;
                {
                    const MeddlingJJ meddling(QString::fromUtf8(t.shell), at,
                                              at < 0 ? QStringLiteral("--config=kelvo.shows=") : QString(), c.repo.root(), c.ws2);
                    try {
                        said = toastText(takeBack(session, base, c, restore));
                    } catch (const std::exception& error) {
                        said = userMessage(error);
                    }
                    terminalRan = meddling.ran();
                }
                EXPECT_FALSE(said.contains("Error:")) << label << ": " << said.toStdString();
                EXPECT_FALSE(said.contains("revset")) << label << ": " << said.toStdString();
                // Every typed byte of both workspaces, where the terminal left them. A terminal's
                // `jj undo` records the first workspace's typed files and takes that recording (or
                // Kelvo's) back, and jj itself then takes those files off that disk (their bytes
                // stay in the recording); Kelvo, seeing an operation it did not review, changes
                // nothing.
                const bool keptNothing = !said.startsWith("Undid") && !said.startsWith("Restored");
                const bool terminalUndidTheRecording = QString::fromUtf8(t.label) == "jj undo" && keptNothing;
                if (!terminalUndidTheRecording) {
                    EXPECT_TRUE(bytesOf(c.repo.root() + "/feat.txt").endsWith("typed in default\n")) << label << ": " << said.toStdString();
                    EXPECT_EQ(bytesOf(c.repo.root() + "/typed-default.txt"), "new in default\n") << label;
                    EXPECT_EQ(bytesOf(c.repo.root() + "/renamed.txt"), "old\n") << label;
                }
                EXPECT_TRUE(bytesOf(c.ws2 + "/feat.txt").endsWith("typed in ws2\n")) << label;
                EXPECT_EQ(bytesOf(c.ws2 + "/typed-ws2.txt"), "new in ws2\n") << label;
                // Under load the session's own background reads can take runs, so that a late
                // position is never reached: what the terminal did is checked where it ran.
                if (terminalRan && QString::fromUtf8(t.shell).contains("by-terminal")) {
                    EXPECT_EQ(bytesOf(c.ws2 + "/by-terminal.txt"), "saved\n") << label;
                }
                if (terminalRan && QString::fromUtf8(t.shell).contains("outside")) {
                    EXPECT_FALSE(c.repo.log("description(exact:\"outside\\n\")", "commit_id").isEmpty()) << label;
                }
                EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{}) << label << ": " << said.toStdString();
                EXPECT_EQ(c.repo.log("conflicts()", "change_id"), QStringList{}) << label;
                EXPECT_FALSE(c.stale(c.repo.root())) << label;
                EXPECT_FALSE(c.stale(c.ws2)) << label;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SavesInEveryWorkspace, ATerminalsJJBetweenTheSteps,
                         testing::Combine(testing::Bool(), testing::Range(0, int(std::size(terminals)))),
                         [](const testing::TestParamInfo<std::tuple<bool, int>>& info) {
                             return std::string(std::get<0>(info.param) ? "Restore_" : "Undo_")
                                    + terminals[std::get<1>(info.param)].name;
                         });

// A restore with nothing to carry (a describe of the commit both working copies stand on, taken
// back) is jj's own restore, run after Kelvo recorded both workspaces: a file saved in either one
// just before that run stays on disk, goes into the restored working copy at jj's next recording
// there, and neither workspace is stale. When a terminal's `jj st` in the second workspace records
// its save just before the restore, the restore is taken back and says so: nothing is divergent.
TEST(SavesInEveryWorkspace, ASaveJustBeforeJJsOwnRestoreStaysOnDisk)
{
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "with a terminal's jj st in ws2" : "saves only");
        TestRepo repo;
        repo.commit("main", {{"main.txt", "main\n"}});
        repo.createBookmark("main");
        repo.newChange({"main"});
        repo.commit("feat", {{"feat.txt", "feat\n"}});
        repo.createBookmark("feat");
        const QString ws2 = repo.addWorkspace("ws2", "feat");
        JJOp before;
        before.opID = repo.operationId();
        RepoSession session(repo.root());
        session.bootstrap();
        ASSERT_EQ(toastText(session.execute(RepoCommand::DescribeCommit{repo.changeId("feat"), "feat, described"})),
                  "<refreshed>");
        const QString reviewed = repo.operationId();
        QString said;
        {
            const MeddlingJJ saving(QString(R"(case " $* " in *" op restore "*) echo 'saved in default' > "$ROOT/saved.txt"; )"
                                            R"(echo 'saved in ws2' > "$WS2/saved.txt")")
                                        + (terminal ? R"(; cd "$WS2" && "$JJ" st)" : "") + " ;; esac",
                                    0, {}, repo.root(), ws2);
            try {
                said = toastText(session.execute(RepoCommand::RestoreToOp{before, reviewed}));
            } catch (const std::exception& error) {
                said = userMessage(error);
            }
        }
        if (terminal) {
            EXPECT_EQ(said, "Another jj command changed the repository while the Restore to " + before.opID.left(12)
                                + " ran, so nothing was changed. Look at the updated board and try again.");
            EXPECT_EQ(repo.log("feat", "description.first_line()"), QStringList{"feat, described"});
        } else {
            EXPECT_EQ(said, "Restored to " + before.opID.left(12));
            EXPECT_EQ(repo.jj({"--ignore-working-copy", "op", "log", "-n1", "--no-graph", "-T", "description"}).trimmed(),
                      "restore to operation " + before.opID);
            EXPECT_EQ(repo.log("feat", "description.first_line()"), QStringList{"feat"});
        }
        for (const QString& root : {repo.root(), ws2}) {
            SCOPED_TRACE(root.toStdString());
            // jj's `st` there, as the user's next command: it records the save, or says the
            // workspace is stale and gets nothing.
            const RunResult st = repo.tryJJ({"--config", "snapshot.auto-update-stale=false", "st"}, root);
            EXPECT_FALSE(st.err.contains("stale")) << st.err.toStdString();
            EXPECT_TRUE(bytesOf(root + "/saved.txt").startsWith("saved in ")) << bytesOf(root + "/saved.txt").toStdString();
        }
        EXPECT_EQ(repo.log("default@ | ws2@", "diff.files().map(|e| e.path()).join(\",\")"),
                  (QStringList{"saved.txt", "saved.txt"}));
        EXPECT_EQ(repo.log("divergent()", "change_id"), QStringList{});
    }
}

// Two windows of two workspaces press Undo at the same moment: one action is taken back, and only
// one of them says "Undid last operation"; the other says why it did nothing.
TEST(SavesInEveryWorkspace, TwoWindowsPressingUndoAtOnceTakeBackOneActionAndSayWhichDidIt)
{
    const RebasedAndTyped base;
    const CopiedWorkspaces c(base);
    RepoSession first(c.repo.root());
    RepoSession second(c.ws2);
    first.bootstrap();
    second.bootstrap();
    QString saidFirst;
    QString saidSecond;
    std::thread other([&] {
        try {
            saidSecond = toastText(second.execute(RepoCommand::Undo{}));
        } catch (const std::exception& error) {
            saidSecond = userMessage(error);
        }
    });
    try {
        saidFirst = toastText(first.execute(RepoCommand::Undo{}));
    } catch (const std::exception& error) {
        saidFirst = userMessage(error);
    }
    other.join();
    EXPECT_EQ(int(saidFirst == "Undid last operation") + int(saidSecond == "Undid last operation"), 1)
        << saidFirst.toStdString() << " / " << saidSecond.toStdString();
    EXPECT_TRUE(c.rebaseTakenBack());
    EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{});
}
