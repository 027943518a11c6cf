// Route and repair asks first: the alert names the approved plan; "Cancel" keeps the preview and
// sends nothing; "Route and Repair" drops the shown plan and sends exactly the approved one, whose
// record then replaces the form. Against a stand-in session: this is the sheet's logic, not jj's.
#include "app/sheets/FeatureInsertionSheet.h"
#include "app/viewmodel/RepoViewModel.h"

#include "../viewmodel/FakeWindowSession.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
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

QAbstractButton* button(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

TEST(FeatureRoutingConfirmation, OnlyTheApprovedPlanIsSentAfterTheAlert)
{
    LoadedViewModel vm;
    auto session = std::make_shared<FakeWindowSession>();
    vm.setWindowSession(session);
    CoordinatedFeatureRoutingPlan plan;
    plan.bookmarkName = "feat";
    plan.operationID = "5f1e0c0ffee";
    plan.appending = false;
    JJCommit moved;
    moved.changeID = QString(32, u'k');
    moved.commitID = "c0";
    plan.selected = {moved};
    plan.repairs.resize(1);
    session->answer = [plan](const RepoCommand& command) -> RepoCommandResult {
        if (command.is<RepoCommand::PlanCoordinatedRouting>())
            return R::CoordinatedRoutingPlan{plan};
        return R::CoordinatedRoutingCompleted{OperationRecord<CoordinatedFeatureRoutingPlan>::pending(plan)};
    };

    vm.beginWorkspaceRouting({moved.changeID}, "feat", "");
    FeatureInsertionSheet sheet(&vm);
    sheet.open();
    sheet.repairToggle()->click();
    EXPECT_FALSE(sheet.previewButton()->isEnabled()) << "no composition chosen";
    // The action itself only waits for no command to run; the planner judges the form.
    sheet.preview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.phase() == Phase::coordinatedPreview; }, 5'000));
    EXPECT_EQ(sheet.executeButton()->text(), QString::fromUtf8("Route and Repair\u2026"));

    sheet.executeButton()->click();
    ASSERT_TRUE(sheet.confirmation());
    EXPECT_EQ(sheet.confirmation()->text(), "Route work and repair attachments?");
    EXPECT_EQ(sheet.confirmation()->informativeText(), routing::confirmationMessage(plan));
    EXPECT_TRUE(sheet.confirmation()->informativeText().contains("The feature bookmark follows its rewritten tip."));
    button(sheet.confirmation(), "Cancel")->click();
    EXPECT_FALSE(sheet.approved());
    EXPECT_EQ(sheet.phase(), Phase::coordinatedPreview);
    QTest::qWait(50);
    EXPECT_EQ(session->commandNames(), QStringList{"planCoordinatedRouting"});

    sheet.executeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.confirmation() != nullptr; }, 2'000));
    ASSERT_TRUE(sheet.approved());
    button(sheet.confirmation(), "Route and Repair")->click();
    EXPECT_FALSE(sheet.approved());
    EXPECT_FALSE(vm.journaledResults().coordinatedRoutingPlan) << "the shown plan is dropped before the send";
    ASSERT_TRUE(session->waitForCommands(2));
    const std::vector<RepoCommand> commands = session->commands();
    const auto* sent = commands[1].as<RepoCommand::ExecuteCoordinatedRouting>();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->plan == plan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.phase() == Phase::coordinatedOutcome; }, 5'000));
    EXPECT_EQ(sheet.region()->objectName(), "coordinatedReceipt");
    EXPECT_FALSE(sheet.previewButton()->isVisible());
    EXPECT_FALSE(sheet.executeButton()->isVisible());
}
