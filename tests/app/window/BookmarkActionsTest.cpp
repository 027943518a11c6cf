// How the window answers each bookmark action, and the default pull-request title.
#include "app/window/BookmarkActions.h"

#include "../viewmodel/BoardFixture.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

// Checks reactToBookmarkAction, which turns a chosen action, its bookmark, the selected column, a
// pull-request address and optionally the repository state into one value saying what should
// happen next. That value can hold a sheet to show, a command to send, a confirmation wrapping a
// command, a local stack rebase, an address to open or branches to refresh. The tests only inspect
// the returned value and never carry a reaction out. The last test covers defaultPRTitle, which
// reads the tip's description from the state. Each test builds its own data, so they can run in
// any order.
TEST(BookmarkActions, EachActionHasItsOneReaction)
{
    // Commits are listed tip first, so c3 is the tip here.
    const Bookmark feature = bookmark("feature", {"c3", "c2", "c1"});
    using A = BookmarkAction;
    struct Case {
        const char* name;
        BookmarkAction action;
        BookmarkSheet sheet;
        const char* command; // the case name of the command sent at once, or empty
        bool localStackRebase;
    };
    // Rows with no sheet, command or rebase still matter: abandon must send nothing at once, and
    // its question is checked in the next test.
    const Case cases[] = {
        {"reparent, guarded", A::reparentToTrunk(false), BookmarkSheet::none, "", true},
        {"reparent, bypassing the guard", A::reparentToTrunk(true), BookmarkSheet::none, "", true},
        {"sync", A::Simple::sync, BookmarkSheet::none, "", true},
        {"strategy", A::setStrategy(UpdateStrategy::mergeIn), BookmarkSheet::none, "setUpdateStrategy", false},
        {"tag", A::toggleTag("wip"), BookmarkSheet::none, "toggleTag", false},
        {"rename", A::Simple::rename, BookmarkSheet::rename, "", false},
        {"rebase", A::Simple::rebase, BookmarkSheet::rebase, "", false},
        {"create PR", A::Simple::createPR, BookmarkSheet::createPR, "", false},
        {"add tag", A::Simple::addTag, BookmarkSheet::addTag, "", false},
        {"delete, without asking", A::Simple::remove, BookmarkSheet::none, "deleteBookmark", false},
        {"push", A::Simple::push, BookmarkSheet::none, "push", false},
        {"pin", A::Simple::togglePinned, BookmarkSheet::none, "togglePinned", false},
        {"hide column", A::Simple::toggleColumnVisibility, BookmarkSheet::none, "toggleBookmarkColumnVisibility", false},
        {"abandon asks first", A::Simple::abandon, BookmarkSheet::none, "", false},
    };
    for (const Case& c : cases) {
        const BookmarkActionReaction r = reactToBookmarkAction(c.action, feature, std::nullopt, std::nullopt);
        EXPECT_EQ(r.sheet, c.sheet) << c.name;
        // A reaction without a command yields a null QString, which Qt treats as equal to an empty
        // one, so such rows need no separate branch.
        EXPECT_EQ(r.command ? r.command->perfName() : QString(), QString::fromUtf8(c.command)) << c.name;
        EXPECT_EQ(r.localStackRebase.has_value(), c.localStackRebase) << c.name;
        // The guard keeps a row without a rebase from dereferencing an empty optional; the
        // mismatch itself is already reported by the check above.
        if (r.localStackRebase) {
            EXPECT_EQ(*r.localStackRebase, QStringList{"feature"}) << c.name;
        }
    }
    // The table compares only the kind of command, so the values carried inside are checked
    // separately from here on.
    const auto strategy = reactToBookmarkAction(A::setStrategy(UpdateStrategy::mergeIn), feature, {}, {});
    EXPECT_EQ(strategy.command->as<RepoCommand::SetUpdateStrategy>()->strategy, UpdateStrategy::mergeIn);
    EXPECT_EQ(strategy.command->as<RepoCommand::SetUpdateStrategy>()->bookmark, "feature");
    EXPECT_EQ(reactToBookmarkAction(A::toggleTag("wip"), feature, {}, {}).command->as<RepoCommand::ToggleTag>()->tag,
              "wip");
    // The push carries the bookmark as it was when the action was chosen.
    EXPECT_EQ(reactToBookmarkAction(A::Simple::push, feature, {}, {}).command->as<RepoCommand::Push>()->bookmark, feature);
}

TEST(BookmarkActions, ConfirmationsNameTheBookmarkAndTheCount)
{
    // No repository state is passed, so the message is the general one, with nothing about
    // immutable commits or working copies.
    const auto abandon = reactToBookmarkAction(BookmarkAction::Simple::abandon, bookmark("feature", {"c1"}), {}, {});
    ASSERT_TRUE(abandon.confirmation);
    EXPECT_FALSE(abandon.command);
    EXPECT_EQ(abandon.confirmation->title, "Abandon feature?");
    EXPECT_EQ(abandon.confirmation->message, "This will delete the bookmark and all its commits.");
    // Every confirmation is a new question.
    EXPECT_NE(abandon.confirmation->id,
              reactToBookmarkAction(BookmarkAction::Simple::abandon, bookmark("feature", {"c1"}), {}, {}).confirmation->id);
    // The command is not lost while the question is open: it travels in the confirmation as its
    // followup.
    EXPECT_EQ(abandon.confirmation->followup.as<RepoCommand::AbandonBookmark>()->name, "feature");

    // The count in the title and message comes from the bookmark's own commits: three listed, so
    // "3 commits".
    const auto squash =
        reactToBookmarkAction(BookmarkAction::Simple::squashToSingle, bookmark("feature", {"c3", "c2", "c1"}), {}, {});
    ASSERT_TRUE(squash.confirmation);
    EXPECT_EQ(squash.confirmation->title, "Combine 3 commits on feature?");
    EXPECT_EQ(squash.confirmation->message, "All 3 commits become a single commit at the tip.");
    EXPECT_EQ(squash.confirmation->followup.as<RepoCommand::SquashBookmarkToSingle>()->name, "feature");

    // With zero or one commit there is nothing to combine, so neither a question nor a command may
    // come back.
    for (const QStringList& commits : {QStringList{}, QStringList{"c1"}}) {
        const auto none = reactToBookmarkAction(BookmarkAction::Simple::squashToSingle, bookmark("f", commits), {}, {});
        EXPECT_FALSE(none.confirmation || none.command) << commits.size();
    }
}

// The abandon takes only the bookmark's tip, never an immutable commit, and leaves a working copy
// at the tip with its files: the confirmation says which.
TEST(BookmarkActions, TheAbandonConfirmationSaysWhatGoesAndWhatStays)
{
    RepoState state;
    add(state, commit("t1"));
    JJCommit landed = commit("m1");
    landed.immutable = true;
    add(state, landed);
    WorkspaceState w2;
    w2.workspace.name = "w2";
    // This must equal the change ID of the tip w1 in the working-copy case below, or the message
    // would not name workspace w2.
    w2.workspace.changeID = "kw1";
    state.workspaces["w2"] = w2;
    // Cuts the change IDs down to the tip's and leaves the rest of the bookmark alone. The number
    // of commits below the tip therefore can't be taken from changeIDs: t1, t2, t3 must still give
    // 2 below, though one change ID remains.
    const auto tipOnly = [](Bookmark b) {
        b.changeIDs = {b.changeIDs.value(0)};
        return b;
    };
    // The cases cover singular and plural wording as well as the two tips that survive: a working
    // copy and an immutable commit.
    const struct {
        const char* name;
        Bookmark bookmark;
        QString message;
    } cases[] = {
        {"one commit", tipOnly(bookmark("feat", {"t1"})), "This will delete the bookmark and all its commits."},
        {"three commits", tipOnly(bookmark("feat", {"t1", "t2", "t3"})),
         "This will delete the bookmark and abandon its tip commit. The 2 commits below the tip stay, without the "
         "bookmark."},
        {"two commits", tipOnly(bookmark("feat", {"t1", "t2"})),
         "This will delete the bookmark and abandon its tip commit. The commit below the tip stays, without the "
         "bookmark."},
        {"a working copy at the tip", tipOnly(bookmark("feat", {"w1", "t2"})),
         "This will delete the bookmark. Its tip is the working copy of workspace w2: that commit stays, and so do its "
         "files on disk. The commit below the tip stays, without the bookmark."},
        {"landed in trunk", tipOnly(bookmark("feat", {"m1", "m2"})),
         "This will delete the bookmark. Its commits are immutable history and stay."},
    };
    for (const auto& c : cases) {
        add(state, c.bookmark);
        // The state is what lets the reaction see that m1 is immutable or that a workspace sits on
        // the tip.
        const auto reaction = reactToBookmarkAction(BookmarkAction::Simple::abandon, c.bookmark, {}, {}, &state);
        // Stops the whole test at a missing confirmation, since the next line dereferences it.
        ASSERT_TRUE(reaction.confirmation) << c.name;
        EXPECT_EQ(reaction.confirmation->message, c.message) << c.name;
    }
}

TEST(BookmarkActions, PullRequestsAndHidingTheSelectedColumn)
{
    const Bookmark feature = bookmark("feature", {"c1"});
    // Without a known pull-request address there is nothing to open.
    EXPECT_FALSE(reactToBookmarkAction(BookmarkAction::Simple::viewPR, feature, {}, std::nullopt).openURL);
    EXPECT_EQ(reactToBookmarkAction(BookmarkAction::Simple::viewPR, feature, {}, QString("https://github.com/o/r/pull/7"))
                  .openURL,
              QString("https://github.com/o/r/pull/7"));
    // Only web addresses reach the desktop.
    EXPECT_FALSE(reactToBookmarkAction(BookmarkAction::Simple::viewPR, feature, {}, QString("file:///etc/passwd")).openURL);

    // A refresh is not a repository command; it only names the branches whose pull requests should
    // be looked up again.
    const auto refresh = reactToBookmarkAction(BookmarkAction::Simple::refreshPR, feature, {}, {});
    EXPECT_FALSE(refresh.command);
    EXPECT_EQ(refresh.refreshPRBranches, std::set<QString>{"feature"});

    struct Case {
        std::optional<ColumnID> selected;
        bool clears;
    };
    // Both the kind of column and the name must match. The one-off and working-copy columns also
    // carry "feature", yet hiding the bookmark's column must leave them selected.
    const Case cases[] = {
        {ColumnID::bookmark("feature"), true}, {ColumnID::bookmark("other"), false},
        {ColumnID::oneOff("feature"), false},  {ColumnID::workingCopyStack(QString("feature")), false},
        {ColumnID::hidden(), false},           {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reactToBookmarkAction(BookmarkAction::Simple::toggleColumnVisibility, feature, c.selected, {})
                      .clearSelectionFirst,
                  c.clears)
            << (c.selected ? c.selected->storageKey().toStdString() : "none");
}

TEST(BookmarkActions, DefaultPRTitleIsTheTipSummaryOrTheName)
{
    RepoState state;
    JJCommit tip = commit("c2");
    // Only the first line counts, and it is trimmed: this gives "Add the thing", without the
    // spaces or the body.
    tip.description = "  Add the thing  \nbody\n";
    add(state, tip);
    JJCommit blank = commit("c3");
    // The first line is only whitespace, so it trims to nothing although a body follows.
    blank.description = " \t\nbody\n";
    add(state, blank);
    add(state, commit("c1"));
    EXPECT_EQ(defaultPRTitle(bookmark("f", {"c2", "c1"}), &state), "Add the thing");
    EXPECT_EQ(defaultPRTitle(bookmark("f", {}), &state), "f");
    // Only the tip is consulted: when it is not in the state, the title falls back to the name and
    // not to c2's summary.
    EXPECT_EQ(defaultPRTitle(bookmark("f", {"missing", "c2"}), &state), "f");
    // A blank summary also falls back to the name, skipping both the body of c3 and the commit
    // below.
    EXPECT_EQ(defaultPRTitle(bookmark("f", {"c3", "c2"}), &state), "f");
    // A null state is allowed and gives the name.
    EXPECT_EQ(defaultPRTitle(bookmark("f", {"c2"}), nullptr), "f");
}
