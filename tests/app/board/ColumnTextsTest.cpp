// What a bookmark column says and offers, from its inputs alone: sync states, the pull-request
// badge, trunk box and banners, the base divider, inclusion help and the column's menus.
#include "app/board/ColumnMenus.h"
#include "app/board/ColumnTexts.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;
using namespace kelvo::ColumnTexts;

namespace {

// Sets nothing but the bookmark's name. Every other input keeps its default, so what a case
// changes on top of it is the whole reason for the result it expects.
BookmarkColumnInputs lane(const QString& name = "feat")
{
    BookmarkColumnInputs in;
    in.bookmark.name = name;
    return in;
}

// Draft and review are separate from the state, which lets a case combine them freely, such as a
// merged pull request that is still marked draft and approved.
GitHubPR pr(qint64 number, GitHubPR::State state, bool draft = false,
            std::optional<GitHubPR::ReviewDecision> review = std::nullopt)
{
    GitHubPR p;
    p.number = number;
    p.state = state;
    p.isDraft = draft;
    p.reviewDecision = review;
    return p;
}

// Flattens a menu into strings so that one comparison covers order, separators, enabled state and
// check marks. A disabled, checked entry named third reads "(off) [x] third". Children of an entry
// are not walked, so submenus need their own check.
QStringList titles(const QList<ColumnMenuEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << (e.kind == ColumnMenuEntry::Kind::separator ? QStringLiteral("---")
                : QString(e.enabled ? "" : "(off) ") + (e.checked ? "[x] " : "") + e.title);
    return out;
}

} // namespace

// Text, push title and the two enabled flags are checked together, because one sync state has to
// drive all four consistently.
TEST(ColumnTexts, SyncStatesReadAsTheHeaderShowsThem)
{
    // Push is off in the up-to-date row alone. Sync is on just for behind and diverged, the rows
    // where the remote has commits the local bookmark lacks, and those same rows turn the push
    // into a forced one. The counts 1 and 3 cover the singular and plural titles.
    const struct {
        const char* name;
        RemoteSyncState state;
        BookmarkOrigin origin;
        QString text;
        QString pushTitle;
        bool push, sync;
    } cases[] = {
        {"up to date", RemoteSyncState::UpToDate{"origin"}, BookmarkOrigin::upstream("origin"), "up to date",
         "Push (Up to Date)", false, false},
        {"ahead by one", RemoteSyncState::Ahead{"origin", 1}, BookmarkOrigin::upstream("origin"), "1 ahead",
         "Push 1 Commit", true, false},
        {"ahead by three", RemoteSyncState::Ahead{"origin", 3}, BookmarkOrigin::upstream("origin"), "3 ahead",
         "Push 3 Commits", true, false},
        {"behind", RemoteSyncState::Behind{"origin", 2}, BookmarkOrigin::upstream("origin"), "2 behind",
         "Force Push\u2026", true, true},
        {"diverged", RemoteSyncState::Diverged{"origin", 1, 4}, BookmarkOrigin::upstream("origin"), "diverged",
         "Force Push\u2026", true, true},
        {"local only", RemoteSyncState::Untracked{}, BookmarkOrigin::local(), "local only", "Publish to Remote", true,
         false},
        {"untracked remote", RemoteSyncState::Untracked{}, BookmarkOrigin::upstream("origin"), "untracked",
         "Publish to Remote", true, false},
    };
    for (const auto& c : cases) {
        Bookmark b;
        b.name = "feat";
        b.remoteSyncState = c.state;
        // The origin matters for the last two rows: both are Untracked, and a local origin reads
        // "local only" while an upstream one reads "untracked".
        b.origin = c.origin;
        const auto p = syncPresentation(b);
        EXPECT_EQ(p.text, c.text) << c.name;
        EXPECT_EQ(p.pushTitle, c.pushTitle) << c.name;
        EXPECT_EQ(p.pushEnabled, c.push) << c.name;
        EXPECT_EQ(p.syncEnabled, c.sync) << c.name;
    }
    Bookmark diverged;
    diverged.remoteSyncState = RemoteSyncState::Diverged{"origin", 1, 4};
    // The header text shortens this state to "diverged", so the help is where both counts appear,
    // ahead first: Diverged{"origin", 1, 4} gives 1 ahead, 4 behind.
    EXPECT_EQ(syncPresentation(diverged).help, "Diverged from origin: 1 ahead, 4 behind");
}

TEST(ColumnTexts, PullRequestBadgePerState)
{
    using S = GitHubPR::State;
    using R = GitHubPR::ReviewDecision;
    // The rows fix which fact wins. Closed hides the badge whatever else is set; merged beats
    // draft and review in the label; draft beats a review, so #8 is "#8 draft" in the secondary
    // tone and not a red cross. The tooltip still names the review in the merged and draft rows.
    const struct {
        const char* name;
        GitHubPR pr;
        bool shown;
        QString label;
        ColumnTone tone;
        QString tooltip;
    } cases[] = {
        {"closed", pr(7, S::closed, true, R::approved), false, {}, {}, {}},
        {"merged draft with approval", pr(7, S::merged, true, R::approved), true, "#7 merged", ColumnTone::purple,
         "PR #7 \u00b7 merged \u00b7 APPROVED. Click to open in browser."},
        {"open draft, changes requested", pr(8, S::open, true, R::changesRequested), true, "#8 draft",
         ColumnTone::secondary, "PR #8 \u00b7 open \u00b7 CHANGES REQUESTED. Click to open in browser."},
        {"open, approved", pr(9, S::open, false, R::approved), true, "#9 \u2713", ColumnTone::green,
         "PR #9 \u00b7 open \u00b7 APPROVED. Click to open in browser."},
        {"open, changes requested", pr(42, S::open, false, R::changesRequested), true, "#42 \u2717", ColumnTone::red,
         "PR #42 \u00b7 open \u00b7 CHANGES REQUESTED. Click to open in browser."},
        {"open, review required", pr(10, S::open, false, R::reviewRequired), true, "#10", ColumnTone::blue,
         "PR #10 \u00b7 open \u00b7 REVIEW REQUIRED. Click to open in browser."},
        {"unknown, no review", pr(12345, S::unknown), true, "#12345", ColumnTone::blue,
         "PR #12345 \u00b7 unknown. Click to open in browser."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(showsPRBadge(c.pr), c.shown) << c.name;
        // A hidden badge has no label, tone or tooltip to compare, and the closed row leaves those
        // fields at their defaults.
        if (!c.shown)
            continue;
        EXPECT_EQ(badgeLabel(c.pr), c.label) << c.name;
        EXPECT_EQ(badgeColor(c.pr), c.tone) << c.name;
        EXPECT_EQ(badgeTooltip(c.pr), c.tooltip) << c.name;
    }
    // A bookmark with no pull request at all shows no badge either.
    EXPECT_FALSE(showsPRBadge(std::nullopt));
}

// Three separate answers are read from the same inputs: the name on the parent arrow, whether the
// merged banner shows, and the words it would use.
TEST(ColumnTexts, TrunkBoxBannerAndArrowConditions)
{
    using Change = std::function<void(BookmarkColumnInputs&)>;
    // The banner words are checked even where the banner is hidden. They follow the
    // merged-into-trunk flag alone, so the plain lane still yields "PR merged". That flag also
    // wins over an open pull request. Trunk, working-copy and one-off lanes hide the banner
    // although they are flagged as merged.
    const struct {
        const char* name;
        Change change;
        std::optional<QString> arrow;
        bool banner;
        QString bannerText;
    } cases[] = {
        {"plain lane", [](auto&) {}, "trunk", false, "PR merged"},
        {"stacked on two parents", [](auto& in) { in.bookmark.parentBookmarks = {"base", "other"}; }, "base", false,
         "PR merged"},
        {"the trunk lane", [](auto& in) { in.isTrunk = true; in.isMergedIntoTrunk = true; }, std::nullopt, false,
         "merged into trunk"},
        {"merged into trunk with an open PR",
         [](auto& in) { in.isMergedIntoTrunk = true; in.pr = pr(3, GitHubPR::State::open); }, "trunk", true,
         "merged into trunk"},
        {"PR merged only", [](auto& in) { in.pr = pr(3, GitHubPR::State::merged); }, "trunk", true, "PR merged"},
        {"working-copy lane", [](auto& in) { in.isWorkingCopyLane = true; in.isMergedIntoTrunk = true; }, "trunk",
         false, "merged into trunk"},
        {"one-off lane", [](auto& in) { in.isSyntheticOneOff = true; in.isMergedIntoTrunk = true; }, "trunk", false,
         "merged into trunk"},
    };
    for (const auto& c : cases) {
        BookmarkColumnInputs in = lane();
        c.change(in);
        // With several parents the arrow names the first, so "base" and "other" give "base"; with
        // none it falls back to "trunk", and the trunk lane has no arrow.
        EXPECT_EQ(parentArrowText(in), c.arrow) << c.name;
        EXPECT_EQ(in.showsMergedBanner(), c.banner) << c.name;
        EXPECT_EQ(mergedBannerText(in), c.bannerText) << c.name;
    }

    BookmarkColumnInputs trunk = lane("main");
    trunk.isTrunk = true;
    // Without an upstream the summary is just the bookmark's name. Once the origin and short
    // commit ID are set, it becomes remote, slash, name, at sign and ID.
    EXPECT_EQ(pinnedRemoteSummary(trunk), "main");
    trunk.bookmark.origin = BookmarkOrigin::upstream("origin");
    trunk.upstreamShortCommitID = "1a2b3c4d";
    EXPECT_EQ(pinnedRemoteSummary(trunk), "origin/main@1a2b3c4d");
}

// The divider under a lane is either a rebase button, a note of the bookmarks it stands on, or a
// marker for an immutable base. The cases settle which one is chosen when several conditions hold.
TEST(ColumnTexts, BaseDividerOffersTheRebaseItsLaneNeeds)
{
    using Kind = BaseDividerPresentation::Kind;
    using Change = std::function<void(BookmarkColumnInputs&)>;
    // Both of the first two rows have pull request #42 open and are behind trunk. The lane's own
    // open review puts the lock on and turns the tone secondary, but the working-copy lane ignores
    // it and offers the plural "Rebase Local Stacks" in orange.
    const struct {
        const char* name;
        Change change;
        Kind kind;
        QString text;
        bool lock;
        ColumnTone tone;
        QString helpStart;
    } cases[] = {
        {"working-copy lane behind trunk",
         [](auto& in) { in.isWorkingCopyLane = true; in.isBehindTrunk = true; in.pr = pr(42, GitHubPR::State::open); },
         Kind::rebaseButton, "Rebase Local Stacks\u2026", false, ColumnTone::orange, "Preview rebasing local stacks"},
        {"open review PR guards the rebase",
         [](auto& in) { in.isBehindTrunk = true; in.pr = pr(42, GitHubPR::State::open); }, Kind::rebaseButton,
         "Rebase Local Stack\u2026", true, ColumnTone::secondary, "PR #42 is open for review."},
        {"draft PR: landed parents",
         [](auto& in) {
             // Being behind trunk and having landed parents hold together here, and the help must
             // speak of the landed parents, the more specific reason, with both names joined by a
             // comma.
             in.isBehindTrunk = true;
             // The last argument marks the pull request as draft, which is why this row expects no
             // lock where the same number under review had one.
             in.pr = pr(42, GitHubPR::State::open, true);
             in.bookmark.landedUpstreamParents = {"a", "b"};
         },
         Kind::rebaseButton, "Rebase Local Stack\u2026", false, ColumnTone::orange,
         "Upstream parent a, b has landed in trunk \u2014 re-parent"},
        {"stale ancestor", [](auto& in) { in.isBehindTrunk = true; }, Kind::rebaseButton, "Rebase Local Stack\u2026",
         false, ColumnTone::orange, "This bookmark's root is based on a stale trunk ancestor"},
        {"stacked on bookmarks", [](auto& in) { in.mutableBaseBookmarkNames = {"a", "b"}; }, Kind::stackedOn, "on a, b",
         false, ColumnTone::secondary, "This lane is stacked on another bookmark's lane"},
        {"immutable base", [](auto&) {}, Kind::immutableBase, "immutable base", true, ColumnTone::secondary, ""},
        // Right on jj's root commit: named as jj names it.
        {"on the root commit",
         [](auto& in) {
             // The row before has no base commits and gets the general text "immutable base".
             // Supplying this commit as the base keeps the same kind and lock, but the text
             // becomes "root()".
             JJCommit root;
             root.commitID = QString(40, u'0');
             root.immutable = true;
             in.baseCommits = {root};
         },
         Kind::immutableBase, "root()", true, ColumnTone::secondary, "These commits stand on the root commit"},
    };
    for (const auto& c : cases) {
        BookmarkColumnInputs in = lane();
        c.change(in);
        const auto p = baseDivider(in);
        EXPECT_EQ(p.kind, c.kind) << c.name;
        EXPECT_EQ(p.text, c.text) << c.name;
        EXPECT_EQ(p.showsLock, c.lock) << c.name;
        EXPECT_EQ(p.tone, c.tone) << c.name;
        // Help is compared over the length of helpStart, so a case fixes the opening that tells
        // the reasons apart and leaves the rest of the sentence free to change.
        EXPECT_EQ(p.help.left(c.helpStart.size()), c.helpStart) << c.name;
    }
}

TEST(ColumnTexts, InclusionHelpAndWorkspaceMenuContents)
{
    using Role = BookmarkInclusionRole;
    // Inherited appears twice because its base is optional: with a name the help says what to
    // rebase, without one it can only say that the base cannot be toggled.
    const struct {
        Role role;
        QString help;
    } roles[] = {
        {Role::Partial{"c1"}, "Included through the marked composition point; newer commits above it are not "
                              "included. Drag the marker to change the boundary."},
        {Role::Inherited{"base"}, "Included through base; rebase the containing history to remove it."},
        {Role::Inherited{std::nullopt}, "Included through the workspace ancestry; its base cannot be toggled."},
        {Role::DirectParent{}, "Direct composition parent; uncheck to remove it from this workspace."},
        {Role::Absent{}, "Enable in the selected workspace. This materializes a composition point when needed."},
    };
    for (const auto& r : roles)
        EXPECT_EQ(inclusionHelp(r.role), r.help) << qPrintable(r.role.caseName());

    BookmarkColumnInputs in = lane();
    // One workspace per role, in a fixed order, so the indices used on the items below match the
    // placements here.
    in.workspacePlacements = {{"default", Role::DirectParent{}}, {"second", Role::Absent{}},
                              {"third", Role::Inherited{"base"}}, {"fourth", Role::Partial{"c1"}}};
    QList<std::pair<QString, bool>> reports;
    in.onSetWorkspaceInclusion = [&](const QString& w, bool include) { reports.append({w, include}); };
    auto items = ColumnMenus::workspaceItems(in);
    // An inherited inclusion is checked because the bookmark is in the workspace, yet disabled
    // because the way to remove it is to change the base. A partial one is checked and can still
    // be removed.
    EXPECT_EQ(titles(items), (QStringList{"[x] default", "second", "(off) [x] third", "[x] fourth"}));
    EXPECT_EQ(items[0].help, "Remove feat from default");
    EXPECT_EQ(items[1].help, "Include feat in second");
    EXPECT_EQ(items[2].help, "Included in third through base; change that containing history to remove it");
    EXPECT_EQ(items[3].help, "Remove feat's partial composition from fourth");
    items[0].run();
    items[1].run();
    // Each run asks for the opposite of the current state: default has the bookmark and reports
    // false, second lacks it and reports true.
    EXPECT_EQ(reports, (QList<std::pair<QString, bool>>{{"default", false}, {"second", true}}));

    // With nobody to receive the change, every entry is disabled, including the three that were
    // enabled a moment ago.
    in.onSetWorkspaceInclusion = nullptr;
    for (const auto& item : ColumnMenus::workspaceItems(in))
        EXPECT_FALSE(item.enabled) << qPrintable(item.title);

    // The checkbox takes clicks only with a callback and a role it can change.
    in.onToggle = [] {};
    EXPECT_TRUE(isInclusionToggleEnabled(in));
    in.inclusionRole = Role::Inherited{"base"};
    // The callback is still set, so the inherited role alone turns the checkbox off.
    EXPECT_FALSE(isInclusionToggleEnabled(in));
}

// One-off, working-copy and bookmark lanes get different menus from the same call. The counters
// and the reported list are shared by all parts of the test, so later expectations include what
// earlier parts added.
TEST(ColumnMenus, LaneMenuByKind)
{
    QList<QString> reported;
    int renames = 0, expands = 0, promotes = 0;
    // Promotion and expansion have callbacks of their own, which is why neither ever shows up in
    // the reported actions.
    const auto wire = [&](BookmarkColumnInputs& in) {
        in.onContextAction = [&](const BookmarkAction& a) { reported << a.caseName(); };
        in.onToggleExpand = [&] { ++expands; };
        in.onPromoteOneOff = [&] { ++promotes; };
    };
    // Plays the part of the bookmark actions that laneMenu is handed. The entries copy send,
    // because they run after this function has returned and its reference parameter is gone.
    const auto actions = [](const BookmarkColumnInputs&, const std::function<void(const BookmarkAction&)>& send) {
        ColumnMenuEntry rename{ColumnMenuEntry::Kind::action, "Rename Bookmark", true, false, false, {}, [send] {
                                   send(BookmarkAction::Simple::rename);
                               }, {}};
        ColumnMenuEntry remove{ColumnMenuEntry::Kind::action, "Delete Bookmark", true, false, false, {}, [send] {
                                   send(BookmarkAction::Simple::remove);
                               }, {}};
        return QList<ColumnMenuEntry>{rename, remove};
    };

    BookmarkColumnInputs oneOff = lane("one-off/abc");
    oneOff.isSyntheticOneOff = true;
    wire(oneOff);
    auto menu = ColumnMenus::laneMenu(oneOff, [&] { ++renames; }, actions);
    // The supplied rename and delete entries are absent: a one-off lane gets its own menu instead
    // of the bookmark actions. Naming it promotes it, as the counter shows, rather than starting a
    // rename.
    EXPECT_EQ(titles(menu), (QStringList{"Name Bookmark\u2026", "(off) Rebase onto Current Trunk", "---",
                                         "Abandon Tip Commit"}));
    EXPECT_TRUE(menu[3].destructive);
    menu[0].run();
    // Index 3 is the abandon entry, since the disabled rebase and the separator take up 1 and 2.
    menu[3].run();
    EXPECT_EQ(promotes, 1);
    EXPECT_EQ(reported, QList<QString>{"abandon"});

    BookmarkColumnInputs wc = lane("default");
    wc.isWorkingCopyLane = true;
    // A working-copy lane gets no menu at all, even though the actions passed in would supply two
    // entries.
    EXPECT_TRUE(ColumnMenus::laneMenu(wc, {}, actions).isEmpty());

    BookmarkColumnInputs bm = lane();
    wire(bm);
    menu = ColumnMenus::laneMenu(bm, [&] { ++renames; }, actions);
    EXPECT_EQ(titles(menu), (QStringList{"Working Copies", "---", "Rename Bookmark", "Delete Bookmark", "---",
                                         "Show Trunk History"}));
    // No workspace placements were set, so the Working Copies entry is there with nothing under
    // it.
    EXPECT_TRUE(menu[0].children.isEmpty());
    menu[2].run();
    menu[3].run();
    menu[5].run();
    // Rename went to the callback given to laneMenu and not to onContextAction: renames rose to 1
    // while the reported list gained nothing for it.
    EXPECT_EQ(renames, 1);
    // The first entry is left over from the one-off lane. This lane added just "delete", the case
    // name of the remove action.
    EXPECT_EQ(reported, (QList<QString>{"abandon", "delete"}));
    EXPECT_EQ(expands, 1);

    bm.isExpanded = true;
    EXPECT_EQ(ColumnMenus::laneMenu(bm, {}, actions).last().title, "Hide Trunk History");
    bm.bookmark.parentBookmarks = {"base"};
    // A lane with a parent bookmark loses the trunk history entry together with the separator
    // before it, although isExpanded is still set.
    EXPECT_EQ(titles(ColumnMenus::laneMenu(bm, {}, actions)),
              (QStringList{"Working Copies", "---", "Rename Bookmark", "Delete Bookmark"}));
}

// Entries exist only when their callback does, and the separator only when there is something on
// both sides of it.
TEST(ColumnMenus, InlineTipMenuFollowsItsCallbacks)
{
    BookmarkColumnInputs in = lane();
    InlineBookmarkTip tip;
    tip.name = "other";
    QStringList deleted;
    in.onDeleteInlineBookmark = [&](const QString& name) { deleted << name; };
    EXPECT_EQ(titles(ColumnMenus::inlineTipMenu(in, tip, {})), QStringList{"Delete Bookmark"});
    in.onRenameInlineBookmark = [](const QString&, const QString&) {};
    const auto menu = ColumnMenus::inlineTipMenu(in, tip, {});
    EXPECT_EQ(titles(menu), (QStringList{"Rename Bookmark", "---", "Delete Bookmark"}));
    // Delete moved from index 0 to 2 once rename and the separator came before it.
    menu[2].run();
    // The callback gets the tip's name, "other", and not "feat", the name of the lane the tip sits
    // in.
    EXPECT_EQ(deleted, QStringList{"other"});
    // Both callbacks are still set, so this flag alone empties the menu.
    tip.isRealBookmark = false;
    EXPECT_TRUE(ColumnMenus::inlineTipMenu(in, tip, {}).isEmpty());
}

TEST(ColumnTexts, ChipsAndInputsExplainThemselves)
{
    BookmarkColumnInputs wc = lane("default");
    wc.isWorkingCopyLane = true;
    JJCommit named;
    named.commitID = "c1";
    // Two bookmarks on one commit show which names the composition: the label takes the first in
    // the list.
    named.localBookmarks = {JJCommitRef{"first", {}, {"c1"}, {}}, JJCommitRef{"second", {}, {"c1"}, {}}};
    JJCommit bare;
    bare.commitID = "c2";
    wc.commits = {named, bare};
    EXPECT_EQ(compositionLabel(wc, {"ws", "c1", true}), "Composition \u00b7 first");
    // The commit is in the lane but has no bookmark, so the label falls back to the workspace's
    // name. An ID the lane does not hold, like "zz" next, ends the same way.
    EXPECT_EQ(compositionLabel(wc, {"ws", "c2", true}), "Composition \u00b7 ws");
    EXPECT_EQ(compositionLabel(wc, {"ws", "zz", true}), "Composition \u00b7 ws");
    // Outside a working-copy lane the commit is not looked up for a name; the text says whose
    // composition point it is.
    EXPECT_EQ(compositionLabel(lane(), {"ws", "c1", true}), "ws composition point");

    InlineBookmarkTip tip;
    tip.name = "x";
    tip.isLocal = true;
    tip.isImmutable = true;
    // The tip is immutable and nothing else has been flagged yet, so gray comes from that alone;
    // the name help spells out the same colour in words.
    EXPECT_EQ(inlineTipTone(tip), ColumnTone::gray);
    EXPECT_EQ(inlineTipNameHelp(tip), "x \u2014 immutable tip (gray). This marker identifies its work in this lane.");
    tip.isAdvancing = true;
    tip.isBehindTrunk = true;
    // Both flags are set to show which one wins: a rebase already under way disables the button
    // even for a tip behind trunk, and the help reports progress instead of offering the action.
    EXPECT_FALSE(isInlineTipAdvanceEnabled(tip));
    EXPECT_EQ(inlineTipAdvanceHelp(tip), "Rebasing x onto current trunk\u2026");
    // An older commit of a bookmark: a composition uses it, a workspace without one stands on it.
    BookmarkColumnInputs composing = wc;
    // The copy differs from wc by this one point, whose workspace name matches the lane's. That is
    // what switches the help from "stands on" to "composition uses".
    composing.compositionPoints = {{"default", "c1", false}};
    EXPECT_TRUE(olderRevisionHelp(composing, tip).startsWith("This composition uses an older commit from x,"));
    EXPECT_TRUE(olderRevisionHelp(wc, tip).startsWith("This workspace stands on an older commit of x,"));
    // Without a third argument the sentence is about the lane itself, here "default", and the
    // bases are joined in the order given.
    EXPECT_EQ(standsOnText(wc, {"a", "b"}), "default on a, b");
    // Below another bookmark's stack, the divider names that bookmark, in its words and its help.
    EXPECT_EQ(standsOnText(wc, {"feat-a"}, "feat-b"), "feat-b on feat-a");
    EXPECT_EQ(standsOnHelp(wc, {"feat-a"}, "feat-b"),
              "feat-b stands on feat-a — the commits below belong to that bookmark, not to feat-b.");

    // The same lane with the same immutable commit is read twice, with just the one-off flag
    // changed between, so the difference in tone and dimming comes from that flag.
    BookmarkColumnInputs oneOff = lane();
    oneOff.isSyntheticOneOff = true;
    JJCommit frozen;
    frozen.immutable = true;
    oneOff.commits = {frozen};
    EXPECT_EQ(bookmarkChipTone(oneOff), ColumnTone::blue);
    EXPECT_FALSE(isNameDimmed(oneOff));
    oneOff.isSyntheticOneOff = false;
    // As an ordinary bookmark on an immutable commit the chip goes gray and the name is dimmed; as
    // a one-off it was blue and undimmed.
    EXPECT_EQ(bookmarkChipTone(oneOff), ColumnTone::gray);
    EXPECT_TRUE(isNameDimmed(oneOff));

    EXPECT_EQ(unavailableInputText("abcdefgh"), "Unavailable composition input \u00b7 abcdefgh");
    const QString longID = QString(40, 'f');
    // IDs are cut to 12 characters: 40 become the first 12, while the 8 in "abcdefgh" stay whole.
    // The help keeps the full ID so that it can still be found.
    EXPECT_EQ(unavailableInputText(longID), "Unavailable composition input \u00b7 " + QString(12, 'f'));
    EXPECT_TRUE(unavailableInputHelp(longID).contains(longID));

    // Names keep the caller's order and are not sorted, hence "b, a".
    EXPECT_EQ(conflictLine({"b", "a"}), "conflicts with b, a");
}
