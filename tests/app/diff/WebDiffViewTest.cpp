// The web diff view: its page comes from the application's resources with the network refused,
// renders a patch, receives it unchanged, and reports file selections and line clicks, ignoring
// malformed messages.
#include "app/diff/PierreFileEntries.h"
#include "app/diffpage/DiffPageGuard.h"
#include "app/diffpage/WebDiffPush.h"
#include "app/diffpage/WebDiffView.h"
#include "tests/app/diff/WebDiffPageSupport.h"

#include "ZUVer/records/ShownDiff.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <utility>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString twoFiles = QStringLiteral(
    "diff --git a/src/main.cpp b/src/main.cpp\n"
    "index 1111111..2222222 100644\n"
    "--- a/src/main.cpp\n"
    "+++ b/src/main.cpp\n"
    "@@ -1,3 +1,5 @@\n"
    " #include <cstdio>\n"
    "-int main() { return 1; }\n"
    "+int main()\n"
    "+{\n"
    "+    return 0; }\n"
    " // end\n"
    "diff --git a/docs/read me.md b/docs/read me.md\n"
    "new file mode 100644\n"
    "index 0000000..3333333\n"
    "--- /dev/null\n"
    "+++ b/docs/read me.md\n"
    "@@ -0,0 +1,2 @@\n"
    "+# Title\n"
    "+Some text.\n");

class WebDiffViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wide enough for the two sides of a split diff beside the tree.
        view.resize(1200, 500);
        view.show();
        ASSERT_TRUE(waitForPage(&view));
    }

    void show(const QString& patch)
    {
        view.setData(patch, pierreFileEntries(patch));
        ASSERT_TRUE(waitForRows(&view));
    }

    WebDiffView view;
};

TEST_F(WebDiffViewTest, PageComesFromResourcesAndReachesNothingOutside)
{
    EXPECT_EQ(view.page()->url(), WebDiffView::pageUrl());
    show(twoFiles);
    // Whatever the page tries, nothing leaves the machine: a fetch, an image and a navigation.
    evaluate(&view, QStringLiteral("fetch('https://example.com/x').catch(() => 0);"
                                   "const img = new Image(); img.src = 'http://example.com/i.png';"
                                   "document.body.append(img); location.href = 'https://example.com/';"));
    QTest::qWait(500);
    EXPECT_EQ(view.page()->url(), WebDiffView::pageUrl());
    for (const QUrl& url : DiffWebPage::sharedInterceptor()->refused())
        EXPECT_FALSE(LocalOnlyRequestInterceptor::isLocal(url)) << url.toString().toStdString();
    EXPECT_TRUE(LocalOnlyRequestInterceptor::isLocal(QUrl(QStringLiteral("qrc:/kelvo/diff-page/diff.html"))));
    EXPECT_FALSE(LocalOnlyRequestInterceptor::isLocal(QUrl(QStringLiteral("https://esm.sh/@pierre/diffs"))));
    EXPECT_FALSE(LocalOnlyRequestInterceptor::isLocal(QUrl(QStringLiteral("file:///etc/passwd"))));
    const QStringList errors = view.diffPage()->consoleMessages().filter(QStringLiteral("error:"));
    for (const QString& line : errors)
        EXPECT_TRUE(line.contains(QStringLiteral("example.com"))) << line.toStdString();
}

TEST_F(WebDiffViewTest, RendersTreeAndSideBySideDiffs)
{
    show(twoFiles);
    const QVariantMap stats = pageStats(&view);
    EXPECT_EQ(stats.value(QStringLiteral("blocks")).toInt(), 2);
    EXPECT_EQ(evaluate(&view, QStringLiteral("[...document.querySelectorAll('.diff-header')].map(h => h.textContent)"))
                  .toStringList(),
              (QStringList{QStringLiteral("src/main.cpp"), QStringLiteral("docs/read me.md")}));
    // Highlighted, split, with coloured additions: the injected styles took effect on this engine.
    const QVariantMap look = evaluate(&view, QStringLiteral(R"((() => {
        const root = document.querySelector('.diff-block diffs-container, .diff-block [data-diffs]')?.shadowRoot
            ?? [...document.querySelectorAll('.diff-block *')].find(e => e.shadowRoot)?.shadowRoot;
        const added = root.querySelector('[data-line-type="change-addition"]');
        const token = [...root.querySelectorAll('[data-line] span')].find(s => getComputedStyle(s).color !== getComputedStyle(root.host).color);
        return { split: !!root.querySelector('[data-additions]') && !!root.querySelector('[data-deletions]'),
                 addedBackground: added ? getComputedStyle(added).backgroundColor : '',
                 coloredToken: !!token };
    })())")).toMap();
    EXPECT_TRUE(look.value(QStringLiteral("split")).toBool());
    EXPECT_TRUE(look.value(QStringLiteral("coloredToken")).toBool());
    const QString background = look.value(QStringLiteral("addedBackground")).toString();
    EXPECT_FALSE(background.isEmpty() || background == u"rgba(0, 0, 0, 0)") << background.toStdString();
}

// One file of 200 lines in one hunk: 40 unchanged, 60 removed, 60 added, 40 unchanged.
QString longFile(const QString& path)
{
    QString patch = QStringLiteral("diff --git a/%1 b/%1\nindex 1111111..2222222 100644\n--- a/%1\n+++ b/%1\n"
                                   "@@ -1,140 +1,140 @@\n").arg(path);
    for (int i = 0; i < 40; ++i)
        patch += QStringLiteral(" int kept%1 = %1;\n").arg(i);
    for (int i = 0; i < 60; ++i)
        patch += QStringLiteral("-int old%1 = %1;\n").arg(i);
    for (int i = 0; i < 60; ++i)
        patch += QStringLiteral("+long new%1 = %1;\n").arg(i);
    for (int i = 40; i < 79; ++i)
        patch += QStringLiteral(" int kept%1 = %1;\n").arg(i);
    return patch + QStringLiteral(" int lastLineOfTheFile = 0;\n");
}

TEST_F(WebDiffViewTest, AFileLongerThanThePaneShowsItsFirstRowsFirstThenAllOfItInColour)
{
    // Highlighted code, and a file type drawn as plain text.
    for (const auto& [path, coloured] : {std::pair{QStringLiteral("src/long.cpp"), true},
                                         std::pair{QStringLiteral("data/long.dat"), false}}) {
        SCOPED_TRACE(path.toStdString());
        show(longFile(path));
        const QVariantMap stats = pageStats(&view);
        EXPECT_EQ(stats.value(QStringLiteral("parts")).toInt(), 1);
        const QVariantMap shown = evaluate(&view, QStringLiteral(R"((() => {
            const root = [...document.querySelectorAll('.diff-block *')].find(e => e.shadowRoot).shadowRoot;
            const rows = [...root.querySelectorAll('[data-additions] [data-line]')];
            const token = [...root.querySelectorAll('[data-line] span')].find(s => getComputedStyle(s).color !== getComputedStyle(root.host).color);
            return { rows: rows.length, last: rows.length ? rows[rows.length - 1].textContent : '',
                     oldRows: root.querySelectorAll('[data-deletions] [data-line]').length, coloured: !!token };
        })())")).toMap();
        // Every row of the file on both sides, not only the first ones drawn.
        EXPECT_EQ(shown.value(QStringLiteral("rows")).toInt(), 140);
        EXPECT_EQ(shown.value(QStringLiteral("oldRows")).toInt(), 140);
        EXPECT_TRUE(shown.value(QStringLiteral("last")).toString().contains(QStringLiteral("lastLineOfTheFile")))
            << shown.value(QStringLiteral("last")).toString().toStdString();
        EXPECT_EQ(shown.value(QStringLiteral("coloured")).toBool(), coloured);
        if (coloured) {
            const std::optional<DrawnPage> drawn = savePageShot(&view, &view, QStringLiteral("diff-long-file"));
            ASSERT_TRUE(drawn);
            EXPECT_EQ(drawn->headers, QStringList{path});
        }
    }
}

// `files` files of `lines` removed and `lines` added lines each, named after `prefix`.
QString manyFiles(const QString& prefix, int files, int lines = 50)
{
    QString patch;
    for (int f = 0; f < files; ++f) {
        patch += QStringLiteral("diff --git a/%1/f%2.cpp b/%1/f%2.cpp\nindex 1111111..2222222 100644\n"
                                "--- a/%1/f%2.cpp\n+++ b/%1/f%2.cpp\n@@ -1,%3 +1,%3 @@\n").arg(prefix).arg(f).arg(lines);
        for (int i = 0; i < lines; ++i)
            patch += QStringLiteral("-int %1_old_value_number_%2 = compute(%2, \"an older text\");\n").arg(prefix).arg(i);
        for (int i = 0; i < lines; ++i)
            patch += QStringLiteral("+long %1_new_value_number_%2 = compute(%2, \"a newer text\");\n").arg(prefix).arg(i);
    }
    return patch;
}

TEST_F(WebDiffViewTest, APatchArrivingInPiecesGivesWayToANewerOne)
{
    // Long enough to go over in several pieces, and its first file alone longer than the first
    // piece: the first rows show from the part of it that has come.
    const QString older = manyFiles(QStringLiteral("older/long"), 1, 600) + manyFiles(QStringLiteral("older"), 300);
    ASSERT_GT(WebDiffPush::pieces(older).size(), 4);
    view.setData(older, pierreFileEntries(older));
    const int olderPush = view.pushCount();
    ASSERT_TRUE(waitUntil([&] { return pageStats(&view).value(QStringLiteral("firstPaintAt")).toDouble() > 0; }));
    const QVariantMap arriving = pageStats(&view);
    ASSERT_EQ(arriving.value(QStringLiteral("push")).toInt(), olderPush);
    ASSERT_FALSE(arriving.value(QStringLiteral("complete")).toBool());
    EXPECT_EQ(arriving.value(QStringLiteral("early")).toInt(), 1);
    ASSERT_TRUE(view.isSendingPieces());

    const QString newer = manyFiles(QStringLiteral("newer"), 3);
    view.setData(newer, pierreFileEntries(newer));
    // A piece of the older patch still on its way when the newer one began.
    evaluate(&view, QStringLiteral("window.__kelvoCombined.appendPatch(%1, %2, true)")
                        .arg(olderPush)
                        .arg(QStringLiteral("'diff --git a/older/late.cpp b/older/late.cpp\\n'")));
    ASSERT_TRUE(waitUntil([&] { return !view.isSendingPieces(); }));
    ASSERT_TRUE(waitForRows(&view));
    QTest::qWait(300);
    EXPECT_EQ(evaluate(&view, QStringLiteral("window.__kelvoCombined.lastPatch()")).toString(), newer);
    EXPECT_EQ(evaluate(&view, QStringLiteral("[...document.querySelectorAll('.diff-header')].map(h => h.textContent)"))
                  .toStringList(),
              (QStringList{QStringLiteral("newer/f0.cpp"), QStringLiteral("newer/f1.cpp"), QStringLiteral("newer/f2.cpp")}));

    // The older patch again, whole, once nothing else comes after it: every one of its files.
    view.setData(older, pierreFileEntries(older));
    ASSERT_TRUE(waitUntil([&] { return pageStats(&view).value(QStringLiteral("files")).toInt() > 0; }));
    EXPECT_EQ(pageStats(&view).value(QStringLiteral("blocks")).toInt(), 301);
    EXPECT_EQ(evaluate(&view, QStringLiteral("window.__kelvoCombined.lastPatch()")).toString(), older);
    // The long file's first rows, drawn from its first part, gave way to all of it: its block is as
    // tall as its 600 rows, in colour.
    ASSERT_TRUE(waitForRows(&view));
    const QVariantMap first = evaluate(&view, QStringLiteral(R"((() => {
        const block = document.querySelector('.diff-block');
        const root = [...block.querySelectorAll('*')].find(e => e.shadowRoot).shadowRoot;
        const token = [...root.querySelectorAll('[data-line] span')].find(s => getComputedStyle(s).color !== getComputedStyle(root.host).color);
        return { path: block.dataset.path, height: block.offsetHeight, coloured: !!token };
    })())")).toMap();
    EXPECT_EQ(first.value(QStringLiteral("path")).toString(), QStringLiteral("older/long/f0.cpp"));
    EXPECT_GE(first.value(QStringLiteral("height")).toInt(), 600 * 20);
    EXPECT_TRUE(first.value(QStringLiteral("coloured")).toBool());
}

TEST_F(WebDiffViewTest, ALongFileKeepsOnlyTheRowsAroundTheScrolledToPlaceDrawn)
{
    // One hunk of 1,500 rows side by side: row N shows line N + 1 on both sides; short files after it.
    show(manyFiles(QStringLiteral("long"), 1, 1500) + manyFiles(QStringLiteral("tail"), 40, 60));
    // Where the reader scrolls to, as a share of the file's height: the middle, the end, back to
    // the start, and back into it from the patch's end, far enough below for the file to be dropped.
    for (const auto& [share, fromFarBelow] : {std::pair{0.5, false}, std::pair{0.97, false}, std::pair{0.0, false},
                                              std::pair{0.6, true}}) {
        SCOPED_TRACE(share);
        if (fromFarBelow) {
            const int dropped = pageStats(&view).value(QStringLiteral("unmounts")).toInt();
            evaluate(&view, QStringLiteral("document.getElementById('diff-pane').scrollTop = 1e9; true"));
            ASSERT_TRUE(waitUntil([&] { return pageStats(&view).value(QStringLiteral("unmounts")).toInt() > dropped; }));
        }
        const int expected = evaluate(&view, QStringLiteral(R"((() => {
            const pane = document.getElementById('diff-pane');
            const body = document.querySelector('.diff-body');
            pane.scrollTop = body.offsetTop + %1 * body.offsetHeight;
            return Math.floor((pane.scrollTop + pane.clientHeight / 2 - body.offsetTop) / 20) + 1;
        })())").arg(share)).toInt();
        // The line in the middle of the pane, once it is drawn and coloured, and the rows drawn.
        QVariantMap shown;
        const bool drawn = waitUntil([&] {
            shown = evaluate(&view, QStringLiteral(R"((() => {
                const pane = document.getElementById('diff-pane').getBoundingClientRect();
                const root = [...document.querySelectorAll('.diff-block *')].find(e => e.shadowRoot).shadowRoot;
                const x = pane.left + pane.width * 3 / 4, y = pane.top + pane.height / 2;
                const row = root.elementsFromPoint(x, y).find(e => e.matches && e.matches('[data-additions] [data-line]'));
                const token = row && [...row.querySelectorAll('span')].find(s => getComputedStyle(s).color !== getComputedStyle(root.host).color);
                const rows = [...root.querySelectorAll('[data-additions] [data-line]')].map(r => Number(r.dataset.line));
                return { line: row ? Number(row.dataset.line) : 0, coloured: !!token,
                         drawn: rows.length, first: Math.min(...rows), last: Math.max(...rows) };
            })())")).toMap();
            return shown.value(QStringLiteral("line")).toInt() > 0 && shown.value(QStringLiteral("coloured")).toBool();
        }, 10000);
        EXPECT_TRUE(drawn) << QJsonDocument::fromVariant(shown).toJson().toStdString();
        EXPECT_NEAR(shown.value(QStringLiteral("line")).toInt(), expected, 3);
        // Never the whole file: only the rows around the place, in one stretch.
        EXPECT_LT(shown.value(QStringLiteral("drawn")).toInt(), 1500);
        EXPECT_EQ(shown.value(QStringLiteral("last")).toInt() - shown.value(QStringLiteral("first")).toInt() + 1,
                  shown.value(QStringLiteral("drawn")).toInt());
        EXPECT_LE(shown.value(QStringLiteral("first")).toInt(), expected);
        EXPECT_GE(shown.value(QStringLiteral("last")).toInt(), expected);
    }

    // A screen at a time, as a reader pages down: a frame after each step, the rows at the pane's top
    // and foot are drawn and in colour, without waiting for anything else.
    for (int step = 1; step <= 12; ++step) {
        SCOPED_TRACE(step);
        evaluate(&view, QStringLiteral(R"((() => {
            const pane = document.getElementById('diff-pane');
            pane.scrollTop += pane.clientHeight;
            window.testFramesDrawn = false;
            requestAnimationFrame(() => requestAnimationFrame(() => { window.testFramesDrawn = true; }));
            return true;
        })())"));
        ASSERT_TRUE(waitUntil([&] { return evaluate(&view, QStringLiteral("window.testFramesDrawn")).toBool(); }));
        const QVariantMap edges = evaluate(&view, QStringLiteral(R"((() => {
            const pane = document.getElementById('diff-pane').getBoundingClientRect();
            const root = [...document.querySelectorAll('.diff-block *')].find(e => e.shadowRoot).shadowRoot;
            const at = (y) => {
                const row = root.elementsFromPoint(pane.left + pane.width * 3 / 4, y).find(e => e.matches && e.matches('[data-additions] [data-line]'));
                const token = row && [...row.querySelectorAll('span')].find(s => getComputedStyle(s).color !== getComputedStyle(root.host).color);
                return row ? (token ? 'coloured' : 'plain') : 'none';
            };
            return { top: at(pane.top + 30), foot: at(pane.bottom - 5) };
        })())")).toMap();
        EXPECT_EQ(edges.value(QStringLiteral("top")).toString(), QStringLiteral("coloured"));
        EXPECT_EQ(edges.value(QStringLiteral("foot")).toString(), QStringLiteral("coloured"));
    }
}

// A new C++ file of `lines` lines in which lines 11 to 60 of every hundred are a block comment whose
// lines read as code.
QString newFileWithComments(const QString& path, int lines)
{
    QString patch = QStringLiteral("diff --git a/%1 b/%1\nnew file mode 100644\nindex 0000000..2222222\n"
                                   "--- /dev/null\n+++ b/%1\n@@ -0,0 +1,%2 @@\n").arg(path).arg(lines);
    for (int n = 1; n <= lines; ++n) {
        const int at = n % 100;
        if (at == 11)
            patch += QStringLiteral("+/* int opened_%1 = %1;\n").arg(n);
        else if (at == 60)
            patch += QStringLiteral("+   int closed_%1 = %1; */\n").arg(n);
        else if (at > 11 && at < 60)
            patch += QStringLiteral("+   int inside_%1 = compute(%1); if (x) { return \"t\"; }\n").arg(n);
        else
            patch += QStringLiteral("+int value_%1 = compute(%1); if (x) { return \"t\"; }\n").arg(n);
    }
    return patch;
}

TEST_F(WebDiffViewTest, ALongFileIsColouredAPartAtATimeAndANewerPatchDoesNotWaitForIt)
{
    // A long file's colours take many seconds to work out: while they are, the page
    // answers, and a newer patch's rows show without waiting for those colours.
    const QString longer = newFileWithComments(QStringLiteral("src/generated.cpp"), 12000);
    view.setData(longer, pierreFileEntries(longer));
    QVariantMap slicing;
    ASSERT_TRUE(waitUntil([&] {
        slicing = pageStats(&view).value(QStringLiteral("slicing")).toMap();
        return slicing.value(QStringLiteral("colouring")).toString() == u"src/generated.cpp"
            && slicing.value(QStringLiteral("turns")).toInt() >= 2;
    })) << QJsonDocument::fromVariant(slicing).toJson().toStdString();
    const int finished = slicing.value(QStringLiteral("finished")).toInt();
    const int abandoned = slicing.value(QStringLiteral("abandoned")).toInt();

    view.setData(twoFiles, pierreFileEntries(twoFiles));
    QVariantMap stats;
    ASSERT_TRUE(waitUntil([&] {
        stats = pageStats(&view);
        return stats.value(QStringLiteral("push")).toInt() == view.pushCount()
            && stats.value(QStringLiteral("firstPaintAt")).toDouble() > 0;
    }));
    // It began while the long file's colours were being worked out, its rows showed before they
    // were finished, and they were given up for it.
    EXPECT_EQ(stats.value(QStringLiteral("begunWhileColouring")).toString(), QStringLiteral("src/generated.cpp"));
    slicing = stats.value(QStringLiteral("slicing")).toMap();
    EXPECT_EQ(slicing.value(QStringLiteral("finished")).toInt(), finished);
    EXPECT_TRUE(waitUntil([&] {
        slicing = pageStats(&view).value(QStringLiteral("slicing")).toMap();
        return slicing.value(QStringLiteral("abandoned")).toInt() == abandoned + 1;
    }));
    EXPECT_EQ(slicing.value(QStringLiteral("finished")).toInt(), finished);
    ASSERT_TRUE(waitForRows(&view));
    EXPECT_EQ(evaluate(&view, QStringLiteral("[...document.querySelectorAll('.diff-header')].map(h => h.textContent)"))
                  .toStringList(),
              (QStringList{QStringLiteral("src/main.cpp"), QStringLiteral("docs/read me.md")}));

    // A long file coloured to the end, worked out in parts by the page's colour worker, and by the
    // page itself where no worker can be made: a comment open across a cut between two parts is
    // still a comment after it (its lines read as code, coloured as code otherwise), and the two
    // colour every line alike.
    WebDiffView workerless;
    workerless.resize(1200, 500);
    workerless.show();
    ASSERT_TRUE(waitForPage(&workerless));
    evaluate(&workerless, QStringLiteral("window.Worker = function () { throw new Error('no workers here'); }; true"));
    const QString comments = newFileWithComments(QStringLiteral("src/comments.cpp"), 1000);
    QVariantMap looksOf[2];
    for (const auto& [page, byWorker] : {std::pair{&view, true}, std::pair{&workerless, false}}) {
        SCOPED_TRACE(byWorker ? "worker" : "page");
        const int before = pageStats(page).value(QStringLiteral("slicing")).toMap().value(QStringLiteral("finished")).toInt();
        page->setData(comments, pierreFileEntries(comments));
        // The file's colours are all worked out, and on every row it keeps drawn.
        ASSERT_TRUE(waitUntil([&] {
            slicing = pageStats(page).value(QStringLiteral("slicing")).toMap();
            return slicing.value(QStringLiteral("finished")).toInt() >= before + 1;
        })) << QJsonDocument::fromVariant(slicing).toJson().toStdString();
        ASSERT_TRUE(waitForRows(page));
        slicing = pageStats(page).value(QStringLiteral("slicing")).toMap();
        EXPECT_EQ(slicing.value(QStringLiteral("finished")).toInt(), before + 1);
        EXPECT_EQ(slicing.value(QStringLiteral("worker")).toBool(), byWorker);
        const QVariantList starts = slicing.value(QStringLiteral("sliceStarts")).toList();
        ASSERT_GE(starts.size(), 2) << QJsonDocument::fromVariant(slicing).toJson().toStdString();
        const QVariantMap looks = evaluate(page, QStringLiteral(R"((() => {
            const root = [...document.querySelectorAll('.diff-block *')].find(e => e.shadowRoot).shadowRoot;
            const look = (n) => {
                const row = root.querySelector(`[data-additions] [data-line="${n}"]`);
                return row ? [...row.querySelectorAll('span')].filter(s => s.textContent.trim() && !s.children.length)
                    .map(s => s.getAttribute('style') || '').join('|') : null;
            };
            const out = {};
            for (let n = 1; n <= 1000; n++) { const l = look(n); if (l !== null) out[n] = l; }
            return out;
        })())")).toMap();
        looksOf[byWorker ? 0 : 1] = looks;
        // Every row of the part a long file keeps drawn (its first 150 here) is in colour, not only
        // those the pane shows.
        EXPECT_EQ(looks.size(), 150);
        const QString comment = looks.value(QStringLiteral("12")).toString();
        const QString code = looks.value(QStringLiteral("5")).toString();
        ASSERT_FALSE(comment.isEmpty());
        ASSERT_NE(comment.section(u'|', 0, 0), code.section(u'|', 0, 0));
        EXPECT_EQ(looks.value(QStringLiteral("112")).toString().toStdString(), comment.toStdString());
        int cutsInComments = 0;
        for (const QVariant& start : starts) {
            // A part begins at this row of the file (its first line is `start` + 1). Where the parts
            // are cut depends on how fast the machine works them out: a cut at the last drawn row
            // has no drawn row after it to compare.
            const int line = start.toInt() + 1;
            if (line % 100 <= 11 || line % 100 >= 60 || !looks.contains(QString::number(line))
                || !looks.contains(QString::number(line + 1)))
                continue;
            ++cutsInComments;
            EXPECT_EQ(looks.value(QString::number(line)).toString().toStdString(), comment.toStdString()) << "line " << line;
            EXPECT_EQ(looks.value(QString::number(line + 1)).toString().toStdString(), comment.toStdString()) << "line " << line + 1;
        }
        EXPECT_GE(cutsInComments, 1) << QJsonDocument::fromVariant(starts).toJson().toStdString();
    }
    EXPECT_FALSE(looksOf[0].isEmpty());
    EXPECT_EQ(looksOf[0], looksOf[1]);
    const std::optional<DrawnPage> drawn = savePageShot(&view, &view, QStringLiteral("diff-long-file-comments"));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->headers, QStringList{QStringLiteral("src/comments.cpp")});
}

TEST_F(WebDiffViewTest, AFileWhoseChangesAreLeftOutShowsWhyInTheirPlace)
{
    // As the window reads a diff for the page: main.cpp's changes pass the (here tiny) limit.
    // (The file shown whole comes first: the page's first-file timing waits for its rows.)
    const qsizetype second = twoFiles.indexOf("diff --git a/docs");
    const QString patch = twoFiles.mid(second) + twoFiles.left(second);
    const QString shown = QString::fromUtf8(ShownDiff::cut(patch.toUtf8(), 60));
    ASSERT_TRUE(shown.contains("kelvo-omitted-bytes: "));
    const QList<PierreFileEntry> entries = pierreFileEntries(shown);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].note.isEmpty());
    EXPECT_TRUE(entries[1].note.startsWith("The changes of this file are too long to show here (")) << entries[1].note.toStdString();
    show(shown);
    const QVariantMap blocks = evaluate(&view, QStringLiteral(R"((() => {
        const out = {};
        for (const block of document.querySelectorAll('.diff-block')) {
            out[block.dataset.path] = block.querySelector('.diff-note')?.textContent ?? 'rows';
        }
        return out;
    })())")).toMap();
    EXPECT_EQ(blocks.value("src/main.cpp").toString(), entries[1].note);
    EXPECT_EQ(blocks.value("docs/read me.md").toString(), "rows");
}

TEST_F(WebDiffViewTest, PatchArrivesByteIdentical)
{
    const QString patch = QStringLiteral("diff --git a/t.txt b/t.txt\r\n--- a/t.txt\r\n+++ b/t.txt\r\n@@ -1 +1 @@\r\n"
                                         "-a `tick` ${x} \\n \\\\ $ \u2028 \"q\" </script>\r\n"
                                         "+b `tock` ${y} \\u0041 \\` \t\u00e9\U0001F600\r\n");
    view.setData(patch, pierreFileEntries(patch));
    ASSERT_TRUE(waitUntil([&] { return view.pushCount() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return evaluate(&view, QStringLiteral("window.__kelvoCombined.lastPatch()")).toString() == patch; }));
}

TEST_F(WebDiffViewTest, UnchangedDataIsNotSentAgain)
{
    show(twoFiles);
    const int pushes = view.pushCount();
    view.setData(twoFiles, pierreFileEntries(twoFiles));
    EXPECT_EQ(view.pushCount(), pushes);
    auto entries = pierreFileEntries(twoFiles);
    entries[0].status = QStringLiteral("A");
    view.setData(twoFiles, entries);
    EXPECT_EQ(view.pushCount(), pushes + 1);
    // Absent and empty lists are the same data.
    view.setData(std::nullopt, std::nullopt);
    const int afterEmpty = view.pushCount();
    view.setData(QString(), QList<PierreFileEntry>{});
    EXPECT_EQ(view.pushCount(), afterEmpty);
    EXPECT_EQ(view.lastPushKey(), QStringLiteral("[]") + QChar(0x0001));
}

TEST_F(WebDiffViewTest, ReportsFileSelectionAndLineClicks)
{
    show(twoFiles);
    QSignalSpy selected(&view, &WebDiffView::fileSelected);
    QSignalSpy selection(&view, &WebDiffView::selectionChanged);
    QSignalSpy clicked(&view, &WebDiffView::diffLineClicked);

    // A file picked in the tree: the page reports it and brings its diff to the top.
    const bool clickedRow = evaluate(&view, QStringLiteral(R"((() => {
        const host = [...document.querySelectorAll('#tree-pane *')].find(e => e.shadowRoot);
        const row = [...host.shadowRoot.querySelectorAll('[data-item-path], button[data-type="item"]')]
            .find(r => (r.dataset.itemPath || r.textContent).includes('read me.md'));
        if (!row) return false;
        row.click();
        return true;
    })())")).toBool();
    ASSERT_TRUE(clickedRow);
    ASSERT_TRUE(waitUntil([&] { return selected.count() > 0; }, 5000));
    EXPECT_EQ(selected.first().first().toString(), QStringLiteral("docs/read me.md"));
    ASSERT_GE(selection.count(), 1);
    EXPECT_EQ(selection.last().first().toStringList(), QStringList{QStringLiteral("docs/read me.md")});

    // A click on a diff line: its number and side.
    const bool clickedLine = evaluate(&view, QStringLiteral(R"((() => {
        const host = [...document.querySelectorAll('.diff-block *')].find(e => e.shadowRoot);
        const line = host.shadowRoot.querySelector('[data-additions] [data-line="2"]');
        if (!line) return false;
        const box = line.getBoundingClientRect();
        for (const type of ['pointerdown', 'pointerup', 'click']) {
            line.dispatchEvent(new PointerEvent(type, { bubbles: true, composed: true, clientX: box.left + 40, clientY: box.top + 4, button: 0, pointerType: 'mouse', isPrimary: true }));
        }
        return true;
    })())")).toBool();
    ASSERT_TRUE(clickedLine);
    ASSERT_TRUE(waitUntil([&] { return clicked.count() > 0; }, 5000));
    EXPECT_EQ(clicked.first().at(0).toInt(), 2);
    EXPECT_FALSE(clicked.first().at(1).toString().isEmpty());
}

TEST_F(WebDiffViewTest, MalformedMessagesAreIgnored)
{
    show(twoFiles);
    QSignalSpy selected(&view, &WebDiffView::fileSelected);
    QSignalSpy selection(&view, &WebDiffView::selectionChanged);
    QSignalSpy clicked(&view, &WebDiffView::diffLineClicked);
    // Straight through the page's channel, as a page gone wrong would send them; then one good one
    // that proves the channel delivers.
    evaluate(&view, QStringLiteral(R"((() => {
        const send = (m) => window.__kelvoCombined.post(m);
        [ 'text', 42, null, [1, 2],
          { type: 'diffLineClicked', lineNumber: 3.5, side: 'additions' },
          { type: 'diffLineClicked', lineNumber: 3 },
          { type: 'diffLineClicked', lineNumber: '3', side: 'additions' },
          { type: 'fileSelected' },
          { type: 'fileSelected', path: 'not/in/the/patch.txt' },
          { type: 'fileSelected', path: 7 },
          { type: 'selectionChanged', paths: ['src/main.cpp', 5] },
          { type: 'selectionChanged', paths: 'src/main.cpp' },
          { type: 'fileSelected', path: 'src/main.cpp' } ].forEach(send);
    })())"));
    // The messages arrive in the order they were sent: the last one's arrival follows every other's.
    ASSERT_TRUE(waitUntil([&] { return selected.count() > 0; }, 5000));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toString(), QStringLiteral("src/main.cpp"));
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(clicked.count(), 0);
}

} // namespace

