// The receipt views on screen: the inspection, preview and confirmed recovery of a record, the
// recovery outcome that belongs to it, and how each view looks for a complete and a failed record.
#include "app/receipts/CoordinatedRoutingReceiptView.h"
#include "app/receipts/FeatureAppendReceiptView.h"
#include "app/receipts/ReadOnlyReceiptViews.h"

#include "ReceiptFixtures.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include "ZUVer/records/JJError.h"

#include <QApplication>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test::receipts;

namespace {

// Clicks through receipt views with simulated mouse events and checks which widgets and texts are
// visible after each step. Pending plays the asynchronous inspect and preview calls: the view's
// callback returns start(), and deliver() or fail() ends that future when the test chooses, so the
// waiting state can be checked in between. start() has to come before either of them. Confirmed
// recoveries go to a plain callback that only records them, so a test can prove that nothing ran.
// The last test sends views through shoot(), which checks the headline and width before taking
// pictures.
template <typename T> struct Pending {
    QPromise<T> promise;
    // Each call begins with a fresh promise, because a finished one cannot be started again. That
    // lets one Pending serve a refused preview and then a repeated one.
    QFuture<T> start()
    {
        promise = QPromise<T>();
        promise.start();
        return promise.future();
    }
    void deliver(const T& value)
    {
        promise.addResult(value);
        promise.finish();
        // Runs the events the answer has queued, so the caller can check the widgets right after
        // deliver().
        QApplication::processEvents();
    }
    void fail(const QString& sentence)
    {
        // The sentence travels through the future as an exception, the way a failing call reaches
        // the view.
        promise.setException(JJError::unsafeOperation(sentence));
        promise.finish();
        QApplication::processEvents();
    }
};

// The text of the topmost label the view shows: its headline.
QString topmostText(QWidget* view)
{
    QLabel* top = nullptr;
    // Heights are compared in the view's own coordinates, since a label's y() counts from its
    // direct parent. Of two labels at the same height the first one found stays, and a view
    // without a visible, non-empty label gives an empty string.
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()
            && (!top || label->mapTo(view, QPoint()).y() < top->mapTo(view, QPoint()).y()))
            top = label;
    return top ? top->text() : QString();
}

// Shows `view` in a scrolling window of the receipt's size, checks that it fits the width and leads
// with `headline`, and saves it light and dark.
void shoot(QWidget* view, const QString& name, const QString& headline)
{
    QScrollArea window;
    // The view follows the window's width, so a horizontal scroll range can only come from content
    // that cannot shrink to it.
    window.setWidgetResizable(true);
    window.setWidget(view);
    view->setContentsMargins(14, 14, 14, 14);
    // The height follows the view's wish up to a cap: a hint of 500 gives 540, a hint of 1500
    // gives 1400.
    window.resize(720, std::min(1400, view->sizeHint().height() + 40));
    window.show();
    // Opened groups make the view taller, so the height is worked out a second time below, now
    // with a cap of 1600.
    for (DisclosureGroup* group : view->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    window.resize(720, std::min(1600, view->sizeHint().height() + 40));
    // Lets the pending layout finish first; positions and scroll ranges read earlier could be
    // stale.
    QApplication::processEvents();
    EXPECT_EQ(topmostText(view), headline) << name.toStdString();
    EXPECT_EQ(window.horizontalScrollBar()->maximum(), 0) << name.toStdString() << ": wider than its window";
    kelvo::test::saveScreenshot(&window, name);
    window.setPalette(kelvo::test::darkPalette());
    QApplication::processEvents();
    kelvo::test::saveScreenshot(&window, name + "-dark");
    // A scroll area deletes the widget it holds. Taking the view out hands it back to the caller,
    // who deletes it; without this it would be deleted twice.
    window.takeWidget();
}

} // namespace

TEST(ReceiptViews, CoordinatedRoutingReceiptInspectsPreviewsAndRecoversOnlyAfterConfirming)
{
    // The single step is confirmed, but the receipt carries a failure text, so there is something
    // to recover.
    const auto record = routingRecord(receipt(opRoute, "Repair failed: conflict"), steps({{"Route selected work", true}}));
    QWidget window;
    // Declared after its parent window and therefore destroyed first. In the other order the
    // window would try to delete a child that lives on the stack.
    CoordinatedRoutingReceiptView view(record, opRoute, &window);
    window.resize(700, 900);
    window.show();
    Pending<CoordinatedRoutingInspection> inspection;
    Pending<CoordinatedRoutingRecoveryPlan> preview;
    // Filled only by the third callback, so an empty vector proves that no recovery was started.
    std::vector<std::pair<CoordinatedRoutingRecoveryPlan, CoordinatedRoutingReceiptView::Record>> executed;
    QList<QUuid> asked;
    // The view does its work through three callbacks: inspect and preview answer with a future,
    // while the last receives the confirmed plan together with the record it belongs to.
    view.setFunctions(
        [&](const auto& r) {
            asked.append(r.id);
            return inspection.start();
        },
        [&](const auto& r) {
            asked.append(r.id);
            return preview.start();
        },
        [&](const auto& plan, const auto& source) { executed.emplace_back(plan, source); });
    RecoveryActionsPanel* panel = view.actionsPanel();

    // Inspect: the button says so and both buttons wait; the answer shows below them.
    QTest::mouseClick(panel->inspectButton(), Qt::LeftButton);
    // The promise is still open at this point, so these checks see the waiting state.
    EXPECT_EQ(panel->inspectButton()->text(), "Inspecting…");
    EXPECT_FALSE(panel->inspectButton()->isEnabled());
    EXPECT_FALSE(panel->previewButton()->isEnabled());
    CoordinatedRoutingInspection seen;
    seen.operationID = opRoute;
    seen.latestRecordedOperationID = opRoute;
    seen.bookmarkState = "At the original feature revision";
    inspection.deliver(seen);
    EXPECT_EQ(panel->inspectButton()->text(), "Inspect Current State");
    EXPECT_TRUE(panel->inspectionView()->isVisible());
    EXPECT_TRUE(panel->inspectionView()->shownTexts().contains("Feature bookmark: At the original feature revision"));

    // Preview removes the inspection at once; a refusal shows in red and no preview.
    QTest::mouseClick(panel->previewButton(), Qt::LeftButton);
    // Checked before the preview has any answer: it is the click that removes the inspection, not
    // the result.
    EXPECT_FALSE(panel->inspectionView()->isVisible());
    preview.fail("Repository changed during recovery preview. Preview again.");
    EXPECT_TRUE(panel->errorLabel()->isVisible());
    EXPECT_EQ(panel->errorLabel()->text(), "Repository changed during recovery preview. Preview again.");
    EXPECT_FALSE(panel->recoverButton()->isVisible());

    // A preview that succeeds replaces the error and offers the recovery.
    QTest::mouseClick(panel->previewButton(), Qt::LeftButton);
    // The new promise is still open, so the old refusal has to go with the click as well.
    EXPECT_FALSE(panel->errorLabel()->isVisible());
    const CoordinatedRoutingRecoveryPlan plan = recoveryPlan(record.id, true);
    preview.deliver(plan);
    ASSERT_TRUE(panel->recoverButton()->isVisible());
    EXPECT_EQ(panel->previewView()->shownTexts().first(), "Remaining recovery preview");
    // One inspection and two previews were asked for, the refused one included, and each named
    // this record.
    EXPECT_EQ(asked, (QList<QUuid>{record.id, record.id, record.id}));

    // The alert keeps its order; Cancel keeps the preview and runs nothing.
    QTest::mouseClick(panel->recoverButton(), Qt::LeftButton);
    // A fatal check, because the lines below use the pointer.
    ASSERT_TRUE(panel->alert());
    EXPECT_TRUE(panel->alert()->isVisible());
    EXPECT_EQ(panel->alert()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->alert()->title(), "Recover remaining coordinated steps?");
    EXPECT_EQ(panel->alert()->message(), receiptTexts::coordinatedRecoveryAlertMessage(plan));
    EXPECT_EQ(panel->alert()->button(0)->text(), "Cancel");
    EXPECT_EQ(panel->alert()->button(1)->text(), "Recover");
    QTest::mouseClick(panel->alert()->button(0), Qt::LeftButton);
    // Events run before the checks, so an execution queued by the click would be caught here.
    QApplication::processEvents();
    EXPECT_TRUE(executed.empty());
    EXPECT_FALSE(view.actionState().confirming);
    EXPECT_TRUE(panel->recoverButton()->isVisible());

    // While a command runs the alert's Recover is disabled, live; afterwards it runs the plan.
    QTest::mouseClick(panel->recoverButton(), Qt::LeftButton);
    // The alert is already open when the command starts, so its button has to follow the change
    // and not just the state at opening.
    view.setMutating(true);
    EXPECT_FALSE(panel->alert()->button(1)->isEnabled());
    EXPECT_FALSE(panel->inspectButton()->isEnabled());
    view.setMutating(false);
    EXPECT_TRUE(panel->alert()->button(1)->isEnabled());
    QTest::mouseClick(panel->alert()->button(1), Qt::LeftButton);
    QApplication::processEvents();
    // Fatal, because the next lines index the first entry.
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].first, plan);
    EXPECT_EQ(executed[0].second, record);
    // Once the plan has been handed over, its preview no longer offers to run it again.
    EXPECT_FALSE(panel->recoverButton()->isVisible());

    // The error of this record's own recovery shows; a recovery of another routing record is not shown here.
    view.setMutationError(QStringLiteral("Feature bookmark moved to an unexpected revision."));
    EXPECT_TRUE(view.mutationErrorLabel()->isVisible());
    // This recovery names record 42 as its source instead of the record on screen, so the view
    // leaves it out.
    view.setRecoveryResult(recoveryRecord(uuid(42), receipt(opRepair), std::nullopt, 8));
    EXPECT_EQ(view.recoveryView(), nullptr);
    // Its own recovery shows, judged against the same current operation.
    view.setRecoveryResult(recoveryRecord(record.id, receipt(opRepair), std::nullopt, 9));
    // The recovery ended at opRepair while the view was built with opRoute as the current
    // operation. It therefore counts as verified and still carries the warning that the repository
    // has changed: the two judgements are separate.
    ASSERT_NE(view.recoveryView(), nullptr);
    EXPECT_EQ(view.recoveryView()->shownTexts().first(), "Coordinated recovery verified");
    EXPECT_TRUE(view.recoveryView()->shownTexts().contains(
        QStringLiteral("The repository has changed since this receipt. Restoring its starting operation could "
                       "discard later work. Review intervening operations; do not restore blindly.")));
}

TEST(ReceiptViews, NewRecoveryResultClearsPreviewAndClosesTheAlert)
{
    // A warning in the receipt and no recorded steps: an append that did not complete, so the
    // bookmark recovery is on offer.
    const auto record = appendRecord(receipt(opRoute, {}, {"Bookmark did not move"}), std::nullopt);
    QWidget window;
    FeatureAppendReceiptView view(record, std::nullopt, &window);
    window.show();
    Pending<FeatureAppendRecoveryPlan> preview;
    int executions = 0;
    // The inspection answers at once because this test never asks for it; the execution callback
    // only counts its calls.
    view.setFunctions([](const auto&) { return QtFuture::makeReadyFuture(FeatureAppendInspection{}); },
                      [&](const auto&) { return preview.start(); }, [&](const auto&, const auto&) { ++executions; });
    RecoveryActionsPanel* panel = view.actionsPanel();
    EXPECT_EQ(panel->previewButton()->text(), "Preview Bookmark Recovery");
    QTest::mouseClick(panel->previewButton(), Qt::LeftButton);
    preview.deliver(appendRecoveryPlan(record.id));
    QTest::mouseClick(panel->recoverButton(), Qt::LeftButton);
    ASSERT_TRUE(panel->alert());
    EXPECT_EQ(panel->alert()->title(), "Advance feature bookmark?");
    EXPECT_EQ(panel->alert()->button(1)->text(), "Advance Bookmark");

    // A recovery of another append arrives: not shown, but it drops the preview and the open alert.
    view.setRecoveryResult(appendRecoveryRecord(uuid(77), receipt(opRepair)));
    QApplication::processEvents();
    EXPECT_EQ(panel->alert(), nullptr);
    EXPECT_FALSE(view.actionState().confirming);
    EXPECT_FALSE(panel->recoverButton()->isVisible());
    EXPECT_EQ(view.recoveryView(), nullptr);
    // Closing the alert this way must not count as confirming it.
    EXPECT_EQ(executions, 0);
    // The same kind of result with this record's id is shown, so the source id alone decides.
    view.setRecoveryResult(appendRecoveryRecord(record.id, receipt(opRepair)));
    ASSERT_NE(view.recoveryView(), nullptr);
    EXPECT_EQ(view.recoveryView()->shownTexts().first(), "Bookmark recovery verified");
}

// Recovery is offered for a run that did not complete, and only then; inspecting is always there.
TEST(ReceiptViews, OnlyAnIncompleteAppendOffersItsRecovery)
{
    // Both lists hold the same two steps and differ only in whether the second was confirmed.
    const auto done = steps({{"Move commits and update descendant edges", true}, {"Advance feature bookmark", true}});
    const auto stopped = steps({{"Move commits and update descendant edges", true}, {"Advance feature bookmark", false}});
    // The first row is the complete run, and each later row spoils one thing in it: a step, the
    // receipt, a warning or the resulting operation. A failing row thus points at the condition
    // that was missed.
    const struct {
        const char* name;
        std::optional<LocalStackUpdateReceipt> receipt;
        std::optional<QList<OperationStep>> steps;
        bool recoverable;
    } cases[] = {
        {"complete and verified", receipt(opRoute), done, false},
        {"a step not confirmed", receipt(opRoute), stopped, true},
        {"no receipt", std::nullopt, done, true},
        {"a warning", receipt(opRoute, {}, {"Bookmark did not move"}), done, true},
        {"no resulting operation", receipt(std::nullopt), done, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        FeatureAppendReceiptView view(appendRecord(c.receipt, c.steps), opRoute, &window);
        window.show();
        EXPECT_TRUE(view.actionsPanel()->inspectButton()->isVisible());
        // The preview button and the closing note appear and vanish together.
        EXPECT_EQ(view.actionsPanel()->previewButton()->isVisible(), c.recoverable);
        EXPECT_EQ(view.closingNoteLabel()->isVisible(), c.recoverable);
    }
}

TEST(ReceiptViews, ScreenshotsOfCompleteAndFailedRecords)
{
    const auto complete = steps({{"Route selected work", true}, {"Repair composition " + changeID('n'), true}});
    const auto stopped = steps({{"Route selected work", true}, {"Repair composition " + changeID('n'), false}});
    {
        // Created without a parent: shoot() lends the view to a scroll area and takes it back, so
        // it is deleted here.
        auto* view = new CoordinatedRoutingReceiptView(routingRecord(receipt(opRepair), complete), opRepair);
        shoot(view, "receipt-coordinated-routing-complete", "Coordinated routing verified");
        delete view;
        auto* failed = new CoordinatedRoutingReceiptView(
            routingRecord(receipt(std::nullopt, "jj rebase exited 1: conflict", {"Composition parents differ"}), stopped),
            opRepair);
        // Only the preview callback is supplied, since neither inspecting nor recovering is
        // clicked. Its future is ready at once, and after the events have run the plan is part of
        // the picture.
        failed->setFunctions({}, [](const auto& r) { return QtFuture::makeReadyFuture(recoveryPlan(r.id, true)); }, {});
        QTest::mouseClick(failed->actionsPanel()->previewButton(), Qt::LeftButton);
        QApplication::processEvents();
        shoot(failed, "receipt-coordinated-routing-failed", "Coordinated routing needs inspection");
        delete failed;
    }
    // The complete receipt has a resulting operation and no error; the failed one has no
    // operation, an error text and a warning. The name goes into the file names and selects the
    // expected headline.
    for (const auto& [name, r] : {std::pair{"complete", std::optional(receipt(opRepair, {}, {}, {changeID('z')}))},
                                  std::pair{"failed", std::optional(receipt(std::nullopt, "jj exited 1", {"Stale"}))}}) {
        const bool verified = QString(name) == "complete";
        // The steps are the confirmed ones in both rounds, so here the receipt alone turns the
        // headline to "needs inspection".
        auto* recovery = new CoordinatedRecoveryReceiptView(recoveryRecord(uuid(1), r, complete), opRepair);
        shoot(recovery, QStringLiteral("receipt-coordinated-recovery-") + name,
              verified ? "Coordinated recovery verified" : "Coordinated recovery needs inspection");
        delete recovery;
        // The complete run's picture is of a run whose every step was confirmed.
        auto* append = new FeatureAppendReceiptView(appendRecord(r, verified ? complete : stopped), opRepair);
        shoot(append, QStringLiteral("receipt-feature-append-") + name, verified ? "Append verified" : "Append needs inspection");
        delete append;
        auto* bookmark = new FeatureAppendRecoveryReceiptView(appendRecoveryRecord(uuid(3), r), opRepair);
        shoot(bookmark, QStringLiteral("receipt-bookmark-recovery-") + name,
              verified ? "Bookmark recovery verified" : "Bookmark recovery needs inspection");
        delete bookmark;
        auto* attachment = new CompositionAttachmentReceiptView(attachmentRecord(r), opRepair);
        shoot(attachment, QStringLiteral("receipt-composition-attachment-") + name,
              verified ? "Attachment verified" : "Attachment needs inspection");
        delete attachment;
    }
    // A plan and not a record: it is shown before anything has run, so its headline names the
    // intended change.
    auto* preview = new CoordinatedRoutingPreviewView(routingPlan(false));
    shoot(preview, "preview-coordinated-routing", "Insert into feat with explicit attachment repair");
    delete preview;
}
