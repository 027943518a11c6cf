// The conflict list: one merge-tool button per file that leaves the sheet open, an empty state,
// a list that follows what its presenter hands it, and long paths cut in their middle.
#include "app/sheets/ConflictResolveSheet.h"

#include "app/sheets/SheetLayout.h"

#include "SheetShots.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

// The callback only records paths, so the test can tell which button was bound to which file and
// that nothing else fired.
TEST(ConflictResolveSheet, EachButtonResolvesItsPathAndTheSheetStaysOpen)
{
    QStringList resolved;
    ConflictResolveSheet sheet({"src/a.cpp", "docs/b.md"}, [&](const QString& path) { resolved.append(path); });
    sheet.open();
    QTest::qWait(10);
    EXPECT_FALSE(sheet.emptyLabel()->isVisible());
    EXPECT_TRUE(sheet.listFrame()->isVisible());
    // Clicked in the reverse of the list order, so a button bound to the wrong row would show up
    // in the recorded paths.
    sheet.resolveButton("docs/b.md")->click();
    sheet.resolveButton("src/a.cpp")->click();
    EXPECT_EQ(resolved, QStringList({"docs/b.md", "src/a.cpp"}));
    EXPECT_TRUE(sheet.isVisible());

    // The presenter's newer list replaces the rows, down to the empty state.
    sheet.setConflictedFiles({"src/a.cpp"});
    // A path without a row gives a null button, which is how the test sees that the row is gone.
    EXPECT_EQ(sheet.resolveButton("docs/b.md"), nullptr);
    ASSERT_NE(sheet.resolveButton("src/a.cpp"), nullptr);
    sheet.setConflictedFiles({});
    EXPECT_TRUE(sheet.emptyLabel()->isVisible());
    EXPECT_EQ(sheet.emptyLabel()->text(), "No conflicted files.");
    EXPECT_FALSE(sheet.listFrame()->isVisible());

    // Return is Done, which resolves nothing.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    // Still the two clicks from above.
    EXPECT_EQ(resolved.size(), 2);
}

// Checks both ends of the height range: one row is padded up to 120, and 41 rows are held at 300.
// No button is pressed, so the callbacks can stay empty.
TEST(ConflictResolveSheet, ListIsBetween120And300HighAndCutsLongPathsInTheMiddle)
{
    ConflictResolveSheet one({"a.txt"}, {});
    one.show();
    QTest::qWait(10);
    EXPECT_EQ(one.listFrame()->height(), 120);

    QStringList many;
    for (int i = 0; i < 40; ++i)
        many.append(QStringLiteral("dir/file%1.txt").arg(i));
    // 10 + 20 × 7 + 11 = 161 characters, far too long for one row.
    const QString longPath = "very/deep/" + QString("nested/").repeated(20) + "the-end.cpp";
    many.append(longPath);
    ConflictResolveSheet sheet(many, {});
    sheet.show();
    QTest::qWait(10);
    EXPECT_EQ(sheet.listFrame()->height(), 300);
    // The lookup uses the full path, even though the row displays a shortened one.
    const QPushButton* button = sheet.resolveButton(longPath);
    ASSERT_NE(button, nullptr);
    // The label is found through the button's parent, the widget that both share as one row.
    const auto* label = button->parentWidget()->findChild<MiddleElidedLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().startsWith("very/")) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith("the-end.cpp"));
    // U+2026 is the ellipsis. Together with the two checks above, it shows that the cut lies
    // between the start of the path and the file name.
    EXPECT_TRUE(label->text().contains(QChar(0x2026)));
    // The button stays whole at the trailing edge.
    EXPECT_GE(button->width(), button->sizeHint().width());
}

TEST(ConflictResolveSheet, Screenshots)
{
    // The first function builds a sheet and the second inspects it. The cast in the second is
    // valid because the first makes exactly that type.
    saveSheetShots("conflict-sheet", [] {
        return std::make_unique<ConflictResolveSheet>(
            QStringList({"src/session/RepoSession.cpp", "README.md",
                         "very/deep/nested/folder/structure/with/a/long/path/that/does/not/fit/Thing.cpp"}),
            [](const QString&) {});
    }, [](QDialog* dialog) {
        auto* sheet = static_cast<ConflictResolveSheet*>(dialog);
        EXPECT_FALSE(sheet->emptyLabel()->isVisible());
        expectWhollyShown(sheet, sheet->listArea());
        expectWhollyShown(sheet, sheet->doneButton());
    });
    // The empty state has no rows, so the message and the Done button are what must fit.
    saveSheetShots("conflict-sheet-empty", [] {
        return std::make_unique<ConflictResolveSheet>(QStringList(), [](const QString&) {});
    }, [](QDialog* dialog) {
        auto* sheet = static_cast<ConflictResolveSheet*>(dialog);
        expectWhollyShown(sheet, sheet->emptyLabel());
        EXPECT_EQ(sheet->emptyLabel()->text(), "No conflicted files.");
        expectWhollyShown(sheet, sheet->doneButton());
    });
}

// While a merge tool runs, the sheet names its file and offers to stop it, below the list.
TEST(ConflictResolveSheet, ARunningToolShowsItsFileAndAStopButton)
{
    saveSheetShots("conflict-sheet-running", [] {
        auto sheet = std::make_unique<ConflictResolveSheet>(QStringList({"src/session/RepoSession.cpp", "README.md"}),
                                                            [](const QString&) {});
        // Set before the sheet is handed over, so the running label and Stop button are already
        // part of its layout.
        sheet->setRunningTool(QStringLiteral("README.md"));
        return sheet;
    }, [](QDialog* dialog) {
        auto* sheet = static_cast<ConflictResolveSheet*>(dialog);
        expectWhollyShown(sheet, sheet->runningLabel());
        expectWhollyShown(sheet, sheet->stopButton());
        expectWhollyShown(sheet, sheet->doneButton());
    });
    // A path that reads as markup is shown as it is.
    const QString path = QStringLiteral("<b>f</b>.txt");
    ConflictResolveSheet sheet({path}, [](const QString&) {});
    bool stopped = false;
    // Stop is reported through its own callback, separate from the one that resolves a path.
    sheet.setOnStop([&] { stopped = true; });
    sheet.show();
    EXPECT_FALSE(sheet.stopButton()->isVisible());
    sheet.setRunningTool(path);
    ASSERT_TRUE(sheet.stopButton()->isVisible());
    EXPECT_TRUE(sheet.runningLabel()->text().contains(path));
    // With Qt's automatic format the tags in this path could be rendered as bold text and vanish
    // from the name.
    EXPECT_EQ(sheet.runningLabel()->textFormat(), Qt::PlainText);
    // Both points are mapped into the sheet's coordinates: the top of the label must lie below the
    // bottom edge of the list frame.
    EXPECT_GT(sheet.runningLabel()->mapTo(&sheet, QPoint(0, 0)).y(),
              sheet.listFrame()->mapTo(&sheet, QPoint(0, sheet.listFrame()->height())).y());
    sheet.stopButton()->click();
    EXPECT_TRUE(stopped);
    // An empty value ends the running state and takes the Stop button away again.
    sheet.setRunningTool(std::nullopt);
    EXPECT_FALSE(sheet.stopButton()->isVisible());
}
