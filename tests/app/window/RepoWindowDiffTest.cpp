// The diff column of a repository window over the real jj: its page made while the board is up
// and used again for every diff, the unified view where the column is too narrow for split panes,
// the file tree's cut names, and what the page says while a diff is still being read.
#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRowsModel.h"
#include "app/diff/DiffColumn.h"
#include "app/diff/DiffPageReserve.h"
#include "app/diff/DiffPages.h"
#include "app/diffpage/WebDiffView.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/BoardView.h"
#include "app/window/RepoWindow.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/Preferences.h"

#include "support/DarkPalette.h"
#include "support/JJRecorder.h"
#include "support/WidgetShot.h"
#include "support/TestRepo.h"
#include "tests/app/diff/WebDiffPageSupport.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include <optional>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Trunk, and a bookmark "wide" whose one commit changes 24 files with long paths, two of them by a
// thousand lines.
struct WideChangeRepo {
    TestRepo repo;
    QStringList paths;

    WideChangeRepo()
    {
        QMap<QString, QByteArray> base;
        QMap<QString, QByteArray> changed;
        for (int i = 0; i < 24; ++i) {
            const QString path = QStringLiteral("services/accounting/reconciliation/src/Reconciliation%1"
                                                "LedgerEntryNormalizationStrategyFactory.cpp")
                                     .arg(i);
            paths.append(path);
            const int lines = i < 2 ? 1000 : 30;
            QByteArray before, after;
            for (int k = 0; k < lines; ++k) {
                before += QStringLiteral("int entry_%1_%2(int amount) { return amount + %2; }\n").arg(i).arg(k).toUtf8();
                after += QStringLiteral("long entry_%1_%2(long amount, long fee) { return amount - fee * %2; }\n")
                             .arg(i)
                             .arg(k)
                             .toUtf8();
            }
            base[path] = before;
            changed[path] = after;
        }
        repo.commit("base", base);
        repo.createBookmark("main");
        repo.commit("Normalize ledger entries", changed);
        repo.createBookmark("wide");
        repo.newChange({"main"});
        BookmarkSettings pinned;
        pinned.pinned = true;
        BookmarkSettingsStore(repo.root()).set(pinned, "wide");
    }
};

// Counts, in the page, the diffs drawn split and unified, and checks the tree's rows: each carries
// its whole path as a tooltip, and no cut name shows its hidden second copy.
QVariantMap pageLook(QWebEngineView* view)
{
    return evaluate(view, QStringLiteral(R"((() => {
        const roots = (el) => [...el.querySelectorAll('*')].filter((e) => e.shadowRoot).map((e) => e.shadowRoot);
        const diffs = roots(document.getElementById('diff-pane'));
        const pres = diffs.flatMap((r) => [...r.querySelectorAll('pre[data-diff-type]')]);
        const tree = roots(document.getElementById('tree-pane'));
        const rows = tree.flatMap((r) => [...r.querySelectorAll('[data-item-path]')]);
        const copies = tree.flatMap((r) => [...r.querySelectorAll('[data-truncate-content="overflow"]')]);
        return {
            split: pres.filter((p) => p.getAttribute('data-diff-type') === 'split').length,
            unified: pres.filter((p) => p.getAttribute('data-diff-type') === 'single').length,
            rows: rows.length,
            titled: rows.filter((r) => r.title === r.getAttribute('data-item-path') && r.title.length > 0).length,
            copiesShown: copies.filter((c) => getComputedStyle(c).display !== 'none').length,
        };
    })())")).toMap();
}

} // namespace

TEST(RepoWindowDiff, ThePageIsReadyBeforeShowDiffAndANarrowColumnShowsUnifiedRows)
{
    qputenv("KELVO_DIFF_PAGE_AHEAD", "1");
    WideChangeRepo fixture;
    Preferences::shared().remove(DiffColumn::widthPreferenceKey);
    // The window's first read ends when the test lets it: the engine starts meanwhile.
    JJRecorder heldRead;
    heldRead.hold(QStringLiteral("log"));
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({fixture.repo.root(), true})));
    window->resize(1300, 800);
    // The web engine's start holds the window's thread: it runs while the window says that it is
    // loading, where nobody waits for the window (this is the process's first page). The page
    // itself, whose load keeps the engine's processes busy for a while, is made after the board.
    std::optional<bool> engineAtLoad;
    std::optional<bool> preparedAtLoad;
    QObject::connect(window->viewModel(), &RepoViewModel::loadFinished, window.get(), [&] {
        engineAtLoad = engineAtLoad.value_or(DiffPages::engineStarted());
        preparedAtLoad = preparedAtLoad.value_or(window->diffPages()->hasPreparedView());
    });
    window->show();
    const QPointer<QWindow> nativeWindow = window->windowHandle();
    const WId nativeId = window->winId();
    ASSERT_TRUE(nativeWindow);

    // Before any diff is asked for, and before the board, the engine has started.
    const bool started = QTest::qWaitFor([] { return DiffPages::engineStarted(); }, 60'000);
    EXPECT_TRUE(window->viewModel()->isLoading());
    heldRead.release();
    ASSERT_TRUE(started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->column("bm:wide") != nullptr; }, 60'000));
    EXPECT_EQ(engineAtLoad, std::optional<bool>(true));
    EXPECT_EQ(preparedAtLoad, std::optional<bool>(false));
    // After the board, still before any diff is asked for, the window makes its page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->diffPages()->hasPreparedView(); }, 60'000))
        << "the page was never made after the board";
    qputenv("KELVO_DIFF_PAGE_AHEAD", "0");
    WebDiffView* page = webDiffView(window->diffPages()->preparedView());
    ASSERT_TRUE(waitForPage(page));
    EXPECT_FALSE(window->board()->column("diff"));
    // The page joined the window without its native window being destroyed and made again (which
    // blanks it on screen and loses its input meanwhile). Only a platform that composites with
    // OpenGL can show that: run this test under X (QT_QPA_PLATFORM=xcb) to see it.
    EXPECT_EQ(window->windowHandle(), nativeWindow.data());
    EXPECT_EQ(window->winId(), nativeId);

    // A double click on the card shows its diff, in the page page.
    auto* wide = qobject_cast<BookmarkColumn*>(window->board()->column("bm:wide"));
    ASSERT_TRUE(wide);
    QListView* list = wide->commitList();
    const auto* rows = qobject_cast<ColumnRowsModel*>(list->model());
    ASSERT_TRUE(rows);
    const QRect card = list->visualRect(rows->index(rows->indexOfIdentity(fixture.repo.commitId("wide"))));
    ASSERT_TRUE(card.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, card.center());
    DiffColumn* diff = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (diff = qobject_cast<DiffColumn*>(window->board()->column("diff"))); }, 10'000));
    EXPECT_EQ(diff->webView(), page);
    ASSERT_TRUE(waitUntil([&] { return pageStats(page).value("blocks").toInt() == 24; }));
    ASSERT_TRUE(waitForRows(page));

    // At the column's first width, split panes would leave a dozen characters of code: unified.
    QVariantMap look = pageLook(page);
    EXPECT_EQ(pageStats(page).value("diffStyle").toString(), "unified");
    EXPECT_GT(look.value("unified").toInt(), 0);
    EXPECT_EQ(look.value("split").toInt(), 0);
    // The tree's long names are cut once, each with its whole path as a tooltip.
    EXPECT_GT(look.value("rows").toInt(), 0);
    EXPECT_EQ(look.value("titled").toInt(), look.value("rows").toInt());
    EXPECT_EQ(look.value("copiesShown").toInt(), 0);

    // A long file shows its first rows at once and draws more as the reader scrolls towards them.
    const QString firstFileRows = QStringLiteral(
        "(() => { const b = document.querySelector('.diff-body'); const r = [...b.querySelectorAll('*')]"
        ".filter((e) => e.shadowRoot).map((e) => e.shadowRoot);"
        " return r.reduce((n, root) => n + root.querySelectorAll('[data-line]').length, 0); })()");
    const int drawn = evaluate(page, firstFileRows).toInt();
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 2000);
    evaluate(page, "document.getElementById('diff-pane').scrollTop = 9000");
    EXPECT_TRUE(waitUntil([&] { return evaluate(page, firstFileRows).toInt() > drawn; }));
    evaluate(page, "document.getElementById('diff-pane').scrollTop = 0");

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            window->setPalette(darkPalette());
        // A new theme draws the files again from the top, a few at a time: the shot waits for all 24.
        EXPECT_TRUE(waitUntil([&] {
            const std::optional<DrawnPage> all = drawnPage(page);
            return all && all->headers.size() == 24;
        }));
        const std::optional<DrawnPage> drawn =
            savePageShot(window.get(), page, dark ? "repo-window-diff-narrow-dark" : "repo-window-diff-narrow-light");
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->headers.size(), 24);
        EXPECT_TRUE(drawn->treePaths.contains(drawn->headers.value(0))) << drawn->treePaths.join(", ").toStdString();
    }

    // Made wide, the column shows the two sides again.
    Preferences::shared().setValue(DiffColumn::widthPreferenceKey, 1400.0);
    EXPECT_TRUE(waitUntil([&] { return pageLook(page).value("split").toInt() > 0; }));
    EXPECT_EQ(pageStats(page).value("diffStyle").toString(), "split");
    Preferences::shared().remove(DiffColumn::widthPreferenceKey);

    // Closed and shown again, the diff comes back in the same page.
    window->selection()->setDiffVisible(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->diffPages()->preparedView() == page; }, 10'000));
    window->selection()->showDiff();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (diff = qobject_cast<DiffColumn*>(window->board()->column("diff"))); }, 10'000));
    EXPECT_EQ(diff->webView(), page);
}

namespace {

// What the page's file list says when it shows a note instead of files ("Loading…", "No files").
QString treeNote(QWebEngineView* view)
{
    return evaluate(view, QStringLiteral("(() => { const n = document.querySelector('#tree-pane > .no-files');"
                                         " return n ? n.textContent : ''; })()"))
        .toString();
}

} // namespace

TEST(RepoWindowDiff, WhileADiffIsReadThePageSaysLoadingAndNoFilesOnlyForACommitWithout)
{
    // "feat" changes one file; "empty" on it changes none.
    TestRepo repo;
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.commit("Add the ledger", {{"ledger.txt", "one\ntwo\n"}});
    repo.createBookmark("feat");
    repo.commit("Nothing changed");
    repo.createBookmark("empty");
    repo.newChange({"main"});
    for (const QString name : {"feat", "empty"}) {
        BookmarkSettings pinned;
        pinned.pinned = true;
        BookmarkSettingsStore(repo.root()).set(pinned, name);
    }
    JJRecorder slowDiffs;
    qputenv("KELVO_DIFF_PAGE_AHEAD", "1");
    // The page is up before the first diff is asked for, as the window makes it ahead: the
    // engine starts while its first read runs (held here until it has), the page after the board.
    slowDiffs.hold(QStringLiteral("log"));
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root(), true})));
    window->resize(1300, 800);
    window->show();
    const bool started = QTest::qWaitFor([] { return DiffPages::engineStarted(); }, 60'000);
    slowDiffs.release();
    ASSERT_TRUE(started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->column("bm:empty") != nullptr; }, 60'000));
    const bool prepared = QTest::qWaitFor([&] { return window->diffPages()->hasPreparedView(); }, 60'000);
    qputenv("KELVO_DIFF_PAGE_AHEAD", "0");
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(waitForPage(webDiffView(window->diffPages()->preparedView())));
    // Every diff read from here on takes seconds, as a large one does (and longer than the page
    // takes to start, so that the page is seen while the first one is read).
    slowDiffs.delay(QStringLiteral("diff"), 4000);

    const auto openDiff = [&](const QString& bookmark) {
        auto* column = qobject_cast<BookmarkColumn*>(window->board()->column("bm:" + bookmark));
        ASSERT_TRUE(column);
        QListView* list = column->commitList();
        const auto* rows = qobject_cast<ColumnRowsModel*>(list->model());
        const QRect card = list->visualRect(rows->index(rows->indexOfIdentity(repo.commitId(bookmark))));
        ASSERT_TRUE(card.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, card.center());
    };

    // The first diff: while it is read, the page says it is loading, never that there are no files.
    openDiff("feat");
    DiffColumn* diff = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (diff = qobject_cast<DiffColumn*>(window->board()->column("diff"))); }, 10'000));
    WebDiffView* page = webDiffView(diff->webView());
    ASSERT_TRUE(waitForPage(page));
    QStringList seen;
    while (window->viewModel()->isDiffLoading()) {
        seen << treeNote(page);
        QTest::qWait(50);
    }
    EXPECT_TRUE(seen.contains(QString::fromUtf8("Loading\u2026"))) << seen.join("|").toStdString();
    EXPECT_FALSE(seen.contains("No files")) << seen.join("|").toStdString();
    ASSERT_TRUE(waitUntil([&] { return pageStats(page).value("blocks").toInt() == 1 && treeNote(page).isEmpty(); }));
    saveScreenshot(window.get(), QStringLiteral("repo-window-diff-loaded"));

    // Another commit: the old file stays (faded) under "Loading…" until the new diff comes; this
    // one has no files, and then says so.
    openDiff("empty");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->isDiffLoading(); }, 10'000));
    ASSERT_TRUE(waitUntil([&] { return !treeNote(page).isEmpty() || !window->viewModel()->isDiffLoading(); }));
    if (window->viewModel()->isDiffLoading()) {
        EXPECT_EQ(treeNote(page), QString::fromUtf8("Loading\u2026"));
        saveScreenshotNow(window.get(), QStringLiteral("repo-window-diff-loading"));
    }
    seen.clear();
    while (window->viewModel()->isDiffLoading()) {
        seen << treeNote(page);
        QTest::qWait(50);
    }
    EXPECT_FALSE(seen.contains("No files")) << seen.join("|").toStdString();
    EXPECT_TRUE(waitUntil([&] { return treeNote(page) == "No files"; })) << treeNote(page).toStdString();
}

namespace {

// Every text that a diff column's "coming" note showed on screen (it was painted), in order, and
// whether a visible loading bar lay over the note's words when it was painted.
class PreparingNotesSeen : public QObject {
public:
    QStringList texts;
    bool coveredByTheLoadingBar = false;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == QStringLiteral("diffColumnPreparing"))
            if (const auto* label = qobject_cast<QLabel*>(watched)) {
                texts.append(label->text());
                const QRect words = QStyle::alignedRect(
                    label->layoutDirection(), label->alignment(),
                    label->fontMetrics().size(Qt::TextSingleLine, label->text()), label->contentsRect());
                const QRect onWindow(label->mapTo(label->window(), words.topLeft()), words.size());
                for (const QProgressBar* bar : label->window()->findChildren<QProgressBar*>())
                    if (bar->isVisible()
                        && QRect(bar->mapTo(bar->window(), QPoint()), bar->size()).intersects(onWindow))
                        coveredByTheLoadingBar = true;
            }
        return false;
    }
};

} // namespace

TEST(RepoWindowDiff, ShowDiffBeforeThePageIsMadeSaysTheDiffIsComingThenShowsIt)
{
    // "feat" adds one file. The window makes no page ahead (KELVO_DIFF_PAGE_AHEAD=0, as after a
    // read that ended before the web engine could start).
    TestRepo repo;
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.commit("Add the ledger", {{"ledger.txt", "one\ntwo\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(repo.root()).set(pinned, "feat");
    qputenv("KELVO_DIFF_PAGE_AHEAD", "0");
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root(), true})));
    window->resize(1300, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->board()->column("bm:feat") != nullptr; }, 60'000));
    ASSERT_FALSE(window->diffPages()->hasPreparedView());

    PreparingNotesSeen seen;
    qApp->installEventFilter(&seen);
    auto* column = qobject_cast<BookmarkColumn*>(window->board()->column("bm:feat"));
    ASSERT_TRUE(column);
    QListView* list = column->commitList();
    const auto* rows = qobject_cast<ColumnRowsModel*>(list->model());
    const QRect card = list->visualRect(rows->index(rows->indexOfIdentity(repo.commitId("feat"))));
    ASSERT_TRUE(card.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, card.center());

    // At once the diff's place says that it is coming, in the window, before the page is made.
    DiffColumn* diff = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (diff = qobject_cast<DiffColumn*>(window->board()->column("diff"))); }, 10'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.texts.isEmpty() || diff->webView(); }, 60'000));
    EXPECT_EQ(seen.texts.value(0), QString::fromUtf8("Preparing the diff\u2026"));
    EXPECT_FALSE(seen.coveredByTheLoadingBar) << "the loading bar was drawn over the note's words";

    // Then the diff itself replaces it, in the page made for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return diff->webView() != nullptr; }, 60'000)) << "no page came";
    qApp->removeEventFilter(&seen);
    WebDiffView* page = webDiffView(diff->webView());
    ASSERT_TRUE(waitForPage(page));
    ASSERT_TRUE(waitUntil([&] { return pageStats(page).value("blocks").toInt() == 1; }));
    ASSERT_TRUE(waitForRows(page));
    EXPECT_FALSE(diff->isPreparingPage());
    const auto* note = diff->findChild<QLabel*>(QStringLiteral("diffColumnPreparing"));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(page->isVisible());
    const std::optional<DrawnPage> drawn = savePageShot(window.get(), page, "repo-window-diff-after-preparing");
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->headers, QStringList{"ledger.txt"});
}
