// Which operations Undo takes back, from an operation log (newest first) and the recorded actions:
// recorded edits are stepped over, reverted and undone operations stay undone, an action's
// operations go together.
#include "ZUVer/journal/ActionHistory.h"
#include "ZUVer/journal/CarryJournal.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// A stand-alone ID of 128 characters, the length of jj's full operation IDs: id('c') is the letter
// c 128 times. One letter per operation keeps the logs below readable.
QString id(char c)
{
    return QString(128, QLatin1Char(c));
}

// An operation somewhere after the repository was made.
JJClient::OperationEntry op(char c, const QString& description, bool snapshot = false)
{
    // The parent is p for each of these, an ID that no log below lists. It is not the root, so
    // such an operation is not taken for the one that made the repository; cases where parents
    // matter write their entries out in full.
    return {id(c), {id('p')}, snapshot, description};
}

} // namespace

TEST(ActionHistory, UndoTakesTheNewestActionNotUndoneYet)
{
    struct Case {
        const char* label;
        std::vector<JJClient::OperationEntry> log; // newest first
        // Each action is a name and the IDs of its operations, newest first. An operation that no
        // action lists counts as an action by itself, as in the first case, where b is taken with
        // nothing recorded.
        std::vector<RecordedAction> actions;
        QStringList expected; // empty: nothing to undo
        // Maps an operation Kelvo built out of sight to the one whose state it restored. The
        // default lets the cases without such a restore leave it out.
        std::map<QString, QString> restoredByBuilt = {};
    };
    // The end of each log: an operation with no parents and no description, which is never a
    // target.
    const JJClient::OperationEntry root{id('0'), {}, false, ""};
    // The case of the undone action shows the walk: f and e revert c and d, so they mark those as
    // undone and are not taken themselves; s is a snapshot and is stepped over; d and c are
    // skipped as undone; b is the first one left. With jj undo, e restores to b, which rules out
    // everything between them, d and c, and leaves b as the target.
    const Case cases[] = {
        {"recorded edits are stepped over",
         {op('c', "snapshot working copy", true), op('b', "describe commit x"), op('a', "new empty commit"), root},
         {},
         {id('b')}},
        {"an action's operations go together",
         {op('d', "delete bookmark feat"), op('c', "abandon commit x"), op('b', "rebase"), op('a', "new"), root},
         {{"abandonBookmark", {id('d'), id('c'), id('b')}}},
         {id('d'), id('c'), id('b')}},
        {"an undone action stays undone: the next one back is taken",
         {op('f', "revert operation " + id('c')), op('e', "revert operation " + id('d')),
          op('s', "snapshot working copy", true), op('d', "delete bookmark"), op('c', "abandon"), op('b', "describe"),
          root},
         {{"abandonBookmark", {id('d'), id('c')}}},
         {id('b')}},
        {"jj undo in a terminal undid everything back to the operation it restored",
         {op('e', "undo: restore to operation " + id('b')), op('d', "rename"), op('c', "snapshot working copy", true),
          op('b', "describe"), op('a', "new"), root},
         {},
         {id('b')}},
        {"what an earlier Undo folded back into the working copy is part of that Undo",
         {op('g', "squash commits into x"), op('f', "revert operation " + id('c')),
          op('s', "snapshot working copy", true), op('c', "describe commit x"), op('b', "describe commit x"), root},
         {{"describe", {id('c')}}, {undoActionName, {id('g'), id('f')}}},
         {id('b')}},
        {"nothing but the root is left", {op('s', "snapshot working copy", true), root}, {}, {}},
        {"the operation that made the repository and its workspace is not taken back",
         {op('s', "snapshot working copy", true), {id('a'), {id('0')}, false, "add workspace 'default'"}, root},
         {},
         {}},
        {"jj's join of two operations that ran at once is passed over to the operations it joined",
         {{id('m'), {id('c'), id('b')}, false, "reconcile divergent operations"}, op('c', "create bookmark b"),
          op('b', "create bookmark a"), root},
         {},
         {id('c')}},
        // Kelvo publishes a restore that carried typed files as the revert of an operation no log
        // shows, and records that operation.
        {"a restore published that way is an action of its own",
         {{id('q'), {id('c')}, false, "revert operation " + id('9')}, op('c', "describe commit x"), op('b', "new"), root},
         {{"restoreToOp", {id('q')}}, {"describeCommit", {id('c')}}},
         {id('q')},
         {{id('9'), id('b')}}},
        {"pressed again over the join: the other joined operation",
         {op('r', "revert operation " + id('c')), {id('m'), {id('c'), id('b')}, false, "reconcile divergent operations"},
          op('c', "create bookmark b"), op('b', "create bookmark a"), root},
         {{undoActionName, {id('r')}}},
         {id('b')}},
    };
    for (const Case& c : cases) {
        const std::optional<UndoTarget> target = findUndoTarget(c.log, c.actions, {}, c.restoredByBuilt);
        // The order is compared too: an action of several operations has to come back newest
        // first, as d, c, b in the second case. No target is treated as an empty list.
        EXPECT_EQ(target ? target->operationIDs : QStringList{}, c.expected) << c.label;
    }
}

// The operations that made the repository or a workspace, as jj 0.46 writes them, end the walk
// back; what the user did after them, or with the same words at another place, is still an action.
TEST(ActionHistory, UndoStopsAtTheMakingOfTheRepositoryOrAWorkspace)
{
    // Unlike op, this sets the parent, because here it matters where an operation stands: the
    // making of a repository is a chain that starts at the root.
    const auto after = [](char c, char parent, const QString& description) {
        return JJClient::OperationEntry{id(c), {id(parent)}, false, description};
    };
    const JJClient::OperationEntry root{id('0'), {}, false, ""};
    // This and the next three form the chain of a clone, each the parent of the next: root 0, a,
    // b, c, d. Other cases reuse only its first links and continue differently.
    const JJClient::OperationEntry defaultWorkspace = after('a', '0', "add workspace 'default'");
    const JJClient::OperationEntry remote = after('b', 'a', "add git remote origin");
    const JJClient::OperationEntry fetched = after('c', 'b', "fetch from git remote into empty repo");
    const JJClient::OperationEntry checkout = after('d', 'c', "check out git remote's branch: main");
    const JJClient::OperationEntry snapshot{id('s'), {id('d')}, true, "snapshot working copy"};
    struct Case {
        const char* label;
        std::vector<JJClient::OperationEntry> log; // newest first
        QStringList expected;                      // empty: nothing to undo
        // Says what the walk ran into when it found nothing to undo: an empty Making for the
        // repository itself, a named one for an added workspace. It has no value when there is a
        // target.
        std::optional<Making> making;
    };
    // For the added workspace, w and v made ws2 and end the walk, so the describe operation e
    // below them is not offered although it is an ordinary action. Adding a remote is judged by
    // what surrounds it: b belongs to the making when the fetch into an empty repository follows,
    // but after a fetch by hand it is an action. In the last case r has undone that fetch, f,
    // which leaves b as the next target.
    const Case cases[] = {
        {"a clone: adding the workspace and the remote, the fetch and the checkout",
         {snapshot, checkout, fetched, remote, defaultWorkspace, root},
         {},
         Making{}},
        {"a clone whose checkout a terminal reverted",
         {after('v', 'd', "revert operation " + id('d')), checkout, fetched, remote, defaultWorkspace, root},
         {},
         Making{}},
        {"jj git init in an existing Git repository imports its refs and head",
         {after('h', 'g', "import git head"), after('g', 'a', "import git refs"), defaultWorkspace, root},
         {},
         Making{}},
        {"jj workspace add: the workspace and its first working copy",
         {after('w', 'v', "create initial working-copy commit in workspace ws2"), after('v', 'e', "add workspace 'ws2'"),
          after('e', 'a', "describe commit x"), defaultWorkspace, root},
         {},
         Making{"ws2"}},
        {"an action after a workspace was made is taken back",
         {after('x', 'w', "create bookmark b pointing to commit y"),
          after('w', 'v', "create initial working-copy commit in workspace ws2"), after('v', 'e', "add workspace 'ws2'"),
          defaultWorkspace, root},
         {id('x')},
         std::nullopt},
        {"a remote added and fetched by hand after jj git init are actions",
         {after('f', 'b', "fetch from git remote(s) origin"), remote, defaultWorkspace, root},
         {id('f')},
         std::nullopt},
        {"the remote added by hand, once its fetch is undone",
         {after('r', 'f', "revert operation " + id('f')), after('f', 'b', "fetch from git remote(s) origin"), remote,
          defaultWorkspace, root},
         {id('b')},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a value from one case cannot pass for the result of the
        // next.
        std::optional<Making> making;
        // No recorded actions and no built operations are passed, so the answer rests on the log
        // alone.
        const std::optional<UndoTarget> target = findUndoTarget(c.log, {}, {}, {}, &making);
        EXPECT_EQ(target ? target->operationIDs : QStringList{}, c.expected) << c.label;
        EXPECT_EQ(making, c.making) << c.label;
    }
}

// A publish of Kelvo's is jj's revert of a state Kelvo built out of sight: the log names it by what
// Kelvo recorded of that state, and by nothing else.
TEST(ActionHistory, APublishIsNamedByWhatKelvoRecordedOfIt)
{
    // Both maps are keyed by the operation Kelvo built: e stands for an undo of c and b, f for a
    // restore to a.
    CarryJournals::Published published;
    published.undidByBuilt[id('e')] = {id('c'), id('b')};
    published.restoredByBuilt[id('f')] = id('a');
    // The same ID is treated differently depending on the words before it: "revert operation" with
    // f is translated, "restore to operation" with f is not. The operation d was not recorded, so
    // its revert has no other name either. For e the undone operations are listed in recorded
    // order, c and then b, joined by a comma.
    const struct {
        QString description;
        std::optional<QString> shown;
    } cases[] = {
        {"revert operation " + id('e'), "revert operation " + id('c') + ", " + id('b')},
        {"revert operation " + id('f'), "restore to operation " + id('a')},
        // jj's own words for anything else, whatever its arguments or messages say.
        {"revert operation " + id('d'), std::nullopt},
        {"describe commit " + id('e').left(40), std::nullopt},
        {"restore to operation " + id('f'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CarryJournals::shownBy(published, c.description), c.shown) << c.description.toStdString();
}
