// The companion executable as jj runs it: a selection file and two directories built here, the
// built KelvoDiffApply run on them, and the right directory read back byte by byte.
#include "ZUVer/diffeditor/DiffEditorProtocol.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;
using Selection = DiffEditorProtocol::HunkSelection;

namespace {

// A directory's files: content, with "x:" before it for an executable file.
using Tree = std::map<QString, QByteArray>;

// Looked up beside the test binary, so a QCoreApplication must exist before the first call:
// applicationDirPath() depends on it.
QString helperPath()
{
    return QCoreApplication::applicationDirPath() + "/KelvoDiffApply";
}

// Parent folders are made from each path, so a tree can't express an empty folder. The "x:" mark
// is cut from the content and becomes the execute bits; content that really begins with "x:" can't
// be written this way.
void writeTree(const QString& root, const Tree& tree, bool readOnly)
{
    for (const auto& [path, stored] : tree) {
        const QString full = root + "/" + path;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const bool executable = stored.startsWith("x:");
        file.write(executable ? stored.mid(2) : stored);
        file.close();
        QFileDevice::Permissions permissions =
            QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (!readOnly)
            permissions |= QFileDevice::WriteOwner;
        if (executable)
            permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        // Set only after the content is written: a file without owner write permission could not
        // be opened for writing.
        QFile::setPermissions(full, permissions);
    }
}

// The reverse of writeTree, so a tree written and read back compares equal. Only content and the
// owner's execute bit are reported; the write bit is left out, which lets the read-only left side
// compare with a plain Tree.
Tree readTree(const QString& root)
{
    Tree tree;
    // Without FollowSymlinks the iterator does not descend into a linked folder, so files behind a
    // link never appear as part of the tree. Hidden is needed to see dot files the helper might
    // leave behind.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString full = it.next();
        QFile file(full);
        file.open(QIODevice::ReadOnly);
        const bool executable = QFileInfo(full).permissions().testFlag(QFileDevice::ExeOwner);
        tree[QDir(root).relativeFilePath(full)] = (executable ? "x:" : "") + file.readAll();
    }
    return tree;
}

// A hunk from its header and body lines, as the application's parser gives it.
Selection::Hunk hunk(const QString& header, const QStringList& lines)
{
    // Both counts are required, so a one-line range has to be written as "-1,1" and not "-1". The
    // pattern has no end anchor, which lets a header carry text after the second "@@", as
    // "section" does in threeHunks.
    static const QRegularExpression ranges(R"(^@@ -(\d+),(\d+) \+(\d+),(\d+) @@)");
    const auto match = ranges.match(header);
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a mismatch the captures are empty and the four numbers become 0.
    EXPECT_TRUE(match.hasMatch()) << header.toStdString();
    return {match.captured(1).toLongLong(),
            match.captured(2).toLongLong(),
            match.captured(3).toLongLong(),
            match.captured(4).toLongLong(),
            header,
            lines};
}

// Ordinals count from 0 into the hunks given here. The whole list of the file's hunks is passed
// and not just the chosen ones, since the helper checks it against both sides.
Selection::FileKeep keep(const QString& path, std::vector<qint64> ordinals,
                         std::vector<Selection::Hunk> hunks, const QString& status = "M")
{
    return {path, std::move(ordinals), std::move(hunks), status, false};
}

// runHelper fills this by position, and the right side comes before the left. Both are Trees, so
// swapping them would still compile and the comparisons would look at the wrong side.
struct HelperRun {
    int exitCode = -1;
    QString err;
    Tree right;
    Tree left;
};

// Writes the trees and the selection, runs the helper as jj would, and reads both sides back.
HelperRun runHelper(const Tree& left, const Tree& right, const QByteArray& selectionJson)
{
    // Removed with its contents when the function returns, so both sides are read into memory for
    // the result before that.
    QTemporaryDir dir;
    const QString leftDir = dir.filePath("left");
    const QString rightDir = dir.filePath("right");
    // Both folders are made here because writeTree creates nothing for an empty tree.
    QDir().mkpath(leftDir);
    QDir().mkpath(rightDir);
    writeTree(leftDir, left, true);
    writeTree(rightDir, right, false);
    const QString selectionPath = dir.filePath("selection.json");
    QFile file(selectionPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(selectionJson);
    // Closing flushes the JSON to disk before the helper opens it.
    file.close();
    const RunResult result = run(helperPath(), {selectionPath, leftDir, rightDir});
    return {result.exitCode, result.err, readTree(rightDir), readTree(leftDir)};
}

// Serialises a well-formed selection. The overload taking bytes stays separate so that a test can
// pass JSON that toJson() would not produce.
HelperRun runHelper(const Tree& left, const Tree& right, const Selection& selection)
{
    return runHelper(left, right, selection.toJson());
}

const QByteArray numbered = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
// Lines 2, 6 and 11 changed: three hunks with one line of context.
const QByteArray threeChanges = "1\nB\n3\n4\n5\nF\n7\n8\n9\n10\nK\n12\n";
const std::vector<Selection::Hunk> threeHunks = {
    hunk("@@ -1,3 +1,3 @@", {" 1", "-2", "+B", " 3"}),
    hunk("@@ -5,3 +5,3 @@ section", {" 5", "-6", "+F", " 7"}),
    hunk("@@ -10,3 +10,3 @@", {" 10", "-11", "+K", " 12"}),
};

} // namespace

TEST(KelvoDiffApply, KeepsExactlyTheChosenHunksOfAFile)
{
    struct Case {
        const char* name;
        std::vector<qint64> ordinals;
        QByteArray expected;
    };
    const Case cases[] = {
        {"first only", {0}, "1\nB\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n"},
        {"middle only", {1}, "1\n2\n3\n4\n5\nF\n7\n8\n9\n10\n11\n12\n"},
        {"first and last", {0, 2}, "1\nB\n3\n4\n5\n6\n7\n8\n9\n10\nK\n12\n"},
        {"all", {0, 1, 2}, threeChanges},
        {"none", {}, numbered},
    };
    for (const Case& c : cases) {
        const HelperRun r = runHelper({{"f.txt", numbered}}, {{"f.txt", threeChanges}},
                                      Selection{{keep("f.txt", c.ordinals, threeHunks)}});
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.right, (Tree{{"f.txt", c.expected}})) << c.name;
    }
}

TEST(KelvoDiffApply, UnselectedFilesComeBackToTheLeftAndInstructionsStay)
{
    // mode.sh has the same content on both sides and differs only in the execute bit, so a
    // comparison by content alone would miss that it has to be restored.
    const Tree left = {{"changed.txt", "old\n"}, {"gone/deleted.txt", "keep me\n"}, {"mode.sh", "echo\n"}};
    const Tree right = {{"changed.txt", "new\n"},
                        {"added/new.txt", "fresh\n"},
                        {"mode.sh", "x:echo\n"},
                        {"JJ-INSTRUCTIONS", "jj's text\n"}};
    // changed.txt is listed with nothing kept; the others are not listed at all.
    const HelperRun r =
        runHelper(left, right, Selection{{{"changed.txt", {}, std::nullopt, std::nullopt, std::nullopt}}});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Comparing the whole tree also proves that added/new.txt is gone and that the deleted file is
    // back, in a folder the right side did not have. JJ-INSTRUCTIONS stays although it is neither
    // listed nor on the left.
    EXPECT_EQ(r.right, (Tree{{"changed.txt", "old\n"},
                             {"gone/deleted.txt", "keep me\n"},
                             {"mode.sh", "echo\n"},
                             {"JJ-INSTRUCTIONS", "jj's text\n"}}));
    EXPECT_FALSE(r.right.count("added/new.txt"));
}

TEST(KelvoDiffApply, AddedAndDeletedFilesFollowTheirOneHunk)
{
    const Tree left = {{"old.txt", "a\nb\n"}};
    const Tree right = {{"new.sh", "x:hello\nworld\n"}};
    // An added file is one hunk with the empty old range 0,0; the deleted file below is the mirror
    // image with an empty new range. Keeping ordinal 0 therefore keeps the whole addition or the
    // whole deletion.
    const auto added = keep("new.sh", {0}, {hunk("@@ -0,0 +1,2 @@", {"+hello", "+world"})}, "A");
    const auto deleted = keep("old.txt", {0}, {hunk("@@ -1,2 +0,0 @@", {"-a", "-b"})}, "D");

    HelperRun r = runHelper(left, right, Selection{{added, deleted}});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.right, (Tree{{"new.sh", "x:hello\nworld\n"}}));

    auto notAdded = added;
    // Only the choice is emptied; the hunks stay as evidence. Dropping an addition removes the
    // file, and dropping a deletion brings the file back.
    notAdded.keepHunkOrdinals.clear();
    auto notDeleted = deleted;
    notDeleted.keepHunkOrdinals.clear();
    r = runHelper(left, right, Selection{{notAdded, notDeleted}});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.right, (Tree{{"old.txt", "a\nb\n"}}));
}

TEST(KelvoDiffApply, MissingFinalNewlineTravelsWithItsLine)
{
    // Line 2 changes, and the last line loses its newline (jj's "\ No newline" note is not a line).
    const QByteArray left = "1\n2\n3\n4\n5\n6\n7\n8\nend\n";
    const QByteArray right = "1\nTWO\n3\n4\n5\n6\n7\n8\nEND";
    // Nothing in these lines says that END has no newline, so the helper can learn it only from
    // the bytes of the right file.
    const std::vector<Selection::Hunk> hunks = {hunk("@@ -1,3 +1,3 @@", {" 1", "-2", "+TWO", " 3"}),
                                                hunk("@@ -8,2 +8,2 @@", {" 8", "-end", "+END"})};
    struct Case {
        std::vector<qint64> ordinals;
        QByteArray expected;
    };
    const Case cases[] = {{{0}, "1\nTWO\n3\n4\n5\n6\n7\n8\nend\n"}, {{1}, "1\n2\n3\n4\n5\n6\n7\n8\nEND"}};
    for (const Case& c : cases) {
        const HelperRun r =
            runHelper({{"f", left}}, {{"f", right}}, Selection{{keep("f", c.ordinals, hunks)}});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.right.at("f"), c.expected);
    }
}

TEST(KelvoDiffApply, CarriageReturnsStayPartOfTheirLines)
{
    // The parser keeps the carriage return at the end of each line's text, as jj prints it.
    const QByteArray left = "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n";
    const QByteArray right = "A\r\nb\r\nc\r\nd\r\ne\r\nF\r\n";
    const std::vector<Selection::Hunk> hunks = {hunk("@@ -1,2 +1,2 @@", {"-a\r", "+A\r", " b\r"}),
                                                hunk("@@ -5,2 +5,2 @@", {" e\r", "-f\r", "+F\r"})};
    const HelperRun r =
        runHelper({{"w.txt", left}}, {{"w.txt", right}}, Selection{{keep("w.txt", {1}, hunks)}});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.right.at("w.txt"), "a\r\nb\r\nc\r\nd\r\ne\r\nF\r\n");
}

TEST(KelvoDiffApply, SymbolicLinksComeBackWhole)
{
    QTemporaryDir dir;
    const QString leftDir = dir.filePath("left");
    const QString rightDir = dir.filePath("right");
    QDir().mkpath(leftDir);
    QDir().mkpath(rightDir);
    // Built by hand because a Tree holds only file content. The targets don't exist, so the helper
    // has to handle the links themselves and can't read through them.
    ASSERT_TRUE(QFile::link("target-a", leftDir + "/link"));
    ASSERT_TRUE(QFile::link("target-b", rightDir + "/link"));
    ASSERT_TRUE(QFile::link("elsewhere", rightDir + "/new-link"));
    const QString selectionPath = dir.filePath("selection.json");
    QFile file(selectionPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Selection{}.toJson());
    file.close();

    const RunResult r = run(helperPath(), {selectionPath, leftDir, rightDir});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // symLinkTarget() gives an absolute path, resolving a relative target against the link's own
    // folder. "target-a" on the right therefore reads as rightDir/target-a, which shows that the
    // left link's target came back.
    EXPECT_EQ(QFileInfo(rightDir + "/link").symLinkTarget(), rightDir + "/target-a");
    EXPECT_FALSE(QFileInfo(rightDir + "/new-link").isSymLink());
}

TEST(KelvoDiffApply, RefusesWhatItCannotProveAndChangesNothing)
{
    // other.txt differs and no case lists it, so restoring it before the checks are done would
    // turn "b" into "a" and fail the comparison of the right side.
    const Tree left = {{"f.txt", numbered}, {"other.txt", "a\n"}};
    const Tree right = {{"f.txt", threeChanges}, {"other.txt", "b\n"}, {"JJ-INSTRUCTIONS", "text\n"}};
    auto staleRight = threeHunks;
    staleRight[1].lines[2] = "+G"; // the right file says F: it changed after the diff was read
    auto staleLeft = threeHunks;
    // This altered hunk is ordinal 2, and the one above is ordinal 1, while the cases keep only
    // ordinal 0. Evidence must match for unchosen hunks too.
    staleLeft[2].lines[1] = "-eleven";
    auto badCounts = threeHunks;
    // The lines hold three old lines, " 1", "-2" and " 3", against a count of 4.
    badCounts[0].oldCount = 4;
    auto shifted = threeHunks;
    shifted[1].newStart = 6;
    Selection::FileKeep withoutEvidence{"f.txt", {0}, std::nullopt, std::nullopt, std::nullopt};
    auto binary = keep("f.txt", {0}, threeHunks);
    binary.isBinary = true;
    auto renamed = keep("f.txt", {0}, threeHunks, "R");

    struct Case {
        const char* name;
        QByteArray selection;
        const char* message;
    };
    const Case cases[] = {
        {"right side changed", Selection{{keep("f.txt", {0}, staleRight)}}.toJson(), "no longer match"},
        {"left side changed", Selection{{keep("f.txt", {0}, staleLeft)}}.toJson(), "no longer match"},
        {"header counts disagree with the lines", Selection{{keep("f.txt", {0}, badCounts)}}.toJson(),
         "does not match its header"},
        {"hunk at the wrong place", Selection{{keep("f.txt", {0}, shifted)}}.toJson(), "no longer match"},
        {"ordinal past the last hunk", Selection{{keep("f.txt", {3}, threeHunks)}}.toJson(), "has no hunk 3"},
        {"negative ordinal", Selection{{keep("f.txt", {-1}, threeHunks)}}.toJson(), "has no hunk -1"},
        {"ordinal twice", Selection{{keep("f.txt", {1, 1}, threeHunks)}}.toJson(), "selected twice"},
        {"no evidence", Selection{{withoutEvidence}}.toJson(), "cannot be checked"},
        {"binary file", Selection{{binary}}.toJson(), "binary"},
        {"renamed file", Selection{{renamed}}.toJson(), "renamed"},
        {"file without change", Selection{{keep("nothing.txt", {0}, threeHunks)}}.toJson(),
         "no longer changed"},
        {"path leaving the directory", Selection{{keep("../f.txt", {0}, threeHunks)}}.toJson(),
         "unusable path"},
        {"path twice", Selection{{keep("f.txt", {0}, threeHunks), keep("f.txt", {}, threeHunks)}}.toJson(),
         "twice"},
        {"not JSON", "{\"files\": [", "malformed"},
        {"ordinals not integers", R"({"files":[{"path":"f.txt","keepHunkOrdinals":["0"]}]})", "malformed"},
    };
    // One failing case does not stop the others, and each run gets fresh directories. The message
    // is matched as a part of the error, and both sides must come back unchanged.
    for (const Case& c : cases) {
        const HelperRun r = runHelper(left, right, c.selection);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.err.startsWith("KelvoDiffApply: ")) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.right, right) << c.name;
        EXPECT_EQ(r.left, left) << c.name;
    }
}

TEST(KelvoDiffApply, ListedPathInsideALinkedFolderIsRefusedOnEitherSide)
{
    // A folder of one side replaced by a link to a folder outside both directories.
    struct Case {
        const char* name;
        bool linkOnRight;
    };
    const Case cases[] = {{"linked folder on the left", false}, {"linked folder on the right", true}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString leftDir = dir.filePath("left");
        const QString rightDir = dir.filePath("right");
        const QString outside = dir.filePath("outside");
        // The linked folder holds exactly the content its side should have, so the hunks would
        // match if the link were followed. The refusal can then come only from the link and not
        // from stale evidence.
        const Tree outsideTree = {{"f.txt", c.linkOnRight ? threeChanges : numbered}};
        const Tree realSide = {{"sub/f.txt", c.linkOnRight ? numbered : threeChanges}};
        for (const QString& folder : {leftDir, rightDir, outside})
            QDir().mkpath(folder);
        writeTree(outside, outsideTree, false);
        writeTree(c.linkOnRight ? leftDir : rightDir, realSide, false);
        ASSERT_TRUE(QFile::link(outside, (c.linkOnRight ? rightDir : leftDir) + "/sub"));
        const QString selectionPath = dir.filePath("selection.json");
        QFile file(selectionPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Selection{{keep("sub/f.txt", {0}, threeHunks)}}.toJson());
        file.close();

        const RunResult r = run(helperPath(), {selectionPath, leftDir, rightDir});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.err.contains("is a symbolic link")) << c.name << ": " << r.err.toStdString();
        // A helper that wrote through the link would show up here, as a change outside both
        // directories.
        EXPECT_EQ(readTree(outside), outsideTree) << c.name;
        EXPECT_TRUE(QFileInfo((c.linkOnRight ? rightDir : leftDir) + "/sub").isSymLink()) << c.name;
        EXPECT_EQ(readTree(c.linkOnRight ? leftDir : rightDir), realSide) << c.name;
    }
}

TEST(KelvoDiffApply, FolderReplacedByALinkComesBackWithoutTouchingTheLinkedFolder)
{
    // Nothing listed: the right side returns to the left one. The link on the right goes and the
    // folder returns; the folder it pointed to is neither read nor changed.
    QTemporaryDir dir;
    const QString leftDir = dir.filePath("left");
    const QString rightDir = dir.filePath("right");
    const QString outside = dir.filePath("outside");
    for (const QString& folder : {leftDir, rightDir, outside})
        QDir().mkpath(folder);
    const Tree outsideTree = {{"f.txt", "outside\n"}};
    writeTree(outside, outsideTree, false);
    writeTree(leftDir, {{"sub/f.txt", "left\n"}}, true);
    // If this link were followed, restoring sub/f.txt would write "left" over the outside file.
    ASSERT_TRUE(QFile::link(outside, rightDir + "/sub"));
    // And the other way round: a link on the left where the right has a folder.
    ASSERT_TRUE(QFile::link(outside, leftDir + "/back"));
    writeTree(rightDir, {{"back/f.txt", "right\n"}}, false);
    const QString selectionPath = dir.filePath("selection.json");
    QFile file(selectionPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Selection{}.toJson());
    file.close();

    const RunResult r = run(helperPath(), {selectionPath, leftDir, rightDir});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo(rightDir + "/sub").isSymLink());
    EXPECT_TRUE(QFileInfo(rightDir + "/back").isSymLink());
    EXPECT_EQ(QFileInfo(rightDir + "/back").symLinkTarget(), outside);
    // back is a link again, so readTree does not enter it, and the right side's own back/f.txt is
    // gone.
    EXPECT_EQ(readTree(rightDir), (Tree{{"sub/f.txt", "left\n"}}));
    EXPECT_EQ(readTree(outside), outsideTree);
}

TEST(KelvoDiffApply, FileThatIsNotUTF8TextIsRefusedPlainly)
{
    // The byte 0xE9 would have to begin a three-byte sequence in UTF-8; followed by a newline it
    // is invalid.
    const Tree left = {{"latin1.txt", "caf\xe9\n"}};
    const Tree right = {{"latin1.txt", "caf\xe9s\n"}};
    // What the application's lossy reading of jj's diff hands over for such a file.
    const Selection selection{{keep("latin1.txt", {0},
                                    {hunk("@@ -1,1 +1,1 @@", {"-caf\uFFFD", "+caf\uFFFDs"})})}};
    const HelperRun r = runHelper(left, right, selection);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("latin1.txt is not UTF-8 text")) << r.err.toStdString();
    EXPECT_EQ(r.right, right);
}

TEST(KelvoDiffApply, WrongArgumentsAreRefused)
{
    const RunResult noArgs = run(helperPath(), {});
    EXPECT_EQ(noArgs.exitCode, 1);
    EXPECT_TRUE(noArgs.err.contains("expected three arguments")) << noArgs.err.toStdString();
    QTemporaryDir dir;
    // Both directory arguments exist, so the selection file is the only thing that can't be read.
    const RunResult missing = run(helperPath(), {dir.filePath("none.json"), dir.path(), dir.path()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("could not read the selection file")) << missing.err.toStdString();
}
