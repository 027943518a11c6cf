// The window's selection: clicks with and without modifiers, whole columns, the diff column, and the
// storage keys that column widths are saved under.
#include "app/viewmodel/SelectionStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Drives a SelectionStore through clicks and direct setters, then reads back the selected IDs, the
// column, the column's change IDs and the diff's visibility. A store carries its selection, column
// and range anchor from one call to the next, so the order of calls inside a test is part of what
// is tested. The visible list sets the order in which ranges and toggles come out. Signal spies
// are attached after the set-up calls and count what follows alone.
const QStringList visible = {"W", "X", "Y", "Z"};
const ColumnID column = ColumnID::bookmark("feat");
const ColumnID other = ColumnID::bookmark("other");

// The ID alone has no default, so {"X"} is a plain click in the shared column, while a click in
// the other column must spell out its modifier too.
struct Click {
    QString changeID;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    ColumnID in = column;
};

} // namespace

TEST(SelectionStore, StorageKeysAreStable)
{
    // The expected keys are written out as literals, because a width saved under an old key would
    // no longer be found once the text changed.
    const struct {
        ColumnID column;
        QString key;
    } cases[] = {
        {ColumnID::oneOff("abc"), "oneoff:abc"},
        {ColumnID::bookmark("main"), "bm:main"},
        {ColumnID::workingCopyStack(QString("default")), "wcstack:default"},
        {ColumnID::workingCopyStack(std::nullopt), "wcstack"},
        {ColumnID::hidden(), "hidden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.column.storageKey(), c.key);
    EXPECT_NE(ColumnID::workingCopyStack(std::nullopt), ColumnID::workingCopyStack(QString()));
    // Both columns carry the text "x", so the hashes can differ only if the kind is hashed too.
    EXPECT_NE(qHash(ColumnID::oneOff("x")), qHash(ColumnID::bookmark("x")));
}

TEST(SelectionStore, ClicksSelectRangesAndToggles)
{
    const struct {
        const char* name;
        QList<Click> clicks;
        bool diffShown;
        QStringList selected;
        bool hasColumn;
    } cases[] = {
        {"plain click", {{"X"}}, false, {"X"}, true},
        {"shift extends from the anchor", {{"X"}, {"Z", Qt::ShiftModifier}}, false, {"X", "Y", "Z"}, true},
        {"second shift keeps the anchor", {{"X"}, {"Z", Qt::ShiftModifier}, {"W", Qt::ShiftModifier}}, false,
         {"W", "X"}, true},
        {"shift in another column is a plain click", {{"X"}, {"Z", Qt::ShiftModifier, other}}, false, {"Z"}, true},
        {"shift on a commit not shown is a plain click", {{"X"}, {"Q", Qt::ShiftModifier}}, false, {"Q"}, true},
        {"ctrl adds in visible order", {{"Z"}, {"X", Qt::ControlModifier}, {"Y", Qt::ControlModifier}}, false,
         {"X", "Y", "Z"}, true},
        {"ctrl removes", {{"X"}, {"Y", Qt::ControlModifier}, {"X", Qt::ControlModifier}}, false, {"Y"}, true},
        {"ctrl on the only commit empties", {{"X"}, {"X", Qt::ControlModifier}}, false, {}, false},
        {"ctrl in another column is a plain click", {{"X"}, {"Y", Qt::ControlModifier, other}}, false, {"Y"}, true},
        {"shift with ctrl tries the range first", {{"X"}, {"Z", Qt::ShiftModifier | Qt::ControlModifier}}, false,
         {"X", "Y", "Z"}, true},
        // The stored anchor is W after the toggles; a shown diff ranges from the first selected.
        {"hidden diff ranges from the stored anchor",
         {{"Y"}, {"W", Qt::ControlModifier}, {"W", Qt::ControlModifier}, {"Z", Qt::ShiftModifier}}, false,
         {"W", "X", "Y", "Z"}, true},
        {"shown diff ranges from the first selected",
         {{"Y"}, {"W", Qt::ControlModifier}, {"W", Qt::ControlModifier}, {"Z", Qt::ShiftModifier}}, true,
         {"Y", "Z"}, true},
    };
    for (const auto& c : cases) {
        SelectionStore store;
        for (qsizetype i = 0; i < c.clicks.size(); ++i) {
            const Click& click = c.clicks[i];
            // The diff is shown just before the last click, when the earlier ones have given the
            // store a column. In the last two cases Y, Ctrl+W, Ctrl+W leave Y selected and W as
            // the anchor, so Shift+Z gives W to Z with the diff hidden but Y to Z with it shown.
            if (c.diffShown && i == c.clicks.size() - 1)
                store.showDiff();
            store.selectCommit(click.changeID, click.in, visible, click.modifiers);
        }
        EXPECT_EQ(store.selectedCommitIDs(), c.selected) << c.name;
        EXPECT_EQ(store.selectionColumn().has_value(), c.hasColumn) << c.name;
    }
}

TEST(SelectionStore, ToggleKeepsCommitsTheColumnNoLongerShowsAtTheEnd)
{
    SelectionStore store;
    store.setSelection({"gone", "X"}, column, std::nullopt);
    // Adding W sorts the selection by the visible list, which gives W, X; "gone" has no place in
    // that list, so it is appended instead of dropped.
    store.selectCommit("W", column, visible, Qt::ControlModifier);
    EXPECT_EQ(store.selectedCommitIDs(), (QStringList{"W", "X", "gone"}));
}

TEST(SelectionStore, PlainClickClearsAWholeColumnSelection)
{
    SelectionStore store;
    // With no column passed, the store takes the bookmark's own column.
    store.selectBookmark(QString("feat"), std::nullopt, {"W", "X"});
    EXPECT_EQ(store.selectionColumn(), ColumnID::bookmark("feat"));
    EXPECT_EQ(store.columnChangeIDs(), (QStringList{"W", "X"}));

    store.selectCommit("X", other, visible, Qt::NoModifier);
    EXPECT_EQ(store.selectedBookmarkName(), std::nullopt);
    EXPECT_TRUE(store.columnChangeIDs().isEmpty());
    EXPECT_EQ(store.selectedCommitIDs(), QStringList{"X"});
    EXPECT_EQ(store.selectionColumn(), other);
}

TEST(SelectionStore, LosingTheColumnHidesTheDiff)
{
    SelectionStore store;
    store.showDiff();
    EXPECT_FALSE(store.isDiffVisible()) << "no column holds a selection";

    store.setSelection({"X", "Y"}, column, std::nullopt);
    store.showDiff();
    ASSERT_TRUE(store.isDiffVisible());
    // The anchor is the list's first entry: a range from it.
    store.setDiffVisible(false);
    // With the diff hidden the range uses the stored anchor: X gives X, Y, Z, where an anchor on Y
    // would give just Y, Z.
    store.selectCommit("Z", column, visible, Qt::ShiftModifier);
    EXPECT_EQ(store.selectedCommitIDs(), (QStringList{"X", "Y", "Z"}));

    store.showDiff();
    QSignalSpy diff(&store, &SelectionStore::isDiffVisibleChanged);
    // An empty list drops the column although one is passed, and the diff goes with it in a single
    // signal.
    store.setSelection({}, column, std::nullopt);
    EXPECT_FALSE(store.selectionColumn());
    EXPECT_FALSE(store.isDiffVisible());
    EXPECT_EQ(diff.count(), 1);

    store.selectBookmark(QString("feat"), ColumnID::oneOff("lane"), {"A"});
    EXPECT_EQ(store.selectionColumn(), ColumnID::oneOff("lane"));
    store.showDiff();
    // Without a bookmark name the column and IDs passed along are ignored and the selection is
    // cleared.
    store.selectBookmark(std::nullopt, column, {"A"});
    EXPECT_FALSE(store.selectionColumn());
    EXPECT_TRUE(store.columnChangeIDs().isEmpty());
    EXPECT_FALSE(store.isDiffVisible());
}

TEST(SelectionStore, EqualValuesAreNotAnnounced)
{
    SelectionStore store;
    store.selectCommit("X", column, visible, Qt::NoModifier);
    QSignalSpy commits(&store, &SelectionStore::selectedCommitIDsChanged);
    QSignalSpy columns(&store, &SelectionStore::selectionColumnChanged);
    store.selectCommit("X", column, visible, Qt::NoModifier);
    EXPECT_EQ(commits.count(), 0);
    EXPECT_EQ(columns.count(), 0);
    // The two properties are compared separately: the ID changes from X to Y, while the column
    // stays equal and silent.
    store.selectCommit("Y", column, visible, Qt::NoModifier);
    EXPECT_EQ(commits.count(), 1);
    EXPECT_EQ(columns.count(), 0);
}
