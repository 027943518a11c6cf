// Hunk selections applied end to end: the diff read from the real jj, parsed, a selection made
// by hunk ordinal, and jj run through the gateway with the prepared diff-editor session, so jj
// starts bridge.sh and the built KelvoDiffApply. The resulting commits are read back from jj.
#include "ZUVer/diffeditor/DiffEditorProtocol.h"
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/model/UnifiedDiff.h"

#include "support/TestRepo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <set>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;
using Selection = DiffEditorProtocol::HunkSelection;

namespace {

QString helperPath()
{
    return QCoreApplication::applicationDirPath() + "/KelvoDiffApply";
}

// Thirty numbered lines; `changed` replaces the given lines with upper-case ones.
QByteArray numberedLines(const std::set<int>& changed = {})
{
    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += (changed.count(i) ? "LINE " : "line ") + QByteArray::number(i) + "\n";
    return text;
}

// The diff of one revision, read the way the application reads it: git format with the diff
// configuration pinned, so the user's settings cannot reshape the hunks.
UnifiedDiff readDiff(const JJClient& client, const QString& revision)
{
    return UnifiedDiffParser::parse(client.diff(revision));
}

// Runs the jj command with the selection as its diff editor, as the session does, and always
// removes the session directory afterwards.
void runWithSelection(const JJClient& client, const QStringList& baseCommand, const Selection& selection,
                      const QString& reason)
{
    const auto session = DiffEditorProtocol::prepare(baseCommand, selection, helperPath());
    // The script path inside the TOML string of the program argument.
    QString script = session.toolArgs.at(1).section('=', 1);
    script = script.mid(1, script.size() - 2).replace("\\\"", "\"").replace("\\\\", "\\");
    const QString directory = QFileInfo(script).absolutePath();
    EXPECT_TRUE(QFileInfo(script).isExecutable()) << script.toStdString();
    try {
        client.runWithDiffEditor(session.toolArgs, reason);
    } catch (...) {
        session.cleanup();
        EXPECT_FALSE(QFileInfo::exists(directory));
        throw;
    }
    session.cleanup();
    EXPECT_FALSE(QFileInfo::exists(directory));
}

QByteArray fileAt(const TestRepo& repo, const QString& revision, const QString& path)
{
    return repo.jj({"file", "show", "--ignore-working-copy", "-r", revision, "root:\"" + path + "\""})
        .toUtf8();
}

// A working-copy commit on top of `base` that changes lines 3, 15 and 27 of f.txt (three
// hunks) and rewrites notes.txt; returns the repository's JJClient.
struct ThreeHunks {
    TestRepo repo;
    JJClient client{repo.root()};
    QString baseChange;

    ThreeHunks()
    {
        baseChange = repo.commit("base", {{"f.txt", numberedLines()}, {"notes.txt", "old notes\n"}});
        repo.writeFile("f.txt", numberedLines({3, 15, 27}));
        repo.writeFile("notes.txt", "new notes\n");
        repo.describe("three changes");
        repo.jj({"util", "snapshot"});
    }

    UnifiedDiff readDiffOfWorkingCopy() const { return readDiff(client, repo.commitId("@")); }

    // Keep hunk 0 of f.txt and nothing of notes.txt, with the evidence of the diff just read.
    Selection keepFirstHunk(const UnifiedDiff& diff) const
    {
        return Selection{{{"f.txt", {0}, {}, {}, {}}, {"notes.txt", {}, {}, {}, {}}}}.attachingHunks(diff);
    }
};

} // namespace

TEST(HunkBridge, SplitKeepsHunkOneInTheFirstCommitAndTheRestInTheSecond)
{
    ThreeHunks fx;
    const QString commit = fx.repo.commitId("@");
    const UnifiedDiff diff = readDiff(fx.client, commit);
    ASSERT_EQ(diff.files.size(), 2u);
    ASSERT_EQ(diff.files[0].path, "f.txt");
    ASSERT_EQ(diff.files[0].hunks.size(), 3u);

    // jj split would open an editor for the first commit's description: it gets the original one.
    runWithSelection(fx.client, {"split", "-r", commit, "--message=three changes"}, fx.keepFirstHunk(diff),
                     "splitCommitByHunks rev=@ files=2");

    // base <- first (hunk 1 only) <- second (the rest) = @, both described as before.
    EXPECT_EQ(fx.repo.log("@-", "description.first_line()"), QStringList{"three changes"});
    EXPECT_EQ(fx.repo.log("@", "description.first_line()"), QStringList{"three changes"});
    EXPECT_EQ(fx.repo.log("@--", "change_id"), QStringList{fx.baseChange});
    EXPECT_EQ(fileAt(fx.repo, "@-", "f.txt"), numberedLines({3}));
    EXPECT_EQ(fileAt(fx.repo, "@-", "notes.txt"), "old notes\n");
    EXPECT_EQ(fileAt(fx.repo, "@", "f.txt"), numberedLines({3, 15, 27}));
    EXPECT_EQ(fileAt(fx.repo, "@", "notes.txt"), "new notes\n");
    // The working copy on disk is the second commit, unchanged.
    EXPECT_EQ(fx.repo.readFile("f.txt"), numberedLines({3, 15, 27}));

    const UnifiedDiff first = readDiff(fx.client, "@-");
    ASSERT_EQ(first.files.size(), 1u);
    ASSERT_EQ(first.files[0].hunks.size(), 1u);
    EXPECT_EQ(first.files[0].hunks[0].header, diff.files[0].hunks[0].header);
    const UnifiedDiff second = readDiff(fx.client, "@");
    ASSERT_EQ(second.files.size(), 2u);
    EXPECT_EQ(second.files[0].hunks.size(), 2u);
}

TEST(HunkBridge, StageMovesHunkOneIntoTheParentAndLeavesTheRestInTheWorkingCopy)
{
    ThreeHunks fx;
    // A temporary directory with a blank, a single and a double quote: jj must still find the
    // script through its --config value, and the script must still find the selection.
    QTemporaryDir awkward;
    const QString tmp = awkward.filePath("it's a \"tmp\" dir");
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    struct Restore {
        QByteArray saved;
        ~Restore()
        {
            if (saved.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", saved);
        }
    } restore{savedTmp};

    const UnifiedDiff diff = readDiff(fx.client, fx.repo.commitId("@"));
    const QString target = fx.repo.commitId("@-");

    runWithSelection(fx.client, {"squash", "--from", "@", "--into", target}, fx.keepFirstHunk(diff),
                     "stageHunks file=f.txt into=" + target + " hunks=1");
    EXPECT_TRUE(QDir(tmp).isEmpty()) << "the session directory was not under TMPDIR or was left behind";

    EXPECT_EQ(fx.repo.log("@-", "change_id"), QStringList{fx.baseChange});
    EXPECT_EQ(fx.repo.log("@-", "description.first_line()"), QStringList{"base"});
    EXPECT_EQ(fx.repo.log("@", "description.first_line()"), QStringList{"three changes"});
    EXPECT_EQ(fileAt(fx.repo, "@-", "f.txt"), numberedLines({3}));
    EXPECT_EQ(fileAt(fx.repo, "@-", "notes.txt"), "old notes\n");
    EXPECT_EQ(fileAt(fx.repo, "@", "f.txt"), numberedLines({3, 15, 27}));
    EXPECT_EQ(fileAt(fx.repo, "@", "notes.txt"), "new notes\n");
    EXPECT_EQ(fx.repo.readFile("f.txt"), numberedLines({3, 15, 27}));
    const UnifiedDiff rest = readDiff(fx.client, "@");
    ASSERT_EQ(rest.files.size(), 2u);
    EXPECT_EQ(rest.files[0].hunks.size(), 2u);
}

TEST(HunkBridge, LinesEndingInCarriageReturnsKeepThemThroughTheDiffAndTheCompanion)
{
    const auto crlf = [](const QByteArray& text) { return QByteArray(text).replace("\n", "\r\n"); };
    TestRepo repo;
    JJClient client{repo.root()};
    repo.commit("base", {{"f.txt", crlf(numberedLines())}});
    repo.writeFile("f.txt", crlf(numberedLines({3, 15, 27})));
    repo.describe("three changes");
    repo.jj({"util", "snapshot"});
    const QString commit = repo.commitId("@");
    const UnifiedDiff diff = readDiff(client, commit);
    ASSERT_EQ(diff.files.size(), 1u);
    ASSERT_EQ(diff.files[0].hunks.size(), 3u);

    runWithSelection(client, {"split", "-r", commit, "--message=three changes"},
                     Selection{{{"f.txt", {1}, {}, {}, {}}}}.attachingHunks(diff), "splitCommitByHunks rev=@ files=1");
    EXPECT_EQ(fileAt(repo, "@-", "f.txt"), crlf(numberedLines({15})));
    EXPECT_EQ(fileAt(repo, "@", "f.txt"), crlf(numberedLines({3, 15, 27})));
}

TEST(HunkBridge, SelectionThatNoLongerMatchesIsRefusedAndChangesNothing)
{
    struct Case {
        const char* name;
        QByteArray workingCopy; // f.txt after the diff was read
    };
    const Case cases[] = {
        {"the chosen hunk was edited", numberedLines({3, 15, 27}).replace("LINE 3\n", "LINE THREE\n")},
        {"a line between hunks was edited", numberedLines({3, 15, 27}).replace("line 9\n", "line nine\n")},
        {"another hunk was reverted", numberedLines({3, 27})},
    };
    for (const Case& c : cases) {
        ThreeHunks fx;
        const UnifiedDiff diff = fx.readDiffOfWorkingCopy();
        fx.repo.writeFile("f.txt", c.workingCopy);
        fx.repo.jj({"util", "snapshot"});
        const QString operation = fx.repo.operationId();
        const QString commit = fx.repo.commitId("@");

        try {
            runWithSelection(fx.client, {"split", "-r", commit, "--message=three changes"},
                             fx.keepFirstHunk(diff), "splitCommitByHunks rev=@ files=2");
            ADD_FAILURE() << c.name << ": the split ran";
        } catch (const JJError& error) {
            ASSERT_TRUE(error.is<JJError::CommandFailed>()) << c.name;
            EXPECT_TRUE(error.as<JJError::CommandFailed>()->standardError.contains("no longer match"))
                << c.name << ": " << error.as<JJError::CommandFailed>()->standardError.toStdString();
        }
        EXPECT_EQ(fx.repo.operationId(), operation) << c.name;
        EXPECT_EQ(fx.repo.commitId("@"), commit) << c.name;
        EXPECT_EQ(fileAt(fx.repo, "@", "f.txt"), c.workingCopy) << c.name;
        EXPECT_EQ(fx.repo.readFile("f.txt"), c.workingCopy) << c.name;
    }
}

TEST(HunkBridge, SelectionWithoutHunkEvidenceIsRefused)
{
    ThreeHunks fx;
    const QString operation = fx.repo.operationId();
    const Selection bare{{{"f.txt", {0}, {}, {}, {}}}};
    EXPECT_THROW(runWithSelection(fx.client, {"squash", "--from", "@", "--into", "@-"}, bare, "stageHunks"),
                 JJError);
    EXPECT_EQ(fx.repo.operationId(), operation);
}
