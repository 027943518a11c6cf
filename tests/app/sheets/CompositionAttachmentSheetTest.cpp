// The attachment sheet over a stand-in session: which merges and features it offers, the preview,
// review and confirmation of a plan (an already included feature too), a refusal, and the running
// command that locks it.
#include "app/sheets/CompositionAttachmentSheet.h"

#include "app/receipts/ReceiptFixtures.h"
#include "app/viewmodel/FakeWindowSession.h"
#include "app/viewmodel/RepoViewModel.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test::receipts;
using R = RepoCommandResult;

namespace {

// Fields other than the name and the divergent flag keep their defaults.
Bookmark bookmark(const QString& name, bool divergent = false)
{
    Bookmark b;
    b.name = name;
    b.isDivergent = divergent;
    return b;
}

// Builds five commits under four change IDs, plus three bookmarks. Change letters and commit
// digits deliberately disagree in order: "late merge" has the lowest commit ID but the highest
// change ID of the offered merges, so a list sorted by commit ID would fail the order check.
std::shared_ptr<RepoState> state()
{
    auto s = std::make_shared<RepoState>();
    // The commit is taken by value so the flag can be set on the copy before it is stored. The map
    // is keyed by commit ID, which lets two commits with the same change ID stand side by side.
    const auto add = [&](JJCommit c, bool immutable = false) {
        c.immutable = immutable;
        s->commits[c.commitID] = c;
    };
    add(commit('z', '1', "late merge", {hex('a'), hex('b')}));
    add(commit('n', '2', "protected merge", {hex('a'), hex('b')}), true);
    add(commit('q', '3', "single parent", {hex('a')}));
    // A divergent merge: two commits carry its change.
    add(commit('p', '4', "divergent merge", {hex('a'), hex('b')}));
    add(commit('p', '5', "divergent merge", {hex('a'), hex('c')}));
    // "zeta" goes in before "feat" and "split" is divergent, so the feature list has something to
    // sort and something to drop.
    for (const auto& b : {bookmark("zeta"), bookmark("feat"), bookmark("split", true)})
        s->bookmarks[b.name] = b;
    return s;
}

// Owns everything an open sheet needs. Construction installs the session and one snapshot first,
// because the pickers list what the view model has loaded.
struct Sheet {
    RepoViewModel vm;
    std::shared_ptr<kelvo::test::FakeWindowSession> session = std::make_shared<kelvo::test::FakeWindowSession>();
    QWidget window;
    // Declared last and so destroyed first, while the view model and the window it was given still
    // exist.
    std::unique_ptr<CompositionAttachmentSheet> sheet;

    Sheet()
    {
        vm.setWindowSession(session);
        RepoViewModel::SnapshotFields fields;
        fields.repoState = state();
        fields.generation = 1;
        vm.applySnapshotFields(fields);
        // Planted before the sheet opens, so a test can check that opening clears it.
        vm.setMutationError(QStringLiteral("an older failure"));
        window.resize(800, 700);
        window.show();
        sheet = std::make_unique<CompositionAttachmentSheet>(&vm, &window);
        sheet->open();
    }
    bool waitForCommands(size_t n) { return session->waitForCommands(n); }
};

} // namespace

// Both lists come from static functions over a bare state, so no sheet or session is built here.
TEST(CompositionAttachmentSheet, OffersLoadedMergesAndFeaturesInOrder)
{
    const std::shared_ptr<RepoState> s = state();
    QStringList merges;
    for (const JJCommit& c : CompositionAttachmentSheet::compositions(s.get()))
        merges.append(c.description);
    // By change ID; the immutable merge is offered; a single parent and a divergent change are not.
    EXPECT_EQ(merges, (QStringList{"protected merge", "late merge"}));
    QStringList features;
    for (const Bookmark& b : CompositionAttachmentSheet::features(s.get()))
        features.append(b.name);
    // "split" is missing because it is divergent.
    EXPECT_EQ(features, (QStringList{"feat", "zeta"}));
    // A null state, as before anything is loaded, gives empty lists.
    EXPECT_TRUE(CompositionAttachmentSheet::compositions(nullptr).empty());
    EXPECT_TRUE(CompositionAttachmentSheet::features(nullptr).empty());
    // An empty list prints as a bare pair of brackets, which is what the review of a no-op shows
    // as its arguments.
    EXPECT_EQ(CompositionAttachmentSheet::argumentsText({}), "[]");
    EXPECT_EQ(CompositionAttachmentSheet::argumentsText({"rebase", "-s", "commit_id(x)"}),
              "[\"rebase\", \"-s\", \"commit_id(x)\"]");
}

// Takes one sheet through refusal, review, back to the form, review again, confirmation and
// receipt. The session's command count ties the steps together: command 1 is the refused plan, 2
// and 3 are the good plans, and 4 is the execution.
TEST(CompositionAttachmentSheet, PreviewReviewConfirmAndReceipt)
{
    Sheet s;
    CompositionAttachmentSheet& sheet = *s.sheet;
    // Shown afresh: an older error is not the sheet's.
    EXPECT_FALSE(s.vm.mutationError());
    // Row 0 of each picker is a prompt, so real entries start at 1: here 1 is change n and 2 is
    // change z.
    EXPECT_EQ(sheet.compositionPicker()->itemText(0), "Choose an existing loaded merge");
    EXPECT_EQ(sheet.compositionPicker()->itemText(1), changeID('n').left(12) + " · protected merge");
    EXPECT_EQ(sheet.featurePicker()->itemText(0), "Choose a feature");
    EXPECT_FALSE(sheet.previewButton()->isEnabled());

    // A refusal stays at the form, in red, with the choice kept.
    s.session->answer = [](const RepoCommand&) -> RepoCommandResult {
        // The message of the thrown error is the text the error label must show.
        throw JJError::unsafeOperation("Select a full native composition change identity.");
    };
    sheet.compositionPicker()->setCurrentIndex(2);
    sheet.featurePicker()->setCurrentIndex(1);
    ASSERT_TRUE(sheet.previewButton()->isEnabled());
    QTest::mouseClick(sheet.previewButton(), Qt::LeftButton);
    ASSERT_TRUE(s.waitForCommands(1));
    // The list is kept in a local because the pointer taken from it below points into its
    // elements.
    const std::vector<RepoCommand> first = s.session->commands();
    const auto* planned = first[0].as<RepoCommand::PlanCompositionAttachment>();
    ASSERT_TRUE(planned);
    // The command carries the whole change ID, although the picker shows only 12 characters.
    EXPECT_EQ(planned->compositionChangeID, changeID('z'));
    EXPECT_EQ(planned->bookmark, "feat");
    // The answer arrives asynchronously, so the label is polled for up to 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.errorLabel()->isHidden(); }, 5000));
    EXPECT_EQ(sheet.errorLabel()->text(), "Select a full native composition change identity.");
    EXPECT_EQ(sheet.region(), CompositionAttachmentSheet::Region::form);

    // A plan: the review with its exact arguments; Change Selection goes back with the pickers kept.
    CompositionAttachmentPlan plan = attachmentPlan(false);
    // The second letter is the commit ID, which is what the review prints: b, then d.
    plan.retainedParents = {commit('a', 'b', "left"), commit('b', 'd', "right")};
    plan.affected = {plan.composition};
    // The merge is a colleague's: the preview names it and its author.
    JJCommit colleague = plan.composition;
    colleague.author = JJSignature{"Olga Other", "olga@example.com", {}};
    plan.otherAuthorsCommits = {colleague};
    // One handler serves both stages: a plan request gets the plan, anything else the completed
    // record.
    s.session->answer = [&](const RepoCommand& c) -> RepoCommandResult {
        if (c.is<RepoCommand::PlanCompositionAttachment>())
            return R::CompositionAttachmentPlan{plan};
        return R::CompositionAttachmentCompleted{attachmentRecord(receipt(opRoute))};
    };
    QTest::mouseClick(sheet.previewButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.region() == CompositionAttachmentSheet::Region::review; }, 5000));
    EXPECT_TRUE(sheet.errorLabel()->isHidden());
    const QStringList review = sheet.regionTexts();
    // The first eight texts must match in order. The proposed parents are the retained b and d
    // followed by the feature's revision a.
    EXPECT_EQ(review.mid(0, 8),
              (QStringList{"Add feat to " + changeID('n').left(12), "Exact feature revision: " + hex('a').left(12),
                           "Retained parents (in order):", hex('b').left(12) + " · left", hex('d').left(12) + " · right",
                           "Proposed parents: " + hex('b').left(12) + ", " + hex('d').left(12) + ", " + hex('a').left(12),
                           "Affected bookmarks: none", "Affected workspaces: none"}))
        << review.join('\n').toStdString();
    EXPECT_TRUE(review.contains("1 affected change"));
    const qsizetype others = review.indexOf("Rewrites 1 commit by another author:");
    // A missing heading gives -1, and the next check would then read row 0 instead of the row
    // after the heading.
    ASSERT_GE(others, 0) << review.join('\n').toStdString();
    EXPECT_EQ(review.value(others + 1),
              colleague.shortChangeID() + " · Olga Other <olga@example.com> · " + colleague.summary());
    EXPECT_TRUE(review.contains("Exact command arguments"));
    EXPECT_EQ(sheet.attachButton()->text(), "Attach Feature…");
    EXPECT_TRUE(sheet.attachButton()->isDefault());
    QTest::mouseClick(sheet.changeSelectionButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.region(), CompositionAttachmentSheet::Region::form);
    EXPECT_EQ(sheet.composition(), changeID('z'));
    EXPECT_EQ(sheet.compositionPicker()->currentIndex(), 2);
    QTest::mouseClick(sheet.previewButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.region() == CompositionAttachmentSheet::Region::review; }, 5000));

    // Cancel runs nothing; Confirm runs the captured plan and the receipt replaces the review.
    QTest::mouseClick(sheet.attachButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet.alert());
    EXPECT_EQ(sheet.alert()->message(), CompositionAttachmentSheet::alertMessage(plan));
    EXPECT_TRUE(sheet.alert()->message().endsWith("This rewrites 1 change. No bookmark advancement, push, or "
                                                  "automatic rollback will run."));
    QTest::mouseClick(sheet.alert()->button(0), Qt::LeftButton);
    // Gives a command sent by mistake time to arrive, so that the count below means something.
    QTest::qWait(50);
    // Still the three plan requests: one refused, two answered.
    EXPECT_EQ(s.session->commands().size(), 3u);
    QTest::mouseClick(sheet.attachButton(), Qt::LeftButton);
    // Button 0 is Cancel and button 1 confirms.
    QTest::mouseClick(sheet.alert()->button(1), Qt::LeftButton);
    ASSERT_TRUE(s.waitForCommands(4));
    const std::vector<RepoCommand> sent = s.session->commands();
    const auto* executed = sent[3].as<RepoCommand::ExecuteCompositionAttachment>();
    ASSERT_TRUE(executed);
    // The whole plan is compared, so what runs is exactly what was previewed.
    EXPECT_EQ(executed->plan, plan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.region() == CompositionAttachmentSheet::Region::receipt; }, 5000));
    EXPECT_EQ(sheet.regionTexts().first(), "Attachment verified");
    // With the receipt shown there is nothing left to run, and only closing remains.
    EXPECT_FALSE(sheet.attachButton()->isVisible());
    EXPECT_FALSE(sheet.previewButton()->isVisible());
    EXPECT_TRUE(sheet.closeButton()->isVisible());
}

TEST(CompositionAttachmentSheet, AnIncludedFeatureIsRecordedAsANoOpAndARunningCommandLocksTheSheet)
{
    Sheet s;
    CompositionAttachmentSheet& sheet = *s.sheet;
    const CompositionAttachmentPlan plan = attachmentPlan(true);
    // Holding must come before the click, or the plan could be answered before the locked state is
    // checked.
    s.session->hold();
    s.session->answer = [&](const RepoCommand&) -> RepoCommandResult { return R::CompositionAttachmentPlan{plan}; };
    sheet.compositionPicker()->setCurrentIndex(1);
    // Row 2 is "zeta", but the session returns a fixed plan whatever is asked, so the texts below
    // name "feat".
    sheet.featurePicker()->setCurrentIndex(2);
    QTest::mouseClick(sheet.previewButton(), Qt::LeftButton);
    ASSERT_TRUE(s.waitForCommands(1));
    // The session receiving the command and the view model reporting it as running are separate
    // events, so both are awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.vm.isMutating(); }, 5000));
    // Locked while the plan is read: no button, no Escape.
    EXPECT_FALSE(sheet.closeButton()->isEnabled());
    EXPECT_FALSE(sheet.compositionPicker()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    s.session->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.region() == CompositionAttachmentSheet::Region::review; }, 5000));
    EXPECT_TRUE(sheet.closeButton()->isEnabled());
    const QStringList review = sheet.regionTexts();
    EXPECT_EQ(review.first(), "Feature already included — no rebase needed");
    // Only the retained parents b and d are listed; the feature is not added a second time.
    EXPECT_TRUE(review.contains("Proposed parents: " + hex('b').left(12) + ", " + hex('d').left(12)));
    EXPECT_TRUE(review.contains("0 affected changes"));
    // The arguments sit in the last disclosure group and are looked for only once it is expanded.
    sheet.findChildren<DisclosureGroup*>().last()->setExpanded(true);
    EXPECT_TRUE(sheet.regionTexts().contains("[]"));
    EXPECT_EQ(sheet.attachButton()->text(), "Record No-op…");
    QTest::mouseClick(sheet.attachButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet.alert());
    EXPECT_EQ(sheet.alert()->message(),
              "Record that feat is already included. No rebase will run. The captured preview will be revalidated.");
    QTest::qWait(100);
    kelvo::test::saveScreenshot(&sheet, "composition-attachment-noop");
    // Cancelling the alert leaves the sheet at the review, from which Close must still work.
    sheet.alert()->button(0)->click();
    QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
}
