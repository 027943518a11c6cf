// A bookmark column's decisions without a window: when a new value redraws it, which rows its
// list holds, where the arrow keys go and what a drag carries.
#include "app/board/BookmarkColumnInputs.h"
#include "app/board/ColumnRows.h"
#include "app/board/ColumnSelection.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;

namespace {

// The change ID is "ch" plus the commit ID, so commit "a1" has change "cha1". The key and drag
// tables below select by change ID but name the cards they expect by commit ID, and this prefix
// shows which of the two a string is.
JJCommit commit(const QString& id, bool immutable = false)
{
    JJCommit c;
    c.commitID = id;
    c.changeID = "ch" + id;
    c.description = "work " + id;
    c.immutable = immutable;
    return c;
}

// Forty zeros and thirty-two z's are the IDs jj gives its root commit. The row tests rely on them:
// a base or a history holding this commit must get no card for it.
JJCommit rootCommitOf()
{
    JJCommit c;
    c.commitID = QString(40, u'0');
    c.changeID = QString(32, u'z');
    c.immutable = true;
    return c;
}

// Sets the name alone. Which commit the tip sits on comes from the key it is stored under in
// inlineBookmarkTips.
InlineBookmarkTip tip(const QString& name)
{
    InlineBookmarkTip t;
    t.name = name;
    return t;
}

GitHubPR openPR(qint64 number)
{
    GitHubPR pr;
    pr.number = number;
    pr.state = GitHubPR::State::open;
    return pr;
}

// The lane most cases start from: the tip a2 over a1, on the immutable base m. Commits and the
// bookmark's IDs both run from the tip downwards, and the case "unavailable a2" depends on a2
// coming first.
BookmarkColumnInputs lane()
{
    BookmarkColumnInputs in;
    in.bookmark.name = "feat";
    in.bookmark.commitIDs = {"a2", "a1"};
    in.commits = {commit("a2"), commit("a1")};
    in.baseCommits = {commit("m", true)};
    return in;
}

// Turns each row into one string, so a table can state a whole list and a failure prints it
// readably. A card gives its identity, which starts with "base:" for a base commit; markers and
// banners add the commit ID, since a list can hold several of them.
QStringList kindsAndIDs(const QList<ColumnRow>& rows)
{
    QStringList out;
    for (const auto& r : rows) {
        // There is no default branch, so a compiler that checks enum switches can point out a kind
        // that has no line here.
        switch (r.kind) {
        case ColumnRow::Kind::card: out << r.identity; break;
        case ColumnRow::Kind::markerDivider: out << "markers@" + r.commit.commitID; break;
        case ColumnRow::Kind::unnamedBanner: out << "banner@" + r.commit.commitID; break;
        case ColumnRow::Kind::historyDivider: out << "history"; break;
        case ColumnRow::Kind::loadMore: out << "load more"; break;
        case ColumnRow::Kind::unavailableInput: out << "unavailable " + r.text; break;
        case ColumnRow::Kind::baseDivider: out << "base"; break;
        case ColumnRow::Kind::standsOnDivider: out << r.text; break;
        }
    }
    return out;
}

} // namespace

TEST(BookmarkColumnInputs, EqualityFollowsWhatTheColumnShows)
{
    using Change = std::function<void(BookmarkColumnInputs&)>;
    // Each case makes one change and says whether the value still compares equal. Setting
    // onContextAction or onLoadCommitFiles leaves it equal, while the presence of onClose and
    // onNameUnnamedInput counts. A new description under the same commit ID is equal too: in jj,
    // rewriting a commit gives it a new ID. The store pointer 0x1 points at nothing and must not
    // be followed.
    const struct {
        const char* name;
        Change change;
        bool equal;
    } cases[] = {
        {"a new callback", [](auto& in) { in.onContextAction = [](const BookmarkAction&) {}; }, true},
        {"a new file loader", [](auto& in) { in.onLoadCommitFiles = [](const JJCommit&) { return QFuture<QList<ChangedFile>>(); }; }, true},
        {"another selection store", [](auto& in) { in.selection = reinterpret_cast<SelectionStore*>(0x1); }, true},
        {"close goes away", [](auto& in) { in.onClose = nullptr; }, false},
        {"naming an unnamed input appears", [](auto& in) { in.onNameUnnamedInput = [](const JJCommit&) {}; }, false},
        {"commits in another order", [](auto& in) { std::swap(in.commits[0], in.commits[1]); }, false},
        {"a description changes", [](auto& in) { in.commits[0].description = "reworded"; }, true},
        {"changed files change", [](auto& in) { in.commits[0].changedFiles = {ChangedFile{"a.txt", "M", 1, 0}}; }, true},
        {"a bookmark lands on a commit", [](auto& in) { in.commits[1].localBookmarks = {JJCommitRef{"x", {}, {"a1"}, {}}}; }, false},
        {"a remote bookmark moves", [](auto& in) { in.baseCommits[0].remoteBookmarks = {JJCommitRef{"main", "origin", {"m"}, {}}}; }, false},
        {"a commit becomes immutable", [](auto& in) { in.commits[1].immutable = true; }, false},
        {"the working copy moves", [](auto& in) { in.commits[0].workingCopy = true; }, false},
        {"column id given as the bookmark's", [](auto& in) { in.selectionColumnID = ColumnID::bookmark("feat"); }, false},
        {"total known as zero", [](auto& in) { in.ancestorTotal = 0; }, false},
        {"drop targets given empty", [](auto& in) { in.commitDropTargetIDs = QSet<QString>{}; }, false},
        {"tips under a key reordered",
         [](auto& in) {
             // The starting value holds x and then y under this key, so only their order changes.
             in.inlineBookmarkTips["a1"] = {tip("y"), tip("x")};
         },
         false},
        {"a tag", [](auto& in) { in.tags = {"wip"}; }, false},
        {"a stack the lane stands on", [](auto& in) { in.standsOnBookmarks = {{"a1", {"x"}}}; }, false},
        {"the review state", [](auto& in) { in.pr->reviewDecision = GitHubPR::ReviewDecision::approved; }, false},
        {"a routing rule", [](auto& in) { in.routingRules[0].enabled = false; }, false},
        {"sync state", [](auto& in) { in.bookmark.remoteSyncState = RemoteSyncState::Ahead{"origin", 2}; }, false},
        {"fetched time", [](auto& in) { in.fetchRelativeTime = "now"; }, false},
    };
    // The starting value needs more than the plain lane: cases clear onClose, write through in.pr
    // and edit routingRules[0], and without a pull request or a rule these would reach into
    // nothing.
    BookmarkColumnInputs before = lane();
    before.onClose = [] {};
    before.pr = openPR(4);
    before.routingRules = {FileRoutingRule{QUuid::createUuid(), "src/**", "feat", true}};
    before.inlineBookmarkTips["a1"] = {tip("x"), tip("y")};
    for (const auto& c : cases) {
        // Copying one value keeps the random rule ID the same on both sides and stops the changes
        // of one case from reaching the next.
        BookmarkColumnInputs after = before;
        c.change(after);
        EXPECT_EQ(before == after, c.equal) << c.name;
    }
}

// Fills the sections of the column together to pin their order, then goes back to the plain lane
// and varies a thing or two per case. Expected lists are complete, so an extra divider fails just
// as a missing one does.
TEST(BookmarkColumnRows, SectionsComeInOrderWithTheirDividers)
{
    BookmarkColumnInputs in = lane();
    in.stackedCommits = {commit("s1")};
    in.isExpanded = true;
    in.ancestorCommits = {commit("h1", true), commit("h2", true)};
    // Two ancestors of five are loaded, so a "load more" row follows h2. In the table below, one
    // loaded of one gives no such row, and neither does an unknown total.
    in.ancestorTotal = 5;
    in.unresolvedInputIDs = {"0123456789abcdef"};
    in.unnamedInputIDs = {"a1"};
    // With a stacked commit the tip carries the lane's bookmark chip.
    EXPECT_EQ(kindsAndIDs(ColumnRows::build(in)),
              (QStringList{"s1", "markers@a2", "a2", "banner@a1", "a1", "history", "h1", "h2", "load more",
                           "unavailable 0123456789abcdef", "base", "base:m"}));

    const struct {
        const char* name;
        std::function<void(BookmarkColumnInputs&)> change;
        QStringList rows;
    } cases[] = {
        {"plain lane: no bookmark chip", [](auto&) {}, {"a2", "a1", "base", "base:m"}},
        {"history hidden", [](auto& in) { in.ancestorCommits = {commit("h1")}; in.ancestorTotal = 9; },
         {"a2", "a1", "base", "base:m"}},
        {"history shown, nothing loaded",
         [](auto& in) { in.isExpanded = true; in.ancestorTotal = 9; }, {"a2", "a1", "base", "base:m"}},
        {"history complete: no load more",
         [](auto& in) { in.isExpanded = true; in.ancestorCommits = {commit("h1")}; in.ancestorTotal = 1; },
         {"a2", "a1", "history", "h1", "base", "base:m"}},
        {"total unknown: no load more",
         [](auto& in) { in.isExpanded = true; in.ancestorCommits = {commit("h1")}; },
         {"a2", "a1", "history", "h1", "base", "base:m"}},
        {"no base: no base divider", [](auto& in) { in.baseCommits.clear(); in.isBehindTrunk = true; }, {"a2", "a1"}},
        // A working-copy lane names the stack it stands on above that stack's first commit.
        {"a stack the lane stands on", [](auto& in) { in.standsOnBookmarks = {{"a1", {"x", "y"}}}; },
         {"a2", "feat on x, y", "a1", "base", "base:m"}},
        {"composition point below the tip",
         [](auto& in) { in.compositionPoints = {{"ws", "a1", true}}; },
         {"markers@a2", "a2", "markers@a1", "a1", "base", "base:m"}},
        {"another bookmark's tip on the base, own name left out",
         [](auto& in) {
             // The tip of main gets a marker row above the base card m. The tip called feat has
             // the lane's own name, so a1 gets no marker row.
             in.inlineBookmarkTips["m"] = {tip("main")};
             in.inlineBookmarkTips["a1"] = {tip("feat")};
         },
         {"a2", "a1", "base", "markers@m", "base:m"}},
        {"a commit in both the lane and the base", [](auto& in) { in.baseCommits = {commit("a1"), commit("m", true)}; },
         {"a2", "a1", "base:a1", "base", "base:m"}},
        // The lock of "immutable base" stands only above what jj reports immutable.
        {"an unnamed mutable commit on the base",
         [](auto& in) { in.baseCommits = {commit("b1"), commit("m", true)}; },
         {"a2", "a1", "base:b1", "base", "base:m"}},
        {"a mutable base with nothing immutable below it: no lock", [](auto& in) { in.baseCommits = {commit("b1")}; },
         {"a2", "a1", "base:b1"}},
        {"a named mutable base: its divider on top",
         [](auto& in) {
             // Naming the mutable base moves the divider above b1. In the unnamed case further up,
             // the same two base commits have it between b1 and m.
             in.baseCommits = {commit("b1"), commit("m", true)};
             in.mutableBaseBookmarkNames = {"below"};
         },
         {"a2", "a1", "base", "base:b1", "base:m"}},
        {"behind trunk: the rebase button on top",
         [](auto& in) {
             // Being behind trunk moves the divider to the top as a name does, even though b1
             // stays mutable and unnamed.
             in.baseCommits = {commit("b1"), commit("m", true)};
             in.isBehindTrunk = true;
         },
         {"a2", "a1", "base", "base:b1", "base:m"}},
        // jj's root commit has no card: the divider above where it would stand names it, and a
        // history that reaches it ends above it.
        {"a lane right on the root commit",
         [](auto& in) { in.baseCommits = {rootCommitOf()}; }, {"a2", "a1", "base"}},
        {"a history that reaches the root commit",
         [](auto& in) {
             // The root commit counts towards the two loaded ancestors, so the total of 2 is
             // reached and no "load more" row appears, although h1 is the only history card.
             in.isExpanded = true;
             in.ancestorCommits = {commit("h1", true), rootCommitOf()};
             in.ancestorTotal = 2;
         },
         {"a2", "a1", "history", "h1", "base", "base:m"}},
        {"a working-copy lane with nothing shows nothing",
         [](auto& in) { in.isWorkingCopyLane = true; in.commits.clear(); in.baseCommits.clear(); }, {}},
        {"a bookmark without commits shows as unavailable",
         [](auto& in) { in.commits.clear(); in.baseCommits.clear(); }, {"unavailable a2"}},
        {"a bookmark that owns nothing names itself",
         [](auto& in) { in.commits.clear(); in.baseCommits.clear(); in.bookmark.commitIDs.clear(); },
         {"unavailable feat"}},
    };
    for (const auto& c : cases) {
        BookmarkColumnInputs variant = lane();
        c.change(variant);
        EXPECT_EQ(kindsAndIDs(ColumnRows::build(variant)), c.rows) << c.name;
    }
}

// Checks the flags each card carries, one card per situation. s1 heads the stack and is the one
// that offers stack actions; a2 refuses the bookmark marker, being the commit the bookmark is
// already on; history and base cards are fainter than the lane's own.
TEST(BookmarkColumnRows, RowsCarryWhatTheirSectionAllows)
{
    BookmarkColumnInputs in = lane();
    in.stackedCommits = {commit("s1"), commit("s2")};
    in.isExpanded = true;
    in.ancestorCommits = {commit("h1")};
    // Once this set is given, a row takes commit drops only if its ID is listed: a1 and h1 do,
    // while s1, s2, a2 and the base m do not.
    in.commitDropTargetIDs = QSet<QString>{"a1", "h1"};
    in.onMoveCompositionPoint = [](const QString&, const QString&) {};
    // a1 is the only composable commit, and in the table below the only card that offers the move
    // to a bookmark.
    in.composableCommitIDs = {"a1"};
    in.inlineBookmarkTips["s1"] = {tip("other")};
    // Keeps the cards by identity, so the table can look them up whatever dividers stand between
    // them. The base commit m is therefore found as "base:m".
    std::map<QString, ColumnRow> cards;
    for (const auto& r : ColumnRows::build(in))
        if (r.kind == ColumnRow::Kind::card)
            cards[r.identity] = r;

    const struct {
        QString id;
        double opacity;
        bool draggable, drops, bookmarkMarker, pointMarker, stackActions, commitActions, moveTo;
        std::set<QString> represented;
    } cases[] = {
        {"s1", 1.0, true, false, true, true, true, true, false, {"other"}},
        {"s2", 1.0, true, false, true, true, false, true, false, {}},
        {"a2", 1.0, true, false, false, true, false, true, false, {"feat"}},
        {"a1", 1.0, true, true, true, true, false, true, true, {"feat"}},
        {"h1", 0.55, true, true, false, false, false, true, false, {}},
        {"base:m", 0.62, false, false, false, false, false, false, false, {}},
    };
    for (const auto& c : cases) {
        // Checked before the lookup, because operator[] on a std::map would insert a default row
        // for a missing card and the test would go on with that.
        ASSERT_TRUE(cards.count(c.id)) << qPrintable(c.id);
        const ColumnRow& r = cards[c.id];
        EXPECT_EQ(r.opacity, c.opacity) << qPrintable(c.id);
        EXPECT_EQ(r.draggable, c.draggable) << qPrintable(c.id);
        EXPECT_EQ(r.takesCommitDrops, c.drops) << qPrintable(c.id);
        EXPECT_EQ(r.acceptsBookmark, c.bookmarkMarker) << qPrintable(c.id);
        EXPECT_EQ(r.acceptsCompositionPoint, c.pointMarker) << qPrintable(c.id);
        EXPECT_EQ(r.offersStackActions, c.stackActions) << qPrintable(c.id);
        EXPECT_EQ(r.offersCommitActions, c.commitActions) << qPrintable(c.id);
        EXPECT_EQ(r.offersMoveToBookmark, c.moveTo) << qPrintable(c.id);
        EXPECT_EQ(r.representedBookmarkNames, c.represented) << qPrintable(c.id);
    }

    // In a working-copy lane only its own local work can be dragged.
    BookmarkColumnInputs wc = lane();
    wc.isWorkingCopyLane = true;
    wc.workspaceLocalCommitIDs = {"a2"};
    // Nothing stands above the first two cards here, so rows 0 and 1 are a2 and a1, and a2 alone
    // is listed as the workspace's own work.
    const auto rows = ColumnRows::build(wc);
    EXPECT_TRUE(rows[0].draggable);
    EXPECT_FALSE(rows[1].draggable);
}

// The expected index counts the stops of the arrow keys, not the rows of the list: s1 is 0, a2 is
// 1, a1 is 2 and the base m is 3. With the history shown, h1 takes 3 and m moves to 4. A move that
// is handled but has no index uses up the key and leaves the selection alone.
TEST(BookmarkColumnKeys, ArrowsMoveOneSelectionThroughTheList)
{
    BookmarkColumnInputs in = lane();
    in.stackedCommits = {commit("s1")};
    // Set in each case, shown or not, so that the cases with the history hidden prove that h1 is
    // skipped.
    in.ancestorCommits = {commit("h1")};
    const ColumnID here = in.columnIdentity();
    const ColumnID there = ColumnID::bookmark("other");
    using Move = ColumnSelection::KeyMove;
    const struct {
        const char* name;
        bool expanded;
        std::optional<ColumnID> column;
        QStringList selected;
        int delta;
        Move move;
    } cases[] = {
        {"down from another column enters at the top", false, there, {"cha1"}, 1, {true, 0}},
        {"up from another column enters at the last card, the base's", false, there, {"cha1"}, -1, {true, 3}},
        {"down with nothing selected", false, std::nullopt, {}, 1, {true, 0}},
        {"up with nothing selected", false, std::nullopt, {}, -1, {true, 3}},
        {"down moves one row", false, here, {"chs1"}, 1, {true, 1}},
        {"down on the last card stays, handled", false, here, {"chm"}, 1, {true, std::nullopt}},
        {"up on the first row stays, handled", false, here, {"chs1"}, -1, {true, std::nullopt}},
        {"several selected: moves below the first", false, here, {"chs1", "cha2", "cha1"}, 1, {true, 1}},
        {"a selected base card moves like a row", false, here, {"chm"}, -1, {true, 2}},
        {"history hidden: below the last own row comes the base", false, here, {"cha1"}, 1, {true, 3}},
        {"history shown: down continues into it", true, here, {"cha1"}, 1, {true, 3}},
        {"history shown: the base follows it", true, here, {"chh1"}, 1, {true, 4}},
    };
    for (const auto& c : cases) {
        BookmarkColumnInputs variant = in;
        variant.isExpanded = c.expanded;
        EXPECT_EQ(ColumnSelection::moveSelection(variant, c.column, c.selected, c.delta), c.move) << c.name;
    }
    // This order holds the stacked and own commits only: the hidden history and the base commit
    // are absent, although the arrow keys do reach the base.
    EXPECT_EQ(in.visibleChangeOrder(), (QStringList{"chs1", "cha2", "cha1"}));

    // A base commit the shown history lists too is one stop, not two.
    BookmarkColumnInputs onTrunk = in;
    onTrunk.isExpanded = true;
    onTrunk.ancestorCommits = {commit("h1"), commit("m", true)};
    // The stops are s1, a2, a1, h1 and m. As m is counted once and comes last, Down on it is
    // handled and stays.
    EXPECT_EQ(onTrunk.keyCommits().size(), 5);
    EXPECT_EQ(ColumnSelection::moveSelection(onTrunk, here, {"chm"}, 1), (Move{true, std::nullopt}));

    // A column without commits of its own can still be entered by key: index 0 is then the base
    // card. With no cards at all, below, the key is reported as not handled.
    BookmarkColumnInputs baseOnly;
    baseOnly.bookmark.name = "b";
    baseOnly.baseCommits = {commit("m", true)};
    EXPECT_EQ(ColumnSelection::moveSelection(baseOnly, std::nullopt, {}, 1), (Move{true, 0}));
    BookmarkColumnInputs empty;
    empty.bookmark.name = "e";
    EXPECT_FALSE(ColumnSelection::moveSelection(empty, std::nullopt, {}, 1).handled);
}

// dragCommits gets the column that owns the selection, the selected change IDs and the card under
// the pointer. The selection counts only if it belongs to this column and includes that card;
// otherwise the card travels alone.
TEST(BookmarkColumnDrag, DragCarriesTheMovableSelectionInListOrder)
{
    BookmarkColumnInputs in = lane();
    in.stackedCommits = {commit("s1")};
    // An immutable commit among the lane's own, so that a selection can hold one commit that may
    // not move.
    in.commits << commit("a0", true);
    in.isExpanded = true;
    in.ancestorCommits = {commit("h1")};
    const ColumnID here = in.columnIdentity();
    const auto ids = [](const QList<JJCommit>& commits) {
        QStringList out;
        for (const auto& c : commits)
            out << c.commitID;
        return out;
    };
    const struct {
        const char* name;
        std::optional<ColumnID> column;
        QStringList selected;
        QString dragged;
        bool expanded;
        QStringList carried;
    } cases[] = {
        {"an unselected card alone", here, {"cha1", "chs1"}, "a2", true, {"a2"}},
        {"a selected card: the whole selection in list order", here, {"chh1", "cha1", "chs1"}, "a1", true,
         {"s1", "a1", "h1"}},
        {"selection of another column", ColumnID::bookmark("x"), {"cha1", "chs1"}, "a1", true, {"a1"}},
        {"immutable commits stay behind", here, {"cha0", "cha1"}, "a1", true, {"a1"}},
        {"history hidden: its selected commits stay behind", here, {"cha1", "chh1"}, "a1", false, {"a1"}},
    };
    for (const auto& c : cases) {
        BookmarkColumnInputs variant = in;
        variant.isExpanded = c.expanded;
        const JJCommit* dragged = nullptr;
        // The card is looked up in the variant's own lists, so the pointer stays valid for the
        // call below.
        for (const auto& l : {&variant.stackedCommits, &variant.commits, &variant.ancestorCommits})
            for (const auto& x : *l)
                if (x.commitID == c.dragged)
                    dragged = &x;
        ASSERT_NE(dragged, nullptr) << c.name;
        EXPECT_EQ(ids(ColumnSelection::dragCommits(variant, c.column, c.selected, *dragged)), c.carried) << c.name;
    }

    BookmarkColumnInputs wc = lane();
    wc.isWorkingCopyLane = true;
    wc.workspaceLocalCommitIDs = {"a1"};
    // Both commits are selected, but only a1 is the workspace's own work, so a2 is left behind.
    EXPECT_EQ(ids(ColumnSelection::dragCommits(wc, wc.columnIdentity(), {"cha2", "cha1"}, wc.commits[1])),
              QStringList{"a1"});

    in.composableCommitIDs = {"a1", "s1"};
    // Holds only if each commit is in the composable set: s1 and a1 are, and a2 in the next line
    // is not. An empty list gives false, so a drag without commits does not count as composable.
    EXPECT_TRUE(ColumnSelection::allComposable(in, {in.stackedCommits[0], in.commits[1]}));
    EXPECT_FALSE(ColumnSelection::allComposable(in, {in.commits[0], in.commits[1]}));
    EXPECT_FALSE(ColumnSelection::allComposable(in, {}));
}
