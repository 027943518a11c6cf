// The diff column: what it loads for a selection (and when), its header, and what it shows of
// the result: a patch in the web diff view, an error as plain text.
#include "app/diff/DiffColumn.h"
#include "app/diff/DiffColumnSource.h"
#include "app/diffpage/WebDiffView.h"
#include "support/DarkPalette.h"
#include "tests/app/diff/WebDiffPageSupport.h"

#include <QLabel>
#include <QMap>
#include <QPalette>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Checks the static functions of DiffColumnModel against a table, then drives a real DiffColumn
// with a fake source behind it. A test changes the source's state and emits its signals; the
// column answers by reading that state and calling loadDiff(), which here only records the
// request. No diff is ever computed: the text the column shows is what a test hands to finish().
// The web page loads asynchronously, so the tests that look at it wait for it first.
const QString change1 = QStringLiteral("kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk");
const QString change2 = QStringLiteral("llllllllllllllllllllllllllllllll");
const QString change3 = QStringLiteral("mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm");

// A window's view model as far as the column sees it.
class FakeSource : public DiffColumnSource {
public:
    // Assigning a field emits nothing, so the column learns of a change only through select(),
    // finish() or a signal the test emits itself.
    DiffSelection selection;
    // Keyed by change ID. A change that has no entry counts as not loaded.
    QMap<QString, DiffCommitSummary> commits;
    // The values are commit IDs, not change IDs. A name with an empty list is a bookmark without
    // commits, while a name without an entry is no bookmark at all, and the model treats the two
    // differently.
    QMap<QString, QStringList> bookmarks;
    DiffText text;
    bool loading = false;
    // Every request in the order it came, repeats included, so the size tells how often the column
    // asked.
    QList<DiffLoadRequest::Value> loads;

    DiffSelection diffSelection() const override { return selection; }
    // Both functions capture this and read the maps when they are called. The source must
    // therefore outlive the lookup, and changes made to the maps later are seen through it.
    DiffLookup diffLookup() const override
    {
        return {[this](const QString& id) -> std::optional<DiffCommitSummary> {
                    // The contains() check is needed because value() returns a default-built
                    // summary for a missing key, which would pass for a loaded commit with an
                    // empty ID.
                    return commits.contains(id) ? std::optional(commits.value(id)) : std::nullopt;
                },
                [this](const QString& name) -> std::optional<QStringList> {
                    // Without the check, a missing name would give an empty list, the same as a
                    // bookmark that has no commits.
                    return bookmarks.contains(name) ? std::optional(bookmarks.value(name)) : std::nullopt;
                }};
    }
    DiffText diffText() const override { return text; }
    bool isDiffLoading() const override { return loading; }
    // Neither sets loading nor emits diffChanged, so a request stays unanswered until the test
    // calls finish().
    void loadDiff(const DiffLoadRequest::Value& request) override { loads.append(request); }

    void select(DiffSelection next)
    {
        // Stored before the signal, because a directly connected slot runs inside the emit and
        // reads the selection back through diffSelection().
        selection = std::move(next);
        emit selectionChanged();
    }
    void finish(DiffText next)
    {
        text = std::move(next);
        // Cleared before the signal, so whoever reacts to diffChanged sees the text and the end of
        // loading together.
        loading = false;
        emit diffChanged();
    }
};

DiffCommitSummary commit(const QString& change, const char* commitID, const char* description)
{
    return {change, QString::fromLatin1(commitID), QString::fromUtf8(description)};
}

TEST(DiffColumnModel, KeyRequestAndHeaderFollowTheSelection)
{
    FakeSource source;
    // The untidy spaces, the tab and the second line are there to be dropped: the header must come
    // out as "Fix the parser".
    source.commits[change1] = commit(change1, "c1", "  Fix the parser\t\nLonger body\n");
    source.commits[change2] = commit(change2, "c2", "");
    source.bookmarks[QStringLiteral("feat")] = {QStringLiteral("c2"), QStringLiteral("c1")};
    source.bookmarks[QStringLiteral("one")] = {QStringLiteral("c9")};
    source.bookmarks[QStringLiteral("none")] = {};
    using H = DiffColumnHeader;
    using R = DiffLoadRequest;
    struct Case {
        const char* name;
        DiffSelection selection;
        QString key;
        R::Value request;
        H::Value header;
    };
    // In a key, "c:" starts a list of changes and "b:" a lane. A loaded change adds its commit ID,
    // so change1 gives "c:", the change ID and "@c1", while change3, which is not loaded, stands
    // without an "@". The lane "feat" lists its change IDs and then the bookmark's commits,
    // ":c2,c1". The lane named "lane" is no bookmark, so its request falls back to the lane's
    // changes, though its header is still that of a lane.
    const Case cases[] = {
        {"nothing selected", {}, QString(), R::Nothing{}, H::Empty{}},
        {"one loaded commit", {{change1}, std::nullopt, {}}, QStringLiteral("c:") + change1 + QStringLiteral("@c1"),
         R::Changes{{change1}}, H::OneCommit{change1.left(12), QStringLiteral("Fix the parser")}},
        {"one commit without description", {{change2}, std::nullopt, {}}, QStringLiteral("c:") + change2 + QStringLiteral("@c2"),
         R::Changes{{change2}}, H::OneCommit{change2.left(12), QString()}},
        {"one commit not loaded", {{change3}, std::nullopt, {}}, QStringLiteral("c:") + change3,
         R::Changes{{change3}}, H::SeveralChanges{1}},
        {"several, in the selection's order", {{change2, change1}, std::nullopt, {}},
         QStringLiteral("c:") + change2 + QStringLiteral("@c2,") + change1 + QStringLiteral("@c1"),
         R::Changes{{change2, change1}}, H::SeveralChanges{2}},
        {"a bookmark: its current commits", {{}, QStringLiteral("feat"), {change2, change1}},
         QStringLiteral("b:feat:") + change2 + u',' + change1 + QStringLiteral(":c2,c1"),
         R::BookmarkLane{QStringLiteral("feat")}, H::BookmarkLane{QStringLiteral("feat"), 2}},
        {"a bookmark with one commit", {{}, QStringLiteral("one"), {}}, QStringLiteral("b:one::c9"),
         R::BookmarkLane{QStringLiteral("one")}, H::BookmarkLane{QStringLiteral("one"), 1}},
        {"a bookmark without commits", {{}, QStringLiteral("none"), {}}, QStringLiteral("b:none::"),
         R::BookmarkLane{QStringLiteral("none")}, H::BookmarkLane{QStringLiteral("none"), 0}},
        {"a column that is no bookmark of the state", {{}, QStringLiteral("lane"), {change1, change3}},
         QStringLiteral("b:lane:") + change1 + u',' + change3 + QStringLiteral(":") + change1 + QStringLiteral("@c1,") + change3,
         R::Changes{{change1, change3}}, H::BookmarkLane{QStringLiteral("lane"), 2}},
    };
    const DiffLookup lookup = source.diffLookup();
    for (const Case& c : cases) {
        EXPECT_EQ(DiffColumnModel::selectionKey(c.selection, lookup), c.key) << c.name;
        EXPECT_EQ(DiffColumnModel::loadRequest(c.selection, lookup), c.request) << c.name;
        EXPECT_EQ(DiffColumnModel::header(c.selection, lookup), c.header) << c.name;
    }
    EXPECT_EQ(H::laneCountText(1), QStringLiteral("1 commit in this lane"));
    // Only exactly one takes the singular; zero reads as a plural.
    EXPECT_EQ(H::laneCountText(0), QStringLiteral("0 commits in this lane"));
    EXPECT_EQ(H::laneCountText(12), QStringLiteral("12 commits in this lane"));
    EXPECT_EQ(H::severalChangesText(3), QStringLiteral("3 commits selected"));
}

TEST(DiffColumn, LoadsOncePerKeyAndAgainWhenACommitIsRewritten)
{
    // Declared before the column, so it is destroyed after it and the pointer the column was given
    // stays valid.
    FakeSource source;
    source.commits[change1] = commit(change1, "c1", "Describe me");
    DiffColumn column(&source);
    column.resize(600, 400);
    column.show();
    EXPECT_TRUE(source.loads.isEmpty()); // nothing selected: nothing to load

    source.select({{change1}, std::nullopt, {}});
    // An assertion that stops the test, because last() must not be called on an empty list.
    ASSERT_EQ(source.loads.size(), 1);
    EXPECT_EQ(source.loads.last(), DiffLoadRequest::Value(DiffLoadRequest::Changes{{change1}}));
    // The header is already filled although finish() was never called: it comes from the commit's
    // summary, not from the diff.
    EXPECT_EQ(column.headerTexts(), (QStringList{change1.left(12), QStringLiteral("Describe me")}));

    source.select({{change1}, std::nullopt, {}}); // the same selection again
    EXPECT_EQ(source.loads.size(), 1);

    // Describing the commit keeps its change ID and gives it a new commit ID.
    source.commits[change1] = commit(change1, "c1b", "Described");
    // The selection is the same, but its key moves from "@c1" to "@c1b", and that difference is
    // what brings the second load.
    emit source.selectionChanged();
    EXPECT_EQ(source.loads.size(), 2);
    EXPECT_EQ(column.headerTexts(), (QStringList{change1.left(12), QStringLiteral("Described")}));

    source.select({{}, std::nullopt, {}}); // nothing selected: the last diff stays
    EXPECT_EQ(source.loads.size(), 2);
}

TEST(DiffColumn, AFailedReadShowsAsPlainTextAndNeverReachesThePage)
{
    FakeSource source;
    DiffColumn column(&source);
    column.resize(600, 400);
    column.show();
    ASSERT_TRUE(waitForPage(webDiffView(column.webView())));
    // A baseline instead of an expected zero, so the test holds whatever was pushed while the page
    // started.
    const int pushes = webDiffView(column.webView())->pushCount();
    // The markup is deliberate: a label that detects rich text would swallow the tags and show
    // "jj" in bold.
    source.finish({std::nullopt, QStringLiteral("Error: <b>jj</b> failed: Revision \"x\" doesn't exist")});
    EXPECT_TRUE(column.isShowingError());
    EXPECT_EQ(column.shownError(), QStringLiteral("Error: <b>jj</b> failed: Revision \"x\" doesn't exist"));
    // The label is found by its object name, which has to stay the same in the column.
    EXPECT_EQ(column.findChild<QLabel*>(QStringLiteral("diffColumnError"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(webDiffView(column.webView())->pushCount(), pushes);

    // Set by hand, since the fake's loadDiff() never does it.
    source.loading = true;
    emit source.diffChanged();
    EXPECT_TRUE(column.isLoadingShown());
    // The text is present but empty, which is a result and not an error, so it must clear both the
    // error and the loading sign.
    source.finish({QString(), std::nullopt});
    EXPECT_FALSE(column.isShowingError());
    EXPECT_FALSE(column.isLoadingShown());
}

// One file of each kind: changed, added under a name with a space, deleted, and renamed with a
// change. The counts in the hunk headers must match the lines below them: "-10,7 +10,8" is six
// context lines with one removed and two added. Adjust them when editing a hunk.
QString multiFilePatch()
{
    return QStringLiteral(
        "diff --git a/src/parser/Lexer.cpp b/src/parser/Lexer.cpp\n"
        "index 1111111..2222222 100644\n"
        "--- a/src/parser/Lexer.cpp\n"
        "+++ b/src/parser/Lexer.cpp\n"
        "@@ -10,7 +10,8 @@ Token Lexer::next()\n"
        "     skipWhitespace();\n"
        "     if (atEnd())\n"
        "         return Token::end();\n"
        "-    const char c = peek();\n"
        "+    const char c = advance();\n"
        "+    column_ += 1;\n"
        "     if (isDigit(c))\n"
        "         return number(c);\n"
        "     return symbol(c);\n"
        "diff --git a/docs/getting started.md b/docs/getting started.md\n"
        "new file mode 100644\n"
        "index 0000000..3333333\n"
        "--- /dev/null\n"
        "+++ b/docs/getting started.md\n"
        "@@ -0,0 +1,4 @@\n"
        "+# Getting started\n"
        "+\n"
        "+Run `make test` to build and test.\n"
        "+Open a repository with `kelvo <path>`.\n"
        "diff --git a/scripts/old.sh b/scripts/old.sh\n"
        "deleted file mode 100755\n"
        "index 4444444..0000000\n"
        "--- a/scripts/old.sh\n"
        "+++ /dev/null\n"
        "@@ -1,3 +0,0 @@\n"
        "-#!/bin/sh\n"
        "-set -e\n"
        "-echo \"old\"\n"
        "diff --git a/config.json b/settings/config.json\n"
        "similarity index 80%\n"
        "rename from config.json\n"
        "rename to settings/config.json\n"
        "index 5555555..6666666 100644\n"
        "--- a/config.json\n"
        "+++ b/settings/config.json\n"
        "@@ -1,3 +1,3 @@\n"
        " {\n"
        "-  \"theme\": \"light\"\n"
        "+  \"theme\": \"system\"\n"
        " }\n");
}

TEST(DiffColumn, ScreenshotsOfAMultiFilePatchInLightAndDark)
{
    FakeSource source;
    source.commits[change1] = commit(change1, "c1", "Lexer: count columns as it advances\n\nAnd more.");
    DiffColumn column(&source);
    column.resize(1000, 640);
    column.show();
    source.select({{change1}, std::nullopt, {}});
    // Handed over without waiting for the page, so the patch has to reach it even when it arrives
    // before the page is ready.
    source.finish({multiFilePatch(), std::nullopt});
    ASSERT_TRUE(waitForPage(webDiffView(column.webView())));
    ASSERT_TRUE(waitForRows(webDiffView(column.webView())));
    EXPECT_EQ(pageStats(webDiffView(column.webView())).value(QStringLiteral("blocks")).toInt(), 4);

    // The page follows the palette: a dark one turns the page dark and draws the diffs again.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Light comes first because only the dark round sets a palette; the first uses the one the
        // column starts with.
        if (dark)
            column.setPalette(darkPalette());
        const std::optional<DrawnPage> drawn =
            savePageShot(&column, webDiffView(column.webView()), dark ? "diff-column-dark" : "diff-column-light");
        ASSERT_TRUE(drawn);
        // The headers must follow the patch's order exactly, whereas the file list is only
        // searched for each path, so its own order is left open.
        EXPECT_EQ(drawn->headers, QStringList({"src/parser/Lexer.cpp", "docs/getting started.md", "scripts/old.sh",
                                               "settings/config.json"}));
        for (const char* path : {"src/parser/Lexer.cpp", "docs/getting started.md", "scripts/old.sh", "settings/config.json"})
            EXPECT_TRUE(drawn->treePaths.contains(path)) << drawn->treePaths.join(", ").toStdString();
    }
}

} // namespace
