// The model's values and their few operations: identity and ordering of pairs, sync-state
// remotes, the apex's parent forms, projections of merge parents and composition edits.
#include "CommitFixture.h"

#include "ZUVer/model/Apex.h"
#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/BookmarkConflict.h"
#include "ZUVer/model/OrphanWIP.h"
#include "ZUVer/model/WorkspaceState.h"
#include "ZUVer/records/JJError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Checks the model's values with no repository behind them: most tests build values by hand, and
// the projection test looks synthetic commits up in an index made by indexOf. Operations that
// refuse their input throw JJError, and unsafeMessage turns the outcome of such a call into text,
// so that one comparison checks that it threw, what kind of error it was and the exact wording.
// attachment supplies the parent entries for the apex and composition tests. The tests share no
// state and may run in any order.
QString unsafeMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const JJError& e) {
        // A JJError of another kind gives a null pointer here and falls through to a fixed text,
        // so a refusal of the wrong kind fails the comparison and does not pass as a refusal.
        if (const auto* u = e.as<JJError::UnsafeOperation>())
            return u->message;
        return "other JJError";
    }
    // Reached only when f returns normally, so a missing throw shows up as a text mismatch.
    // Exceptions other than JJError are not caught here and go on to the test framework.
    return "no error";
}

// Sets the commit ID and leaves every other field at its default, so use it only where roles,
// names and positions play no part.
CompositionAttachment attachment(const QString& id)
{
    CompositionAttachment a;
    a.commitID = id;
    return a;
}

} // namespace

TEST(ModelValues, BookmarkConflictStoresThePairInNameOrder)
{
    const BookmarkConflict a("beta", "alpha");
    const BookmarkConflict b("alpha", "beta");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.bookmarkA(), "alpha");
    EXPECT_EQ(a.bookmarkB(), "beta");
    // The ID joins the names after they are put in order, so a pair has one ID whichever way round
    // it was given.
    EXPECT_EQ(a.id(), "alpha--beta");
}

TEST(ModelValues, SyncStatesAndOrigins)
{
    EXPECT_FALSE(RemoteSyncState().remote());
    EXPECT_EQ(RemoteSyncState(RemoteSyncState::Diverged{"origin", 2, 3}).remote(), QString("origin"));
    EXPECT_NE(RemoteSyncState(RemoteSyncState::Ahead{"origin", 1}), RemoteSyncState(RemoteSyncState::Behind{"origin", 1}));
    EXPECT_NE(RemoteSyncState(RemoteSyncState::UpToDate{"a"}), RemoteSyncState(RemoteSyncState::UpToDate{"b"}));
    // Both states hold the same remote and count, so a hash over the payload alone would give them
    // one value. The kind of state has to enter the hash too.
    EXPECT_NE(qHash(RemoteSyncState(RemoteSyncState::Ahead{"origin", 1})),
              qHash(RemoteSyncState(RemoteSyncState::Behind{"origin", 1})));
    EXPECT_NE(BookmarkOrigin::upstream("origin"), BookmarkOrigin::local());
    EXPECT_NE(qHash(BookmarkOrigin::upstream("origin")), qHash(BookmarkOrigin::local()));
    // The braces fill Bookmark by position: adding or moving a field there changes what each value
    // here sets.
    Bookmark x{"x", {}, {"1", "2"}, {}, false, {}, false, {}, {}, {}, false};
    Bookmark y = x;
    y.commitIDs = {"2", "1"};
    EXPECT_NE(x, y);
}

// Whitespace around the marker is ignored, but the text between must match exactly: a further
// line, another letter case or a doubled inner space each make it an ordinary description.
TEST(ModelValues, ApexDescriptionMarker)
{
    EXPECT_TRUE(Apex::isApexDescription("  wip: Kelvo apex commit\n"));
    EXPECT_FALSE(Apex::isApexDescription("wip: Kelvo apex commit\nmore\n"));
    EXPECT_FALSE(Apex::isApexDescription("WIP: Kelvo apex commit"));
    EXPECT_FALSE(Apex::isApexDescription("wip:  Kelvo apex commit"));
}

TEST(ModelValues, PinningAnApexParent)
{
    Apex apex;
    apex.parents = {ApexParent::trunk(), ApexParent::bookmark("a")};
    // Attachments pair with parents by position: trunk is pinned to t1 and bookmark a to a1.
    apex.attachments = {attachment("t1"), attachment("a1")};
    EXPECT_EQ(apex.pinnedCommitID(ApexParent::trunk()), QString("t1"));
    // Asking for something that is not a parent is no error as long as the two lists match in
    // length; it gives no commit.
    EXPECT_EQ(apex.pinnedCommitID(ApexParent::bookmark("zz")), std::nullopt);

    // Both parents now match the request but are pinned to different commits, t1 and a1, so there
    // is no single answer and the call refuses.
    Apex twice = apex;
    twice.parents = {ApexParent::bookmark("a"), ApexParent::bookmark("a")};
    EXPECT_EQ(unsafeMessage([&] { twice.pinnedCommitID(ApexParent::bookmark("a")); }),
              "Ambiguous apex attachment. Select an exact commit instead.");
    // One parent against two attachments breaks the pairing. The request matches no parent, yet
    // the call still throws, so the lengths are checked even when nothing would be found.
    Apex incomplete = apex;
    incomplete.parents = {ApexParent::trunk()};
    EXPECT_EQ(unsafeMessage([&] { incomplete.pinnedCommitID(ApexParent::bookmark("nomatch")); }),
              "Apex attachment data is incomplete. Refresh before editing parents.");
}

TEST(ModelValues, ApexParentsFollowTheEnabledBookmarks)
{
    Apex apex;
    apex.parents = {ApexParent::trunk(), ApexParent::bookmark("a"), ApexParent::bookmark("b"),
                    ApexParent::bookmark("kept"), ApexParent::changeID("kx")};
    // Of the old parents only a goes, because it was enabled before and no longer is. Trunk, the
    // change ID and the bookmark "kept", which is in neither list, stay where they were. The new
    // names c and d follow at the end in name order, although they were passed as d, c.
    const QList<ApexParent> expected = {ApexParent::trunk(), ApexParent::bookmark("b"), ApexParent::bookmark("kept"),
                                        ApexParent::changeID("kx"), ApexParent::bookmark("c"),
                                        ApexParent::bookmark("d")};
    EXPECT_EQ(apex.parentsUpdatingEnabledBookmarks({"b", "d", "c"}, {"a", "b"}), expected);
    // A newly enabled bookmark that is already a parent is not added twice.
    EXPECT_EQ(apex.parentsUpdatingEnabledBookmarks({"kept"}, {}), apex.parents);
}

TEST(ModelValues, ApexParentRevsetLiteralsAndCodedForm)
{
    EXPECT_EQ(ApexParent::trunk().revsetLiteral(), "trunk()");
    // The bookmark name is two characters, a backslash and a quote. Each gets a backslash in
    // front, so four characters stand between the outer quotes of the revset.
    EXPECT_EQ(ApexParent::bookmark("\\\"").revsetLiteral(), "bookmarks(exact:\"\\\\\\\"\")");
    EXPECT_EQ(ApexParent::changeID("kx").revsetLiteral(), "change_id(kx)");
    EXPECT_EQ(ApexParent::commitID("c1").revsetLiteral(), "commit_id(c1)");

    for (const ApexParent& p : {ApexParent::trunk(), ApexParent::bookmark("feat/x"), ApexParent::changeID("k"),
                                ApexParent::commitID("c")}) {
        SCOPED_TRACE(p.caseName().toStdString());
        EXPECT_EQ(ApexParent::fromJson(p.toJson()), p);
    }
    // The round trip above would still pass if encoder and decoder changed together, so the exact
    // text is fixed here: the case name is the key, a payload sits under "_0", and trunk has an
    // empty object.
    EXPECT_EQ(QJsonDocument(ApexParent::bookmark("b").toJson()).toJson(QJsonDocument::Compact),
              R"({"bookmark":{"_0":"b"}})");
    EXPECT_EQ(QJsonDocument(ApexParent::trunk().toJson()).toJson(QJsonDocument::Compact), R"({"trunk":{}})");
    // No key, an unknown key and two known keys all end in the same message, so an unknown key
    // counts as no key found.
    for (const char* bad : {R"({})", R"({"other":{}})", R"({"trunk":{},"bookmark":{"_0":"b"}})"}) {
        SCOPED_TRACE(bad);
        try {
            ApexParent::fromJson(QJsonDocument::fromJson(bad).object());
            // Without this line, input that decodes without an error would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.explanation, "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(ApexParent::fromJson(QJsonDocument::fromJson(R"({"bookmark":{}})").object()), DecodingError);
}

TEST(ModelValues, ProjectingMergeParents)
{
    const CommitIndex index = indexOf({
        Commit("t", {}).immutable().bookmark("main").remote("main", "origin").remote("main", "git"),
        Commit("m", {"t"}).bookmark("z").bookmark("a").remote("x", std::nullopt),
        Commit("i", {}).immutable(),
    });
    // The third argument is the trunk's commit ID. Neither "gone" nor "trunkOnly" is in the index,
    // yet both keep their place in the result.
    const QList<CompositionAttachment> got =
        CompositionAttachment::project({"t", "m", "i", "gone", "trunkOnly"}, index, QString("trunkOnly"));
    ASSERT_EQ(got.size(), 5);
    // Commit t carries main but is not the trunk ID passed in, so being immutable decides its
    // role.
    EXPECT_EQ(got[0].role, CompositionAttachment::Role::protectedDependency);
    // Names are sorted, not kept in the order added: origin was added before git.
    EXPECT_EQ(got[0].remoteNames, QStringList({"main@git", "main@origin"}));
    EXPECT_EQ(got[1].role, CompositionAttachment::Role::mutableStack);
    EXPECT_EQ(got[1].bookmarkNames, QStringList({"a", "z"}));
    // A remote bookmark without a remote name keeps its "@" with nothing after it.
    EXPECT_EQ(got[1].remoteNames, QStringList{"x@"});
    EXPECT_EQ(got[1].changeID, QString("km"));
    EXPECT_EQ(got[1].immutable, false);
    EXPECT_EQ(got[1].position, 1);
    EXPECT_EQ(got[3].role, CompositionAttachment::Role::unresolved);
    EXPECT_FALSE(got[3].changeID);
    EXPECT_FALSE(got[3].immutable);
    EXPECT_EQ(got[4].role, CompositionAttachment::Role::currentTrunk);
    // The same ID is unresolved once no trunk is given, so the trunk role comes from the argument
    // and not from the index.
    EXPECT_EQ(CompositionAttachment::project({"trunkOnly"}, index, std::nullopt)[0].role,
              CompositionAttachment::Role::unresolved);
}

TEST(ModelValues, ReplacingCompositionParents)
{
    WorkspaceComposition composition;
    composition.attachments = {attachment("a"), attachment("b"), attachment("c")};
    // The two optionals choose the edit: both set replaces, only old removes, only replacement
    // adds, and neither leaves the list as it is.
    struct Case {
        const char* name;
        std::optional<QString> old, replacement;
        QStringList expected;
    };
    // Order is kept and duplicates collapse onto the first: replacing c with a gives a, b, a and
    // then a, b.
    const Case cases[] = {
        {"replace", QString("b"), QString("x"), {"a", "x", "c"}},
        {"replace with another parent collapses onto the first", QString("c"), QString("a"), {"a", "b"}},
        {"remove", QString("a"), std::nullopt, {"b", "c"}},
        {"add", std::nullopt, QString("d"), {"a", "b", "c", "d"}},
        {"add existing", std::nullopt, QString("b"), {"a", "b", "c"}},
        {"neither", std::nullopt, std::nullopt, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(composition.replacingAttachment(c.old, c.replacement), c.expected);
    }
    // An old parent that is not there is refused; the replacement is not added in its place.
    EXPECT_EQ(unsafeMessage([&] { composition.replacingAttachment(QString("gone"), QString("x")); }),
              "The selected composition attachment is no longer present.");
    WorkspaceComposition single;
    single.attachments = {attachment("a")};
    EXPECT_EQ(unsafeMessage([&] { single.replacingAttachment(QString("a"), std::nullopt); }),
              "Cannot remove the last composition parent. Choose an explicit replacement base.");
    // The rule is about the result, not the edit: an empty composition is refused even when
    // nothing is removed.
    EXPECT_EQ(unsafeMessage([&] { WorkspaceComposition().replacingAttachment(std::nullopt, std::nullopt); }),
              "Cannot remove the last composition parent. Choose an explicit replacement base.");
}

TEST(ModelValues, RolesAndCompositionIDs)
{
    EXPECT_TRUE(BookmarkInclusionRole(BookmarkInclusionRole::Partial{"c"}).isToggleable());
    EXPECT_TRUE(BookmarkInclusionRole(BookmarkInclusionRole::DirectParent{}).isToggleable());
    // Included and toggleable are separate questions: an inherited bookmark is included but cannot
    // be switched by itself.
    EXPECT_FALSE(BookmarkInclusionRole(BookmarkInclusionRole::Inherited{}).isToggleable());
    EXPECT_TRUE(BookmarkInclusionRole(BookmarkInclusionRole::Inherited{}).isIncluded());
    EXPECT_FALSE(BookmarkInclusionRole().isIncluded());
    WorkspaceComposition c;
    EXPECT_FALSE(c.materializedChangeID());
    c.kind = WorkspaceComposition::Kind::LegacyShared{"kc", "c"};
    EXPECT_EQ(c.materializedChangeID(), QString("kc"));
    EXPECT_EQ(c.materializedCommitID(), QString("c"));
}

TEST(ModelValues, OneOffLaneNameAndBookmark)
{
    OneOffLane lane;
    lane.tip.changeID = "abcdefghijklmnop";
    // The conflict is on the lower commit, not the tip, so the check of hasConflict below shows
    // that one conflicted commit anywhere marks the whole lane.
    lane.commits = {Commit("c2", {"c1"}), Commit("c1", {}).conflict()};
    lane.parentBookmarkNames = {"base"};
    EXPECT_EQ(lane.displayName(), "one-off/abcdefgh");
    const Bookmark b = lane.bookmark();
    EXPECT_EQ(b.name, "one-off/abcdefgh");
    // The bookmark lists only the tip's change ID, in full, while its commit IDs cover every
    // commit of the lane.
    EXPECT_EQ(b.changeIDs, QStringList{"abcdefghijklmnop"});
    EXPECT_EQ(b.commitIDs, QStringList({"c2", "c1"}));
    EXPECT_EQ(b.parentBookmarks, QStringList{"base"});
    EXPECT_TRUE(b.hasConflict);
    EXPECT_EQ(b.origin, BookmarkOrigin::local());
    EXPECT_EQ(b.remoteSyncState, RemoteSyncState::Untracked{});
    // The name takes at most eight characters of the change ID; a shorter ID is used whole.
    lane.tip.changeID = "abc";
    EXPECT_EQ(lane.displayName(), "one-off/abc");
}
