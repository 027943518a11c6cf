// The diff parser over git-format texts as jj prints them. Hunk ordinals (position within a
// file, from 0) are what a hunk selection names, so every case checks the hunks in order.
#include "ZUVer/model/UnifiedDiff.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Feeds diff texts to UnifiedDiffParser and compares what comes back. The table covers files and
// hunks, with hunks matched by index so that a lost or extra one shows, but for the lines it
// checks only their number. A second test checks the kind and text of each line. Hunk IDs differ
// from one parse to the next, so the table asks only that they are set, and a third test covers
// how they affect equality.
struct ExpectedHunk {
    qint64 oldStart, oldCount, newStart, newCount;
    QString header;
    int lineCount;
};

// The path is the new one after a rename or copy and the old one after a deletion, where the new
// side is /dev/null. The status is M unless the header lines say otherwise.
struct ExpectedFile {
    QString path;
    QString status;
    bool isBinary;
    std::vector<ExpectedHunk> hunks;
};

struct Case {
    const char* name;
    QString text;
    std::vector<ExpectedFile> files;
};

const Case cases[] = {
    {"empty text", "", {}},
    {"no diff --git line", "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n", {}},
    {"modified, two hunks in order",
     "diff --git a/src/x.txt b/src/x.txt\n"
     "index 1111111..2222222 100644\n"
     "--- a/src/x.txt\n"
     "+++ b/src/x.txt\n"
     "@@ -1,3 +1,3 @@ first section\n"
     " a\n"
     "-b\n"
     "+B\n"
     " c\n"
     "@@ -10,2 +10,3 @@\n"
     " j\n"
     "+k\n"
     " l\n",
     {{"src/x.txt", "M", false,
       {{1, 3, 1, 3, "@@ -1,3 +1,3 @@ first section", 4}, {10, 2, 10, 3, "@@ -10,2 +10,3 @@", 3}}}}},
    {"added with new file mode",
     "diff --git a/new.txt b/new.txt\n"
     "new file mode 100644\n"
     "index 0000000..e69de29\n"
     "--- /dev/null\n"
     "+++ b/new.txt\n"
     "@@ -0,0 +1,2 @@\n"
     "+one\n"
     "+two\n",
     {{"new.txt", "A", false, {{0, 0, 1, 2, "@@ -0,0 +1,2 @@", 2}}}}},
    {"added without mode line",
     "diff --git a/n b/n\n--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+x\n",
     {{"n", "A", false, {{0, 0, 1, 1, "@@ -0,0 +1 @@", 1}}}}},
    {"deleted",
     "diff --git a/gone.txt b/gone.txt\n"
     "deleted file mode 100644\n"
     "index e69de29..0000000\n"
     "--- a/gone.txt\n"
     "+++ /dev/null\n"
     "@@ -1 +0,0 @@\n"
     "-bye\n",
     {{"gone.txt", "D", false, {{1, 1, 0, 0, "@@ -1 +0,0 @@", 1}}}}},
    {"renamed with a change",
     "diff --git a/old name.txt b/new name.txt\n"
     "similarity index 80%\n"
     "rename from old name.txt\n"
     "rename to new name.txt\n"
     "--- a/old name.txt\n"
     "+++ b/new name.txt\n"
     "@@ -1 +1 @@\n"
     "-x\n"
     "+y\n",
     {{"new name.txt", "R", false, {{1, 1, 1, 1, "@@ -1 +1 @@", 2}}}}},
    {"copied", "diff --git a/a b/c\ncopy from a\ncopy to c\n", {{"c", "C", false, {}}}},
    {"binary",
     "diff --git a/img.png b/img.png\n"
     "index 1111111..2222222 100644\n"
     "Binary files a/img.png and b/img.png differ\n",
     {{"img.png", "M", true, {}}}},
    {"no newline at end, then a second hunk",
     "diff --git a/f b/f\n"
     "--- a/f\n"
     "+++ b/f\n"
     "@@ -1 +1 @@\n"
     "-old\n"
     "\\ No newline at end of file\n"
     "+new\n"
     "\\ No newline at end of file\n"
     "@@ -5 +5 @@\n"
     " ctx\n",
     {{"f", "M", false, {{1, 1, 1, 1, "@@ -1 +1 @@", 2}, {5, 1, 5, 1, "@@ -5 +5 @@", 1}}}}},
    {"unreadable hunk header is dropped with its body; ordinals close up",
     "diff --git a/f b/f\n"
     "@@ -1 +1 +1 @@\n"
     "-a\n"
     "+b\n"
     "@@ -1 +1\n"
     "-c\n"
     "@@ -7,2 +7,2 @@\n"
     " q\n",
     {{"f", "M", false, {{7, 2, 7, 2, "@@ -7,2 +7,2 @@", 1}}}}},
    {"foreign line ends the hunk; lines up to the next hunk are skipped",
     "diff --git a/f b/f\n"
     "@@ -1,2 +1,2 @@\n"
     " a\n"
     "garbage\n"
     " not part of anything\n"
     "@@ -9 +9 @@\n"
     "+z\n",
     {{"f", "M", false, {{1, 2, 1, 2, "@@ -1,2 +1,2 @@", 1}, {9, 1, 9, 1, "@@ -9 +9 @@", 1}}}}},
    {"empty line inside a hunk is an empty context line",
     "diff --git a/f b/f\n@@ -1,3 +1,3 @@\n a\n\n b\n",
     {{"f", "M", false, {{1, 3, 1, 3, "@@ -1,3 +1,3 @@", 3}}}}},
    {"two files",
     "diff --git a/a b/a\n@@ -1 +1 @@\n-1\n+2\ndiff --git a/b b/b\nnew file mode 100644\n",
     {{"a", "M", false, {{1, 1, 1, 1, "@@ -1 +1 @@", 2}}}, {"b", "A", false, {}}}},
    {"carriage returns stay; /dev/null with CR is no null file",
     "diff --git a/w b/w\r\n--- /dev/null\r\n+++ b/w\r\n@@ -1 +1 @@\r\n-x\r\n",
     {{"w\r", "M", false, {{1, 1, 1, 1, "@@ -1 +1 @@\r", 1}}}}},
};

} // namespace

TEST(UnifiedDiffParser, Table)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UnifiedDiff diff = UnifiedDiffParser::parse(c.text);
        // Stops the test on a mismatch, because the loop below indexes both lists by the expected
        // size and would read past a shorter result.
        ASSERT_EQ(diff.files.size(), c.files.size());
        for (size_t f = 0; f < c.files.size(); ++f) {
            const DiffFile& got = diff.files[f];
            const ExpectedFile& want = c.files[f];
            EXPECT_EQ(got.path, want.path);
            // A file's ID is its path, so it stays the same from one parse to the next, unlike a
            // hunk's.
            EXPECT_EQ(got.id(), want.path);
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(got.isBinary, want.isBinary);
            ASSERT_EQ(got.hunks.size(), want.hunks.size());
            for (size_t h = 0; h < want.hunks.size(); ++h) {
                // Adds the ordinal to the case name in failure messages, since the checks below
                // are the same for every hunk.
                SCOPED_TRACE(testing::Message() << "hunk ordinal " << h);
                const DiffHunk& hunk = got.hunks[h];
                EXPECT_EQ(hunk.oldStart, want.hunks[h].oldStart);
                EXPECT_EQ(hunk.oldCount, want.hunks[h].oldCount);
                EXPECT_EQ(hunk.newStart, want.hunks[h].newStart);
                EXPECT_EQ(hunk.newCount, want.hunks[h].newCount);
                EXPECT_EQ(hunk.header, want.hunks[h].header);
                EXPECT_EQ(int(hunk.lines.size()), want.hunks[h].lineCount);
                EXPECT_FALSE(hunk.id.isNull());
            }
        }
    }
}

TEST(UnifiedDiffParser, LineKindsAndTexts)
{
    // The leading marker character is cut from each text. The empty line at the end of the hunk
    // becomes an empty context line, but the newline that closes the text adds nothing, so there
    // are four lines and not five.
    const UnifiedDiff diff = UnifiedDiffParser::parse(
        "diff --git a/f b/f\n@@ -1,3 +1,3 @@\n keep\n-gone\n+came\n\n");
    ASSERT_EQ(diff.files.size(), 1u);
    ASSERT_EQ(diff.files[0].hunks.size(), 1u);
    const std::vector<DiffLine> expected = {
        {DiffLine::Kind::context, "keep"},
        {DiffLine::Kind::removed, "gone"},
        {DiffLine::Kind::added, "came"},
        {DiffLine::Kind::context, ""},
    };
    EXPECT_EQ(diff.files[0].hunks[0].lines, expected);
}

TEST(UnifiedDiffParser, EveryParseGivesFreshHunkIds)
{
    const QString text = "diff --git a/f b/f\n@@ -1 +1 @@\n-a\n+b\n";
    const UnifiedDiff first = UnifiedDiffParser::parse(text);
    const UnifiedDiff second = UnifiedDiffParser::parse(text);
    // Comparing diffs includes the hunk IDs, so two parses of one text are unequal. To find out
    // whether a diff has changed, compare something other than the whole value.
    EXPECT_NE(first, second);
    EXPECT_NE(first.files[0].hunks[0].id, second.files[0].hunks[0].id);
    // A file without hunks has no such IDs, and here two parses are equal, so the difference above
    // comes from the hunk IDs alone.
    const QString noHunks = "diff --git a/img b/img\nBinary files a/img and b/img differ\n";
    EXPECT_EQ(UnifiedDiffParser::parse(noHunks), UnifiedDiffParser::parse(noHunks));
}
