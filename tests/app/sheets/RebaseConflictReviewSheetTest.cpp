// The conflict review pages through changes one load at a time: an empty list shows "0 of 0" and
// "No diff to display"; only the newest load fills the sheet, an error clears on paging, the
// picker returns to the file list on every change; huge or binary contents give a note.
#include "app/sheets/RebaseConflictReviewSheet.h"
#include "app/viewmodel/RepoViewModel.h"

#include "../board/BoardTestSupport.h"
#include "../viewmodel/FakeWindowSession.h"

#include "support/WidgetShot.h"

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

void shots(QWidget* widget, const QString& name)
{
    const QPalette light = widget->palette();
    saveScreenshot(widget, name + "-light");
    widget->setPalette(darkPalette());
    saveScreenshot(widget, name + "-dark");
    widget->setPalette(light);
}

bool loaded(const RebaseConflictReviewSheet& sheet)
{
    return QTest::qWaitFor([&] { return !sheet.isLoading(); }, 10'000);
}

QStringList labelTexts(QWidget* widget)
{
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

const QString first = QString(32, u'k');
const QString second = QString(32, u'l');
const QString third = QString(32, u'm');

} // namespace

TEST(RebaseConflictReviewSheet, AnEmptyListLoadsNothing)
{
    RepoViewModel vm;
    auto session = std::make_shared<FakeWindowSession>();
    std::atomic<int> loads = 0;
    session->rebaseConflict = [&](const QString&) -> RebaseConflictReview {
        ++loads;
        return {};
    };
    vm.setWindowSession(session);
    RebaseConflictReviewSheet sheet(&vm, {});
    sheet.show();
    EXPECT_FALSE(sheet.isLoading());
    EXPECT_EQ(sheet.positionText(), "0 of 0");
    EXPECT_FALSE(sheet.previousButton()->isEnabled());
    EXPECT_FALSE(sheet.nextButton()->isEnabled());
    EXPECT_EQ(sheet.contentKind(), "empty");
    EXPECT_TRUE(labelTexts(sheet.contentArea()).contains("No diff to display"));
    QTest::qWait(50);
    EXPECT_EQ(loads, 0);
    shots(&sheet, "conflict-review-empty");
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

TEST(RebaseConflictReviewSheet, OnlyTheNewestLoadFillsTheSheet)
{
    std::atomic<bool> releaseFirst = false;
    std::atomic<bool> releaseThird = false;
    RepoViewModel vm;
    auto session = std::make_shared<FakeWindowSession>();
    // However the test ends, the held loads are let go before the view model waits for its reads.
    struct LetGo {
        std::atomic<bool>& flag;
        ~LetGo() { flag = true; }
    } letGoFirst{releaseFirst}, letGoThird{releaseThird};
    session->rebaseConflict = [&](const QString& id) -> RebaseConflictReview {
        RebaseConflictReview review;
        review.commit = commit(id.left(3), "Change " + id.left(1));
        review.commit.changeID = id;
        if (id == first) {
            while (!releaseFirst)
                QThread::msleep(5);
            review.commit.conflict = true;
            review.files = {{"first.txt", "<<<<<<< first\n"}};
            return review;
        }
        if (id == second)
            throw JJError::unsafeOperation("This change is missing or divergent. Refresh the repository before reviewing it.");
        // Held until the test has seen the sheet loading: an answer that is already there when the sheet
        // asks is taken at once.
        while (!releaseThird)
            QThread::msleep(5);
        review.commit.conflict = true;
        review.files = {{"src/main.c", "<<<<<<< conflict 1 of 1\n+++++++ ours\nint x = 1;\n>>>>>>> conflict 1 of 1 ends\n"},
                        {"logo.png", QString("PNG") + QChar(0) + "data"}};
        return review;
    };
    vm.setWindowSession(session);
    RebaseConflictReviewSheet sheet(&vm, {first, second, third});
    sheet.show();
    EXPECT_EQ(sheet.positionText(), "1 of 3");
    EXPECT_TRUE(sheet.isLoading());
    EXPECT_EQ(sheet.contentKind(), "loading");

    // Paging on while the first load runs: the second answers with an error, the first never shows.
    sheet.nextButton()->click();
    ASSERT_TRUE(loaded(sheet));
    EXPECT_EQ(sheet.positionText(), "2 of 3");
    ASSERT_TRUE(sheet.error());
    EXPECT_EQ(*sheet.error(), "This change is missing or divergent. Refresh the repository before reviewing it.");
    EXPECT_EQ(sheet.contentKind(), "error");
    EXPECT_TRUE(labelTexts(sheet.contentArea()).contains(QString::fromUtf8("Couldn\u2019t load this change")));
    shots(&sheet, "conflict-review-error");
    releaseFirst = true;
    QTest::qWait(100);
    EXPECT_EQ(sheet.positionText(), "2 of 3");
    EXPECT_TRUE(sheet.error()) << "the overtaken load wrote nothing";
    EXPECT_FALSE(sheet.commit());

    sheet.nextButton()->click();
    EXPECT_FALSE(sheet.error()) << "paging clears the error at once";
    EXPECT_EQ(sheet.contentKind(), "loading");
    releaseThird = true;
    ASSERT_TRUE(loaded(sheet));
    EXPECT_FALSE(sheet.nextButton()->isEnabled());
    ASSERT_EQ(sheet.files().size(), 2);
    EXPECT_EQ(sheet.contentKind(), "files");
    auto* picker = sheet.findChild<QTabBar*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->tabText(0), "Conflicted Files (2)");
    // The binary file shows its note in place of its bytes.
    EXPECT_TRUE(labelTexts(sheet.contentArea()).contains("Binary file: its contents are not shown here."));
    shots(&sheet, "conflict-review-notes");

    // The diff is empty: choosing it shows the placeholder; paging back returns to the file list.
    picker->setCurrentIndex(1);
    EXPECT_TRUE(sheet.showDiff());
    EXPECT_EQ(sheet.contentKind(), "empty");
    sheet.previousButton()->click();
    EXPECT_FALSE(sheet.showDiff());
    ASSERT_TRUE(loaded(sheet));
    sheet.nextButton()->click();
    ASSERT_TRUE(loaded(sheet));
    EXPECT_FALSE(sheet.showDiff());
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST(RebaseConflictReviewSheet, HugeAndBinaryContentsGiveANote)
{
    struct Case {
        const char* name;
        QString contents;
        bool replaced;
        QString startsWith;
    };
    const Case cases[] = {
        {"plain", "<<<<<<< conflict\n", false, "<<<<<<<"},
        {"binary", QString("GIF89a") + QChar(0), true, "Binary file"},
        {"huge", QString(RebaseConflictReviewSheet::shownContentsLimit + 1, u'x'), true,
         "This file is too large to show here (257 KB)."},
        {"at the limit", QString(RebaseConflictReviewSheet::shownContentsLimit, u'x'), false, "xxx"},
    };
    for (const Case& c : cases) {
        bool replaced = false;
        const QString shown = RebaseConflictReviewSheet::shownContents(c.contents, &replaced);
        EXPECT_EQ(replaced, c.replaced) << c.name;
        EXPECT_TRUE(shown.startsWith(c.startsWith)) << c.name << ": " << shown.left(80).toStdString();
    }
}
