// Messages from the diff page, read strictly, and what the view sends the page.
#include "app/diff/WebDiffMessage.h"
#include "app/diff/WebDiffPush.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kelvo;
using M = WebDiffMessage;

namespace {

QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}

TEST(WebDiffMessage, ReadsWellFormedMessagesAndIgnoresTheRest)
{
    const QSet<QString> shown{QStringLiteral("a.txt"), QStringLiteral("dir/b c.txt")};
    struct Case {
        const char* body;
        M::Value expected;
    };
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
    const QList<PierreFileEntry> entries{{QStringLiteral("a \"q\".txt"), QStringLiteral("M"), QString()}};
    const QString files = WebDiffPush::fileListJson(entries);
    EXPECT_EQ(files, QStringLiteral(R"([{"path":"a \"q\".txt","status":"M"}])"));
    EXPECT_EQ(WebDiffPush::fileListJson(std::nullopt), QStringLiteral("[]"));
    EXPECT_EQ(WebDiffPush::fileListJson(QList<PierreFileEntry>{}), QStringLiteral("[]"));
    EXPECT_EQ(WebDiffPush::key(QStringLiteral("[]"), std::nullopt), QStringLiteral("[]") + QChar(0x0001));
    EXPECT_EQ(WebDiffPush::spanLabel(QStringLiteral("abc")), QStringLiteral("webview.push(combined, 3 chars)"));

    // The patch is a JSON value in the script, never script text: nothing of it can end the
    // string or run as code.
    const QString patch = QStringLiteral("`${alert(1)}` \\ \" </script>\r\n");
    const QString script = WebDiffPush::dataScript(files, patch);
    EXPECT_TRUE(script.contains(QStringLiteral(R"(["`${alert(1)}` \\ \" </script>\r\n"][0])")));
    EXPECT_TRUE(script.contains(QStringLiteral("window.__kelvoPendingCombinedPatch = patch;")));
}

} // namespace
