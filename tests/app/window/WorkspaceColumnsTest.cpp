// The working-copy columns of the window the application opens, on real jj with three workspaces:
// each says whose commits it shows (a workspace on the middle of a bookmark's stack, one on its tip,
// a composition of two independent stacks with typed work), abandoning the bookmark at a working
// copy keeps that working copy's typed files and says so, and a drop says what jj did beyond the
// commits dragged: working copies it moved or left conflicted, files that left their folders, in
// words that stay on the window until the user acts. Effects are read back from jj, the disk, the
// view model and the activity area.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRowDelegate.h"
#include "app/board/ColumnRows.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnTexts.h"
#include "app/board/DragSessions.h"
#include "app/sheets/FeatureInsertionSheet.h"
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"
#include "app/window/RepoCommandsModel.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/DarkPalette.h"
#include "support/QtPrinters.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace kelvo;
using namespace kelvo::test;

namespace {

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root})));
    window->resize(1700, 900);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, 60'000));
    return window;
}

BookmarkColumn* column(RepoWindow& window, const QString& slot)
{
    return qobject_cast<BookmarkColumn*>(window.board()->revealColumn(slot));
}

// Columns of their own for bookmarks a workspace includes, as the eye on their chips gives them.
void showColumns(const TestRepo& repo, const QStringList& names)
{
    BookmarkSettingsStore store(repo.root());
    for (const QString& name : names) {
        BookmarkSettings shown;
        shown.columnVisible = true;
        store.set(shown, name);
    }
}

// What a column's list shows, row by row: a card by its summary, a divider by its words ("— "), the
// chips of a marker row in brackets.
QStringList shownRows(BookmarkColumn* column)
{
    const auto* model = static_cast<const ColumnRowsModel*>(column->commitList()->model());
    const BookmarkColumnInputs& in = column->inputs();
    QStringList rows;
    for (int i = 0; i < model->rowCount(); ++i) {
        const ColumnRow* row = model->row(i);
        switch (row->kind) {
        case ColumnRow::Kind::card:
            rows << (row->commit.summary().isEmpty() ? QStringLiteral("(no description set)") : row->commit.summary());
            break;
        case ColumnRow::Kind::markerDivider: {
            QStringList chips;
            for (const WorkspaceCompositionPoint& point : row->points)
                chips << ColumnTexts::compositionLabel(in, point);
            if (row->showBookmark)
                chips << in.bookmark.name;
            for (const InlineBookmarkTip& tip : row->tips)
                chips << tip.name;
            rows << "[" + chips.join(", ") + "]";
            break;
        }
        case ColumnRow::Kind::unnamedBanner: rows << QStringLiteral("[unnamed]"); break;
        case ColumnRow::Kind::standsOnDivider: rows << QStringLiteral("— ") + row->text; break;
        case ColumnRow::Kind::baseDivider: rows << QStringLiteral("— ") + ColumnTexts::baseDivider(in).text; break;
        default: rows << row->identity; break;
        }
    }
    return rows;
}

// The first entry of a column's menu, submenus included, with this title.
std::optional<ColumnMenuEntry> menuEntry(const QList<ColumnMenuEntry>& entries, const QString& title)
{
    for (const ColumnMenuEntry& entry : entries) {
        if (entry.title == title)
            return entry;
        if (auto found = menuEntry(entry.children, title))
            return found;
    }
    return std::nullopt;
}

QPoint cardPoint(BookmarkColumn* column, const QString& commitID)
{
    QAbstractItemModel* model = column->commitList()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data(ColumnRowsModel::IdentityRole).toString() == commitID) {
            const QRect rect = column->commitList()->visualRect(model->index(row, 0));
            return QPoint(rect.right() - 24, rect.center().y());
        }
    return {};
}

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

// Drags the card of `commitID` in `from` over the card of `onto` in `to` and drops it there, as the
// mouse does: whether the drop was taken, and what the pointer's tip said while it hovered there.
struct Dragged {
    bool taken = false;
    QString hoverTip;
};
Dragged dragCard(BookmarkColumn* from, const QString& commitID, BookmarkColumn* to, const QString& onto)
{
    QWidget* viewport = from->commitList()->viewport();
    QMimeData* carried = nullptr;
    from->setDragRunner([&](QMimeData* mime) { carried = mime; });
    const QPoint at = cardPoint(from, commitID);
    const QPoint target = cardPoint(to, onto);
    if (at.isNull() || target.isNull())
        return {};
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QMouseEvent move(QEvent::MouseMove, at + QPoint(0, 30), viewport->mapToGlobal(at + QPoint(0, 30)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    if (!carried)
        return {};
    std::unique_ptr<QMimeData> owned(carried);
    QWidget* over = to->commitList()->viewport();
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(target, actions, carried, Qt::LeftButton, {});
    QApplication::sendEvent(over, &enter);
    QDragMoveEvent hover(target, actions, carried, Qt::LeftButton, {});
    QApplication::sendEvent(over, &hover);
    Dragged dragged;
    dragged.hoverTip = QToolTip::isVisible() ? QToolTip::text() : QString();
    QDropEvent drop(target, actions, carried, Qt::LeftButton, {});
    QApplication::sendEvent(over, &drop);
    dragged.taken = drop.isAccepted();
    return dragged;
}

// The words the activity area's line shows now: a lasting notice's button, or the line's label.
QString shownLine(ActivityStatusView* activity)
{
    if (activity->partialButton()->isVisible())
        return activity->partialButton()->text().replace(QStringLiteral("&&"), QStringLiteral("&")).replace('\n', ' ');
    for (QLabel* label : activity->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->isVisible() && !label->text().isEmpty())
            return label->text();
    return {};
}

// Light and dark shots of the window while its activity area shows `notice` whole.
void shootNotice(RepoWindow& window, const QString& notice, const QString& name)
{
    ActivityStatusView* activity = window.activity();
    for (const bool dark : {false, true}) {
        if (dark)
            window.setPalette(darkPalette());
        const QString path = saveScreenshot(&window, name + (dark ? "-dark" : "-light"));
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shownLine(activity), notice);
        EXPECT_EQ(activity->partialButton()->toolTip(), notice);
        // The button with the words lies inside the shot, and something is drawn there.
        const QRect button(activity->partialButton()->mapTo(&window, QPoint(0, 0)), activity->partialButton()->size());
        const QRect inShot(button.topLeft() * shot.devicePixelRatio(), button.size() * shot.devicePixelRatio());
        ASSERT_TRUE(shot.rect().contains(inShot)) << name.toStdString();
        std::set<QRgb> colours;
        for (int y = inShot.top(); y <= inShot.bottom(); y += 2)
            for (int x = inShot.left(); x <= inShot.right(); x += 2)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 4u) << name.toStdString();
    }
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

} // namespace

// main ← feat-a (a1, a2, a3) and main ← feat-b (b1, b2). "mid" stands on a2, "top" on feat-a's
// tip, and the default workspace composes feat-a and feat-b over its typed work.
TEST(WorkspaceColumns, EachColumnSaysWhoseCommitsItShows)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("trunk", {{"base.txt", "1\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("a1", {{"a.txt", "1\n"}});
    repo.commit("a2", {{"a.txt", "2\n"}});
    repo.commit("a3", {{"a.txt", "3\n"}});
    repo.createBookmark("feat-a");
    repo.newChange({"main"});
    repo.commit("b1", {{"b.txt", "1\n"}});
    repo.commit("b2", {{"b.txt", "2\n"}});
    repo.createBookmark("feat-b");
    repo.newChange({"main"});
    const QString mid = repo.addWorkspace("mid", "feat-a-");
    repo.jj({"describe", "--message=mid work"}, mid);
    const QString top = repo.addWorkspace("top", "feat-a");
    repo.jj({"describe", "--message=top work"}, top);
    // Typed into the default workspace and not yet recorded.
    repo.writeFile("typed.txt", "typed\n");

    auto window = openWindow(repo.root());
    for (const QString bookmark : {"feat-a", "feat-b"}) {
        window->operations().send(RepoCommand::SetWorkspaceBookmarkInclusion{"default", bookmark, true});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return repo.log("@", "parents.map(|p| p.commit_id()).join(\" \")").value(0).contains(repo.commitId(bookmark));
            },
            30'000))
            << (window->viewModel()->mutationError() ? window->viewModel()->mutationError()->toStdString() : "");
    }
    const QString composition = repo.commitId("@");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            BookmarkColumn* stack = column(*window, "wcstack:default");
            return stack && !stack->inputs().commits.isEmpty() && stack->inputs().commits.first().commitID == composition;
        },
        30'000));
    QTest::qWait(100);

    const struct {
        const char* slot;
        QStringList rows;
    } cases[] = {
        // The workspace's own commit, then the stack it stands on under a divider that says whose
        // it is: all of feat-a below a2, none of it as the workspace's own.
        {"wcstack:mid", {"mid work", "— @mid on feat-a", "[feat-a]", "a2", "a1", "— immutable base", "[main]", "trunk"}},
        // On the tip: the divider stands above feat-a, not inside it.
        {"wcstack:top",
         {"top work", "— @top on feat-a", "[feat-a]", "a3", "a2", "a1", "— immutable base", "[main]", "trunk"}},
        // Each input whole under its own marker, the two stacks apart: a1 is not under feat-b's
        // marker, and b2 does not read as a1's parent.
        {"wcstack:default",
         {"[Composition \u00b7 default, @default]", "wip: Kelvo composition default", "[unnamed]", "(no description set)",
          "— @default on feat-a", "[feat-a]", "a3", "a2", "a1", "— @default on feat-b", "[feat-b]", "b2", "b1",
          "— immutable base", "[main]", "trunk"}},
    };
    for (const auto& c : cases) {
        BookmarkColumn* stack = column(*window, c.slot);
        ASSERT_TRUE(stack) << c.slot;
        EXPECT_EQ(shownRows(stack), c.rows) << c.slot;
    }
    // The middle commit is named as feat-a's, an older commit of it, not an unnamed branch.
    BookmarkColumn* midColumn = column(*window, "wcstack:mid");
    const QString a2 = repo.commitId("feat-a-");
    ASSERT_TRUE(midColumn->inputs().inlineBookmarkTips.count(a2));
    EXPECT_TRUE(midColumn->inputs().inlineBookmarkTips.at(a2).value(0).isOlderAttachment);
    EXPECT_FALSE(midColumn->inputs().unnamedInputIDs.contains(a2));
    // Only the workspace's own commit moves as its work.
    EXPECT_EQ(midColumn->inputs().workspaceLocalCommitIDs, QSet<QString>{repo.jj({"log", "--no-graph", "-r", "mid@", "-T", "commit_id"}).trimmed()});
    EXPECT_EQ(repo.readFile("typed.txt"), "typed\n");

    const QString light = saveScreenshot(window.get(), "workspace-columns-light");
    window->setPalette(darkPalette());
    saveScreenshot(window.get(), "workspace-columns-dark");
    EXPECT_FALSE(QImage(light).isNull());
}

// A bookmark whose tip is a workspace's working copy, with files typed there and not yet recorded:
// the confirmation says that working copy stays, and after it the files are still on its disk.
TEST(WorkspaceColumns, AbandoningTheBookmarkAtAWorkingCopyKeepsItsTypedFiles)
{
    const struct {
        const char* workspace;
    } cases[] = {{"default"}, {"w2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workspace);
        TestRepo repo{TestRepo::Remote::Origin};
        repo.commit("trunk", {{"base.txt", "1\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.newChange({"main"});
        const QString w2 = repo.addWorkspace("w2", "main");
        repo.addWorkspace("w3", "main");
        const QString folder = QString(c.workspace) == "default" ? repo.root() : w2;
        repo.jj({"describe", "--message=wip work"}, folder);
        repo.jj({"bookmark", "create", "wip", "-r", "@"}, folder);
        showColumns(repo, {"wip"});
        {
            QFile typed(folder + "/notes.txt");
            ASSERT_TRUE(typed.open(QIODevice::WriteOnly));
            typed.write("typed after the last read\n");
        }

        auto window = openWindow(repo.root());
        BookmarkColumn* wip = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (wip = column(*window, "bm:wip")) != nullptr; }, 30'000));
        const auto abandon = menuEntry(wip->laneMenuEntries(), QStringLiteral("Abandon (Delete Commits)\u2026"));
        ASSERT_TRUE(abandon && abandon->run);
        abandon->run();
        const auto request = window->viewModel()->confirmationRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->title, "Abandon wip?");
        EXPECT_EQ(request->message, QStringLiteral("This will delete the bookmark. Its tip is the working copy of "
                                                   "workspace %1: that commit stays, and so do its files on disk.")
                                        .arg(c.workspace));

        window->viewModel()->confirm(*request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return repo.log("bookmarks(exact:\"wip\")", "commit_id").isEmpty(); },
                                    30'000))
            << (window->viewModel()->mutationError() ? window->viewModel()->mutationError()->toStdString() : "");
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->toastMessage().has_value(); }, 30'000));
        EXPECT_TRUE(window->viewModel()->toastMessage()->startsWith("Deleted wip. Its tip is the working copy of workspace "
                                                                    + QString(c.workspace)))
            << window->viewModel()->toastMessage()->toStdString();
        EXPECT_EQ(readFile(folder + "/notes.txt"), "typed after the last read\n");
        EXPECT_EQ(repo.jj({"file", "show", "-r", QString(c.workspace) + "@", "notes.txt"}), "typed after the last read\n");
        EXPECT_EQ(repo.log(QString(c.workspace) + "@", "description.first_line()"), QStringList{"wip work"});
    }
}

// feat-a's tip dragged onto feat-b while workspace w2 stands on it with x.txt typed: jj moves w2's
// working copy down onto a1, where its edit of x.txt conflicts. The notice names w2 and x.txt.
TEST(WorkspaceColumns, ADragThatLeavesAWorkingCopyConflictedNamesTheWorkspaceAndItsFiles)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("trunk", {{"x.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("a1", {{"a.txt", "1\n"}});
    repo.commit("a2", {{"x.txt", "feat\n"}});
    repo.createBookmark("feat-a");
    repo.newChange({"main"});
    repo.commit("b1", {{"b.txt", "1\n"}});
    repo.createBookmark("feat-b");
    repo.newChange({"main"});
    const QString w2 = repo.addWorkspace("w2", "feat-a");
    repo.addWorkspace("w3", "main");
    showColumns(repo, {"feat-a", "feat-b"});
    {
        QFile typed(w2 + "/x.txt");
        ASSERT_TRUE(typed.open(QIODevice::WriteOnly));
        typed.write("typed\n");
    }
    const QString tip = repo.commitId("feat-a");
    const QString onto = repo.commitId("feat-b");

    auto window = openWindow(repo.root());
    BookmarkColumn* featA = nullptr;
    BookmarkColumn* featB = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (featA = column(*window, "bm:feat-a")) && (featB = column(*window, "bm:feat-b")); }, 30'000));
    QTest::qWait(100);
    QWidget* viewport = featA->commitList()->viewport();
    QMimeData* carried = nullptr;
    featA->setDragRunner([&](QMimeData* mime) { carried = mime; });
    const QPoint from = cardPoint(featA, tip);
    ASSERT_FALSE(from.isNull());
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, from + QPoint(0, 30), viewport->mapToGlobal(from + QPoint(0, 30)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    ASSERT_TRUE(carried);
    std::unique_ptr<QMimeData> owned(carried);
    ASSERT_TRUE(deliver(carried, featB->commitList()->viewport(), cardPoint(featB, onto)));

    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->partialNotice().has_value(); }, 30'000))
        << (window->viewModel()->mutationError() ? window->viewModel()->mutationError()->toStdString() : "");
    EXPECT_EQ(repo.log("description(exact:\"a2\\n\")-", "commit_id"), QStringList{onto});
    EXPECT_EQ(repo.log("w2@", "conflict"), QStringList{"true"});
    EXPECT_EQ(*window->viewModel()->partialNotice(),
              "The working copy of workspace w2 moved onto \u201ca1\u201d (" + repo.changeId("description(exact:\"a1\\n\")").left(12)
                  + "). The working copy of workspace w2 is conflicted now, in x.txt. Resolve the conflicts there, or Undo.");
}

// "notes: more", the working copy with a line typed into notes.md, dragged onto another column's
// tip: jj leaves the working copy conflicted. The window says so in words that stay through later
// events until the user dismisses them, and the conflicts button then names the workspace and file.
TEST(WorkspaceColumns, ADropThatLeavesTheWorkingCopyConflictedSaysSoUntilTheUserActs)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("trunk", {{"README.md", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("other: one", {{"other.txt", "1\n"}});
    repo.createBookmark("other");
    repo.newChange({"main"});
    repo.commit("notes: add", {{"notes.md", "first\n"}});
    repo.writeFile("notes.md", "first\nsecond\n");
    repo.describe("notes: more");
    repo.createBookmark("notes", "@");
    showColumns(repo, {"notes", "other"});
    repo.writeFile("notes.md", "first\nsecond\ntyped\n");

    auto window = openWindow(repo.root());
    ActivityStatusView* activity = window->activity();
    // A notice that would go goes at once.
    activity->setToastDuration(1);
    BookmarkColumn* notes = nullptr;
    BookmarkColumn* other = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (notes = column(*window, "bm:notes")) && (other = column(*window, "bm:other")); }, 30'000));
    QTest::qWait(100);
    const QString tip = notes->inputs().bookmark.commitIDs.value(0);
    const Dragged dragged = dragCard(notes, tip, other, other->inputs().bookmark.commitIDs.value(0));
    ASSERT_TRUE(dragged.taken);
    // The working copy itself is what moves: nothing more to say before the drop.
    EXPECT_EQ(dragged.hoverTip, "");

    const QString said =
        "The working copy of workspace default is conflicted now, in notes.md. Resolve the conflicts there, or Undo.";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLine(activity) == said; }, 30'000))
        << shownLine(activity).toStdString() << " / "
        << (window->viewModel()->mutationError() ? window->viewModel()->mutationError()->toStdString() : "");
    EXPECT_EQ(repo.log("@", "conflict"), QStringList{"true"});
    EXPECT_TRUE(readFile(repo.path("notes.md")).contains("typed"));
    // Later events, a read of the repository among them, leave it in place.
    QTest::mouseMove(window->board(), QPoint(200, 200));
    {
        QFuture<void> read = window->viewModel()->send(RepoCommand::Refresh{});
        ASSERT_TRUE(QTest::qWaitFor([&] { return read.isFinished(); }, 30'000));
    }
    QTest::qWait(300);
    EXPECT_EQ(shownLine(activity), said);
    shootNotice(*window, said, "drop-conflicted-notice");

    QTest::mouseClick(activity->partialButton(), Qt::LeftButton);
    ASSERT_TRUE(activity->isErrorPopoverShown());
    QTest::mouseClick(activity->dismissButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity->conflictsButton()->isVisible(); }, 10'000))
        << shownLine(activity).toStdString();
    EXPECT_EQ(activity->conflictsButton()->toolTip(),
              "The working copy of workspace default has conflicts in notes.md \u2014 click to resolve");
}

// Two workspaces stand on feat-b (stacked on feat-a); feat-b's one commit dragged onto fix-x's tip:
// jj reattaches both working copies onto feat-a, and b.py leaves both folders. The window says
// both, and the words stay after the notice time of a passing message.
TEST(WorkspaceColumns, ADropSaysWhichWorkingCopiesMovedAndWhichFilesLeftTheirFolders)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("trunk", {{"README.md", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("a1", {{"a.py", "1\n"}});
    repo.createBookmark("feat-a");
    repo.commit("b1", {{"b.py", "1\n"}});
    repo.createBookmark("feat-b");
    repo.newChange({"main"});
    repo.commit("x1", {{"x.py", "1\n"}});
    repo.createBookmark("fix-x");
    repo.newChange({"feat-b"});
    const QString w2 = repo.addWorkspace("w2", "feat-b");
    showColumns(repo, {"feat-a", "feat-b", "fix-x"});
    const QString b1 = repo.commitId("feat-b");
    const QString x1 = repo.commitId("fix-x");

    auto window = openWindow(repo.root());
    ActivityStatusView* activity = window->activity();
    activity->setToastDuration(1);
    BookmarkColumn* featB = nullptr;
    BookmarkColumn* fixX = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (featB = column(*window, "bm:feat-b")) && (fixX = column(*window, "bm:fix-x")); }, 30'000));
    QTest::qWait(100);
    const Dragged dragged = dragCard(featB, b1, fixX, x1);
    ASSERT_TRUE(dragged.taken);
    EXPECT_EQ(dragged.hoverTip, "Dropping here moves the working copies of workspaces default and w2 onto feat-a.");

    const QString said = "The working copies of workspaces default and w2 moved onto feat-a. No longer in the "
                         "folders of workspaces default and w2: b.py.";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->partialNotice().has_value(); }, 30'000))
        << shownLine(activity).toStdString() << " / "
        << (window->viewModel()->mutationError() ? window->viewModel()->mutationError()->toStdString() : "");
    EXPECT_EQ(*window->viewModel()->partialNotice(), said);
    EXPECT_EQ(repo.log("feat-b-", "commit_id"), QStringList{x1});
    EXPECT_EQ(repo.log("default@-", "bookmarks"), QStringList{"feat-a"});
    EXPECT_EQ(repo.log("w2@-", "bookmarks"), QStringList{"feat-a"});
    EXPECT_FALSE(QFile::exists(repo.path("b.py")));
    QTest::qWait(300);
    EXPECT_EQ(shownLine(activity), said);
    shootNotice(*window, said, "drop-moved-notice");
}

// The working copy composes fix-x, conf-y and trunk itself; conf-y's one commit dragged onto
// fix-x's tip. While it hovers there the pointer says conf-y leaves the composition; after the drop
// the window says it left, in words that stay until the user has read them.
TEST(WorkspaceColumns, ADropThatTakesAnInputOutOfACompositionSaysSoBeforeAndAfter)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("trunk", {{"README.md", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("x1", {{"x.py", "1\n"}});
    repo.createBookmark("fix-x");
    repo.newChange({"main"});
    repo.commit("y1", {{"y.py", "1\n"}});
    repo.createBookmark("conf-y");
    repo.newChange({"fix-x", "conf-y", "main"});
    showColumns(repo, {"fix-x", "conf-y"});
    const QString x1 = repo.commitId("fix-x");
    const QString y1 = repo.commitId("conf-y");

    auto window = openWindow(repo.root());
    ActivityStatusView* activity = window->activity();
    activity->setToastDuration(1);
    BookmarkColumn* fixX = nullptr;
    BookmarkColumn* confY = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (fixX = column(*window, "bm:fix-x")) && (confY = column(*window, "bm:conf-y")); }, 30'000));
    QTest::qWait(100);
    const Dragged dragged = dragCard(confY, y1, fixX, x1);
    ASSERT_TRUE(dragged.taken);
    EXPECT_EQ(dragged.hoverTip, "Dropping here takes conf-y out of the composition of workspace default.");

    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->partialNotice().has_value(); }, 30'000))
        << shownLine(activity).toStdString() << " / "
        << (window->viewModel()->mutationError() ? window->viewModel()->mutationError()->toStdString() : "");
    const QString said =
        "No longer in the folder of workspace default: y.py. conf-y left the composition of workspace default.";
    EXPECT_EQ(*window->viewModel()->partialNotice(), said);
    EXPECT_EQ(repo.log("conf-y-", "commit_id"), QStringList{x1});
    EXPECT_FALSE(repo.log("@-", "commit_id").contains(repo.commitId("conf-y")));
    QTest::qWait(300);
    EXPECT_EQ(shownLine(activity), said);
    shootNotice(*window, said, "drop-left-composition-notice");
}

// main ← feat (feature start, feature end); the default workspace stands on a finished commit of
// its own with typed work, and w2 stands on feat. The finished commit moved onto feat's tip, in
// w2's column or in feat's own, opens Move to Feature with it chosen, appending to feat; the
// working copy's card moved there says at the pointer why it cannot go into feat, and neither a
// sheet opens nor anything runs.
TEST(WorkspaceColumns, MovingWorkOntoAFeatureTipOpensMoveToFeatureWithItOrSaysWhyNot)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature start", {{"f1.txt", "f1\n"}});
    repo.commit("feature end", {{"f2.txt", "f2\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});
    const QString work = repo.commit("finished work", {{"w.txt", "w\n"}});
    repo.writeFile("x.txt", "x\n");
    repo.describe("typed work");
    const QString workingCopy = repo.changeId("@");
    repo.addWorkspace("w2", "feat");
    showColumns(repo, {"feat"});

    const struct {
        const char* what;
        QString dragged;
        QString to;
        QString says;
    } cases[] = {
        {"the finished commit onto feat's tip in w2's column", work, "wcstack:w2", ""},
        {"the finished commit onto feat's tip in feat's column", work, "bm:feat", ""},
        {"the working copy onto feat's tip in w2's column", workingCopy, "wcstack:w2",
         "The working copy cannot move into feat: only finished commits do. Commit it first, then move the finished "
         "commit."},
    };
    std::unique_ptr<RepoWindow> window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BookmarkColumn* from = column(*window, "wcstack:default");
        BookmarkColumn* to = column(*window, c.to);
        ASSERT_TRUE(from && to);
        const QString before = repo.operationId();
        const Dragged dragged = dragCard(from, repo.commitId(c.dragged), to, repo.commitId("feat"));
        auto* sheet =
            qobject_cast<FeatureInsertionSheet*>(window->modals()->dialog(RepoModals::Slot::featureInsertion));
        if (!c.says.isEmpty()) {
            EXPECT_FALSE(dragged.taken);
            EXPECT_EQ(dragged.hoverTip, c.says);
            EXPECT_FALSE(sheet) << "no sheet that would refuse what was dragged";
            EXPECT_FALSE(vm->isMutating());
            EXPECT_EQ(repo.operationId(), before) << "nothing ran";
            QToolTip::hideText();
            continue;
        }
        EXPECT_TRUE(dragged.taken);
        EXPECT_TRUE(dragged.hoverTip.isEmpty()) << dragged.hoverTip.toStdString();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->form().appending);
        EXPECT_EQ(sheet->featurePicker()->currentData().toString(), "feat");
        ASSERT_TRUE(sheet->commitToggle(work)) << "the dragged commit is listed";
        EXPECT_TRUE(sheet->commitToggle(work)->isVisible());
        EXPECT_TRUE(sheet->commitToggle(work)->isChecked()) << "and chosen";
        EXPECT_EQ(sheet->form().selected, std::set<QString>{work});
        EXPECT_TRUE(sheet->previewButton()->isEnabled());
        sheet->closeButton()->click();
        EXPECT_FALSE(window->modals()->dialog(RepoModals::Slot::featureInsertion));
        QApplication::setActiveWindow(window.get());
    }
}

namespace {

// The rows of the column's list that the viewport shows whole, by their words as shownRows gives them.
QStringList rowsInView(BookmarkColumn* column)
{
    QListView* list = column->commitList();
    const QStringList words = shownRows(column);
    QStringList inView;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        if (list->viewport()->rect().contains(list->visualRect(list->model()->index(i, 0))))
            inView << words.value(i);
    return inView;
}

// In a shot of `column`, the colours drawn on the row whose words are `words`: one for an empty band,
// a few more where its text is drawn.
std::set<QRgb> rowColours(BookmarkColumn* column, const QImage& shot, const QString& words)
{
    QListView* list = column->commitList();
    const qsizetype at = shownRows(column).indexOf(words);
    if (at < 0)
        return {};
    const QRect rect = list->visualRect(list->model()->index(int(at), 0));
    const QRect inColumn(list->viewport()->mapTo(column, rect.topLeft()), rect.size());
    const QRect inShot(inColumn.topLeft() * shot.devicePixelRatio(), inColumn.size() * shot.devicePixelRatio());
    std::set<QRgb> colours;
    for (int y = inShot.top(); y <= inShot.bottom(); ++y)
        for (int x = inShot.left(); x <= inShot.right(); ++x)
            if (shot.rect().contains(x, y))
                colours.insert(shot.pixel(x, y));
    return colours;
}

} // namespace

// main ← feat-a (a1) ← feat-b (b1), and main ← feat-c (c1). The default workspace's typed change stands
// on feat-b; it composes feat-c, then docs-readme is made from @ on trunk and joins the composition.
// Each input is drawn apart, followed by what jj says it stands on down to trunk, each bookmark's
// commits under a divider that names it and what stands on it; the lock stands above trunk alone.
TEST(WorkspaceColumns, ACompositionDrawsEachInputApartOverWhatItStandsOn)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("trunk", {{"base.txt", "1\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("a1", {{"a.txt", "1\n"}});
    repo.createBookmark("feat-a");
    repo.commit("b1", {{"b.txt", "1\n"}});
    repo.createBookmark("feat-b");
    repo.newChange({"main"});
    repo.commit("c1", {{"c.txt", "1\n"}});
    repo.createBookmark("feat-c");
    repo.newChange({"feat-b"});
    repo.writeFile("typed.txt", "typed\n");

    auto window = openWindow(repo.root());
    window->resize(1700, 1400);
    const auto error = [&] {
        return window->viewModel()->mutationError() ? window->viewModel()->mutationError()->toStdString() : "";
    };
    window->operations().send(RepoCommand::SetWorkspaceBookmarkInclusion{"default", "feat-c", true});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return repo.log("@", "parents.map(|p| p.commit_id()).join(\" \")").value(0).contains(repo.commitId("feat-c")); },
        30'000))
        << error();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewModel()->isMutating(); }, 30'000));
    CreateBookmarkInput create;
    create.name = "docs-readme";
    create.parent = "trunk()";
    create.startingPoint = BookmarkStartingPoint::TipOfParent{};
    create.enableAfterCreating = true;
    window->operations().send(RepoCommand::CreateBookmark{create});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return repo.log("@", "parents.len()") == QStringList{"3"}
                && repo.log("@-", "bookmarks").contains("docs-readme");
        },
        30'000))
        << error() << repo.jj({"log"}).toStdString();
    // What jj says each input stands on.
    EXPECT_EQ(repo.log("description(exact:\"docs-readme\\n\")-", "bookmarks"), QStringList{"main"});
    EXPECT_EQ(repo.log("@- & ~bookmarks()", "parents.map(|p| p.bookmarks()).join(\" \")"), QStringList{"feat-b"});

    const QStringList rows = {"[Composition \u00b7 default, @default]", "wip: Kelvo composition default",
                              "[unnamed]", "(no description set)",
                              "— @default on feat-b", "[feat-b]", "b1",
                              "— feat-b on feat-a", "[feat-a]", "a1",
                              "— @default on feat-c", "[feat-c]", "c1",
                              "— @default on docs-readme", "[docs-readme]", "docs-readme",
                              "— immutable base", "[main]", "trunk"};
    BookmarkColumn* stack = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (stack = column(*window, "wcstack:default")) && shownRows(stack) == rows; }, 30'000))
        << (stack ? shownRows(stack).join(" | ").toStdString() : "no column");
    // Below the divider lies only what jj reports immutable.
    for (const JJCommit& c : stack->inputs().baseCommits)
        EXPECT_TRUE(c.immutable) << c.summary().toStdString();
    EXPECT_TRUE(stack->inputs().mutableBaseBookmarkNames.isEmpty());

    // The shots show every divider of the column, each with its words drawn on it.
    QTest::qWait(100);
    ASSERT_EQ(rowsInView(stack), rows);
    for (const bool dark : {false, true}) {
        if (dark)
            window->setPalette(darkPalette());
        const QImage shot(saveScreenshot(stack, dark ? "composition-inputs-dark" : "composition-inputs-light"));
        ASSERT_FALSE(shot.isNull());
        for (const QString& divider : rows) {
            if (!divider.startsWith("— "))
                continue;
            EXPECT_GT(rowColours(stack, shot, divider).size(), 3u) << divider.toStdString() << (dark ? " dark" : " light");
        }
    }
    EXPECT_EQ(repo.readFile("typed.txt"), "typed\n");
}

// main ← feat-a (a1) ← feat-b (b1) ← @, then trunk moves on. The column says feat-b stands on feat-a,
// and the rebase offer stands above trunk's old commit, not inside the stack; after Rebase Local
// Stacks, the lock and "immutable base" stand above the new trunk commit.
TEST(WorkspaceColumns, AStackOnAStackKeepsItsCommitsAboveTheImmutableBaseBeforeAndAfterARebase)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("trunk", {{"base.txt", "1\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("a1", {{"a.txt", "1\n"}});
    repo.createBookmark("feat-a");
    repo.commit("b1", {{"b.txt", "1\n"}});
    repo.createBookmark("feat-b");
    repo.newChange({"main"});
    repo.commit("trunk moves", {{"c.txt", "1\n"}});
    repo.setBookmark("main");
    repo.push("main");
    repo.newChange({"feat-b"});

    auto window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    const QString rebase = QStringLiteral("— Rebase Local Stacks\u2026");
    const QStringList before = {"(no description set)", "— @default on feat-b", "[feat-b]", "b1",
                                "— feat-b on feat-a",   "[feat-a]",             "a1",       rebase, "trunk"};
    BookmarkColumn* stack = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (stack = column(*window, "wcstack:default")) && shownRows(stack) == before; }, 30'000))
        << (stack ? shownRows(stack).join(" | ").toStdString() : "no column");
    EXPECT_TRUE(stack->inputs().baseCommits.value(0).immutable);

    // The divider's button opens Rebase Local Stacks; its plan is carried out.
    QTest::qWait(100);
    QListView* list = stack->commitList();
    const auto* model = static_cast<const ColumnRowsModel*>(list->model());
    auto* delegate = qobject_cast<ColumnRowDelegate*>(list->itemDelegate());
    std::optional<QPoint> button;
    for (int row = 0; row < model->rowCount() && !button; ++row) {
        if (model->row(row)->kind != ColumnRow::Kind::baseDivider)
            continue;
        const QRect rect = list->visualRect(model->index(row));
        for (int x = rect.left(); x <= rect.right() && !button; ++x)
            if (delegate->hitTest(*model->row(row), rect, QPoint(x, rect.center().y()), list->font()).kind
                == ColumnRowDelegate::HitKind::rebase)
                button = QPoint(x, rect.center().y());
    }
    ASSERT_TRUE(button);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *button);
    auto* sheet = qobject_cast<LocalStackUpdateSheet*>(window->modals()->dialog(RepoModals::Slot::localStackUpdate));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, 60'000));
    ASSERT_TRUE(sheet->executeButton()->isVisible()) << vm->mutationError().value_or(QString()).toStdString();
    sheet->executeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return repo.log("roots(feat-a ~ ::main)-", "description.first_line()") == QStringList{"trunk moves"}; },
        60'000))
        << vm->mutationError().value_or(QString()).toStdString() << repo.jj({"log"}).toStdString();

    const QStringList after = {"(no description set)", "— @default on feat-b", "[feat-b]",    "b1",
                               "— feat-b on feat-a",   "[feat-a]",             "a1",          "— immutable base",
                               "[main]",               "trunk moves"};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (stack = column(*window, "wcstack:default")) && shownRows(stack) == after; }, 30'000))
        << (stack ? shownRows(stack).join(" | ").toStdString() : "no column");
}
