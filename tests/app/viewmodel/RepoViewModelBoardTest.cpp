// The window's view model without a repository behind it: reads applied as values, the board
// announced once per change, the hidden column's state and requests, and lane pages read through a
// stand-in reader.
#include "BoardFixture.h"
#include "FakeWindowSession.h"

#include "app/viewmodel/RepoViewModel.h"

#include "support/StderrCapture.h"

#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Trunk commit T has three children: the tip of feat, the orphan l1 and the remote-only r1. The
// parameter renames only feat's tip, so a test can tell from that one commit ID which read the
// view model kept.
RepoState state(const QString& featTip = "f1")
{
    RepoState s;
    add(s, commit("T"));
    add(s, commit(featTip, {"T"}));
    add(s, commit("l1", {"T"}));
    JJCommit remote = commit("r1", {"T"});
    // Two remotes hold a bookmark of the same name on the same commit, so the name alone cannot
    // pick one; the requests below must carry the remote as well.
    remote.remoteBookmarks.append(JJCommitRef{"review", QString("origin"), {"r1"}, std::nullopt});
    remote.remoteBookmarks.append(JJCommitRef{"review", QString("fork"), {"r1"}, std::nullopt});
    add(s, remote);
    add(s, bookmark("main", {"T"}, QString("origin")));
    add(s, bookmark("feat", {featTip}));
    add(s, bookmark("hidden", {"T"}));
    s.orphanWIPs = {orphan("l1")};
    WorkspaceState w;
    w.workspace.name = "default";
    // Only feat has a role in the workspace. That is why the unfiltered board lists feat alone,
    // while hidden shows up once a filter text matches it.
    w.bookmarkRoles["feat"] = BookmarkInclusionRole::DirectParent{};
    s.workspaces["default"] = w;
    return s;
}

// Wraps a copy of the state, so changing s afterwards does not reach the view model. The trunk
// commit is fixed to T; a test that moves trunk has to set trunkCommitID itself.
RepoViewModel::SnapshotFields fields(const RepoState& s, quint64 generation)
{
    RepoViewModel::SnapshotFields f;
    f.repoState = std::make_shared<const RepoState>(s);
    f.trunkCommitID = QString("T");
    f.generation = generation;
    return f;
}

} // namespace

TEST(RepoViewModelBoard, OneAnnouncementPerChangeAndOlderReadsDropped)
{
    RepoViewModel vm;
    QSignalSpy board(&vm, &RepoViewModel::boardChanged);
    QSignalSpy settings(&vm, &RepoViewModel::settingsByNameChanged);
    // Generation 5 becomes the mark that later reads are measured against.
    ASSERT_TRUE(vm.applySnapshotFields(fields(state(), 5)));
    EXPECT_EQ(board.count(), 1);
    EXPECT_EQ(vm.selectedWorkspaceName(), QString("default"));
    EXPECT_EQ(names(vm.board().filteredBookmarks()), QStringList{"feat"});
    EXPECT_EQ(vm.board().trunkBookmarkName, QString("main"));

    // Generation 4 is below 5, so the read is refused as a whole: feat still points at f1 and not
    // at f-newer, and the board signal stays at one.
    EXPECT_FALSE(vm.applySnapshotFields(fields(state("f-newer"), 4))) << "an older read arriving late";
    EXPECT_EQ(vm.repoState()->bookmarks.at("feat").commitIDs.first(), "f1");
    EXPECT_EQ(board.count(), 1);

    // An equal generation does not count as older. The same content is applied again and
    // announced, which takes the count from 1 to 2.
    EXPECT_TRUE(vm.applySnapshotFields(fields(state(), 5)));
    EXPECT_EQ(board.count(), 2) << "every applied read is announced";
    EXPECT_EQ(settings.count(), 0) << "equal settings are stored silently";

    // The second call sets the text already in place and must stay silent, so two calls raise the
    // count only from 2 to 3.
    vm.setFilterText("hid");
    vm.setFilterText("hid");
    EXPECT_EQ(board.count(), 3);
    EXPECT_EQ(names(vm.board().filteredBookmarks()), QStringList{"hidden"});
    vm.clearFilters();
    EXPECT_EQ(board.count(), 4);

    // Clearing also forgets generation 5. Without that, the read with generation 1 below would be
    // dropped as late.
    vm.clearRepositoryState();
    EXPECT_FALSE(vm.repoState());
    EXPECT_FALSE(vm.selectedWorkspaceName());
    EXPECT_TRUE(vm.board().mutableBookmarks.isEmpty());
    EXPECT_TRUE(vm.applySnapshotFields(fields(state(), 1))) << "a new repository starts its own count";
}

// The calls come first and the checks last: the sent commands and the log lines are each compared
// as one ordered list, so a call that should stay silent would show up as an extra entry.
TEST(RepoViewModelBoard, HiddenColumnStateAndRequests)
{
    RepoViewModel vm;
    auto session = std::make_shared<FakeWindowSession>();
    vm.setWindowSession(session);
    vm.applySnapshotFields(fields(state(), 1));
    StderrCapture capture;

    // The row's ID ends in kl1 while the set of expanded lanes holds l1. Pinning a one-off expands
    // its lane in the window only; the first command sent is the one for review@fork.
    vm.pinFromHiddenPanel("one-off/kl1");
    EXPECT_TRUE(vm.expandedOneOffLaneIDs().contains("l1"));
    EXPECT_EQ(vm.board().expandedOneOffLanes.size(), 1);
    // Three kinds of row are pinned here: a name with @ tracks that remote's bookmark and pins it,
    // a plain local name toggles the pin.
    vm.pinFromHiddenPanel("review@fork");
    vm.pinFromHiddenPanel("review@origin");
    vm.pinFromHiddenPanel("hidden");
    // Still untracked after the pin, because the request alone changes nothing in the repository
    // state; no newer read has been applied.
    EXPECT_TRUE(vm.isUntrackedRemote("review@fork"));
    EXPECT_FALSE(vm.isUntrackedRemote("hidden"));

    vm.beginHiddenPanelRename("hidden");
    // The blanks around the draft are trimmed on commit, so the command carries "renamed".
    vm.setHiddenPanelRenameDraft("  renamed ");
    vm.commitHiddenPanelRename();
    // Committing without touching the draft leaves the name as it was: a no-op line is logged and
    // no command goes out. The second commit finds no rename open and logs nothing; the second
    // cancel below behaves the same way.
    vm.beginHiddenPanelRename("feat");
    vm.commitHiddenPanelRename();
    vm.commitHiddenPanelRename();
    vm.beginHiddenPanelRename("feat");
    vm.cancelHiddenPanelRename();
    vm.cancelHiddenPanelRename();

    // One row is expanded at a time. Opening b replaces a, which the log notes as "was a", and
    // toggling b again collapses it.
    vm.toggleHiddenPanelExpanded("a");
    vm.toggleHiddenPanelExpanded("b");
    vm.toggleHiddenPanelExpanded("b");
    // Setting the same cursor twice logs one line; moving it to nothing is a change and logs
    // "nil".
    vm.setHiddenPanelCursor(HiddenPanelRow::bookmark("a"));
    vm.setHiddenPanelCursor(HiddenPanelRow::bookmark("a"));
    vm.setHiddenPanelCursor(std::nullopt);

    // No workspace is passed. The command names "default", the workspace selected when the
    // snapshot was applied.
    vm.setBookmarkIncluded("hidden", true);

    // Wait for the fifth command before copying the list, as the commands may still be on their
    // way to the session when the calls above return.
    ASSERT_TRUE(session->waitForCommands(5));
    const std::vector<RepoCommand> sent = session->commands();
    ASSERT_EQ(sent.size(), 5u);
    using C = RepoCommand;
    const auto* fork = sent[0].as<C::TrackRemoteBookmark>();
    ASSERT_TRUE(fork);
    EXPECT_EQ(std::tie(fork->name, fork->remote, fork->tipCommitID, fork->pin),
              std::make_tuple(QString("review"), QString("fork"), QString("r1"), true));
    const auto* origin = sent[1].as<C::TrackRemoteBookmark>();
    ASSERT_TRUE(origin);
    EXPECT_EQ(std::tie(origin->name, origin->remote, origin->tipCommitID, origin->pin),
              std::make_tuple(QString("review"), QString("origin"), QString("r1"), true));
    ASSERT_TRUE(sent[2].as<C::TogglePinned>());
    EXPECT_EQ(sent[2].as<C::TogglePinned>()->bookmark, "hidden");
    ASSERT_TRUE(sent[3].as<C::RenameBookmark>());
    EXPECT_EQ(sent[3].as<C::RenameBookmark>()->oldName, "hidden");
    EXPECT_EQ(sent[3].as<C::RenameBookmark>()->newName, "renamed");
    const auto* inclusion = sent[4].as<C::SetWorkspaceBookmarkInclusion>();
    ASSERT_TRUE(inclusion);
    EXPECT_EQ(std::tie(inclusion->workspaceName, inclusion->bookmarkName, inclusion->include),
              std::make_tuple(QString("default"), QString("hidden"), true));
    EXPECT_EQ(capture.lines("[hidden-panel] "),
              (QStringList{"[hidden-panel] rename begin hidden", "[hidden-panel] rename commit hidden -> renamed",
                           "[hidden-panel] rename begin feat", "[hidden-panel] rename no-op feat",
                           "[hidden-panel] rename begin feat", "[hidden-panel] rename cancel feat",
                           "[hidden-panel] expand a", "[hidden-panel] expand b (was a)", "[hidden-panel] collapse b",
                           R"([hidden-panel] cursor bookmark(name: "a"))", "[hidden-panel] cursor nil"}));
}

// Four calls give two lines: the repeated message is no change, and the empty string is not worth
// a line. Each line names the property that was set.
TEST(RepoViewModelBoard, ErrorsAreLoggedOncePerNewMessage)
{
    RepoViewModel vm;
    StderrCapture capture;
    vm.setErrorMessage(QString("No jj repository found at /x"));
    vm.setErrorMessage(QString("No jj repository found at /x"));
    vm.setMutationError(QString(""));
    vm.setMutationError(QString("boom"));
    EXPECT_EQ(capture.lines("[Kelvo:error] "),
              (QStringList{"[Kelvo:error] errorMessage: No jj repository found at /x", "[Kelvo:error] mutationError: boom"}));
}

TEST(RepoViewModelBoard, LanePagesFollowTheTipAndDropLateAnswers)
{
    RepoViewModel vm;
    QList<LanePages::Request> asked;
    QList<std::shared_ptr<QPromise<RepoViewModel::LaneAnswer>>> pending;
    // The reader only notes the request and hands out an unfinished future, so the test decides
    // when and in which order the answers arrive. Entry i of asked and entry i of pending belong
    // together.
    vm.setLaneReader([&](const LanePages::Request& r) {
        asked.append(r);
        // QPromise can be moved but not copied, so it is shared to live both in the list and in
        // this call.
        auto promise = std::make_shared<QPromise<RepoViewModel::LaneAnswer>>();
        promise->start();
        pending.append(promise);
        return promise->future();
    });
    // Completes request i with count made-up commits. Events are processed before returning, so
    // the checks that follow see what the view model did with the answer.
    const auto answer = [&](int i, int count, std::optional<qint64> total) {
        QList<JJCommit> page;
        for (int n = 0; n < count; ++n)
            page.append(commit("p" + QString::number(n)));
        pending[i]->addResult(RepoViewModel::LaneAnswer{page, total});
        pending[i]->finish();
        QCoreApplication::processEvents();
    };
    vm.applySnapshotFields(fields(state(), 1));

    // Expanding a lane asks for its first page by itself, with nothing skipped.
    vm.toggleLane("main");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].tip, "T");
    EXPECT_EQ(asked[0].skip, 0);
    vm.loadMoreAncestors("main");
    EXPECT_EQ(asked.size(), 1) << "a second click while the first page is on its way";
    answer(0, 30, 80);
    EXPECT_EQ(vm.laneAncestors().at("main").size(), 30);
    EXPECT_EQ(vm.laneAncestorTotals().at("main"), 80);
    // The next page starts after the commits already held: 30 were read, so 30 are skipped.
    vm.loadMoreAncestors("main");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].skip, 30);

    // Trunk moves while the second page is on its way: the pages go and are read from the start.
    RepoState moved = state();
    add(moved, commit("T2", {"T"}));
    // Trunk is moved in two places, the bookmark here and trunkCommitID below, since fields()
    // would leave the latter at T.
    moved.bookmarks["main"].commitIDs = {"T2"};
    RepoViewModel::SnapshotFields movedFields = fields(moved, 2);
    movedFields.trunkCommitID = QString("T2");
    // Applying the read is enough to send the third request; the lane stays expanded and nobody
    // clicks.
    vm.applySnapshotFields(movedFields);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[2].tip, "T2");
    EXPECT_EQ(asked[2].skip, 0);
    // Request 1 was sent for tip T with 30 skipped. Its commits must not land under T2, so the
    // lane holds nothing until request 2 is answered.
    answer(1, 30, std::nullopt);
    EXPECT_FALSE(vm.laneAncestors().count("main")) << "the page read below the old tip is dropped";
    answer(2, 5, 5);
    EXPECT_EQ(vm.laneAncestors().at("main").size(), 5);

    // An answer for a lane collapsed since it was asked for is dropped.
    // Another lane pages from below its own commits.
    vm.toggleLane("feat");
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked[3].tip, "f1");
    EXPECT_TRUE(asked[3].needsTotal);
    vm.toggleLane("feat");
    answer(3, 2, std::nullopt);
    EXPECT_FALSE(vm.laneAncestors().count("feat"));
    EXPECT_FALSE(vm.expandedLanes().count("feat"));
}
