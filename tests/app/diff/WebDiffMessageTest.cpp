// Messages from the diff page, read strictly, and what the view sends the page.
#include "app/diffpage/WebDiffMessage.h"
#include "app/diffpage/WebDiffPush.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kelvo;
using M = WebDiffMessage;

namespace {

// Checks both directions of the traffic with the diff page: M::read() turns a JSON body into a
// typed message, and WebDiffPush builds the file list, key, scripts and pieces that go to the
// page. This helper wraps its text in an array and takes the first element, because a JSON
// document in Qt holds an object or an array at its top, and the cases also need a bare string and
// null.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}

TEST(WebDiffMessage, ReadsWellFormedMessagesAndIgnoresTheRest)
{
    // The paths on show. A fileSelected message that names a path outside this set is ignored.
    const QSet<QString> shown{QStringLiteral("a.txt"), QStringLiteral("dir/b c.txt")};
    struct Case {
        const char* body;
        M::Value expected;
    };
    // One bad field drops the whole message: a list with "a.txt" and 1 does not keep the good
    // path. A line number must be a whole, non-negative JSON number within range, so 3.5, "3", -1
    // and 1e12 all fail. An object with an unknown type is logged instead of ignored, and a type
    // that is missing or no string is logged as "unknown". Bodies that are not objects are
    // ignored.
    const Case cases[] = {
        {R"({"type":"fileSelected","path":"dir/b c.txt"})", M::FileSelected{QStringLiteral("dir/b c.txt")}},
        {R"({"type":"fileSelected","path":"elsewhere.txt"})", M::Ignored{}},
        {R"({"type":"fileSelected"})", M::Ignored{}},
        {R"({"type":"fileSelected","path":3})", M::Ignored{}},
        {R"({"type":"selectionChanged","paths":["a.txt","dir/b c.txt"]})",
         M::SelectionChanged{{QStringLiteral("a.txt"), QStringLiteral("dir/b c.txt")}}},
        {R"({"type":"selectionChanged","paths":[]})", M::SelectionChanged{}},
        {R"({"type":"selectionChanged","paths":["a.txt",1]})", M::Ignored{}},
        {R"({"type":"selectionChanged","paths":"a.txt"})", M::Ignored{}},
        {R"({"type":"diffLineClicked","lineNumber":12,"side":"additions"})", M::DiffLineClicked{12, QStringLiteral("additions")}},
        {R"({"type":"diffLineClicked","lineNumber":3.5,"side":"additions"})", M::Ignored{}},
        {R"({"type":"diffLineClicked","lineNumber":3})", M::Ignored{}},
        {R"({"type":"diffLineClicked","lineNumber":"3","side":"additions"})", M::Ignored{}},
        {R"({"type":"diffLineClicked","lineNumber":-1,"side":"additions"})", M::Ignored{}},
        {R"({"type":"diffLineClicked","lineNumber":1e12,"side":"additions"})", M::Ignored{}},
        {R"({"type":"log","message":"hello"})", M::Log{QStringLiteral("[WebView] hello")}},
        {R"({"type":"log"})", M::Ignored{}},
        {R"({"type":"resize"})", M::Log{QStringLiteral("[WebView] Unknown message type: resize")}},
        {R"({"type":7})", M::Log{QStringLiteral("[WebView] Unknown message type: unknown")}},
        {R"({})", M::Log{QStringLiteral("[WebView] Unknown message type: unknown")}},
        {R"("fileSelected")", M::Ignored{}},
        {R"(null)", M::Ignored{}},
        {R"([{"type":"log","message":"x"}])", M::Ignored{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(M::read(json(c.body), shown), c.expected) << c.body;
}

TEST(WebDiffPush, FileListKeyAndScript)
{
    // The quotes in the name show that paths are escaped as JSON. The entry's third field does not
    // appear in the output.
    const QList<PierreFileEntry> entries{{QStringLiteral("a \"q\".txt"), QStringLiteral("M"), QString()}};
    const QString files = WebDiffPush::fileListJson(entries);
    EXPECT_EQ(files, QStringLiteral(R"([{"path":"a \"q\".txt","status":"M"}])"));
    EXPECT_EQ(WebDiffPush::fileListJson(std::nullopt), QStringLiteral("[]"));
    EXPECT_EQ(WebDiffPush::fileListJson(QList<PierreFileEntry>{}), QStringLiteral("[]"));
    // The key is the file list, U+0001 and then the patch, here absent. JSON text holds that
    // character only in escaped form, so the first one marks where the list ends.
    EXPECT_EQ(WebDiffPush::key(QStringLiteral("[]"), std::nullopt), QStringLiteral("[]") + QChar(0x0001));
    EXPECT_EQ(WebDiffPush::spanLabel(QStringLiteral("abc")), QStringLiteral("webview.push(combined, 3 chars)"));

    // The patch is a JSON value in the scripts, never script text: nothing of it can end the
    // string or run as code.
    const QString patch = QStringLiteral("`${alert(1)}` \\ \" </script>\r\n");
    // The patch sits in a one-element array that the script indexes with [0]. Backslash, quote, CR
    // and LF are escaped, while backticks and "${" stay as they are, since they have no meaning in
    // a double-quoted JavaScript string.
    const QString value = QStringLiteral(R"(["`${alert(1)}` \\ \" </script>\r\n"][0])");
    const QString begin = WebDiffPush::beginScript(3, files, patch, false);
    // Only the closing call is compared, with its arguments in order, so the function body before
    // it may change freely.
    EXPECT_TRUE(begin.contains(QStringLiteral("})(3, ") + files + QStringLiteral(", ") + value + QStringLiteral(", false);")))
        << begin.toStdString();
    EXPECT_TRUE(begin.contains(QStringLiteral("window.__kelvoPendingCombinedPatch = text;")));
    // A later piece carries no file list, just the number, the text and the flag.
    const QString piece = WebDiffPush::pieceScript(3, patch, true);
    EXPECT_TRUE(piece.contains(QStringLiteral("})(3, ") + value + QStringLiteral(", true);"))) << piece.toStdString();
}

TEST(WebDiffPush, APatchIsCutIntoPiecesAtLineEnds)
{
    struct Case {
        QString patch;
        // Sizes are counted in UTF-16 code units, as QString counts them.
        qsizetype first;
        qsizetype rest;
        QStringList expected;
    };
    const QString smile = QStringLiteral("\U0001F600");
    // With sizes 2 and 4, the first cut falls after "aa" and moves on to its line end. The next
    // four units are "bbbb", again completed by the newline. Then "cc", a newline and "d" make
    // four, so the piece runs on to the end of "dd", and "ee" is what remains. An empty patch
    // still gives one empty piece, not an empty list.
    const Case cases[] = {
        {QString(), 4, 8, {QString()}},
        {QStringLiteral("a\nb\n"), 100, 100, {QStringLiteral("a\nb\n")}},
        // The first piece small, the others larger; each ends at the first line end past its size.
        {QStringLiteral("aa\nbbbb\ncc\ndd\nee\n"), 2, 4,
         {QStringLiteral("aa\n"), QStringLiteral("bbbb\n"), QStringLiteral("cc\ndd\n"), QStringLiteral("ee\n")}},
        // A last line without its newline, and a line longer than a piece.
        {QStringLiteral("x\nyyyyyyyy"), 1, 2, {QStringLiteral("x\n"), QStringLiteral("yyyyyyyy")}},
        // Characters of two code units are never split.
        {smile + smile + QStringLiteral("\n") + smile + QStringLiteral("\n"), 1, 1,
         {smile + smile + QStringLiteral("\n"), smile + QStringLiteral("\n")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebDiffPush::pieces(c.patch, c.first, c.rest), c.expected) << c.patch.toStdString();
        // Joined again, the pieces must give back the patch exactly, with nothing lost or doubled
        // at a cut.
        EXPECT_EQ(WebDiffPush::pieces(c.patch, c.first, c.rest).join(QString()), c.patch);
    }
}

} // namespace
