// The bookmark column as the window puts it on the board, on a real session and real jj: cards
// dragged alone or as a selection, file lists, tooltips, links, the bookmark drop, closing a column
// and the immutable base. Every effect is read back from jj or from the view model.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/shell/PlainText.h"
#include "app/board/ColumnRowDelegate.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnTexts.h"
#include "app/board/CommitCardDelegate.h"
#include "app/board/DragSessions.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/BoardView.h"
#include "app/window/RepoCommandsModel.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/DarkPalette.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Trunk with a two-commit bookmark "pair" (the tip's summary names an issue), "stacked" on top of
// it, "solo" beside it, and "loose", which is on no column. The working copy stands on trunk.
struct ColumnRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    ColumnRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("pair one", {{"p1.txt", "one\n"}});
        repo.commit("pair two fixes team/project#42", {{"p2.txt", "two\n"}});
        repo.createBookmark("pair");
        repo.commit("stacked on pair", {{"s.txt", "s\n"}});
        repo.createBookmark("stacked");
        repo.newChange({"main"});
        repo.commit("solo work", {{"solo.txt", "solo\n"}});
        repo.createBookmark("solo");
        repo.newChange({"main"});
        repo.commit("loose work", {{"loose.txt", "loose\n"}});
        repo.createBookmark("loose");
        repo.newChange({"main"});
        BookmarkSettingsStore store(repo.root());
        for (const QString name : {"pair", "stacked", "solo"}) {
            BookmarkSettings pinned;
            pinned.pinned = true;
            store.set(pinned, name);
        }
    }
};

// The window the application opens for a repository, shown and read.
std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root})));
    window->resize(1500, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    const bool read = QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, 60'000);
    EXPECT_TRUE(read);
    QTest::qWait(50);
    return window;
}

// The header is rebuilt on new inputs; the one on screen is the visible one.
template <typename T>
T* visibleChild(QWidget* parent, const QString& name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (T* child : parent->findChildren<T*>(name))
        if (child->isVisibleTo(parent))
            return child;
    return nullptr;
}

BookmarkColumn* column(RepoWindow& window, const QString& slot)
{
    return qobject_cast<BookmarkColumn*>(window.board()->column(slot));
}

QModelIndex rowOf(BookmarkColumn* column, const QString& identity)
{
    QAbstractItemModel* model = column->commitList()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data(ColumnRowsModel::IdentityRole).toString() == identity)
            return model->index(row, 0);
    return {};
}

QPoint cardPoint(BookmarkColumn* column, const QString& commitID)
{
    const QRect rect = column->commitList()->visualRect(rowOf(column, commitID));
    // Right of the summary, clear of any link.
    return QPoint(rect.right() - 24, rect.top() + rect.height() / 2);
}

void mouse(QWidget* viewport, QEvent::Type type, const QPoint& at, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &event);
}

// A double click as the window system delivers it: press, release, press, double click, release.
void doubleClick(QWidget* viewport, const QPoint& at, Qt::KeyboardModifiers modifiers = {})
{
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                                    QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
        mouse(viewport, type, at, modifiers);
}

// Carries a drag item over `target` and releases it at `at`, as the window system does.
bool deliver(QMimeData* mime, QWidget* target, const QPoint& at)
{
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(at, actions, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, actions, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, actions, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QStringList filesOf(BookmarkColumn* column, const QString& commitID)
{
    const auto item = rowOf(column, commitID).data(CommitCardDelegate::ItemRole).value<CommitCardItem>();
    QStringList paths;
    if (item.files)
        for (const ChangedFile& file : *item.files)
            paths.append(file.path);
    return paths;
}

QString tooltipAt(QListView* list, const QPoint& at)
{
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Where the eye of the inline tip `name` is painted in the column's list.
std::optional<QPoint> tipEyePoint(BookmarkColumn* column, const QString& name)
{
    QListView* list = column->commitList();
    auto* delegate = qobject_cast<ColumnRowDelegate*>(list->itemDelegate());
    const auto* model = static_cast<const ColumnRowsModel*>(list->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        const ColumnRow* shown = model->row(row);
        const QRect rect = list->visualRect(model->index(row));
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const auto hit = delegate->hitTest(*shown, rect, QPoint(x, rect.center().y()), list->font());
            if (hit.kind == ColumnRowDelegate::HitKind::tipEye && shown->tips[hit.item].name == name)
                return QPoint(x + 3, rect.center().y());
        }
    }
    return std::nullopt;
}

} // namespace

// Takes the addresses the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(BoardColumn, DraggingOneOfTwoSelectedCardsRebasesBothOntoAnotherColumn)
{
    ColumnRepo fixture;
    const QString pairTip = fixture.repo.commitId("pair");
    const QString pairFirst = fixture.repo.commitId("pair-");
    const QString soloTip = fixture.repo.commitId("solo");
    auto window = openWindow(fixture.repo.root());
    BookmarkColumn* pair = column(*window, "bm:pair");
    BookmarkColumn* solo = column(*window, "bm:solo");
    ASSERT_TRUE(pair && solo);
    QWidget* viewport = pair->commitList()->viewport();

    // A click on a card of a two-card selection selects that card alone, on release.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cardPoint(pair, pairFirst));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, cardPoint(pair, pairTip));
    ASSERT_EQ(window->selection()->selectedCommitIDs().size(), 2);
    mouse(viewport, QEvent::MouseButtonPress, cardPoint(pair, pairFirst));
    EXPECT_EQ(window->selection()->selectedCommitIDs().size(), 2);
    mouse(viewport, QEvent::MouseButtonRelease, cardPoint(pair, pairFirst));
    EXPECT_EQ(window->selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("pair-")});

    // Pressing one of two selected cards and moving drags both, in the column's order.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, cardPoint(pair, pairTip));
    QMimeData* carried = nullptr;
    pair->setDragRunner([&](QMimeData* mime) { carried = mime; });
    const QPoint from = cardPoint(pair, pairFirst);
    mouse(viewport, QEvent::MouseButtonPress, from);
    QMouseEvent move(QEvent::MouseMove, from + QPoint(0, 30), viewport->mapToGlobal(from + QPoint(0, 30)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    ASSERT_TRUE(carried);
    std::unique_ptr<QMimeData> owned(carried);
    ASSERT_TRUE(CommitDragSession::current());
    EXPECT_EQ(CommitDragSession::current()->commitIDs(), QStringList({pairTip, pairFirst}));

    // Released on solo's tip: both commits now stand on it, in their order.
    ASSERT_TRUE(deliver(carried, solo->commitList()->viewport(), cardPoint(solo, soloTip)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.log("pair--", "commit_id").value(0) == soloTip; }, 30'000))
        << fixture.repo.log("pair--", "commit_id").join(",").toStdString();
    EXPECT_EQ(fixture.repo.log("pair-", "description").value(0).trimmed(), "pair one");
    EXPECT_FALSE(window->viewModel()->mutationError());
}

TEST(BoardColumn, FileListsShowPerCommitAndFollowARewrite)
{
    ColumnRepo fixture;
    auto window = openWindow(fixture.repo.root());
    BookmarkColumn* pair = column(*window, "bm:pair");
    ASSERT_TRUE(pair);
    auto* files = visibleChild<QToolButton>(pair, "files");
    ASSERT_TRUE(files);
    files->click();
    const QString tip = fixture.repo.commitId("pair");
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesOf(pair, tip) == QStringList{"p2.txt"}; }, 30'000))
        << filesOf(pair, tip).join(",").toStdString() << " shows "
        << rowOf(pair, tip).data(CommitCardDelegate::ItemRole).value<CommitCardItem>().showsFiles << " rows "
        << pair->commitList()->model()->rowCount();
    // Each card's list is read on its own; the first card's may come a moment after the tip's.
    const QString first = fixture.repo.commitId("pair-");
    EXPECT_TRUE(QTest::qWaitFor([&] { return filesOf(pair, first) == QStringList{"p1.txt"}; }, 30'000))
        << filesOf(pair, first).join(",").toStdString();
    // A listed file's path is the help of its line.
    QStringList fileTips;
    const QRect card = pair->commitList()->visualRect(rowOf(pair, tip));
    for (int y = card.top() + 2; y < card.bottom(); y += 3)
        fileTips.append(tooltipAt(pair->commitList(), QPoint(card.center().x(), y)));
    EXPECT_TRUE(fileTips.contains("p2.txt")) << fileTips.join(",").toStdString();

    // The same change rewritten with another file is a new commit: its list is read again.
    fixture.repo.writeFile("extra.txt", "extra\n");
    fixture.repo.jj({"squash", "--from", "@", "--into", "pair", "extra.txt"});
    const QString rewritten = fixture.repo.commitId("pair");
    ASSERT_NE(rewritten, tip);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pair = column(*window, "bm:pair");
            return pair && filesOf(pair, rewritten) == QStringList({"extra.txt", "p2.txt"});
        },
        30'000))
        << filesOf(pair, rewritten).join(",").toStdString();

    const QString light = saveScreenshot(pair, "board-column-files-light");
    window->setPalette(darkPalette());
    saveScreenshot(pair, "board-column-files-dark");
    EXPECT_FALSE(QImage(light).isNull());
    // Turned off, the cards list no files (the lists are kept for when they are shown again).
    files = visibleChild<QToolButton>(pair, "files");
    files->click();
    EXPECT_FALSE(rowOf(pair, rewritten).data(CommitCardDelegate::ItemRole).value<CommitCardItem>().showsFiles);
}

TEST(BoardColumn, CardsTipsAndLinksAnswerThePointer)
{
    ColumnRepo fixture;
    auto window = openWindow(fixture.repo.root());
    BookmarkColumn* pair = column(*window, "bm:pair");
    ASSERT_TRUE(pair);
    QListView* list = pair->commitList();
    const QString tip = fixture.repo.commitId("pair");
    const QRect card = list->visualRect(rowOf(pair, tip));

    // Over the identity line: the change and commit IDs; over the author: the address.
    QStringList tips;
    for (int y = card.top() + 2; y < card.bottom(); y += 3)
        for (int x = card.left() + 8; x < card.right(); x += 12)
            tips.append(tooltipAt(list, QPoint(x, y)));
    const QString all = tips.join('\n');
    EXPECT_TRUE(all.contains(fixture.repo.changeId("pair"))) << all.toStdString();
    EXPECT_TRUE(all.contains(tip)) << all.toStdString();
    EXPECT_TRUE(all.contains("pair two fixes team/project#42")) << all.toStdString();
    EXPECT_TRUE(all.contains("@")) << all.toStdString();
    EXPECT_TRUE(all.contains("Committed ")) << all.toStdString();
    // The base card's badge says why it cannot be rewritten.
    const QRect base = list->visualRect(rowOf(pair, "base:" + fixture.repo.commitId("main")));
    QStringList baseTips;
    for (int y = base.top() + 2; y < base.bottom(); y += 3)
        for (int x = base.left() + 4; x < base.right(); x += 4)
            baseTips.append(tooltipAt(list, QPoint(x, y)));
    EXPECT_TRUE(baseTips.join('\n').contains("Immutable: jj protects")) << baseTips.join('\n').toStdString();

    // The issue reference in the summary opens its address; the rest of the card selects.
    UrlCatcher catcher;
    QList<QUrl>& opened = catcher.opened;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    // Links are found off the GUI thread: the first look starts the search.
    // The link's own help is its line alone; the summary's help lists the links under the text.
    QString linkHelp = plainTooltip(QStringLiteral("team/project#42 \u2192 https://github.com/team/project/"));
    linkHelp.chop(QStringLiteral("</p>").size());
    std::optional<QPoint> onLink;
    const bool found = QTest::qWaitFor(
        [&] {
            for (int y = card.top() + 2; y < card.bottom() && !onLink; y += 2)
                for (int x = card.left() + 4; x < card.right() && !onLink; x += 3)
                    if (tooltipAt(list, QPoint(x, y)).startsWith(linkHelp))
                        onLink = QPoint(x, y);
            return onLink.has_value();
        },
        // One sweep of the card asks for hundreds of tooltips: under the sanitizers it alone can
        // take over ten seconds.
        60'000);
    ASSERT_TRUE(found && onLink);
    window->selection()->selectBookmark(std::nullopt, std::nullopt, {});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *onLink);
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(opened.size(), 1) << onLink->x() << "," << onLink->y() << " sel "
                                << window->selection()->selectedCommitIDs().join(",").toStdString();
    EXPECT_TRUE(opened[0].toString().startsWith("https://github.com/team/project/")) << opened[0].toString().toStdString();
    EXPECT_TRUE(window->selection()->selectedCommitIDs().isEmpty());

    // A double click reports the click again and shows the diff beside the column.
    doubleClick(list->viewport(), cardPoint(pair, tip), Qt::ControlModifier);
    EXPECT_TRUE(window->selection()->selectedCommitIDs().isEmpty()) << "Ctrl toggled twice";
    doubleClick(list->viewport(), cardPoint(pair, tip));
    EXPECT_EQ(window->selection()->selectedCommitIDs(), QStringList{fixture.repo.changeId("pair")});
    EXPECT_TRUE(window->selection()->isDiffVisible());
}

TEST(BoardColumn, CloseButtonTakesAPinnedColumnOffTheBoardAndHeaderShowsTheSelection)
{
    ColumnRepo fixture;
    auto window = openWindow(fixture.repo.root());
    BookmarkColumn* pair = column(*window, "bm:pair");
    ASSERT_TRUE(pair);

    // The selected bookmark's whole header block takes the accent tint.
    window->selection()->selectBookmark(QString("pair"), ColumnID::bookmark("pair"), {});
    QTest::qWait(50);
    const QImage shot = pair->grab().toImage();
    const QColor accent = pair->palette().color(QPalette::Highlight);
    const QColor window_ = pair->palette().color(QPalette::Window);
    const auto tinted = [&](int y) {
        const QColor c = shot.pixelColor(shot.width() - 6, y);
        // The accent over the window colour at 0.18: away from the plain window colour, towards the accent.
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        return distance(c, window_) > 10 && distance(c, accent) < distance(window_, accent);
    };
    auto* header = visibleChild<QWidget>(pair, "columnHeader");
    ASSERT_TRUE(header);
    const int bottom = header->geometry().bottom();
    for (const int y : {12, bottom / 2, bottom - 3})
        EXPECT_TRUE(tinted(y)) << "row " << y << " of " << bottom;
    EXPECT_FALSE(tinted(bottom + 40));
    saveScreenshot(pair, "board-column-header-tint-light");
    window->setPalette(darkPalette());
    pair = column(*window, "bm:pair");
    saveScreenshot(pair, "board-column-header-tint-dark");

    // Closing the selected column clears the selection and unpins it: it leaves the board.
    auto* close = visibleChild<QToolButton>(pair, "close");
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(window->selection()->selectionColumn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->board()->slotIDs().contains("bm:pair"); }, 30'000))
        << window->board()->slotIDs().join(",").toStdString();
    const std::optional<BookmarkSettings> stored = BookmarkSettingsStore(fixture.repo.root()).settings("pair");
    EXPECT_FALSE(stored && (stored->pinned || stored->columnVisible));
    EXPECT_TRUE(window->board()->slotIDs().contains("bm:solo"));
}

TEST(BoardColumn, ABookmarkFromTheHiddenColumnDropsAnywhereOnAWorkingCopyColumn)
{
    ColumnRepo fixture;
    auto window = openWindow(fixture.repo.root());
    auto* hidden = qobject_cast<HiddenBookmarksColumn*>(window->board()->column("hidden"));
    BookmarkColumn* workingCopy = column(*window, "wcstack:default");
    ASSERT_TRUE(hidden && workingCopy);

    // Drag "loose" out of the hidden column.
    QListView* hiddenList = hidden->list();
    QModelIndex looseRow;
    for (int row = 0; row < hiddenList->model()->rowCount(); ++row)
        if (hiddenList->model()->index(row, 0).data(Qt::DisplayRole).toString().contains("loose"))
            looseRow = hiddenList->model()->index(row, 0);
    ASSERT_TRUE(looseRow.isValid());
    QMimeData* carried = nullptr;
    hidden->setDragRunner([&](QMimeData* mime) { carried = mime; });
    const QPoint from = hiddenList->visualRect(looseRow).center();
    mouse(hiddenList->viewport(), QEvent::MouseButtonPress, from);
    QMouseEvent move(QEvent::MouseMove, from + QPoint(30, 0), hiddenList->viewport()->mapToGlobal(from + QPoint(30, 0)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(hiddenList->viewport(), &move);
    ASSERT_TRUE(carried);
    std::unique_ptr<QMimeData> owned(carried);

    // Released low in the commit list, far from the header: the workspace now includes it.
    QListView* list = workingCopy->commitList();
    ASSERT_TRUE(deliver(carried, list->viewport(), QPoint(list->viewport()->width() / 2, list->viewport()->height() - 20)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& state = window->viewModel()->repoState();
            if (!state)
                return false;
            for (const auto& [key, workspace] : state->workspaces)
                if (workspace.workspace.name == "default") {
                    const auto role = workspace.bookmarkRoles.find("loose");
                    return role != workspace.bookmarkRoles.end() && role->second.isIncluded();
                }
            return false;
        },
        30'000));
    EXPECT_FALSE(window->viewModel()->mutationError());
}

TEST(BoardColumn, AStackedLaneShowsTheBookmarkItStandsOn)
{
    ColumnRepo fixture;
    auto window = openWindow(fixture.repo.root());
    BookmarkColumn* stacked = column(*window, "bm:stacked");
    BookmarkColumn* solo = column(*window, "bm:solo");
    ASSERT_TRUE(stacked && solo);

    // "stacked" stands on pair's mutable tip; solo on trunk, which is immutable.
    ASSERT_EQ(stacked->inputs().baseCommits.size(), 1);
    EXPECT_EQ(stacked->inputs().baseCommits[0].commitID, fixture.repo.commitId("pair"));
    EXPECT_EQ(stacked->inputs().mutableBaseBookmarkNames, QStringList{"pair"});
    ASSERT_EQ(solo->inputs().baseCommits.size(), 1);
    EXPECT_EQ(solo->inputs().baseCommits[0].commitID, fixture.repo.commitId("main"));
    EXPECT_TRUE(solo->inputs().mutableBaseBookmarkNames.isEmpty());
    // The base section is on screen: its divider, then the base card.
    EXPECT_TRUE(rowOf(solo, "base:" + fixture.repo.commitId("main")).isValid());
    EXPECT_TRUE(rowOf(stacked, "base:" + fixture.repo.commitId("pair")).isValid());


    // Trunk moves on: solo's base is a stale trunk commit, and its divider offers the rebase.
    fixture.repo.newChange({"main"});
    fixture.repo.commit("trunk moves", {{"t.txt", "t\n"}});
    fixture.repo.setBookmark("main");
    fixture.repo.push("main");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            solo = column(*window, "bm:solo");
            return solo && solo->inputs().isBehindTrunk;
        },
        30'000));
    QTest::qWait(100);
    QListView* list = solo->commitList();
    auto* delegate = qobject_cast<ColumnRowDelegate*>(list->itemDelegate());
    const auto* model = static_cast<const ColumnRowsModel*>(list->model());
    int divider = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->row(row)->kind == ColumnRow::Kind::baseDivider)
            divider = row;
    ASSERT_GE(divider, 0);
    const QRect rect = list->visualRect(model->index(divider));
    std::optional<QPoint> button;
    for (int x = rect.left(); x <= rect.right() && !button; ++x)
        if (delegate->hitTest(*model->row(divider), rect, QPoint(x, rect.center().y()), list->font()).kind
            == ColumnRowDelegate::HitKind::rebase)
            button = QPoint(x, rect.center().y());
    ASSERT_TRUE(button);
    EXPECT_EQ(ColumnTexts::baseDivider(solo->inputs()).text, QStringLiteral("Rebase Local Stack\u2026"));
    const QString light = saveScreenshot(window.get(), "board-base-sections-light");
    window->setPalette(darkPalette());
    saveScreenshot(window.get(), "board-base-sections-dark");
    EXPECT_FALSE(QImage(light).isNull());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *button);
    EXPECT_TRUE(window->viewModel()->isSheetShown(RepoViewModel::Sheet::localStackUpdate));
}

// Trunk's column on the board: its box says when the repository was last fetched, once a fetch from
// the remote (which another clone moved on) has ended.
TEST(BoardColumn, TheTrunkBoxSaysWhenTheRepositoryWasLastFetched)
{
    ColumnRepo fixture;
    // Trunk's column shown, as its eye or a lane's "→ trunk" shows it.
    BookmarkSettings shown;
    shown.columnVisible = true;
    BookmarkSettingsStore(fixture.repo.root()).set(shown, "main");
    const QString elsewhere = fixture.repo.scratchDir() + "/elsewhere";
    for (const QStringList& args :
         {QStringList{"clone", "-q", "-b", "main", fixture.repo.remotePath(), elsewhere},
          QStringList{"-C", elsewhere, "commit", "-q", "--allow-empty", "-m", "trunk from elsewhere"},
          QStringList{"-C", elsewhere, "push", "-q", "origin", "main"}}) {
        const RunResult git = run("git", args);
        ASSERT_EQ(git.exitCode, 0) << git.err.toStdString();
    }
    auto window = openWindow(fixture.repo.root());
    BookmarkColumn* trunk = column(*window, "bm:main");
    ASSERT_TRUE(trunk) << window->board()->slotIDs().join(",").toStdString();
    ASSERT_TRUE(visibleChild<QWidget>(trunk, "trunkBox"));
    EXPECT_FALSE(visibleChild<QLabel>(trunk, "fetched")) << "not fetched by this window yet";

    window->toolbarAction(ToolbarItem::fetch)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->fetchInFlight(); }, 60'000));
    EXPECT_FALSE(window->viewModel()->fetchError());
    EXPECT_EQ(fixture.repo.log("main", "description.first_line()"), QStringList{"trunk from elsewhere"});
    QLabel* fetched = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            trunk = column(*window, "bm:main");
            fetched = trunk ? visibleChild<QLabel>(trunk, "fetched") : nullptr;
            return fetched != nullptr;
        },
        10'000));
    EXPECT_TRUE(QRegularExpression("^fetched [0-9]+ sec\\. ago$").match(fetched->text()).hasMatch())
        << fetched->text().toStdString();
    EXPECT_TRUE(fetched->isVisible());
    // The words move on while the window stands still.
    const QString first = fetched->text();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            trunk = column(*window, "bm:main");
            fetched = trunk ? visibleChild<QLabel>(trunk, "fetched") : nullptr;
            return fetched && fetched->text() != first;
        },
        5'000))
        << first.toStdString();
}

// An inline tip's eye gives its bookmark a column and says so; the column's close button takes it
// away again. Trunk, which every workspace stands on, also stays on the board while it is pinned.
TEST(BoardColumn, AnInlineTipsEyeShowsItsColumnAndCloseOrUnpinTakesItAway)
{
    const struct {
        const char* bookmark;
        const char* chipColumn;
        bool isTrunk;
    } cases[] = {{"loose", "wcstack:default", false}, {"main", "bm:solo", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bookmark);
        ColumnRepo fixture;
        // The working copy composes "loose": its chip stands in the working copy's column.
        fixture.repo.jj({"new", "main", "loose"});
        auto window = openWindow(fixture.repo.root());
        const QString name = c.bookmark;
        const QString slot = "bm:" + name;
        const auto stored = [&] {
            return BookmarkSettingsStore(fixture.repo.root()).settings(name).value_or(BookmarkSettings{});
        };
        const auto onBoard = [&](bool wanted) {
            return QTest::qWaitFor([&] { return window->board()->slotIDs().contains(slot) == wanted; }, 30'000);
        };
        // Clicks the eye of the chip and answers what the eye said just before.
        const auto clickEye = [&] {
            BookmarkColumn* host = column(*window, c.chipColumn);
            EXPECT_TRUE(host) << window->board()->slotIDs().join(",").toStdString();
            const std::optional<QPoint> eye = host ? tipEyePoint(host, name) : std::nullopt;
            EXPECT_TRUE(eye);
            if (!eye)
                return QString();
            const QString help = tooltipAt(host->commitList(), *eye);
            QTest::mouseClick(host->commitList()->viewport(), Qt::LeftButton, {}, *eye);
            return help;
        };
        const auto runMenu = [&](const QString& title) {
            BookmarkColumn* own = column(*window, slot);
            ASSERT_TRUE(own);
            for (const ColumnMenuEntry& entry : own->laneMenuEntries())
                if (entry.title == title && entry.run)
                    return entry.run();
            ADD_FAILURE() << "no " << title.toStdString();
        };

        ASSERT_FALSE(window->board()->slotIDs().contains(slot));
        EXPECT_TRUE(clickEye().startsWith("Standalone column hidden"));
        ASSERT_TRUE(onBoard(true));
        EXPECT_TRUE(stored().columnVisible);
        EXPECT_TRUE(tooltipAt(column(*window, c.chipColumn)->commitList(), *tipEyePoint(column(*window, c.chipColumn), name))
                        .startsWith("Standalone column visible"));

        // The close button: neither pinned nor shown, and off the board.
        auto* close = visibleChild<QToolButton>(column(*window, slot), "close");
        ASSERT_TRUE(close);
        close->click();
        ASSERT_TRUE(onBoard(false));
        EXPECT_FALSE(stored().columnVisible || stored().pinned);
        if (!c.isTrunk)
            continue;

        // Pinned from its column's menu, trunk stays when its eye hides it; unpinned, it goes.
        clickEye();
        ASSERT_TRUE(onBoard(true));
        runMenu("Pin to Board");
        ASSERT_TRUE(QTest::qWaitFor([&] { return stored().pinned; }, 30'000));
        EXPECT_TRUE(clickEye().startsWith("Standalone column visible"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stored().columnVisible; }, 30'000));
        QTest::qWait(300);
        EXPECT_TRUE(window->board()->slotIDs().contains(slot)) << "a pinned trunk keeps its column";
        runMenu("Unpin from Board");
        EXPECT_TRUE(onBoard(false));
        EXPECT_FALSE(stored().pinned);
    }
}

TEST(BoardColumn, FetchTimesReadAsTheTrunkBoxShowsThem)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    const struct {
        qint64 secondsAgo;
        const char* text;
    } cases[] = {{0, "0 sec. ago"}, {59, "59 sec. ago"}, {60, "1 min. ago"}, {3599, "59 min. ago"},
                 {7200, "2 hr. ago"}, {86400, "1 day ago"}, {3 * 86400, "3 days ago"}, {-30, "0 sec. ago"}};
    for (const auto& c : cases)
        EXPECT_EQ(relativeTimeText(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;
}

#include "BoardColumnTest.moc"
