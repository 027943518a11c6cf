// How the window answers each bookmark action, and the default pull-request title.
#include "app/window/BookmarkActions.h"

#include "../viewmodel/BoardFixture.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

TEST(BookmarkActions, EachActionHasItsOneReaction)
{
    const Bookmark feature = bookmark("feature", {"c3", "c2", "c1"});
    using A = BookmarkAction;
    struct Case {
        const char* name;
        BookmarkAction action;
        BookmarkSheet sheet;
        const char* command; // the case name of the command sent at once, or empty
        bool localStackRebase;
    };
    const Case cases[] = {
        {"reparent, guarded", A::ReparentToTrunk{false}, BookmarkSheet::none, "", true},
        {"reparent, bypassing the guard", A::ReparentToTrunk{true}, BookmarkSheet::none, "", true},
        {"sync", A::Sync{}, BookmarkSheet::none, "", true},
        {"strategy", A::SetStrategy{UpdateStrategy::mergeIn}, BookmarkSheet::none, "setUpdateStrategy", false},
        {"tag", A::ToggleTag{"wip"}, BookmarkSheet::none, "toggleTag", false},
        {"rename", A::Rename{}, BookmarkSheet::rename, "", false},
        {"rebase", A::Rebase{}, BookmarkSheet::rebase, "", false},
        {"create PR", A::CreatePR{}, BookmarkSheet::createPR, "", false},
        {"add tag", A::AddTag{}, BookmarkSheet::addTag, "", false},
        {"delete, without asking", A::Delete{}, BookmarkSheet::none, "deleteBookmark", false},
        {"push", A::Push{}, BookmarkSheet::none, "push", false},
        {"pin", A::TogglePinned{}, BookmarkSheet::none, "togglePinned", false},
        {"hide column", A::ToggleColumnVisibility{}, BookmarkSheet::none, "toggleBookmarkColumnVisibility", false},
        {"abandon asks first", A::Abandon{}, BookmarkSheet::none, "", false},
    };
    for (const Case& c : cases) {
        const BookmarkActionReaction r = reactToBookmarkAction(c.action, feature, std::nullopt, std::nullopt);
        EXPECT_EQ(r.sheet, c.sheet) << c.name;
        EXPECT_EQ(r.command ? r.command->perfName() : QString(), QString::fromUtf8(c.command)) << c.name;
        EXPECT_EQ(r.localStackRebase.has_value(), c.localStackRebase) << c.name;
        if (r.localStackRebase) {
            EXPECT_EQ(*r.localStackRebase, QStringList{"feature"}) << c.name;
        }
    }
    const auto strategy = reactToBookmarkAction(A::SetStrategy{UpdateStrategy::mergeIn}, feature, {}, {});
    EXPECT_EQ(strategy.command->as<RepoCommand::SetUpdateStrategy>()->strategy, UpdateStrategy::mergeIn);
    EXPECT_EQ(strategy.command->as<RepoCommand::SetUpdateStrategy>()->bookmark, "feature");
    EXPECT_EQ(reactToBookmarkAction(A::ToggleTag{"wip"}, feature, {}, {}).command->as<RepoCommand::ToggleTag>()->tag,
              "wip");
    // The push carries the bookmark as it was when the action was chosen.
    EXPECT_EQ(reactToBookmarkAction(A::Push{}, feature, {}, {}).command->as<RepoCommand::Push>()->bookmark, feature);
}

TEST(BookmarkActions, ConfirmationsNameTheBookmarkAndTheCount)
{
    const auto abandon = reactToBookmarkAction(BookmarkAction::Abandon{}, bookmark("feature", {"c1"}), {}, {});
    ASSERT_TRUE(abandon.confirmation);
    EXPECT_FALSE(abandon.command);
    EXPECT_EQ(abandon.confirmation->title, "Abandon feature?");
    EXPECT_EQ(abandon.confirmation->message, "This will delete the bookmark and all its commits.");
    EXPECT_EQ(abandon.confirmation->command.as<RepoCommand::AbandonBookmark>()->name, "feature");

    const auto squash =
        reactToBookmarkAction(BookmarkAction::SquashToSingle{}, bookmark("feature", {"c3", "c2", "c1"}), {}, {});
    ASSERT_TRUE(squash.confirmation);
    EXPECT_EQ(squash.confirmation->title, "Combine 3 commits on feature?");
    EXPECT_EQ(squash.confirmation->message, "All 3 commits become a single commit at the tip.");
    EXPECT_EQ(squash.confirmation->command.as<RepoCommand::SquashBookmarkToSingle>()->name, "feature");

    for (const QStringList& commits : {QStringList{}, QStringList{"c1"}}) {
        const auto none = reactToBookmarkAction(BookmarkAction::SquashToSingle{}, bookmark("f", commits), {}, {});
        EXPECT_FALSE(none.confirmation || none.command) << commits.size();
    }
}

TEST(BookmarkActions, PullRequestsAndHidingTheSelectedColumn)
{
    const Bookmark feature = bookmark("feature", {"c1"});
    EXPECT_FALSE(reactToBookmarkAction(BookmarkAction::ViewPR{}, feature, {}, std::nullopt).openURL);
    EXPECT_EQ(reactToBookmarkAction(BookmarkAction::ViewPR{}, feature, {}, QString("https://github.com/o/r/pull/7"))
                  .openURL,
              QString("https://github.com/o/r/pull/7"));
    // Only web addresses reach the desktop.
    EXPECT_FALSE(reactToBookmarkAction(BookmarkAction::ViewPR{}, feature, {}, QString("file:///etc/passwd")).openURL);

    const auto refresh = reactToBookmarkAction(BookmarkAction::RefreshPR{}, feature, {}, {});
    EXPECT_FALSE(refresh.command);
    EXPECT_EQ(refresh.refreshPRBranches, std::set<QString>{"feature"});

    struct Case {
        std::optional<ColumnID> selected;
        bool clears;
    };
    const Case cases[] = {
        {ColumnID::bookmark("feature"), true}, {ColumnID::bookmark("other"), false},
        {ColumnID::oneOff("feature"), false},  {ColumnID::workingCopyStack(QString("feature")), false},
        {ColumnID::hidden(), false},           {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reactToBookmarkAction(BookmarkAction::ToggleColumnVisibility{}, feature, c.selected, {})
                      .clearSelectionFirst,
                  c.clears)
            << (c.selected ? c.selected->storageKey().toStdString() : "none");
}

TEST(BookmarkActions, DefaultPRTitleIsTheTipSummaryOrTheName)
{
    RepoState state;
    JJCommit tip = commit("c2");
    tip.description = "  Add the thing  \nbody\n";
    add(state, tip);
    JJCommit blank = commit("c3");
    blank.description = " \t\nbody\n";
    add(state, blank);
    add(state, commit("c1"));
    EXPECT_EQ(defaultPRTitle(bookmark("f", {"c2", "c1"}), &state), "Add the thing");
    EXPECT_EQ(defaultPRTitle(bookmark("f", {}), &state), "f");
    EXPECT_EQ(defaultPRTitle(bookmark("f", {"missing", "c2"}), &state), "f");
    EXPECT_EQ(defaultPRTitle(bookmark("f", {"c3", "c2"}), &state), "f");
    EXPECT_EQ(defaultPRTitle(bookmark("f", {"c2"}), nullptr), "f");
}
