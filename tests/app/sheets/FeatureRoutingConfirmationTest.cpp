// Route and repair asks first: the alert names the approved plan, literally, with "Cancel" before
// "Route and Repair" whatever the desktop style, and the confirm button follows a command that
// starts or ends while it is open; "Cancel" keeps the preview and sends nothing; "Route and Repair"
// drops the shown plan and sends exactly the approved one, whose record then replaces the form.
// Against a stand-in session: this is the sheet's logic, not jj's.
#include "app/sheets/FeatureInsertionSheet.h"
#include "app/viewmodel/RepoViewModel.h"

#include "../viewmodel/FakeWindowSession.h"

#include "app/receipts/OrderedAlert.h"
#include "app/receipts/ReceiptItemsView.h"
#include "app/sheets/SheetParts.h"

#include "support/DarkPalette.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;
using R = RepoCommandResult;
using Phase = routing::Phase;

namespace {

class LoadedViewModel : public RepoViewModel {
public:
    LoadedViewModel() { setRepoRoot(QString("/repo")); }
};

} // namespace

TEST(FeatureRoutingConfirmation, OnlyTheApprovedPlanIsSentAfterTheAlert)
{
    LoadedViewModel vm;
    auto session = std::make_shared<FakeWindowSession>();
    vm.setWindowSession(session);
    CoordinatedFeatureRoutingPlan plan;
    // A feature name that reads as a link: the question shows it and opens nothing.
    plan.bookmarkName = R"(<a href="file:///etc/passwd">feat</a>)";
    plan.operationID = "5f1e0c0ffee";
    plan.appending = false;
    JJCommit moved;
    moved.changeID = QString(32, u'k');
    moved.commitID = "c0";
    plan.selected = {moved};
    plan.repairs.resize(1);
    JJCommit colleague;
    colleague.changeID = QString(32, u'm');
    colleague.commitID = "c1";
    colleague.description = "Colleague's parser\n";
    colleague.author = JJSignature{"Olga Other", "olga@example.com", {}};
    plan.otherAuthorsCommits = {colleague};
    session->answer = [plan](const RepoCommand& command) -> RepoCommandResult {
        if (command.is<RepoCommand::PlanCoordinatedRouting>())
            return R::CoordinatedRoutingPlan{plan};
        if (command.is<RepoCommand::DeleteBookmark>())
            return R::Toast{"Deleted other"};
        return R::CoordinatedRoutingCompleted{OperationRecord<CoordinatedFeatureRoutingPlan>::pending(plan)};
    };

    vm.beginWorkspaceRouting({moved.changeID}, plan.bookmarkName, "");
    FeatureInsertionSheet sheet(&vm);
    sheet.open();
    sheet.repairToggle()->click();
    EXPECT_FALSE(sheet.previewButton()->isEnabled()) << "no composition chosen";
    // The action itself only waits for no command to run; the planner judges the form.
    sheet.preview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.phase() == Phase::coordinatedPreview; }, 5'000));
    EXPECT_EQ(sheet.executeButton()->text(), QString::fromUtf8("Route and Repair\u2026"));
    // The preview names the colleague's commit that the routing rewrites.
    auto* preview = qobject_cast<ReceiptItemsView*>(sheet.region());
    ASSERT_TRUE(preview);
    const QStringList shown = preview->shownTexts();
    const qsizetype others = shown.indexOf("Rewrites 1 commit by another author:");
    ASSERT_GE(others, 0) << shown.join('\n').toStdString();
    EXPECT_EQ(shown.value(others + 1), colleague.shortChangeID() + " · Olga Other <olga@example.com> · Colleague's parser");

    sheet.executeButton()->click();
    OrderedAlert* alert = sheet.confirmation();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Route work and repair attachments?");
    EXPECT_EQ(alert->message(), routing::confirmationMessage(plan));
    EXPECT_TRUE(alert->message().contains(plan.bookmarkName));
    EXPECT_TRUE(alert->message().contains("The feature bookmark follows its rewritten tip."));
    for (QLabel* label : alert->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->button(0)->text(), "Cancel");
    EXPECT_EQ(alert->button(1)->text(), "Route and Repair");
    EXPECT_LT(alert->button(0)->mapTo(alert, QPoint()).x(), alert->button(1)->mapTo(alert, QPoint()).x());
    // A command that runs meanwhile disables the confirm button until it ends.
    EXPECT_TRUE(alert->button(1)->isEnabled());
    session->hold();
    vm.send(RepoCommand::DeleteBookmark{"other"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.isMutating(); }, 2'000));
    EXPECT_FALSE(alert->button(1)->isEnabled());
    session->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isMutating(); }, 5'000));
    EXPECT_TRUE(alert->button(1)->isEnabled());
    alert->button(0)->click();
    EXPECT_FALSE(sheet.approved());
    EXPECT_EQ(sheet.phase(), Phase::coordinatedPreview);
    QTest::qWait(50);
    EXPECT_EQ(session->commandNames(), (QStringList{"planCoordinatedRouting", "deleteBookmark"}));

    sheet.executeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.confirmation() != nullptr; }, 2'000));
    ASSERT_TRUE(sheet.approved());
    sheet.confirmation()->button(1)->click();
    EXPECT_FALSE(sheet.approved());
    EXPECT_FALSE(vm.journaledResults().coordinatedRoutingPlan) << "the shown plan is dropped before the send";
    ASSERT_TRUE(session->waitForCommands(3));
    const std::vector<RepoCommand> commands = session->commands();
    const auto* sent = commands[2].as<RepoCommand::ExecuteCoordinatedRouting>();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->plan == plan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.phase() == Phase::coordinatedOutcome; }, 5'000));
    EXPECT_EQ(sheet.region()->objectName(), "coordinatedReceipt");
    EXPECT_FALSE(sheet.previewButton()->isVisible());
    EXPECT_FALSE(sheet.executeButton()->isVisible());
}

// Texts built or re-toned while a command disables the sheet take the scheme's text colour once it
// is enabled again, also after a switch between light and dark meanwhile.
TEST(FeatureRoutingConfirmation, TextsFollowTheSchemeOnceARunningCommandEnds)
{
    LoadedViewModel vm;
    auto session = std::make_shared<FakeWindowSession>();
    vm.setWindowSession(session);
    CoordinatedFeatureRoutingPlan plan;
    plan.bookmarkName = "feat";
    plan.operationID = "5f1e0c0ffee";
    JJCommit moved;
    moved.changeID = QString(32, u'k');
    moved.commitID = "c0";
    plan.selected = {moved};
    plan.repairs.resize(1);
    session->answer = [plan](const RepoCommand& command) -> RepoCommandResult {
        if (command.is<RepoCommand::PlanCoordinatedRouting>())
            return R::CoordinatedRoutingPlan{plan};
        return R::Toast{"done"};
    };
    vm.beginWorkspaceRouting({moved.changeID}, "feat", "");
    FeatureInsertionSheet sheet(&vm);
    sheet.open();
    sheet.repairToggle()->click();
    sheet.preview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.phase() == Phase::coordinatedPreview; }, 5'000));

    const QPalette light = QApplication::palette();
    session->hold();
    vm.send(RepoCommand::DeleteBookmark{"other"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.isMutating(); }, 2'000));
    QApplication::setPalette(kelvo::test::darkPalette());
    QTest::qWait(20);
    session->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isMutating(); }, 5'000));
    QTest::qWait(20);

    int primary = 0;
    for (sheetParts::ToneLabel* label : sheet.findChildren<sheetParts::ToneLabel*>()) {
        if (!label->isVisible() || !label->isEnabled() || label->tone() != sheetParts::Tone::primary)
            continue;
        ++primary;
        EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText),
                  kelvo::test::darkPalette().color(QPalette::Active, QPalette::WindowText))
            << label->text().toStdString();
    }
    EXPECT_GT(primary, 0);
    QApplication::setPalette(light);
}
