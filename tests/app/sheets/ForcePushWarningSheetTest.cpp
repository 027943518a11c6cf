// The force-push warning's texts, and its two answers: Cancel is the default, so Return never
// overwrites the remote.
#include "app/sheets/ForcePushWarningSheet.h"

#include "SheetShots.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

// Checks the warning's sentences, then the sheet's answers to keys and clicks, then its layout.
// The two text tests are tables of input and exact wording, run through ForcePushTexts without
// building a widget. The answer test hands the sheet a callback that counts confirmations, so
// closing the sheet and confirming the push are checked apart. The screenshot test gives
// saveSheetShots a builder and a check to run on the dialog, once with a pull request and once
// without.
TEST(ForcePushWarningSheet, PrimaryMessage)
{
    using S = RemoteSyncState;
    const QString rewrite = "This push will rewrite remote history.";
    struct Case {
        S state;
        QString text;
    };
    // Each count chooses its own singular or plural: Diverged with 1 and 3 reads "1 commit ahead,
    // 3 commits behind", and the second count comes back as the remote commits to be overwritten.
    // The swapped pair 3 and 1 would expose mixed-up counts, and zero takes the plural.
    const Case cases[] = {
        {S::Behind{"origin", 1}, "Remote is 1 commit ahead of local. Force pushing will rewind the remote."},
        {S::Behind{"origin", 2}, "Remote is 2 commits ahead of local. Force pushing will rewind the remote."},
        {S::Diverged{"origin", 1, 3}, "Remote and local have diverged: 1 commit ahead, 3 commits behind. Force pushing "
                                      "will overwrite the 3 remote commits with your local version."},
        {S::Diverged{"origin", 3, 1}, "Remote and local have diverged: 3 commits ahead, 1 commit behind. Force pushing "
                                      "will overwrite the 1 remote commit with your local version."},
        {S::Diverged{"origin", 0, 0}, "Remote and local have diverged: 0 commits ahead, 0 commits behind. Force "
                                      "pushing will overwrite the 0 remote commits with your local version."},
        {S::UpToDate{"origin"}, rewrite},
        {S::Ahead{"origin", 2}, rewrite},
        {S::Untracked{}, rewrite},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ForcePushTexts::primaryMessage(c.state), c.text) << c.state.caseName().toStdString();
}

TEST(ForcePushWarningSheet, PullRequestLine)
{
    // Starts with a space because it is joined directly to the sentence before it.
    const QString tail = " Reviewers lose their comment threads and \"Changes since last review\" breaks.";
    struct Case {
        std::optional<qint64> number;
        std::optional<int> comments;
        QString text;
    };
    // The number decides first: without one, a count of 4 comments changes nothing. With a number,
    // zero comments reads the same as an unknown count, so "0 review comments" is not shown.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "If this bookmark has an open PR, review state will be reset."},
        {std::nullopt, 4, "If this bookmark has an open PR, review state will be reset."},
        {42, std::nullopt, "PR #42 tracking this bookmark will have its review state reset." + tail},
        {42, 0, "PR #42 tracking this bookmark will have its review state reset." + tail},
        {42, 1, "PR #42 has 1 review comment that will be orphaned." + tail},
        {42, 5, "PR #42 has 5 review comments that will be orphaned." + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ForcePushTexts::pullRequestLine(c.number, c.comments), c.text) << c.text.toStdString();
}

TEST(ForcePushWarningSheet, ReturnAndEscapeCancelOnlyForcePushConfirms)
{
    // Shared by every sheet made below, so the zero checked after the third block covers all three
    // ways of cancelling.
    int confirmed = 0;
    const auto make = [&] {
        auto sheet = std::make_unique<ForcePushWarningSheet>("feat", RemoteSyncState::Diverged{"origin", 1, 2}, 7, 2,
                                                             [&] { ++confirmed; });
        // open() returns at once, where exec() would block until the sheet closed; the short wait
        // lets its events run before keys are sent.
        sheet->open();
        QTest::qWait(10);
        return sheet;
    };
    {
        auto sheet = make();
        EXPECT_EQ(sheet->titleLabel()->text(), "Force push feat");
        EXPECT_TRUE(sheet->pullRequestLabel()->text().startsWith("PR #7 has 2 review comments"));
        EXPECT_EQ(sheet->adviceLabel()->text(), ForcePushTexts::advice());
        EXPECT_TRUE(sheet->cancelButton()->isDefault());
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
    }
    {
        // Even with the focus on the destructive button, Return is Cancel.
        auto sheet = make();
        sheet->forcePushButton()->setFocus();
        // In a QDialog a QPushButton is autoDefault unless told otherwise, and with the focus it
        // would click itself on Return; this fails if the sheet leaves the button so.
        QTest::keyClick(sheet->forcePushButton(), Qt::Key_Return);
        EXPECT_FALSE(sheet->isVisible());
    }
    {
        auto sheet = make();
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        EXPECT_FALSE(sheet->isVisible());
    }
    EXPECT_EQ(confirmed, 0);
    {
        auto sheet = make();
        sheet->forcePushButton()->click();
        // The first click has already closed the sheet, which the unique_ptr keeps alive; the
        // final count of 1 shows that a second click does not confirm again.
        sheet->forcePushButton()->click();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
    }
    EXPECT_EQ(confirmed, 1);
}

TEST(ForcePushWarningSheet, Screenshots)
{
    saveSheetShots("force-push-sheet", [] {
        return std::make_unique<ForcePushWarningSheet>("feat/login", RemoteSyncState::Diverged{"origin", 1, 3}, 128, 4,
                                                       [] {});
    }, [](QDialog* dialog) {
        auto* sheet = static_cast<ForcePushWarningSheet*>(dialog);
        // The casts give the braced list a single element type, which the loop needs to deduce it
        // from labels and a button.
        for (QWidget* part : {static_cast<QWidget*>(sheet->titleLabel()), static_cast<QWidget*>(sheet->messageLabel()),
                              static_cast<QWidget*>(sheet->pullRequestLabel()),
                              static_cast<QWidget*>(sheet->forcePushButton())})
            expectWhollyShown(sheet, part);
        EXPECT_TRUE(sheet->pullRequestLabel()->text().contains("128"));
    });
    // With neither number nor count, the pull request line must still be shown whole, with its
    // general sentence.
    saveSheetShots("force-push-sheet-no-pr", [] {
        return std::make_unique<ForcePushWarningSheet>("main", RemoteSyncState::Behind{"origin", 1}, std::nullopt,
                                                       std::nullopt, [] {});
    }, [](QDialog* dialog) {
        auto* sheet = static_cast<ForcePushWarningSheet*>(dialog);
        expectWhollyShown(sheet, sheet->pullRequestLabel());
        EXPECT_EQ(sheet->pullRequestLabel()->text(), "If this bookmark has an open PR, review state will be reset.");
        expectWhollyShown(sheet, sheet->messageLabel());
        expectWhollyShown(sheet, sheet->forcePushButton());
    });
}
