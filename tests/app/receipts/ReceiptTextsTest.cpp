// What each receipt and preview shows for stored records: the exact texts, their order and colours.
#include "app/receipts/ReceiptTexts.h"
#include "ZUVer/persistence/ReferenceDate.h"

#include "ReceiptFixtures.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test::receipts;
using Tone = ReceiptLine::Tone;

namespace {

// The rows as "text" or "[tone] text", groups as "> label" followed by their rows indented.
QStringList render(const ReceiptItems& items, const QString& indent = {})
{
    // Rows come out depth first: a group's label, then its children, then the next item, so one
    // flat list of strings checks both the order and the nesting.
    QStringList out;
    for (const ReceiptItem& item : items) {
        QString tone;
        // A tone with no case here adds no prefix. A row that loses its colour therefore loses its
        // mark and fails the comparison, even though its words are the same.
        switch (item.line.tone) {
        case Tone::error: tone = "[red] "; break;
        case Tone::warning: tone = "[orange] "; break;
        case Tone::secondary: tone = "[dim] "; break;
        default: break;
        }
        // Marks are appended in a fixed order, tone, headline, links, so an expected string for a
        // row with several of them must follow it: a warning row with links would read "[orange] ~
        // text".
        if (item.line.style == ReceiptLine::Style::headline)
            tone += "# ";
        if (item.line.links)
            tone += "~ ";
        // A group yields its label and its children, each child two spaces deeper. The marks
        // collected above are not used for the label, so a tone or link set on the group's own
        // line would not show up in a test.
        if (item.isGroup()) {
            out.append(indent + "> " + *item.groupLabel);
            out += render(item.children, indent + "  ");
        } else {
            // The indent comes before the marks, which is why a linked row inside a group is
            // expected as "  ~ text" and not as "~   text".
            out.append(indent + tone + item.line.text);
        }
    }
    return out;
}

std::string show(const QStringList& lines)
{
    // One row per line makes a failed comparison readable. The expectations below stream this as
    // their failure message.
    return lines.join('\n').toStdString();
}

// Expected whenever the record holds no receipt, whatever current operation is passed in: the
// tests below get it with opLater, with opRoute and with none at all.
const QString noOutcome = QStringLiteral("No final outcome was saved. Execution may not have started, may still be "
                                         "running, or may have finished. Inspect the operation log before retrying or "
                                         "recovering.");
// Expected when there is a receipt but one side of the comparison is missing: either no current
// operation was passed, or the receipt has no resulting operation. A command error does not
// displace it, as the "failed with a command error" case shows.
const QString unavailable = QStringLiteral("The current or resulting operation is unavailable. Refresh and inspect the "
                                           "operation log before choosing recovery.");
// Expected when both operations are known and differ, for example a receipt ending at opRoute that
// is viewed while the repository is at opLater.
const QString changedSince = QStringLiteral("The repository has changed since this receipt. Restoring its starting "
                                            "operation could discard later work. Review intervening operations; do not "
                                            "restore blindly.");
// Expected when the current operation equals the resulting one but the receipt carries a command
// error or verification warnings.
const QString needsInspection = QStringLiteral("The observed operation matches this result, but the action needs "
                                               "inspection. Compare the recorded before/after operations before "
                                               "choosing recovery.");
// Expected when the operations are equal and the receipt has neither error nor warnings.
// Conflicted changes alone do not withdraw it: the first table case below lists two of them and
// still expects this text.
const QString matches = QStringLiteral("The observed operation matches the verified result. Inspect any reported "
                                       "conflicts; no automatic recovery is needed.");

} // namespace

TEST(ReceiptTexts, CoordinatedRoutingReceiptOfARunThatStoppedBetweenSteps)
{
    // The route ran, the repair was started and never confirmed, and no outcome was saved.
    const auto record = routingRecord(std::nullopt, steps({{"Route selected work", true},
                                                           {"Repair composition " + changeID('n'), false}}));
    // Head and body are separate calls, joined here to check the receipt as one sequence of rows.
    // The body is given opLater, yet the expected guidance is the one for a missing outcome, since
    // without a receipt there is no result to compare it with.
    const QStringList shown = render(receiptTexts::coordinatedRoutingHead(record)) +
                              render(receiptTexts::coordinatedRoutingBody(record, opLater));
    // Operation and change IDs are cut to twelve characters, while the receipt's own ID stays
    // whole. Each step takes two rows, its state and its operations. The confirmed step ends at
    // the operation where the second one begins, and the unconfirmed one ends in "not recorded".
    const QStringList expected = {
        "# Coordinated outcome not recorded",
        "Receipt: 0000000A-00BC-4DEF-8000-000000000001",
        "Workspace: /repo",
        "Feature: feat · insertion",
        "Before: " + opPlan.left(12),
        "After: not recorded",
        "1. Route selected work: command completed (not proof of verification)",
        opPlan.left(12) + " → " + hex('4', 12),
        "2. Repair composition " + changeID('n').left(12) + ": started; outcome unknown",
        hex('4', 12) + " → not recorded",
        noOutcome,
        "[dim] Routing may have completed without all attachment repairs or bookmark advancement. Inspect current "
        "topology and operations before further action. Do not replay the original plan. No automatic resume or "
        "rollback; later CLI work is not undone.",
    };
    // Comparing whole lists catches a missing, extra or moved row as well as a changed word.
    EXPECT_EQ(shown, expected) << show(shown);

    // An insertion that repairs first and stopped before its route step says what may be missing.
    const auto repairedFirst = routingRecord(std::nullopt, steps({{"Repair composition " + changeID('n'), true},
                                                                 {"Route selected work", false}}));
    // The closing caution depends on the order of the recorded steps. With the route step first,
    // as above, the repairs may be missing; with a repair first, the routing may be. Only the last
    // row is compared here.
    EXPECT_EQ(render(receiptTexts::coordinatedRoutingBody(repairedFirst, opLater)).last(),
              "[dim] Attachment repairs may have completed without the routing. Inspect current topology and "
              "operations before further action. Do not replay the original plan. No automatic resume or rollback; "
              "later CLI work is not undone.");
}

// Runs the same outcome through five kinds of record. The first three cases differ in the current
// operation but share their headlines, so a headline must come from the receipt, while the
// guidance text also depends on the current operation.
TEST(ReceiptTexts, ReceiptHeadlinesAndGuidanceFollowTheRecordAlone)
{
    struct Case {
        const char* name;
        // Empty stands for a run whose outcome was never saved, which is different from a receipt
        // that lacks a resulting operation.
        std::optional<LocalStackUpdateReceipt> receipt;
        // Empty stands for a view that has no current operation to compare with.
        std::optional<QString> current;
        // One expected headline for each kind of record. They need separate fields because the
        // wording does not run parallel: without an outcome an append says "needs inspection",
        // while the others say that the outcome is not recorded.
        QString routing, recovery, appendRecovery, append, attachment;
        // Shared by the five views; only the bookmark recovery shows it dimmed.
        QString guidance;
    };
    // The fixture's arguments are resulting operation, command error, warnings and conflicted
    // changes. The cases cover equal, missing and differing operations, then warnings, then an
    // error without a resulting operation, then no receipt. In the error case the headline asks
    // for inspection while the guidance says unavailable, because the missing operation decides
    // the guidance.
    const Case cases[] = {
        {"complete, matching the current operation", receipt(opRoute, {}, {}, {changeID('z'), changeID('y')}), opRoute,
         "Coordinated routing verified", "Coordinated recovery verified", "Bookmark recovery verified", "Append verified",
         "Attachment verified", matches},
        {"complete, seen from a sheet without a current operation", receipt(opRoute), std::nullopt,
         "Coordinated routing verified", "Coordinated recovery verified", "Bookmark recovery verified", "Append verified",
         "Attachment verified", unavailable},
        {"complete, repository moved on", receipt(opRoute), opLater, "Coordinated routing verified",
         "Coordinated recovery verified", "Bookmark recovery verified", "Append verified", "Attachment verified",
         changedSince},
        {"verified with warnings", receipt(opRoute, {}, {"Bookmark feat moved"}), opRoute,
         "Coordinated routing needs inspection", "Coordinated recovery needs inspection",
         "Bookmark recovery needs inspection", "Append needs inspection", "Attachment needs inspection", needsInspection},
        {"failed with a command error and no resulting operation", receipt(std::nullopt, "jj exited 1"), opRoute,
         "Coordinated routing needs inspection", "Coordinated recovery needs inspection",
         "Bookmark recovery needs inspection", "Append needs inspection", "Attachment needs inspection", unavailable},
        {"no outcome saved", std::nullopt, opRoute, "Coordinated outcome not recorded", "Recovery outcome not recorded",
         "Recovery outcome not recorded", "Append needs inspection", "Attachment outcome not recorded", noOutcome},
    };
    for (const Case& c : cases) {
        // The assertions in this loop are shared by the cases, so a failure would not tell which
        // one it came from without this name.
        SCOPED_TRACE(c.name);
        const auto routing = routingRecord(c.receipt, std::nullopt);
        // A recovery names the run it continues, so it is built from the ID of the routing record
        // above. The bookmark recovery below takes the append's ID in the same way.
        const auto recovery = recoveryRecord(routing.id, c.receipt, std::nullopt);
        const auto append = appendRecord(c.receipt, std::nullopt);
        const auto appendRecovery = appendRecoveryRecord(append.id, c.receipt);
        const auto attachment = attachmentRecord(c.receipt);
        // Only the routing receipt is split into head and body. Its headline is therefore looked
        // up in r and its remaining rows in rb, while the other four lists hold both.
        const QStringList r = render(receiptTexts::coordinatedRoutingHead(routing));
        const QStringList rb = render(receiptTexts::coordinatedRoutingBody(routing, c.current));
        const QStringList rc = render(receiptTexts::coordinatedRecoveryReceipt(recovery, c.current));
        const QStringList ar = render(receiptTexts::featureAppendRecoveryReceipt(appendRecovery, c.current));
        const QStringList ap = render(receiptTexts::featureAppendRecord(append, c.current));
        const QStringList at = render(receiptTexts::compositionAttachmentReceipt(attachment, c.current));
        EXPECT_EQ(r.first(), "# " + c.routing);
        EXPECT_EQ(rc.first(), "# " + c.recovery);
        EXPECT_EQ(ar.first(), "# " + c.appendRecovery);
        EXPECT_EQ(ap.first(), "# " + c.append);
        EXPECT_EQ(at.first(), "# " + c.attachment);
        EXPECT_TRUE(rb.contains(c.guidance)) << show(rb);
        EXPECT_TRUE(rc.contains(c.guidance)) << show(rc);
        // This view dims its guidance. The list is searched for a whole element, so the mark has
        // to be part of the expected string.
        EXPECT_TRUE(ar.contains("[dim] " + c.guidance)) << show(ar);
        EXPECT_TRUE(ap.contains(c.guidance)) << show(ap);
        EXPECT_TRUE(at.contains(c.guidance)) << show(at);
        // The receipt's own rows only when there is a receipt; the error above the warnings.
        const QString after =
            c.receipt && c.receipt->afterOperationID ? c.receipt->afterOperationID->left(12) : "not recorded";
        // The routing head is left out because the rows checked here belong to the body. Pointers
        // let the loop visit the lists without copying them.
        for (const QStringList* view : {&rb, &rc, &ar, &ap, &at}) {
            EXPECT_TRUE(view->contains("After: " + after)) << show(*view);
            QStringList conflicted;
            // Without a receipt the loop runs over an empty temporary list, which the range-for
            // keeps alive until it ends. The IDs are shortened in their stored order, since the
            // row must not sort them: the first case expects z before y.
            for (const QString& id : c.receipt ? c.receipt->conflictedChangeIDs : QStringList())
                conflicted << id.left(12);
            // The position is kept because the checks below place the error and warning rows
            // relative to it. An empty list must read "none", and indexOf gives -1 when the row is
            // absent.
            const qsizetype conflicts =
                view->indexOf("Conflicted changes: " + (conflicted.isEmpty() ? "none" : conflicted.join(", ")));
            // Ties the row to the receipt in both directions: a receipt without conflicts still
            // shows the row with "none", and a record without a receipt must not show it, as
            // "none" would claim a result nobody saved.
            EXPECT_EQ(conflicts >= 0, c.receipt.has_value()) << show(*view);
            if (c.receipt && c.receipt->commandError) {
                // The error must sit directly above the conflicts row. This holds because no case
                // in the table has both an error and warnings; with both, the warnings stand
                // between them, as the insertion record in the last test shows, and a new case of
                // that kind would need another offset.
                EXPECT_EQ(view->indexOf("[red] jj exited 1"), conflicts - 1) << show(*view);
            }
            if (c.receipt && !c.receipt->verificationWarnings.isEmpty()) {
                // With a single warning in the table, the row just above the conflicts is the
                // right place. A second warning would push the first one up by a row.
                EXPECT_EQ(view->indexOf("[orange] Bookmark feat moved"), conflicts - 1) << show(*view);
            }
        }
        // Workspaces are listed by the routing and attachment receipts only.
        EXPECT_EQ(rb.contains("Affected workspaces: default"), c.receipt.has_value());
        // The name "default" comes from the fixture's receipt, not from the case, so the row is
        // expected exactly when a receipt exists.
        EXPECT_EQ(at.contains("Affected workspaces: default"), c.receipt.has_value());
    }
}

TEST(ReceiptTexts, CoordinatedRecoveryReceiptOfACompleteRun)
{
    // The ID passed in is the source routing run and shows up ending in 1, while the recovery's
    // own ID ends in 2. The steps helper numbers its operations by itself: the first step starts
    // at opPlan although the record's Before is opRoute, so the two need not agree in this test.
    const auto record = recoveryRecord(uuid(1), receipt(opRepair, {}, {}, {changeID('z'), changeID('y')}),
                                       steps({{"Recover composition " + changeID('n'), true},
                                              {"Recover feature bookmark", true}}));
    const QStringList shown = render(receiptTexts::coordinatedRecoveryReceipt(record, opRepair));
    // The approved plan is a group after the outcome rows, hence the indented lines. The guidance
    // and the closing caution follow it at the outer level.
    const QStringList expected = {
        "# Coordinated recovery verified",
        "Source routing receipt: 0000000A-00BC-4DEF-8000-000000000001",
        "Recovery receipt: 0000000A-00BC-4DEF-8000-000000000002",
        "Workspace: /repo",
        "Feature: feat",
        "Approved remaining repairs: 1; bookmark advancement: yes",
        "Before: " + opRoute.left(12),
        "After: " + opRepair.left(12),
        "1. Recover composition " + changeID('n').left(12) + ": command completed (not proof of verification)",
        opPlan.left(12) + " → " + hex('4', 12),
        "2. Recover feature bookmark: command completed (not proof of verification)",
        hex('4', 12) + " → " + hex('5', 12),
        "Conflicted changes: " + changeID('z').left(12) + ", " + changeID('y').left(12),
        "> Approved recovery",
        "  " + changeID('n').left(12) + ": " + hex('d', 12) + " → " + hex('d', 12) + ", " + hex('f', 12),
        "  Bookmark before: " + hex('a', 12),
        "  Routed target: " + changeID('m').left(12) + " · preview revision " + hex('f', 12),
        "  Workspaces: default",
        matches,
        "[dim] The source receipt is unchanged. Inspect current state from that receipt before generating another "
        "recovery preview. Do not replay this attempt. No automatic resume, original routing replay, push, or rollback.",
    };
    // The list printed on failure is the real one, ready to compare with the expected rows above.
    EXPECT_EQ(shown, expected) << show(shown);
}

TEST(ReceiptTexts, RoutingPreviewStatesMovesRepairsAndCautions)
{
    // The flag chooses the kind of plan: false gives an insertion, which repairs first and routes
    // last, and true gives an append, which does both in one rewrite.
    const QStringList inserting = render(receiptTexts::coordinatedRoutingPreview(routingPlan(false)));
    // The parent rows trace the composition through the run: it starts on b and d, the repair adds
    // the feature tip a, and routing leaves d and b. Rows that quote a commit description carry
    // the link mark. The last affected change has no parents listed, so its expected row ends in a
    // colon and a space that must not be trimmed.
    const QStringList expected = {
        "# Insert into feat with explicit attachment repair",
        "Non-atomic sequence: repair each approved composition with the feature tip while it still holds the selected "
        "work, then route selected work; the feature bookmark stays on its rewritten tip.",
        "[orange] No consumer is ever without the routed work. A conflict or interruption before the last step leaves "
        "the selected work where it was, under compositions already repaired with the feature. No automatic resume, "
        "retry, rollback, or push.",
        "~ Destination: " + changeID('k').left(12) + " · Feature base",
        "~ Move: " + changeID('m').left(12) + " · Fix ZEP-12 parser",
        "Repair composition: " + changeID('n').left(12),
        "Original parents: " + hex('b', 12) + ", " + hex('d', 12),
        "After repair: " + hex('b', 12) + ", " + hex('d', 12) + ", " + hex('a', 12),
        "After routing: " + hex('d', 12) + ", " + hex('b', 12),
        "[dim] Parent IDs identify original revisions. Rewritten identities are resolved and verified at every "
        "checkpoint.",
        "Affected bookmarks: a, b, wip",
        "Affected workspaces: second, default",
        "> 3 affected changes and final parents",
        "  ~ " + changeID('m').left(12) + " · Fix ZEP-12 parser: " + hex('a', 12),
        "  ~ " + changeID('n').left(12) + " · composition: " + hex('d', 12) + ", " + hex('b', 12),
        "  ~ " + changeID('o').left(12) + " · Later work: ",
        "[orange] Affected changes have remote bookmarks. Publishing later may rewrite remote history.",
        "Based on operation " + opPlan.left(12),
        "[dim] Conflicts are not predicted. A preview that is out of date is planned again before anything runs, "
        "and a plan that differs is shown first.",
    };
    EXPECT_EQ(inserting, expected) << show(inserting);

    // An append repairs in its route step: its sequence and caution say so, and no composition is
    // ever at its routed parents. A stored plan has no forecast.
    CoordinatedFeatureRoutingPlan appending = routingPlan(true);
    // Kept as a variable that is assigned again for each forecast below. This first rendering has
    // none, so it still ends with the caution that conflicts are not predicted.
    QStringList appended = render(receiptTexts::coordinatedRoutingPreview(appending));
    EXPECT_EQ(appended[0], "# Append to feat with explicit attachment repair");
    EXPECT_EQ(appended[1], "Non-atomic sequence: route selected work and repair each approved composition in one "
                           "rewrite, then advance the feature bookmark last.");
    EXPECT_EQ(appended[2], "[orange] Each composition goes from the parents it has now straight to its repaired ones, "
                           "so no consumer is ever without the routed work. A conflict or interruption before the "
                           "last step leaves the feature bookmark on its old tip. No automatic resume, retry, "
                           "rollback, or push.");
    // The append's remaining rows are derived from the insertion's instead of being written out
    // again. The first three rows differ and are skipped, the intermediate parents b, d, a are
    // dropped, and the final parents d, b are relabelled from "After routing" to "After repair". A
    // change to the shared rows is thus made in one place.
    QStringList withoutRoutedParents = inserting.mid(3);
    withoutRoutedParents.removeAll("After repair: " + hex('b', 12) + ", " + hex('d', 12) + ", " + hex('a', 12));
    withoutRoutedParents.replaceInStrings("After routing: ", "After repair: ");
    EXPECT_EQ(appended.mid(3), withoutRoutedParents);

    // The preview of an append tells what the run writes into each working copy and where it may
    // conflict, in place of the caution that conflicts are not predicted.
    const QString stale = "[dim] A preview that is out of date is planned again before anything runs, "
                          "and a plan that differs is shown first.";
    JJCommit later;
    // The change ID and the description are what the forecast row shows of this commit. The
    // description ends in a newline, which must not reach the row: it is expected as "Later work".
    later.changeID = changeID('o');
    later.description = "Later work\n";
    struct Case {
        const char* name;
        // Three lists, in this order: files changed both by the moved work and by what it moves
        // onto, later commits with the files they share with incoming changes, and working copies.
        // A working copy holds its name, the files written, the typed files among them, and the
        // files that what it stands on changes too.
        RoutingForecast forecast;
        // Only the rows at the end of the preview, in their order.
        QStringList lines;
    };
    // The first case has no overlap and is the only one to promise that no conflict is made. The
    // second writes seven files: six are named and the seventh becomes "and 1 more". Working
    // copies come first, then the moved work, then later commits, although the forecast lists them
    // last. In the third the overlap in the working copy's merge alone is enough to colour the row
    // and drop the promise.
    const Case cases[] = {
        {"typed files untouched",
         {{}, {}, {{"default", {"f.txt"}, {}, {}}}},
         {"Working copy default: the run writes f.txt. Its typed changes stay as they are.",
          "No rewritten commit holds a change to a file that also changes under it: the run makes no conflict.", stale}},
        {"typed files meet incoming changes",
         {{"README.md"},
          {{later, {"z.txt"}}},
          {{"second", {}, {}, {}}, {"default", {"a", "b", "c", "d", "e", "f", "g"}, {"b", "g"}, {}}}},
         {"Working copy second: the run writes no file.",
          "[orange] Working copy default: the run writes a, b, c, d, e, f and 1 more. Its typed changes to b, g meet "
          "incoming ones and may conflict.",
          "[orange] The moved work and what it moves onto both change README.md: the moved commits may conflict "
          "there.",
          "[orange] What " + changeID('o').left(12) + " · Later work holds and what comes in under it both change "
          "z.txt: it may conflict there.",
          stale}},
        {"another side of the working copy's merge meets incoming changes",
         {{}, {}, {{"default", {"f.txt", "t.txt"}, {}, {"f.txt"}}}},
         {"[orange] Working copy default: the run writes f.txt, t.txt. Its typed changes stay as they are. What it "
          "stands on changes f.txt too: these may conflict in its merge.",
          stale}},
    };
    for (const Case& c : cases) {
        appending.forecast = c.forecast;
        appended = render(receiptTexts::coordinatedRoutingPreview(appending));
        // Compares as many rows from the end as the case lists. The rows before them do not depend
        // on the forecast and were checked above, and an unexpected forecast row in between would
        // shift the tail and fail.
        EXPECT_EQ(appended.mid(appended.size() - c.lines.size()), c.lines) << c.name << "\n" << show(appended);
        EXPECT_FALSE(appended.join('\n').contains("Conflicts are not predicted")) << c.name;
    }
    // Without a forecast and with the lists emptied, the preview has to cope with a plan that
    // touches nothing.
    appending.forecast.reset();
    appending.affected.clear();
    appending.affectedWorkspaces.clear();
    appending.repairs.clear();
    const QStringList bare = render(receiptTexts::coordinatedRoutingPreview(appending));
    // Empty lists read "none" and the group keeps its label with a count of 0, so the reader sees
    // that nothing is affected rather than finding the row gone. The remote bookmark warning and
    // the repair rows do disappear.
    EXPECT_TRUE(bare.contains("Affected bookmarks: none"));
    EXPECT_TRUE(bare.contains("Affected workspaces: none"));
    EXPECT_TRUE(bare.contains("> 0 affected changes and final parents"));
    EXPECT_FALSE(bare.join('\n').contains("remote bookmarks"));
    EXPECT_FALSE(bare.join('\n').contains("Repair composition"));
}

TEST(ReceiptTexts, RecoveryPreviewsInspectionsAndAlertMessages)
{
    // A coordinated recovery planned after the receipt's operation, with the bookmark advance.
    const CoordinatedRoutingRecoveryPlan plan = recoveryPlan(uuid(1), true);
    const QStringList preview = render(receiptTexts::coordinatedRecoveryPreview(plan));
    // The plan is based on opLater, not on the operation the source receipt ended at, so the
    // orange row appears and moves the repair to index 4. The bookmark row comes after the repair,
    // matching the order in which they would run.
    EXPECT_EQ(preview.mid(0, 6),
              (QStringList{"# Remaining recovery preview", "Source receipt: 0000000A-00BC-4DEF-8000-000000000001",
                           "Based on operation " + opLater.left(12),
                           "[orange] Operations changed since the source receipt. Review intervening work.",
                           "Remaining repair " + changeID('n').left(12) + ": " + hex('d', 12) + " → " + hex('d', 12) + ", "
                               + hex('f', 12),
                           "Then advance feat from " + hex('a', 12) + " to routed change " + changeID('m').left(12) + "."}))
        << show(preview);
    EXPECT_TRUE(preview.contains("Current affected bookmarks: a, b"));
    // The two leading spaces show that this row sits inside a group. The label of that group is
    // checked further down, for a plan that is not yet routed.
    EXPECT_TRUE(preview.contains("  ~ " + hex('f', 12) + " · Fix ZEP-12 parser"));
    // The confirmation counts the repairs, with the singular for one, and names the operation the
    // plan is based on.
    EXPECT_EQ(receiptTexts::coordinatedRecoveryAlertMessage(plan),
              "Apply 1 remaining attachment repair and advance the feature bookmark last, based on operation " +
                  opLater.left(12) + ". This is non-atomic and can stop partway through. No original routing replay, push, or "
                            "rollback. Intervening changes require a fresh preview.");
    // Same source receipt, but based on opRoute, the operation the receipt ended at, and without
    // the bookmark advance. That must remove the orange row and the advance from both the preview
    // and the alert.
    const CoordinatedRoutingRecoveryPlan current = recoveryPlan(uuid(1), false, opRoute);
    const QStringList still = render(receiptTexts::coordinatedRecoveryPreview(current));
    EXPECT_FALSE(still.join('\n').contains("[orange]"));
    EXPECT_TRUE(still.contains("No bookmark advancement."));
    EXPECT_FALSE(receiptTexts::coordinatedRecoveryAlertMessage(current).contains("advance the feature bookmark"));
    // An insertion that stopped before its route step: the route step is what remains.
    CoordinatedRoutingRecoveryPlan unrouted = current;
    // With no repairs left and the flag below set, routing is the only remaining step. Both fields
    // matter: the alert chooses its opening words from the two together.
    unrouted.remainingRepairs.clear();
    unrouted.routeSelectedWork = true;
    const QStringList routing = render(receiptTexts::coordinatedRecoveryPreview(unrouted));
    // The row is at index 3 because neither the orange row nor a repair comes before it: headline,
    // source receipt, operation, then this step.
    EXPECT_EQ(routing[3], "Then route the selected work into feat; the bookmark stays on its rewritten tip.") << show(routing);
    EXPECT_TRUE(routing.contains("> Current revisions, not yet routed")) << show(routing);
    EXPECT_EQ(receiptTexts::coordinatedRecoveryAlertMessage(unrouted),
              "Route the selected work into feat, based on operation " + opRoute.left(12) +
                  ". No original routing replay, push, or rollback. Intervening changes require a fresh preview.");
    // With a repair back in the plan, the alert must name the repair first and the routing last,
    // as an insertion runs them. Only the beginning is compared, as it is the part that changes.
    unrouted.remainingRepairs = current.remainingRepairs;
    EXPECT_TRUE(receiptTexts::coordinatedRecoveryAlertMessage(unrouted).startsWith(
        "Apply 1 remaining attachment repair and route the selected work last, based on operation "));

    CoordinatedRoutingInspection inspection;
    // This differs from the latest recorded operation below, which is what brings up the orange
    // row about changed operations.
    inspection.operationID = opLater;
    inspection.latestRecordedOperationID = opRoute;
    inspection.bookmarkState = QStringLiteral("At the original feature revision");
    // The two flags tell whether the current parents match the routed and the repaired ones, in
    // that order, so true and false must read "match" and "do not match". The omitted fourth flag
    // adds nothing to the row.
    inspection.repairs = {{changeID('n'), true, false}};
    inspection.warnings = {QStringLiteral("Current topology matches no complete recorded stage. Inspect all affected changes.")};
    const QStringList seen = render(receiptTexts::coordinatedInspection(inspection));
    EXPECT_EQ(seen.mid(0, 7),
              (QStringList{"Observed operation: " + opLater.left(12), "Latest recorded operation: " + opRoute.left(12),
                           "[orange] Operations changed since the receipt checkpoint.", "Matching topology stages: none",
                           "Feature bookmark: At the original feature revision",
                           "Composition " + changeID('n').left(12) + ": routed parents match; repaired parents do not match",
                           "[orange] Current topology matches no complete recorded stage. Inspect all affected changes."}))
        << show(seen);
    // Directly after the seven rows compared above, with no conflicts set on the inspection.
    EXPECT_EQ(seen[7], "Current conflicted changes: none");
    // Stages are joined with a semicolon, and the second one holds a semicolon itself, so two
    // stages read like three parts. An empty list gave "none" above.
    inspection.matchingStages = {QStringLiteral("Original topology"), QStringLiteral("Routed; 1 of 1 attachment repairs")};
    EXPECT_TRUE(render(receiptTexts::coordinatedInspection(inspection))
                    .contains("Matching topology stages: Original topology; Routed; 1 of 1 attachment repairs"));
    // The fourth flag appends "repaired before routing". It comes in addition to the two match
    // results and does not replace them, even when neither matches.
    inspection.repairs = {{changeID('n'), false, false, true}};
    EXPECT_TRUE(render(receiptTexts::coordinatedInspection(inspection))
                    .contains("Composition " + changeID('n').left(12)
                              + ": routed parents do not match; repaired parents do not match; repaired before routing"));

    // The bookmark-only recovery of an append.
    const FeatureAppendRecoveryPlan appendPlan = appendRecoveryPlan(uuid(3), opRoute);
    // The bookmark moves from a to e, and the commits it gains are listed as linked rows. Nothing
    // is rebased, which the preview and the alert both have to say.
    const QStringList bookmark = render(receiptTexts::appendRecoveryPreview(appendPlan));
    EXPECT_EQ(bookmark, (QStringList{"# Bookmark recovery preview",
                                     "Move feat from " + hex('a', 12) + " to " + hex('e', 12) +
                                         ". No rebase, attachment edit, push, or rollback.",
                                     "Based on operation " + opRoute.left(12), "New feature ancestry:",
                                     "~ " + changeID('m').left(12) + " · First", "~ " + changeID('p').left(12) + " · Second",
                                     "[dim] Advancement may make this work immutable under repository rules. Execution "
                                     "snapshots pending files and refuses an expired preview. Later CLI work is not "
                                     "rolled back."}))
        << show(bookmark);
    EXPECT_EQ(receiptTexts::appendRecoveryAlertMessage(appendPlan),
              "Move feat from " + hex('a', 12) + " to " + hex('e', 12) + ", based on operation " + opRoute.left(12) +
                  ". This may make the routed work immutable. No rebase, push, or rollback will run. Detected "
                  "intervening changes require a new preview.");
}

TEST(ReceiptTexts, FeatureAppendAndAttachmentReceiptsOfStoredRuns)
{
    // The rebase ran, the bookmark move was started and never confirmed; no receipt.
    const auto append = appendRecord(std::nullopt, steps({{"Move commits and update descendant edges", true},
                                                          {"Advance feature bookmark", false}}));
    // No current operation is passed either, but the missing receipt decides the guidance, so the
    // text is noOutcome and not unavailable.
    const QStringList shown = render(receiptTexts::featureAppendRecord(append, std::nullopt));
    // An append words its steps differently from a coordinated run: "Completed" or "Attempted"
    // with no numbers, and an unconfirmed step leads to "unknown" instead of "not recorded". There
    // is no conflicts row, since no receipt was saved.
    const QStringList expected = {
        "# Append needs inspection",
        "Feature: feat",
        "Workspace: /repo",
        "Moved changes: " + changeID('m').left(12) + ", " + changeID('p').left(12),
        "Affected workspaces: none",
        // The run rewrote no other workspace: none of them is stale.
        "Saved receipts are in Repo → Operation Log.",
        "Before: " + opPlan.left(12),
        "After: not recorded",
        "Completed: Move commits and update descendant edges",
        opPlan.left(12) + " → " + hex('4', 12),
        "Attempted; outcome not confirmed: Advance feature bookmark",
        hex('4', 12) + " → unknown",
        noOutcome,
    };
    EXPECT_EQ(shown, expected) << show(shown);

    // The last empty argument replaces the fixture's workspace "default", so the row reads "none".
    // The flag marks a composition that already includes the feature: its approved parents stay b
    // and d, and a row says that no rebase was requested.
    const auto attachment = attachmentRecord(receipt(opRoute, {}, {}, {}, {}), true);
    const QStringList included = render(receiptTexts::compositionAttachmentReceipt(attachment, std::nullopt));
    const QStringList attached = {
        "# Attachment verified",
        "Receipt: 0000000A-00BC-4DEF-8000-000000000005",
        "Workspace: /repo",
        "Composition: " + changeID('n').left(12),
        "Feature: feat · " + hex('b', 12),
        "Approved parents: " + hex('b', 12) + ", " + hex('d', 12),
        "Already included; no rebase requested.",
        "Before: " + opPlan.left(12),
        "After: " + opRoute.left(12),
        "Conflicted changes: none",
        "Affected workspaces: none",
        unavailable,
        "[dim] No automatic retry or rollback. Inspect before further routing. Saved receipts are in Repo → "
        "Operation Log.",
    };
    EXPECT_EQ(included, attached) << show(included);

    // A stored receipt never advises updating other workspaces from its plan alone: Kelvo brings
    // those it rewrote up to date, and the window names any that jj still calls stale.
    const auto at = [](const QString& name, const std::optional<QString>& root) {
        // An empty root stands for a workspace whose location is not known.
        JJWorkspace w = workspace(name);
        w.root = root;
        return w;
    };
    // Covers the ways an affected workspace can relate to the run at /repo: none, the run's own,
    // another one, and one of unknown root. The run's own is written with a trailing slash once,
    // so that a comparison of paths would have to treat both spellings alike.
    const struct {
        const char* name;
        std::vector<JJWorkspace> affected;
    } workspaces[] = {
        {"none", {}},
        {"its own", {at("default", QStringLiteral("/repo/"))}},
        {"another", {at("default", QStringLiteral("/repo")), at("second", QStringLiteral("/repo-second"))}},
        {"one of unknown root", {at("second", std::nullopt)}},
    };
    // The two records keep their workspaces in different places, the append inside its topology
    // and the attachment directly in its plan, so the same list is set on both before rendering.
    for (const auto& c : workspaces) {
        auto run = appendRecord(receipt(opRoute), steps({{"Move commits and update descendant edges", true}}));
        run.plan.topology.affectedWorkspaces = c.affected;
        auto attaching = attachmentRecord(receipt(opRoute));
        attaching.plan.affectedWorkspaces = c.affected;
        const QString appendText = render(receiptTexts::featureAppendRecord(run, opRoute)).join('\n');
        const QString attachText = render(receiptTexts::compositionAttachmentReceipt(attaching, opRoute)).join('\n');
        // The rows are joined and searched as one text, so the advice is caught in whatever row it
        // might appear and however it is worded around the command.
        EXPECT_FALSE(appendText.contains("update-stale")) << c.name;
        EXPECT_FALSE(attachText.contains("update-stale")) << c.name;
    }
    // Counterpart of the included case above: without the flag the feature's revision a is added
    // as the third approved parent. The parents come from the plan, so they show even though no
    // receipt was saved.
    EXPECT_TRUE(render(receiptTexts::compositionAttachmentReceipt(attachmentRecord(std::nullopt), std::nullopt))
                    .contains("Approved parents: " + hex('b', 12) + ", " + hex('d', 12) + ", " + hex('a', 12)));

    const auto recovery = appendRecoveryRecord(append.id, receipt(opRepair));
    // The source ID expected below ends in 3, that of the append at the top of this test, and the
    // recovery's own ends in 4. The headline is skipped here because the table test covers it.
    const QStringList recovered = render(receiptTexts::featureAppendRecoveryReceipt(recovery, opRepair));
    EXPECT_EQ(recovered.mid(1, 8),
              (QStringList{"Source append receipt: 0000000A-00BC-4DEF-8000-000000000003",
                           "Recovery receipt: 0000000A-00BC-4DEF-8000-000000000004", "Workspace: /repo", "Bookmark: feat",
                           "Approved move: " + hex('a', 12) + " → " + hex('e', 12), "Before: " + opRoute.left(12),
                           "After: " + opRepair.left(12), "Conflicted changes: none"}))
        << show(recovered);
    EXPECT_EQ(recovered.last(), "[dim] Bookmark-only action. The original append receipt is unchanged. No automatic "
                                "retry, rebase, push, or rollback was performed.");
}

TEST(ReceiptTexts, OperationLogDetailBlocks)
{
    // Reuses the append's topology and gives it a destination commit, which the feature row then
    // shows as "after" that change.
    FeatureInsertionPlan insertion = appendPlan().topology;
    insertion.destination = commit('q', 'a', QStringLiteral("Anchor"));
    insertion.affectedWorkspaces = {workspace(QStringLiteral("default"))};
    // This receipt has an error, two warnings and a conflict together, which the table test does
    // not cover. They must come in that order, with the warnings as stored.
    const OperationRecord<FeatureInsertionPlan> inserted{
        1, uuid(6), ReferenceDate{1}, insertion, receipt(opRoute, "rebase failed", {"w1", "w2"}, {changeID('z')}), std::nullopt};
    const QStringList shown = render(receiptTexts::featureInsertionDetails(inserted, opRoute));
    // The command row is taken from the plan itself, so this pins where the command appears but
    // not its wording. The operations are equal, yet the error and warnings call for inspection,
    // and this block shows the guidance dimmed.
    EXPECT_EQ(shown, (QStringList{"Workspace: /repo", "Feature: feat · after " + changeID('q').left(12),
                                  "Selected changes: " + changeID('m').left(12) + ", " + changeID('p').left(12),
                                  "Affected workspaces: default", insertion.commandLine(), "Before: " + opPlan.left(12),
                                  "After: " + opRoute.left(12), "[red] rebase failed", "[orange] w1", "[orange] w2",
                                  "Conflicted changes: " + changeID('z').left(12), "[dim] " + needsInspection}))
        << show(shown);

    LocalStackUpdatePlan stack;
    stack.workspaceRoot = QStringLiteral("/repo");
    stack.operationID = opPlan;
    // Only the bookmarks are filled in. The lists of one-offs, affected changes and workspaces
    // stay empty to show how the block renders them.
    stack.bookmarkNames = {QStringLiteral("a"), QStringLiteral("b")};
    stack.destination = commit('t', '8', QStringLiteral("trunk"));
    stack.roots = {commit('m', 'b', QStringLiteral("First"))};
    // Neither a receipt nor steps: an update that was recorded and whose outcome was never saved.
    const OperationRecord<LocalStackUpdatePlan> pending{1, uuid(7), ReferenceDate{1}, stack, std::nullopt, std::nullopt};
    const QStringList waiting = render(receiptTexts::localStackUpdateDetails(pending, std::nullopt));
    // Unlike the receipts above, this block leaves empty lists blank instead of writing "none", so
    // two expected rows end in a space. Without a receipt there is no conflicts row, and the
    // dimmed guidance follows the operations directly.
    EXPECT_EQ(waiting, (QStringList{"Workspace: /repo", "Bookmarks: a, b", "One-offs: ",
                                    "0 affected changes · workspaces: ", stack.commandLine(), "Before: " + opPlan.left(12),
                                    "After: not recorded", "[dim] " + noOutcome}))
        << show(waiting);
}
