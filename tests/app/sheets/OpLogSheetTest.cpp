// The operation log over handed values: its sections and labels, the operation rows and their
// restore, what loading and a running command turn off, and receipts judged by the newest operation.
#include "app/sheets/OpLogSheet.h"

#include "app/receipts/ReceiptFixtures.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test::receipts;

namespace {

JJOp op(const QString& id, const QString& description, const QString& time)
{
    return JJOp{id, description, time};
}

OpLogSheet::Inputs fullLog()
{
    OpLogSheet::Inputs in;
    in.ops = {op(opRepair + "aaaa", "restore to operation", "2026-12-13 03:00"),
              op(opRoute + "bbbb", "", "2026-12-13 02:59"), op(opPlan + "cccc", "snapshot working copy", "2026-12-13 02:58")};
    const auto routing = routingRecord(std::nullopt, std::nullopt);
    in.coordinatedRecoveryRecords = {recoveryRecord(routing.id, receipt(opRepair), std::nullopt)};
    in.coordinatedRecords = {routing};
    in.attachmentRecords = {attachmentRecord(receipt(opRepair + "aaaa"))};
    in.recoveryRecords = {appendRecoveryRecord(uuid(3), receipt(std::nullopt, "jj exited 1"))};
    in.appendRecords = {appendRecord(receipt(opRoute), std::nullopt)};
    FeatureInsertionPlan insertion = appendPlan().topology;
    in.routingRecords = {{1, uuid(6), ReferenceDate{800000500}, insertion, std::nullopt, std::nullopt}};
    LocalStackUpdatePlan stack;
    stack.workspaceRoot = "/repo";
    stack.operationID = opPlan;
    stack.destination = commit('t', '8', "trunk");
    in.records = {{1, uuid(7), ReferenceDate{800000600}, stack,
                   receipt(opRoute, {}, {}, {changeID('y'), changeID('z')}), std::nullopt}};
    in.warnings = {"Could not read Kelvo-update-receipts/X.json: not a record", "Restore refused: the log moved"};
    return in;
}

QString label(const ReferenceDate& date, const QString& outcome)
{
    const QString label = OpLogSheet::recordLabel(date, std::nullopt, false);
    return label.left(label.indexOf(" · ")) + " · " + outcome;
}

} // namespace

TEST(OpLogSheet, ListsEveryJournalThenTheOperationsAndRestoresAgainstTheNewest)
{
    const OpLogSheet::Inputs in = fullLog();
    std::vector<std::pair<JJOp, QString>> restored;
    int refreshes = 0;
    OpLogSheet::Callbacks callbacks;
    callbacks.onRefresh = [&] { ++refreshes; };
    callbacks.onRestore = [&](const JJOp& o, const QString& expected) { restored.emplace_back(o, expected); };
    QWidget window;
    window.resize(800, 700);
    window.show();
    OpLogSheet sheet(in, callbacks, &window);
    sheet.open();

    // A numeric date and a short time.
    EXPECT_TRUE(QRegularExpression("^\\d[\\d./-]* \\d{1,2}:\\d{2}")
                    .match(OpLogSheet::recordLabel(in.records[0].startedAt, std::nullopt, true))
                    .hasMatch())
        << OpLogSheet::recordLabel(in.records[0].startedAt, std::nullopt, true).toStdString();
    EXPECT_EQ(sheet.warningTexts(), in.warnings);
    EXPECT_FALSE(sheet.showsEmptyText());
    EXPECT_TRUE(sheet.progress()->isHidden());
    EXPECT_EQ(sheet.currentOperationID(), in.ops[0].opID);
    const QStringList expected = {
        "Coordinated recovery receipts",
        label(in.coordinatedRecoveryRecords[0].startedAt, "Verified"),
        "Coordinated routing receipts",
        label(in.coordinatedRecords[0].startedAt, "Needs inspection"),
        "Composition attachment receipts",
        label(in.attachmentRecords[0].startedAt, "Verified"),
        "Bookmark recovery receipts",
        label(in.recoveryRecords[0].startedAt, "Needs inspection"),
        "Feature append receipts",
        label(in.appendRecords[0].startedAt, "Verified"),
        "Feature insertion receipts",
        label(in.routingRecords[0].startedAt, "Outcome not recorded"),
        "Local-stack update receipts",
        label(in.records[0].startedAt, "Verified · 2 conflicts"),
        opRepair.left(12) + " | restore to operation | 2026-12-13 03:00 | latest loaded",
        opRoute.left(12) + " | (no description) | 2026-12-13 02:59 | Restore to here",
        opPlan.left(12) + " | snapshot working copy | 2026-12-13 02:58 | Restore to here",
    };
    EXPECT_EQ(sheet.listTexts(), expected) << sheet.listTexts().join('\n').toStdString();

    // Restoring the third asks with it and the newest operation's ID; nothing is confirmed here.
    QTest::mouseClick(sheet.operationTrailers()[2], Qt::LeftButton);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].first, in.ops[2]);
    EXPECT_EQ(restored[0].second, in.ops[0].opID);
    QTest::mouseClick(sheet.refreshButton(), Qt::LeftButton);
    EXPECT_EQ(refreshes, 1);

    // A record's receipt is built when its row opens and judged against the newest operation.
    DisclosureGroup* attachment = sheet.recordRow(in.attachmentRecords[0].id);
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->content(), nullptr);
    attachment->setExpanded(true);
    auto* view = qobject_cast<ReceiptItemsView*>(attachment->content());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->shownTexts().contains("The observed operation matches the verified result. Inspect any "
                                            "reported conflicts; no automatic recovery is needed."));
    sheet.findChild<DisclosureGroup*>()->setExpanded(true);
    sheet.recordRow(in.records[0].id)->setExpanded(true);
    kelvo::test::saveScreenshot(&sheet, "oplog-sheet");

    // While loading: no current operation, so the same open receipt now says it is unavailable;
    // refresh and restore wait, and the lists stay.
    OpLogSheet::Inputs loading = in;
    loading.isLoading = true;
    sheet.setInputs(loading);
    EXPECT_EQ(sheet.recordRow(in.attachmentRecords[0].id), attachment);
    EXPECT_EQ(attachment->content(), view);
    EXPECT_TRUE(view->shownTexts().contains("The current or resulting operation is unavailable. Refresh and inspect "
                                            "the operation log before choosing recovery."));
    EXPECT_FALSE(sheet.progress()->isHidden());
    EXPECT_FALSE(sheet.refreshButton()->isEnabled());
    EXPECT_FALSE(sheet.operationTrailers()[1]->isEnabled());

    // A command running keeps the sheet open, Escape included.
    OpLogSheet::Inputs mutating = in;
    mutating.isMutating = true;
    sheet.setInputs(mutating);
    EXPECT_FALSE(sheet.closeButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());

    // Nothing loaded: the empty text, the sections that have records, no operation rows; an
    // empty section leaves out its heading.
    OpLogSheet::Inputs empty;
    empty.attachmentRecords = in.attachmentRecords;
    sheet.setInputs(empty);
    EXPECT_TRUE(sheet.showsEmptyText());
    EXPECT_TRUE(sheet.warningTexts().isEmpty());
    EXPECT_EQ(sheet.listTexts(), (QStringList{"Composition attachment receipts",
                                              label(in.attachmentRecords[0].startedAt, "Verified")}));
    // (Once the sheet is the active window, Escape is its close button's shortcut, which clicks a
    // moment later.)
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 5000));

    // One operation only: it is the latest loaded, and nothing can be restored.
    OpLogSheet::Inputs one;
    one.ops = {in.ops[0]};
    sheet.setInputs(one);
    ASSERT_EQ(sheet.operationTrailers().size(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(sheet.operationTrailers()[0])->text(), "latest loaded");
}

TEST(OpLogSheet, ScreenshotLightAndDark)
{
    OpLogSheet::Inputs in = fullLog();
    // What jj writes after a restore: the whole operation ID, one long word.
    in.ops[0].description = "restore to operation " + QString(128, u'f');
    QWidget window;
    window.resize(800, 800);
    window.show();
    OpLogSheet sheet(in, {}, &window);
    sheet.open();
    sheet.resize(620, 800);
    for (DisclosureGroup* group : sheet.findChildren<DisclosureGroup*>())
        if (group->label().contains("Needs inspection") && !group->isExpanded()) {
            group->setExpanded(true);
            break;
        }
    QApplication::processEvents();
    // Every row's button in sight, the long description elided, the receipt's group open.
    auto* scroll = sheet.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    ASSERT_EQ(sheet.operationTrailers().size(), qsizetype(in.ops.size()));
    for (QWidget* trailer : sheet.operationTrailers())
        EXPECT_LE(trailer->mapTo(scroll->viewport(), QPoint(trailer->width(), 0)).x(), scroll->viewport()->width());
    EXPECT_TRUE(sheet.listTexts().join('\n').contains(in.ops[0].description)) << "listed whole, shown elided";
    bool opened = false;
    for (DisclosureGroup* group : sheet.findChildren<DisclosureGroup*>())
        opened = opened || (group->label().contains("Needs inspection") && group->isExpanded());
    EXPECT_TRUE(opened);
    kelvo::test::saveScreenshot(&sheet, "oplog-sheet-light");
    sheet.setPalette(kelvo::test::darkPalette());
    QApplication::processEvents();
    kelvo::test::saveScreenshot(&sheet, "oplog-sheet-dark");
}

TEST(OpLogSheet, OperationTimesAreLocalAndTheTitleKeepsItsLine)
{
    // jj reports operation times in UTC; the sheet shows them as the records' dates are shown, in
    // the user's zone and format. A text that is no time is shown as it came.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    struct Case {
        const char* jj;
        const char* shown;
    };
    const Case cases[] = {
        {"2026-03-07T21:38:12.575Z", "2026-03-07 22:38"},
        {"2026-07-01T23:05:00.000+00:00", "2026-07-02 01:05"},
        {"yesterday", "yesterday"},
    };
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    for (const Case& c : cases)
        EXPECT_EQ(OpLogSheet::operationTime(c.jj), QString(c.shown)) << c.jj;

    OpLogSheet::Inputs in;
    in.ops = {op(opRepair + "aaaa", "snapshot working copy", "2026-03-07T21:38:12.575Z")};
    QWidget window;
    window.resize(800, 700);
    window.show();
    OpLogSheet sheet(in, {}, &window);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* time = sheet.findChild<QLabel*>("operationTime");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(), "2026-03-07 22:38");
    EXPECT_EQ(time->toolTip(), "2026-03-07T21:38:12.575Z") << "the time as jj gave it";
    // The title is one line, whole, beside the buttons.
    auto* title = sheet.findChild<QLabel*>("operationLogTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Operation log");
    EXPECT_FALSE(title->wordWrap());
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
    EXPECT_LT(title->height(), 2 * title->fontMetrics().lineSpacing());
    kelvo::test::saveScreenshot(&sheet, "oplog-local-times");

    QLocale::setDefault(before);
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
}
