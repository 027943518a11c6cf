// What the hidden bookmarks column lists, how its search filters and how its keyboard cursor
// moves, over plain lists.
#include "app/board/HiddenEntries.h"

#include "app/viewmodel/BoardFixture.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// A lane of a single commit that is also its tip. Its entry is named after the tip's change ID, so
// lane("h1") is listed as one-off/kh1.
OneOffLane lane(const QString& tipCommitID)
{
    OneOffLane l;
    l.tip = orphan(tipCommitID);
    l.commits = {commit(tipCommitID)};
    return l;
}

// The sources overlap on purpose: main-old is both hidden and mutable, and h1 is both hidden and
// available, so a search has to avoid listing them twice. The other mutable bookmarks each stand
// for a different board status: trunk, included and pinned, column visible, and the last three
// together.
HiddenEntries::Source source()
{
    HiddenEntries::Source s;
    s.hiddenBookmarks = {bookmark("main-old", {"a"}), bookmark("domain-fix", {"b", "c"})};
    s.untrackedRemoteBookmarks = {bookmark("feat@origin", {"r"}, QString("origin")),
                                  bookmark("feat@upstream", {"r"}, QString("upstream"))};
    s.hiddenOneOffLanes = {lane("h1")};
    s.availableOneOffLanes = {lane("h1"), lane("s1")};
    s.expandedOneOffLaneIDs = {"s1"};
    s.mutableBookmarks = {bookmark("trunk", {"T"}), bookmark("main-old", {"a"}), bookmark("both", {"x"}),
                          bookmark("loose", {"y"}), bookmark("wide", {"z"})};
    s.trunkBookmarkName = QString("trunk");
    s.includedBookmarkNames = {"both", "wide"};
    // Both callbacks answer by bookmark name and are set apart from the included names, so the
    // parts of a status can be combined freely.
    s.isPinned = [](const QString& n) { return n == "both" || n == "wide"; };
    s.isColumnVisible = [](const QString& n) { return n == "loose" || n == "wide"; };
    return s;
}

} // namespace

TEST(HiddenEntries, EntriesInOrderAndWhatASearchAdds)
{
    const HiddenEntries::Source s = source();
    EXPECT_EQ(names(HiddenEntries::entries(s, "")),
              (QStringList{"main-old", "domain-fix", "feat@origin", "feat@upstream", "one-off/kh1"}));
    EXPECT_EQ(names(HiddenEntries::entries(s, "   ")), names(HiddenEntries::entries(s, "")))
        << "blanks are no search";
    // The text is not matched here: "x" occurs in few of these names, yet they are all returned. A
    // search that is not blank merely widens the list; narrowing it is the job of filtered().
    EXPECT_EQ(names(HiddenEntries::entries(s, "x")),
              (QStringList{"main-old", "domain-fix", "feat@origin", "feat@upstream", "one-off/kh1", "trunk", "both",
                           "loose", "wide", "one-off/ks1"}));

    struct Case {
        QString search;
        QString name;
        // nullopt means no badge, either because the entry is hidden or because a blank search
        // does not list it.
        std::optional<QString> status;
    };
    // A visible column alone reads "on board" and is spelled out as "column visible" only beside
    // other parts. The lane s1 has its status even without a search, whereas trunk gets one only
    // during a search.
    const std::vector<Case> cases = {
        {"", "one-off/ks1", QString("on board")},
        {"", "one-off/kh1", std::nullopt},
        {"", "trunk", std::nullopt},
        {"x", "main-old", std::nullopt},
        {"x", "feat@origin", std::nullopt},
        {"x", "trunk", QString("trunk")},
        {"x", "both", QString("included \u00B7 pinned")},
        {"x", "loose", QString("on board")},
        {"x", "wide", QString("included \u00B7 pinned \u00B7 column visible")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HiddenEntries::boardStatus(s, c.search, c.name), c.status) << (c.search + " " + c.name).toStdString();
}

TEST(HiddenEntries, SearchRevsetsCountsAndEmptyTexts)
{
    struct Revset {
        QString search;
        // nullopt leaves the text a name filter. One dot or a bar is not enough to make a revset;
        // two dots, two colons or a call's parentheses are.
        std::optional<QString> query;
    };
    for (const Revset& r : std::vector<Revset>{{"feature.x", {}},
                                               {"a|b", {}},
                                               {"main..", QString("main..")},
                                               {"::main", QString("::main")},
                                               {"  trunk() ", QString("trunk()")},
                                               {"", {}}})
        EXPECT_EQ(HiddenEntries::revsetQuery(r.search), r.query) << r.search.toStdString();

    const QList<Bookmark> all = HiddenEntries::entries(source(), "");
    // Blanks and case are ignored and the match may fall anywhere in the name, which is how
    // domain-fix is found.
    EXPECT_EQ(names(HiddenEntries::filtered(all, " MAIN ", {})), (QStringList{"main-old", "domain-fix"}));
    EXPECT_TRUE(HiddenEntries::filtered(all, "mine()", {}).isEmpty()) << "nothing until jj answers";
    // "gone" names no entry and is passed over.
    EXPECT_EQ(names(HiddenEntries::filtered(all, "mine()", std::set<QString>{"one-off/kh1", "main-old", "gone"})),
              (QStringList{"main-old", "one-off/kh1"}))
        << "list order, not jj's";

    // The total is left out when nothing is filtered away.
    EXPECT_EQ(HiddenEntries::countText(2, 3), "2 of 3");
    EXPECT_EQ(HiddenEntries::countText(12, 12), "12");
    EXPECT_EQ(HiddenEntries::countText(0, 0), "0");

    struct Empty {
        QString search;
        std::optional<std::set<QString>> matches;
        bool invalid;
        QString label;
    };
    // Blanks count as a search here, unlike in entries(). For a revset, no matches yet means still
    // evaluating, an empty set means that jj found nothing, and the invalid flag takes precedence
    // over waiting.
    for (const Empty& e : std::vector<Empty>{{"", {}, false, "No hidden bookmarks"},
                                             {"  ", {}, false, "No matches"},
                                             {"zzz", {}, false, "No matches"},
                                             {"mine()", {}, false, "Evaluating revset\u2026"},
                                             {"mine()", {}, true, "Invalid revset"},
                                             {"mine()", std::set<QString>{}, false, "No matches"}})
        EXPECT_EQ(HiddenEntries::emptyListLabel(e.search, e.matches, e.invalid), e.label) << e.search.toStdString();
}

TEST(HiddenEntries, AnIDFindsTheEntriesThatOwnItsCommit)
{
    RepoState state;
    JJCommit older = commit("630036eeb1c2");
    // Set before the commit is added. The bookmark below knows its commits by commit ID alone, so
    // a search by change ID has to look this up in the state.
    older.changeID = "zyxwvutsrqpo";
    add(state, older);
    // The helper derives the change ID by putting a k in front, giving k9a8b7c6d5e4f. That is why
    // the search "k9a8b7" is a telling case: it is a prefix of that ID and must still find
    // nothing.
    add(state, commit("9a8b7c6d5e4f"));
    // The commits of the last two are absent from the state, so a match on "cafe01234567" has to
    // come from the bookmark's own list.
    const QList<Bookmark> all = {bookmark("feat-a", {"9a8b7c6d5e4f", "630036eeb1c2"}),
                                 bookmark("cafe-shop", {"0123456789ab"}), bookmark("other", {"cafe01234567"})};
    struct Case {
        QString search;
        QStringList found;
    };
    const Case cases[] = {
        {"630036eeb", {"feat-a"}},            // a commit below the tip, by commit ID
        {" 630036EEB ", {"feat-a"}},          // trimmed, either case
        {"zyxwvu", {"feat-a"}},               // by change ID, read from the state
        {"k9a8b7", {}},                       // not one alphabet: a name filter only
        {"cafe", {"cafe-shop", "other"}},     // a name, and a commit ID too
        {"630", {}},                          // too short to be taken for an ID
        {"feat", {"feat-a"}},                 // names as before
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(HiddenEntries::filtered(all, c.search, {}, &state)), c.found) << c.search.toStdString();
    EXPECT_EQ(HiddenEntries::revsetQuery("630036eeb"), std::nullopt) << "found without asking jj";
}

TEST(HiddenEntries, ShownWhenSomethingIsHiddenOrCanBeSearchedFor)
{
    HiddenEntries::Source s;
    EXPECT_FALSE(HiddenEntries::hasEntries(s));
    s.untrackedRemoteBookmarks = {bookmark("feat@origin", {"r"}, QString("origin"))};
    EXPECT_TRUE(HiddenEntries::hasEntries(s)) << "Track is only reachable from the column";
    HiddenEntries::Source onBoard;
    // Such a bookmark is listed only during a search, yet the column must be offered or there
    // would be no field to search in.
    onBoard.mutableBookmarks = {bookmark("composed", {"c"})};
    EXPECT_TRUE(HiddenEntries::hasEntries(onBoard)) << "nothing hidden, and the search still finds it";
}

TEST(HiddenEntries, RowsOwnedChangesAndCursorMoves)
{
    RepoState state;
    for (const QString id : {"a", "b", "c", "r"})
        add(state, commit(id));
    JJCommit twin = commit("c2");
    twin.changeID = "kb"; // a second commit of the same change
    add(state, twin);
    // "missing" is not in the state and gets neither a change ID nor a row. b and c2 share the
    // change kb.
    const QList<Bookmark> shown = {bookmark("one", {"a"}), bookmark("two", {"b", "missing", "c2", "c"}),
                                   bookmark("three", {"r"})};
    // The shared change is listed once, at its first position. Without a state no commit can be
    // resolved, so the result is empty.
    EXPECT_EQ(HiddenEntries::ownedChangeIDs(shown[1], &state), (QStringList{"kb", "kc"}));
    EXPECT_TRUE(HiddenEntries::ownedChangeIDs(shown[1], nullptr).isEmpty());

    using R = HiddenPanelRow;
    // Here b and c2 keep separate rows, since a row is told apart by its commit ID as well as its
    // change ID.
    const QList<R> rows = HiddenEntries::visibleRows(shown, QString("two"), &state);
    EXPECT_EQ(rows, (QList<R>{R::bookmark("one"), R::bookmark("two"), R::commit("two", "b", "kb"),
                              R::commit("two", "c2", "kb"), R::commit("two", "c", "kc"), R::bookmark("three")}));
    EXPECT_EQ(HiddenEntries::visibleRows(shown, QString("one"), &state).size(), 3) << "one commit never expands";

    struct Move {
        std::optional<R> cursor;
        int step;
        std::optional<int> index; // none: the key passes on
        // True when the cursor enters the list instead of moving from a row in it, which includes
        // a cursor whose row is gone.
        bool fresh;
    };
    // There are six rows, so the last index is 5. Entering goes to 0 with a step down and to 5
    // with a step up, and moves inside the list stop at either end without wrapping.
    const std::vector<Move> moves = {
        {std::nullopt, +1, 0, true},
        {std::nullopt, -1, 5, true},
        {R::bookmark("gone"), +1, 0, true},
        {R::bookmark("one"), +1, 1, false},
        {R::bookmark("three"), -1, 4, false},
        {R::bookmark("three"), +1, 5, false}, // the last row stays
        {R::bookmark("one"), -1, 0, false},
    };
    for (const Move& m : moves) {
        const auto target = HiddenEntries::moveTarget(rows, m.cursor, m.step);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->index, *m.index);
        EXPECT_EQ(target->fresh, m.fresh);
    }
    // With no rows there is no target at all, the one case in which the key is passed on.
    EXPECT_FALSE(HiddenEntries::moveTarget({}, std::nullopt, 1).has_value());

    struct Pin {
        R cursor;
        std::optional<R> neighbour;
        bool pin;
    };
    // The neighbour is the row after the cursor or, on the last row, the one before it; for three
    // that is a commit row of two.
    const std::vector<Pin> pins = {
        {R::bookmark("one"), R::bookmark("two"), true},
        {R::commit("two", "c", "kc"), R::bookmark("three"), true},
        {R::bookmark("three"), R::commit("two", "c", "kc"), true},
        // Hidden by the search: nothing unseen is pinned.
        {R::bookmark("filtered-out"), std::nullopt, false},
    };
    for (const Pin& p : pins) {
        const HiddenEntries::PinStep step = HiddenEntries::pinStep(rows, p.cursor);
        EXPECT_EQ(step.neighbour, p.neighbour) << p.cursor.description().toStdString();
        EXPECT_EQ(step.pin, p.pin) << p.cursor.description().toStdString();
    }
    // A missing neighbour does not by itself prevent the pin: the sole entry is pinned and leaves
    // the cursor nowhere to go. Callers must look at both fields.
    const HiddenEntries::PinStep only = HiddenEntries::pinStep({R::bookmark("solo")}, R::bookmark("solo"));
    EXPECT_FALSE(only.neighbour.has_value());
    EXPECT_TRUE(only.pin);
}
