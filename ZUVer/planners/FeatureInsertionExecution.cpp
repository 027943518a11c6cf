/*
 * Runs an approved insertion of selected work as a single journaled rebase and checks the outcome.
 * insertionOperation packs the messages, scope, replanning, command and verification into
 * callbacks for executeJournaled. These callbacks share one mutable copy of the plan: if working
 * copies were recorded since approval, replanning swaps in the fresh plan, and the command and
 * verification then use its commit IDs. Verification reads the repository at the resulting
 * operation and reports differences as findings.
 */
#include "ZUVer/planners/FeatureInsertionExecution.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/planners/FeatureRoutingPlanner.h"

#include <map>

namespace kelvo {

namespace {

// `plan` is what runs: the approved plan, or the same plan made again after recordings.
journaled::SingleCommand insertionOperation(const JJClient& client, FeatureInsertionPlan& plan,
                                            const std::stop_token& stop)
{
    journaled::SingleCommand op;
    // The texts are assigned by position, so their order must follow the member order of the
    // struct.
    op.texts = {
        QStringLiteral("This routing preview belongs to another repository or workspace."),
        QStringLiteral("executeFeatureInsertion/snapshot"),
        QStringLiteral("Routing preview expired. Refresh and preview again before moving work."),
        QStringLiteral("Routing scope or configuration changed. Generate a new preview."),
        QStringLiteral("Repository changed while saving the routing receipt; no insertion was attempted."),
        QStringLiteral("Resulting operation is unavailable."),
        QStringLiteral("Could not verify routing: "),
        QStringLiteral("Repository changed during routing verification; refresh before further actions."),
        QStringLiteral("Could not save final routing receipt: "),
    };
    op.scope.repositoryID = plan.repositoryID;
    op.scope.workspaceRoot = plan.workspaceRoot;
    op.scope.operationID = plan.operationID;
    for (const JJWorkspace& ws : plan.affectedWorkspaces)
        op.scope.affectedWorkspaceNames << ws.name;
    // Plans again from change IDs, which survive a recording, while commit IDs do not. An empty
    // result means that the approval no longer holds.
    op.freshPlan = [&client, &plan, stop]() -> std::optional<QString> {
        QStringList changeIDs;
        for (const JJCommit& c : plan.selected)
            changeIDs << c.changeID;
        const FeatureInsertionPlan fresh =
            planFeatureRouting(client, changeIDs, plan.destination.changeID, plan.bookmarkName, {}, stop);
        // At the same operation nothing has moved, so the plans must be fully equal. At a later
        // one, differences are accepted if recordings of working copies explain them.
        if (fresh.operationID == plan.operationID)
            return fresh == plan ? std::optional(plan.operationID) : std::nullopt;
        // The workspaces are read at the approved operation, to know which commits were working
        // copies when the user agreed.
        if (!sameInsertionAfterRecordings(fresh, plan, client.workspaces(plan.operationID)))
            return std::nullopt;
        // Must happen before the command is built: the approved plan still names commits that the
        // recordings replaced.
        plan = fresh;
        return plan.operationID;
    };
    op.checkCancellationBeforeCommand = true;
    op.commandArguments = [&plan]() -> std::optional<QStringList> { return plan.commandArguments(); };
    op.commandReason = QStringLiteral("executeFeatureInsertion/rebase");
    op.verify = [&client, &plan](const QString& operation, VerificationFindings& findings) {
        verifyFeatureInsertion(client, plan, operation, findings);
    };
    return op;
}

} // namespace

bool sameInsertionAfterRecordings(const FeatureInsertionPlan& fresh, const FeatureInsertionPlan& approved,
                                  const std::vector<JJWorkspace>& workingCopies)
{
    RecordedRewrites rewrites(workingCopies);
    // The chain stops at the first mismatch. onlyRecorded() is asked last, after all the pairs
    // have been matched, and the IDs are translated below only if it agrees.
    if (fresh.repositoryID != approved.repositoryID || fresh.workspaceRoot != approved.workspaceRoot
        || fresh.bookmarkName != approved.bookmarkName || !rewrites.pair(approved.destination, fresh.destination)
        || !rewrites.pair(approved.featureTip, fresh.featureTip) || !rewrites.pair(approved.selected, fresh.selected, true)
        || !rewrites.pair(approved.affected, fresh.affected)
        || !rewrites.pair(approved.affectedWorkspaces, fresh.affectedWorkspaces) || !rewrites.onlyRecorded())
        return false;
    // Translates the approved parents into fresh commit IDs before comparing. If recording turned
    // a1 into a2 and so its child c1 into c2, the approved entry c1 with parents [a1, b1] is
    // compared as c2 with [a2, b1].
    std::map<QString, QStringList> expected;
    for (const auto& [commit, parents] : approved.expectedParents)
        expected[rewrites.freshID(commit)] = rewrites.freshIDs(parents);
    return expected == fresh.expectedParents;
}

void verifyFeatureInsertion(const JJClient& client, const FeatureInsertionPlan& plan, const QString& operation,
                            VerificationFindings& findings)
{
    const VisibleChanges visible(client, plan.affected, operation);
    // The affected commits as they were planned serve as the baseline, so that the run is not
    // blamed for conflicts that were there before.
    findings.conflictedChangeIDs << visible.conflictsMadeByRun(ConflictsBefore(plan.affected));
    const auto uniqueCommit = [&](const QString& changeID) { return visible.unique(changeID); };

    // Filled completely before any parents are checked, because a commit may be listed ahead of
    // its parent. A missing or divergent change gets a warning here and is skipped in the second
    // loop.
    std::map<QString, QString> rewritten;
    for (const JJCommit& planned : plan.affected) {
        if (const JJCommit* now = uniqueCommit(planned.changeID))
            rewritten[planned.commitID] = now->commitID;
        else
            findings.warnings << QStringLiteral("Missing or divergent routed change ") + planned.changeID.left(12);
    }
    for (const JJCommit& planned : plan.affected) {
        const JJCommit* now = uniqueCommit(planned.changeID);
        if (!now)
            continue;
        const auto expected = plan.expectedParents.find(planned.commitID);
        bool parentsMatch = expected != plan.expectedParents.end();
        if (parentsMatch) {
            QStringList mapped;
            // Parents that were rewritten are replaced by their new IDs and others stay as
            // planned: with p1 now p2, expected [p1, m] becomes [p2, m]. Order counts, so swapped
            // merge parents give a warning.
            for (const QString& p : expected->second)
                mapped << (rewritten.count(p) ? rewritten[p] : p);
            parentsMatch = mapped == now->parents;
        }
        if (!parentsMatch)
            findings.warnings << QStringLiteral("Unexpected parents on ") + planned.changeID.left(12);
        for (const JJCommitRef& bookmark : planned.localBookmarks) {
            // The target list must hold this one commit; a conflicted bookmark has several targets
            // and does not pass.
            const bool follows = std::any_of(now->localBookmarks.begin(), now->localBookmarks.end(), [&](const JJCommitRef& ref) {
                return ref.name == bookmark.name && ref.target == QStringList{now->commitID};
            });
            if (!follows)
                findings.warnings << QStringLiteral("Bookmark ") + bookmark.name + QStringLiteral(" no longer uniquely follows ")
                                         + planned.changeID.left(12);
        }
    }

    const std::vector<JJCommit> bookmark =
        client.log(Revset::bookmarkSetRevset(plan.bookmarkName), QStringLiteral("log"), operation);
    // Compared by change ID, since the tip may itself be among the rewritten commits.
    if (bookmark.size() != 1 || bookmark.front().changeID != plan.featureTip.changeID)
        findings.warnings << QStringLiteral("The feature bookmark no longer uniquely follows its original tip.");

    const std::vector<JJWorkspace> workspaces = client.workspaces(operation);
    for (const JJWorkspace& planned : plan.affectedWorkspaces) {
        const auto now = std::find_if(workspaces.begin(), workspaces.end(),
                                      [&](const JJWorkspace& ws) { return ws.name == planned.name; });
        // A rebase may give a working copy a new commit, but its change must stay the same. A
        // workspace that no longer exists gives the same warning.
        if (now == workspaces.end() || now->changeID != planned.changeID)
            findings.warnings << QStringLiteral("Working-copy identity changed in ") + planned.name;
    }
}

LocalStackUpdateReceipt executeFeatureInsertion(const JJClient& client, const FeatureInsertionPlan& plan,
                                                const RecordStore<FeatureInsertionPlan>& persistRecord,
                                                const std::stop_token& stop)
{
    // A copy, because replanning may overwrite it while the caller's plan is const. It must
    // outlive the callbacks, which hold it by reference.
    FeatureInsertionPlan running = plan;
    return executeJournaled(client, running, insertionOperation(client, running, stop), persistRecord, stop);
}

LocalStackUpdateReceipt executeFeatureInsertion(const JJClient& client, const FeatureInsertionPlan& plan,
                                                const std::stop_token& stop)
{
    return executeFeatureInsertion(client, plan, journalRecordStore<FeatureInsertionPlan>(client), stop);
}

} // namespace kelvo
