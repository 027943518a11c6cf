// The pull-request form: when "Create" is offered, and that what it hands over is exactly what was
// typed (a title that begins with "-" included).
#include "app/sheets/CreatePRSheet.h"

#include "SheetShots.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// One submission as the callback received it. The defaulted comparison lets a test check all four
// values at once.
struct Created {
    QString title, body, base;
    bool draft;
    bool operator==(const Created&) const = default;
};

} // namespace

TEST(CreatePRSheet, CreateIsOfferedUnlessTitleOrBaseIsBlank)
{
    struct Case {
        QString title;
        QString base;
        bool offered;
    };
    // Blank means nothing but spaces and tabs, and the wide space U+3000 and no-break space U+00A0
    // count as well. A padded title passes, since it still has text between its spaces.
    const Case cases[] = {
        {"Add login", "main", true},
        {" \t ", "main", false},
        {"", "main", false},
        {"Add login", "", false},
        {"Add login", " \t", false},
        {QString(QChar(0x3000)) + QChar(0x00a0), "main", false},
        {"  padded  ", "main", true},
        // Line breaks are not trimmed away.
        {"\n", "main", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CreatePRSheet::canCreate(c.title, c.base), c.offered)
            << c.title.toStdString() << " / " << c.base.toStdString();
}

TEST(CreatePRSheet, SubmitsExactlyWhatWasTyped)
{
    // A list rather than a single value, so that a second submission would be noticed.
    std::vector<Created> created;
    // The arguments arrive as title, body, base and draft flag, the order of the fields in
    // Created.
    CreatePRSheet sheet("feat/login", "Feat/login", "trunk", [&](auto t, auto b, auto base, bool d) {
        created.push_back({t, b, base, d});
    });
    sheet.open();
    QTest::qWait(10);
    EXPECT_EQ(sheet.titleField()->text(), "Feat/login");
    EXPECT_EQ(sheet.baseField()->text(), "trunk");
    EXPECT_TRUE(sheet.bodyEditor()->toPlainText().isEmpty());
    EXPECT_FALSE(sheet.draftToggle()->isChecked());

    // Outer spaces and leading dashes are there to catch trimming or any treatment of the title as
    // an option.
    sheet.titleField()->setText("  --help me  ");
    sheet.baseField()->setText(" release ");
    QTest::keyClicks(sheet.bodyEditor(), "-v");
    // Return in the body adds a line break, whereas Return in the title field below submits the
    // form.
    QTest::keyClick(sheet.bodyEditor(), Qt::Key_Return);
    QTest::keyClicks(sheet.bodyEditor(), "Second line ");
    sheet.draftToggle()->click();
    QTest::keyClick(sheet.titleField(), Qt::Key_Return);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], (Created{"  --help me  ", "-v\nSecond line ", " release ", true}));
    EXPECT_FALSE(sheet.isVisible());
    // The sheet has already submitted and closed, so pressing the button again must not call back
    // a second time.
    sheet.createButton()->click();
    EXPECT_EQ(created.size(), 1u) << "called exactly once";
}

// Return must respect the same condition as the button: with a blank title it neither submits nor
// closes. Escape closes even when the form is complete, and the callback stays unused.
TEST(CreatePRSheet, BlankTitleBlocksReturnAndEscapeSendsNothing)
{
    std::vector<Created> created;
    CreatePRSheet sheet("feat", "", "main", [&](auto t, auto b, auto base, bool d) {
        created.push_back({t, b, base, d});
    });
    sheet.open();
    QTest::qWait(10);
    EXPECT_FALSE(sheet.createButton()->isEnabled()) << "an empty default title starts disabled";
    QTest::keyClick(sheet.titleField(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    // Typing alone enables the button, so the condition is evaluated again as the text changes.
    QTest::keyClicks(sheet.titleField(), "Ready");
    EXPECT_TRUE(sheet.createButton()->isEnabled());
    QTest::keyClick(sheet.titleField(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(created.empty());
}

TEST(CreatePRSheet, ADraftFillsTitleAndBody)
{
    CreatePRSheet sheet("feat", "Feat", "main", {});
    // Replaces the title given at construction and leaves the base branch as it was.
    sheet.fillFromDraft("Kept title", "Kept body");
    EXPECT_EQ(sheet.titleField()->text(), "Kept title");
    EXPECT_EQ(sheet.bodyEditor()->toPlainText(), "Kept body");
    EXPECT_EQ(sheet.baseField()->text(), "main");
}

TEST(CreatePRSheet, Screenshots)
{
    saveSheetShots("create-pr-sheet", [] {
        auto sheet = std::make_unique<CreatePRSheet>("feat/login", "Add the login form", "main",
                                                     [](auto, auto, auto, bool) {});
        sheet->bodyEditor()->setPlainText("Adds the form and its validation.\n\n- [x] tests\n- [ ] docs");
        return sheet;
    }, [](QDialog* dialog) {
        auto* sheet = static_cast<CreatePRSheet*>(dialog);
        EXPECT_EQ(sheet->titleField()->text(), "Add the login form");
        EXPECT_EQ(sheet->baseField()->text(), "main");
        // The casts give the list one common element type, as the four parts are different widget
        // classes.
        for (QWidget* part : {static_cast<QWidget*>(sheet->titleField()), static_cast<QWidget*>(sheet->bodyEditor()),
                              static_cast<QWidget*>(sheet->baseField()), static_cast<QWidget*>(sheet->createButton())})
            expectWhollyShown(sheet, part);
        EXPECT_TRUE(sheet->createButton()->isEnabled());
    });
}
