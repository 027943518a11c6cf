// The working-copy and bookmark commands against the real jj, with bookmark names that jj's
// symbol and glob syntax would misread.
#include "MutationTestSupport.h"

#include "ZUVer/base/Revset.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// base (main, pushed) <- one <- two, the working copy on two.
struct LineRepo {
    // Must stay ahead of client, whose initializer calls repo.root().
    TestRepo repo;
    JJClient client{repo.root()};

    // A copy of `other`'s repository and remote.
    explicit LineRepo(const LineRepo& other) : repo(TestRepo::CopyOf{other.repo}) {}
    // After the last commit the working copy is an empty change on top of two. In the tests @- is
    // therefore two, @-- is one and @--- is base.
    LineRepo() : repo(TestRepo::Remote::Origin)
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("one", {{"one.txt", "1\n"}});
        repo.commit("two", {{"two.txt", "2\n"}});
    }
};

// Lists the remote bookmarks with their tracking state, sorted. The entries for jj's own "git"
// remote are left out, since they mirror the local repository.
QStringList remoteTracking(const TestRepo& repo)
{
    QStringList lines;
    const QString out = repo.jj({"bookmark", "list", "--all-remotes", "-T",
                                 R"(if(remote && remote != "git", json(name) ++ "@" ++ remote ++ if(tracked, " tracked", " untracked") ++ "\n"))"});
    // The template prints the name as JSON, for example "a"@origin tracked. The line is cut at the
    // quote and at sign, which gives "a without its closing quote and origin tracked; the quote is
    // put back before plainName reads the name.
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        lines << plainName(line.section("\"@", 0, 0) + "\"") + "@" + line.section("\"@", 1);
    lines.sort();
    return lines;
}

} // namespace

TEST(BookmarkNames, CreateMoveTrackAndDeleteTouchOnlyTheNamedBookmark)
{
    struct Case {
        QString name;
        // Also decides the course of a case: only these names get a remote copy, and only they are
        // listed as deleted at the end.
        bool gitCanHoldIt; // only such names can exist on a git remote
    };
    const Case cases[] = {{"a*b", false}, {"a b", false}, {"a\"b", true}, {"a\\b", false}, {"-lead", true}};
    // Names that a glob, a prefix or a symbol reading of the cases would hit.
    const QStringList bystanders = {"axxb", "a", "b", "ab", "lead"};

    // The bystanders stand on the remote, untracked, in one repository that each case copies.
    const auto pushUntracked = [](const LineRepo& f, const QString& name, const QString& at) {
        // The push makes origin's copy a tracked one, so it is untracked afterwards; the local
        // bookmark stays.
        f.repo.createBookmark(name, at);
        f.repo.push(name);
        f.repo.jj({"bookmark", "untrack", "exact:" + Revset::quoteLiteral(name), "--remote=origin"});
    };
    const LineRepo withBystanders;
    for (const QString& name : bystanders)
        pushUntracked(withBystanders, name, "@--");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A fresh copy for each case, so that one name's bookmark and remote state cannot affect
        // the next.
        LineRepo f{withBystanders};
        // The remote copy of the name stands where the local one will be moved, so that
        // tracking it merges without a conflict.
        if (c.gitCanHoldIt) {
            // Pushed at two and then deleted locally while untracked. The remote copy stays, and
            // the local name is free for createBookmark below.
            pushUntracked(f, c.name, "@-");
            f.repo.jj({"bookmark", "delete", "exact:" + Revset::quoteLiteral(c.name)});
        }
        // Fixed before any command runs: the bystanders must point at one after each step of the
        // case.
        const QStringList bystanderTargets = [&] {
            QStringList l;
            for (const QString& b : bystanders)
                l << b + " -> one";
            return l;
        }();
        // An empty argument means that the bookmark must not be listed at all. The list is sorted
        // after the name is added because the name can land anywhere: -lead comes before a, while
        // a"b falls among the bystanders.
        const auto expectTargets = [&](const QString& own) {
            QStringList expected = bystanderTargets;
            expected << "main -> base";
            if (!own.isEmpty())
                expected << c.name + " -> " + own;
            expected.sort();
            EXPECT_EQ(bookmarkTargets(f.repo), expected);
        };

        RunRecorder runs;
        // Given as a change ID, but the create run below receives the commit ID it resolved to.
        f.client.createBookmark(c.name, f.repo.changeId("@--"));
        expectTargets("one");
        EXPECT_EQ(runs.runs().back(),
                  (JJRun{{"bookmark", "create", "-r", f.repo.commitId("@--"), Revset::quoteLiteral(c.name)},
                       "createBookmark name=" + c.name + " rev=" + f.repo.changeId("@--")}));

        // Cleared before each command, so the runs compared next belong to that command alone.
        runs.clear();
        // From one to its child two is a forward move, so it goes through with backwards set to
        // false.
        f.client.moveBookmark(c.name, f.repo.commitId("@-"), false);
        expectTargets("two");
        // move, track and delete take a string pattern, hence the exact: prefix, without which a*b
        // could also match axxb. create takes a plain name and needs only the quotes.
        EXPECT_EQ(runs.runs().back(),
                  (JJRun{{"bookmark", "move", "exact:" + Revset::quoteLiteral(c.name), "--to",
                        "commit_id(" + f.repo.commitId("@-") + ")"},
                       "moveBookmark name=" + c.name + " to=" + f.repo.commitId("@-") + " backwards=false"}));

        runs.clear();
        f.client.trackBookmark(c.name, "origin");
        EXPECT_EQ(runs.runs().back(),
                  (JJRun{{"bookmark", "track", "exact:" + Revset::quoteLiteral(c.name), "--remote=exact:\"origin\""},
                       "trackBookmark " + c.name + "@origin"}));
        QStringList tracking;
        for (const QString& b : bystanders)
            tracking << b + "@origin untracked";
        tracking << "main@origin tracked";
        // A name that is not on the remote yet is tracked for its first push.
        tracking << c.name + "@origin tracked";
        tracking.sort();
        EXPECT_EQ(remoteTracking(f.repo), tracking);

        runs.clear();
        f.client.deleteBookmark(c.name);
        // A deleted bookmark with a tracked remote stays listed until the deletion is pushed.
        expectTargets(c.gitCanHoldIt ? "(deleted)" : QString());
        // Compares the full list: the delete is one run, with no lookup before it.
        EXPECT_EQ(runs.runs(), (std::vector<JJRun>{{{"bookmark", "delete", "exact:" + Revset::quoteLiteral(c.name)},
                                                  "deleteBookmark name=" + c.name}}));
    }
}

TEST(BookmarkNames, RenameTakesAnyNameOnBothSides)
{
    LineRepo f;
    f.repo.createBookmark("axxb", "@-");
    f.repo.createBookmark("a*b", "@-");
    RunRecorder runs;
    // a*b read as a glob would also hit axxb, which stands on the same commit. The new name adds a
    // leading dash, quotes and a backslash.
    f.client.renameBookmark("a*b", "-new \"name\"\\x");
    EXPECT_EQ(bookmarkTargets(f.repo), (QStringList{"-new \"name\"\\x -> two", "axxb -> two", "main -> base"}));
    // rename takes two quoted names and no exact: patterns; only the reason text carries the names
    // unquoted.
    EXPECT_EQ(runs.runs(), (std::vector<JJRun>{{{"bookmark", "rename", "\"a*b\"", "\"-new \\\"name\\\"\\\\x\""},
                                              "renameBookmark a*b\u2192-new \"name\"\\x"}}));
}

TEST(BookmarkCommands, MissingBookmarkIsRefusedAndChangesNothing)
{
    // jj ends these commands with status 0 when the name matches nothing.
    LineRepo f;
    f.repo.createBookmark("axxb", "@-");
    const QString op = f.repo.operationId();
    const QString refused = "Bookmark \"a*b\" no longer exists. Refresh and try again.";
    EXPECT_EQ(unsafeMessage([&] { f.client.deleteBookmark("a*b"); }), refused);
    // Moving backwards is allowed here, so the refusal can come only from the missing name, not
    // from the direction.
    EXPECT_EQ(unsafeMessage([&] { f.client.moveBookmark("a*b", f.repo.commitId("@--"), true); }), refused);
    EXPECT_EQ(unsafeMessage([&] { f.client.trackBookmark("a*b", "nowhere"); }),
              "Bookmark \"a*b@nowhere\" no longer exists. Refresh and try again.");
    // The same operation ID as before shows that none of the three refused calls changed the
    // repository, and axxb, which the glob a*b would match, is still there.
    EXPECT_EQ(f.repo.operationId(), op);
    EXPECT_EQ(bookmarkTargets(f.repo), (QStringList{"axxb -> two", "main -> base"}));
}

TEST(BookmarkCommands, CreateAtWorkingCopyRunsOnceAndElsewhereResolvesFirst)
{
    LineRepo f;
    RunRecorder runs;
    // "@" goes to jj as it stands, in a single run, while @- below is first resolved to a commit
    // ID.
    f.client.createBookmark("here", "@");
    EXPECT_EQ(runs.runs(), (std::vector<JJRun>{{{"bookmark", "create", "-r", "@", "\"here\""},
                                              "createBookmark name=here rev=@"}}));

    runs.clear();
    f.client.createBookmark("there", "@-");
    const QStringList reasons = runs.reasons();
    // One run records the working copy, resolves the revision and checks that it is visible.
    EXPECT_EQ(reasons, (QStringList{"createBookmark/resolve rev=@-", "createBookmark name=there rev=@-"}));
    EXPECT_EQ(runs.runs().back().args,
              (QStringList{"bookmark", "create", "-r", f.repo.commitId("@-"), "\"there\""}));
    // here has nothing after the arrow because the working copy has no description.
    EXPECT_EQ(bookmarkTargets(f.repo), (QStringList{"here -> ", "main -> base", "there -> two"}));
}

TEST(BookmarkCommands, CreateOnAHiddenCommitIsRefused)
{
    LineRepo f;
    // The ID has to be read first: after the abandon, @- is one and no longer two.
    const QString hidden = f.repo.commitId("@-");
    f.repo.jj({"abandon", "@-"});
    const QString op = f.repo.operationId();
    EXPECT_EQ(unsafeMessage([&] { f.client.createBookmark("x", hidden); }),
              "The selected commit is no longer part of the repository's visible history. Refresh and try again.");
    EXPECT_EQ(f.repo.operationId(), op);
    // The working copy, one and base make three. Creating a bookmark on the hidden commit would
    // bring it back as a fourth.
    EXPECT_EQ(graph(f.repo, "all() ~ root()").size(), 3); // two stays abandoned
}

TEST(WorkingCopy, NewWorkingCopyOnTrunkOrOnBookmarkTips)
{
    LineRepo f;
    f.repo.createBookmark("one\"q", "@--");
    f.repo.createBookmark("two", "@-");
    RunRecorder runs;
    // An empty list means trunk, so the new working copy lands on base.
    f.client.newWorkingCopy({});
    EXPECT_EQ(graph(f.repo, "@"), QStringList{" <- base []"});
    f.client.newWorkingCopy({"one\"q", "two"});
    // Both names become parents in the given order, even though one is an ancestor of two.
    EXPECT_EQ(graph(f.repo, "@"), QStringList{" <- one,two []"});
    EXPECT_EQ(runs.runs(),
              (std::vector<JJRun>{{{"new", "trunk()"}, "newWorkingCopy parents=trunk()"},
                                {{"new", "latest(bookmarks(exact:\"one\\\"q\"))", "latest(bookmarks(exact:\"two\"))"},
                                 "newWorkingCopy parents=one\"q,two"}}));
}

TEST(BookmarkCommands, AbandonBookmarkAbandonsItsCommitThenDeletesIt)
{
    LineRepo f;
    f.repo.createBookmark("feat", "@-");
    f.repo.createBookmark("keep", "@--");
    RunRecorder runs;
    f.client.abandonBookmark("feat");
    // two is gone and its child, the working copy, now sits on one. feat has disappeared, while
    // keep still marks one.
    EXPECT_EQ(graph(f.repo, "all() ~ root()"), (QStringList{" <- one []", "one <- base [keep]", "base <- root [main]"}));
    // The abandon has to come first because it finds its commits through the bookmark.
    // --retain-bookmarks leaves the name in place for the delete that follows, and the revset
    // leaves out working-copy commits.
    EXPECT_EQ(runs.runs(),
              (std::vector<JJRun>{{{"abandon", "--retain-bookmarks", "bookmarks(exact:\"feat\") ~ working_copies()"},
                                 "abandonBookmark/abandon name=feat"},
                                {{"bookmark", "delete", "exact:\"feat\""}, "deleteBookmark name=feat"}}));
}

TEST(BookmarkCommands, FailedAbandonLeavesTheBookmark)
{
    LineRepo f;
    // main is on trunk, which jj keeps immutable.
    EXPECT_NE(errorText([&] { f.client.abandonBookmark("main"); }).indexOf("immutable"), -1);
    // The delete comes after the abandon and is not reached when that fails, so main still points
    // at base.
    EXPECT_EQ(bookmarkTargets(f.repo), QStringList{"main -> base"});
}
