/*
 * Turns the plans, records and inspections of coordinated routing into the rows and texts the user
 * reads: the preview before a run, the receipt after it, and the preview, receipt and alert of a
 * recovery. Each builder reads its argument and appends rows in the order they are shown; it runs
 * nothing and changes no plan. The routing preview takes in the forecast rows and the rows on
 * other authors' commits, while both receipts share the helpers for the outcome, the steps and the
 * findings. Wording often depends on whether repairs come before, within or after the route step,
 * so these texts must change together with the order the plan runs in.
 */
#include "app/receipts/ReceiptTexts.h"

#include "ZUVer/base/Counted.h"
#include "ZUVer/planners/CoordinatedRoutingExecution.h"

namespace kelvo::receiptTexts {

using namespace receiptItems;
using Tone = ReceiptLine::Tone;
using Style = ReceiptLine::Style;

namespace {

// The caller chooses the ID: the forecast passes a change ID, the recovery preview a commit ID.
// Both values go into one arg() call, because with chained calls a "%2" inside a commit summary
// would be replaced as well.
QString summaryLine(const QString& id, const JJCommit& commit)
{
    return tr("%1 · %2").arg(id, commit.summary());
}

// A list of paths short enough for one row: the first few, then how many more.
QString pathList(const QStringList& paths)
{
    // Six paths are all named; with eight, six are named and "2 more" follows. The remainder is at
    // least 1 whenever the second form is used.
    constexpr qsizetype shown = 6;
    if (paths.size() <= shown)
        return joined(paths);
    return tr("%1 and %2 more").arg(joined(paths.first(shown)), QString::number(paths.size() - shown));
}

} // namespace

// Working copies come first, then either the single line saying that no conflict arises or the
// rows naming where conflicts may arise. Rows that name a possible conflict have the warning tone.
ReceiptItems routingForecastItems(const RoutingForecast& forecast, Style style)
{
    ReceiptItems items;
    for (const RoutingForecast::WorkingCopy& copy : forecast.workingCopies) {
        // With no file written, nothing can meet the typed or held changes, so neither is
        // mentioned.
        if (copy.writtenPaths.isEmpty()) {
            items.push_back(line(tr("Working copy %1: the run writes no file.").arg(copy.workspace), Tone::normal, style));
            continue;
        }
        QString said = tr("Working copy %1: the run writes %2.").arg(copy.workspace, pathList(copy.writtenPaths));
        // This sentence and the next start with a space because they are appended to the one
        // before. They are chosen independently: typed changes may be untouched while held paths
        // still meet the incoming ones.
        said += copy.typedPaths.isEmpty()
                    ? tr(" Its typed changes stay as they are.")
                    : tr(" Its typed changes to %1 meet incoming ones and may conflict.").arg(pathList(copy.typedPaths));
        if (!copy.heldPaths.isEmpty())
            said += tr(" What it stands on changes %1 too: these may conflict in its merge.").arg(pathList(copy.heldPaths));
        // One overlap of either kind is enough for a warning. A copy with one held path and no
        // typed path gets the text that its typed changes stay as they are, yet the row is a
        // warning.
        const bool clean = copy.typedPaths.isEmpty() && copy.heldPaths.isEmpty();
        items.push_back(line(said, clean ? Tone::normal : Tone::warning, style));
    }
    // Tested after the working copies, so their rows are shown in either case.
    if (forecast.conflictFree()) {
        items.push_back(line(tr("No rewritten commit holds a change to a file that also changes under it: the run "
                                "makes no conflict."),
                             Tone::normal, style));
        return items;
    }
    // May be empty although the forecast is not conflict free; the meetings below then give the
    // reason.
    if (!forecast.movedWorkMeets.isEmpty())
        items.push_back(line(tr("The moved work and what it moves onto both change %1: the moved commits may conflict "
                                "there.")
                                 .arg(pathList(forecast.movedWorkMeets)),
                             Tone::warning, style));
    // One row per commit, named by its change ID, with only the paths that changed on both sides.
    for (const RoutingForecast::Meeting& meeting : forecast.meetings)
        items.push_back(line(tr("What %1 holds and what comes in under it both change %2: it may conflict there.")
                                 .arg(summaryLine(meeting.commit.shortChangeID(), meeting.commit), pathList(meeting.paths)),
                             Tone::warning, style));
    return items;
}

// Only a count of 1 has the singular wording. otherAuthorsItems() asks for no headline when there
// are no commits.
QString otherAuthorsHeadline(qsizetype count)
{
    return count == 1 ? tr("Rewrites 1 commit by another author:")
                      : tr("Rewrites %1 commits by other authors:").arg(QString::number(count));
}

QString otherAuthorRow(const JJCommit& commit)
{
    // Without an email the name stands alone, so that no empty "<>" is shown.
    const QString author = commit.author.email.isEmpty()
                               ? commit.author.name
                               : commit.author.name + QStringLiteral(" <") + commit.author.email + u'>';
    return tr("%1 · %2 · %3").arg(commit.shortChangeID(), author, commit.summary());
}

// An empty list gives no rows, not even the headline, so callers can append the result without
// testing it first. The headline is always bold; the rows take the caller's style.
ReceiptItems otherAuthorsItems(const std::vector<JJCommit>& commits, Style style)
{
    ReceiptItems items;
    if (commits.empty())
        return items;
    items.push_back(line(otherAuthorsHeadline(qsizetype(commits.size())), Tone::warning, Style::bold));
    for (const JJCommit& commit : commits)
        items.push_back(line(otherAuthorRow(commit), Tone::warning, style));
    return items;
}

// Lists the plan in reading order: the sequence and its risks, what moves where, each repair,
// everything the run rewrites, and last what the preview rests on. The style applies to the
// ordinary rows; the titles of the repairs stay bold.
ReceiptItems coordinatedRoutingPreview(const CoordinatedFeatureRoutingPlan& plan, Style style)
{
    ReceiptItems items;
    const auto plain = [&](const QString& text, Tone tone = Tone::normal) { items.push_back(line(text, tone, style)); };
    items.push_back(headline((plan.appending ? tr("Append to %1 with explicit attachment repair")
                                             : tr("Insert into %1 with explicit attachment repair"))
                                 .arg(plan.bookmarkName)));
    // What an interrupted run leaves behind depends on the order. When repairs share the route
    // step, the bookmark moves last and stays on its old tip after a failure. When repairs come
    // first, compositions may already hold the feature while the selected work has not moved. Each
    // caution is true only for its own branch.
    if (plan.repairsInRouteStep()) {
        plain(tr("Non-atomic sequence: route selected work and repair each approved composition in one rewrite, then "
                 "advance the feature bookmark last."));
        plain(tr("Each composition goes from the parents it has now straight to its repaired ones, so no consumer is "
                 "ever without the routed work. A conflict or interruption before the last step leaves the feature "
                 "bookmark on its old tip. No automatic resume, retry, rollback, or push."),
              Tone::warning);
    } else {
        plain(tr("Non-atomic sequence: repair each approved composition with the feature tip while it still holds the "
                 "selected work, then route selected work; the feature bookmark stays on its rewritten tip."));
        plain(tr("No consumer is ever without the routed work. A conflict or interruption before the last step leaves "
                 "the selected work where it was, under compositions already repaired with the feature. No automatic "
                 "resume, retry, rollback, or push."),
              Tone::warning);
    }
    items.push_back(linked(tr("Destination: %1 · %2").arg(plan.destination.shortChangeID(), plan.destination.summary()), style));
    for (const JJCommit& commit : plan.selected)
        items.push_back(linked(tr("Move: %1 · %2").arg(commit.shortChangeID(), commit.summary()), style));
    // Each repair shows the parents before the run and those at each stage the composition really
    // passes through.
    for (const CoordinatedFeatureRoutingPlan::Repair& repair : plan.repairs) {
        items.push_back(line(tr("Repair composition: %1").arg(repair.composition.shortChangeID()), Tone::normal, Style::bold));
        plain(tr("Original parents: %1").arg(joined(shortIDs(repair.composition.parents))));
        // No run leaves a composition at its routed parents alone: an append repairs as it routes,
        // an insertion repairs before it routes.
        if (plan.repairsBeforeRouteStep()) {
            // Two stages here: the repair attaches the feature while it still lacks the routed
            // work, and routing then rewrites those parents into the final ones.
            plain(tr("After repair: %1").arg(joined(shortIDs(plan.attachedParentIDs(repair)))));
            plain(tr("After routing: %1").arg(joined(shortIDs(repair.finalParentIDs))));
        } else {
            // The repair happens in the route step, so the parents after it are already the final
            // ones and a second row would say the same.
            plain(tr("After repair: %1").arg(joined(shortIDs(repair.finalParentIDs))));
        }
    }
    plain(tr("Parent IDs identify original revisions. Rewritten identities are resolved and verified at every "
             "checkpoint."),
          Tone::secondary);
    plain(tr("Affected bookmarks: %1").arg(joinedOrNone(localBookmarkNames(plan.affected))));
    plain(tr("Affected workspaces: %1").arg(joinedOrNone(workspaceNames(plan.affectedWorkspaces))));
    // Collected apart from items because these rows become the content of one group, while the
    // loop also finds out whether a warning must follow it.
    ReceiptItems affected;
    bool published = false;
    for (const JJCommit& commit : plan.affected) {
        // Looked up by commit ID, that is by the original revision. A commit without an entry
        // keeps its row, with nothing after the colon.
        const auto parents = plan.expectedParents.find(commit.commitID);
        const QString tail = parents == plan.expectedParents.end() ? QString() : joined(shortIDs(parents->second));
        affected.push_back(linked(tr("%1 · %2: %3").arg(commit.shortChangeID(), commit.summary(), tail), style));
        // One commit with a published bookmark is enough, and the warning is then given once for
        // the whole plan.
        published = published || commit.carriesPublishedBookmark();
    }
    items.push_back(group(counted(qint64(plan.affected.size()), tr("affected change and its final parents"),
                                        tr("affected changes and final parents")),
                          std::move(affected)));
    // The returned list lives until the loop ends, so its rows can be moved out instead of copied.
    for (ReceiptItem& item : otherAuthorsItems(plan.otherAuthorsCommits, style))
        items.push_back(std::move(item));
    if (published)
        plain(tr("Affected changes have remote bookmarks. Publishing later may rewrite remote history."), Tone::warning);
    plain(tr("Based on operation %1").arg(shortOperationID(plan.operationID)));
    // Kelvo brings every other workspace the run rewrites up to date itself; the receipt names any
    // that jj still calls stale afterwards.
    if (plan.forecast) {
        // The forecast may be absent. Only with one can the preview say anything about conflicts;
        // the other branch states that they are not predicted. The sentence on outdated previews
        // stands in both branches and has to be kept alike.
        for (ReceiptItem& item : routingForecastItems(*plan.forecast, style))
            items.push_back(std::move(item));
        plain(tr("A preview that is out of date is planned again before anything runs, "
                 "and a plan that differs is shown first."),
              Tone::secondary);
    } else {
        plain(tr("Conflicts are not predicted. A preview that is out of date is planned again before anything runs, "
                 "and a plan that differs is shown first."),
              Tone::secondary);
    }
    return items;
}

// Sets what was approved beside what was recorded. The plan is always there, but the receipt may
// be missing when no outcome was saved, and the rows that need one are then left out.
ReceiptItems coordinatedRecoveryReceipt(const OperationRecord<CoordinatedRoutingRecoveryPlan>& record,
                                        const CurrentOperation& currentOperationID)
{
    const CoordinatedRoutingRecoveryPlan& plan = record.plan;
    ReceiptItems items;
    // The three wordings are for no recorded outcome, a verified one and one that needs
    // inspection. coordinatedRoutingHead() passes its own in the same order.
    items.push_back(headline(outcomeHeadline(record.receipt, "Recovery outcome not recorded",
                                             "Coordinated recovery verified", "Coordinated recovery needs inspection")));
    items.push_back(labelled("Source routing receipt: %1", uuidText(plan.sourceRecordID)));
    items.push_back(labelled("Recovery receipt: %1", uuidText(record.id)));
    items.push_back(labelled("Workspace: %1", plan.workspaceRoot));
    items.push_back(labelled("Feature: %1", plan.bookmarkName));
    items.push_back(line(tr("Approved remaining repairs: %1; bookmark advancement: %2")
                             .arg(QString::number(plan.remainingRepairs.size()),
                                  plan.advanceBookmark ? tr("yes") : tr("no"))));
    // Shown only when the recovery still has to route the selected work. Otherwise the row above,
    // with its yes or no for the bookmark, covers the last step.
    if (plan.routeSelectedWork)
        items.push_back(line(tr("Approved route step: the selected work into %1").arg(plan.bookmarkName)));
    items.push_back(labelled("Before: %1", shortOperationID(plan.operationID)));
    items.push_back(afterRow(record.receipt));
    appendNumberedSteps(items, record.steps);
    // Findings are read from the receipt itself, so there are none to show without it.
    if (record.receipt)
        appendFindings(items, *record.receipt, false, plan.currentCommits);
    // These rows come from the plan and not from the steps: they show what was agreed to, even if
    // the run stopped early.
    ReceiptItems approved;
    for (const CoordinatedRoutingRecoveryPlan::Repair& repair : plan.remainingRepairs)
        approved.push_back(line(tr("%1: %2 → %3")
                                    .arg(repair.composition.shortChangeID(), joined(shortIDs(repair.expectedParentIDs)),
                                         joined(shortIDs(repair.finalParentIDs)))));
    approved.push_back(labelled("Bookmark before: %1", plan.bookmarkBefore.shortCommitID()));
    // Both IDs are given because a rewrite in jj keeps the change ID but makes a new commit ID.
    // The second therefore names the exact revision the preview was made from.
    approved.push_back(line(
        tr("Routed target: %1 · preview revision %2").arg(plan.target.shortChangeID(), plan.target.shortCommitID())));
    approved.push_back(labelled("Workspaces: %1", joined(workspaceNames(plan.workspaces))));
    items.push_back(group(tr("Approved recovery"), std::move(approved)));
    // The guidance depends on the operation the repository is at now, which the caller supplies,
    // and not on the record alone.
    items.push_back(line(record.recoveryGuidance(currentOperationID)));
    items.push_back(secondary(tr("The source receipt is unchanged. Inspect current state from that receipt before "
                                 "generating another recovery preview. Do not replay this attempt. No automatic "
                                 "resume, original routing replay, push, or rollback.")));
    return items;
}

// Holds just the outcome and the receipt's ID. coordinatedRoutingBody() continues from there and
// has no headline of its own, so a complete receipt is the head followed by the body.
ReceiptItems coordinatedRoutingHead(const OperationRecord<CoordinatedFeatureRoutingPlan>& record)
{
    return {headline(outcomeHeadline(record.receipt, "Coordinated outcome not recorded", "Coordinated routing verified",
                                     "Coordinated routing needs inspection")),
            labelled("Receipt: %1", uuidText(record.id))};
}

// Follows the record from the state before the run through its steps and findings to the guidance,
// and closes with a caution that fits the outcome and the order of the steps.
ReceiptItems coordinatedRoutingBody(const OperationRecord<CoordinatedFeatureRoutingPlan>& record,
                                    const CurrentOperation& currentOperationID)
{
    const CoordinatedFeatureRoutingPlan& plan = record.plan;
    ReceiptItems items;
    items.push_back(labelled("Workspace: %1", plan.workspaceRoot));
    items.push_back(line(tr("Feature: %1 · %2").arg(plan.bookmarkName, plan.appending ? tr("append") : tr("insertion"))));
    items.push_back(labelled("Before: %1", shortOperationID(plan.operationID)));
    items.push_back(afterRow(record.receipt));
    appendNumberedSteps(items, record.steps);
    if (record.receipt)
        appendFindings(items, *record.receipt, true, plan.affected);
    items.push_back(line(record.recoveryGuidance(currentOperationID)));
    // An insertion repairs before it routes; records saved before it did so route first.
    const bool repairedFirst = record.steps && !record.steps->isEmpty()
                               && record.steps->first().name.startsWith(coordinatedRepairStepPrefix);
    // A receipt that verified every step says so in its headline: the caution that a part may be
    // missing belongs only beside an outcome that did not verify, or was never recorded.
    const bool verified = record.receipt && record.receipt->succeeded();
    // Each caution ends in a space because the closing text follows it directly; a verified run
    // adds nothing. An unverified record whose first step is a repair warns of repairs without
    // routing, any other unverified one of routing without all repairs.
    const QString caution = verified ? QString()
                            : repairedFirst
                                ? tr("Attachment repairs may have completed without the routing. ")
                                : tr("Routing may have completed without all attachment repairs or bookmark advancement. ");
    items.push_back(secondary(caution + tr("Inspect current topology and operations before further action. Do not "
                                           "replay the original plan. No automatic resume or rollback; later CLI work "
                                           "is not undone.")));
    return items;
}

// Shows what is left to do after an incomplete routing: the repairs, then the last step, then the
// revisions and ancestry concerned. coordinatedRecoveryReceipt() later reports on the same kind of
// plan.
ReceiptItems coordinatedRecoveryPreview(const CoordinatedRoutingRecoveryPlan& plan)
{
    ReceiptItems items;
    items.push_back(headline(tr("Remaining recovery preview")));
    items.push_back(labelled("Source receipt: %1", uuidText(plan.sourceRecordID)));
    items.push_back(line(tr("Based on operation %1").arg(shortOperationID(plan.operationID))));
    // The plan was made from the present state, which may include work done after the receipt was
    // written; the user should look at that before approving.
    if (plan.changedSinceReceipt())
        items.push_back(warning(tr("Operations changed since the source receipt. Review intervening work.")));
    for (const CoordinatedRoutingRecoveryPlan::Repair& repair : plan.remainingRepairs)
        items.push_back(line(tr("Remaining repair %1: %2 → %3")
                                 .arg(repair.composition.shortChangeID(), joined(shortIDs(repair.expectedParentIDs)),
                                      joined(shortIDs(repair.finalParentIDs)))));
    // At most one last step is named, and routing takes precedence. If the selected work is still
    // to be routed, the bookmark follows the rewritten tip, so no separate advancement is
    // announced even if advanceBookmark is set.
    if (plan.routeSelectedWork)
        items.push_back(line(tr("Then route the selected work into %1; the bookmark stays on its rewritten tip.")
                                 .arg(plan.bookmarkName)));
    else if (plan.advanceBookmark)
        items.push_back(line(tr("Then advance %1 from %2 to routed change %3.")
                                 .arg(plan.bookmarkName, plan.bookmarkBefore.shortCommitID(), plan.target.shortChangeID())));
    else
        items.push_back(line(tr("No bookmark advancement.")));
    items.push_back(labelled("Current affected bookmarks: %1", joinedOrNone(localBookmarkNames(plan.currentCommits))));
    items.push_back(labelled("Captured workspaces: %1", joined(workspaceNames(plan.workspaces))));
    items.push_back(secondary(tr("Repair parent IDs refer to this preview's revisions; any later rewrites must be "
                                 "resolved and verified between steps.")));
    ReceiptItems current;
    // Commit IDs are used here, unlike in the routing preview, because the rows name exact
    // revisions that a later rewrite would replace.
    for (const JJCommit& commit : plan.currentCommits)
        current.push_back(linked(summaryLine(commit.shortCommitID(), commit)));
    // The title follows the same flag as the last step above: while the selected work waits to be
    // routed, these revisions cannot be called routed.
    items.push_back(group(plan.routeSelectedWork ? tr("Current revisions, not yet routed") : tr("Current routed revisions"),
                          std::move(current)));
    ReceiptItems ancestry;
    for (const JJCommit& commit : plan.addedFeatureAncestry)
        ancestry.push_back(linked(summaryLine(commit.shortCommitID(), commit)));
    // The group is added even when no ancestry was found, and is then empty.
    items.push_back(group(tr("Added feature ancestry"), std::move(ancestry)));
    items.push_back(secondary(tr("No original routing replay, push, or rollback. Pending files were not snapshotted. "
                                 "Execution snapshots and revalidates this exact preview; remaining repairs may "
                                 "rewrite descendants and bookmark advancement may make work immutable.")));
    return items;
}

// Reports the observed state of the repository against the stages the routing could have reached.
// It compares nothing itself beyond asking the inspection whether operations changed; the matches
// arrive already decided.
ReceiptItems coordinatedInspection(const CoordinatedRoutingInspection& inspection)
{
    ReceiptItems items;
    items.push_back(labelled("Observed operation: %1", shortOperationID(inspection.operationID)));
    items.push_back(labelled("Latest recorded operation: %1", shortOperationID(inspection.latestRecordedOperationID)));
    if (inspection.changedSinceCheckpoint())
        items.push_back(warning(tr("Operations changed since the receipt checkpoint.")));
    // More than one stage may match, so they are joined in one row; "none" keeps the row from
    // ending after its label.
    items.push_back(labelled("Matching topology stages: %1", inspection.matchingStages.isEmpty()
                                                                 ? tr("none")
                                                                 : inspection.matchingStages.join(QStringLiteral("; "))));
    items.push_back(labelled("Feature bookmark: %1", inspection.bookmarkState));
    for (const CoordinatedRoutingInspection::RepairState& repair : inspection.repairs) {
        QString said = tr("Composition %1: routed parents %2; repaired parents %3")
                           .arg(shortID(repair.changeID), repair.matchesRoutedParents ? tr("match") : tr("do not match"),
                                repair.matchesRepairedParents ? tr("match") : tr("do not match"));
        // A third state, separate from the two above: a composition repaired before routing can
        // match neither the routed nor the final parents. It then reads "routed parents do not
        // match; repaired parents do not match; repaired before routing".
        if (repair.matchesAttachedParents)
            said += tr("; repaired before routing");
        items.push_back(line(said));
    }
    for (const QString& text : inspection.warnings)
        items.push_back(warning(text));
    items.push_back(labelled("Current conflicted changes: %1", joinedOrNone(shortIDs(inspection.conflictedChangeIDs))));
    items.push_back(secondary(CoordinatedRoutingInspection::guidance()));
    return items;
}

QString coordinatedRoutingClosingNote()
{
    return tr("Saved receipts: Repo → Operation Log.");
}

QString coordinatedRecoveryAlertTitle()
{
    return tr("Recover remaining coordinated steps?");
}

// Chooses the wording by what is left. If only the route step remains, the text names that alone
// and leaves out the remark about stopping partway, which belongs to a sequence of steps.
QString coordinatedRecoveryAlertMessage(const CoordinatedRoutingRecoveryPlan& plan)
{
    if (plan.routeSelectedWork && plan.remainingRepairs.empty())
        return tr("Route the selected work into %1, based on operation %2. No original routing replay, push, or "
                  "rollback. Intervening changes require a fresh preview.")
            .arg(plan.bookmarkName, shortOperationID(plan.operationID));
    // The second placeholder follows the first without a space, so each of its texts brings its
    // own and an empty one leaves no gap. With two repairs and routeSelectedWork set, it becomes "
    // and route the selected work last". As in the preview, routing is tested before the bookmark.
    return tr("Apply %1%2, based on operation %3. This is non-atomic and can stop partway through. No original routing "
              "replay, push, or rollback. Intervening changes require a fresh preview.")
        .arg(counted(qint64(plan.remainingRepairs.size()), tr("remaining attachment repair"),
                           tr("remaining attachment repairs")),
             plan.routeSelectedWork ? tr(" and route the selected work last")
             : plan.advanceBookmark ? tr(" and advance the feature bookmark last")
                                    : QString(),
             shortOperationID(plan.operationID));
}

} // namespace kelvo::receiptTexts
