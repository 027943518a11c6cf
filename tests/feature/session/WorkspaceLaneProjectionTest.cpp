/*
 * Checks how a workspace's working copy and the commits around it are split into lane parts: local
 * commits, a boundary, inputs, history and unresolved IDs. Each table row gives a small commit
 * graph and the split expected from it. The loop turns the row into a fresh RepoState, builds the
 * projection and compares the parts by commit ID. It then builds the projection again in its
 * lane-only form, which has to agree in everything but the history.
 */
#include "feature/session/WorkspaceLaneProjection.h"

#include "ZUVer/model/CommitFixture.h"

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::Commit;

namespace {

// Keeps the order of the list, so the comparisons below check the order of the commits as well as
// which ones are there.
QStringList ids(const QList<JJCommit>& commits)
{
    QStringList list;
    for (const JJCommit& c : commits)
        list << c.commitID;
    return list;
}

// The working copy is only an ID here and need not be among the row's commits; the first row
// relies on that to get "w" back as unresolved.
WorkspaceState workspaceAt(const QString& workingCopy, WorkspaceComposition::Kind kind = WorkspaceComposition::Kind::Direct{})
{
    WorkspaceState ws;
    ws.workspace.name = "default";
    ws.workspace.commitID = workingCopy;
    ws.composition.kind = std::move(kind);
    return ws;
}

} // namespace

TEST(WorkspaceLaneProjection, ProjectionTable)
{
    struct Case {
        const char* name;
        std::vector<JJCommit> commits;
        WorkspaceState workspace;
        QStringList local;
        // Set in the rows where the walk meets the composition commit or a merge. When the working
        // copy is itself the merge, it is the boundary and local stays empty.
        std::optional<QString> boundary;
        QStringList inputs;
        // What lies below the inputs, each commit once: in the materialized row f and g share the
        // parent t, and t is listed a single time.
        QStringList history;
        QStringList unresolved;
        // Bookmarks and the commits they own, tip first.
        std::map<QString, QStringList> owned = {};
    };
    // The "c" is the ID of the merge commit in the materialized row, where the walk from w has to
    // stop after w and a.
    const WorkspaceComposition::Kind materialized = WorkspaceComposition::Kind::Materialized{"kc", "c"};
    const Case cases[] = {
        {"working copy not held", {}, workspaceAt("w"), {}, std::nullopt, {}, {}, {"w"}},
        {"materialized composition",
         {Commit("w", {"a"}), Commit("a", {"c"}), Commit("c", {"f", "g"}), Commit("f", {"t"}), Commit("g", {"t"}),
          Commit("t").immutable()},
         workspaceAt("w", materialized), {"w", "a"}, "c", {"f", "g"}, {"t"}, {}},
        {"working copy on trunk", {Commit("w", {"t"}), Commit("t", {"t0"}).immutable(), Commit("t0").immutable()},
         workspaceAt("w"), {"w"}, std::nullopt, {"t"}, {"t0"}, {}},
        {"bookmarked middle commit cuts the walk",
         {Commit("w", {"m"}), Commit("m", {"b"}).bookmark("feat"), Commit("b", {"t"}), Commit("t").immutable()},
         workspaceAt("w"), {"w"}, std::nullopt, {"m"}, {"b", "t"}, {}},
        {"working copy is a merge", {Commit("w", {"x", "y"}), Commit("x"), Commit("y")}, workspaceAt("w"), {}, "w",
         {"x", "y"}, {}, {}},
        {"boundary parent missing", {Commit("w", {"x", "gone"}), Commit("x")}, workspaceAt("w"), {}, "w", {"x"}, {},
         {"gone"}},
        {"walk reaches a root", {Commit("w", {"r"}), Commit("r")}, workspaceAt("w"), {"w", "r"}, std::nullopt, {}, {}, {}},
        {"bookmarked working copy is kept", {Commit("w", {"t"}).bookmark("here"), Commit("t").immutable()},
         workspaceAt("w"), {"w"}, std::nullopt, {"t"}, {}, {}},
        // A workspace made on the middle of feat's stack stands on feat: m is feat's, not its own.
        {"a bookmark's middle commit cuts the walk",
         {Commit("w", {"m"}), Commit("x", {"m"}).bookmark("feat"), Commit("m", {"b"}), Commit("b", {"t"}),
          Commit("t").immutable()},
         workspaceAt("w"), {"w"}, std::nullopt, {"m"}, {"b", "t"}, {}, {{"feat", {"x", "m", "b"}}}},
        // The working copy's own bookmark holds the workspace's own commits below it.
        {"the working copy's own bookmark keeps its commits",
         {Commit("w", {"m"}).bookmark("here"), Commit("m", {"t"}), Commit("t").immutable()}, workspaceAt("w"),
         {"w", "m"}, std::nullopt, {"t"}, {}, {}, {{"here", {"w", "m"}}}},
    };
    for (const Case& c : cases) {
        RepoState state;
        state.commits = test::indexOf(c.commits);
        // Rows without owned leave state.bookmarks empty, even where a commit is marked with
        // bookmark(), so the cut at a marked commit is tested apart from the cut at an owned one.
        for (const auto& [name, ids] : c.owned) {
            Bookmark bookmark;
            bookmark.name = name;
            bookmark.commitIDs = ids;
            state.bookmarks[name] = bookmark;
        }
        const WorkspaceLaneProjection p = WorkspaceLaneProjection::build(c.workspace, state);
        EXPECT_EQ(ids(p.localCommits), c.local) << c.name;
        EXPECT_EQ(p.boundary ? std::optional<QString>(p.boundary->commitID) : std::nullopt, c.boundary) << c.name;
        EXPECT_EQ(ids(p.inputs), c.inputs) << c.name;
        EXPECT_EQ(ids(p.history), c.history) << c.name;
        EXPECT_EQ(p.unresolvedInputIDs, c.unresolved) << c.name;
        // commits() runs local, boundary, inputs and leaves the history out: w, a, c, f, g for the
        // materialized row.
        QStringList all = c.local;
        if (c.boundary)
            all << *c.boundary;
        EXPECT_EQ(ids(p.commits()), all + c.inputs) << c.name;
        // The lane alone is the same projection without the walk below it.
        WorkspaceLaneProjection lane = p;
        lane.history.clear();
        EXPECT_EQ(WorkspaceLaneProjection::build(c.workspace, state, WorkspaceLaneProjection::Parts::laneOnly), lane)
            << c.name;
    }
}
