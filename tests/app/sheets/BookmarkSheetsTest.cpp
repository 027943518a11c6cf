// The bookmark and commit sheets as forms: what enables their confirming button, what they hand on,
// and how they look in light and dark.
#include "app/sheets/CreateBookmarkSheet.h"
#include "app/sheets/DescribeCommitSheet.h"
#include "app/sheets/HunkList.h"
#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/sheets/RenameBookmarkSheet.h"
#include "app/sheets/SplitCommitSheet.h"

#include "app/board/BoardTestSupport.h"
#include "app/board/ReadableDimEffect.h"
#include "SheetShots.h"
#include "support/WidgetShot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

// Fills in the bookmark and commit sheets through their widgets and compares what the confirming
// callback receives, after checking the rules for creating a bookmark on the form alone. hunk()
// and twoFiles() build the diff that carving and splitting work on, where a hunk is named by its
// path and its ordinal from 0. A checked hunk moves into the new bookmark when carving, but stays
// in the commit when splitting. PrintTo lets gtest print a QString as text, and has to be global
// like QString itself to be found.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace kelvo;
using SP = CreateBookmarkForm::StartingPoint;

namespace {

// Builds one context line, then the removed and the added ones. The context line counts on both
// sides: hunk(12, 3, 0) has an old count of 1, a new count of 4 and four lines. Both sides start
// at the same line, so one number fills both places in the header.
DiffHunk hunk(qint64 newStart, int added, int removed)
{
    DiffHunk h;
    h.oldStart = newStart;
    h.newStart = newStart;
    h.oldCount = removed + 1;
    h.newCount = added + 1;
    h.header = QStringLiteral("@@ -%1 +%1 @@").arg(newStart);
    h.lines.push_back({DiffLine::Kind::context, "ctx"});
    for (int i = 0; i < removed; ++i)
        h.lines.push_back({DiffLine::Kind::removed, "old"});
    for (int i = 0; i < added; ++i)
        h.lines.push_back({DiffLine::Kind::added, "new"});
    return h;
}

// File a.txt with two hunks, b.bin with none.
UnifiedDiff twoFiles()
{
    UnifiedDiff diff;
    diff.files.push_back({"a.txt", "M", false, {hunk(1, 1, 1), hunk(12, 3, 0)}});
    diff.files.push_back({"b.bin", "A", true, {}});
    return diff;
}

// at() throws when the file is missing, so a short selection fails the test instead of reading
// past the end.
std::vector<qint64> ordinals(const DiffEditorProtocol::HunkSelection& s, size_t file)
{
    return s.files.at(file).keepHunkOrdinals;
}

// Saves the sheet as it is drawn once its pending layout has been done.
void shot(QWidget* sheet, const QString& name)
{
    QCoreApplication::processEvents();
    test::saveScreenshot(sheet, name);
}

// The shown label or button of `sheet` that reads `text`.
QWidget* shownWith(QWidget* sheet, const QString& text)
{
    // The text has to match exactly, and labels are searched before buttons. Visibility is judged
    // relative to the sheet, so a part in a hidden section does not count. The result is null when
    // nothing matches.
    for (QLabel* label : sheet->findChildren<QLabel*>())
        if (label->isVisibleTo(sheet) && label->text() == text)
            return label;
    for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(sheet) && button->text() == text)
            return button;
    return nullptr;
}

// `sheet` shows each of `expected` whole: in a shown label or button that lies inside the sheet and
// has the room its words need (the height of its lines where it wraps them).
void expectShows(QWidget* sheet, const QStringList& expected)
{
    for (const QString& text : expected) {
        QWidget* part = shownWith(sheet, text);
        EXPECT_TRUE(part) << "not shown: " << text.toStdString();
        // The check above does not stop the test, so a missing text is skipped and the remaining
        // ones are still reported.
        if (!part)
            continue;
        // The part may sit several widgets deep, so its corner is mapped into the sheet's
        // coordinates first.
        EXPECT_TRUE(sheet->rect().contains(QRect(part->mapTo(sheet, QPoint()), part->size())))
            << "not inside the sheet: " << text.toStdString();
        auto* label = qobject_cast<QLabel*>(part);
        // Each kind of part has its own measure: a wrapping label needs the height its words take
        // at its present width, a plain label the width of its text, and a button its size hint.
        if (label && label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "cut: " << text.toStdString();
        else if (label)
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(text))
                << "cut: " << text.toStdString();
        else
            EXPECT_GE(part->width(), part->sizeHint().width()) << "cut: " << text.toStdString();
    }
}

// How far the words drawn over `part` of `sheet` stand out from the sheet's ground: the contrast of
// the pixel that stands out most (a glyph's stem, drawn in full).
double drawnContrast(QWidget* sheet, QWidget* part)
{
    const QImage image = sheet->grab().toImage();
    // The image is in device pixels and widget geometry is not: at a ratio of 2, a part at (10,
    // 20) of size 50 by 10 is read at (20, 40) with 100 by 20. The intersection keeps the loops
    // inside the image.
    const QRect area = QRect(part->mapTo(sheet, QPoint()) * image.devicePixelRatio(), part->size() * image.devicePixelRatio())
                       & image.rect();
    const QColor ground = sheet->palette().color(QPalette::Window);
    // Two equal colours have a contrast of 1, so this is the result when nothing stands out or the
    // area is empty.
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, ReadableDimEffect::contrast(image.pixelColor(x, y), ground));
    return best;
}

// Runs `shoot` once in the light palette and once in the dark one.
template <class F>
void inBothPalettes(F shoot)
{
    // The palette belongs to the whole application, so the one found on entry is put back for the
    // tests that follow. `shoot` has to build its sheets itself, so that each run starts under its
    // own palette.
    const QPalette light = QApplication::palette();
    shoot(QStringLiteral("light"));
    QApplication::setPalette(test::darkPalette());
    shoot(QStringLiteral("dark"));
    QApplication::setPalette(light);
}

} // namespace

TEST(CreateBookmarkSheet, FormRules)
{
    CreateBookmarkForm form;
    form.trunkLabel = "main";
    // Nothing has been typed yet, and an empty name is the one name the form refuses.
    EXPECT_TRUE(form.createDisabled());
    EXPECT_EQ(form.trackUpstreamLabel(), "Track upstream origin/<name>");
    EXPECT_EQ(form.tipOfParentDetail(),
              "Seed a new empty commit on main, anchor the bookmark there, and include it in this workspace.");
    // No diff has been set, so there are no hunks to carve.
    EXPECT_FALSE(form.carveAvailable());

    form.name = "  ";
    EXPECT_FALSE(form.createDisabled()) << "blanks are a name; jj decides";
    form.name = "feat/x";
    EXPECT_EQ(form.trackUpstreamLabel(), "Track upstream origin/feat/x");
    // With enabling switched off the new bookmark needs no commit of its own, so the description
    // changes from seeding one to labelling the parent's tip. The chosen parent also takes the
    // place of the trunk label.
    form.enableAfterCreating = false;
    form.selectedParent = "api";
    EXPECT_EQ(form.tipOfParentDetail(), "Just label api's tip commit. No new commit is created.");

    // No revision has been entered, and the form still answers, with an empty one.
    form.startingPoint = SP::specificRevision;
    ASSERT_TRUE(form.answer());
    EXPECT_EQ(form.answer()->startingPoint, BookmarkStartingPoint(BookmarkStartingPoint::SpecificRevision{""}));
    EXPECT_EQ(form.answer()->parent, QString("api"));

    // Carving needs at least one hunk moving and one staying.
    form.workingCopyDiff = twoFiles();
    form.startingPoint = SP::carveWorkingCopy;
    // Switched on deliberately: the carving answer below has to say false all the same.
    form.enableAfterCreating = true;
    EXPECT_TRUE(form.carveAvailable());
    struct Step {
        qint64 ordinal;
        bool on;
        QString stats;
        bool disabled;
    };
    // The rows build on each other, and ordinal -1 changes nothing. Of the two hunks in a.txt, 0
    // or 2 chosen leaves one side empty and disables Create, while 1 chosen allows it. b.bin has
    // no hunks and adds nothing to the numbers.
    const Step steps[] = {
        {-1, false, "0 into bookmark \u00b7 2 stay in @", true},
        {1, true, "1 into bookmark \u00b7 1 stay in @", false},
        {0, true, "2 into bookmark \u00b7 0 stay in @", true},
        {0, false, "1 into bookmark \u00b7 1 stay in @", false},
    };
    for (const Step& step : steps) {
        if (step.ordinal >= 0)
            form.carvedHunks.set("a.txt", step.ordinal, step.on);
        EXPECT_EQ(form.carveStatsLabel(), step.stats);
        EXPECT_EQ(form.createDisabled(), step.disabled) << step.stats.toStdString();
    }
    const std::optional<CreateBookmarkForm::Answer> carved = form.answer();
    ASSERT_TRUE(carved);
    EXPECT_EQ(carved->startingPoint, BookmarkStartingPoint(BookmarkStartingPoint::WorkingCopy{}));
    // Carving overrides the setting in the answer only. The form keeps its own value, which comes
    // back below once another starting point is chosen.
    EXPECT_FALSE(carved->enableAfterCreating);
    ASSERT_TRUE(carved->hunks);
    // Every file of the diff is listed in the selection, b.bin included, with no ordinals.
    ASSERT_EQ(carved->hunks->files.size(), 2u);
    // Ordinal 0 was switched on and off again, so ordinal 1 alone is left.
    EXPECT_EQ(ordinals(*carved->hunks, 0), std::vector<qint64>{1});
    EXPECT_EQ(carved->hunks->files[1].path, "b.bin");
    EXPECT_TRUE(ordinals(*carved->hunks, 1).empty());

    // Another starting point passes no hunks, and keeps them for when carving is chosen again.
    form.startingPoint = SP::workingCopy;
    EXPECT_FALSE(form.answer()->hunks);
    EXPECT_TRUE(form.answer()->enableAfterCreating);
    EXPECT_EQ(form.carvedHunks.count(), 1);
}

TEST(CreateBookmarkSheet, OffersCarvingOnceTheDiffHasHunksAndHandsOnTheShownDiff)
{
    std::optional<CreateBookmarkForm::Answer> got;
    std::optional<UnifiedDiff> gotShown;
    int calls = 0;
    Bookmark api;
    api.name = "api";
    // The diff arrives as a pointer that may be null. It is copied during the call, so the later
    // checks do not depend on how long the original lives.
    CreateBookmarkSheet sheet({api}, "main", std::nullopt, [&](const auto& answer, const UnifiedDiff* shown) {
        ++calls;
        got = answer;
        if (shown)
            gotShown = *shown;
    });
    sheet.show();
    EXPECT_EQ(sheet.parentPicker()->itemText(0), "main");
    // The first row reads as the trunk's label but carries the expression "trunk()", which is what
    // the answer hands on as parent.
    EXPECT_EQ(sheet.parentPicker()->itemData(0).toString(), "trunk()");
    EXPECT_FALSE(sheet.option(SP::carveWorkingCopy)->isVisible());
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    // Return with no name does nothing.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(calls, 0);

    sheet.setWorkingCopyDiff(UnifiedDiff{{{"b.bin", "A", true, {}}}});
    EXPECT_FALSE(sheet.option(SP::carveWorkingCopy)->isVisible()) << "no hunk, no carving";
    sheet.setWorkingCopyDiff(twoFiles());
    EXPECT_TRUE(sheet.option(SP::carveWorkingCopy)->isVisible());

    // A leading dash is accepted and later handed on unchanged.
    QTest::keyClicks(sheet.nameField(), "-carved");
    sheet.option(SP::carveWorkingCopy)->click();
    // A carved bookmark is not enabled, so the choice is withdrawn.
    EXPECT_FALSE(sheet.enableToggle()->isVisible());
    // The label gives the new start and then the counts, leaving out a zero: hunk(12, 3, 0) reads
    // "@12 +3" and hunk(1, 1, 1) reads "@1 +1 -1".
    EXPECT_EQ(sheet.hunkList()->hunkLabel("a.txt", 1), "@12 +3");
    EXPECT_EQ(sheet.hunkList()->hunkLabel("a.txt", 0), "@1 +1 -1");
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    sheet.hunkList()->hunkBox("a.txt", 1)->click();
    EXPECT_EQ(sheet.carveStats()->text(), "1 into bookmark \u00b7 1 stay in @");
    EXPECT_TRUE(sheet.createButton()->isEnabled());
    shot(&sheet, "CreateBookmarkSheet-carve");

    sheet.createButton()->click();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->name, "-carved");
    EXPECT_EQ(got->parent, QString("trunk()"));
    ASSERT_TRUE(gotShown);
    // Ordinals mean something only within the diff they were picked from, so that diff is handed
    // on along with them.
    EXPECT_EQ(*gotShown, twoFiles());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(SplitCommitSheet, FilesAndHunksKeepTheirOwnChecksAndRefuseEmptySplits)
{
    QList<ChangedFile> files{{"a.txt", "M", {}, {}}, {"b.bin", "A", {}, {}}};
    std::optional<QStringList> paths;
    std::optional<DiffEditorProtocol::HunkSelection> hunks;
    std::optional<UnifiedDiff> shown;
    // No diff is passed yet, so the sheet opens with files alone and receives its hunks later
    // through setDiff().
    SplitCommitSheet sheet(
        "zzzzzzzzzzzzzzzzzzzz", files, std::nullopt, false, [&](const QStringList& p) { paths = p; },
        [&](const auto& s, const UnifiedDiff& d) {
            hunks = s;
            shown = d;
        });
    sheet.show();
    EXPECT_FALSE(sheet.hunksSwitch()->isVisible()) << "no hunks mode before the diff is read";
    EXPECT_FALSE(sheet.splitButton()->isEnabled());
    // A checked file stays: with a.txt checked, b.bin is split off. With none or both checked one
    // of the two commits would be empty, and Split is disabled.
    sheet.fileList()->fileBox("a.txt")->click();
    EXPECT_TRUE(sheet.splitButton()->isEnabled());
    sheet.fileList()->fileBox("b.bin")->click();
    EXPECT_FALSE(sheet.splitButton()->isEnabled()) << "everything staying splits nothing off";
    // Unchecks b.bin again, which leaves a.txt checked for the comparison further down.
    sheet.fileList()->fileBox("b.bin")->click();

    UnifiedDiff diff = twoFiles();
    diff.files[0].hunks.push_back(hunk(30, 1, 0));
    diff.files[0].hunks.push_back(hunk(40, 0, 2));
    sheet.setDiff(diff);
    ASSERT_TRUE(sheet.hunksSwitch()->isVisible());
    sheet.hunksSwitch()->click();
    // The hunks begin unchecked although a.txt is checked as a file: the two modes do not share
    // their checks.
    EXPECT_EQ(sheet.hunkStats()->text(), "0 stay \u00b7 4 split off");
    EXPECT_FALSE(sheet.splitButton()->isEnabled());
    // Clicked out of order on purpose; the selection handed on below lists them in ascending
    // order.
    for (const qint64 ordinal : {3, 0, 1})
        sheet.hunkList()->hunkBox("a.txt", ordinal)->click();
    EXPECT_EQ(sheet.hunkStats()->text(), "3 stay \u00b7 1 split off");
    EXPECT_TRUE(sheet.splitButton()->isEnabled());
    sheet.hunkList()->hunkBox("a.txt", 2)->click();
    EXPECT_FALSE(sheet.splitButton()->isEnabled()) << "every hunk staying splits nothing off";
    // Unchecks hunk 2 again, so one hunk is split off and the confirmation below can go through.
    sheet.hunkList()->hunkBox("a.txt", 2)->click();
    shot(&sheet, "SplitCommitSheet-hunks");

    // Back to files: the file checks are still there and the file choice is what goes.
    sheet.hunksSwitch()->click();
    EXPECT_TRUE(sheet.fileList()->fileBox("a.txt")->isChecked());
    sheet.hunksSwitch()->click();
    // Hunks mode is on at this moment, so only the hunk callback may run, although a.txt is still
    // checked as a file.
    sheet.splitButton()->click();
    EXPECT_FALSE(paths);
    ASSERT_TRUE(hunks);
    ASSERT_EQ(hunks->files.size(), 2u);
    EXPECT_EQ(ordinals(*hunks, 0), (std::vector<qint64>{0, 1, 3}));
    EXPECT_TRUE(ordinals(*hunks, 1).empty());
    // An optional equals a plain value only when it holds one, so this also proves that the diff
    // was delivered.
    EXPECT_EQ(shown, diff);
}

TEST(SplitCommitSheet, FilesModeHandsOnTheStayingPaths)
{
    QList<ChangedFile> files{{"a.txt", "M", {}, {}}, {"b.txt", "D", {}, {}}};
    std::optional<QStringList> paths;
    // The diff is there from the start, so both modes can be used at once. The second callback
    // fails the test if it is ever called.
    SplitCommitSheet sheet("abc", files, twoFiles(), true, [&](const QStringList& p) { paths = p; },
                           [](const auto&, const auto&) { FAIL() << "hunks mode was off"; });
    sheet.show();
    EXPECT_TRUE(sheet.immutableFlag() && sheet.immutableFlag()->isVisible());
    sheet.hunksSwitch()->click();
    // Leaves a checked hunk behind in the mode that is then switched off; it must not reach the
    // result.
    sheet.hunkList()->hunkBox("a.txt", 0)->click();
    sheet.hunksSwitch()->click();
    sheet.fileList()->fileBox("b.txt")->click();
    sheet.splitButton()->click();
    // b.txt is checked and stays, so a.txt, which is not in the list, is what gets split off.
    EXPECT_EQ(paths, QStringList{"b.txt"});
}

TEST(RenameAndDescribeSheets, EnableRulesAndTextAsTyped)
{
    struct Case {
        const char* typed;
        bool enabled;
    };
    // The new name is compared exactly as typed: "Feat" differs by case and " feat " by its
    // blanks, so both count as changes. Only the old name and an empty one are refused.
    const Case renames[] = {{"feat", false}, {"", false}, {"Feat", true}, {" feat ", true}, {"-x", true}};
    for (const Case& c : renames) {
        std::optional<QString> got;
        RenameBookmarkSheet sheet("feat", [&](const QString& n) { got = n; });
        sheet.show();
        EXPECT_EQ(sheet.nameField()->text(), "feat");
        sheet.nameField()->setText(c.typed);
        EXPECT_EQ(sheet.renameButton()->isEnabled(), c.enabled) << c.typed;
        // Return must respect the disabled button, so in the refused rows nothing arrives.
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        EXPECT_EQ(got.has_value(), c.enabled) << c.typed;
        if (got) {
            EXPECT_EQ(*got, c.typed);
        }
    }

    // Unlike a name, a description may be emptied. "Fix it" without its line break also differs
    // from the stored text and can be saved.
    const Case describes[] = {{"Fix it\n", false}, {"", true}, {"Fix it", true}, {"-m trick\n\nbody", true}};
    for (const Case& c : describes) {
        std::optional<QString> got;
        DescribeCommitSheet sheet("0123456789abcdefghij", "Fix it\n", "Fix it\n", false,
                                  [&](const QString& m) { got = m; });
        EXPECT_FALSE(sheet.immutableFlag());
        sheet.editor()->setPlainText(c.typed);
        EXPECT_EQ(sheet.saveButton()->isEnabled(), c.enabled) << c.typed;
        // click() on a disabled button does nothing, so the refused row leaves `got` empty.
        sheet.saveButton()->click();
        EXPECT_EQ(got.has_value(), c.enabled) << c.typed;
        if (got) {
            EXPECT_EQ(*got, c.typed);
        }
    }
}

TEST(RebaseBookmarkSheet, CurrentRowNeverEnablesRebase)
{
    std::optional<QString> got;
    RebaseBookmarkSheet sheet("feat", {"api", "ui"}, 3, QString("trunk()"), {"child", "grandchild"},
                              [&](const QString& t) { got = t; });
    sheet.show();
    // The trunk is put ahead of the bookmarks handed in.
    EXPECT_EQ(sheet.targets(), QStringList({"trunk()", "api", "ui"}));
    EXPECT_EQ(sheet.currentRowTarget(), QString("trunk()"));
    EXPECT_EQ(sheet.previewText(), "3 commits will be rebased\nfeat's children: child, grandchild");
    EXPECT_FALSE(sheet.rebaseButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(got);
    // The bookmark already sits on trunk(), so picking that row changes nothing and the button
    // stays disabled.
    sheet.targetRow("trunk()")->click();
    EXPECT_FALSE(sheet.rebaseButton()->isEnabled());
    sheet.targetRow("api")->click();
    // The second click must not toggle the row off again.
    sheet.targetRow("api")->click();
    EXPECT_EQ(sheet.selectedTarget(), QString("api")) << "clicking the chosen row keeps it";
    EXPECT_TRUE(sheet.rebaseButton()->isEnabled());
    sheet.rebaseButton()->click();
    EXPECT_EQ(got, QString("api"));

    // Only a count of 1 takes the singular; 0 reads as a plural.
    EXPECT_EQ(RebaseBookmarkSheet::commitCountLine(1), "1 commit will be rebased");
    EXPECT_EQ(RebaseBookmarkSheet::commitCountLine(0), "0 commits will be rebased");
    EXPECT_EQ(RebaseBookmarkSheet::childrenLine("feat", {}), "feat's children: none");
    // Without a known parent no row is marked as the current one.
    RebaseBookmarkSheet orphan("feat", {}, 1, std::nullopt, {}, [](const QString&) {});
    EXPECT_FALSE(orphan.currentRowTarget());

    // The repository moved while the sheet is up: the choice stays while its row does.
    RebaseBookmarkSheet moving("feat", {"api", "ui"}, 1, QString("trunk()"), {}, [](const QString&) {});
    moving.targetRow("ui")->click();
    // "ui" moves from the third row to the second and stays chosen, so the choice follows the name
    // and not the position. The new parent "api" is no longer among the targets, and that does not
    // disturb it.
    moving.setInputs({"ui", "web"}, 2, QString("api"), {"web"});
    EXPECT_EQ(moving.targets(), QStringList({"trunk()", "ui", "web"}));
    EXPECT_EQ(moving.selectedTarget(), QString("ui"));
    EXPECT_TRUE(moving.targetRow("ui")->isChecked());
    EXPECT_TRUE(moving.rebaseButton()->isEnabled());
    EXPECT_EQ(moving.previewText(), "2 commits will be rebased\nfeat's children: web");
    // The row of "ui" is gone, so the choice is dropped and Rebase is disabled: a target that is
    // no longer offered cannot be confirmed.
    moving.setInputs({"web"}, 2, QString("api"), {});
    EXPECT_FALSE(moving.selectedTarget());
    EXPECT_FALSE(moving.rebaseButton()->isEnabled());
}

TEST(BookmarkSheets, Screenshots)
{
    // The sheets are built inside the callback, once for each palette, and the trace names the
    // mode in which a check failed.
    inBothPalettes([](const QString& mode) {
        SCOPED_TRACE(mode.toStdString());
        Bookmark api;
        api.name = "api";
        // With the diff passed in at construction, the carving option is listed from the first
        // picture on.
        CreateBookmarkSheet create({api}, "main", twoFiles(), [](const auto&, const auto*) {});
        create.show();
        QTest::keyClicks(create.nameField(), "feat/mobile-nav");
        shot(&create, "CreateBookmarkSheet-" + mode);
        expectShows(&create, {"New bookmark", "NAME", "PARENT BOOKMARK", "STARTING POINT", "Tip of parent",
                              "Seed a new empty commit on main, anchor the bookmark there, and include it in this "
                              "workspace.",
                              "Current working copy", QStringLiteral("Specific revision\u2026"), "Carve hunks from @",
                              "OPTIONS", "Enable after creating", "Track upstream origin/feat/mobile-nav", "Cancel",
                              "Create"});
        EXPECT_EQ(create.nameField()->text(), "feat/mobile-nav");
        EXPECT_EQ(create.parentPicker()->currentText(), "main");
        EXPECT_TRUE(create.option(SP::tipOfParent)->isChecked());
        EXPECT_FALSE(create.revisionField()->isVisible()) << "the revision field belongs to its option";
        EXPECT_TRUE(create.enableToggle()->isChecked());
        EXPECT_FALSE(create.trackToggle()->isChecked());
        EXPECT_FALSE(create.hunkList()->isVisible());
        EXPECT_TRUE(create.createButton()->isEnabled());
        create.option(SP::carveWorkingCopy)->click();
        // One hunk moves and one stays, the smallest choice that keeps Create enabled.
        create.hunkList()->hunkBox("a.txt", 0)->click();
        shot(&create, "CreateBookmarkSheet-carve-" + mode);
        // The start and the counts of a hunk are separate labels, so "@1", "+1" and "-1" are
        // looked up one by one. b.bin appears with a note in place of hunks.
        expectShows(&create, {"a.txt", "b.bin", "@1", "+1", "-1", "@12", "+3", "(no textual hunks)",
                              "1 into bookmark \u00b7 1 stay in @", "Track upstream origin/feat/mobile-nav"});
        EXPECT_TRUE(create.option(SP::carveWorkingCopy)->isChecked());
        EXPECT_FALSE(create.enableToggle()->isVisible()) << "a carved bookmark is not enabled";
        EXPECT_TRUE(create.hunkList()->hunkBox("a.txt", 0)->isChecked());
        EXPECT_FALSE(create.hunkList()->hunkBox("a.txt", 1)->isChecked());
        EXPECT_TRUE(create.createButton()->isEnabled());
        test::expectWhollyShown(&create, create.hunkList());
        test::expectWhollyShown(&create, create.createButton());

        SplitCommitSheet split("0123456789abcdef", {{"src/app/main.cpp", "M", {}, {}}, {"b.bin", "A", {}, {}}},
                               twoFiles(), true, [](const auto&) {}, [](const auto&, const auto&) {});
        split.show();
        // One of the two files is checked, so the picture shows Split enabled.
        split.fileList()->fileBox("b.bin")->click();
        shot(&split, "SplitCommitSheet-files-" + mode);
        // The title shortens the id to its first 12 characters: "0123456789abcdef" becomes
        // "0123456789ab".
        expectShows(&split, {"Split 0123456789ab", "Split by hunks", "src/app/main.cpp", "b.bin", "Cancel", "Split"});
        EXPECT_TRUE(split.explanation()->text().startsWith("Checked files stay in this commit"))
            << split.explanation()->text().toStdString();
        EXPECT_TRUE(split.immutableFlag() && split.immutableFlag()->isVisible());
        // Measured on the drawn pixels instead of the palette, so any dimming of the flag is
        // included, in light and dark alike.
        EXPECT_GE(drawnContrast(&split, split.immutableFlag()), ReadableDimEffect::readable);
        EXPECT_FALSE(split.hunksSwitch()->isChecked());
        EXPECT_TRUE(split.fileList()->fileBox("b.bin")->isChecked());
        EXPECT_FALSE(split.fileList()->fileBox("src/app/main.cpp")->isChecked());
        EXPECT_TRUE(split.splitButton()->isEnabled());
        // The hunk choice is made anew in this mode; the checked b.bin has no part in the "1 stay"
        // below.
        split.hunksSwitch()->click();
        split.hunkList()->hunkBox("a.txt", 1)->click();
        shot(&split, "SplitCommitSheet-hunks-" + mode);
        EXPECT_TRUE(split.explanation()->text().startsWith("Checked hunks stay in this commit"))
            << split.explanation()->text().toStdString();
        expectShows(&split, {"@1", "+1", "-1", "@12", "+3", "1 stay \u00b7 1 split off"});
        EXPECT_TRUE(split.hunkList()->hunkBox("a.txt", 1)->isChecked());
        EXPECT_TRUE(split.splitButton()->isEnabled());
        test::expectWhollyShown(&split, split.splitButton());

        RenameBookmarkSheet rename("feat/mobile-nav", [](const auto&) {});
        rename.show();
        // Pictured as it opens, with the old name filled in and therefore nothing to rename.
        shot(&rename, "RenameBookmarkSheet-" + mode);
        expectShows(&rename, {"Rename feat/mobile-nav", "Cancel", "Rename"});
        EXPECT_EQ(rename.nameField()->text(), "feat/mobile-nav");
        EXPECT_EQ(rename.nameField()->placeholderText(), "New name");
        EXPECT_FALSE(rename.renameButton()->isEnabled()) << "the unchanged name renames nothing";

        DescribeCommitSheet describe("0123456789abcdef", "Fix the parser\n\nLonger body.\n",
                                     "Fix the parser\n\nLonger body.\n", true, [](const auto&) {});
        describe.show();
        shot(&describe, "DescribeCommitSheet-" + mode);
        expectShows(&describe, {"Describe 0123456789ab", "Cancel", "Save"});
        // The text is shown whole, with its blank line and final line break; losing either would
        // make the untouched text count as a change.
        EXPECT_EQ(describe.editor()->toPlainText(), "Fix the parser\n\nLonger body.\n");
        EXPECT_TRUE(describe.immutableFlag() && describe.immutableFlag()->isVisible());
        EXPECT_GE(drawnContrast(&describe, describe.immutableFlag()), ReadableDimEffect::readable);
        EXPECT_FALSE(describe.saveButton()->isEnabled()) << "the unchanged description saves nothing";
        test::expectWhollyShown(&describe, describe.saveButton());

        RebaseBookmarkSheet rebase("feat", {"api", "ui-kit"}, 2, QString("api"), {"child"}, [](const auto&) {});
        rebase.show();
        // The current parent is "api" this time, so trunk() is a real change and enables Rebase.
        rebase.targetRow("trunk()")->click();
        shot(&rebase, "RebaseBookmarkSheet-" + mode);
        expectShows(&rebase, {"Rebase feat", "Move feat's commits onto a new parent.", "NEW PARENT", "PREVIEW",
                              "Cancel", "Rebase"});
        EXPECT_EQ(rebase.targets(), QStringList({"trunk()", "api", "ui-kit"}));
        // The rows are looked up by target rather than by shown text, since the trunk's row may
        // read differently from "trunk()".
        for (const QString& target : rebase.targets())
            EXPECT_TRUE(rebase.targetRow(target)->isVisible()) << target.toStdString();
        EXPECT_EQ(rebase.currentRowTarget(), QString("api"));
        EXPECT_TRUE(rebase.targetRow("trunk()")->isChecked());
        EXPECT_EQ(rebase.previewText(), "2 commits will be rebased\nfeat's children: child");
        EXPECT_TRUE(rebase.rebaseButton()->isEnabled());
        test::expectWhollyShown(&rebase, rebase.rebaseButton());
    });
}
