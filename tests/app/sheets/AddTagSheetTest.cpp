// The add-tag sheet: the typed tag is trimmed, an empty one cannot be added, Escape adds nothing,
// and the bookmark's current tags show as pills.
#include "app/sheets/AddTagSheet.h"

#include "app/board/TagPill.h"

#include "SheetShots.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Types into an open sheet with simulated keys and compares what its callback receives. Shown
// opens the sheet and gathers every tag handed on in `added`, so a test can tell one add from none
// or from two. The callback holds the address of its Shown, which therefore has to stay where it
// was built. The screenshot test builds its own sheets and passes saveSheetShots a maker and a
// check for each.
struct Shown {
    QStringList added;
    std::unique_ptr<AddTagSheet> sheet;

    explicit Shown(const QStringList& existing)
        : sheet(std::make_unique<AddTagSheet>("feat/login", existing, [this](const QString& t) { added.append(t); }))
    {
        // open() returns at once, where exec() would block inside the constructor. The short wait
        // then runs the event loop so the sheet can appear and take the focus.
        sheet->open();
        QTest::qWait(10);
    }
};

} // namespace

TEST(AddTagSheet, ReturnAddsTheTrimmedTagOnceAndCloses)
{
    Shown s({});
    EXPECT_EQ(QApplication::focusWidget(), s.sheet->tagField()) << "the field has the focus when shown";
    // Three blanks trim to nothing, which counts as no tag.
    QTest::keyClicks(s.sheet->tagField(), "   ");
    EXPECT_FALSE(s.sheet->addButton()->isEnabled());
    QTest::keyClick(s.sheet->tagField(), Qt::Key_Return);
    EXPECT_TRUE(s.sheet->isVisible()) << "Return does nothing while the tag is blank";
    EXPECT_TRUE(s.added.isEmpty());

    // Removes the blanks typed above, so that the next text stands alone.
    s.sheet->tagField()->clear();
    QTest::keyClicks(s.sheet->tagField(), "  ui  ");
    EXPECT_TRUE(s.sheet->addButton()->isEnabled());
    QTest::keyClick(s.sheet->tagField(), Qt::Key_Return);
    // Comparing the whole list checks both things at once: the tag came trimmed, and it came a
    // single time.
    EXPECT_EQ(s.added, QStringList{"ui"});
    EXPECT_FALSE(s.sheet->isVisible());
    EXPECT_EQ(s.sheet->result(), QDialog::Accepted);
}

TEST(AddTagSheet, TrimsWhiteSpaceAndLineBreaksButKeepsInnerSpaces)
{
    struct Case {
        QString typed;
        QString tag;
    };
    // Trimming goes beyond ASCII: the second row has a no-break space before the tag and an em
    // space and a next-line character after it. The third is nothing but white space and ends up
    // empty, while a leading dash is kept.
    const Case cases[] = {
        {"\t needs review \n", "needs review"},
        {QString(QChar(0x00a0)) + "ui" + QChar(0x2003) + QChar(0x0085), "ui"},
        {QString(QChar(0x2028)) + " " + QChar(0x000b), ""},
        {"-x", "-x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddTagSheet::trimmedTag(c.typed), c.tag) << c.typed.toStdString();
}

TEST(AddTagSheet, EscapeAddsNothingWhateverWasTyped)
{
    Shown s({"beta"});
    QTest::keyClicks(s.sheet->tagField(), "beta");
    // "beta" is a tag that could be added, so an empty list shows that Escape discards it.
    QTest::keyClick(s.sheet->tagField(), Qt::Key_Escape);
    EXPECT_FALSE(s.sheet->isVisible());
    EXPECT_TRUE(s.added.isEmpty());
}

TEST(AddTagSheet, CurrentTagsShowAsPillsInTheirOrderOrNotAtAll)
{
    Shown none({});
    // Without tags the row is not created at all, rather than left empty.
    EXPECT_EQ(none.sheet->findChild<QWidget*>("currentTags"), nullptr);
    EXPECT_TRUE(none.sheet->shownTags().isEmpty());

    Shown some({"gamma", "alpha"});
    ASSERT_NE(some.sheet->findChild<QWidget*>("currentTags"), nullptr);
    // The order is the one handed in, not alphabetical.
    EXPECT_EQ(some.sheet->shownTags(), QStringList({"gamma", "alpha"}));
    for (const TagPill* pill : some.sheet->findChildren<TagPill*>())
        EXPECT_TRUE(pill->isActive());
    // A tag the bookmark already has is the presenter's to drop, not the sheet's.
    QTest::keyClicks(some.sheet->tagField(), "alpha");
    QTest::keyClick(some.sheet->tagField(), Qt::Key_Return);
    EXPECT_EQ(some.added, QStringList{"alpha"});
}

TEST(AddTagSheet, Screenshots)
{
    saveSheetShots("add-tag-sheet", [] {
        // The last tag lies outside the 16-bit range and takes two QChars, so the pills are also
        // tried with a surrogate pair.
        auto sheet = std::make_unique<AddTagSheet>(
            "feat/login", QStringList({"backend", "needs review", "ui", "v2", QString::fromUcs4(U"\U0001F642")}),
            [](const QString&) {});
        sheet->tagField()->setText("  release ");
        return sheet;
    }, [](QDialog* dialog) {
        // Holds because the maker above returns an AddTagSheet.
        auto* sheet = static_cast<AddTagSheet*>(dialog);
        EXPECT_EQ(sheet->shownTags(),
                  QStringList({"backend", "needs review", "ui", "v2", QString::fromUcs4(U"\U0001F642")}));
        for (TagPill* pill : sheet->findChildren<TagPill*>())
            expectWhollyShown(sheet, pill);
        expectWhollyShown(sheet, sheet->tagField());
        expectWhollyShown(sheet, sheet->addButton());
        // The blanks around "release" do not keep the tag from being added.
        EXPECT_TRUE(sheet->addButton()->isEnabled());
    });
    saveSheetShots("add-tag-sheet-empty", [] {
        return std::make_unique<AddTagSheet>("main", QStringList(), [](const QString&) {});
    }, [](QDialog* dialog) {
        auto* sheet = static_cast<AddTagSheet*>(dialog);
        EXPECT_EQ(sheet->findChild<QWidget*>("currentTags"), nullptr);
        expectWhollyShown(sheet, sheet->tagField());
        expectWhollyShown(sheet, sheet->cancelButton());
        EXPECT_FALSE(sheet->addButton()->isEnabled());
    });
}
