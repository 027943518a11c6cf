// Bookmark sync and content commands against the real jj.
#include "MutationTestSupport.h"

#include "ZUVer/base/Revset.h"

#include <QDateTime>
#include <QFile>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Trunk is t2 (main, pushed) on base; feat is f1 on base, pushed; the working copy "wip" on trunk.
struct SyncRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    JJClient client{repo.root()};

    // The order shapes the graph: main is pushed at base and again at t2, then the work returns to
    // base so that feat branches off beside t2. Both bookmarks end up on the remote, and trunk is
    // one commit ahead of feat's base.
    SyncRepo()
    {
        const QString base = repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("t2", {{"t2.txt", "t2\n"}});
        repo.setBookmark("main");
        repo.push("main");
        repo.newChange({base});
        repo.commit("f1", {{"f1.txt", "f1\n"}});
        repo.createBookmark("feat");
        repo.push("feat");
        repo.newChange({"main"}, "wip");
    }
    // Matches the whole stored description, closing newline included, so at("f1") does not pick up
    // a longer text that merely contains f1.
    QString at(const QString& description) const
    {
        return "description(exact:" + Revset::quoteLiteral(description + "\n") + ")";
    }
    QString json(const QString& revision, const QString& tmpl) const { return repo.log(revision, tmpl).join("\n"); }
};

} // namespace

// The client leaves the direction check to jj: it runs a plain bookmark move without
// --allow-backwards, and jj refuses if the remote's commit lies behind the local one.
TEST(BookmarkSync, FastForwardToRemoteMovesOnlyForward)
{
    SyncRepo f;
    // Another clone moves feat ahead; this one fetches it without following it.
    TestRepo other;
    other.jj({"git", "remote", "add", "origin", f.repo.remotePath()});
    other.fetch();
    // Tracking gives the second clone a local feat, which can then be moved to f2 and pushed.
    other.trackBookmark("feat");
    other.newChange({"feat@origin"});
    other.commit("f2", {{"f2.txt", "f2\n"}});
    other.setBookmark("feat");
    other.push("feat");
    // A fetch moves a tracked local bookmark along with its remote. Untracked, feat stays at f1
    // while feat@origin goes to f2, which is the gap the fast-forward has to close.
    f.repo.jj({"bookmark", "untrack", "feat", "--remote=origin"});
    f.repo.fetch();
    ASSERT_EQ(bookmarkTargets(f.repo), (QStringList{"feat -> f1", "main -> t2"}));

    RunRecorder runs;
    f.client.fastForwardBookmarkToRemote("feat", "origin");
    EXPECT_EQ(bookmarkTargets(f.repo), (QStringList{"feat -> f2", "main -> t2"}));
    // The target is a revset that names the remote bookmark exactly, and the whole sync is a
    // single run.
    EXPECT_EQ(runs.runs(), (std::vector<JJRun>{{{"bookmark", "move", "exact:\"feat\"", "--to",
                                                 "remote_bookmarks(exact:\"feat\", exact:\"origin\")"},
                                                "fastForwardBookmarkToRemote name=feat remote=origin"}}));

    // A local bookmark ahead of its remote is not moved back.
    f.repo.newChange({"feat"});
    f.repo.commit("f3", {{"f3.txt", "f3\n"}});
    f.repo.setBookmark("feat");
    // f3 sits on f2, so the remote's commit is now an ancestor of the local one, and going there
    // would be a step back.
    EXPECT_NE(errorText([&] { f.client.fastForwardBookmarkToRemote("feat", "origin"); }).indexOf("backwards"), -1);
    EXPECT_EQ(bookmarkTargets(f.repo), (QStringList{"feat -> f3", "main -> t2"}));
}

TEST(BookmarkSync, MoveBookmarkBackwardsOnlyWhenAllowed)
{
    SyncRepo f;
    // base is the parent of f1, so moving feat to it is a backward move.
    const QString base = f.repo.commitId(f.at("base"));
    EXPECT_NE(errorText([&] { f.client.moveBookmark("feat", base, false); }).indexOf("backwards"), -1);
    EXPECT_EQ(bookmarkTargets(f.repo), (QStringList{"feat -> f1", "main -> t2"}));
    RunRecorder runs;
    f.client.moveBookmark("feat", base, true);
    EXPECT_EQ(bookmarkTargets(f.repo), (QStringList{"feat -> base", "main -> t2"}));
    // Allowing the step adds one flag, --allow-backwards; without it jj itself gives the refusal
    // seen above.
    EXPECT_EQ(runs.runs().back(),
              (JJRun{{"bookmark", "move", "exact:\"feat\"", "--to", "commit_id(" + base + ")", "--allow-backwards"},
                     "moveBookmark name=feat to=" + base + " backwards=true"}));
}

TEST(BookmarkSync, SyncByRebaseIsTheScopeCheckedRebaseOntoTrunk)
{
    SyncRepo f;
    RunRecorder runs;
    f.client.syncBookmarkRebase("feat");
    EXPECT_EQ(graph(f.repo, "feat"), QStringList{"f1 <- t2 [feat]"});
    // The last run carries the rebaseBookmark label with trunk() as its destination, so the sync
    // goes through the same checks as a direct rebase and has no rebase command of its own.
    EXPECT_EQ(runs.reasons().last(), "rebaseBookmark src=feat dst=trunk()");

    // A refusal is the caller's answer: no merge is tried instead.
    runs.clear();
    const QString op = f.repo.operationId();
    // main is trunk and so immutable, which fails the first scope check.
    EXPECT_EQ(unsafeMessage([&] { f.client.syncBookmarkRebase("main"); }),
              "Rebase requires one mutable bookmark tip and one unambiguous destination.");
    EXPECT_TRUE(runs.reasons().filter("syncBookmarkMerge").isEmpty());
    EXPECT_TRUE(runs.reasons().filter("rebaseBookmark src=").isEmpty());
    EXPECT_EQ(f.repo.operationId(), op);
}

TEST(BookmarkSync, SyncByMergeMergesTrunkIntoTheBookmarkAndReturnsTheWorkingCopy)
{
    SyncRepo f;
    // An edit jj has not recorded yet: the working copy's commit changes with the next snapshot.
    f.repo.writeFile("pending.txt", "pending\n");
    RunRecorder runs;
    // The merge is made with jj new, which puts the working copy on it. That is why feat can then
    // be moved to "@", and why a last edit has to bring the working copy back to wip.
    f.client.syncBookmarkMerge("feat");
    EXPECT_EQ(graph(f.repo, "feat"), QStringList{"Merge trunk into feat <- f1,t2 [feat]"});
    EXPECT_EQ(graph(f.repo, "@"), QStringList{"wip <- t2 []"});
    // The unrecorded file must end up in wip and not in the merge.
    EXPECT_EQ(f.repo.log("@", "diff.files().map(|x| x.path()).join(\",\")"), QStringList{"pending.txt"});
    // Empty because the prior commit ID is read after the snapshot. An ID read earlier would name
    // a commit the snapshot has replaced, and editing that one would bring it back beside the new
    // one.
    EXPECT_EQ(f.repo.log("divergent()", "change_id"), QStringList{});
    // After the last step "@" is again exactly the commit that was remembered, so its ID also has
    // to appear in the label of the edit.
    const QString prior = f.repo.commitId("@");
    EXPECT_EQ(runs.reasons(), (QStringList{"syncBookmarkMerge/snapshot name=feat", "syncBookmarkMerge/prior-commitID name=feat",
                                           "syncBookmarkMerge/new name=feat", "syncBookmarkMerge/move name=feat",
                                           "syncBookmarkMerge/edit prior=" + prior}));
    // The bookmark's commit comes first and trunk second, which gives the merge its parent order
    // f1, t2.
    EXPECT_EQ(runs.run("syncBookmarkMerge/new name=feat").args,
              (QStringList{"new", "latest(bookmarks(exact:\"feat\"))", "trunk()", "--message=Merge trunk into feat"}));
    EXPECT_EQ(runs.run("syncBookmarkMerge/move name=feat").args,
              (QStringList{"bookmark", "move", "exact:\"feat\"", "--to", "@"}));
}

TEST(ContentCommands, DescribeWritesTheMessageAsGiven)
{
    // Texts that a command line or a pattern could misread: a leading dash, the look of an option,
    // several paragraphs, wildcards, quotes and a backslash.
    const QString messages[] = {"-starts with a dash", "--message=looks like an option", "two\n\nparagraphs",
                                "holds * and ? and \"quotes\" and a \\ backslash"};
    for (const QString& message : messages) {
        SCOPED_TRACE(message.toStdString());
        SyncRepo f;
        const QString change = f.repo.changeId("feat");
        const QString commit = f.repo.commitId("feat");
        RunRecorder runs;
        f.client.describe(change, message, false);
        // The whole description is read back, not just its first line. The extra newline is the
        // one jj closes a description with.
        EXPECT_EQ(f.repo.jj({"log", "--no-graph", "-r", change, "-T", "description"}), message + "\n");
        // Message and option form one argument, so a leading dash in the text cannot pass for a
        // flag. The change ID is resolved to a commit ID for the command, while the label keeps
        // what the caller gave.
        EXPECT_EQ(runs.runs().back(), (JJRun{{"describe", "--message=" + message, "-r", commit},
                                            "describe rev=" + change}));
    }
}

// A description of some 300 KB passes the kernel's limit for one argument: it reaches jj on its
// standard input and comes back whole, through the log the board reads too.
// jj keeps a commit's times in whole seconds: describing again within the second an undo hid the
// same description makes exactly the hidden commit, which jj refuses as already existing. The
// command goes through once the clock has moved on.
TEST(ContentCommands, ARewriteRepeatedWithinTheSecondOfAnUndoGoesThrough)
{
    SyncRepo f;
    const QString change = f.repo.changeId("feat");
    // Start at the beginning of a second, so that the three commands share it.
    QThread::msleep(1000 - QDateTime::currentMSecsSinceEpoch() % 1000 + 10);
    f.client.describe(change, "new words", false);
    f.client.undoLastOp();
    // "no error" means that nothing reached the caller, even though jj may first refuse the
    // identical commit.
    EXPECT_EQ(errorText([&] { f.client.describe(change, "new words", false); }), "no error");
    EXPECT_EQ(f.repo.jj({"log", "--no-graph", "-r", change, "-T", "description"}), "new words\n");
}

TEST(ContentCommands, DescribeHandsALongMessageOverOnStandardInput)
{
    SyncRepo f;
    // Starts with a dash, so the long path is tested with the same awkward beginning as the short
    // one.
    QString message = "-long description\n\n";
    // 300 * 1024 is 307200 characters, and é takes two bytes in UTF-8, so the text is larger still
    // in bytes. Linux takes at most 128 KB in a single argument. Each line holds its own offset,
    // so a lost or swapped piece would show.
    while (message.size() < 300 * 1024)
        message += "line " + QString::number(message.size()) + " with \"quotes\", a \\ backslash and é\n";
    const QString change = f.repo.changeId("feat");
    const QString commit = f.repo.commitId("feat");
    RunRecorder runs;
    f.client.describe(change, message, false);
    // The text no longer appears among the arguments; --stdin takes the place of --message=.
    EXPECT_EQ(runs.runs().back(), (JJRun{{"describe", "--stdin", "-r", commit}, "describe rev=" + change}));
    const std::vector<JJCommit> logged = f.client.log(change);
    ASSERT_EQ(logged.size(), 1u);
    // The message already ends with a newline, so it must come back unchanged, with nothing added.
    EXPECT_EQ(logged[0].description, message);
    // Reading the state for the board has to cope with the same long description and still count
    // the change as the user's own.
    EXPECT_TRUE(f.client.readRepoStateInputs(JJClient::defaultRevset).mineChangeIDs.count(change));
}

// jj takes no --stdin for new or split, yet a message of some 300 KB passes the kernel's limit for
// one argument: each command still leaves the whole message, and no trace of the placeholder it
// ran with.
TEST(ContentCommands, NewAndSplitKeepMessagesTooLongForAnArgument)
{
    SyncRepo f;
    const auto longMessage = [](const QString& head) {
        QString message = head + "\n\n";
        while (message.size() < 300 * 1024)
            message += "line " + QString::number(message.size()) + " with \"quotes\", a \\ backslash and é\n";
        return message;
    };
    const QString first = longMessage("-first");
    const QString second = longMessage("second");

    // The new commit is found again by the change ID the call returns, which has to stay valid
    // after the long message has replaced the placeholder.
    const QString created = f.client.createEmptyCommit(f.repo.commitId("main"), first).changeID;
    std::vector<JJCommit> logged = f.client.log(created);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].description, first);

    // A commit with a long description split in two: both halves keep it.
    f.repo.commit("s2", {{"x.txt", "x\n"}, {"y.txt", "y\n"}});
    // commit() leaves the working copy on top of s2, so s2 is its parent.
    const QString s2 = f.repo.changeId("@-");
    // Two texts of 300 KB each, so the split has to carry some 600 KB over to both halves.
    const QString joined = second + "\n" + first;
    f.client.describe(s2, joined, false);
    f.client.splitByFiles(s2, {"x.txt"}, false);
    // Finds the halves by the files they hold, so the test need not know which half kept the
    // change ID.
    logged = f.client.log("files(\"x.txt\") | files(\"y.txt\")");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].description, joined);
    EXPECT_EQ(logged[1].description, joined);
    // No visible commit may still have the short text that stood in while the command ran.
    EXPECT_EQ(f.repo.log("description(substring:\"kelvo-long-message-\")", "change_id"), QStringList{});
}

namespace {

// One result of about 100 KB stays under the 128 KB that Linux allows for an argument, but two
// joined, about 200 KB, do not. The head is repeated on each line, so the two texts cannot be
// confused.
QString longDescription(const QString& head)
{
    QString message = head + "\n\n";
    while (message.size() < 100 * 1024)
        message += "line " + QString::number(message.size()) + " of " + head + "\n";
    return message;
}

} // namespace

// Folding a bookmark whose descriptions together pass the limit for one argument keeps both.
TEST(ContentCommands, FoldingABookmarkKeepsDescriptionsTooLongForAnArgument)
{
    SyncRepo f;
    f.repo.newChange({"feat"});
    f.repo.commit("f2", {{"f2.txt", "f2\n"}});
    f.repo.setBookmark("feat");
    const QString lower = longDescription("lower");
    const QString upper = longDescription("upper");
    // "feat-" is the parent of feat, here f1, so the lower commit of the stack gets the lower
    // text.
    f.client.describe(f.repo.changeId("feat-"), lower, false);
    f.client.describe(f.repo.changeId("feat"), upper, false);

    f.client.squashBookmarkToSingle("feat");
    const std::vector<JJCommit> folded = f.client.log("feat");
    ASSERT_EQ(folded.size(), 1u);
    // The tip's text comes first. upper already ends with a newline, so the one added here leaves
    // a blank line between the two.
    EXPECT_EQ(folded[0].description, upper + "\n" + lower);
    // The parent is now base, so f1 has been folded in and is no longer a commit below the
    // bookmark.
    EXPECT_EQ(f.repo.log("feat-", "description.first_line()"), QStringList{"base"});
    EXPECT_EQ(f.repo.log("description(substring:\"kelvo-long-message-\")", "change_id"), QStringList{});
}

// When the long message cannot be written once the command has run, the repository goes back to
// where it stood before the command, typed edits included: the action is whole or not done.
TEST(ContentCommands, ALongMessageThatCannotBeWrittenLeavesTheRepositoryAsItWas)
{
    SyncRepo f;
    f.repo.writeFile("typed.txt", "typed\n");
    // Commit IDs with their first lines for the whole visible history. A commit left behind, or
    // one rewritten with the same text, would change this list.
    const QStringList before = f.repo.log("all()", "commit_id ++ \" \" ++ description.first_line()");
    QTemporaryDir dir;
    QFile script(dir.path() + "/jj");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Stands in for jj and fails when both describe and --stdin are among the arguments; it hands
    // anything else to the real jj. The command that creates the commit therefore succeeds, and
    // the writing of its message afterwards fails.
    script.write("#!/bin/sh\n"
                 "describe=; stdin=\n"
                 "for a in \"$@\"; do case \"$a\" in describe) describe=1;; --stdin) stdin=1;; esac; done\n"
                 "if [ -n \"$describe\" ] && [ -n \"$stdin\" ]; then echo 'Error: no description today' >&2; exit 1; fi\n"
                 "exec " + realJJPath().toUtf8() + " \"$@\"\n");
    // The file has to be closed before it is run: the buffered text must reach the disk, and Linux
    // refuses to execute a file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QString error;
    {
        // Puts the script's directory first on PATH for this block, so the checks after it reach
        // the real jj again.
        PathPrepend path(dir.path());
        // The script's error can surface only if the message goes in on standard input, so about
        // 100 KB is already long enough for the client to choose that way.
        error = errorText([&] { f.client.createEmptyCommit(f.repo.commitId("main"), longDescription("lost")); });
    }
    EXPECT_NE(error.indexOf("no description today"), -1) << error.toStdString();
    EXPECT_EQ(f.repo.log("all()", "commit_id ++ \" \" ++ description.first_line()"), before);
    // The typed file must survive in the recorded working copy as well as on disk, which the next
    // check reads.
    EXPECT_EQ(f.repo.jj({"file", "show", "-r", "@", "typed.txt"}), "typed\n");
    EXPECT_EQ(f.repo.readFile("typed.txt"), "typed\n");
}

TEST(ContentCommands, DescribeWorkingCopyWithPendingEditsMakesNoDivergentCopy)
{
    // The working copy's commit ID read before jj's snapshot names a commit that the snapshot
    // replaces; describing that one would bring it back beside the new one.
    SyncRepo f;
    f.repo.writeFile("pending.txt", "pending\n");
    f.client.describe("@", "described", false);
    // Empty means that the snapshot's new commit was described and that the replaced one did not
    // come back.
    EXPECT_EQ(f.repo.log("divergent()", "change_id"), QStringList{});
    EXPECT_EQ(graph(f.repo, "@"), QStringList{"described <- t2 []"});
    EXPECT_EQ(f.repo.log("@", "diff.files().map(|x| x.path()).join(\",\")"), QStringList{"pending.txt"});
}

// main is trunk and therefore immutable. The last argument decides whether that protection is
// lifted.
TEST(ContentCommands, DescribeImmutableOnlyWhenAsked)
{
    SyncRepo f;
    EXPECT_NE(errorText([&] { f.client.describe("main", "rewritten trunk", false); }).indexOf("immutable"), -1);
    f.client.describe("main", "rewritten trunk", true);
    // The bookmark follows its commit through the rewrite, so "main" finds the new description.
    EXPECT_EQ(f.repo.log("main", "description.first_line()"), QStringList{"rewritten trunk"});
}

TEST(ContentCommands, MoveAndPullFilesKeepBothDescriptions)
{
    SyncRepo f;
    // A quote and a backslash both have to be escaped inside root:"...", or jj would match another
    // path or fail to read the pattern.
    const QStringList paths{"quote\"d.txt", "back\\slash.txt"};
    for (const QString& p : paths)
        f.repo.writeFile(p, "x\n");
    const QString feat = f.repo.changeId("feat");
    // The command names feat by commit ID while the label keeps the change ID. The squash gives
    // feat a new commit ID, so the old one is saved here for the comparison.
    const QString featBefore = f.repo.commitId("feat");
    RunRecorder runs;
    // All of the working copy's changes: jj would otherwise abandon it and ask in an editor how
    // to combine "wip" and "f1".
    f.client.moveFiles(paths, feat);
    // wip is still there although its files are gone: --keep-emptied keeps it, and so each commit
    // also keeps its own description.
    EXPECT_EQ(sortedGraph(f.repo, "@ | feat"), (QStringList{"f1 <- base [feat]", "wip <- t2 []"}));
    EXPECT_EQ(f.repo.log("feat", "diff.files().map(|x| x.path()).join(\",\")"),
              QStringList{"back\\slash.txt,f1.txt,quote\"d.txt"});
    // Traced through the escaping, quote"d.txt becomes root:"quote\"d.txt" and back\slash.txt
    // becomes root:"back\\slash.txt".
    EXPECT_EQ(runs.runs().back(),
              (JJRun{{"squash", "--into", featBefore, "--keep-emptied", "root:\"quote\\\"d.txt\"",
                      "root:\"back\\\\slash.txt\""},
                     "moveFiles to=" + feat + " count=2"}));

    runs.clear();
    // The move has rewritten feat, so the pull must name this new commit ID.
    const QString featMoved = f.repo.commitId("feat");
    f.client.pullFiles(paths, feat);
    EXPECT_EQ(sortedGraph(f.repo, "@ | feat"), (QStringList{"f1 <- base [feat]", "wip <- t2 []"}));
    EXPECT_EQ(f.repo.log("@", "diff.files().map(|x| x.path()).join(\",\")"),
              QStringList{"back\\slash.txt,quote\"d.txt"});
    // Compares the fixed part of the command; the two path patterns after it were checked with the
    // move.
    EXPECT_EQ(runs.runs().back().args.mid(0, 6),
              (QStringList{"squash", "--from", featMoved, "--into", "@", "--keep-emptied"}));
    EXPECT_EQ(runs.runs().back().reason, "pullFiles from=" + feat + " count=2");
}

TEST(ContentCommands, SplitByFilesKeepsTheDescriptionOnBothHalves)
{
    SyncRepo f;
    f.repo.writeFile("one.txt", "1\n");
    f.repo.writeFile("two.txt", "2\n");
    f.repo.describe("-two files\n\nwith a body");
    // Read after the describe, which gives the working copy a new commit ID.
    const QString before = f.repo.commitId("@");
    RunRecorder runs;
    f.client.splitByFiles("@", {"one.txt"}, false);
    // The newest commit is listed first: "@" holds two.txt, and its parent holds one.txt, the file
    // that was named. Both have the full description.
    EXPECT_EQ(f.repo.log("@- | @", "json(description) ++ \" \" ++ diff.files().map(|x| x.path()).join(\",\")"),
              (QStringList{"\"-two files\\n\\nwith a body\\n\" two.txt", "\"-two files\\n\\nwith a body\\n\" one.txt"}));
    // The description is passed along as jj stored it, closing newline included, so no editor has
    // to open to ask for one.
    EXPECT_EQ(runs.runs().back().args,
              (QStringList{"split", "-r", before, "--message=-two files\n\nwith a body\n",
                           "root:\"one.txt\""}));
    EXPECT_EQ(runs.runs().back().reason, "splitByFiles rev=@ count=1");
}

TEST(ContentCommands, SplitByFilesOfAnImmutableCommitOnlyWhenAsked)
{
    SyncRepo f;
    // Kept to show that the refused split left main alone, and again as the commit the allowed
    // split must name.
    const QString trunk = f.repo.commitId("main");
    EXPECT_NE(errorText([&] { f.client.splitByFiles("main", {"t2.txt"}, false); }).indexOf("immutable"), -1);
    EXPECT_EQ(f.repo.commitId("main"), trunk);
    RunRecorder runs;
    f.client.splitByFiles("main", {"t2.txt"}, true);
    EXPECT_EQ(runs.runs().back(), (JJRun{{"split", "-r", trunk, "--ignore-immutable", "--message=t2\n", "root:\"t2.txt\""},
                                         "splitByFiles rev=main count=1"}));
    // t2.txt is the commit's sole file, so naming it leaves nothing for the other half. The result
    // is an empty child on top of the commit that holds the file, both with the description t2.
    EXPECT_EQ(f.repo.log("description(exact:\"t2\\n\")", "diff.files().map(|x| x.path()).join(\",\")"),
              (QStringList{"", "t2.txt"}));
}

// With no paths the command would lack its file patterns, and jj squash or split without them is
// not limited to chosen files. The calls therefore return before any run, even where immutable
// commits are allowed.
TEST(ContentCommands, EmptyPathListsRunNothing)
{
    SyncRepo f;
    RunRecorder runs;
    f.client.moveFiles({}, "feat");
    f.client.pullFiles({}, "feat");
    f.client.splitByFiles("@", {}, true);
    f.client.resolve({});
    EXPECT_TRUE(runs.runs().empty());
}

TEST(ContentCommands, ResolveRefusesJJsTerminalMergeEditor)
{
    SyncRepo f;
    const QString op = f.repo.operationId();
    // The refusal comes before jj resolve starts, since the built-in editor needs a terminal.
    EXPECT_EQ(unsafeMessage([&] { f.client.resolve({"f1.txt"}); }),
              "jj's built-in merge editor runs in a terminal, which Kelvo cannot show. Set ui.merge-editor to a "
              "graphical merge tool, or resolve the conflict in a terminal.");
    EXPECT_EQ(f.repo.operationId(), op);
}

TEST(ContentCommands, ResolveRunsTheConfiguredMergeTool)
{
    SyncRepo f;
    // Two sides change one line: the merge holds a conflict in c.txt.
    f.repo.newChange({"main"});
    f.repo.commit("left", {{"c.txt", "left\n"}});
    f.repo.newChange({"main"});
    f.repo.commit("right", {{"c.txt", "right\n"}});
    f.repo.newChange({f.at("left"), f.at("right")});
    // Both sides add c.txt with different content, so the merge cannot settle it. Without a
    // conflict here the rest of the test would prove nothing.
    ASSERT_EQ(f.repo.log("@", "conflict"), QStringList{"true"});
    const QString tool = f.repo.scratchDir() + "/merge-tool.sh";
    {
        // The inner block closes the script on leaving, which has to happen before jj runs it.
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The first argument is the file the tool must write, because merge-args below passes just
        // "$output".
        script.write("#!/bin/sh\nprintf 'merged\\n' > \"$1\"\n");
    }
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The settings are written with --repo, so they apply to this repository and leave the user's
    // own configuration alone.
    f.repo.jj({"config", "set", "--repo", "merge-tools.fake.program", tool});
    f.repo.jj({"config", "set", "--repo", "merge-tools.fake.merge-args", "[\"$output\"]"});
    f.repo.jj({"config", "set", "--repo", "ui.merge-editor", "fake"});
    RunRecorder runs;
    f.client.resolve({"c.txt"});
    EXPECT_EQ(f.repo.log("@", "conflict"), QStringList{"false"});
    EXPECT_EQ(f.repo.readFile("c.txt"), "merged\n");
    EXPECT_EQ(runs.runs().back(), (JJRun{{"resolve", "root:\"c.txt\""}, "resolve count=1"}));
}

TEST(ContentCommands, SquashBookmarkToSingleWithOneTargetChangesNothing)
{
    SyncRepo f;
    const QString op = f.repo.operationId();
    RunRecorder runs;
    f.client.squashBookmarkToSingle("feat");
    EXPECT_EQ(graph(f.repo, "feat"), QStringList{"f1 <- base [feat]"});
    EXPECT_EQ(f.repo.operationId(), op);
    const QString b = "bookmarks(exact:\"feat\")";
    // The stack is what leads up to the bookmark, less trunk's history and less what lies under
    // other bookmarks on the way. Here that leaves f1. Taking away the head f1 leaves --from
    // empty, so jj has nothing to fold and records no operation.
    const QString stack = "(::" + b + " ~ ::trunk() ~ ::((bookmarks() & ::" + b + ") ~ " + b + "))";
    EXPECT_EQ(runs.runs().back(), (JJRun{{"squash", "--from", stack + " ~ heads(" + b + ")", "--into", "heads(" + b + ")",
                                          "--message=f1\n"},
                                         "squashBookmarkToSingle name=feat"}));
}

TEST(ContentCommands, SquashBookmarkToSingleFoldsItsOwnStackOnly)
{
    SyncRepo f;
    // top is stacked on feat: s1 and s2 are its own, f1 belongs to feat.
    f.repo.newChange({"feat"});
    f.repo.commit("s1", {{"s1.txt", "s1\n"}});
    f.repo.commit("s2", {{"s2.txt", "s2\n"}});
    f.repo.createBookmark("top");
    // Of f1, s1 and s2, the feat bookmark below takes f1 out, which leaves s1 to be folded into
    // s2.
    f.client.squashBookmarkToSingle("top");
    EXPECT_EQ(graph(f.repo, "feat::top"), (QStringList{"s2 <- f1 [top]", "f1 <- base [feat]"}));
    // The tip's description comes first, then a blank line, then that of the folded commit.
    EXPECT_EQ(f.repo.log("top", "description.lines().join(\",\")"), QStringList{"s2,,s1"});
    EXPECT_EQ(f.repo.log("top", "diff.files().map(|e| e.path()).join(\",\")"), QStringList{"s1.txt,s2.txt"});
}

TEST(ContentCommands, UndoLastOpUndoesTheNewestOperation)
{
    SyncRepo f;
    // Made through the test repository and not the client: the undo takes back the newest
    // operation, whoever ran it.
    f.repo.describe("changed", "feat");
    RunRecorder runs;
    f.client.undoLastOp();
    EXPECT_EQ(graph(f.repo, "feat"), QStringList{"f1 <- base [feat]"});
    // No operation ID is looked up first; a bare jj undo is the whole command.
    EXPECT_EQ(runs.runs(), (std::vector<JJRun>{{{"undo"}, "undoLastOp"}}));
}
