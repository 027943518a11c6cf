// Rebase and duplicate commands, and the scope-checked bookmark rebase, against the real jj.
#include "MutationTestSupport.h"

#include "ZUVer/base/Revset.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// base (main, trunk) <- x <- y (feat), and z (other) on base; the working copy on base.
struct RebaseRepo {
    // The repository must be declared before the client: members are built in declaration order,
    // and client takes its root from repo.
    TestRepo repo{TestRepo::Remote::Origin};
    JJClient client{repo.root()};

    // Pushing main turns base into immutable trunk, which leaves x, y and z as the commits the
    // tests can move. The first newChange({"main"}) steps off y, so that z becomes a sibling of x
    // and not a child of y.
    RebaseRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("x", {{"x.txt", "x\n"}});
        repo.commit("y", {{"y.txt", "y\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"});
        repo.commit("z", {{"z.txt", "z\n"}});
        repo.createBookmark("other");
        repo.newChange({"main"});
    }
    // jj stores a description with a closing newline, so the exact match needs "x\n" and not "x".
    // The lookup goes by description, which stops being unique once a command has duplicated x.
    QString change(const QString& description) const
    {
        return repo.changeId("description(exact:" + Revset::quoteLiteral(description + "\n") + ")");
    }
    // Leaves out immutable base and the working copy, so an untouched repository gives y on x, x
    // on base and z on base.
    QStringList work() const { return graph(repo, "mutable() ~ @"); }
};

} // namespace

TEST(RebaseCommands, EachFormMovesWhatItNamesWithItsArgumentsAndLabel)
{
    struct Case {
        const char* name;
        std::function<void(RebaseRepo&, const std::function<QString(const char*)>&)> call;
        QStringList args;   // X, Y and Z stand for the change IDs of x, y and z
        // The label the run is recorded under, written with the same X, Y and Z as args.
        QString reason;
        QStringList work;
    };
    // With -s, x takes y along, so y stays on x. With -r, x goes alone and y is reattached to x's
    // old parent, base; if x and y are both named, y keeps x as its parent because the two move
    // together. roots(Y|X) comes down to x, since y descends from it. Duplicating z and x onto y
    // adds two commits and leaves the originals where they were.
    const Case cases[] = {
        {"one revision with its descendants",
         [](RebaseRepo& f, auto id) { f.client.rebaseRevOnto(id("x"), id("z")); },
         {"rebase", "-s", "X", "-d", "Z"}, "rebaseRevOnto rev=X dst=Z",
         {"y <- x [feat]", "x <- z []", "z <- base [other]"}},
        {"single revisions, their children reattached",
         [](RebaseRepo& f, auto id) { f.client.rebaseRevsOnto({id("x")}, id("z")); },
         {"rebase", "-r", "X", "-d", "Z"}, "rebaseRevsOnto count=1 dst=Z",
         {"x <- z []", "z <- base [other]", "y <- base [feat]"}},
        {"several single revisions as one argument",
         [](RebaseRepo& f, auto id) { f.client.rebaseRevsOnto({id("x"), id("y")}, id("z")); },
         {"rebase", "-r", "X|Y", "-d", "Z"}, "rebaseRevsOnto count=2 dst=Z",
         {"y <- x [feat]", "x <- z []", "z <- base [other]"}},
        {"subtrees by their roots",
         [](RebaseRepo& f, auto id) { f.client.rebaseSubtreesOnto({id("y"), id("x")}, id("z")); },
         {"rebase", "-s", "roots(Y|X)", "-d", "Z"}, "rebaseSubtreesOnto count=2 dst=Z",
         {"y <- x [feat]", "x <- z []", "z <- base [other]"}},
        {"duplicates, one argument each",
         [](RebaseRepo& f, auto id) { f.client.duplicate({id("z"), id("x")}, id("y")); },
         {"duplicate", "Z", "X", "-d", "Y"}, "duplicate count=2 dst=Y",
         {"x <- y []", "z <- y []", "y <- x [feat]", "x <- base []", "z <- base [other]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RebaseRepo f;
        // The IDs are read before the command, while each description still names one commit;
        // after the duplicate case, "x" and "z" name two each. A rebase keeps change IDs, so they
        // hold afterwards too.
        const std::map<QString, QString> ids{{"X", f.change("x")}, {"Y", f.change("y")}, {"Z", f.change("z")}};
        const auto id = [&](const char* d) { return f.change(d); };
        // The id lookups inside the call also run jj, but through the test repository. They do not
        // show up here, so the recorder can be held to exactly one run.
        RunRecorder runs;
        c.call(f, id);
        QStringList args = c.args;
        QString reason = c.reason;
        // Turns the placeholders into real IDs, also inside a longer argument such as
        // "roots(Y|X)". jj writes change IDs in lowercase letters, so an ID already put in cannot
        // be hit by a later capital X, Y or Z.
        for (const auto& [key, value] : ids) {
            args.replaceInStrings(key, value);
            reason.replace(key, value);
        }
        EXPECT_EQ(runs.runs(), (std::vector<JJRun>{{args, reason}}));
        QStringList work = f.work();
        QStringList expected = c.work;
        // Both lists are sorted because the order in which jj logs siblings is not what these
        // cases are about.
        work.sort();
        expected.sort();
        EXPECT_EQ(work, expected);
    }
}

// An empty list has to end the call before the first jj run, lookups and checks included. The last
// call must also skip its bookmark move, or feat would move although nothing was rebased.
TEST(RebaseCommands, EmptyListsRunNothing)
{
    RebaseRepo f;
    RunRecorder runs;
    f.client.rebaseRevsOnto({}, "z");
    f.client.rebaseSubtreesOnto({}, "z");
    f.client.duplicate({}, "z");
    f.client.rebaseRevsIntoBookmark({}, f.change("x"), "z", "feat");
    EXPECT_TRUE(runs.runs().empty());
}

// Rebasing z onto feat and then moving feat to z takes three steps: rebase, resolve the tip's new
// commit ID, move the bookmark to that ID.
TEST(RebaseCommands, RebaseRevsIntoBookmarkMovesTheBookmarkToTheRebasedTip)
{
    RebaseRepo f;
    const QString z = f.change("z");
    // A rebase keeps z's change ID but gives it a new commit ID. The bookmark must go to the new
    // one, so the old ID is kept to show that the two differ.
    const QString oldZ = f.repo.commitId(z);
    RunRecorder runs;
    f.client.rebaseRevsIntoBookmark({z}, z, "feat", "feat");
    // other stood on z and follows it through the rewrite by itself; feat is there because of the
    // explicit move.
    EXPECT_EQ(graph(f.repo, z), QStringList{"z <- y [feat,other]"});
    const QString newZ = f.repo.commitId(z);
    EXPECT_NE(newZ, oldZ);
    EXPECT_EQ(runs.runs().back(),
              (JJRun{{"bookmark", "move", "exact:\"feat\"", "--to", "commit_id(" + newZ + ")"},
                     "moveBookmark name=feat to=" + newZ + " backwards=false"}));
    // The tip is resolved after the rebase. Resolved earlier, it would name the commit that the
    // rebase has just replaced.
    EXPECT_EQ(runs.reasons().mid(0, 2), (QStringList{"rebaseRevsOnto count=1 dst=feat", "resolveCommitID rev=" + z}));
}

// The rebase and the bookmark move are separate jj operations, and a refused move does not roll
// the rebase back. The caller gets the error while z already stands in its new place.
TEST(RebaseCommands, RebaseRevsIntoBookmarkKeepsTheRebaseWhenTheMoveIsRefused)
{
    RebaseRepo f;
    const QString z = f.change("z");
    // z goes onto x, beside y: moving feat from y to it would be sideways, which jj refuses.
    EXPECT_NE(errorText([&] { f.client.rebaseRevsIntoBookmark({z}, z, f.change("x"), "feat"); }).indexOf("sideways"), -1);
    EXPECT_EQ(graph(f.repo, z), QStringList{"z <- x [other]"});
    // feat still names y, and other has followed z to its rebased commit.
    EXPECT_EQ(bookmarkTargets(f.repo), (QStringList{"feat -> y", "main -> base", "other -> z"}));
}

TEST(RebaseCommands, HiddenCommitIsRefusedWithoutChange)
{
    RebaseRepo f;
    // The commit ID has to be read before the abandon, while the description still finds z.
    const QString hidden = f.repo.commitId(f.change("z"));
    f.repo.jj({"abandon", hidden});
    // Taken after the abandon, so that the comparison at the end covers just the refused calls.
    const QString op = f.repo.operationId();
    const QString refused =
        "The selected commit is no longer part of the repository's visible history. Refresh and try again.";
    EXPECT_EQ(unsafeMessage([&] { f.client.rebaseRevOnto(hidden, f.change("y")); }), refused);
    // Here the hidden commit is the destination, wrapped in commit_id(): the check covers both
    // ends of a rebase and looks through the revset function.
    EXPECT_EQ(unsafeMessage([&] { f.client.rebaseRevsOnto({f.change("x")}, "commit_id(" + hidden + ")"); }), refused);
    EXPECT_EQ(unsafeMessage([&] { f.client.duplicate({hidden}, "main"); }), refused);
    EXPECT_EQ(f.repo.operationId(), op);
}

// A revision such as "--help" would reach jj as a flag and not as a revision. The refusal comes
// from the client itself, so the recorder stays empty.
TEST(RebaseCommands, RevisionThatLooksLikeAnOptionIsRefusedBeforeAnyRun)
{
    RebaseRepo f;
    const QString op = f.repo.operationId();
    RunRecorder runs;
    EXPECT_EQ(unsafeMessage([&] { f.client.duplicate({"--help"}, "main"); }),
              "\"--help\" is not a revision that can be passed to jj.");
    EXPECT_EQ(unsafeMessage([&] { f.client.createWorkingCopyCommit("-r"); }),
              "\"-r\" is not a revision that can be passed to jj.");
    EXPECT_TRUE(runs.runs().empty());
    EXPECT_EQ(f.repo.operationId(), op);
}

TEST(RebaseCommands, PreparedCommandsOfAnotherShapeAreRefusedBeforeAnyRun)
{
    RebaseRepo f;
    const QString op = f.repo.operationId();
    RunRecorder runs;
    const QString refused = "A planned change must be a rebase or a bookmark move; nothing was run.";
    // The check goes by the leading words. "bookmark" alone is not enough, since delete is no
    // move, and a "rebase" that comes after "--config" does not count either.
    const QStringList notPlanned[] = {
        {}, {"abandon", "@"}, {"bookmark", "delete", "feat"}, {"--config", "x=1", "rebase"}};
    for (const QStringList& arguments : notPlanned)
        EXPECT_EQ(unsafeMessage([&] { f.client.runPlannedRewrite(arguments, "planned"); }), refused)
            << arguments.join(' ').toStdString();
    EXPECT_EQ(unsafeMessage([&] { f.client.revertOperation("--help", "undo"); }),
              "The operation to revert is not a jj operation ID; nothing was changed.");
    // The split names no diff tool, so it is turned down before jj could start one.
    EXPECT_EQ(unsafeMessage([&] {
                  f.client.runWithDiffEditor({"split", "-r", "@"}, "hunks");
              }),
              "A diff-editor command must name its tool; nothing was run.");
    EXPECT_TRUE(runs.runs().empty());
    EXPECT_EQ(f.repo.operationId(), op);
}

namespace {

// Trunk is t2 (main, pushed) on base; the stack s1 <- s2 (feat) stands on base, and the working
// copy on trunk.
struct StackRepo {
    TestRepo repo;
    JJClient client{repo.root()};
    // The value commit() returned for base, kept because main has moved on to t2 by the time the
    // stack needs base as its parent.
    QString base;

    // A copy of one repository built once, for the cases that each change theirs.
    struct Copy {};
    // The client is not in the initializer list, so its default initializer runs with the root of
    // the copy. Commands of a case therefore change the copy and not the shared original.
    explicit StackRepo(Copy) : repo(TestRepo::CopyOf{built().repo}), base(built().base) {}
    // The static is built on the first call through the default constructor and then reused. It is
    // const and handed out by const reference, because each later copy starts from its state.
    static const StackRepo& built()
    {
        static const StackRepo original;
        return original;
    }

    // main is pushed twice: first at base, then at t2, so that trunk lies one commit beyond the
    // point where the stack branches off. Without that step a rebase onto trunk() would have
    // nothing to move.
    StackRepo() : repo(TestRepo::Remote::Origin)
    {
        base = repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("t2", {{"t2.txt", "t2\n"}});
        repo.setBookmark("main");
        repo.push("main");
        repo.newChange({base});
        repo.commit("s1", {{"s1.txt", "s1\n"}});
        repo.commit("s2", {{"s2.txt", "s2\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"});
    }
    // Gives a revset and not an ID, so it is resolved when used and still finds the commit after a
    // rewrite that keeps its description.
    QString at(const QString& description) const
    {
        return "description(exact:" + Revset::quoteLiteral(description + "\n") + ")";
    }
    // The mutable commits up to feat plus everything above it, so commits that travel along with
    // the tip show up too. The untouched fixture gives s2 on s1 and s1 on base.
    QStringList stack() const { return graph(repo, "(::feat & mutable()) | (feat:: ~ feat)"); }
};

} // namespace

// Follows one successful rebase through its whole sequence: snapshot, read the operation ID, run
// the scope queries, read the operation ID again, rebase.
TEST(BookmarkRebase, ProvesItsScopeThenRebasesTheStackByExactIDs)
{
    StackRepo f;
    // Read before the call, because the rebase gives s1 a new commit ID while the recorded
    // arguments hold the old one.
    const QString s1 = f.repo.commitId(f.at("s1"));
    const QString t2 = f.repo.commitId("main");
    RunRecorder runs;
    f.client.rebaseBookmark("feat", "trunk()");
    EXPECT_EQ(f.stack(), (QStringList{"s2 <- s1 [feat]", "s1 <- t2 []"}));
    QStringList expected{"rebaseBookmark/snapshot", "currentOperationID"};
    // One log run for each scope query. The count is part of the expectation, so a query added to
    // or dropped from rebaseBookmark changes this number.
    for (int i = 0; i < 8; ++i)
        expected << "log";
    expected << "currentOperationID" << "rebaseBookmark src=feat dst=trunk()";
    EXPECT_EQ(runs.reasons(), expected);
    // The snapshot comes first so that pending edits are already recorded when the operation ID is
    // read. Recorded later, they would look like a change made by someone else.
    EXPECT_EQ(runs.runs().front().args, (QStringList{"util", "snapshot"}));
    // Naming the root s1 with -s carries s2 along. Both ends are commit IDs and not "feat" or
    // "trunk()", so the command acts on the commits that were checked.
    EXPECT_EQ(runs.runs().back().args,
              (QStringList{"rebase", "-s", "commit_id(" + s1 + ")", "-d", "commit_id(" + t2 + ")"}));
    // Every scope query reads the operation pinned after the snapshot.
    for (const JJRun& r : runs.runs()) {
        // The flag is the last argument but one because its value, the operation ID, comes last.
        if (r.reason == "log") {
            EXPECT_EQ(r.args.at(r.args.size() - 2), "--at-operation");
        }
    }
}

// For each check the table holds at least one case that passes it narrowly and one that it
// refuses, with the message that belongs to that check.
TEST(BookmarkRebase, EachCheckPassesItsNearMissAndRefusesItsCase)
{
    const QString tips = "Rebase requires one mutable bookmark tip and one unambiguous destination.";
    const QString stack = "This bookmark crosses another stack or a merge. Update its base stack separately; a "
                      "coordinated rebase is required.";
    const QString moving = "Rebase would rewrite a sibling stack or protected descendant. Use a coordinated update instead.";
    const QString inside = "The destination is inside the stack being moved.";
    const QString base = "Rebase would remove a base dependency. Choose a destination that includes the existing base.";
    const QString changed = "Repository changed while checking rebase scope. Refresh and try again.";
    struct Case {
        // The check the case is aimed at. It labels the trace, and "unchanged" also switches off
        // the operation comparison at the end.
        QString check;
        const char* name;
        // Runs on the case's own copy before the starting state is read. It gets the recorder as
        // well, so that a case can act in the middle of the checks.
        std::function<void(StackRepo&, RunRecorder&)> prepare;
        QString source;
        QString destination;
        QString refusal; // empty: the rebase happens
        // Read when the rebase is expected to happen; a refused case is compared with its own
        // state before the call.
        QStringList stackAfter;
    };
    const auto none = [](StackRepo&, RunRecorder&) {};
    const QStringList rebased{"s2 <- s1 [feat]", "s1 <- t2 []"};
    const Case cases[] = {
        {"tips", "a destination bookmark names one commit", none, "feat", "bookmarks(exact:\"main\")", {}, rebased},
        {"tips", "a missing source bookmark", none, "nope", "trunk()", tips, {}},
        {"tips", "a destination that names two commits", none, "feat", "main | description(exact:\"base\\n\")", tips, {}},
        {"tips", "a source bookmark on immutable trunk", none, "main", "description(exact:\"base\\n\")", tips, {}},
        {"tips", "a destination that names nothing", none, "feat", "none()", tips, {}},
        {"stack", "a second bookmark on the tip itself",
         [](StackRepo& r, RunRecorder&) { r.repo.createBookmark("feat2", "feat"); }, "feat", "trunk()", {},
         {"s2 <- s1 [feat,feat2]", "s1 <- t2 []"}},
        {"stack", "another bookmark inside the stack",
         [](StackRepo& r, RunRecorder&) { r.repo.createBookmark("mid", r.at("s1")); }, "feat", "trunk()", stack, {}},
        {"stack", "a merge inside the stack",
         [](StackRepo& r, RunRecorder&) { r.repo.jj({"rebase", "-r", "feat", "-d", r.at("s1"), "-d", "main"}); },
         "feat", "trunk()", stack, {}},
        {"stack", "a divergent commit inside the stack",
         [](StackRepo& r, RunRecorder&) {
             // Describing s1 replaces this commit. Describing the old ID a second time gives the
             // same change a second visible commit, which is what jj calls divergent. The ID must
             // be saved first, as the description no longer finds the old commit.
             const QString old = r.repo.commitId(r.at("s1"));
             r.repo.describe("s1 again", old);
             r.repo.jj({"describe", "-r", old, "--message=s1 diverged"});
         },
         "feat", "trunk()", stack, {}},
        {"moving", "the working copy on the tip moves along",
         [](StackRepo& r, RunRecorder&) { r.repo.newChange({"feat"}, "wip"); }, "feat", "trunk()", {},
         {"wip <- s2 []", "s2 <- s1 [feat]", "s1 <- t2 []"}},
        {"moving", "a line of work branching off the middle",
         [](StackRepo& r, RunRecorder&) { r.repo.jj({"new", "--no-edit", "--message=side", r.at("s1")}); }, "feat",
         "trunk()", moving, {}},
        {"destination", "a destination beside the stack",
         [](StackRepo& r, RunRecorder&) { r.repo.jj({"new", "--no-edit", "--message=beside", "main"}); }, "feat",
         "description(exact:\"beside\\n\")", {}, {"s2 <- s1 [feat]", "s1 <- beside []", "beside <- t2 []"}},
        {"destination", "a destination inside the stack", none, "feat", "description(exact:\"s1\\n\")", inside, {}},
        {"destination", "a destination on top of the tip",
         [](StackRepo& r, RunRecorder&) { r.repo.jj({"new", "--no-edit", "--message=above", "feat"}); }, "feat",
         "description(exact:\"above\\n\")", inside, {}},
        {"base", "a destination that contains the base", none, "feat", "trunk()", {}, rebased},
        {"base", "a destination without the base",
         [](StackRepo& r, RunRecorder&) { r.repo.jj({"new", "--no-edit", "--message=elsewhere", "root()"}); }, "feat",
         "description(exact:\"elsewhere\\n\")", base, {}},
        {"unchanged", "nothing happens meanwhile", none, "feat", "trunk()", {}, rebased},
        {"unchanged", "another process changes the repository during the checks",
         [](StackRepo& r, RunRecorder& runs) {
             // The count sits behind a shared pointer so that copies of the callback share it and
             // the lambda can raise it without being mutable.
             runs.onStart([&r, reads = std::make_shared<int>(0)](const QString& reason) {
                 // The first read of the operation ID pins the state and the second compares with
                 // it. A commit added just as the second one starts falls between the two, so the
                 // IDs differ and the rebase is refused.
                 if (reason == "currentOperationID" && ++*reads == 2)
                     r.repo.jj({"new", "--no-edit", "--message=meanwhile", "main"});
             });
         },
         "feat", "trunk()", changed, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE((k.check + ": " + k.name).toStdString());
        StackRepo r{StackRepo::Copy{}};
        RunRecorder runs;
        k.prepare(r, runs);
        // State and operation are read after prepare, so its own changes do not count as changes
        // made by the rebase.
        const QStringList before = r.stack();
        const QString op = r.repo.operationId();
        // A call that throws nothing yields "no error", so one comparison serves both outcomes.
        EXPECT_EQ(unsafeMessage([&] { r.client.rebaseBookmark(k.source, k.destination); }),
                  k.refusal.isEmpty() ? "no error" : k.refusal);
        runs.onStart({});
        if (k.refusal.isEmpty()) {
            EXPECT_EQ(r.stack(), k.stackAfter);
        } else {
            EXPECT_EQ(r.stack(), before);
            // The checks may have run, but the run that would rewrite commits must not have
            // started.
            EXPECT_TRUE(runs.reasons().filter("rebaseBookmark src=").isEmpty());
            // In the "unchanged" refusal the callback itself adds an operation, so the ID cannot
            // stay the same. The commit it adds is a child of main and lies outside stack(), so
            // the comparison with before still holds.
            if (k.check != "unchanged") {
                EXPECT_EQ(r.repo.operationId(), op);
            }
        }
    }
}
