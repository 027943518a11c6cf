// The changed files of a git-format diff, as the diff page's file tree shows them.
#include "app/diff/PierreFileEntries.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Gives pierreFileEntries() whole git-format patches and compares the list it returns, then checks
// unquoteGitPath() by itself. Each case pairs a text with the entries expected from it, in the
// patch's order. Everything is plain strings, so no repository or window is needed.
struct Case {
    const char* name;
    // Absent and empty are separate inputs, but both must give an empty list, as must text that
    // holds no git header.
    std::optional<QString> text;
    QList<PierreFileEntry> expected;
};

// The path is read as UTF-8 because one case expects "café.txt"; the status is a single ASCII
// letter. The third field stays an empty string.
PierreFileEntry entry(const char* path, const char* status)
{
    return {QString::fromUtf8(path), QString::fromLatin1(status), QString()};
}

TEST(PierreFileEntries, Table)
{
    // A "new file mode" line gives A, "deleted file mode" D, rename lines R with the new path, and
    // anything else M. These lines count only within their own file and before its first hunk.
    // After "@@ -1,2 +1,2 @@" the line "--- a/other" is a removed line whose text is "-- a/other",
    // so f.md stays a single M entry. Where no "---" and "+++" lines follow, as for "x y.txt", the
    // path must come from the git line, whose spaces do not reliably separate the two names.
    const Case cases[] = {
        {"absent", std::nullopt, {}},
        {"empty", QString(), {}},
        {"error text", QStringLiteral("Error: Revision \"xyz\" doesn't exist\n"), {}},
        {"modified",
         QStringLiteral("diff --git a/src/a.cpp b/src/a.cpp\nindex 1..2 100644\n--- a/src/a.cpp\n+++ b/src/a.cpp\n"
                        "@@ -1 +1 @@\n-x\n+y\n"),
         {entry("src/a.cpp", "M")}},
        {"added",
         QStringLiteral("diff --git a/n.txt b/n.txt\nnew file mode 100644\nindex 0..1\n--- /dev/null\n+++ b/n.txt\n"
                        "@@ -0,0 +1 @@\n+n\n"),
         {entry("n.txt", "A")}},
        {"deleted",
         QStringLiteral("diff --git a/old.txt b/old.txt\ndeleted file mode 100644\nindex 1..0\n--- a/old.txt\n"
                        "+++ /dev/null\n@@ -1 +0,0 @@\n-o\n"),
         {entry("old.txt", "D")}},
        {"renamed, new path",
         QStringLiteral("diff --git a/from.txt b/to.txt\nrename from from.txt\nrename to to.txt\n"),
         {entry("to.txt", "R")}},
        {"renamed and changed",
         QStringLiteral("diff --git a/lib/x.h b/inc/x.h\nsimilarity index 90%\nrename from lib/x.h\nrename to inc/x.h\n"
                        "index 1..2\n--- a/lib/x.h\n+++ b/inc/x.h\n@@ -1 +1 @@\n-a\n+b\n"),
         {entry("inc/x.h", "R")}},
        {"names with spaces come out whole",
         QStringLiteral("diff --git a/my docs/read me.md b/my docs/read me.md\nindex 1..2 100644\n"
                        "--- a/my docs/read me.md\n+++ b/my docs/read me.md\n@@ -1 +1 @@\n-a\n+b\n"
                        "diff --git a/x y.txt b/x y.txt\nnew file mode 100644\n"),
         {entry("my docs/read me.md", "M"), entry("x y.txt", "A")}},
        {"renamed to a name with spaces",
         QStringLiteral("diff --git a/a b.txt b/c d.txt\nrename from a b.txt\nrename to c d.txt\n"),
         {entry("c d.txt", "R")}},
        {"git's quoted names",
         QStringLiteral("diff --git \"a/tab\\there.txt\" \"b/tab\\there.txt\"\nnew file mode 100644\n"
                        "--- /dev/null\n+++ \"b/tab\\there.txt\"\n@@ -0,0 +1 @@\n+x\n"
                        "diff --git \"a/caf\\303\\251.txt\" \"b/caf\\303\\251.txt\"\ndeleted file mode 100644\n"),
         {entry("tab\there.txt", "A"), entry("café.txt", "D")}},
        {"a file's status is its own, not the next file's",
         QStringLiteral("diff --git a/m b/m\nindex 1..2 100644\n"
                        "diff --git a/d b/d\ndeleted file mode 100644\n"),
         {entry("m", "M"), entry("d", "D")}},
        {"hunk lines that look like headers are content",
         QStringLiteral("diff --git a/f.md b/f.md\n--- a/f.md\n+++ b/f.md\n@@ -1,2 +1,2 @@\n"
                        "--- a/other\n+++ b/other\n+new file mode 100644\n"),
         {entry("f.md", "M")}},
        {"CR LF line ends",
         QStringLiteral("diff --git a/w.txt b/w.txt\r\nnew file mode 100644\r\n--- /dev/null\r\n+++ b/w.txt\r\n"
                        "@@ -0,0 +1 @@\r\n+x\r\n"),
         {entry("w.txt", "A")}},
        {"binary file, the paths from its git line",
         QStringLiteral("diff --git a/img/logo one.png b/img/logo one.png\nindex 1..2 100644\n"
                        "Binary files a/img/logo one.png and b/img/logo one.png differ\n"),
         {entry("img/logo one.png", "M")}},
        {"a git line too short for two paths keeps what it has",
         QStringLiteral("diff --git onlyone\n"), {entry("onlyone", "M")}},
        {"same path twice is kept twice",
         QStringLiteral("diff --git a/p b/p\ndiff --git a/p b/p\n"), {entry("p", "M"), entry("p", "M")}},
    };
    // A failed comparison does not stop the loop, so one run reports every broken case by its
    // name.
    for (const Case& c : cases)
        EXPECT_EQ(pierreFileEntries(c.text), c.expected) << c.name;
}

TEST(PierreFileEntries, UnquotesGitPaths)
{
    // Without surrounding quotes the text comes back as it is.
    EXPECT_EQ(unquoteGitPath(QStringLiteral("plain name")), QStringLiteral("plain name"));
    // The outer quotes go, and the escapes for a quote, a backslash and a newline each become one
    // character.
    EXPECT_EQ(unquoteGitPath(QStringLiteral("\"a\\\"b\\\\c\\n\"")), QStringLiteral("a\"b\\c\n"));
    // Octal escapes stand for bytes, not characters: 346 227 245 is E6 97 A5, the UTF-8 form of
    // one character. The bytes have to be gathered before they are decoded, or three wrong
    // characters would come out.
    EXPECT_EQ(unquoteGitPath(QStringLiteral("\"\\346\\227\\245.txt\"")), QStringLiteral("日.txt"));
}

} // namespace
