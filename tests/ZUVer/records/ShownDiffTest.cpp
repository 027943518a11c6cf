// What a view reads of a diff: files whose changes pass the limit are named, not shown.
#include "ZUVer/records/ShownDiff.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// The hunk here is 18 bytes (12 + 3 + 3), well under the limit of 60 used below.
const QByteArray small = "diff --git a/s b/s\nindex 1..2 100644\n--- a/s\n+++ b/s\n@@ -1 +1 @@\n-a\n+b\n";
// 100 bytes: 16 for the hunk line and 42 for each changed line, so the limit of 60 is passed.
const QByteArray longHunks = "@@ -1,2 +1,2 @@\n-" + QByteArray(40, 'x') + "\n+" + QByteArray(40, 'y') + "\n";
const QByteArray big = "diff --git a/big b/big\nindex 1..2 100644\n--- a/big\n+++ b/big\n" + longHunks;
// The count goes directly after the "diff --git" line, ahead of the other header lines, which are
// all kept; everything from the first "@@" on is replaced by it.
QByteArray bigShown(qsizetype hunkBytes)
{
    return "diff --git a/big b/big\nkelvo-omitted-bytes: " + QByteArray::number(hunkBytes) +
           "\nindex 1..2 100644\n--- a/big\n+++ b/big\n";
}

TEST(ShownDiff, FilesPastTheLimitKeepTheirHeaderAndTheLengthOfTheirChanges)
{
    struct Case {
        const char* name;
        QByteArray diff;
        QByteArray shown;
    };
    // The counts are of bytes as they arrived: 99 when the final line feed is missing, and 602
    // when a line of 502 (sign, 500 letters, line feed) follows the 100.
    const Case cases[] = {
        {"empty", "", ""},
        {"small files whole", small + small, small + small},
        {"a long file between small ones", small + big + small, small + bigShown(longHunks.size()) + small},
        {"a long file last, without a final line feed", small + big.chopped(1),
         small + bigShown(longHunks.size() - 1)},
        {"one changed line longer than the limit", big + "+" + QByteArray(500, 'z') + "\n" + small,
         bigShown(longHunks.size() + 502) + small},
        {"a file with no hunks", "diff --git a/m b/m\nold mode 100644\nnew mode 100755\n",
         "diff --git a/m b/m\nold mode 100644\nnew mode 100755\n"},
        {"text that is no diff is kept", "Error: no such revision\n", "Error: no such revision\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownDiff::cut(c.diff, 60), c.shown) << c.name;
        // jj's output arrives in pieces of any size: the result does not depend on where they break.
        for (const qsizetype pieceSize : {1, 7, 33}) {
            // Pieces of one byte split every marker and line. The last piece may be shorter, since
            // mid() stops at the end, and for the empty diff finish() is called without any
            // feed().
            ShownDiff shown(60);
            for (qsizetype at = 0; at < c.diff.size(); at += pieceSize)
                shown.feed(c.diff.mid(at, pieceSize));
            EXPECT_EQ(shown.finish(), c.shown) << c.name << " in pieces of " << pieceSize;
        }
    }
}

} // namespace
