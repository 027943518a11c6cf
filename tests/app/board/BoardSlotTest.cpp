// The identities of the board's slots, which decide whether a rebuilt board keeps a column's view.
#include "app/board/BoardSlot.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

OneOffLane laneWithTip(const QString& changeID, const QString& commitID)
{
    OneOffLane lane;
    lane.tip.changeID = changeID;
    lane.tip.commitID = commitID;
    return lane;
}

Bookmark named(const QString& name)
{
    Bookmark bookmark;
    bookmark.name = name;
    return bookmark;
}

} // namespace

TEST(BoardSlot, IdentitiesArePrefixedAndUnescaped)
{
    const struct {
        BoardSlot slot;
        QString id;
    } cases[] = {
        {BoardSlot::workingCopyStack(std::nullopt), "wcstack"},
        {BoardSlot::workingCopyStack(QString("default")), "wcstack:default"},
        {BoardSlot::workingCopyStack(QString("")), "wcstack:"},
        {BoardSlot::workingCopyStack(QString("hidden")), "wcstack:hidden"},
        {BoardSlot::oneOff(laneWithTip("kabc", "0123abcd")), "oneoff:0123abcd"},
        {BoardSlot::bookmark(named("feat/deep/x")), "bm:feat/deep/x"},
        {BoardSlot::bookmark(named("diff")), "bm:diff"},
        {BoardSlot::bookmark(named("")), "bm:"},
        {BoardSlot::diff(), "diff"},
        {BoardSlot::hidden(), "hidden"},
        {BoardSlot::newPlaceholder(), "new"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.slot.id(), c.id);
    // A slot has its own id and no other: not another slot's, a prefix of it, or one longer.
    QStringList others{"bm", "bm:feat/deep", "bm:feat/deep/xy", "bmx:diff", "wcstack:defaul", "diffs", ""};
    for (const auto& c : cases)
        others << c.id;
    for (const auto& c : cases)
        for (const QString& other : others)
            EXPECT_EQ(c.slot.hasID(other), other == c.id) << c.id.toStdString() << " against " << other.toStdString();
}

TEST(BoardSlot, OneOffFollowsTheTipCommitAndBookmarkItsName)
{
    // Rewriting the tip (same change, new commit) makes a new column; a bookmark keeps its column.
    EXPECT_NE(BoardSlot::oneOff(laneWithTip("kabc", "1111")).id(), BoardSlot::oneOff(laneWithTip("kabc", "2222")).id());
    Bookmark moved = named("feat");
    moved.commitIDs = {"aaaa"};
    EXPECT_EQ(BoardSlot::bookmark(moved).id(), BoardSlot::bookmark(named("feat")).id());
}
