// The window the application builds, on a repository with a stack (feat-b on feat-a on trunk) and a
// conflict outside the working copy: every bookmark is reachable from the board, trunk can be a
// column with its history, a whole lane dropped on the tip below absorbs it, refused drops say why,
// conflicts are resolved in the commit where they arose, and the rebase sheet's preview is the
// rebase's own verdict. Effects are read back from jj or the view model.
#include "app/window/RepoWindow.h"

#include "app/board/ColumnTexts.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ReadableDimEffect.h"
#include "app/board/DragSessions.h"
#include "app/board/DropRules.h"
#include "app/sheets/ConflictResolveSheet.h"
#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/DarkPalette.h"
#include "support/TestEnvironment.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cstdlib>
#include <map>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// main (pushed, five commits) ← feat-a ← feat-b ← @, and beside it "clash", rebased onto "other"
// where both edit the same line: a conflict that is not the working copy's.
struct StackedRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    StackedRepo()
    {
        for (int i = 1; i <= 5; ++i)
            repo.commit("trunk " + QString::number(i), {{"base.txt", lines(i).toUtf8()}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("feat-a work", {{"a.txt", "a\n"}});
        repo.createBookmark("feat-a");
        repo.commit("feat-b work", {{"b.txt", "b\n"}});
        repo.createBookmark("feat-b");
        repo.newChange({"main"}, "clash edit");
        repo.writeFile("base.txt", QString(lines(5)).replace("line 1", "line one").toUtf8());
        repo.createBookmark("clash", "@");
        repo.newChange({"main"}, "other edit");
        repo.writeFile("base.txt", QString(lines(5)).replace("line 1", "line uno").toUtf8());
        repo.createBookmark("other", "@");
        repo.jj({"rebase", "-r", "clash", "-d", "other"});
        repo.newChange({"feat-b"});
    }

    static QString lines(int count)
    {
        QString text;
        for (int i = 1; i <= count; ++i)
            text += "line " + QString::number(i) + "\n";
        return text;
    }

    // Columns of their own, as the eye on their chips gives them.
    void show(const QStringList& names) const
    {
        BookmarkSettingsStore store(repo.root());
        for (const QString& name : names) {
            BookmarkSettings shown;
            shown.columnVisible = true;
            store.set(shown, name);
        }
    }
};

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); },
                           60'000);
}

BookmarkColumn* column(RepoWindow& window, const QString& bookmark)
{
    return qobject_cast<BookmarkColumn*>(window.board()->column("bm:" + bookmark));
}

BookmarkColumn* waitForColumn(RepoWindow& window, const QString& bookmark)
{
    (void)QTest::qWaitFor([&] { return column(window, bookmark) != nullptr; }, 30'000);
    return column(window, bookmark);
}

// Brings a drag that the real column started over a point of another widget, as the platform's
// drag loop would: enter, move. Returns whether the target would take it there.
bool hoverAt(QWidget* target, QMimeData* mime, const QPoint& point, Qt::KeyboardModifiers modifiers = {})
{
    QDragEnterEvent enter(point, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(point, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &move);
    return move.isAccepted();
}

// ... and releases it there. Returns whether the drop was accepted.
bool dropAt(QWidget* target, QMimeData* mime, const QPoint& point, Qt::KeyboardModifiers modifiers = {})
{
    hoverAt(target, mime, point, modifiers);
    QDropEvent drop(point, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

TEST(RepoWindowReach, TheParentArrowLeadsToTheStackedBaseAndToTrunksColumn)
{
    StackedRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 800);
    window.show();
    ASSERT_TRUE(waitForBoard(window));

    // The working copy's column stands on feat-b, which stands on feat-a: feat-a's commit is drawn
    // under the divider that says so, with its chip, though it has no column (a workspace includes
    // it); trunk alone is in the base section.
    auto* stack = qobject_cast<BookmarkColumn*>(window.board()->column("wcstack:default"));
    ASSERT_TRUE(stack);
    QStringList base;
    for (const JJCommit& commit : stack->inputs().baseCommits)
        base << commit.commitID;
    EXPECT_EQ(base, QStringList({fixture.repo.commitId("main")}));
    EXPECT_TRUE(stack->inputs().mutableBaseBookmarkNames.isEmpty());
    EXPECT_EQ(ColumnTexts::standsOnStander(stack->inputs(), fixture.repo.commitId("feat-a")), "feat-b");
    ASSERT_TRUE(stack->inputs().inlineBookmarkTips.count(fixture.repo.commitId("feat-a")));
    EXPECT_FALSE(column(window, "feat-a"));
    EXPECT_FALSE(column(window, "feat-b"));
    saveScreenshot(&window, QStringLiteral("reach-stack-base"));

    // feat-b's chip shows its column, whose "→ feat-a" brings feat-a's column and selects it.
    ASSERT_TRUE(stack->inputs().onToggleInlineBookmarkVisibility);
    stack->inputs().onToggleInlineBookmarkVisibility("feat-b");
    BookmarkColumn* featB = waitForColumn(window, "feat-b");
    ASSERT_TRUE(featB);
    EXPECT_EQ(featB->inputs().mutableBaseBookmarkNames, QStringList{"feat-a"});
    auto* arrow = featB->findChild<QToolButton*>("parentArrow");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->text(), QString::fromUtf8("\u2192 feat-a"));
    arrow->click();
    ASSERT_TRUE(waitForColumn(window, "feat-a"));
    EXPECT_EQ(window.selection()->selectedBookmarkName(), QString("feat-a"));

    // feat-a stands on trunk: "→ trunk" puts main on the board as the trunk lane, first of the
    // bookmark columns.
    EXPECT_FALSE(column(window, "main"));
    auto* trunkArrow = column(window, "feat-a")->findChild<QToolButton*>("parentArrow");
    ASSERT_TRUE(trunkArrow);
    EXPECT_EQ(trunkArrow->text(), QString::fromUtf8("\u2192 trunk"));
    trunkArrow->click();
    BookmarkColumn* trunk = waitForColumn(window, "main");
    ASSERT_TRUE(trunk);
    EXPECT_TRUE(trunk->inputs().isTrunk);
    EXPECT_EQ(window.selection()->selectedBookmarkName(), QString("main"));
    const QStringList order = window.board()->slotIDs();
    EXPECT_LT(order.indexOf("bm:main"), order.indexOf("bm:feat-a")) << order.join(",").toStdString();

    // Its history pages back through trunk: the first page and the total arrive.
    for (const ColumnMenuEntry& entry : trunk->laneMenuEntries())
        if (entry.title == "Show Trunk History")
            entry.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.viewModel()->laneAncestorTotals().count("main") > 0; }, 30'000));
    const QList<JJCommit>& history = window.viewModel()->laneAncestors().at("main");
    EXPECT_EQ(window.viewModel()->laneAncestorTotals().at("main"), history.size());
    ASSERT_FALSE(history.isEmpty());
    EXPECT_EQ(history.last().changeID, QString(32, u'z')) << "down to the root";
    for (const JJCommit& commit : history)
        EXPECT_FALSE(trunk->inputs().bookmark.commitIDs.contains(commit.commitID)) << "shown twice: "
                                                                                  << commit.summary().toStdString();
    saveScreenshot(&window, QStringLiteral("reach-trunk-column"));

    // A lane standing on trunk shows trunk's history below it, not only the commit it forks from.
    for (const ColumnMenuEntry& entry : column(window, "feat-a")->laneMenuEntries())
        if (entry.title == "Show Trunk History")
            entry.run();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.viewModel()->laneAncestorTotals().count("feat-a") > 0; }, 30'000));
    QStringList summaries;
    for (const JJCommit& commit : window.viewModel()->laneAncestors().at("feat-a"))
        summaries << commit.summary();
    EXPECT_TRUE(summaries.contains("trunk 5") && summaries.contains("trunk 1")) << summaries.join(",").toStdString();

    // With the working copy straight on trunk's tip, what lies below that tip is trunk's history,
    // not a base of the stack: the column shows no base below it.
    fixture.repo.jj({"new", "main"});
    const QString onTrunk = fixture.repo.commitId("@");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            stack = qobject_cast<BookmarkColumn*>(window.board()->column("wcstack:default"));
            return stack && std::any_of(stack->inputs().commits.begin(), stack->inputs().commits.end(),
                                        [&](const JJCommit& commit) { return commit.commitID == onTrunk; });
        },
        30'000));
    for (const JJCommit& commit : stack->inputs().baseCommits)
        EXPECT_EQ(commit.commitID, fixture.repo.commitId("main")) << "below trunk's tip: " << commit.summary().toStdString();
}

TEST(RepoWindowReach, AWholeLaneDroppedOnTheTipBelowAbsorbsItAndRefusalsSayWhy)
{
    StackedRepo fixture;
    fixture.show({"feat-a", "feat-b"});
    const QString featATip = fixture.repo.commitId("feat-a");
    const QString featBTip = fixture.repo.commitId("feat-b");
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 800);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    BookmarkColumn* featA = waitForColumn(window, "feat-a");
    BookmarkColumn* featB = waitForColumn(window, "feat-b");
    ASSERT_TRUE(featA && featB);
    QTest::qWait(200);

    QMimeData* dragged = nullptr;
    featB->setDragRunner([&](QMimeData* mime) { dragged = mime; });
    QListView* list = featA->commitList();
    QRect tip = list->visualRect(list->indexAt(QPoint(20, 10)));

    // feat-b's header dragged onto feat-a's tip: feat-b's commits join feat-a, and feat-b goes.
    auto* name = featB->findChild<QLabel*>("name");
    ASSERT_TRUE(name);
    QTest::mousePress(name, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(name, QPoint(40, 5));
    ASSERT_TRUE(dragged) << "the header's drag began";
    // On the way it crosses feat-a's header, which says where drops go; over feat-a's tip, which
    // takes the drop, that refusal does not stay.
    {
        QDragEnterEvent onHeader(QPoint(20, 10), Qt::MoveAction | Qt::CopyAction, dragged, Qt::LeftButton, {});
        QApplication::sendEvent(featA, &onHeader);
        EXPECT_EQ(onHeader.dropAction(), Qt::IgnoreAction);
        EXPECT_EQ(QToolTip::text(), DropRefusals::onTheHeader);
    }
    EXPECT_TRUE(hoverAt(list->viewport(), dragged, tip.center()));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000)) << QToolTip::text().toStdString();
    EXPECT_TRUE(dropAt(list->viewport(), dragged, tip.center()));
    delete dragged;
    dragged = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.log("bookmarks(exact:\"feat-b\")", "commit_id").isEmpty(); },
                                30'000));
    EXPECT_EQ(fixture.repo.commitId("feat-a"), featBTip);
    EXPECT_EQ(fixture.repo.log("feat-a-", "commit_id").value(0), featATip) << "nothing was rebased";
    EXPECT_FALSE(window.viewModel()->mutationError());
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(window, "feat-b") == nullptr; }, 30'000));
    QTest::qWait(200);

    // feat-a's new tip dragged onto its own row: refused, and the pointer says why.
    featA = waitForColumn(window, "feat-a");
    ASSERT_TRUE(featA);
    featA->setDragRunner([&](QMimeData* mime) { dragged = mime; });
    list = featA->commitList();
    tip = list->visualRect(list->indexAt(QPoint(20, 10)));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, tip.center());
    QTest::mouseMove(list->viewport(), tip.center() + QPoint(30, 0));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, tip.center() + QPoint(30, 0));
    ASSERT_TRUE(dragged) << "the card's drag began";
    EXPECT_FALSE(dropAt(list->viewport(), dragged, tip.center()));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), DropRefusals::onItself);
    delete dragged;
    EXPECT_EQ(fixture.repo.commitId("feat-a"), featBTip) << "the refused drop changed nothing";
    saveScreenshot(&window, QStringLiteral("reach-absorbed"));
}

namespace {

// The tooltip on screen, while there is one.
QWidget* shownTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

TEST(RepoWindowReach, DragsThatCannotStartOrLandSayWhyAtThePointer)
{
    StackedRepo fixture;
    fixture.repo.push("feat-b");
    fixture.show({"feat-a", "feat-b"});
    const QString featATip = fixture.repo.commitId("feat-a");
    const QString featBTip = fixture.repo.commitId("feat-b");
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({fixture.repo.root(), true})));
    window->resize(1500, 800);
    window->show();
    ASSERT_TRUE(waitForBoard(*window));
    BookmarkColumn* featA = waitForColumn(*window, "feat-a");
    BookmarkColumn* featB = waitForColumn(*window, "feat-b");
    auto* stack = qobject_cast<BookmarkColumn*>(window->board()->column("wcstack:default"));
    ASSERT_TRUE(featA && featB && stack);
    QTest::qWait(200);

    // feat-b's commit in the working copy's column is what the workspace builds on: pulling it
    // there starts no drag; the pointer turns to "forbidden" and says why beside it, following it.
    QMimeData* dragged = nullptr;
    stack->setDragRunner([&](QMimeData* mime) { dragged = mime; });
    QListView* list = stack->commitList();
    const auto* rows = qobject_cast<ColumnRowsModel*>(list->model());
    ASSERT_TRUE(rows);
    const QRect card = list->visualRect(rows->index(rows->indexOfIdentity(featBTip)));
    ASSERT_TRUE(card.isValid());
    const QPoint press(card.left() + 20, card.center().y());
    QTest::mouseMove(list->viewport(), press);
    EXPECT_NE(list->viewport()->cursor().shape(), Qt::OpenHandCursor) << "no hand over a card that stays";
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, press);
    QTest::mouseMove(list->viewport(), press + QPoint(30, 0));
    EXPECT_FALSE(dragged);
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::ForbiddenCursor);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8("This commit belongs to feat-b: drag it from feat-b\u2019s column."));
    QWidget* tip = shownTip();
    ASSERT_TRUE(tip);
    const QPoint first = tip->pos();
    QTest::mouseMove(list->viewport(), press + QPoint(30, 24));
    QTest::qWait(400);
    tip = shownTip();
    ASSERT_TRUE(tip) << "the note stays while the pointer pulls";
    EXPECT_EQ(tip->pos() - first, QPoint(0, 24)) << "the note follows the pointer";
    saveScreenshot(window.get(), QStringLiteral("reach-refused-drag-start"));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, press + QPoint(30, 24));
    EXPECT_NE(list->viewport()->cursor().shape(), Qt::ForbiddenCursor);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
    EXPECT_FALSE(dragged);

    // A card that may move shows the open hand.
    QListView* featAList = featA->commitList();
    const QRect featACard = featAList->visualRect(
        qobject_cast<ColumnRowsModel*>(featAList->model())->index(
            qobject_cast<ColumnRowsModel*>(featAList->model())->indexOfIdentity(featATip)));
    ASSERT_TRUE(featACard.isValid());
    QTest::mouseMove(featAList->viewport(), QPoint(featACard.left() + 20, featACard.center().y()));
    EXPECT_EQ(featAList->viewport()->cursor().shape(), Qt::OpenHandCursor);

    // A drag over targets that refuse it: the reason stands at the pointer over each, moves with
    // it, and goes when the pointer leaves for a place that says nothing.
    featA->setDragRunner([&](QMimeData* mime) { dragged = mime; });
    const QPoint grab(featACard.left() + 20, featACard.center().y());
    QTest::mousePress(featAList->viewport(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(featAList->viewport(), grab + QPoint(30, 0));
    QTest::mouseRelease(featAList->viewport(), Qt::LeftButton, {}, grab + QPoint(30, 0));
    ASSERT_TRUE(dragged) << "feat-a's card dragged";
    EXPECT_FALSE(hoverAt(featAList->viewport(), dragged, grab + QPoint(10, 0)));
    EXPECT_EQ(QToolTip::text(), DropRefusals::onItself);
    tip = shownTip();
    ASSERT_TRUE(tip);
    const QPoint overOwnRow = tip->pos();
    QDragMoveEvent along(grab + QPoint(50, 6), Qt::MoveAction | Qt::CopyAction, dragged, Qt::LeftButton, {});
    QApplication::sendEvent(featAList->viewport(), &along);
    ASSERT_TRUE(shownTip());
    EXPECT_EQ(shownTip()->pos() - overOwnRow, QPoint(40, 6)) << "the note follows the pointer";
    // Over a column's header: its own reason, at the pointer; leaving the header takes it away.
    QDragEnterEvent onHeader(QPoint(60, 10), Qt::MoveAction | Qt::CopyAction, dragged, Qt::LeftButton, {});
    QApplication::sendEvent(featB, &onHeader);
    EXPECT_EQ(onHeader.dropAction(), Qt::IgnoreAction);
    EXPECT_EQ(QToolTip::text(), DropRefusals::onTheHeader);
    ASSERT_TRUE(shownTip());
    const QPoint overHeader = shownTip()->pos();
    QDragMoveEvent alongHeader(QPoint(90, 14), Qt::MoveAction | Qt::CopyAction, dragged, Qt::LeftButton, {});
    QApplication::sendEvent(featB, &alongHeader);
    EXPECT_FALSE(alongHeader.isAccepted());
    ASSERT_TRUE(shownTip());
    EXPECT_EQ(shownTip()->pos() - overHeader, QPoint(30, 4));
    QDragLeaveEvent leave;
    QApplication::sendEvent(featB, &leave);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000)) << QToolTip::text().toStdString();
    // In feat-b's column, feat-a's row is what feat-b stands on: that row takes no drop, and the
    // pointer says so instead of a rule about the dragged commit or the top of feat-b's lane.
    QListView* featBList = featB->commitList();
    const auto* featBRows = qobject_cast<ColumnRowsModel*>(featBList->model());
    ASSERT_TRUE(featBRows);
    const QRect baseRow = featBList->visualRect(featBRows->index(featBRows->indexOfIdentity("base:" + featATip)));
    ASSERT_TRUE(baseRow.isValid());
    EXPECT_FALSE(dropAt(featBList->viewport(), dragged, baseRow.center()));
    EXPECT_EQ(QToolTip::text(), DropRefusals::onTheBase);
    // The placeholder for a new bookmark takes nothing either, and says so.
    QWidget* placeholder = window->board()->column("new");
    ASSERT_TRUE(placeholder);
    EXPECT_FALSE(dropAt(placeholder, dragged, placeholder->rect().center()));
    EXPECT_EQ(QToolTip::text(), DropRefusals::onNewBookmarkColumn);
    delete dragged;
    dragged = nullptr;
    QTest::qWait(300);
    EXPECT_EQ(fixture.repo.commitId("feat-a"), featATip) << "the refused drops changed nothing";

    // feat-b's whole lane over feat-a's tip asks to be absorbed; feat-b is pushed, so it is not, and
    // the pointer says that rather than that nothing would change.
    featB->setDragRunner([&](QMimeData* mime) { dragged = mime; });
    auto* name = featB->findChild<QLabel*>("name");
    ASSERT_TRUE(name);
    QTest::mousePress(name, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(name, QPoint(40, 5));
    QTest::mouseRelease(name, Qt::LeftButton, {}, QPoint(40, 5));
    ASSERT_TRUE(dragged) << "the header's drag began";
    EXPECT_FALSE(dropAt(featAList->viewport(), dragged, featACard.center()));
    EXPECT_EQ(QToolTip::text(),
              "feat-b is pushed to origin, so it is not absorbed into feat-a: absorbing applies only to local bookmarks.");
    delete dragged;
    QTest::qWait(300);
    EXPECT_EQ(fixture.repo.commitId("feat-b"), featBTip) << "the refused drop changed nothing";
    EXPECT_EQ(fixture.repo.commitId("feat-a"), featATip);
}

TEST(RepoWindowReach, ConflictsNameTheirPartnerAndResolveInTheConflictedCommit)
{
    StackedRepo fixture;
    // A merge tool that keeps the right side, as a user's graphical one would after a choice.
    const QString tool = fixture.repo.scratchDir() + "/take-right.sh";
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncp \"$3\" \"$4\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.repo.jj({"config", "set", "--repo", "merge-tools.take-right.program", tool});
    fixture.repo.jj({"config", "set", "--repo", "merge-tools.take-right.merge-args",
                     "[\"$left\", \"$base\", \"$right\", \"$output\"]"});
    fixture.repo.jj({"config", "set", "--repo", "ui.merge-editor", "take-right"});
    fixture.show({"clash", "other"});
    const QString atBefore = fixture.repo.commitId("@");

    RepoWindow window(fixture.repo.root());
    window.resize(1500, 800);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    BookmarkColumn* clash = waitForColumn(window, "clash");
    ASSERT_TRUE(clash);
    // The banner names the bookmark it was rebased onto, not trunk.
    EXPECT_EQ(clash->inputs().conflictPartners, QStringList{"other"});
    auto* clashLine = clash->findChild<QWidget*>(QStringLiteral("conflictLine"));
    ASSERT_TRUE(clashLine);
    EXPECT_TRUE(clashLine->isVisible());
    auto* clashText = clashLine->findChild<QLabel*>(QStringLiteral("conflictText"));
    ASSERT_TRUE(clashText);
    EXPECT_EQ(clashText->text(), "conflicts with other");
    // The bookmark whose work clash was rebased onto holds no conflict: no banner, nothing to resolve.
    BookmarkColumn* other = waitForColumn(window, "other");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->inputs().conflictPartners, QStringList());
    const auto* otherLine = other->findChild<QWidget*>(QStringLiteral("conflictLine"));
    EXPECT_TRUE(!otherLine || !otherLine->isVisible());
    saveScreenshot(&window, QStringLiteral("reach-conflict-banner"));
    EXPECT_GE(clashText->contentsRect().width(), clashText->fontMetrics().horizontalAdvance(clashText->text()))
        << "the banner's words are cut";

    // The banner's Resolve opens the sheet on the conflicted commit.
    auto* resolveButton = clashLine->findChild<QAbstractButton*>(QStringLiteral("resolve"));
    ASSERT_TRUE(resolveButton);
    QTest::mouseClick(resolveButton, Qt::LeftButton);
    ASSERT_TRUE(window.windowState().showConflictSheet);
    ASSERT_TRUE(window.windowState().conflictTarget);
    EXPECT_EQ(window.windowState().conflictTarget->commitID, fixture.repo.commitId("clash"));
    ASSERT_TRUE(window.modals()->dialog(RepoModals::Slot::conflictResolve));
    window.modals()->dialog(RepoModals::Slot::conflictResolve)->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.windowState().showConflictSheet; }, 5000));
    QApplication::setActiveWindow(&window);

    // The card's red warning leads to the resolve sheet of that very commit.
    QListView* list = clash->commitList();
    const QRect card = list->visualRect(list->indexAt(QPoint(20, 10)));
    for (int y = card.top(); y < card.bottom() && !window.windowState().showConflictSheet; y += 3)
        for (int x = card.left(); x < card.right() && !window.windowState().showConflictSheet; x += 3)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, y));
    ASSERT_TRUE(window.windowState().showConflictSheet) << "no conflict warning to click on the card";
    ASSERT_TRUE(window.windowState().conflictTarget);
    EXPECT_EQ(window.windowState().conflictTarget->commitID, fixture.repo.commitId("clash"));
    auto* sheet = qobject_cast<ConflictResolveSheet*>(window.modals()->dialog(RepoModals::Slot::conflictResolve));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->subject().contains("clash edit")) << sheet->subject().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resolveButton("base.txt") != nullptr; }, 30'000));
    saveScreenshot(sheet, QStringLiteral("reach-conflict-sheet"));

    sheet->resolveButton("base.txt")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.log("clash", "conflict") == QStringList{"false"}; }, 30'000))
        << (window.viewModel()->mutationError() ? window.viewModel()->mutationError()->toStdString() : "");
    const QString resolved = fixture.repo.jj({"file", "show", "-r", "clash", "base.txt"});
    EXPECT_TRUE(resolved.startsWith("line one") || resolved.startsWith("line uno")) << resolved.toStdString();
    EXPECT_EQ(fixture.repo.commitId("@"), atBefore) << "the working copy is left alone";
    // The list follows the rewritten commit: nothing is left to resolve.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->conflictedFiles().isEmpty(); }, 30'000));
}

TEST(RepoWindowReach, TheRebasePreviewIsTheRebasesOwnVerdict)
{
    StackedRepo fixture;
    fixture.show({"feat-a", "feat-b"});
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 800);
    window.show();
    ASSERT_TRUE(waitForBoard(window));
    BookmarkColumn* featB = waitForColumn(window, "feat-b");
    ASSERT_TRUE(featB);
    const auto openRebase = [&](BookmarkColumn* column) -> RebaseBookmarkSheet* {
        for (const ColumnMenuEntry& entry : column->laneMenuEntries())
            if (entry.title == QString::fromUtf8("Rebase Onto\u2026"))
                entry.run();
        return qobject_cast<RebaseBookmarkSheet*>(window.modals()->dialog(RepoModals::Slot::rebaseBookmark));
    };

    // feat-b stands on feat-a: moving it alone onto trunk is refused before "Rebase" is offered,
    // with what to do instead, whole.
    RebaseBookmarkSheet* sheet = openRebase(featB);
    ASSERT_TRUE(sheet);
    sheet->targetRow("trunk()")->click();
    EXPECT_FALSE(sheet->rebaseButton()->isEnabled()) << "waits for the verdict";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->refusalText().isEmpty(); }, 30'000));
    EXPECT_TRUE(sheet->refusalText().startsWith("This bookmark crosses another stack or a merge."));
    EXPECT_TRUE(sheet->refusalText().endsWith("feat-b stands on feat-a: rebase feat-a instead, and feat-b moves with it."))
        << sheet->refusalText().toStdString();
    EXPECT_FALSE(sheet->rebaseButton()->isEnabled());
    saveScreenshot(sheet, QStringLiteral("reach-rebase-refused"));
    const QString refusal = sheet->refusalText();
    sheet->reject();

    // Run anyway, the rebase refuses in the preview's own words. The toolbar's error line shows
    // them up to a sentence's end; its details show all of it.
    window.operations().send(RepoCommand::RebaseBookmark{"feat-b", "trunk()"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.viewModel()->mutationError().has_value(); }, 30'000));
    EXPECT_EQ(*window.viewModel()->mutationError(), refusal);
    QPushButton* errorLine = window.activity()->errorButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine->isVisible(); }, 5000));
    QString shown = errorLine->text().replace(u'\n', u' ');
    if (shown != refusal) {
        ASSERT_TRUE(shown.endsWith(u" \u2026")) << shown.toStdString();
        shown.chop(2);
        EXPECT_TRUE(refusal.startsWith(shown) && (shown.endsWith(u'.') || shown.endsWith(u';'))) << shown.toStdString();
    }
    EXPECT_EQ(errorLine->toolTip(), refusal);
    EXPECT_TRUE(errorLine->text().contains(u'\n')) << "the refusal takes both lines";
    // As drawn, in either scheme: the error line gets all the room it asks for and none of it is
    // hidden, its text colour reads at 4.5:1 on what it is drawn on, and both lines are inked.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            window.setPalette(darkPalette());
        QTest::qWait(50);
        QWidget* activity = window.activity();
        EXPECT_GE(errorLine->width(), errorLine->sizeHint().width());
        EXPECT_GE(errorLine->height(), errorLine->sizeHint().height());
        EXPECT_EQ(errorLine->visibleRegion().boundingRect(), errorLine->rect());
        EXPECT_EQ(activity->visibleRegion().boundingRect(), activity->rect());
        const QImage shot = window.grab(QRect(activity->mapTo(&window, QPoint(0, 0)), activity->size())).toImage();
        shot.save(buildArtifactDir("screenshots") + (dark ? "/reach-error-line-dark.png" : "/reach-error-line.png"));
        const qreal scale = shot.devicePixelRatio();
        const QRect button(errorLine->geometry().topLeft() * scale, errorLine->size() * scale);
        std::map<QRgb, int> seen;
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x)
                ++seen[shot.pixel(x, y)];
        const QColor background(std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
                                    return a.second < b.second;
                                })->first);
        const QColor text = errorLine->palette().color(QPalette::ButtonText);
        EXPECT_GE(ReadableDimEffect::contrast(text, background), ReadableDimEffect::readable)
            << text.name().toStdString() << " on " << background.name().toStdString();
        // Pixels in the text's own colour (the warning icon has none), above and below the middle.
        int inked[2] = {0, 0};
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - text.red()) + std::abs(c.green() - text.green())
                        + std::abs(c.blue() - text.blue()) < 40)
                    ++inked[y < button.center().y() ? 0 : 1];
            }
        EXPECT_GT(inked[0], 20);
        EXPECT_GT(inked[1], 20);
    }
    window.setPalette(QPalette());
    QTest::mouseClick(errorLine, Qt::LeftButton);
    EXPECT_TRUE(window.activity()->isErrorPopoverShown());
    EXPECT_EQ(window.activity()->errorDetailsText(), refusal);
    window.activity()->dismissButton()->click();
    EXPECT_FALSE(window.viewModel()->mutationError());

    // feat-a onto "other": the count is what the rebase moves (feat-a, feat-b and the working copy
    // on it), and the rebase then does it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.modals()->dialog(RepoModals::Slot::rebaseBookmark); }, 5000));
    sheet = openRebase(waitForColumn(window, "feat-a"));
    ASSERT_TRUE(sheet);
    sheet->targetRow("other")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->rebaseButton()->isEnabled(); }, 30'000));
    EXPECT_TRUE(sheet->refusalText().isEmpty());
    EXPECT_TRUE(sheet->previewText().startsWith("3 commits will be rebased")) << sheet->previewText().toStdString();
    sheet->rebaseButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.repo.log("feat-a-", "commit_id").value(0) == fixture.repo.commitId("other"); }, 30'000));
    EXPECT_EQ(fixture.repo.log("feat-b-", "commit_id").value(0), fixture.repo.commitId("feat-a"));
}

// The working copy is a merge of feat-b and an unnamed change of the user's, with typed work in the
// merge itself; feat-b has no column. No card of the working copy's column can be dragged, and each
// says what can be done there instead of sending the user to columns the board does not show.
TEST(RepoWindowReach, CardsThatStayInTheWorkingCopySayWhatCanBeDoneWithThem)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feat one", {{"a.txt", "a\n"}});
    repo.commit("feat two", {{"b.txt", "b\n"}});
    repo.createBookmark("feat-b");
    repo.newChange({"main"});
    repo.commit("loose work", {{"c.txt", "c\n"}});
    const QString loose = repo.commitId("@-");
    repo.newChange({"feat-b", loose});
    repo.writeFile("typed.txt", "typed\n");
    // jj records the typed file as it reads @.
    const QString workingCopy = repo.commitId("@");
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root(), true})));
    window->resize(1500, 800);
    window->show();
    ASSERT_TRUE(waitForBoard(*window));
    auto* stack = qobject_cast<BookmarkColumn*>(window->board()->column("wcstack:default"));
    ASSERT_TRUE(stack);
    ASSERT_FALSE(window->board()->column("bm:feat-b")) << "feat-b has no column of its own";
    QTest::qWait(200);
    QListView* list = stack->commitList();
    const auto* rows = qobject_cast<ColumnRowsModel*>(list->model());
    ASSERT_TRUE(rows);
    const auto cardAt = [&](const QString& identity) {
        const QRect card = list->visualRect(rows->index(rows->indexOfIdentity(identity)));
        return card.isValid() ? QPoint(card.left() + 20, card.center().y()) : QPoint(-1, -1);
    };
    const QString marker = QString::fromUtf8("\u2019s marker");

    struct Case {
        const char* what;
        QString identity;
        QString says;
    };
    const Case cases[] = {
        {"the working copy, a merge with typed work", workingCopy,
         QString::fromUtf8("The working copy composes this workspace\u2019s inputs and stays here.\nNew Bookmark\u2026 "
                           "(Ctrl+N) can carve hunks of it into a bookmark of their own.")},
        {"feat-b's tip, an input", repo.commitId("feat-b"),
         "This commit belongs to feat-b, which has no column on the board: show one with the eye on feat-b" + marker
             + ", then drag it from there."},
        {"the unnamed input", loose,
         QString::fromUtf8("This branch has no bookmark, so no column moves it: name it with + on its banner, then "
                           "show that bookmark\u2019s column with the eye on its marker.")},
        {"feat-b's first commit, below its tip", repo.commitId("feat-b-"),
         "This commit belongs to feat-b, which has no column on the board: show one with the eye on feat-b" + marker
             + ", then drag it from there."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = cardAt(c.identity);
        ASSERT_GE(at.x(), 0) << "no card " << c.identity.toStdString();
        // Resting on the card: its help ends with what can be done.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        ASSERT_TRUE(QToolTip::isVisible());
        EXPECT_TRUE(QToolTip::text().endsWith(c.says)) << QToolTip::text().toStdString();
        QToolTip::hideText();
        // Pulling it: no drag, the same words at the pointer.
        QMimeData* dragged = nullptr;
        stack->setDragRunner([&](QMimeData* mime) { dragged = mime; });
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseMove(list->viewport(), at + QPoint(30, 0));
        EXPECT_FALSE(dragged);
        EXPECT_EQ(QToolTip::text().toStdString(), c.says.toStdString());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at + QPoint(30, 0));
        delete dragged;
        QToolTip::hideText();
    }
}
