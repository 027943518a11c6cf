// Bookmark creation and the hunk workflows against the real jj; hunks are carved, staged and
// split through the built KelvoDiffApply, with no editor to fall back on.
#include "feature/session/BookmarkCreationWorkflows.h"
#include "feature/session/HunkWorkflows.h"
#include "feature/session/WorkflowSupport.h"

#include "WorkflowTestSupport.h"

#include <QFile>

#include <map>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;
using namespace kelvo::workflow;
using Selection = DiffEditorProtocol::HunkSelection;
using SP = BookmarkStartingPoint;

namespace {

// Thirty numbered lines; `changed` replaces the given lines with upper-case ones.
QByteArray numberedLines(const std::set<int>& changed = {})
{
    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += (changed.count(i) ? "LINE " : "line ") + QByteArray::number(i) + "\n";
    return text;
}

QByteArray fileAt(const TestRepo& repo, const QString& revision, const QString& path)
{
    return repo.jj({"file", "show", "--ignore-working-copy", "-r", revision, "root:\"" + path + "\""}).toUtf8();
}

QString bookmarkCommit(const TestRepo& repo, const QString& name)
{
    return repo.log("bookmarks(exact:\"" + name + "\")", "commit_id").value(0);
}

// main (on origin) holds f.txt and notes.txt; the working copy changes lines 3, 15 and 27 of
// f.txt (three hunks) and rewrites notes.txt, all recorded. With `mutableParent` an empty commit
// "staged" stands between main and the working copy, to take staged hunks.
struct ThreeHunks {
    TestRepo repo{TestRepo::Remote::Origin};
    QString mainCommit;

    explicit ThreeHunks(bool mutableParent = false)
    {
        forbidEditors();
        repo.commit("base", {{"f.txt", numberedLines()}, {"notes.txt", "old notes\n"}});
        repo.createBookmark("main");
        repo.push("main");
        mainCommit = repo.commitId("main");
        if (mutableParent)
            repo.commit("staged");
        repo.writeFile("f.txt", numberedLines({3, 15, 27}));
        repo.writeFile("notes.txt", "new notes\n");
        repo.describe("three changes");
        repo.jj({"util", "snapshot"});
    }

    CreateBookmarkInput carving(const QString& name, const Selection& selection, const QString& shownCommit) const
    {
        return {name, std::nullopt, SP::WorkingCopyCarveHunks{selection, helperPath(), shownCommit}, false, false};
    }
};

} // namespace

TEST(BookmarkCreationWorkflows, EachStartingPointPlacesTheBookmark)
{
    ThreeHunks fx;
    fx.repo.commit("feature", {{"g.txt", "g\n"}});
    fx.repo.createBookmark("feat-a");
    const QString featA = fx.repo.commitId("feat-a");
    RepoSession session(fx.repo.root());
    session.bootstrap();

    struct Case {
        const char* name;
        SP start;
        std::optional<QString> parent;
        QString expected; // a revision whose commit the bookmark must be on
    };
    const Case cases[] = {
        {"blank-rev", SP::SpecificRevision{" \n\t"}, std::nullopt, "@"},
        {"given-rev", SP::SpecificRevision{"  " + fx.mainCommit + "\n"}, std::nullopt, fx.mainCommit},
        {"working-copy", SP::WorkingCopy{}, std::nullopt, "@"},
        {"trunk-tip", SP::TipOfParent{}, std::nullopt, fx.mainCommit},
        {"parent-tip", SP::TipOfParent{}, QString("feat-a"), featA},
    };
    for (const Case& c : cases) {
        const RepoSnapshotPtr created = refreshedOf(performCreateBookmark(session, {c.name, c.parent, c.start, false, false}));
        ASSERT_TRUE(created) << c.name;
        EXPECT_EQ(session.snapshots().takePending(), created) << c.name;
        EXPECT_EQ(bookmarkCommit(fx.repo, c.name), fx.repo.commitId(c.expected)) << c.name;
    }

    // A working-copy commit as the window read it, before the user typed: the bookmark goes on the
    // working copy as jj recorded it, not on the hidden commit.
    const QString shownWorking = fx.repo.commitId("@");
    fx.repo.writeFile("later.txt", "later\n");
    ASSERT_TRUE(refreshedOf(performCreateBookmark(session, {"at-shown", std::nullopt, SP::SpecificRevision{shownWorking}, false, false})));
    EXPECT_NE(bookmarkCommit(fx.repo, "at-shown"), shownWorking);
    EXPECT_EQ(bookmarkCommit(fx.repo, "at-shown"), fx.repo.commitId("@"));
    EXPECT_TRUE(fx.repo.log("divergent()", "change_id").isEmpty());
    session.snapshots().takePending();

    // On a parent's tip and enabled: an empty commit named after the bookmark on that tip, then
    // included in the selected workspace, whose working copy becomes its composition.
    const RepoCommandResult enabled =
        performCreateBookmark(session, {"feat-b", QString("feat-a"), SP::TipOfParent{}, true, true});
    EXPECT_EQ(toastOf(enabled), "Included feat-b in default");
    const QString featB = bookmarkCommit(fx.repo, "feat-b");
    EXPECT_EQ(parentIDs(fx.repo, featB), QStringList{featA});
    EXPECT_EQ(fx.repo.log(featB, "description.first_line()"), QStringList{"feat-b"});
    EXPECT_TRUE(parentIDs(fx.repo, "@").contains(featB));
    EXPECT_TRUE(session.snapshots().takePending());
}

// A parent bookmark reaches jj by its exact name: names that are revset syntax, and a user's revset
// alias named like the parent, change nothing.
TEST(BookmarkCreationWorkflows, TheParentBookmarkIsTakenByItsExactName)
{
    ThreeHunks fx;
    std::map<QString, QString> tips{{"main", fx.mainCommit}};
    for (const QString name : {"my feat", "x|y", "a@b"}) {
        fx.repo.newChange({"main"});
        fx.repo.commit("work of " + name, {{"w.txt", name.toUtf8() + "\n"}});
        fx.repo.jj({"bookmark", "create", "-r", "@-", "\"" + name + "\""});
        tips[name] = fx.repo.commitId("@-");
    }
    QFile aliases(fx.repo.scratchDir() + "/aliases.toml");
    ASSERT_TRUE(aliases.open(QIODevice::WriteOnly));
    aliases.write("[revset-aliases]\nmain = 'root()'\n");
    aliases.close();
    const QByteArray savedConfig = qgetenv("JJ_CONFIG");
    qputenv("JJ_CONFIG", savedConfig + ":" + aliases.fileName().toUtf8());
    RepoSession session(fx.repo.root());
    session.bootstrap();

    int made = 0;
    for (const auto& [parent, tip] : tips) {
        for (const bool seeded : {false, true}) {
            SCOPED_TRACE((parent + (seeded ? " seeded" : " labelled")).toStdString());
            const QString name = "child-" + QString::number(++made);
            ASSERT_NO_THROW(performCreateBookmark(session, {name, parent, SP::TipOfParent{}, seeded, false}));
            // Labelled: on the parent's tip; seeded: on a new commit whose one parent is that tip.
            const QString placed = bookmarkCommit(fx.repo, name);
            if (seeded)
                EXPECT_EQ(parentIDs(fx.repo, placed), QStringList{tip});
            else
                EXPECT_EQ(placed, tip);
        }
    }
    qputenv("JJ_CONFIG", savedConfig);
}

TEST(BookmarkCreationWorkflows, CarvingKeepsTheWorkingCopyAndTheEditsTypedElsewhere)
{
    ThreeHunks fx;
    RepoSession session(fx.repo.root());
    const RepoSnapshotPtr shown = session.bootstrap();
    const QString shownCommit = fx.repo.commitId("@");
    const QString workingChange = fx.repo.changeId("@");
    // Typed after the window showed the diff, in another file.
    fx.repo.writeFile("notes.txt", "newer notes\n");

    const Selection firstHunk{{{"f.txt", {0}, {}, {}, {}}}};
    const RepoSnapshotPtr after = refreshedOf(performCreateBookmark(session, fx.carving("carved", firstHunk, shownCommit)));
    ASSERT_TRUE(after);
    const QString carved = bookmarkCommit(fx.repo, "carved");
    EXPECT_EQ(parentIDs(fx.repo, "@"), QStringList{carved});
    EXPECT_EQ(parentIDs(fx.repo, carved), QStringList{fx.mainCommit});
    EXPECT_EQ(fx.repo.changeId("@"), workingChange);
    EXPECT_EQ(fileAt(fx.repo, carved, "f.txt"), numberedLines({3}));
    EXPECT_EQ(fileAt(fx.repo, carved, "notes.txt"), "old notes\n");
    EXPECT_EQ(fileAt(fx.repo, "@", "f.txt"), numberedLines({3, 15, 27}));
    EXPECT_EQ(fx.repo.readFile("notes.txt"), "newer notes\n");
    EXPECT_EQ(fileAt(fx.repo, "@", "notes.txt"), "newer notes\n");

    EXPECT_EQ(toastOf(performCreateBookmark(session, fx.carving("none", Selection{{{"f.txt", {}, {}, {}, {}}}}, shownCommit))),
              "No hunks selected for the new bookmark");
}

TEST(BookmarkCreationWorkflows, CarvingFromACompositionMergeAddsTheNewBookmarkBesideItsParents)
{
    ThreeHunks fx;
    // Two feature commits on main composed by the working copy, which holds the typed hunks.
    fx.repo.jj({"new", "main", "--message=a"});
    fx.repo.writeFile("a.txt", "a\n");
    fx.repo.createBookmark("feat-a", "@");
    fx.repo.jj({"new", "main", "--message=b"});
    fx.repo.writeFile("b.txt", "b\n");
    fx.repo.createBookmark("feat-b", "@");
    fx.repo.jj({"new", "feat-a", "feat-b", "--message=wip: Kelvo composition default"});
    fx.repo.writeFile("f.txt", numberedLines({3, 15, 27}));
    fx.repo.jj({"util", "snapshot"});
    const QStringList mergeParents = parentIDs(fx.repo, "@");
    const QString workingChange = fx.repo.changeId("@");
    RepoSession session(fx.repo.root());
    session.bootstrap();

    const Selection lastHunk{{{"f.txt", {2}, {}, {}, {}}}};
    ASSERT_TRUE(refreshedOf(performCreateBookmark(session, fx.carving("carved", lastHunk, fx.repo.commitId("@")))));
    const QString carved = bookmarkCommit(fx.repo, "carved");
    EXPECT_EQ(fx.repo.changeId("@"), workingChange);
    EXPECT_EQ(parentIDs(fx.repo, "@"), QStringList(mergeParents) << carved);
    EXPECT_EQ(parentIDs(fx.repo, carved), QStringList{fx.mainCommit});
    EXPECT_EQ(fileAt(fx.repo, carved, "f.txt"), numberedLines({27}));
    EXPECT_EQ(fx.repo.readFile("f.txt"), numberedLines({3, 15, 27}));
    EXPECT_EQ(fx.repo.log("@", "description.first_line()"), QStringList{"wip: Kelvo composition default"});
}

TEST(HunkWorkflows, StagingMovesTheShownHunkAndRefusesOnceItChanged)
{
    ThreeHunks fx(true);
    RepoSession session(fx.repo.root());
    session.bootstrap();
    const QString shownCommit = fx.repo.commitId("@");

    EXPECT_EQ(toastOf(performStageHunks(session, "f.txt", {}, "@-", helperPath(), shownCommit)), "No hunks selected");

    // The user rewrote the first hunk after the window showed it: positions alone would now pick
    // the new text. Nothing moves.
    fx.repo.writeFile("f.txt", numberedLines({3, 15, 27}).replace("LINE 3\n", "LINE THREE\n"));
    EXPECT_EQ(refusalOf([&] { performStageHunks(session, "f.txt", {0}, "@-", helperPath(), shownCommit); }),
              DiffEditorRun::diffChangedMessage);
    EXPECT_EQ(fileAt(fx.repo, "@-", "f.txt"), numberedLines());
    EXPECT_FALSE(session.snapshots().takePending());

    // Shown again, staged: hunks 0 and 2 go to the parent, the rest stays.
    fx.repo.writeFile("f.txt", numberedLines({3, 15, 27}));
    const QString reshown = fx.repo.commitId("@");
    ASSERT_TRUE(refreshedOf(performStageHunks(session, "f.txt", {2, 0}, "@-", helperPath(), reshown)));
    EXPECT_EQ(fileAt(fx.repo, "@-", "f.txt"), numberedLines({3, 27}));
    EXPECT_EQ(fileAt(fx.repo, "@-", "notes.txt"), "old notes\n");
    EXPECT_EQ(fileAt(fx.repo, "@", "f.txt"), numberedLines({3, 15, 27}));
    EXPECT_EQ(fx.repo.log("@-", "description.first_line()"), QStringList{"staged"});

    EXPECT_EQ(toastOf(performStageHunks(session, "missing.txt", {0}, "@-", helperPath(), reshown)),
              "Nothing to stage: missing.txt has no changes in the working copy");
}

TEST(HunkWorkflows, StagingEveryChangeKeepsTheEmptiedWorkingCopy)
{
    ThreeHunks fx(true);
    fx.repo.writeFile("notes.txt", "old notes\n");
    fx.repo.jj({"util", "snapshot"});
    const QString workingChange = fx.repo.changeId("@");
    RepoSession session(fx.repo.root());
    session.bootstrap();
    ASSERT_TRUE(refreshedOf(performStageHunks(session, "f.txt", {0, 1, 2}, "@-", helperPath(), fx.repo.commitId("@"))));
    EXPECT_EQ(fx.repo.changeId("@"), workingChange);
    EXPECT_EQ(fx.repo.log("@", "empty"), QStringList{"true"});
    EXPECT_EQ(fileAt(fx.repo, "@-", "f.txt"), numberedLines({3, 15, 27}));
}

TEST(HunkWorkflows, SplittingByHunksKeepsTheChosenHunksFirstAndTheDescriptionOnBoth)
{
    ThreeHunks fx;
    RepoSession session(fx.repo.root());
    session.bootstrap();
    const QString change = fx.repo.changeId("@");
    const Selection middle{{{"f.txt", {1}, {}, {}, {}}, {"notes.txt", {}, {}, {}, {}}}};
    ASSERT_TRUE(refreshedOf(performSplitCommitByHunks(session, change, middle, helperPath(), false, fx.repo.commitId("@"))));
    EXPECT_EQ(fileAt(fx.repo, "@-", "f.txt"), numberedLines({15}));
    EXPECT_EQ(fileAt(fx.repo, "@-", "notes.txt"), "old notes\n");
    EXPECT_EQ(fileAt(fx.repo, "@", "f.txt"), numberedLines({3, 15, 27}));
    EXPECT_EQ(fx.repo.log("@-", "description.first_line()"), QStringList{"three changes"});
    EXPECT_EQ(fx.repo.log("@", "description.first_line()"), QStringList{"three changes"});
    EXPECT_EQ(parentIDs(fx.repo, "@-"), QStringList{fx.mainCommit});
}
