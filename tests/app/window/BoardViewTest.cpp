// The board of a repository window against the real jj: the hidden column and the diff column in
// their placed and acting on the repository, and the board keeping its place across new reads.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRowDelegate.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnTexts.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/board/HiddenRowDelegate.h"
#include "app/diff/DiffColumn.h"
#include "app/diffpage/WebDiffView.h"
#include "app/links/CommitDescriptionText.h"
#include "app/sheets/PromoteOneOffSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/BoardView.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/Preferences.h"

#include "support/TestRepo.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"
#include "tests/app/diff/WebDiffPageSupport.h"

#include <QListView>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QMouseEvent>
#include <QTest>
#include <QThread>
#include <QTime>
#include <QMimeData>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace kelvo;
using namespace kelvo::test;

namespace {

// A pinned bookmark on the board, a bookmark of two commits that nothing shows, and the working copy.
struct HiddenRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    HiddenRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("shown work", {{"shown.txt", "shown\n"}});
        repo.createBookmark("shown");
        repo.newChange({"main"});
        repo.commit("tucked first", {{"t1.txt", "one\n"}});
        repo.commit("tucked second", {{"t2.txt", "two\n"}});
        repo.createBookmark("tucked");
        repo.newChange({"main"});
        repo.commit("spare work", {{"spare.txt", "spare\n"}});
        repo.createBookmark("spare");
        repo.newChange({"main"});
        BookmarkSettings pinned;
        pinned.pinned = true;
        BookmarkSettingsStore(repo.root()).set(pinned, "shown");
    }
};

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor(
        [&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000);
}

} // namespace

TEST(BoardView, HiddenColumnPinsAndDragsItsBookmarksOntoTheBoard)
{
    HiddenRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    const QStringList placed = window.board()->slotIDs();
    ASSERT_TRUE(placed.contains("hidden")) << placed.join(",").toStdString();
    EXPECT_EQ(placed.indexOf("hidden") + 1, placed.indexOf("new"));
    EXPECT_FALSE(placed.contains("bm:tucked"));
    auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window.board()->column("hidden"));
    ASSERT_TRUE(hidden);
    QStringList names;
    for (const Bookmark& entry : hidden->entries())
        names.append(entry.name);
    EXPECT_TRUE(names.contains("tucked")) << names.join(",").toStdString();

    QListView* list = hidden->list();
    const auto rowOf = [&](const QString& name) -> QRect {
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (list->model()->index(i, 0).data().toString().contains(name))
                return list->visualRect(list->model()->index(i, 0));
        return {};
    };

    // The row's pin button pins it, without moving the selection.
    const QRect spare = rowOf("spare");
    ASSERT_FALSE(spare.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      HiddenRowDelegate::pinRect(spare, list->font()).center());
    EXPECT_FALSE(window.selection()->selectionColumn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.board()->slotIDs().contains("bm:spare"); }, 30'000))
        << window.board()->slotIDs().join(",").toStdString();
    EXPECT_TRUE(window.viewModel()->isPinned("spare"));

    // A hidden bookmark dragged onto a working-copy column joins that workspace.
    const QRect tucked = rowOf("tucked");
    ASSERT_FALSE(tucked.isNull());
    std::unique_ptr<QMimeData> carried;
    hidden->setDragRunner([&](QMimeData* mime) { carried.reset(mime); });
    const QPoint grab = tucked.center() + QPoint(40, 0);
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, grab);
    QMouseEvent move(QEvent::MouseMove, grab + QPoint(30, 0), list->viewport()->mapToGlobal(grab + QPoint(30, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, grab + QPoint(30, 0));
    ASSERT_TRUE(carried);
    BookmarkColumn* stack = qobject_cast<BookmarkColumn*>(window.board()->column("wcstack:default"));
    ASSERT_TRUE(stack);
    const QPoint at(stack->width() / 2, 20);
    QDragEnterEvent enter(at, Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(stack, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(stack, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.viewModel()->board().includedBookmarkNames.contains("tucked"); }, 30'000));
    EXPECT_FALSE(window.viewModel()->mutationError()) << window.viewModel()->mutationError()->toStdString();
}

TEST(BoardView, DiffColumnShowsTheSelectionsPatchAndReloadsAfterARewrite)
{
    HiddenRepo fixture;
    // The rewrite below looks for a commit ID that sorts after the published one: published with an
    // ID in the lower half of the order, each rewrite finds one at even odds or better.
    for (int again = 0; fixture.repo.commitId("shown") >= QStringLiteral("8"); ++again) {
        ASSERT_LT(again, 60);
        fixture.repo.describe("shown work, for now", "shown");
        fixture.repo.describe("shown work", "shown");
    }
    // Published: once rewritten, the remote bookmark keeps the old commit, with the same change ID,
    // in the repository's state.
    fixture.repo.push("shown");
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    const QString change = fixture.repo.changeId("shown");
    window.selection()->setSelection({change}, ColumnID::bookmark("shown"), change);
    window.selection()->showDiff();
    const QStringList placed = window.board()->slotIDs();
    ASSERT_EQ(placed.indexOf("bm:shown") + 1, placed.indexOf("diff")) << placed.join(",").toStdString();
    auto* diff = qobject_cast<DiffColumn*>(window.board()->column("diff"));
    ASSERT_TRUE(diff);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.viewModel()->diffText().value_or(QString()).contains("shown.txt"); }, 30'000));
    EXPECT_EQ(diff->headerTexts(), QStringList({change.left(12), "shown work"}));
    EXPECT_FALSE(diff->isShowingError());

    // A rewrite keeps the change ID and changes the commit ID: the column loads again. The remote
    // bookmark still names the published commit, so the state holds two commits of the change;
    // described until the published one sorts first, the header cannot pass by the order alone.
    const QString key = diff->selectionKey();
    const QString published = fixture.repo.commitId("shown");
    QString described = "shown work, described";
    fixture.repo.describe(described, "shown");
    for (int again = 1; fixture.repo.commitId("shown") < published; ++again) {
        ASSERT_LT(again, 40);
        described = QStringLiteral("shown work, described %1").arg(again);
        fixture.repo.describe(described, "shown");
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return diff->selectionKey() != key && diff->headerTexts().value(1) == described
                   && !window.viewModel()->isDiffLoading()
                   && window.viewModel()->diffText().value_or(QString()).contains("shown.txt");
        },
        30'000))
        << diff->headerTexts().join(" | ").toStdString();
    // As drawn, in either scheme: the patch's one file listed and its added line shown (in the
    // window's first page, which comes after the column).
    ASSERT_TRUE(QTest::qWaitFor([&] { return diff->webView() != nullptr; }, 60'000)) << "no page came";
    auto* page = webDiffView(diff->webView());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            window.setPalette(darkPalette());
        const std::optional<DrawnPage> drawn = savePageShot(&window, page, dark ? "board-diff-dark" : "board-diff-light");
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->headers, QStringList{"shown.txt"});
        EXPECT_EQ(drawn->treePaths, QStringList{"shown.txt"});
        EXPECT_FALSE(drawn->added.isEmpty());
    }
}

namespace {

// Bookmarks on the board side by side, a piece of one-off work and local work under the working copy.
struct WorkRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    QString oneOffCommit;

    explicit WorkRepo(int extraBookmarks = 0)
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("inner work", {{"i.txt", "i\n"}});
        repo.createBookmark("inner");
        repo.commit("feat work", {{"f.txt", "f\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"});
        repo.commit("solo work", {{"s.txt", "s\n"}});
        repo.createBookmark("solo");
        QStringList pinned{"feat", "solo"};
        for (int i = 0; i < extraBookmarks; ++i) {
            const QString name = QStringLiteral("extra%1").arg(i);
            repo.newChange({"main"});
            repo.commit(name + " work", {{name + ".txt", "x\n"}});
            repo.createBookmark(name);
            pinned.append(name);
        }
        repo.newChange({"main"}, "one-off idea");
        repo.writeFile("idea.txt", "idea\n");
        oneOffCommit = repo.commitId("@");
        repo.newChange({"main"});
        repo.commit("local work", {{"local.txt", "local\n"}});
        BookmarkSettingsStore store(repo.root());
        for (const QString& name : pinned) {
            BookmarkSettings settings;
            settings.pinned = true;
            store.set(settings, name);
        }
    }
};

BookmarkColumn* bookmarkColumn(RepoWindow& window, const QString& slotID)
{
    return qobject_cast<BookmarkColumn*>(window.board()->column(slotID));
}

// The middle of the list row that shows a commit.
QPoint rowCenter(BookmarkColumn* column, const QString& summary)
{
    QListView* list = column->commitList();
    QAbstractItemModel* model = list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i, 0);
        if (index.data(Qt::DisplayRole).toString().contains(summary)
            || index.data(Qt::AccessibleTextRole).toString().contains(summary))
            return list->visualRect(index).center();
    }
    return {};
}

// `count` bookmarks "wide00", "wide01", … on one commit of their own above main, all pinned, with the
// working copy back on main: more lanes than a 700-pixel window shows. Their commit is made in a later
// second than the fixture's (author times are whole seconds, and lanes of equal times go by name), so
// their lanes come first and "feat" and "solo" stand together after them.
QStringList pinWideLanes(WorkRepo& fixture, int count)
{
    QStringList wide;
    for (int i = 0; i < count; ++i)
        wide.append(QStringLiteral("wide%1").arg(i, 2, 10, QLatin1Char('0')));
    QThread::msleep(1010 - QTime::currentTime().msec());
    fixture.repo.newChange({"main"});
    fixture.repo.commit("wide work", {{"wide.txt", "w\n"}});
    fixture.repo.jj(QStringList{"bookmark", "create", "-r", "@-"} + wide);
    fixture.repo.newChange({"main"});
    BookmarkSettingsStore store(fixture.repo.root());
    for (const QString& name : wide) {
        BookmarkSettings settings;
        settings.pinned = true;
        store.set(settings, name);
    }
    return wide;
}

} // namespace

TEST(BoardView, DraggingACardOntoAnotherColumnRebasesIt)
{
    WorkRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    BookmarkColumn* from = bookmarkColumn(window, "bm:feat");
    BookmarkColumn* to = bookmarkColumn(window, "bm:solo");
    ASSERT_TRUE(from && to);
    QTest::qWait(100);
    const QPoint start = rowCenter(from, "feat work");
    const QPoint target = rowCenter(to, "solo work");
    ASSERT_FALSE(start.isNull());
    ASSERT_FALSE(target.isNull());

    // The drag starts from a press and a move on the card, as the user's does; the platform's drag
    // loop (which has nothing to run on an offscreen display) is replaced by delivering its data
    // to the other column the way the loop would: enter, move, drop.
    std::unique_ptr<QMimeData> carried;
    from->setDragRunner([&](QMimeData* mime) { carried.reset(mime); });
    QWidget* source = from->commitList()->viewport();
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, start + QPoint(30, 0), source->mapToGlobal(start + QPoint(30, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(source, &move);
    ASSERT_TRUE(carried);
    QWidget* destination = to->commitList()->viewport();
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(target, actions, carried.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(destination, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent over(target, actions, carried.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(destination, &over);
    ASSERT_TRUE(over.isAccepted());
    QDropEvent drop(QPointF(target), actions, carried.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(destination, &drop);
    EXPECT_TRUE(drop.isAccepted());
    QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 0));

    const QString soloTip = fixture.repo.commitId("solo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.log("feat-", "commit_id").value(0) == soloTip; }, 30'000))
        << fixture.repo.log("feat-", "commit_id").join(",").toStdString();
}

TEST(BoardView, AnOutsideDescribeReachesTheBoardKeepingScrollAndSelection)
{
    WorkRepo fixture(6);
    // A bookmark longer than its column is high, so that its list scrolls.
    fixture.repo.newChange({"main"});
    for (int i = 0; i < 14; ++i)
        fixture.repo.commit(QStringLiteral("long work %1").arg(i), {{QStringLiteral("long%1.txt").arg(i), "l\n"}});
    fixture.repo.createBookmark("long");
    fixture.repo.newChange({"main"});
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(fixture.repo.root()).set(pinned, "long");
    RepoWindow window(fixture.repo.root());
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    QScrollBar* bar = window.board()->scrollArea()->horizontalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 5'000));
    BookmarkColumn* longColumn = bookmarkColumn(window, "bm:long");
    ASSERT_TRUE(longColumn);
    window.board()->scrollArea()->ensureWidgetVisible(window.board()->frame("bm:long"));
    QScrollBar* down = longColumn->commitList()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return down->maximum() > 40; }, 5'000));
    down->setValue(down->maximum() / 2 + 3);
    const int scrolledDown = down->value();
    bar->setValue(bar->maximum() / 2 + 7);
    const int scrolled = bar->value();
    const QString change = fixture.repo.changeId("extra3");
    window.selection()->setSelection({change}, ColumnID::bookmark("extra3"), change);
    QWidget* column = window.board()->column("bm:extra3");

    QElapsedTimer clock;
    clock.start();
    // One outside command rewrites a column beside the selected one and a commit in the middle of
    // the scrolled one.
    fixture.repo.jj({"describe", "-r", "extra4", "-m", "described outside", "-r", "long--"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            BookmarkColumn* described = bookmarkColumn(window, "bm:extra4");
            return described && !described->inputs().commits.isEmpty()
                   && described->inputs().commits[0].summary() == "described outside";
        },
        30'000));
    // The target is two seconds; machines under load are measured in the benchmark, not here.
    std::cout << "[board] outside describe on the board after " << clock.elapsed() << " ms" << std::endl;
    EXPECT_EQ(longColumn->inputs().commits.value(2).summary(), "described outside");
    QTest::qWait(100); // the lists lay their rows out on a timer
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(down->value(), scrolledDown);
    EXPECT_EQ(bookmarkColumn(window, "bm:long"), longColumn);
    EXPECT_EQ(window.board()->column("bm:extra3"), column);
    EXPECT_EQ(window.selection()->selectedCommitIDs(), QStringList{change});
    EXPECT_EQ(window.selection()->selectionColumn(), ColumnID::bookmark("extra3"));
}

TEST(BoardView, TheHiddenColumnIsMadeAgainOnlyByAReadThatChangesIt)
{
    HiddenRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window.board()->column("hidden"));
    ASSERT_TRUE(hidden);
    const auto tuckedSummary = [&] {
        for (const Bookmark& entry : hidden->entries())
            if (entry.name == "tucked" && !entry.commitIDs.isEmpty())
                if (const auto& state = window.viewModel()->repoState())
                    if (const JJCommit* tip = findCommit(state->commits, entry.commitIDs.first()))
                        return tip->summary();
        return QString();
    };
    const auto shownSummary = [&] {
        auto* column = qobject_cast<BookmarkColumn*>(window.board()->column("bm:shown"));
        return column && !column->inputs().commits.isEmpty() ? column->inputs().commits[0].summary() : QString();
    };
    int reads = 0;
    QObject::connect(window.viewModel(), &RepoViewModel::boardChanged, [&] { ++reads; });

    // A click that selects a card, on the board or in the hidden column, lists no entry again: only
    // the tint of the rows follows it.
    const auto tuckedSelected = [&] {
        const QList<HiddenPanelRow>& shown = hidden->rowsModel()->rows();
        for (int i = 0; i < shown.size(); ++i)
            if (HiddenEntries::entryName(shown[i]) == "tucked" && shown[i].as<HiddenPanelRow::Bookmark>())
                return hidden->rowsModel()->look(i).isSelected;
        return false;
    };
    const auto clickRow = [](QListView* list, const std::function<bool(int)>& wanted) {
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (wanted(i)) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  list->visualRect(list->model()->index(i, 0)).center());
                return true;
            }
        return false;
    };
    auto* shownColumn = qobject_cast<BookmarkColumn*>(window.board()->column("bm:shown"));
    ASSERT_TRUE(shownColumn);
    const auto* shownRows = static_cast<const ColumnRowsModel*>(shownColumn->commitList()->model());
    const int atStart = hidden->refreshCount();
    ASSERT_TRUE(clickRow(hidden->list(), [&](int i) {
        return hidden->list()->model()->index(i, 0).data().toString().contains("tucked second");
    }));
    ASSERT_TRUE(QTest::qWaitFor(tuckedSelected, 5'000));
    ASSERT_TRUE(clickRow(shownColumn->commitList(), [&](int i) { return shownRows->row(i)->kind == ColumnRow::Kind::card; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.selection()->selectionColumn() == ColumnID::bookmark("shown"); }, 5'000));
    EXPECT_FALSE(tuckedSelected());
    EXPECT_EQ(hidden->refreshCount(), atStart);

    // A read that changes only a column on the board leaves the hidden column as it is.
    int before = hidden->refreshCount();
    fixture.repo.describe("shown again", "shown");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSummary() == "shown again"; }, 30'000));
    QTest::qWait(300);
    EXPECT_GE(reads, 1);
    EXPECT_EQ(hidden->refreshCount(), before);

    // A read that changes one of its bookmarks makes it again, once.
    before = hidden->refreshCount();
    reads = 0;
    fixture.repo.describe("tucked again", "tucked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tuckedSummary() == "tucked again"; }, 30'000));
    QTest::qWait(300);
    EXPECT_GE(reads, 1);
    EXPECT_EQ(hidden->refreshCount(), before + 1);
    bool listed = false;
    QAbstractItemModel* rows = hidden->list()->model();
    for (int i = 0; i < rows->rowCount(); ++i)
        listed = listed || rows->index(i, 0).data().toString().contains("tucked again");
    EXPECT_TRUE(listed);

    // A read after which an entry's tip became immutable makes it again too: its chip turns grey.
    const auto tuckedChip = [&] {
        const QList<HiddenPanelRow>& shown = hidden->rowsModel()->rows();
        for (int i = 0; i < shown.size(); ++i)
            if (HiddenEntries::entryName(shown[i]) == "tucked" && shown[i].as<HiddenPanelRow::Bookmark>())
                return std::optional(hidden->rowsModel()->look(i).chip);
        return std::optional<HiddenRowLook::Chip>();
    };
    EXPECT_EQ(tuckedChip(), std::optional(HiddenRowLook::Chip::blue));
    before = hidden->refreshCount();
    fixture.repo.jj({"config", "set", "--repo", "revset-aliases.\"immutable_heads()\"",
                     "builtin_immutable_heads() | tucked"});
    fixture.repo.describe("shown once more", "shown");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSummary() == "shown once more"; }, 30'000));
    QTest::qWait(300);
    EXPECT_EQ(hidden->refreshCount(), before + 1);
    EXPECT_EQ(tuckedChip(), std::optional(HiddenRowLook::Chip::gray));
}

TEST(BoardView, AnOutsideChangeToHiddenBookmarksListsThemRightKeepingSearchSelectionAndScroll)
{
    // Enough hidden bookmarks that the column scrolls: forty on one commit, listed by name.
    HiddenRepo fixture;
    QStringList many;
    for (int i = 1; i <= 40; ++i)
        many << QStringLiteral("h%1").arg(i, 2, 10, QLatin1Char('0'));
    fixture.repo.jj(QStringList{"bookmark", "create", "-r", "spare"} + many);
    // And one of two commits, to open.
    fixture.repo.newChange({"main"});
    fixture.repo.commit("deep first", {{"d1.txt", "one\n"}});
    fixture.repo.commit("deep second", {{"d2.txt", "two\n"}});
    fixture.repo.createBookmark("deep");
    fixture.repo.newChange({"main"});
    std::unique_ptr<RepoWindow> made(static_cast<RepoWindow*>(RepoWindow::make({fixture.repo.root()})));
    RepoWindow& window = *made;
    window.resize(1500, 600);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window.board()->column("hidden"));
    ASSERT_TRUE(hidden);
    QListView* list = hidden->list();

    // What jj lists besides trunk and the pinned bookmark, and what the column shows: its rows' own
    // names, and each row's summary as the row says it.
    const auto jjHidden = [&] {
        QStringList names = fixture.repo.jj({"bookmark", "list", "-T", "name ++ \"\\n\""}).split('\n', Qt::SkipEmptyParts);
        names.removeAll("main");
        names.removeAll("shown");
        names.removeDuplicates();
        names.sort();
        return names;
    };
    const auto shownNames = [&] {
        QStringList names;
        for (const HiddenPanelRow& row : hidden->rowsModel()->rows())
            if (const auto* b = row.as<HiddenPanelRow::Bookmark>())
                names << b->name;
        names.sort();
        return names;
    };
    const auto rowText = [&](const QString& name) {
        const int at = int(hidden->rowsModel()->rows().indexOf(HiddenPanelRow::bookmark(name)));
        return at < 0 ? QString() : list->model()->index(at, 0).data().toString();
    };
    ASSERT_EQ(shownNames(), jjHidden());

    // A row half-way down is selected, and the list scrolled to a place of its own.
    const auto clickRow = [&](const QString& name) {
        const int at = int(hidden->rowsModel()->rows().indexOf(HiddenPanelRow::bookmark(name)));
        list->scrollTo(list->model()->index(at, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(list->model()->index(at, 0)).center());
    };
    clickRow("h20");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.selection()->selectionColumn() == ColumnID::hidden(); }, 5'000));
    const QStringList selected = window.selection()->selectedCommitIDs();
    ASSERT_FALSE(selected.isEmpty());
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);

    struct Case {
        const char* what;
        QStringList args;
        const char* listed;   // a name the column must list after it
        const char* gone;     // a name it must no longer list
        const char* summary;  // what the listed one's row says under its name
    };
    const Case cases[] = {
        {"a new hidden bookmark", {"bookmark", "create", "-r", "spare", "h00"}, "h00", nullptr, "spare work"},
        {"a renamed one", {"bookmark", "rename", "h05", "h05-renamed"}, "h05-renamed", "h05", "spare work"},
        {"a deleted one", {"bookmark", "delete", "h07"}, nullptr, "h07", nullptr},
        {"one moved onto another commit", {"bookmark", "set", "--allow-backwards", "-r", "tucked", "h30"}, "h30", nullptr, "tucked second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture.repo.jj(c.args);
        const QStringList expected = jjHidden();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shownNames() == expected && (!c.listed || rowText(c.listed).contains(c.summary)); }, 30'000))
            << shownNames().join(' ').toStdString() << " / " << (c.listed ? rowText(c.listed).toStdString() : "");
        if (c.gone) {
            EXPECT_FALSE(shownNames().contains(c.gone));
        }
        QTest::qWait(100); // the list lays its rows out on a timer
        // The view laid out every row the model has, the last one too.
        const int count = list->model()->rowCount();
        EXPECT_EQ(count, expected.size());
        EXPECT_TRUE(list->visualRect(list->model()->index(count - 1, 0)).isValid());
        EXPECT_FALSE(list->visualRect(list->model()->index(count, 0)).isValid());
        EXPECT_EQ(bar->value(), scrolled);
        EXPECT_EQ(window.selection()->selectionColumn(), std::optional(ColumnID::hidden()));
        EXPECT_EQ(window.selection()->selectedCommitIDs(), selected);
        EXPECT_EQ(hidden->countText(), QString::number(jjHidden().size()));
    }

    // With a search typed, an outside change lists what the search finds, and the search stays.
    hidden->searchField()->setFocus();
    QTest::keyClicks(hidden->searchField(), "h0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return hidden->countText().contains(" of "); }, 5'000));
    fixture.repo.jj({"bookmark", "create", "-r", "spare", "h0x"});
    fixture.repo.describe("spare described outside", "spare");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames().contains("h0x"); }, 30'000));
    EXPECT_EQ(hidden->searchField()->text(), "h0");
    QStringList found = jjHidden().filter("h0");
    EXPECT_EQ(shownNames(), found);
    EXPECT_TRUE(rowText("h0x").contains("spare described outside")) << rowText("h0x").toStdString();
    EXPECT_EQ(window.selection()->selectedCommitIDs(), selected);

    // Under a search, a revset or an open entry, each read is listed on its worker before it is
    // shown, and the column shows what it would list itself from the read.
    struct Mode {
        const char* what;
        QString search;
        const char* open;     // the entry opened, its commits listed under it
        const char* listed;   // a row that says the change
        const char* change;   // the bookmark described outside
    };
    const Mode modes[] = {
        {"a search", "h0", nullptr, "h01", "spare"},
        {"a revset", "bookmarks(glob:\"h1*\")", nullptr, "h10", "spare"},
        {"an open entry", "", "deep", "deep", "deep"},
    };
    int round = 0;
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.what);
        hidden->searchField()->setText(m.search);
        if (m.open)
            window.viewModel()->toggleHiddenPanelExpanded(m.open);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hidden->rowsModel()->rows().isEmpty() && rowText(m.listed) != ""; },
                                    10'000));
        const int ahead = hidden->listedAheadCount();
        const QString said = QStringLiteral("%1 described outside %2").arg(m.change).arg(++round);
        fixture.repo.describe(said, m.change);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowText(m.listed).contains(said); }, 30'000))
            << rowText(m.listed).toStdString();
        EXPECT_EQ(hidden->rowsModel()->rows(), hidden->visibleRows());
        EXPECT_GT(hidden->listedAheadCount(), ahead);
        if (m.open) {
            EXPECT_EQ(std::count_if(hidden->rowsModel()->rows().begin(), hidden->rowsModel()->rows().end(),
                                    [](const HiddenPanelRow& row) { return row.as<HiddenPanelRow::Commit>(); }),
                      2);
        }
    }
}

TEST(BoardView, AnOutsideChangeUnderATypedFilterShowsTheMatchingColumnsKeepingTheFilterAndSelection)
{
    HiddenRepo fixture;
    std::unique_ptr<RepoWindow> made(static_cast<RepoWindow*>(RepoWindow::make({fixture.repo.root()})));
    RepoWindow& window = *made;
    window.resize(1500, 600);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window.board()->column("hidden"));
    ASSERT_TRUE(hidden);

    // The bookmark columns the board places, and what jj says the filter must show: every bookmark
    // whose name holds the text, the hidden ones too, trunk only when pinned.
    const auto shownColumns = [&] {
        QStringList ids = window.board()->slotIDs().filter(QRegularExpression("^bm:"));
        ids.sort();
        return ids;
    };
    const auto jjNames = [&] {
        QStringList names = fixture.repo.jj({"bookmark", "list", "-T", "name ++ \"\\n\""}).split('\n', Qt::SkipEmptyParts);
        names.removeDuplicates();
        return names;
    };
    const auto matching = [&] {
        QStringList ids;
        for (const QString& name : jjNames())
            if (name != "main" && name.contains("sp"))
                ids << "bm:" + name;
        ids.sort();
        return ids;
    };
    const auto hiddenNames = [&] {
        QStringList names;
        for (const Bookmark& entry : hidden->entries())
            names << entry.name;
        names.sort();
        return names;
    };
    const auto jjHidden = [&] {
        QStringList names = jjNames();
        names.removeAll("main");
        names.removeAll("shown");
        names.sort();
        return names;
    };
    const auto firstCard = [&](const QString& column) {
        BookmarkColumn* lane = bookmarkColumn(window, column);
        return lane && !lane->inputs().commits.isEmpty() ? lane->inputs().commits[0].summary() : QString();
    };

    window.filterField()->setFocus();
    QTest::keyClicks(window.filterField(), "sp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownColumns() == QStringList{"bm:spare"}; }, 5'000))
        << shownColumns().join(' ').toStdString();
    const QString change = fixture.repo.changeId("spare");
    window.selection()->setSelection({change}, ColumnID::bookmark("spare"), change);

    struct Case {
        const char* what;
        QStringList args;
        const char* card;     // a column and what its first card must say after it
        const char* summary;
    };
    const Case cases[] = {
        {"a new matching bookmark", {"bookmark", "create", "-r", "tucked", "spotted"}, "bm:spotted", "tucked second"},
        {"a new one that does not match", {"bookmark", "create", "-r", "spare", "other"}, nullptr, nullptr},
        {"a shown one described", {"describe", "-r", "spare", "-m", "spare described outside"}, "bm:spare",
         "spare described outside"},
        {"a matching one renamed away", {"bookmark", "rename", "spotted", "elsewhere"}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture.repo.jj(c.args);
        const QStringList expected = matching();
        const QStringList expectedHidden = jjHidden();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return shownColumns() == expected && hiddenNames() == expectedHidden
                    && (!c.card || firstCard(c.card) == c.summary);
            },
            30'000))
            << shownColumns().join(' ').toStdString() << " / " << expected.join(' ').toStdString() << " / "
            << hiddenNames().join(' ').toStdString();
        EXPECT_EQ(window.filterField()->text(), "sp");
        EXPECT_EQ(window.selection()->selectionColumn(), std::optional(ColumnID::bookmark("spare")));
    }
}

TEST(BoardView, AGreyedColumnWhoseRowsChangeIsDrawnOnceWithItsNewRowsLaidOut)
{
    HiddenRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    auto* column = qobject_cast<BookmarkColumn*>(window.board()->column("bm:shown"));
    ASSERT_TRUE(column);
    // The working copy does not include "shown": its column is greyed, and every paint of it renders
    // the whole column.
    ASSERT_TRUE(column->graphicsEffect());
    QListView* list = column->commitList();
    QTest::qWait(300);

    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    list->viewport()->installEventFilter(&counter);
    const QString message = QStringLiteral("shown again with a summary long enough to wrap onto more lines of its "
                                           "card than the one line it had before");
    fixture.repo.describe(message, "shown");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !column->inputs().commits.isEmpty() && column->inputs().commits[0].summary() == message; },
        30'000));
    QTest::qWait(300);
    list->viewport()->removeEventFilter(&counter);
    // Its rows are laid out before it is painted: one paint shows them, not one before the layout
    // and one after.
    EXPECT_EQ(counter.paints, 1);
    QList<QRect> shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown.append(list->visualRect(list->model()->index(row, 0)));
    list->doItemsLayout();
    for (int row = 0; row < list->model()->rowCount(); ++row)
        EXPECT_EQ(list->visualRect(list->model()->index(row, 0)), shown.value(row)) << row;
    EXPECT_GT(shown.value(0).height(), 0);
}

TEST(BoardView, WorkingCopyColumnComposesAfterAskingAndOneOffColumnTakesDroppedFiles)
{
    WorkRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    std::optional<QString> laneID;
    for (const OneOffLane& lane : window.viewModel()->board().availableOneOffLanes)
        if (lane.tip.commitID == fixture.oneOffCommit)
            laneID = lane.id();
    ASSERT_TRUE(laneID);
    window.viewModel()->toggleOneOffLaneExpanded(*laneID);
    BookmarkColumn* oneOff = bookmarkColumn(window, "oneoff:" + fixture.oneOffCommit);
    ASSERT_TRUE(oneOff);

    // Files reach jj only as workspace filesets: a path outside the workspace refuses the drop.
    QTemporaryDir outside;
    const QString stray = outside.filePath("stray.txt");
    QFile(stray).open(QIODevice::WriteOnly);
    fixture.repo.writeFile("staged.txt", "staged\n");
    const auto dropFiles = [&](const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mime.setUrls(urls);
        const QPoint at(oneOff->width() / 2, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(oneOff, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(oneOff, &drop);
        return drop.isAccepted();
    };
    EXPECT_FALSE(dropFiles({fixture.repo.path("staged.txt"), stray}));
    EXPECT_TRUE(dropFiles({fixture.repo.path("staged.txt")}));
    const QString oneOffChange = fixture.repo.log(fixture.oneOffCommit, "change_id").value(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fixture.repo.jj({"file", "list", "-r", oneOffChange}).contains("staged.txt");
        },
        30'000))
        << fixture.repo.jj({"file", "list", "-r", oneOffChange}).toStdString();

    // Composing the local work asks first, naming the trunk read now, then makes a wip bookmark.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.board()->column("wcstack:default"); }, 10'000));
    BookmarkColumn* stack = bookmarkColumn(window, "wcstack:default");
    ASSERT_TRUE(stack);
    const QString localCommit = fixture.repo.commitId("@-");
    const QString localChange = fixture.repo.changeId("@-");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->inputs().composableCommitIDs.contains(localCommit); }, 10'000));
    EXPECT_EQ(stack->inputs().bookmark.name, "@default");
    CommitDragPayload payload;
    payload.commits.append({localChange, localCommit, false});
    stack->inputs().onComposeCommits(payload);
    QMessageBox* ask = window.composeConfirmationBox();
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask->isVisible());
    EXPECT_EQ(ask->windowModality(), Qt::WindowModal);
    EXPECT_EQ(ask->text(), "Create a branch from selected work?");
    EXPECT_TRUE(ask->informativeText().startsWith("Move 1 selected commit onto trunk ("
                                                   + fixture.repo.commitId("main").left(12) + "), create a wip/"
                                                   + localChange.left(8) + " bookmark, and include it in default."))
        << ask->informativeText().toStdString();
    QAbstractButton* create = nullptr;
    for (QAbstractButton* button : ask->buttons())
        if (button->text() == "Create Branch")
            create = button;
    ASSERT_TRUE(create);
    create->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.repo.jj({"bookmark", "list"}).contains("wip/" + localChange.left(8)); }, 60'000))
        << fixture.repo.jj({"bookmark", "list"}).toStdString();
    EXPECT_FALSE(window.viewModel()->mutationError()) << window.viewModel()->mutationError()->toStdString();
}

TEST(BoardView, ChipsOfACommitAreReachedFromTheKeyboard)
{
    WorkRepo fixture;
    // A second bookmark on feat's tip: its chip sits on feat's card.
    fixture.repo.createBookmark("alias", "feat");
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    BookmarkColumn* feat = bookmarkColumn(window, "bm:feat");
    ASSERT_TRUE(feat);
    QTest::qWait(100);
    const QString featChange = fixture.repo.changeId("feat");
    window.selection()->selectCommit(featChange, ColumnID::bookmark("feat"), feat->inputs().visibleChangeOrder(),
                                     Qt::NoModifier);
    const QList<ColumnMenuEntry> entries = feat->keyboardChipMenuEntries();
    QStringList titles;
    std::function<void(const QList<ColumnMenuEntry>&)> collect = [&](const QList<ColumnMenuEntry>& list) {
        for (const ColumnMenuEntry& entry : list) {
            titles.append(entry.title);
            collect(entry.children);
        }
    };
    collect(entries);
    const ColumnMenuEntry* remove = nullptr;
    std::function<void(const QList<ColumnMenuEntry>&, const QString&)> find = [&](const QList<ColumnMenuEntry>& list,
                                                                                 const QString& under) {
        for (const ColumnMenuEntry& entry : list) {
            if (entry.kind == ColumnMenuEntry::Kind::submenu)
                find(entry.children, entry.title);
            else if (entry.title.startsWith("Delete") && (under.isEmpty() || under == "alias"))
                remove = &entry;
        }
    };
    find(entries, QString());
    ASSERT_TRUE(remove) << titles.join(" | ").toStdString();

    // The menu key opens the same menu where the row is.
    bool opened = false;
    QTimer::singleShot(200, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    feat->commitList()->setFocus();
    QTest::keyClick(feat->commitList(), Qt::Key_Menu);
    EXPECT_TRUE(opened);

    remove->run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.repo.jj({"bookmark", "list"}).contains("alias"); }, 30'000));
}

namespace {

// The working copy of the workspace "second" sits on a merge of the bookmark feat and a commit
// that no bookmark names; the window's own working copy sits on main.
struct UnnamedInputRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    QString loose;

    UnnamedInputRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("feat work", {{"f.txt", "f\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"}, "Loose idea for #12\n\nbody");
        repo.writeFile("idea.txt", "idea\n");
        loose = repo.commitId("@");
        repo.newChange({"feat", loose}, "merge");
        repo.addWorkspace("second", "@");
        repo.newChange({"main"});
    }
};

} // namespace

TEST(BoardView, NamingAnUnnamedBranchOpensItsSheetWithThisRepositorysLinks)
{
    UnnamedInputRepo fixture;
    const QString mainCommit = fixture.repo.commitId("main");
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 700);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.board()->column("wcstack:second"); }, 10'000));
    auto* stack = qobject_cast<BookmarkColumn*>(window.board()->column("wcstack:second"));
    ASSERT_TRUE(stack);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->inputs().unnamedInputIDs.contains(fixture.loose); }, 10'000));
    EXPECT_EQ(CommitDescriptionText::commitLinkRepository(stack), window.viewModel()->repoRoot().value_or(QString()));
    EXPECT_EQ(CommitDescriptionText::commitLinkRepository(&window), QString()) << "the window's sheets see no repository";

    // The unnamed input's name button on the card, as the user clicks it.
    QListView* list = stack->commitList();
    auto* delegate = qobject_cast<ColumnRowDelegate*>(list->itemDelegate());
    const auto* model = static_cast<const ColumnRowsModel*>(list->model());
    const int row = model->indexOfIdentity("unnamed:" + fixture.loose);
    ASSERT_GE(row, 0);
    list->scrollTo(model->index(row));
    const QRect rect = list->visualRect(model->index(row));
    std::optional<QPoint> button;
    for (int x = rect.left(); x <= rect.right() && !button; ++x)
        if (delegate->hitTest(*model->row(row), rect, {x, rect.center().y()}, list->font()).kind
            == ColumnRowDelegate::HitKind::nameUnnamed)
            button = QPoint(x, rect.center().y());
    ASSERT_TRUE(button);
    const QPoint nameButton = *button;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, nameButton);

    ASSERT_TRUE(window.windowState().unnamedBookmarkTarget.has_value());
    EXPECT_EQ(window.windowState().unnamedBookmarkTarget->commitID, fixture.loose);
    auto* sheet = qobject_cast<PromoteOneOffSheet*>(window.modals()->dialog(RepoModals::Slot::promoteOneOff));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 5'000));
    EXPECT_EQ(sheet->descriptionView()->description(), "Loose idea for #12");
    // Presented from the board: this repository's rules apply to its description.
    EXPECT_EQ(CommitDescriptionText::commitLinkRepository(sheet->descriptionView()),
              window.viewModel()->repoRoot().value_or(QString()));

    // Cancel closes it and lets go of the target.
    sheet->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.windowState().unnamedBookmarkTarget; }, 5'000));
    EXPECT_FALSE(window.modals()->dialog(RepoModals::Slot::promoteOneOff));

    // Named, the bookmark stands on exactly that commit, and this window's working copy, which never
    // had it, does not take it in.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, nameButton);
    sheet = qobject_cast<PromoteOneOffSheet*>(window.modals()->dialog(RepoModals::Slot::promoteOneOff));
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->nameField(), "loose-idea");
    sheet->createButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.repo.log("bookmarks(exact:\"loose-idea\")", "commit_id").value(0) == fixture.loose; },
        60'000))
        << fixture.repo.jj({"bookmark", "list"}).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.viewModel()->isMutating(); }, 60'000));
    EXPECT_EQ(fixture.repo.log("@-", "commit_id"), QStringList{mainCommit});
    EXPECT_FALSE(window.viewModel()->mutationError());
}

namespace {

// Each base divider of a lane column as the column draws it ("immutable base", "on feat-a", ...),
// with the summary and immutability of the row below it, and the summaries of the base rows above it.
struct DrawnBase {
    QString divider;
    QString below;
    bool belowImmutable = false;
    QStringList above;
};

std::optional<DrawnBase> drawnBase(BookmarkColumn* column)
{
    const auto* model = static_cast<const ColumnRowsModel*>(column->commitList()->model());
    std::optional<DrawnBase> drawn;
    QStringList baseAbove;
    for (int i = 0; i < model->rowCount(); ++i) {
        const ColumnRow* row = model->row(i);
        if (row->kind == ColumnRow::Kind::baseDivider) {
            drawn = DrawnBase{ColumnTexts::baseDivider(column->inputs()).text, {}, false, baseAbove};
            for (int j = i + 1; j < model->rowCount(); ++j)
                if (model->row(j)->kind == ColumnRow::Kind::card) {
                    drawn->below = model->row(j)->commit.summary();
                    drawn->belowImmutable = model->row(j)->commit.immutable;
                    break;
                }
        } else if (row->kind == ColumnRow::Kind::card && row->section == ColumnRow::Section::base) {
            baseAbove << row->commit.summary();
        }
    }
    return drawn;
}

} // namespace

// Two workspaces stand on feat-a. Once feat-a's tip is reworded (the second workspace's copy of it
// is then rewritten behind its back), both columns still say they stand on feat-a, and the lock of
// "immutable base" stands only above commits jj reports immutable.
TEST(BoardView, TheImmutableBaseMarkStandsOnlyAboveImmutableCommits)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feat-a: add helper", {{"h.txt", "h\n"}});
    repo.commit("feat-a: add helper2", {{"h2.txt", "h2\n"}});
    repo.createBookmark("feat-a");
    repo.addWorkspace("second", "feat-a");
    repo.newChange({"feat-a"});
    RepoWindow window(repo.root());
    window.resize(1500, 800);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    const QString tip = repo.changeId("feat-a");
    window.viewModel()->send(RepoCommand::DescribeCommit{tip, "feat-a: add helper2 and docs"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return repo.log("feat-a", "description.first_line()") == QStringList{"feat-a: add helper2 and docs"}; },
        60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.viewModel()->isMutating(); }, 60'000));
    for (const QString workspace : {"default", "second"}) {
        SCOPED_TRACE(workspace.toStdString());
        BookmarkColumn* column = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                column = qobject_cast<BookmarkColumn*>(window.board()->column("wcstack:" + workspace));
                if (!column)
                    return false;
                for (const JJCommit& c : column->inputs().commits + column->inputs().baseCommits)
                    if (c.summary() == "feat-a: add helper2 and docs")
                        return true;
                return false;
            },
            30'000));
        // feat-a's commits, its first one too, stand whole below a divider that names feat-a as
        // what the workspace stands on; the lock stands above trunk's commit alone.
        const auto* model = static_cast<const ColumnRowsModel*>(column->commitList()->model());
        QStringList standsOn;
        for (int i = 0; i < model->rowCount(); ++i)
            if (const ColumnRow* row = model->row(i); row->kind == ColumnRow::Kind::standsOnDivider)
                standsOn << row->text;
        EXPECT_EQ(standsOn, QStringList{"@" + workspace + " on feat-a"});
        const std::optional<DrawnBase> base = drawnBase(column);
        ASSERT_TRUE(base);
        EXPECT_EQ(base->divider, "immutable base") << "above " << base->below.toStdString();
        EXPECT_EQ(base->below, "base");
        EXPECT_TRUE(base->belowImmutable);
    }
    saveScreenshot(&window, QStringLiteral("board-base-after-reword"));
}

// A board of more lanes than the window can show: only the lanes near the view are widgets, the
// others keep their place at their width; scrolling to a lane makes it, lanes far from the view
// go back to being places, and selecting and dragging work on the lanes made as they came in.
TEST(BoardView, LanesFarFromTheViewArePlacesUntilTheyScrollIn)
{
    WorkRepo fixture;
    const QStringList wide = pinWideLanes(fixture, 24);
    // The lanes at both ends of the wide ones have widths of their own: at least one of them is
    // only a place when the board opens.
    const QStringList resized = {"bm:" + wide.first(), "bm:" + wide.last()};
    const int resizedWidth = 333;
    for (const QString& id : resized)
        Preferences::shared().setValue(ColumnWidthSpec::forColumn(ColumnID::bookmark(id.mid(3))).key, resizedWidth);
    const auto forget = qScopeGuard([&] {
        for (const QString& id : resized)
            Preferences::shared().remove(ColumnWidthSpec::forColumn(ColumnID::bookmark(id.mid(3))).key);
    });
    RepoWindow window(fixture.repo.root());
    window.resize(700, 600);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    BoardView* board = window.board();
    QStringList lanes = board->slotIDs().filter(QRegularExpression("^bm:"));
    ASSERT_EQ(lanes.size(), 26);
    const auto made = [&] {
        return std::count_if(lanes.begin(), lanes.end(), [&](const QString& id) { return board->column(id); });
    };
    EXPECT_GE(made(), 2);
    EXPECT_LT(made(), lanes.size());
    EXPECT_TRUE(!board->column(resized[0]) || !board->column(resized[1]));
    // Every lane has its place in the row, made or not, at its stored width.
    const int laneWidth = BookmarkColumn::defaultWidth + int(ColumnWidthSpec::gutterWidth);
    for (const QString& id : lanes)
        EXPECT_EQ(board->columnRect(id).width(),
                  resized.contains(id) ? resizedWidth + int(ColumnWidthSpec::gutterWidth) : laneWidth)
            << id.toStdString();
    EXPECT_GE(board->scrollArea()->widget()->minimumWidth(), 26 * laneWidth);

    // The two lanes with work of their own stand together (older than the shared commit); the
    // lane at the other end of the board is made when it is scrolled to.
    const qsizetype featAt = lanes.indexOf("bm:feat");
    const QString farthest = featAt < lanes.size() / 2 ? lanes.last() : lanes.first();
    auto* far = qobject_cast<BookmarkColumn*>(board->revealColumn(farthest));
    ASSERT_TRUE(far);
    EXPECT_TRUE(QTest::qWaitFor([&] { return far->isVisible() && !far->visibleRegion().isEmpty(); }, 5'000));
    ASSERT_FALSE(far->inputs().commits.isEmpty());
    EXPECT_EQ(far->inputs().commits.first().summary(), "wide work");

    auto* to = qobject_cast<BookmarkColumn*>(board->revealColumn("bm:solo"));
    auto* from = qobject_cast<BookmarkColumn*>(board->revealColumn("bm:feat"));
    ASSERT_TRUE(from && to);
    QCoreApplication::processEvents();
    EXPECT_FALSE(board->column(farthest)) << "a lane far from the view stays a widget";
    EXPECT_FALSE(from->visibleRegion().isEmpty());
    QTest::qWait(100); // the lists lay their rows out on a timer
    const QPoint start = rowCenter(from, "feat work");
    const QPoint target = rowCenter(to, "solo work");
    ASSERT_FALSE(start.isNull());
    ASSERT_FALSE(target.isNull());

    // A click selects in a lane made by scrolling.
    QWidget* source = from->commitList()->viewport();
    QTest::mouseClick(source, Qt::LeftButton, Qt::NoModifier, start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.selection()->selectionColumn() == ColumnID::bookmark("feat"); },
                                5'000));

    // And a drag from it onto the other lane rebases, as on a board that fits the window.
    std::unique_ptr<QMimeData> carried;
    from->setDragRunner([&](QMimeData* mime) { carried.reset(mime); });
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, start + QPoint(30, 0), source->mapToGlobal(start + QPoint(30, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(source, &move);
    ASSERT_TRUE(carried);
    QWidget* destination = to->commitList()->viewport();
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(target, actions, carried.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(destination, &enter);
    QDragMoveEvent over(target, actions, carried.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(destination, &over);
    ASSERT_TRUE(over.isAccepted());
    QDropEvent drop(QPointF(target), actions, carried.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(destination, &drop);
    EXPECT_TRUE(drop.isAccepted());
    QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 0));
    const QString soloTip = fixture.repo.commitId("solo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.log("feat-", "commit_id").value(0) == soloTip; }, 30'000));
}

TEST(BoardView, EveryReadRemakesTheChipsAndTheLanesThatAreStillPlaces)
{
    WorkRepo fixture;
    // Lanes enough that those at the far end are only places in the row, all on one commit, so
    // that each lane's tip carries the chips of the others.
    const QStringList wide = pinWideLanes(fixture, 16);
    RepoWindow window(fixture.repo.root());
    window.resize(700, 600);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    BoardView* board = window.board();
    QString near, far;
    for (const QString& id : board->slotIDs().filter(QRegularExpression("^bm:wide"))) {
        QString& side = board->column(id) ? near : far;
        if (side.isEmpty())
            side = id;
    }
    ASSERT_FALSE(near.isEmpty());
    ASSERT_FALSE(far.isEmpty()) << "every lane is a widget: the board is too narrow a test";
    const auto tip = [&](const QString& id) {
        auto* column = qobject_cast<BookmarkColumn*>(board->column(id));
        return column && !column->inputs().commits.isEmpty() ? column->inputs().commits.first() : JJCommit();
    };
    const auto chips = [&](const QString& id) {
        QStringList names;
        auto* column = qobject_cast<BookmarkColumn*>(board->column(id));
        if (column && !column->inputs().commits.isEmpty())
            if (const auto it = column->inputs().inlineBookmarkTips.find(column->inputs().commits.first().commitID);
                it != column->inputs().inlineBookmarkTips.end())
                for (const InlineBookmarkTip& chip : it->second)
                    names.append(chip.name);
        return names;
    };

    // A rewrite that keeps every lane where it was: a lane made later shows the read it is made in.
    fixture.repo.jj({"describe", "-r", "wide00", "-m", "wide described"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip(near).summary() == "wide described"; }, 30'000));
    ASSERT_TRUE(board->revealColumn(far));
    EXPECT_EQ(tip(far).summary(), "wide described");
    EXPECT_EQ(tip(far).commitID, fixture.repo.commitId("wide00"));
    EXPECT_TRUE(chips(far).contains("wide00"));

    // A bookmark that comes onto the commit adds its chip; once it is gone, so is the chip.
    fixture.repo.jj({"bookmark", "create", "-r", "wide00", "late"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return chips(far).contains("late"); }, 30'000));
    EXPECT_TRUE(chips(far).contains("wide00"));
    fixture.repo.jj({"bookmark", "delete", "late"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chips(far).contains("late"); }, 30'000));
    EXPECT_TRUE(chips(far).contains("wide00"));
}
