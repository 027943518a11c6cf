// Which menu items and toolbar buttons work in which window state, the push button's faces, and the
// activity area's lines.
#include "app/board/ActionMenus.h"
#include "app/window/ActivityStatus.h"
#include "app/window/RepoCommandsModel.h"

#include "../viewmodel/BoardFixture.h"


#include <gtest/gtest.h>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Titles are joined in menu order, so one string comparison checks both which items are enabled
// and their order. Disabled entries leave no trace, and an empty result means nothing is enabled.
QString enabledItems(const QList<RepoMenuEntry>& entries)
{
    QStringList on;
    for (const RepoMenuEntry& entry : entries)
        if (entry.enabled)
            on.append(entry.title);
    return on.join(" | ");
}

// An enabled button that is also busy gets a "*" after its ID. The expected strings below contain
// no "*", so they also require that no enabled button looks busy. A disabled button is left out
// whether busy or not.
QString enabledButtons(const QList<ToolbarEntry>& entries)
{
    QStringList on;
    for (const ToolbarEntry& entry : entries)
        if (entry.enabled)
            on.append(entry.id + (entry.busy ? "*" : ""));
    return on.join(" ");
}

// The flags are positional, and the defaults describe an idle window with a working copy commit.
// Pushes in flight have no parameter here; tests that need them set pushInFlight on the returned
// state.
RepoChromeState chrome(bool target, bool loaded, bool mutating = false, bool fetching = false, bool undoing = false,
                       bool workingCopy = true)
{
    RepoChromeState s;
    s.hasTarget = target;
    s.isLoaded = loaded;
    s.isMutating = mutating;
    s.fetchInFlight = fetching;
    s.undoInFlight = undoing;
    s.hasWorkingCopyCommit = workingCopy;
    return s;
}

} // namespace

TEST(RepoMenus, ItemsAndTheirEnablingPerWindowState)
{
    // The baseline for a loaded, idle window. The other rows are this list with items taken away:
    // a running fetch removes just Fetch, a running undo just the undo item, while a running
    // command leaves only Fetch, undo and the log.
    const QString all = "Fetch | Rebase Local Stacks\u2026 | Move to Feature\u2026 | Attach Feature to Composition\u2026 | "
                        "New Bookmark\u2026 | Commit\u2026 | Undo Last jj Operation | Operation Log\u2026";
    struct Case {
        const char* name;
        RepoChromeState state;
        QString repo;
        QString view;
    };
    // The launcher row is marked as loaded but has no target, which alone must turn off both
    // menus. The loading row also lacks a working copy commit, so it covers those two conditions
    // together and not separately.
    const Case cases[] = {
        {"launcher in front", chrome(false, true), "", ""},
        {"loaded and idle", chrome(true, true), all, "Filter Bookmarks | Clear Filters"},
        {"still loading", chrome(true, false, false, false, false, false), "New Bookmark\u2026",
         "Filter Bookmarks | Clear Filters"},
        {"a command runs", chrome(true, true, true),
         "Fetch | Undo Last jj Operation | Operation Log\u2026", "Filter Bookmarks | Clear Filters"},
        {"a fetch runs", chrome(true, true, false, true),
         "Rebase Local Stacks\u2026 | Move to Feature\u2026 | Attach Feature to Composition\u2026 | New Bookmark\u2026 | "
         "Commit\u2026 | Undo Last jj Operation | Operation Log\u2026",
         "Filter Bookmarks | Clear Filters"},
        {"an undo runs", chrome(true, true, false, false, true),
         "Fetch | Rebase Local Stacks\u2026 | Move to Feature\u2026 | Attach Feature to Composition\u2026 | New "
         "Bookmark\u2026 | Commit\u2026 | Operation Log\u2026",
         "Filter Bookmarks | Clear Filters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enabledItems(repoMenuEntries(c.state)), c.repo) << c.name;
        EXPECT_EQ(enabledItems(viewMenuEntries(c.state)), c.view) << c.name;
    }

    // The keys of the menu bar, none twice.
    QStringList keys;
    // Entries are filtered by having a shortcut, not by being enabled, so a key counts even while
    // its item is off. Repository keys come first, then view, bookmark and commit keys; the
    // expected list below depends on that order.
    for (const auto& entry : repoMenuEntries(chrome(true, true)) + viewMenuEntries(chrome(true, true)))
        if (!entry.shortcut.isEmpty())
            keys.append(entry.shortcut.toString());
    BookmarkActionMenuItems bookmarkItems;
    // The flag has to be set before entries() is called, because the keys are read from the
    // entries it returns.
    bookmarkItems.includeShortcuts = true;
    for (const auto& entry : bookmarkItems.entries())
        if (!entry.shortcut.isEmpty())
            keys.append(entry.shortcut.toString());
    CommitActionMenuItems commitItems;
    commitItems.includeShortcuts = true;
    for (const auto& entry : commitItems.entries())
        if (!entry.shortcut.isEmpty())
            keys.append(entry.shortcut.toString());
    // Adding, removing or reordering a shortcut in one of the four menus means changing this list
    // too.
    EXPECT_EQ(keys, QStringList({"Ctrl+R", "Ctrl+Shift+R", "Ctrl+N", "Ctrl+Return", "Ctrl+Z", "Ctrl+H", "Ctrl+F", "Ctrl+Shift+F",
                                 "Ctrl+Alt+R", "Ctrl+Alt+S", "Ctrl+Shift+P", "Ctrl+Backspace"}));
    // A set drops duplicates, so equal sizes mean no key is used twice. This still fails if
    // someone adds a clashing key and copies it into the expected list above.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(RepoToolbar, ButtonsPerWindowState)
{
    struct Case {
        const char* name;
        RepoChromeState state;
        QString enabled;
    };
    // An otherwise idle window in which the push concerns the selected bookmark itself. Only the
    // push button may drop out of the enabled list.
    RepoChromeState pushing = chrome(true, true);
    pushing.pushInFlight = {"feat"};
    const Case cases[] = {
        {"not loaded, no working copy", chrome(true, false, false, false, false, false), "new-bookmark push bookmark-menu"},
        {"loaded", chrome(true, true), "new-bookmark fetch rebase-local-stacks commit push bookmark-menu undo op-log"},
        {"mutating", chrome(true, true, true), "fetch bookmark-menu undo op-log"},
        {"fetching", chrome(true, true, false, true),
         "new-bookmark rebase-local-stacks commit push bookmark-menu undo op-log"},
        {"undoing", chrome(true, true, false, false, true),
         "new-bookmark fetch rebase-local-stacks commit push bookmark-menu op-log"},
        {"this bookmark pushing", pushing, "new-bookmark fetch rebase-local-stacks commit bookmark-menu undo op-log"},
    };
    // The selection is one commit ahead so that Push has something to do. With an up-to-date
    // bookmark the button would be off in all rows, and the table could not show the effect of the
    // window state.
    Bookmark selected = bookmark("feat", {"c1"});
    selected.remoteSyncState = RemoteSyncState::Ahead{"origin", 1};
    for (const Case& c : cases)
        EXPECT_EQ(enabledButtons(toolbarEntries(c.state, selected)), c.enabled) << c.name;

    // The indexes follow the button order seen in the "loaded" row: 5 is bookmark-menu, 6 is undo
    // and 7 is op-log. Inserting a button before them shifts these numbers.
    const auto entries = toolbarEntries(chrome(true, true), std::nullopt);
    EXPECT_EQ(entries.size(), 8);
    EXPECT_FALSE(entries[6].shownByDefault);
    EXPECT_FALSE(entries[7].shownByDefault);
    EXPECT_EQ(entries[5].help, "Bookmark actions \u2014 select a lane to enable");
    EXPECT_EQ(toolbarEntries(chrome(true, true), selected)[5].help, "Actions for feat");
}

TEST(RepoToolbar, PushButtonBySyncState)
{
    struct Case {
        const char* name;
        std::optional<RemoteSyncState> sync; // none: no bookmark selected
        QString title;
        bool force;
        bool enabled;
        QString help;
    };
    // Ahead by 1 and by 3 pin the singular and plural of "commit". Behind and diverged stay
    // enabled but switch to the force variant, whose title ends in an ellipsis. An untracked
    // bookmark can be pushed without force.
    const Case cases[] = {
        {"absent", std::nullopt, "Push", false, false, "Select a bookmark lane"},
        {"up to date", RemoteSyncState::UpToDate{"origin"}, "Push", false, false, "Already up to date with the remote"},
        {"ahead 1", RemoteSyncState::Ahead{"origin", 1}, "Push", false, true, "Push 1 commit to the remote"},
        {"ahead 3", RemoteSyncState::Ahead{"origin", 3}, "Push", false, true, "Push 3 commits to the remote"},
        {"behind", RemoteSyncState::Behind{"origin", 2}, "Force Push\u2026", true, true,
         "Remote is ahead \u2014 pushing will rewind the remote"},
        {"diverged", RemoteSyncState::Diverged{"origin", 1, 1}, "Force Push\u2026", true, true,
         "Remote has diverged \u2014 pushing rewrites the remote"},
        {"untracked", RemoteSyncState::Untracked{}, "Push", false, true, "Publish this bookmark to the remote"},
    };
    for (const Case& c : cases) {
        // Stays empty for the "absent" row, which stands for no selected lane, not for a bookmark
        // without a remote.
        std::optional<Bookmark> selected;
        if (c.sync) {
            selected = bookmark("feat", {"c1"});
            selected->remoteSyncState = *c.sync;
        }
        const PushButtonState state = pushButtonState(selected, chrome(true, true));
        // The whole state is compared at once, so a change in one field cannot slip through. The
        // fourth field is expected to be false in all rows, as the window is idle.
        EXPECT_EQ(state, (PushButtonState{c.title, c.force, c.enabled, false, c.help})) << c.name;
    }
    // A push blocks the button only for the bookmark being pushed: "another" in flight leaves feat
    // pushable. A running mutation, by contrast, disables it although feat is ahead.
    Bookmark ahead = bookmark("feat", {"c1"});
    ahead.remoteSyncState = RemoteSyncState::Ahead{"origin", 1};
    RepoChromeState other = chrome(true, true);
    other.pushInFlight = {"another"};
    EXPECT_TRUE(pushButtonState(ahead, other).enabled);
    EXPECT_FALSE(pushButtonState(ahead, chrome(true, true, true)).enabled);
}

// Most inputs below set several competing signals at once, so the line that wins proves the order
// between them. Keep the losing signals when editing an input, or its row no longer tests
// precedence.
TEST(ActivityArea, MainLineByPrecedence)
{
    using Kind = ActivityLine::Kind;
    struct Case {
        const char* name;
        ActivityInputs inputs;
        Kind kind;
        QString text;
    };
    // All five errors plus a running fetch: the undo error has to beat the other errors, and an
    // error has to beat progress.
    ActivityInputs allErrors;
    allErrors.undoError = "undo failed";
    allErrors.mutationError = "mutation failed";
    allErrors.pushError = "push failed";
    allErrors.fetchError = "fetch failed";
    allErrors.errorMessage = "load failed";
    allErrors.fetchInFlight = true;
    ActivityInputs pushErrorOnly;
    pushErrorOnly.pushError = "push failed";
    pushErrorOnly.errorMessage = "load failed";
    ActivityInputs fetchAndPush;
    fetchAndPush.fetchInFlight = true;
    fetchAndPush.pushInFlight = {"b", "a"};
    // The names are given as b, a to show that the text sorts them. The undo flag is set as well,
    // so this row also puts a push ahead of an undo.
    ActivityInputs pushing;
    pushing.pushInFlight = {"b", "a"};
    pushing.undoInFlight = true;
    ActivityInputs undoing;
    undoing.undoInFlight = true;
    undoing.isMutating = true;
    // The toast is set to show that running work hides it, even when the work has no label and
    // falls back to the generic text.
    ActivityInputs working;
    working.isMutating = true;
    working.toastMessage = "Pushed";
    ActivityInputs labelled;
    labelled.isMutating = true;
    labelled.mutationLabel = "Rebasing feat\u2026";
    ActivityInputs toast;
    toast.toastMessage = "Pushed";
    toast.behindTrunk = true;
    ActivityInputs behind;
    behind.behindTrunk = true;
    behind.workingCopyShortID = "abcdef012345";
    // The conflict does not change the idle line's kind or text; it is reported separately through
    // showsConflicts, checked after the loop.
    ActivityInputs idle;
    idle.workingCopyShortID = "abcdef012345";
    idle.workspaceHasConflict = true;
    const Case cases[] = {
        {"the undo error leads", allErrors, Kind::error, "undo failed"},
        {"then push before loading", pushErrorOnly, Kind::error, "push failed"},
        {"fetch before push", fetchAndPush, Kind::fetch, ActivityTexts::fetching},
        {"push names sorted", pushing, Kind::busy, "Pushing a, b\u2026"},
        {"undo before other work", undoing, Kind::busy, "Undoing\u2026"},
        {"work without a label", working, Kind::busy, "Working\u2026"},
        {"work with its label", labelled, Kind::busy, "Rebasing feat\u2026"},
        {"notice before the prompt", toast, Kind::toast, "Pushed"},
        {"older base prompt", behind, Kind::attention, "Local stacks have an older base"},
        {"idle with the working copy", idle, Kind::idle, "@ abcdef012345"},
        {"idle without a state", ActivityInputs{}, Kind::idle, "jj ok"},
    };
    for (const Case& c : cases) {
        const ActivityLine line = activityLine(c.inputs);
        EXPECT_EQ(line.kind, c.kind) << c.name;
        EXPECT_EQ(line.text, c.text) << c.name;
    }
    // The line also carries which error it shows, so kind and text alone would not cover it.
    EXPECT_EQ(activityLine(allErrors).error, ActivityError::undo);
    EXPECT_TRUE(activityLine(idle).showsConflicts);
    EXPECT_FALSE(activityLine(ActivityInputs{}).showsConflicts);
}

TEST(ActivityArea, FetchCounterAndProgressLine)
{
    // A fixed start keeps the results independent of the clock. Seconds are cut off, not rounded:
    // 2900 ms reads 2s. A start later than now, as after a clock change, gives 0s instead of a
    // negative count, and without a start there is no counter.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    EXPECT_EQ(fetchText(start, start.addMSecs(3400)), "Fetching\u2026 3s");
    EXPECT_EQ(fetchText(start, start.addMSecs(2900)), "Fetching\u2026 2s");
    EXPECT_EQ(fetchText(start, start.addSecs(-5)), "Fetching\u2026 0s");
    EXPECT_EQ(fetchText(std::nullopt, start), "Fetching\u2026");

    // The second line needs both a running fetch and a non-empty status. The steps build on the
    // same input: status alone shows nothing, adding the fetch shows it, and emptying the status
    // hides it again.
    ActivityInputs in;
    in.fetchStatus = "remote: Counting objects";
    EXPECT_FALSE(activitySecondLine(in));
    in.fetchInFlight = true;
    EXPECT_EQ(activitySecondLine(in), QString("remote: Counting objects"));
    in.fetchStatus = "";
    EXPECT_FALSE(activitySecondLine(in));
    // An error and the progress line show together.
    in.fetchStatus = "remote: Counting objects";
    in.mutationError = "failed";
    EXPECT_EQ(activityLine(in).kind, ActivityLine::Kind::error);
    EXPECT_TRUE(activitySecondLine(in));
}

// A long error is cut where a sentence (or one half of it) ends, never in the middle of the
// message; one word wider than the line keeps its start. Widths here are counted in characters.
TEST(ActivityArea, ALongErrorIsCutAfterWholeSentences)
{
    // One unit per character makes the widths countable by hand, without depending on a font.
    const auto chars = [](const QString& text) { return int(text.size()); };
    const QString refusal = "This stack crosses a merge. Update its base separately; a joint rebase is required.";
    struct Case {
        const char* name;
        QString message;
        int lineWidth;
        int lines;
        QString shown;
    };
    // The ellipsis and the space before it count towards the width. The first sentence has 27
    // characters, so with " …" it takes 29 of 30. At width 14 only "This stack …" fits, with 12,
    // since "crosses" would bring the words to 18. The path is cut inside the word to exactly 12,
    // ellipsis included.
    const Case cases[] = {
        {"fits whole", "Nothing to push.", 20, 1, "Nothing to push."},
        {"wraps whole", refusal, 45, 2,
         "This stack crosses a merge. Update its base\nseparately; a joint rebase is required."},
        {"after the half sentence that fits", refusal, 30, 2, "This stack crosses a merge.\nUpdate its base separately; \u2026"},
        {"after the first sentence", refusal, 30, 1, "This stack crosses a merge. \u2026"},
        {"after whole words when no sentence fits", refusal, 14, 1, "This stack \u2026"},
        {"a path wider than the line", "/very/long/path/to/somewhere is missing.", 12, 1, "/very/long/\u2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorLineText(c.message, chars, c.lineWidth, c.lines), c.shown) << c.name;
}
