// Which operations Undo takes back, from an operation log (newest first) and the recorded actions:
// recorded edits are stepped over, reverted and undone operations stay undone, an action's
// operations go together.
#include "ZUVer/journal/ActionHistory.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

QString id(char c)
{
    return QString(128, QLatin1Char(c));
}

// An operation somewhere after the repository was made.
JJClient::OperationEntry op(char c, const QString& description, bool snapshot = false)
{
    return {id(c), {id('p')}, snapshot, description};
}

} // namespace

TEST(ActionHistory, UndoTakesTheNewestActionNotUndoneYet)
{
    struct Case {
        const char* label;
        std::vector<JJClient::OperationEntry> log; // newest first
        std::vector<RecordedAction> actions;
        QStringList expected; // empty: nothing to undo
    };
    const JJClient::OperationEntry root{id('0'), {}, false, ""};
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
        // shows; the run names what it did.
        {"a restore published that way is an action of its own",
         {{id('q'), {id('c')}, false, "revert operation " + id('9'), "restore to operation " + id('b')},
          op('c', "describe commit x"), op('b', "new"), root},
         {{"restoreToOp", {id('q')}}, {"describeCommit", {id('c')}}},
         {id('q')}},
        {"pressed again over the join: the other joined operation",
         {op('r', "revert operation " + id('c')), {id('m'), {id('c'), id('b')}, false, "reconcile divergent operations"},
          op('c', "create bookmark b"), op('b', "create bookmark a"), root},
         {{undoActionName, {id('r')}}},
         {id('b')}},
    };
    for (const Case& c : cases) {
        const std::optional<UndoTarget> target = findUndoTarget(c.log, c.actions);
        EXPECT_EQ(target ? target->operationIDs : QStringList{}, c.expected) << c.label;
    }
}
