// Naming one-off work: which names the sheet accepts, which line of the description it shows, and
// what Return, the button and Escape hand over.
#include "app/sheets/PromoteOneOffSheet.h"

#include "app/links/CommitDescriptionText.h"

#include "SheetShots.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Checks the naming sheet at two levels. The static name and description rules are run over tables
// of cases, then a live sheet is typed into and answered to see what its callback receives. The
// callback is the sheet's only output here, so a test collects names in a list and compares that
// list after each key or click. This helper supplies the work being named; only its description
// varies, since the IDs play no part in the checks.
OrphanWIP work(const QString& description)
{
    OrphanWIP wip;
    wip.changeID = "kxqrvmtoplsn";
    wip.commitID = "0123456789ab";
    wip.description = description;
    return wip;
}

// The same visible word in two encodings: four code units ending in U+00E9, or five ending in "e"
// and the combining accent U+0301. A plain string comparison tells them apart, so the name check
// has to treat canonically equivalent spellings as equal.
const QString precomposed = QStringLiteral("caf") + QChar(0x00e9);
const QString combining = QStringLiteral("cafe") + QChar(0x0301);

} // namespace

TEST(PromoteOneOffSheet, NameValidation)
{
    const QSet<QString> existing{"main", "feat/login", precomposed};
    struct Case {
        QString typed;
        bool valid;
    };
    // Blank input counts as empty, and a taken name stays taken with whitespace around it. Case
    // matters, so "Main" is free beside "main", and "feat/login2" is free because whole names are
    // compared, not prefixes.
    const Case cases[] = {
        {"", false},
        {" \t\n", false},
        {"main", false},
        {"  main \n", false},
        {"Main", true},
        {"feat/login2", true},
        {combining, false},
        {" " + combining, false},
        {"-leading-dash", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PromoteOneOffSheet::isValidName(c.typed, existing), c.valid) << c.typed.toStdString();
    // Also when the stored name is the decomposed one.
    EXPECT_FALSE(PromoteOneOffSheet::isValidName(precomposed, {combining}));
}

TEST(PromoteOneOffSheet, DescriptionLine)
{
    struct Case {
        QString description;
        QString line;
    };
    // Only a bare line feed ends the line. In "Windows title\r\nsecond\nbody" the cut therefore
    // falls after "second". Spaces and tabs at the ends are trimmed, but "\r\n" alone is kept as
    // it is.
    const Case cases[] = {
        {"", ""},
        {"\nbody", ""},
        {" \tAdd login form\t \n\nLonger body", "Add login form"},
        {"only a title", "only a title"},
        // A carriage return and a line feed are one character that does not end the line.
        {"Windows title\r\nbody line", "Windows title\r\nbody line"},
        {"Windows title\r\nsecond\nbody", "Windows title\r\nsecond"},
        {"\r\n\nbody", "\r\n"},
        {"  indented\n", "indented"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PromoteOneOffSheet::descriptionLine(c.description), c.line) << c.description.toStdString();
}

TEST(PromoteOneOffSheet, ReturnCreatesTheTrimmedNameOnlyWhenValid)
{
    // Declared before the sheet, whose callback refers to it, so it outlives the sheet.
    QStringList created;
    PromoteOneOffSheet sheet(work("Wire the login form\n\ndetails"), {"main"},
                             [&](const QString& name) { created.append(name); });
    sheet.open();
    QTest::qWait(10);
    EXPECT_EQ(QApplication::focusWidget(), sheet.nameField());
    EXPECT_EQ(sheet.descriptionView()->description(), "Wire the login form");
    EXPECT_FALSE(sheet.createButton()->isEnabled());

    QTest::keyClicks(sheet.nameField(), " main ");
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    // Return must not get round the disabled button: the sheet stays open and nothing is handed
    // over.
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(created.isEmpty());

    // keyClicks adds to what is already in the field, so the refused name is cleared first.
    sheet.nameField()->clear();
    QTest::keyClicks(sheet.nameField(), "  feat/login  ");
    EXPECT_TRUE(sheet.createButton()->isEnabled());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_EQ(created, QStringList{"feat/login"});
    EXPECT_FALSE(sheet.isVisible());
    // A click that arrives after the sheet was answered creates nothing more.
    sheet.createButton()->click();
    EXPECT_EQ(created.size(), 1);
}

TEST(PromoteOneOffSheet, EscapeCreatesNothing)
{
    QStringList created;
    PromoteOneOffSheet sheet(work("x"), {}, [&](const QString& name) { created.append(name); });
    sheet.open();
    // A valid name, so Escape is the only reason nothing is created.
    QTest::keyClicks(sheet.nameField(), "fine-name");
    QTest::keyClick(sheet.nameField(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(created.isEmpty());
}

TEST(PromoteOneOffSheet, Screenshots)
{
    saveSheetShots("one-off-naming-sheet", [] {
        auto sheet = std::make_unique<PromoteOneOffSheet>(
            work("Teach the importer to read the new CSV dialect, with quoted separators and a header row that "
                 "names the columns in any order, as issue #412 asks\r\n(written on Windows)\n\nbody"),
            QSet<QString>{"main"}, [](const QString&) {});
        // A taken name, so the shots show the sheet with its button disabled.
        sheet->nameField()->setText("main");
        return sheet;
    }, [](QDialog* dialog) {
        // The cast relies on the factory above, which builds exactly this type.
        auto* sheet = static_cast<PromoteOneOffSheet*>(dialog);
        // The carriage return and line feed do not end the shown line; the bare line feed does.
        EXPECT_TRUE(sheet->descriptionView()->description().endsWith("as issue #412 asks\r\n(written on Windows)"));
        expectWhollyShown(sheet, sheet->descriptionView());
        expectWhollyShown(sheet, sheet->nameField());
        expectWhollyShown(sheet, sheet->createButton());
        EXPECT_FALSE(sheet->createButton()->isEnabled()) << "main is taken";
    });
}
