// The hidden bookmarks column: untracked remote bookmarks per name and remote, what pinning a row
// does, inline renames and the rows the cursor stands on.
#include "BoardFixture.h"

#include "app/viewmodel/HiddenPanel.h"
#include "feature/session/BoardBookmarks.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Takes the commit by value and returns it, so calls nest: two of them around commit("c2") put two
// remote bookmarks on the same commit, both targeting c2.
JJCommit withRemote(JJCommit c, const QString& name, const QString& remote)
{
    c.remoteBookmarks.append(JJCommitRef{name, remote, {c.commitID}, std::nullopt});
    return c;
}

// feat on two remotes at different commits; "git" refs; a name that also exists locally.
RepoState remotesState()
{
    RepoState state;
    add(state, withRemote(withRemote(commit("c2"), "feat", "upstream"), "zed", "origin"));
    add(state, withRemote(withRemote(commit("c1"), "feat", "origin"), "local", "origin"));
    add(state, withRemote(commit("c3"), "feat", "git"));
    add(state, withRemote(commit("c4"), "alpha", "origin"));
    // This local bookmark is why local@origin on c1 does not appear among the untracked ones.
    add(state, bookmark("local", {"c1"}));
    return state;
}

// Puts name, remote and commits into one string, so a comparison catches a row paired with the
// wrong remote's commit.
QStringList labels(const QList<Bookmark>& bookmarks)
{
    QStringList result;
    for (const Bookmark& b : bookmarks)
        result.append(HiddenPanel::remoteLabel(b) + "=" + b.commitIDs.join(","));
    return result;
}

} // namespace

TEST(HiddenPanel, UntrackedRemoteBookmarksAreListedPerRemote)
{
    // Ordered by name and then by remote, whatever order the commits were added in: feat@origin on
    // c1 comes before feat@upstream on c2. The "git" ref on c3 is left out.
    EXPECT_EQ(labels(BoardBookmarks::untrackedRemoteBookmarks(remotesState())),
              (QStringList{"alpha@origin=c4", "feat@origin=c1", "feat@upstream=c2", "zed@origin=c2"}));
    EXPECT_TRUE(BoardBookmarks::untrackedRemoteBookmarks(RepoState{}).isEmpty());
}

TEST(HiddenPanel, PinningActsOnTheRowItNames)
{
    RepoState state = remotesState();
    add(state, commit("s"));
    state.orphanWIPs = {orphan("s")};
    const QList<OneOffLane> lanes = state.oneOffLanes();
    const QList<Bookmark> untracked = BoardBookmarks::untrackedRemoteBookmarks(state);
    using namespace HiddenPanel;
    // Dereferences the result unchecked, so the label must name a row in untracked.
    const auto remoteAt = [&](const QString& label) { return *findUntracked(untracked, label); };
    // The lane's row is named by its change ID, "ks" for commit s, while the action carries the
    // commit ID. Names that match neither a lane nor an untracked row end in TogglePinned, even
    // "nobody", which exists nowhere.
    const struct {
        QString row;
        PinAction expected;
    } cases[] = {
        {"one-off/ks", ExpandOneOff{"s"}},
        {"feat@upstream", TrackRemote{remoteAt("feat@upstream")}},
        {"feat@origin", TrackRemote{remoteAt("feat@origin")}},
        // A bare name takes the first remote in order.
        {"feat", TrackRemote{remoteAt("feat@origin")}},
        {"local", TogglePinned{"local"}},
        {"nobody", TogglePinned{"nobody"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pinAction(c.row, lanes, untracked, &state), c.expected) << c.row.toStdString();
    // Index 1 is the feat@upstream row, so keep it in that place. Its commit must be c2, not the
    // c1 that feat has on origin.
    EXPECT_EQ(std::get<TrackRemote>(cases[1].expected).bookmark.commitIDs, QStringList{"c2"});

    EXPECT_EQ(trackTarget(remoteAt("feat@upstream")), (TrackTarget{"feat", "upstream", "c2"}));
    // There is nothing to track without a remote, nor, as the next line shows, with a remote but
    // no commit.
    EXPECT_FALSE(trackTarget(bookmark("local", {"c1"})));
    EXPECT_FALSE(trackTarget(bookmark("empty", {}, QString("origin"))));
}

TEST(HiddenPanel, RenameFromDraft)
{
    // The draft is trimmed before it is compared with the current name: " old " becomes "old" and
    // changes nothing, while "  new-name \n" gives a rename to "new-name".
    const struct {
        QString draft;
        std::optional<HiddenPanel::Rename> expected;
    } cases[] = {
        {"", std::nullopt},
        {"  \n", std::nullopt},
        {" old ", std::nullopt},
        {"  new-name \n", HiddenPanel::Rename{"old", "new-name"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HiddenPanel::renameFromDraft("old", c.draft), c.expected) << c.draft.toStdString();
}

TEST(HiddenPanel, RowsDescribeThemselves)
{
    EXPECT_EQ(HiddenPanelRow::bookmark("feat").description(), R"(bookmark(name: "feat"))");
    EXPECT_EQ(HiddenPanelRow::commit("feat", "abc", "kxy").description(),
              R"(commit(bookmark: "feat", commitID: "abc", changeID: "kxy"))");
    EXPECT_EQ(HiddenPanelRow::commit("a", "b", "c"), HiddenPanelRow::commit("a", "b", "c"));
    // Only the change ID differs here, so equality has to take in all three fields.
    EXPECT_NE(HiddenPanelRow::commit("a", "b", "c"), HiddenPanelRow::commit("a", "b", "d"));
    // A bookmark row and a commit row of the same bookmark stay distinct even when the commit's
    // IDs are empty.
    EXPECT_NE(HiddenPanelRow::bookmark("a"), HiddenPanelRow::commit("a", "", ""));
}
