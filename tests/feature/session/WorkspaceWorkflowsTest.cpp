// Workspace compositions, composing commits as a bookmark and advancing a workspace onto trunk,
// against the real jj with a second workspace beside the default one. The second workspace's
// typed files must survive every rewrite made from the default workspace's session.
#include "feature/session/CompositionWorkflows.h"
#include "feature/session/WorkspaceAdvance.h"

#include "WorkflowTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;
using namespace kelvo::workflow;

namespace {

// Reads the disk and not a commit, so it shows what a user of that workspace would find. A file
// that cannot be opened gives "<missing>", which a comparison can tell from an empty file.
QByteArray fileIn(const QString& root, const QString& relative)
{
    QFile file(root + "/" + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs no jj, so the content is an edit that no commit holds yet. It returns void because
// ASSERT_TRUE needs that; a failed open ends this helper but not the test that called it.
void writeIn(const QString& root, const QString& relative, const QByteArray& content)
{
    QFile file(root + "/" + relative);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// main on origin; feat-a one commit and feat-b two commits on main; the workspace "ws2" stands
// on main with a line of its own: one unbookmarked commit "line" and its working copy.
struct TwoWorkspaces {
    TestRepo repo{TestRepo::Remote::Origin};
    // The commit of main as first pushed. It keeps that value when moveTrunk() moves main on.
    QString mainCommit;
    // The root directory of the second workspace, given to jj as the place to run in.
    QString ws2;

    // Each feature starts from a new change on main, which makes feat-a and feat-b siblings and
    // not one stack. The final jj commit in ws2 puts line.txt into "line" and leaves a new working
    // copy above it, so there "@-" is "line" and "@--" is main.
    TwoWorkspaces()
    {
        forbidEditors();
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        mainCommit = repo.commitId("main");
        repo.newChange({"main"});
        repo.commit("a", {{"a.txt", "a\n"}});
        repo.createBookmark("feat-a");
        repo.newChange({"main"});
        repo.commit("b1", {{"b.txt", "b1\n"}});
        repo.commit("b2", {{"b.txt", "b2\n"}});
        repo.createBookmark("feat-b");
        repo.newChange({"main"}, "default work");
        ws2 = repo.addWorkspace("ws2", "main");
        writeIn(ws2, "line.txt", "line\n");
        repo.jj({"commit", "--message=line"}, ws2);
    }

    // One more commit on main@origin; the local main follows it.
    QString moveTrunk()
    {
        // The default workspace has to leave its change to make the upstream commit. The change ID
        // is noted first so that edit() can bring it back afterwards, and the session under test
        // finds its working copy where it was.
        const QString back = repo.changeId("@");
        repo.newChange({"main"}, "upstream");
        repo.writeFile("up.txt", "up\n");
        repo.setBookmark("main", "@");
        repo.push("main");
        repo.edit(back);
        return repo.commitId("main");
    }

    // Runs inside ws2 because jj resolves "@" for the workspace it is run in; from the default
    // root the same revision would name another commit.
    QString ws2Commit(const QString& revision = "@") const
    {
        return repo.jj({"log", "--no-graph", "-r", revision, "-T", "commit_id"}, ws2).trimmed();
    }
    // In the order of the merge, which matters to callers: the last one is where a newly taken in
    // trunk is expected.
    QStringList ws2Parents() const
    {
        return repo.jj({"log", "--no-graph", "-r", "@", "-T", "parents.map(|c| c.commit_id()).join(\",\")"}, ws2)
            .trimmed()
            .split(',', Qt::SkipEmptyParts);
    }
};

} // namespace

// The name is "wip/" and the first eight characters of the change ID. When it is taken, a number
// counting from 2 is added until a free name is found.
TEST(WorkspaceWorkflows, ComposedBookmarkNamesCountUpPastTakenOnes)
{
    const auto taken = [](const QStringList& names) {
        std::map<QString, Bookmark> bookmarks;
        for (const QString& name : names)
            bookmarks[name].name = name;
        return bookmarks;
    };
    struct Case {
        QStringList existing;
        QString expected;
    };
    // The last row has only the "-2" name taken: the plain name is free, so no number is added.
    const Case cases[] = {
        {{}, "wip/kxyzmnop"},
        {{"wip/kxyzmnop"}, "wip/kxyzmnop-2"},
        {{"wip/kxyzmnop", "wip/kxyzmnop-2"}, "wip/kxyzmnop-3"},
        {{"wip/kxyzmnop-2"}, "wip/kxyzmnop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composedBookmarkName("kxyzmnopqrstuvwx", taken(c.existing)), c.expected) << c.existing.join(',').toStdString();
    // An ID shorter than eight characters is used whole.
    EXPECT_EQ(composedBookmarkName("kxy", {}), "wip/kxy");
}

// Every command goes through the default workspace's session, while typed.txt lies in ws2 as an
// edit. The composition is rewritten again and again under that edit, and the file has to be there
// after each step.
TEST(WorkspaceWorkflows, IncludingRemovingAndMovingBookmarksInAnotherWorkspaceKeepsItsTypedFiles)
{
    TwoWorkspaces fx;
    RepoSession session(fx.repo.root());
    session.bootstrap();
    writeIn(fx.ws2, "typed.txt", "typed\n");

    EXPECT_EQ(toastOf(session.execute(RepoCommand::SetWorkspaceBookmarkInclusion{"ws2", "feat-a", true})), "Included feat-a in ws2");
    ASSERT_TRUE(session.snapshots().takePending());
    // The stored point is looked up again after every step and has to name the rewritten
    // composition each time, which a commit ID could not do.
    const std::optional<QString> point = session.settingsStore().compositionPointsByWorkspace()["ws2"];
    ASSERT_TRUE(point);
    EXPECT_EQ(fx.repo.log(*point, "description.first_line()"), QStringList{"wip: Kelvo composition ws2"});
    // The merge has two parents: ws2's own line first, then the included feat-a.
    const QStringList composed = fx.repo.log(*point, "parents.map(|c| c.commit_id()).join(\",\")").value(0).split(',');
    ASSERT_EQ(composed.size(), 2);
    EXPECT_EQ(composed.at(1), fx.repo.commitId("feat-a"));
    EXPECT_EQ(fileIn(fx.ws2, "typed.txt"), "typed\n");
    // The composition is ws2's working-copy commit itself, not a parent of it.
    EXPECT_EQ(fx.ws2Commit(), fx.repo.commitId(*point));

    const QString featB = fx.repo.commitId("feat-b");
    // "feat-b-" is jj's notation for the parent of feat-b, here the commit b1.
    const QString featBOlder = fx.repo.commitId("feat-b-");
    struct Step {
        const char* what;
        // A callable, so that the command runs when the loop reaches the step and not while the
        // table is being built.
        std::function<RepoCommandResult()> run;
        QString notice;
        QStringList parentsAfterFirst; // the composition's parents after its first, the workspace's line
    };
    const QString featA = fx.repo.commitId("feat-a");
    // The order counts, as each step starts from what the one before left. After the first parent
    // the list goes from feat-a to feat-a and b2, then to b2 alone, then to b1. The repeated
    // commands and the one for a workspace that does not exist must answer with their notice and
    // leave the parents as they were.
    const Step steps[] = {
        {"include feat-b", [&] { return session.execute(RepoCommand::SetWorkspaceBookmarkInclusion{"ws2", "feat-b", true}); },
         "Included feat-b in ws2", {featA, featB}},
        {"include feat-b again", [&] { return session.execute(RepoCommand::SetWorkspaceBookmarkInclusion{"ws2", "feat-b", true}); },
         "feat-b is already included in ws2", {featA, featB}},
        {"remove feat-a", [&] { return session.execute(RepoCommand::SetWorkspaceBookmarkInclusion{"ws2", "feat-a", false}); },
         "Removed feat-a from ws2", {featB}},
        {"remove feat-a again", [&] { return session.execute(RepoCommand::SetWorkspaceBookmarkInclusion{"ws2", "feat-a", false}); },
         "feat-a is not included in ws2", {featB}},
        {"move feat-b down", [&] { return session.execute(RepoCommand::SetWorkspaceBookmarkAttachment{"ws2", "feat-b", featBOlder}); },
         "Moved ws2's composition point on feat-b", {featBOlder}},
        {"move feat-b where it is", [&] { return session.execute(RepoCommand::SetWorkspaceBookmarkAttachment{"ws2", "feat-b", featBOlder}); },
         "That revision is already included", {featBOlder}},
        {"gone workspace", [&] { return session.execute(RepoCommand::SetWorkspaceBookmarkInclusion{"ws3", "feat-b", true}); },
         "Workspace ws3 no longer exists", {featBOlder}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(toastOf(step.run()), step.notice) << step.what;
        const QStringList parents = fx.repo.log(*point, "parents.map(|c| c.commit_id()).join(\",\")").value(0).split(',');
        // mid(1) drops the first parent, the workspace's own line, which the steps do not list.
        EXPECT_EQ(parents.mid(1), step.parentsAfterFirst) << step.what;
        EXPECT_EQ(fileIn(fx.ws2, "typed.txt"), "typed\n") << step.what;
    }
    EXPECT_EQ(fx.ws2Commit(), fx.repo.commitId(*point));
    // A change is divergent when several visible commits carry its ID. That would come about if
    // the rewrite from the default workspace and the recording of ws2's edits each made their own
    // successor of one commit.
    EXPECT_EQ(fx.repo.jj({"log", "--no-graph", "-r", "divergent()", "-T", "change_id"}, fx.ws2), "");

    // Trunk moves on: the composition takes it in as its last parent, once.
    const QString trunk = fx.moveTrunk();
    EXPECT_EQ(toastOf(session.execute(RepoCommand::AdvanceWorkspaceOntoTrunk{"ws2"})), "Advanced ws2 onto current trunk");
    EXPECT_EQ(fx.ws2Parents().last(), trunk);
    EXPECT_EQ(fileIn(fx.ws2, "typed.txt"), "typed\n");
    // Either wording will do: both say that trunk was already there and nothing had to be
    // advanced.
    const QString again = toastOf(session.execute(RepoCommand::AdvanceWorkspaceOntoTrunk{"ws2"}));
    EXPECT_TRUE(again == "ws2 is already based on current trunk" || again == "ws2 already includes current trunk")
        << again.toStdString();
}

// Without a composition there is no merge to add trunk to, so the workspace's own commits are
// moved onto it instead.
TEST(WorkspaceWorkflows, AdvancingADirectWorkspaceRebasesItsOwnLineAndKeepsItsTypedFiles)
{
    TwoWorkspaces fx;
    RepoSession session(fx.repo.root());
    session.bootstrap();
    // Trunk moves after the session has loaded, so the snapshot from bootstrap() still has the old
    // main when the command is given.
    const QString trunk = fx.moveTrunk();
    writeIn(fx.ws2, "typed.txt", "typed\n");

    EXPECT_EQ(toastOf(session.execute(RepoCommand::AdvanceWorkspaceOntoTrunk{"ws2"})), "Advanced ws2 onto current trunk");
    ASSERT_TRUE(session.snapshots().takePending());
    // Two steps down from the working copy, past "line", must be the new trunk. This shows that
    // "line" was rebased along with the working copy.
    EXPECT_EQ(fx.repo.jj({"log", "--no-graph", "-r", "@--", "-T", "commit_id"}, fx.ws2).trimmed(), trunk);
    EXPECT_EQ(fileIn(fx.ws2, "typed.txt"), "typed\n");
    // The upstream file must also reach ws2's directory; a rebase recorded in the repository alone
    // would leave the disk behind.
    EXPECT_EQ(fileIn(fx.ws2, "up.txt"), "up\n");
    EXPECT_EQ(fx.repo.jj({"log", "--no-graph", "-r", "divergent()", "-T", "change_id"}, fx.ws2), "");

    EXPECT_EQ(toastOf(session.execute(RepoCommand::AdvanceWorkspaceOntoTrunk{"ws2"})), "ws2 is already based on current trunk");
    EXPECT_EQ(toastOf(session.execute(RepoCommand::AdvanceWorkspaceOntoTrunk{"ws9"})), "Workspace ws9 no longer exists");
    // The snapshot of the successful advance was taken above. The two commands since then changed
    // nothing and so must not have left another one.
    EXPECT_FALSE(session.snapshots().takePending());
}

TEST(WorkspaceWorkflows, ComposingCommitsOfAnotherWorkspaceAsABookmarkIncludesIt)
{
    TwoWorkspaces fx;
    // ws2's line grows a second commit above "line", the one to compose.
    writeIn(fx.ws2, "picked.txt", "picked\n");
    // ws2 now stands as main, "line", "picked" and an empty working copy, which makes "picked" the
    // "@-" read next.
    fx.repo.jj({"commit", "--message=picked"}, fx.ws2);
    const QString picked = fx.ws2Commit("@-");
    const QString pickedChange = fx.repo.jj({"log", "--no-graph", "-r", "@-", "-T", "change_id"}, fx.ws2).trimmed();
    RepoSession session(fx.repo.root());
    session.bootstrap();
    writeIn(fx.ws2, "typed.txt", "typed\n");

    // Two requests that must be turned down before the real one: an empty selection, and a base
    // that exists as a commit but is feat-a and not the main that ws2 stands on.
    EXPECT_EQ(toastOf(session.execute(RepoCommand::ComposeCommitsAsBookmark{"ws2", {}, pickedChange, fx.mainCommit})),
              "No commits selected");
    EXPECT_EQ(toastOf(session.execute(RepoCommand::ComposeCommitsAsBookmark{"ws2", {picked}, pickedChange, fx.repo.commitId("feat-a")})),
              "The workspace immutable base is no longer available");

    const QString name = "wip/" + pickedChange.left(8);
    EXPECT_EQ(toastOf(session.execute(RepoCommand::ComposeCommitsAsBookmark{"ws2", {picked}, pickedChange, fx.mainCommit})),
              "Composed " + name + " in ws2");
    ASSERT_TRUE(session.snapshots().takePending());
    const QString tip = fx.repo.log("bookmarks(exact:\"" + name + "\")", "commit_id").value(0);
    // The new bookmark sits directly on main although "picked" was made on top of "line": only the
    // selected commit goes into it.
    EXPECT_EQ(parentIDs(fx.repo, tip), QStringList{fx.mainCommit});
    EXPECT_TRUE(fx.ws2Parents().contains(tip));
    EXPECT_EQ(fileIn(fx.ws2, "typed.txt"), "typed\n");
    // picked.txt has left ws2's own line but stays on disk, because the composition includes the
    // bookmark that now holds it.
    EXPECT_EQ(fileIn(fx.ws2, "picked.txt"), "picked\n");
    EXPECT_EQ(fx.repo.jj({"log", "--no-graph", "-r", "divergent()", "-T", "change_id"}, fx.ws2), "");
}

TEST(WorkspaceWorkflows, ComposingTheOwnWorkingCopyMovesItIntoTheBookmarkAndStartsAFreshOne)
{
    TwoWorkspaces fx;
    RepoSession session(fx.repo.root());
    session.bootstrap();
    EXPECT_EQ(toastOf(session.execute(RepoCommand::SetWorkspaceBookmarkInclusion{"default", "feat-a", true})), "Included feat-a in default");

    // Right after an inclusion the working copy is the composition merge: composing it would take
    // feat-a and "default work" out of the workspace, so nothing is done.
    const QString before = fx.repo.operationId();
    const QString merge = fx.repo.commitId("@");
    EXPECT_EQ(toastOf(session.execute(RepoCommand::ComposeCommitsAsBookmark{"default", {merge}, fx.repo.changeId("@"), fx.mainCommit})),
              "The composition commit of default cannot become a bookmark; move its edits into a new commit first");
    EXPECT_EQ(fx.repo.operationId(), before);

    // New work on the composition, typed after the window read it: the window names the
    // working-copy commit that jj replaces when it records the edits.
    fx.repo.jj({"new"});
    const QString ownChange = fx.repo.changeId("@");
    // Lets the session read the new working copy while it is still empty, before own.txt is
    // written.
    session.refreshSnapshot();
    // This commit ID goes stale once jj records own.txt, since that replaces the working-copy
    // commit. The change ID in ownChange stays the same, and the command is given both.
    const QString shown = fx.repo.commitId("@");
    fx.repo.writeFile("own.txt", "own\n");

    const QString name = "wip/" + ownChange.left(8);
    EXPECT_EQ(toastOf(session.execute(RepoCommand::ComposeCommitsAsBookmark{"default", {shown}, ownChange, fx.mainCommit})),
              "Composed " + name + " in default");
    const QString tip = fx.repo.log("bookmarks(exact:\"" + name + "\")", "commit_id").value(0);
    // The composed commit is the same change as the former working copy, not a copy under a new
    // change ID.
    EXPECT_EQ(fx.repo.log(tip, "change_id").value(0), ownChange);
    EXPECT_EQ(parentIDs(fx.repo, tip), QStringList{fx.mainCommit});
    // Read from the commit and not from the disk, as the file on disk would be there even if the
    // bookmark had missed the edit.
    EXPECT_EQ(fx.repo.jj({"file", "show", "-r", tip, "own.txt"}), "own\n") << "the typed edit went with it";
    // A fresh working copy on the composition, which now includes the bookmark beside feat-a.
    EXPECT_NE(fx.repo.changeId("@"), ownChange);
    // "@-" is the composition, because the fresh working copy is a child of it. That differs from
    // the state right after an inclusion, where the working copy is the merge itself.
    EXPECT_TRUE(parentIDs(fx.repo, "@-").contains(tip));
    EXPECT_TRUE(parentIDs(fx.repo, "@-").contains(fx.repo.commitId("feat-a")));
    EXPECT_EQ(fileIn(fx.repo.root(), "own.txt"), "own\n");
    EXPECT_EQ(fileIn(fx.repo.root(), "a.txt"), "a\n");
    EXPECT_EQ(fx.repo.log("divergent()", "change_id"), QStringList{});
}
