// What Rebase Local Stacks offers in a state, from tables: which bookmarks and unnamed stacks are
// eligible and in what order, and whether the offer moves anything off an older trunk (the window's
// "older base" prompt and the working-copy columns' rebase buttons).
#include "feature/session/LocalStackOffer.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;

namespace {

JJCommit commit(const QString& id, const QStringList& parents)
{
    JJCommit c;
    c.commitID = id;
    c.changeID = "change-" + id;
    c.parents = parents;
    c.description = "work\n";
    return c;
}

Bookmark bookmark(const QString& name, const QStringList& commitIDs, bool divergent = false)
{
    Bookmark b;
    b.name = name;
    b.commitIDs = commitIDs;
    b.isDivergent = divergent;
    return b;
}

// jj's root commit in a git-backed repository.
const QString rootID(40, u'0');

// old <- trunk, both immutable; everything else is added by a case. A commit added with `mine` is the
// user's; `behind` puts it among the commits trunk has moved past, as jj reports them.
struct Fixture {
    RepoState state;
    QList<Bookmark> bookmarks;

    Fixture()
    {
        JJCommit old = commit("old", {"root"});
        old.immutable = true;
        JJCommit trunk = commit("trunk", {"old"});
        trunk.immutable = true;
        state.commits = {{"old", old}, {"trunk", trunk}};
    }
    Fixture& add(const QString& id, const QString& parent, bool mine = true, bool behind = true,
                 const QString& bookmarkName = {})
    {
        JJCommit c = commit(id, {parent});
        if (!bookmarkName.isEmpty())
            c.localBookmarks = {JJCommitRef{bookmarkName, std::nullopt, {}, std::nullopt}};
        state.commits[id] = c;
        if (mine)
            state.mineChangeIDs.insert(c.changeID);
        if (behind)
            state.behindTrunkCommitIDs.insert(id);
        return *this;
    }
    Fixture& name(const QString& bookmarkName, const QStringList& commitIDs)
    {
        bookmarks.append(bookmark(bookmarkName, commitIDs));
        return *this;
    }
    Fixture& workspace(const QString& workspaceName, const QString& workingCopy, const QStringList& ancestry)
    {
        WorkspaceState w;
        w.workspace.name = workspaceName;
        w.workspace.commitID = workingCopy;
        w.ancestryCommitIDs = ancestry;
        state.workspaces[workspaceName] = w;
        return *this;
    }
    LocalStackOffer offer() const { return LocalStackOffer::make(state, bookmarks); }
};

QStringList names(const LocalStackOffer& offer)
{
    QStringList out;
    for (const Bookmark& b : offer.bookmarks)
        out << b.name;
    return out;
}

QStringList tips(const LocalStackOffer& offer)
{
    QStringList out;
    for (const JJCommit& c : offer.oneOffs)
        out << c.commitID;
    return out;
}

} // namespace

TEST(LocalStackOffer, OnlyTheUsersLinearMutableStacksAreOffered)
{
    Fixture f;
    f.add("a1", "trunk", true, false).add("a2", "a1", true, false, "feat");
    f.add("other", "trunk", false, false, "theirs");
    f.add("m1", "trunk", true, false).add("m2", "trunk", true, false);
    f.state.commits["merge"] = commit("merge", {"m1", "m2"});
    f.state.mineChangeIDs.insert("change-merge");
    f.add("apex", "trunk", true, false);
    Apex apex;
    apex.commitID = "apex";
    apex.changeID = "change-apex";
    f.state.apex = apex;
    struct Case {
        const char* name;
        Bookmark bookmark;
        bool offered;
    };
    const Case cases[] = {
        {"own linear stack", bookmark("feat", {"a2", "a1"}), true},
        {"divergent", bookmark("feat", {"a2"}, true), false},
        {"without commits", bookmark("feat", {}), false},
        {"tip not loaded", bookmark("feat", {"gone"}), false},
        {"someone else's tip", bookmark("feat", {"other"}), false},
        {"stack with a merge", bookmark("feat", {"merge"}), false},
        {"tip is the apex", bookmark("feat", {"apex"}), false},
        {"immutable tip", bookmark("feat", {"trunk"}), false},
    };
    for (const Case& c : cases) {
        f.bookmarks = {c.bookmark};
        EXPECT_EQ(f.offer().bookmarks.size(), c.offered ? 1 : 0) << c.name;
    }
    // Unnamed stacks: the tops of the user's own linear chains (a merge stands on two, so its
    // parents are tops), never the apex, a bookmarked commit or one a chain goes on above.
    EXPECT_EQ(tips(f.offer()), (QStringList{"m1", "m2"}));
    f.add("loose", "trunk", true, false);
    EXPECT_EQ(tips(f.offer()), (QStringList{"loose", "m1", "m2"}));
    f.state.mineChangeIDs.clear();
    EXPECT_TRUE(f.offer().bookmarks.isEmpty() && f.offer().oneOffs.empty()) << "nothing is the user's";
}

TEST(LocalStackOffer, BookmarksSortAsAFileBrowserListsThem)
{
    Fixture f;
    f.add("a1", "trunk", true, false);
    f.name("stack-10", {"a1"}).name("Beta", {"a1"}).name("stack-9", {"a1"}).name("alpha", {"a1"});
    EXPECT_EQ(names(f.offer()), (QStringList{"alpha", "Beta", "stack-9", "stack-10"}));
}

// The prompt and the working-copy columns ask one question: does the sheet, opened with everything
// it offers chosen, move this off an older trunk? Shown on the board or not.
TEST(LocalStackOffer, OlderBaseIsExactlyWhatTheOfferMoves)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> shape;
        bool prompt;
        std::set<QString> workspaces;
    };
    const Case cases[] = {
        {"own bookmark on an older trunk", [](Fixture& f) { f.add("a1", "old").name("feat", {"a1"}); }, true, {}},
        {"own bookmark on trunk", [](Fixture& f) { f.add("a1", "trunk", true, false).name("feat", {"a1"}); }, false, {}},
        {"a colleague's bookmark on an older trunk",
         [](Fixture& f) { f.add("t1", "old", false, true, "theirs").name("theirs", {"t1"}); }, false, {}},
        {"own unnamed stack on an older trunk", [](Fixture& f) { f.add("u1", "old").add("u2", "u1"); }, true, {}},
        {"the apex on an older trunk",
         [](Fixture& f) {
             f.add("apex", "old");
             Apex apex;
             apex.commitID = "apex";
             f.state.apex = apex;
         },
         false, {}},
        {"a working copy's own unnamed stack on an older trunk",
         [](Fixture& f) { f.add("u1", "old").add("wc", "u1").workspace("default", "wc", {"wc", "u1"}); }, true,
         {"default"}},
        {"a workspace on a bookmark's middle commit on an older trunk",
         [](Fixture& f) {
             f.add("a1", "old").add("a2", "a1").add("a3", "a2").name("feat", {"a3", "a2", "a1"});
             f.add("wc", "a2").workspace("side", "wc", {"wc", "a2", "a1"});
             f.add("on-trunk", "trunk", true, false).workspace("default", "on-trunk", {"on-trunk"});
         },
         true, {"side"}},
        {"a working copy that is a colleague's commit on an older trunk",
         [](Fixture& f) { f.add("wc", "old", false).workspace("default", "wc", {"wc"}); }, false, {}},
        {"a working copy on a colleague's bookmark on an older trunk",
         [](Fixture& f) {
             f.add("t1", "old", false, true, "olga").name("olga", {"t1"});
             f.add("wc", "t1").workspace("default", "wc", {"wc", "t1"});
         },
         false, {}},
        {"an own bookmark on a colleague's bookmark on an older trunk",
         [](Fixture& f) {
             f.add("t1", "old", false, true, "olga").name("olga", {"t1"});
             f.add("a1", "t1", true, true, "feat").name("feat", {"a1"});
         },
         false, {}},
        {"a colleague's commit on the user's stack on an older trunk",
         [](Fixture& f) { f.add("a1", "old", true, true, "feat").name("feat", {"a1"}).add("t2", "a1", false); }, false,
         {}},
        // The root commit is below trunk too, but work standing on it shares no history with trunk:
        // there is no older base, and the sheet offers nothing to graft onto trunk.
        {"a working copy jj left on the root",
         [](Fixture& f) { f.add("wc", rootID).workspace("default", "wc", {"wc"}); }, false, {}},
        {"own bookmark and unnamed stack on the root",
         [](Fixture& f) { f.add("r1", rootID).add("r2", "r1").name("feat", {"r2", "r1"}).add("u1", rootID); }, false,
         {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.shape(f);
        const LocalStackOffer offer = f.offer();
        EXPECT_EQ(offer.behindTrunk, c.prompt) << c.name;
        EXPECT_EQ(offer.workspacesBehindTrunk, c.workspaces) << c.name;
        if (QString(c.name).contains("root")) {
            EXPECT_TRUE(offer.bookmarks.isEmpty() && offer.oneOffs.empty()) << c.name << ": offered";
        }
    }
}

// What the plan would refuse is not offered but held back, with the commit of another author that lies
// on the stack (under the user's work or on top of it) and the bookmark that names that commit.
TEST(LocalStackOffer, StacksWithAnotherAuthorsWorkOnThemAreHeldBackWithThatWork)
{
    Fixture f;
    f.add("t1", "old", false, true, "olga").name("olga", {"t1"});
    f.add("a1", "t1", true, true, "feat").name("feat", {"a1"});
    f.add("wc", "t1").workspace("side", "wc", {"wc", "t1"});
    f.add("s1", "old", true, true, "solo").name("solo", {"s1"});
    f.add("u1", "trunk", true, false, "under").name("under", {"u1"}).add("t3", "u1", false, false);

    const LocalStackOffer offer = f.offer();
    EXPECT_EQ(names(offer), QStringList{"solo"});
    EXPECT_TRUE(offer.oneOffs.empty());
    EXPECT_TRUE(offer.behindTrunk);
    struct Held {
        QString stack;
        std::optional<QString> workspace;
        QString other;
        std::optional<QString> otherBookmark;
        bool above;
        bool operator==(const Held&) const = default;
    };
    std::vector<Held> held;
    for (const LocalStackOffer::HeldBack& h : offer.heldBack)
        held.push_back({h.bookmarkName.value_or(h.tip.commitID), h.workspaceName, h.other.commitID, h.otherBookmark,
                        h.otherAbove});
    const std::vector<Held> expected{
        {"feat", std::nullopt, "t1", QString("olga"), false},
        {"under", std::nullopt, "t3", std::nullopt, true},
        {"wc", QString("side"), "t1", QString("olga"), false},
    };
    EXPECT_TRUE(held == expected) << offer.heldBack.size();
}
